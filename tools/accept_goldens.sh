#!/usr/bin/env bash
# Takes what a golden test made into its goldens, after review.
# A failing golden-frame test leaves, in a golden-frames/ folder beside its
# program, <case>.png (the drawn picture), <case>.golden.png, <case>.diff.png
# (failing pixels magenta) and a note naming the goldens' folder in the
# source tree; a failing mix-reference test leaves, in a mix-references/
# folder beside its program, <case>.mix (the summary of the mix it made) and
# the same note. This script copies each drawn <case>.png and each <case>.mix
# over the golden of that name and removes the findings it took in.
#
#   tools/accept_goldens.sh [--list] [BUILD_DIR] [CASE...]
#
# BUILD_DIR defaults to build/; with CASE names only those are taken; --list
# shows what would be taken and changes nothing.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
build="$top/build"
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build="$(cd "$1" && pwd)"
  shift
fi
wanted=("$@")
is_wanted() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}
taken=0
while IFS= read -r -d '' note; do
  out="$(dirname "$note")"
  goldens="$(head -n 1 "$note")"
  case "$goldens" in
    "$top"/*) ;;
    *)
      echo "skipping $out: its goldens' folder $goldens is not in $top" >&2
      continue
      ;;
  esac
  for drawn in "$out"/*.png "$out"/*.mix; do
    [ -e "$drawn" ] || continue
    kind="${drawn##*.}"
    name="$(basename "$drawn" ".$kind")"
    case "$name" in *.golden | *.diff) continue ;; esac
    is_wanted "$name" || continue
    if [ $list -eq 1 ]; then
      echo "$name: $drawn -> $goldens/$name.$kind"
    else
      mkdir -p "$goldens"
      cp "$drawn" "$goldens/$name.$kind.new"
      mv "$goldens/$name.$kind.new" "$goldens/$name.$kind"
      rm -f "$drawn" "$out/$name.golden.$kind" "$out/$name.diff.$kind"
      echo "accepted $name -> $goldens/$name.$kind"
    fi
    taken=$((taken + 1))
  done
done < <(find "$build" \( -path '*/golden-frames/golden-source' -o -path '*/mix-references/golden-source' \) -print0)
if [ $taken -eq 0 ]; then
  echo "no drawn pictures or mix summaries to take in under $build" >&2
  exit 1
fi
