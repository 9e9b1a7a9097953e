#!/usr/bin/env bash
# Installs the test suite's Vulkan driver: Mesa 25's lavapipe from Debian 12's
# bookworm-backports suite, which offers ray queries, acceleration structures
# and full descriptor indexing (Debian 12's own Mesa 22 has none of them).
# Only test.sh calls this; run.sh never replaces the user's GPU driver.
set -euo pipefail
want_major=25
have="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)"
[ "${have%%.*}" = "$want_major" ] && exit 0
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
list=/etc/apt/sources.list.d/bookworm-backports.sources
if [ ! -f "$list" ]; then
  $sudo_cmd tee "$list" >/dev/null <<'LIST'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q
$sudo_cmd apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
have="$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers)"
[ "${have%%.*}" = "$want_major" ] || { echo "test_driver.sh: mesa-vulkan-drivers is $have, not $want_major.x" >&2; exit 1; }
