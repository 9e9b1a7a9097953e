#!/usr/bin/env python3
"""Writes the C sources of a guest program of the game's size and shape.

    game_shaped_program.py OUT_DIR [--functions N] [--seed S] [--files K]

The program has N functions (3,815 by default, the game's count) of about
the game's code in all (1.2 to 1.4 MB once compiled at -O2 for the guest),
each kept apart (noinline, external), in K files (prog_000.c ...): short
leaves, nested short loops over tables, switches the compiler lowers to jump
tables, callers in four levels over the levels below, and a few long
routines from 2,000 to 12,000 instructions, the shape that makes one unit a
long compile. main() runs a frame over every top-level caller and every long
routine without end, folding what they return into gs_frame_sum and
counting frames in gs_frames, so that a run's state says what it computed.
The game's four accepted idle loops (idle_loops.S) sit at the game's heads of
them, each in a section game_shaped.ld places there, so that the program
translates with the lists of idle-loop heads the build always passes (the
translator refuses a head with no branch back to it). The same seed writes
the same program.
"""

import argparse
import os
import random

LEVELS = 4   # callers at levels 1..3 call the level below; level 0 is leaves


def leaf(rng, name):
    a, b, c = rng.randrange(3, 97), rng.randrange(1, 31), rng.randrange(1, 0xFFFF)
    ops = []
    for _ in range(rng.randrange(4, 34)):
        k = rng.randrange(1, 255)
        ops.append(rng.choice([
            f"x = x * {a} + {k};", f"x ^= x >> {b % 16 + 1};", f"y += x & {c};",
            f"if (x & {1 << rng.randrange(0, 12)}) y -= {k}; else y ^= {k};",
            f"x = (x << {b % 7 + 1}) | (y >> {b % 5 + 1});", f"y = y * {k} + (x >> 3);",
        ]))
    body = "\n    ".join(ops)
    return f"u32 {name}(u32 x, u32 y) {{\n    {body}\n    return x + y;\n}}\n"


def loops(rng, name):
    n, m = rng.randrange(3, 12), rng.randrange(2, 6)
    t = rng.randrange(0, 8)
    k = rng.randrange(1, 200)
    inner = rng.choice([f"acc += gs_table{t}[(i * {m} + j + x) & 63] * {k};",
                        f"acc ^= (gs_table{t}[(i + j * {n}) & 63] + y) >> (j & 7);",
                        f"if (gs_table{t}[(i ^ j) & 63] & 1) acc += i; else acc -= j;"])
    store = f"gs_table{t}[(x + i) & 63] += acc & 0xFF;" if rng.random() < 0.3 else ""
    return (f"u32 {name}(u32 x, u32 y) {{\n    u32 acc = y;\n"
            f"    for (u32 i = 0; i < {n}; ++i) {{\n        for (u32 j = 0; j < {m}; ++j) {{\n            {inner}\n"
            f"        }}\n        {store}\n    }}\n    return acc;\n}}\n")


def switch(rng, name):
    cases = rng.randrange(10, 40)
    lines = [f"u32 {name}(u32 x, u32 y) {{", f"    switch ((x + y) % {cases}) {{"]
    for c in range(cases):
        k, s = rng.randrange(1, 1000), rng.randrange(1, 13)
        lines.append(rng.choice([
            f"    case {c}: return x * {k} + (y >> {s});",
            f"    case {c}: y ^= x << {s}; return y + {k};",
            f"    case {c}: return gs_table{c % 8}[(x ^ {k}) & 63] + y;",
            f"    case {c}: x += {k}; y -= x >> {s}; return x ^ y;",
        ]))
    lines += ["    default: return x - y;", "    }", "}"]
    return "\n".join(lines) + "\n"


def caller(rng, name, callees):
    lines = [f"u32 {name}(u32 x, u32 y) {{", "    u32 r = x;"]
    for callee in rng.sample(callees, min(len(callees), rng.randrange(3, 9))):
        k = rng.randrange(1, 100)
        lines.append(rng.choice([f"    r += {callee}(r, y + {k});",
                                 f"    if (r & {1 << rng.randrange(0, 8)}) r ^= {callee}(y, r); else r -= {k};",
                                 f"    r = {callee}(r ^ {k}, y) + (r >> 1);"]))
    lines += ["    return r;", "}"]
    return "\n".join(lines) + "\n"


def long_routine(rng, name, statements):
    """A routine of many short statements, branches and stores: roughly 3.3
    instructions a statement at -O2."""
    lines = [f"u32 {name}(u32 x, u32 y) {{", "    u32 a = x, b = y, c = x ^ y, d = 7;"]
    for s in range(statements):
        k = rng.randrange(1, 4096)
        v1, v2 = rng.sample("abcd", 2)
        lines.append(rng.choice([
            f"    {v1} += {v2} * {k % 31 + 1};", f"    {v1} ^= {v2} >> {k % 13 + 1};",
            f"    if ({v1} & {1 << (k % 16)}) {v2} += {k}; else {v2} -= {v1};",
            f"    gs_table{k % 8}[{k % 64}] = {v1} + {v2};", f"    {v1} = {v1} * {k} + gs_table{k % 8}[{v2} & 63];",
        ]))
        if s % 400 == 399:
            lines.append(f"    switch ({v1} & 7) {{ case 0: a += 1; break; case 1: b ^= 3; break; case 2: c -= d; break; "
                         f"case 3: d += a; break; case 4: a ^= b; break; case 5: b += c; break; "
                         f"case 6: c ^= 9; break; default: d -= 1; break; }}")
    lines += ["    return a + b + c + d;", "}"]
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--functions", type=int, default=3815)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=16)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)

    # The long routines' statements: the game's long tail.
    long_sizes = [2800, 1800, 1200, 900, 700, 700, 500, 500, 500]
    n_small = max(args.functions - len(long_sizes) - 1, 8)   # main is one more
    by_level = [[] for _ in range(LEVELS)]
    bodies = []
    for i in range(n_small):
        name = f"gs_f{i:04d}"
        level = 0 if i < n_small * 0.55 else 1 if i < n_small * 0.80 else 2 if i < n_small * 0.93 else 3
        if level == 0:
            kind = rng.random()
            text = leaf(rng, name) if kind < 0.45 else loops(rng, name) if kind < 0.75 else switch(rng, name)
        else:
            text = caller(rng, name, by_level[level - 1][-300:])
        by_level[level].append(name)
        bodies.append(text)
    longs = []
    for i, statements in enumerate(long_sizes):
        name = f"gs_long{i}"
        longs.append(name)
        bodies.append(long_routine(rng, name, statements))
    top = by_level[3] + longs

    prelude = ["typedef unsigned int u32;", "#define NOINLINE __attribute__((noinline, noclone))"]
    decls = ["u32 gs_table[8][64];"]
    protos = [f"NOINLINE u32 {n}(u32 x, u32 y);" for level in by_level for n in level] + \
             [f"NOINLINE u32 {n}(u32 x, u32 y);" for n in longs]
    tables = [f"#define gs_table{t} gs_table[{t}]" for t in range(8)]
    header = "\n".join(prelude + ["extern " + d for d in decls] + tables + protos) + "\n"
    with open(os.path.join(args.out, "game_shaped.h"), "w") as f:
        f.write(header)
    per = (len(bodies) + args.files - 1) // args.files
    for k in range(args.files):
        with open(os.path.join(args.out, f"prog_{k:03d}.c"), "w") as f:
            f.write('#include "game_shaped.h"\n\n')
            for text in bodies[k * per:(k + 1) * per]:
                f.write("NOINLINE " + text + "\n")
    calls = "\n".join(f"        sum += {n}(sum + frame, {i});" for i, n in enumerate(top))
    with open(os.path.join(args.out, "main.c"), "w") as f:
        f.write('#include "game_shaped.h"\n\n' + "\n".join(decls) + "\n"
                "volatile u32 gs_frame_sum;\nvolatile u32 gs_frames;\n\n"
                "void main(void) {\n    u32 sum = 1;\n"
                "    for (u32 t = 0; t < 8; ++t)\n        for (u32 i = 0; i < 64; ++i) gs_table[t][i] = i * 2654435761u;\n"
                "    for (u32 frame = 0;; ++frame) {\n" + calls + "\n"
                "        gs_frame_sum = sum;\n        gs_frames = frame + 1;\n    }\n}\n")
    with open(os.path.join(args.out, "start.S"), "w") as f:
        f.write("# The program's start: a branch over the words native boot hands its\n"
                "# argument in, then a stack below 4 MiB and main.\n"
                "        .set noreorder\n        .section .text.start, \"ax\"\n        .globl __start\n"
                "__start:\n        b     1f\n        nop\n        .space 0x38\n"
                "1:      lui   $sp, 0x8040\n        j     main\n        nop\n")
    with open(os.path.join(args.out, "idle_loops.S"), "w") as f:
        f.write(IDLE_LOOPS)


# The game's four polling loops, word for word, each in the section the linker
# script places at its head (the fixtures' shared headers). main never calls
# them.
IDLE_LOOPS = """#include "count_delay.h"
#include "polling_loops.h"
        count_delay_loop gs_count_delay
        tick_change_loop gs_tick_change
        swap_wait_loop gs_swap_wait
        field_wait_loop gs_field_wait
"""

if __name__ == "__main__":
    main()
