#!/usr/bin/env bash
# Installs the test suite's Vulkan driver: Mesa 25's lavapipe from Debian 12's
# backports suite, which offers ray queries, acceleration structures and full
# descriptor indexing (Debian 12's own Mesa 22 has none of them).
# Only test.sh calls this; run.sh never replaces the user's GPU driver.
#
# The backports suite comes from the mirror the machine already uses for its
# own release (its URI and signing key, read from the existing package
# sources), so a local mirror or proxy is kept and no host name is written
# here. A machine that already lists the backports suite is left as it is.
set -euo pipefail
want_major=25
have="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
[ "${have%%.*}" = "$want_major" ] && exit 0
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || { echo "test_driver.sh: /etc/os-release names no release codename" >&2; exit 1; }
backports="$codename-backports"
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)

# Prints "URI<TAB>signing key" of the first enabled source of suite $1, from
# deb822 (.sources) and one-line (.list) files.
find_source() {
  local suite="$1" f
  for f in "${sources[@]}"; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources)
        awk -v suite="$suite" '
          function flush() {
            if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uri != "")
              { print uri "\t" key; found = 1; exit }
            types = suites = uri = key = enabled = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          {
            field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^[ \t]+/, "")
            if (field == "types") types = $0
            else if (field == "suites") suites = $0
            else if (field == "uris") { split($0, u, /[ \t]+/); uri = u[1] }
            else if (field == "signed-by") key = $0
            else if (field == "enabled") enabled = tolower($0)
          }
          END { if (!found) flush() }' "$f"
        ;;
      *)
        awk -v suite="$suite" '
          $1 == "deb" {
            key = ""; i = 2
            if ($2 ~ /^\[/) {
              while (i <= NF) {
                if ($i ~ /signed-by=/) { k = $i; sub(/.*signed-by=/, "", k); sub(/\]$/, "", k); key = k }
                if ($i ~ /\]$/) { i++; break }
                i++
              }
            }
            if ($(i + 1) == suite) { print $i "\t" key; exit }
          }' "$f"
        ;;
    esac | head -n 1
  done | head -n 1
}

if [ -z "$(find_source "$backports")" ]; then
  line="$(find_source "$codename")"
  [ -n "$line" ] || {
    echo "test_driver.sh: no package source for $codename found in /etc/apt; add one, or install Mesa $want_major's mesa-vulkan-drivers by hand" >&2
    exit 1
  }
  uri="${line%%$'\t'*}"
  key="${line#*$'\t'}"
  list="/etc/apt/sources.list.d/$backports.sources"
  {
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: $backports"
    echo "Components: main"
    [ -n "$key" ] && echo "Signed-By: $key"
  } | $sudo_cmd tee "$list" >/dev/null
  echo "test_driver.sh: added $backports from $uri ($list)"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q
$sudo_cmd apt-get install -y -q --no-install-recommends -t "$backports" mesa-vulkan-drivers
have="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers)"
[ "${have%%.*}" = "$want_major" ] || { echo "test_driver.sh: mesa-vulkan-drivers is $have, not $want_major.x" >&2; exit 1; }
