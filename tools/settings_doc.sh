#!/usr/bin/env bash
# Writes the table of every setting in docs/pc_settings_menu.md again from the
# settings catalog, as the built program's --list-settings prints it. The
# table lies between the lines "<!-- settings catalog begin -->" and
# "<!-- settings catalog end -->"; the rest of the document stays as it is.
#
#   tools/settings_doc.sh [QEL_PORT]   (default: build/test/runtime/app/qel_port)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port="${1:-$top/build/test/runtime/app/qel_port}"
doc="$top/docs/pc_settings_menu.md"
if [ ! -x "$port" ]; then
  printf 'settings_doc.sh: no built qel_port at %s; build it or name it\n' "$port" >&2
  exit 1
fi
table="$(mktemp)"
staged="$doc.new"
trap 'rm -f "$table" "$staged"' EXIT
# No data root: the listing writes no log anywhere.
env -u QEL_DATA_ROOT -u QUILLFEN_DATA -u QEL_BOOT_PROBE "$port" --list-settings >"$table"
begin='<!-- settings catalog begin -->'
end='<!-- settings catalog end -->'
if [ "$(grep -cxF "$begin" "$doc")" != 1 ] || [ "$(grep -cxF "$end" "$doc")" != 1 ]; then
  printf 'settings_doc.sh: %s needs one line "%s" and one line "%s"\n' "$doc" "$begin" "$end" >&2
  exit 1
fi
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; while ((getline row < table) > 0) print row; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' "$doc" >"$staged"
mv -f "$staged" "$doc"
printf 'settings_doc.sh: wrote the settings table of %s\n' "$doc"
