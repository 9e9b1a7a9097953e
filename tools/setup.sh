#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing,
# then configures the build folder once. Used by run.sh and test.sh.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$top/tools/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  # Node.js from another source (nodesource's nodejs) brings its own npm and conflicts with Debian's.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
"$top/tools/fetch_fonts.sh"
