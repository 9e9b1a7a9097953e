#!/usr/bin/env bash
# Fetches the menu theme's faces listed in tools/fonts.txt with `npm pack`
# (pinned versions), checks each tarball and each face against its recorded
# SHA-256 digest and puts the faces, as <role>.ttf with their licence, into
# the font folder (default: build/fonts, where CMake looks for them). A face
# already there with the right digest is kept. Without npm, or when a fetch
# or a check fails, it says so and leaves that face out: the build then draws
# with the fallback font. Never fails the set-up.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="${QEL_FONT_LIST:-$top/tools/fonts.txt}"
dest="${QEL_FONT_DIR:-$top/build/fonts}"
mkdir -p "$dest" || { echo "fonts: cannot create $dest; the menu uses the fallback font" >&2; exit 0; }
digest() { sha256sum "$1" 2>/dev/null | cut -d' ' -f1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
while read -r role package pack_sum file file_sum; do
  [[ -z "$role" || "$role" == \#* ]] && continue
  target="$dest/$role.ttf"
  [ "$(digest "$target")" = "$file_sum" ] && continue
  if ! command -v npm >/dev/null; then
    echo "fonts: npm is not installed; $role face ($package) left out, the menu uses the fallback font" >&2
    continue
  fi
  rm -rf "$work/pack" && mkdir -p "$work/pack"
  if ! (cd "$work/pack" && npm pack --silent "$package" >/dev/null 2>"$work/npm.log"); then
    echo "fonts: npm pack $package failed ($(tail -n 1 "$work/npm.log")); $role face left out" >&2
    continue
  fi
  tarball="$(ls "$work/pack"/*.tgz 2>/dev/null | head -n 1)"
  if [ -z "$tarball" ] || [ "$(digest "$tarball")" != "$pack_sum" ]; then
    echo "fonts: $package does not match its recorded digest; $role face left out" >&2
    continue
  fi
  if ! tar -xzf "$tarball" -C "$work/pack" "$file" package/LICENSE_FONT 2>/dev/null ||
     [ "$(digest "$work/pack/$file")" != "$file_sum" ]; then
    echo "fonts: $file of $package does not match its recorded digest; $role face left out" >&2
    continue
  fi
  cp "$work/pack/package/LICENSE_FONT" "$dest/$role.LICENSE.txt"
  cp "$work/pack/$file" "$target.part" && mv -f "$target.part" "$target"
  echo "fonts: $role face from $package"
done < "$list"
exit 0
