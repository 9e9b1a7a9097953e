#!/usr/bin/env bash
# Installs what is missing (and the tests' Vulkan driver, tools/test_driver.sh),
# builds everything (tests and benchmarks included)
# and runs all tests through CTest; a class of tests that skipped whole fails
# the run (tools/skipped_classes.py).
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
# A whole class of tests that skipped (every window run for want of a
# display, every Vulkan test for want of a device) fails the run too, with
# the reason: a green run must not hide that they never ran.
status=0
ctest --output-on-failure -j "$(nproc)" --output-junit "$build/test_results.xml" "$@" || status=$?
python3 "$top/tools/skipped_classes.py" "$build/test_results.xml" || status=1
exit "$status"
