#!/usr/bin/env bash
# Installs what is missing, builds qel_port in Release and starts it with the
# arguments given.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
build="${QEL_BUILD_DIR:-$top/build/release}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$build/build.ninja" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build "$build" --target qel_port
exec "$build/runtime/qel_port" "$@"
