#!/usr/bin/env bash
# Checks that no runtime library uses a symbol that only a library outside its
# own layer (itself and the libraries it links) defines: each line of the
# layer file is "name archive below-archive...".
set -euo pipefail
layers="$1"
defined() { nm --defined-only -g "$@" 2>/dev/null | awk 'NF>=3 && $2 != "U" && $2 != "w" && $2 != "v" {print $3}' | sort -u; }
# shellcheck disable=SC2046
everything=$(defined $(awk '{print $2}' "$layers" | sort -u))
status=0
while read -r name archive below; do
  [ -n "$name" ] || continue
  if [ ! -f "$archive" ]; then
    echo "$name is not built ($archive)"
    status=1
    continue
  fi
  # shellcheck disable=SC2086
  own=$(defined "$archive" $below)
  others=$(comm -23 <(echo "$everything") <(echo "$own"))
  needed=$(nm -u "$archive" 2>/dev/null | awk '$1 == "U" {print $2}' | sort -u)
  upward=$(comm -12 <(echo "$needed") <(echo "$others"))
  if [ -n "$upward" ]; then
    echo "$name uses symbols of libraries it does not link:"
    echo "$upward" | head -n 10 | c++filt | sed 's/^/  /'
    status=1
  fi
done < "$layers"
[ $status -eq 0 ] && echo "every library uses only itself and the libraries below it"
exit $status
