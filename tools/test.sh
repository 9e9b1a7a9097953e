#!/usr/bin/env bash
# Installs what is missing (and the tests' Vulkan driver, tools/test_driver.sh),
# builds everything (tests and benchmarks included)
# and runs all tests through CTest.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
"$top/tools/test_driver.sh"
build="${QEL_BUILD_DIR:-$top/build/test}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# The suite builds with the flags of the program users get (run.sh builds
# Release), so that what passes here is what they run.
if [ ! -f "$build/build.ninja" ] || ! grep -qxF "CMAKE_BUILD_TYPE:STRING=Release" "$build/CMakeCache.txt"; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=ON "${launcher[@]}"
fi
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
