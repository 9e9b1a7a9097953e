#!/usr/bin/env bash
# Whole-process time of a short diagnostic run: qel_port starts, runs a small
# guest program for a few instructions on a blank disk and exits. Prints the
# wall-clock and CPU times of each run and their medians.
#
#   bench/session/startup_time.sh BUILD_DIR [RUNS] [CORE]
#
# BUILD_DIR is a configured build folder holding runtime/app/qel_port and the
# test fixture program tests/fixtures/mips/programs.elf (a build with the
# tests on). RUNS defaults to 10. CORE, when given, pins every run to that
# core with taskset. The runs use a scratch home, so no settings, caches or
# saves of the user's are read or written.
set -euo pipefail
build="$(realpath "${1:?usage: startup_time.sh BUILD_DIR [RUNS] [CORE]}")"
runs="${2:-10}"
core="${3:-}"
port="$build/runtime/app/qel_port"
program="$build/tests/fixtures/mips/programs.elf"
for f in "$port" "$program"; do
    [ -f "$f" ] || { echo "startup_time.sh: missing $f" >&2; exit 2; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The board's disk geometry (6256 cylinders, 16 heads, 63 sectors), sparse.
truncate -s $((6256 * 16 * 63 * 512)) "$scratch/disk.img"
mkdir -p "$scratch/home"
pin=()
[ -n "$core" ] && pin=(taskset -c "$core")

walls=()
cpus=()
for ((i = 0; i < runs; ++i)); do
    # The program stops with a guest exception after a few instructions; the
    # exit status says so, and only the time matters here.
    line="$(cd "$scratch" && HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" \
        XDG_CACHE_HOME="$scratch/home/cache" XDG_DATA_HOME="$scratch/home/data" \
        /usr/bin/time -f "%e %U %S" "${pin[@]}" "$port" --disk disk.img --elf "$program" --steps 1000 \
        2>&1 >/dev/null | tail -n 1 || true)"
    read -r wall user sys <<<"$line"
    cpu="$(echo "$user + $sys" | bc)"
    printf 'run %2d: %s s wall, %s s CPU\n' "$i" "$wall" "$cpu"
    walls+=("$wall")
    cpus+=("$cpu")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "median: $(median "${walls[@]}") s wall, $(median "${cpus[@]}") s CPU over $runs runs"
