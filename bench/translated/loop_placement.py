#!/usr/bin/env python3
"""The translated fast form's figure at each placement of its hot loop, with
the placement of loop heads and without it, side by side.

    bench/translated/loop_placement.py [--core C] [--repetitions N] BUILD

BUILD is a build folder configured with QEL_BENCH_TRANSLATED_PADS (pads 1 to
64 put the loop's head at every offset of a 64-byte line) and its
translated_bench_pad<N> and translated_bench_pad<N>_unplaced programs built
(the same translation without the loop heads' marks nor their placement).
For each program the script finds the fixture loop in the translated
function (the backward branch around the loop's load) in the program's own
code, and runs its fast-form benchmark pinned to one core, the placed and
the unplaced program of a pad one after the other; it prints one line a
pad, ordered by the pad: for each form the loop head's offset in its line,
the loop's length in bytes and the median guest cycles a second; then for
each form how many offsets its heads took and its slowest and fastest
figures. (The translation places its loops' heads by their own lengths, so
every placed pad should show the one offset.)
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
    pads = sorted({int(m.group(1)) for m in (re.search(r"_pad(\d+)$", x) for x in programs) if m})
    if not pads:
        p.error("no translated_bench_pad<N> programs in " + a.build)
    forms = ("placed", "unplaced")
    rows = []
    for pad in pads:
        row = [pad]
        for form in forms:
            program = os.path.join(a.build, "bench", "translated",
                                   f"translated_bench_pad{pad}" + ("" if form == "placed" else "_unplaced"))
            if not os.path.exists(program):
                row.append(None)
                continue
            offset, length = loop_of(program)
            row.append((offset, length, median_rate(program, a.core, a.repetitions)))
        rows.append(row)
    print("pad   placed: offset  bytes  guest cycles/s   unplaced: offset  bytes  guest cycles/s")
    for pad, *figures in rows:
        cells = []
        for f in figures:
            cells.append("         -      -               -" if f is None else
                         f"        {f[0]:6}  {f[1]:5}  {f[2] / 1e9:12.2f} G")
        print(f"{pad:3}  " + "  ".join(cells))
    for k, form in enumerate(forms):
        figures = [r[k + 1] for r in rows if r[k + 1] is not None]
        if not figures:
            continue
        slow = min(figures, key=lambda f: f[2])
        fast = max(figures, key=lambda f: f[2])
        print(f"{form}: {len({f[0] for f in figures})} offsets; slowest {slow[2] / 1e9:.2f} G at offset {slow[0]}, "
              f"fastest {fast[2] / 1e9:.2f} G at offset {fast[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
