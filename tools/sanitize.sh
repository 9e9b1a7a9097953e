#!/usr/bin/env bash
# Builds the project with the address and undefined-behaviour sanitizers in a
# folder of its own and runs the whole test suite there. Line tables only
# (-g1, split into .dwo files), so the folder stays within a few GB.
#
# Switches, read here only:
#   QEL_SANITIZE_DIR        the build folder (default: build/sanitize)
#   QEL_SANITIZE_JOBS       build jobs (default: 3; a sanitized compile takes
#                           about three times the memory and time of a plain one)
#   QEL_SANITIZE_TEST_JOBS  test jobs (default: 4)
# Arguments go to ctest (for example -R 'fuzz').
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
"$top/tools/test_driver.sh"
build="${QEL_SANITIZE_DIR:-$top/build/sanitize}"
jobs="${QEL_SANITIZE_JOBS:-3}"
test_jobs="${QEL_SANITIZE_TEST_JOBS:-4}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$build/build.ninja" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEL_BUILD_TESTS=ON -DQEL_SANITIZE=address,undefined "${launcher[@]}"
cmake --build "$build" -j "$jobs"

# Leaks inside the graphics and desktop libraries (Mesa's lavapipe, SDL, X11,
# D-Bus, fontconfig) are theirs; tools/sanitize.supp names those libraries
# only, and tools/sanitize_ub.supp the third-party headers compiled into our
# files. Any other undefined behaviour stops the test that meets it.
export LSAN_OPTIONS="suppressions=$top/tools/sanitize.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="suppressions=$top/tools/sanitize_ub.supp:print_stacktrace=1:halt_on_error=1"
# Without a session bus address libdbus starts one (a fork from inside SDL's
# start-up), which can hang a sanitized test; an address that cannot exist
# makes SDL go on without the bus at once.
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/qel-no-session-bus"
cd "$build"
ctest --output-on-failure -j "$test_jobs" "$@"
