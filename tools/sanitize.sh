#!/usr/bin/env bash
# Builds the project with the address and undefined-behaviour sanitizers in a
# folder of its own and runs the whole test suite there, in one command.
# Line tables only (-g1, split into .dwo files). A sanitized test program is
# large (80-600 MB; all of them together would need some 60 GB), so the
# tests are built and run a batch of programs at a time, and each batch's
# programs are deleted once its tests ran (their objects stay, so a second
# run only links them again).
#
# Switches, read here only:
#   QEL_SANITIZE_DIR        the build folder (default: build/sanitize)
#   QEL_SANITIZE_JOBS       build jobs (default: 3; a sanitized compile takes
#                           about three times the memory and time of a plain one)
#   QEL_SANITIZE_TEST_JOBS  test jobs (default: 4)
#   QEL_SANITIZE_BATCH      test programs built and run at a time (default: 10)
#   QEL_SANITIZE_ONLY       a regular expression: only the test programs whose
#                           paths (below tests/) match it
# Arguments go to every ctest call (for example -R 'Fuzz').
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/tools/setup.sh"
"$top/tools/test_driver.sh"
build="${QEL_SANITIZE_DIR:-$top/build/sanitize}"
jobs="${QEL_SANITIZE_JOBS:-3}"
test_jobs="${QEL_SANITIZE_TEST_JOBS:-4}"
batch="${QEL_SANITIZE_BATCH:-10}"
only="${QEL_SANITIZE_ONLY:-.}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f "$build/build.ninja" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQEL_BUILD_TESTS=ON -DQEL_SANITIZE=address,undefined "${launcher[@]}"
# The libraries, the tools and the program first; then the tests by batches.
# A selection builds the tools only: each batch builds what its programs link.
if [ "$only" = . ]; then
  cmake --build "$build" -j "$jobs" --target tools/all runtime/all translated/all
else
  cmake --build "$build" -j "$jobs" --target tools/all
fi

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

# Every test program CMake defines now, by the discovery files the folders'
# test lists include (a discovery file left behind by a program since removed
# is in no list, and its program cannot be built).
mapfile -t programs < <(find "$build/tests" -name CTestTestfile.cmake -exec \
  sed -n 's/^include("\(.*\)\[1\]_include\.cmake")$/\1/p' {} + |
  sed "s|^$build/tests/||" | grep -E -- "$only" | sort)
if ((${#programs[@]} == 0)); then
  echo "sanitize: no test program's path below tests/ matches '$only'" >&2
  exit 1
fi
# Programs left from an earlier run would run with every batch: each runs in
# its own batch only.
for p in "${programs[@]}"; do rm -f "$build/tests/$p"; done
# The tests that are no test program's own cases (the layer check, a second
# run of a program under the validation layer) run once at the end.
own_runs='^(layers\.no_upward_symbols|rt_passes_traced_passes_validation)$'
log="$build/sanitize-results.txt"
: >"$log"
broken=0  # batches that did not build, ctest calls that ran nothing
run_tests() {
  local out status=0
  out="$(cd "$build" && ctest --output-on-failure -j "$test_jobs" "$@" 2>&1)" || status=$?
  printf '%s\n' "$out" | tee -a "$log" | grep -E '^[0-9]+% tests passed|^[0-9]+/[0-9]+ Test.*\*\*\*' || true
  [ "$status" -eq 0 ] || printf '%s\n' "$out" | grep -q 'tests failed out of' || broken=$((broken + 1))
}
for ((i = 0; i < ${#programs[@]}; i += batch)); do
  chunk=("${programs[@]:i:batch}")
  targets=()
  for p in "${chunk[@]}"; do targets+=("$(basename "$p")"); done
  echo "sanitize: programs $((i + 1))-$((i + ${#chunk[@]})) of ${#programs[@]}: ${targets[*]}"
  if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}"; then
    echo "sanitize: the batch did not build" | tee -a "$log"
    broken=$((broken + 1))
    continue
  fi
  run_tests -E "_NOT_BUILT\$|$own_runs" "$@"
  for p in "${chunk[@]}"; do rm -f "$build/tests/$p"; done
done
# Those runs that are no program's own cases go when the selection takes the
# program they run (the layer check: with the whole suite only).
own=()
[ "$only" = . ] && own+=('layers\.no_upward_symbols')
validated=rt/passes/rt_passes_traced_passes_vulkan_test
if grep -qE -- "$only" <<<"$validated"; then
  own+=(rt_passes_traced_passes_validation)
  cmake --build "$build" -j "$jobs" --target "$(basename "$validated")" || broken=$((broken + 1))
fi
if ((${#own[@]})); then
  run_tests -R "^($(IFS='|'; echo "${own[*]}"))\$" "$@"
  rm -f "$build/tests/$validated"
fi
# Each test's last result line: "N/M Test #K: NAME .... Passed" (or
# ***Skipped, ***Failed, ***Timeout, ***Not Run, or a cause before the
# stars, as in "Subprocess killed***Exception:" for a program the system
# ended).
counts="$(sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*\.\. *\(Passed\|[^*]*\*\*\*[^0-9]*\) *[0-9.]* sec$/\1 \2/p' "$log" |
  awk '{ last[$1] = $2 } END {
         for (t in last) { if (last[t] == "Passed") p++; else if (last[t] == "***Skipped") s++; else f++ }
         printf "%d %d %d\n", p, f, s }')"
read -r passed failed skipped <<<"$counts"
failed=$((failed + broken))
echo "sanitize: the results of every batch are in $log; skipped tests say why there"
echo "sanitize: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
