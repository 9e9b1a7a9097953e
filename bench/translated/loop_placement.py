#!/usr/bin/env python3
"""The translated fast form's figure at each placement of its hot loop.

    bench/translated/loop_placement.py [--core C] [--repetitions N] BUILD

BUILD is a build folder configured with QEL_BENCH_TRANSLATED_PADS (pads 1 to
64 put the loop's head at every offset of a 64-byte line) and its
translated_bench_pad<N> programs built. For each program the script finds
the fixture loop in the translated function (the backward branch around the
loop's load) in the program's own code, and runs its fast-form benchmark
pinned to one core; it prints one line a program, ordered by the loop head's
offset in its line: the offset, the loop's length in bytes, the pad and the
median guest cycles a second, then the slowest and fastest placements. (The
translation places its loops' heads by their own lengths, so every pad
should show the one offset.)
"""
import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

FUNCTION = "func_80001444_enter"   # the fixture's fx_spin
LOOP_WORD = "0x8d090000"           # its loop's load, checked on admission


def loop_of(program):
    """(head's offset in its line, loop length in bytes) of the fixture loop."""
    symbols = subprocess.run(["nm", program], capture_output=True, text=True, check=True).stdout
    if not re.search(r"^[0-9a-f]+ T " + FUNCTION + "$", symbols, re.M):
        raise RuntimeError(f"{program}: no {FUNCTION}")
    code = subprocess.run(["objdump", "-d", "--no-show-raw-insn", program, "--disassemble=" + FUNCTION],
                          capture_output=True, text=True, check=True).stdout
    lines = [(int(a, 16), text) for a, text in re.findall(r"^\s+([0-9a-f]+):\s+(.*)$", code, re.M)]
    found = None
    for i, (at, text) in enumerate(lines):
        branch = re.match(r"(j\w+)\s+([0-9a-f]+)", text)
        if not branch or branch.group(1) == "jmp":
            continue
        target = int(branch.group(2), 16)
        if target < at and at - target < 256 and any(LOOP_WORD in t for a, t in lines if target <= a <= at):
            end = lines[i + 1][0] if i + 1 < len(lines) else at + 2
            found = (target % 64, end - target)
    if found is None:
        raise RuntimeError(f"{program}: the fixture loop was not found")
    return found


def median_rate(program, core, repetitions):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["taskset", "-c", str(core), program, "--benchmark_filter=^BM_TranslatedLoopFast$",
                        f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
                        "--benchmark_out_format=json", "--benchmark_out=" + out.name],
                       stdout=subprocess.DEVNULL, check=True)
        report = json.load(open(out.name))
    runs = report.get("benchmarks", [])
    # One repetition has no aggregates: its one run is the figure.
    for b in runs:
        if b.get("aggregate_name") == "median":
            return b["guest_cycles_per_s"]
    for b in runs:
        if b.get("run_type") == "iteration":
            return b["guest_cycles_per_s"]
    raise RuntimeError(f"{program}: no figure in its report")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1)
    p.add_argument("--repetitions", type=int, default=5)
    a = p.parse_args()
    programs = glob.glob(os.path.join(a.build, "bench", "translated", "translated_bench_pad*"))
    programs = [x for x in programs if re.search(r"_pad\d+$", x)]
    if not programs:
        p.error("no translated_bench_pad<N> programs in " + a.build)
    rows = []
    for program in programs:
        offset, length = loop_of(program)
        pad = int(re.search(r"_pad(\d+)$", program).group(1))
        rows.append((offset, length, pad, median_rate(program, a.core, a.repetitions)))
    rows.sort()
    print("offset  bytes  pad  guest cycles/s")
    for offset, length, pad, rate in rows:
        print(f"{offset:6}  {length:5}  {pad:3}  {rate / 1e9:.2f} G")
    slow = min(rows, key=lambda r: r[3])
    fast = max(rows, key=lambda r: r[3])
    print(f"{len({r[0] for r in rows})} offsets; slowest {slow[3] / 1e9:.2f} G at offset {slow[0]}, "
          f"fastest {fast[3] / 1e9:.2f} G at offset {fast[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
