#!/usr/bin/env python3
"""Side-by-side speed of two commits on the benchmarks where the game spends
its time.

    bench/side_by_side.py [options] BASE NEW

BASE and NEW are commits (anything git takes) or "." for the work tree as it
stands. Each commit is checked out into a worktree under the work folder
(build/side_by_side by default) and its benchmark targets are built there in
a Release folder of its own; "." builds in build/bench. The rows' benchmarks
then run in ROUNDS rounds, each round running every row once for each
commit, the commits' order alternating from round to round, so that both
see the same load; a fresh process every time, so that a placement effect of
one process shows as spread. Single-thread rows are pinned to one core
(taskset), the checkpoint rows (their copies use up to three threads) to it
and the two below it; rows that draw on the Vulkan device are pinned whole
to those three cores too, lavapipe's own threads with them, its
rasterizer threads as many as the cores (LP_NUM_THREADS), and so are the
rows of the program as played (each commit's qel_port, and its
qel_port_game_work where it has one, run by the newer commit's benchmark,
so that a commit from before that benchmark has its figure too). The table gives, per row and commit,
the best and the median of the rounds, the ratio of the medians (NEW
against BASE, as time: below 1 is faster, whichever way the row's figure
points), and the spread of the paired rounds: each round's ratio of NEW to
BASE (the two ran back to back under the same load), lowest to highest, so
that a 5 % move can be told from noise (a spread that straddles 1.00 is not
a move).

Options:
  --rounds N      rounds (5)
  --core C        the core single-thread rows are pinned to (the last one)
  --rows A,B      only the rows whose keys are named (--list shows them)
  --list          list the rows and exit
  --work DIR      where worktrees, build folders and results go
  --tree-build DIR  the build folder of "." (build/bench)
  --jobs N        build jobs (4)
  --no-build      run what is built already
  --json FILE     also write every figure of every round as JSON

A row whose benchmark the commit does not have shows "-".
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)

# key, description, build target, benchmark filter, benchmark name in the
# output (or a tuple of the names it had), figure (a counter's name, or "time": the benchmark's real time),
# scale from the figure to the unit shown, unit, higher is better, the cores
# its process is pinned to (1: the --core; 3: it and the two below it, for
# the checkpoint's copies, which use up to three threads, and for the Vulkan
# rows with lavapipe's threads), extra arguments.
ROWS = [
    ("translated", "translated fast form, guest cycles/s", "translated_bench", "^BM_TranslatedLoopFast$",
     "BM_TranslatedLoopFast", "guest_cycles_per_s", 1e-9, "G", True, 1, []),
    # The whole board (disk, sound board with the timer program, Voodoo
    # drawing) running a translated guest, no host hook: emulated seconds
    # per host second. Its name from before the sound ROM became the
    # benchmark's second argument, and since.
    ("whole_board", "whole board, translated, no hook, x real time", "headless_run_translated_bench",
     "^BM_WholeBoard/(0|hook:0/rom:0)/",
     ("BM_WholeBoard/0/min_time:2.000/real_time", "BM_WholeBoard/hook:0/rom:0/min_time:2.000/real_time"),
     "x_real_time", 1.0, "x", True, 1, []),
    ("interp", "interpreter, integer loop, instructions/s", "interp_bench", "^BM_InterpretIntegerLoop$",
     "BM_InterpretIntegerLoop", "instructions_per_second", 1e-6, "M", True, 1, []),
    ("interp_fp", "interpreter, float loop, instructions/s", "interp_bench", "^BM_InterpretFloatLoop$",
     "BM_InterpretFloatLoop", "instructions_per_second", 1e-6, "M", True, 1, []),
    ("io_read", "board I/O register read", "board_bench", "^BM_BoardIoRegisterRead$",
     "BM_BoardIoRegisterRead", "time", 1.0, "ns", False, 1, []),
    # The chip-select registers a game frame reads, in its order: one read.
    ("io_read_frame", "board registers a frame reads, in turn, one read", "board_bench",
     "^BM_BoardRegisterReadsOfAFrame$", "BM_BoardRegisterReadsOfAFrame", "per_read", 1e9, "ns", False, 1, []),
    ("sc_write", "system controller register write", "board_bench", "^BM_SystemControllerRegisterWrite$",
     "BM_SystemControllerRegisterWrite", "time", 1.0, "ns", False, 1, []),
    ("voodoo_write", "Voodoo register write through the bus", "board_bench", "^BM_VoodooRegisterWriteThroughTheBus$",
     "BM_VoodooRegisterWriteThroughTheBus", "time", 1.0, "ns", False, 1, []),
    ("charge", "charge inside the quiet window", "board_bench", "^BM_ChargeInsideTheQuietWindow$",
     "BM_ChargeInsideTheQuietWindow", "time", 1.0, "ns", False, 1, []),
    ("save", "checkpoint save", "checkpoint_bench", "^BM_CheckpointSave$", "BM_CheckpointSave", "time", 1.0, "ms",
     False, 3, []),
    ("save_load", "checkpoint save + load", "checkpoint_bench", "^BM_CheckpointSaveAndLoad$",
     "BM_CheckpointSaveAndLoad", "time", 1.0, "ms", False, 3, []),
    # The same with one buffer kept from save to save.
    ("save_reused", "checkpoint save over the last one's buffer", "checkpoint_bench", "^BM_CheckpointSaveReused$",
     "BM_CheckpointSaveReused", "time", 1.0, "ms", False, 3, []),
    ("save_load_reused", "checkpoint save + load over one buffer", "checkpoint_bench",
     "^BM_CheckpointSaveAndLoadReused$", "BM_CheckpointSaveAndLoadReused", "time", 1.0, "ms", False, 3, []),
    # A checkpoint its consumer keeps, saved over and loaded back with 256
    # guest RAM pages written before each (a rollback's round), and the bytes
    # of memory those copied.
    ("save_load_kept", "kept checkpoint save + load, 256 pages written before each", "checkpoint_bench",
     "^BM_KeptCheckpointSaveAndLoad/pages:256$", "BM_KeptCheckpointSaveAndLoad/pages:256", "time", 1.0, "ms", False,
     3, []),
    ("save_load_kept_bytes", "kept checkpoint save + load, memory bytes copied", "checkpoint_bench",
     "^BM_KeptCheckpointSaveAndLoad/pages:256$", "BM_KeptCheckpointSaveAndLoad/pages:256", "copied_bytes", 1e-6,
     "MB", False, 3, []),
    # The party's synchronization, machine side: the host's save with 256
    # guest RAM pages written since its last one (and the memory bytes it
    # copied), and a member's load.
    ("party_save", "party synchronization, host's save, 256 pages written since", "party_sync_bench",
     "^BM_PartyHostSave/pages:256$", "BM_PartyHostSave/pages:256", "time", 1.0, "ms", False, 3, []),
    ("party_save_bytes", "party synchronization, host's save, memory bytes copied", "party_sync_bench",
     "^BM_PartyHostSave/pages:256$", "BM_PartyHostSave/pages:256", "copied_bytes", 1e-6, "MB", False, 3, []),
    ("party_load", "party synchronization, member's load", "party_sync_bench", "^BM_PartyMemberLoad$",
     "BM_PartyMemberLoad", "time", 1.0, "ms", False, 3, []),
    ("draw", "one Vulkan draw, nothing changing", "gpu_vulkan_draw_bench", "^BM_VulkanDraws/changes:0/",
     "BM_VulkanDraws/changes:0/iterations:5/real_time", "per_draw", 1e6, "us", False, 3, []),
    # The recording thread's CPU per draw (the frame's CPU time over its 2,000
    # draws): our side of the draw, apart from the driver's threads.
    ("draw_cpu", "one Vulkan draw, nothing changing, recording thread's CPU", "gpu_vulkan_draw_bench",
     "^BM_VulkanDraws/changes:0/", "BM_VulkanDraws/changes:0/iterations:5/real_time", "cpu_time", 0.5, "us", False,
     3, []),
    ("draw_offset", "one Vulkan draw, constant-buffer offset changing", "gpu_vulkan_draw_bench",
     "^BM_VulkanDraws/changes:1/", "BM_VulkanDraws/changes:1/iterations:5/real_time", "per_draw", 1e6, "us", False,
     3, []),
    ("draw_offset_faults", "page faults per 2,000-draw frame, constant-buffer offset changing", "gpu_vulkan_draw_bench",
     "^BM_VulkanDraws/changes:1/", "BM_VulkanDraws/changes:1/iterations:5/real_time", "page_faults", 1.0, "", False,
     3, []),
    ("draw_constants", "one Vulkan draw, root constants changing", "gpu_vulkan_draw_bench",
     "^BM_VulkanDraws/changes:8/", "BM_VulkanDraws/changes:8/iterations:5/real_time", "per_draw", 1e6, "us", False,
     3, []),
    ("draw_constants_faults", "page faults per 2,000-draw frame, root constants changing", "gpu_vulkan_draw_bench",
     "^BM_VulkanDraws/changes:8/", "BM_VulkanDraws/changes:8/iterations:5/real_time", "page_faults", 1.0, "", False,
     3, []),
    ("frame", "2,000-object frame on lavapipe", "frame_bench", "^BM_FrameVulkan/", "BM_FrameVulkan/iterations:8",
     "time", 1.0, "ms", False, 3, []),
    ("frame_faults", "page faults per steady 2,000-object frame", "frame_bench", "^BM_FrameVulkan/",
     "BM_FrameVulkan/iterations:8", "page_faults", 1.0, "", False, 3, []),
    ("frame_faults_median", "page faults of the middle steady 2,000-object frame", "frame_bench", "^BM_FrameVulkan/",
     "BM_FrameVulkan/iterations:8", "page_faults_median", 1.0, "", False, 3, []),
    ("frame_faults_most", "page faults of the worst steady 2,000-object frame", "frame_bench", "^BM_FrameVulkan/",
     "BM_FrameVulkan/iterations:8", "page_faults_most", 1.0, "", False, 3, []),
    # The whole board's real-time factor (emulated seconds per host second)
    # with the guest interpreted and translated, by its sound ROM.
    *[(f"board_{rom}_{form}", f"whole board, {what}, guest {form}, x real time",
       "headless_run_bench" if form == "interpreted" else "headless_run_translated_bench",
       f"^BM_WholeBoard/hook:0/rom:{arg}/", f"BM_WholeBoard/hook:0/rom:{arg}/min_time:2.000/real_time", "x_real_time",
       1.0, "x", True, 1, [])
      for rom, arg, what in (("none", 1, "no sound ROM"), ("blank", 2, "blank sound ROM"),
                             ("loader_wait", 3, "boot loader waiting"), ("loader_mix", 4, "boot loader mixing"),
                             ("timer", 0, "timer sound program"))
      for form in ("interpreted", "translated")],
    # The program as a player runs it (pacing off): each commit's qel_port
    # over the kill-probe stand-in's disk beside a ROM set, played by the
    # newer commit's benchmark; x real time and guest instructions per second.
    *[(f"played_{rom}{suffix}", f"the program as played, stand-in with {what}, {label}", "played_program_bench",
       f"^BM_PlayedProgram/rom:{arg}/", f"BM_PlayedProgram/rom:{arg}/iterations:2/manual_time", figure, scale, unit,
       True, 3, ["--program={qel_port}"])
      for rom, arg, what in (("loader", 0, "the boot-loader stand-in"), ("blank", 1, "a blank sound ROM"))
      for suffix, label, figure, scale, unit in (("", "x real time", "x_real_time", 1.0, "x"),
                                                 ("_ips", "guest instructions/s", "instructions_per_s", 1e-6, "M"))],
    # The main thread's share of a core while the stand-in plays headless
    # (it pumps the window; a picture nobody sees is not drawn).
    ("played_main", "the program as played headless, main thread's share of a core", "played_program_bench",
     "^BM_PlayedProgram/rom:0/", "BM_PlayedProgram/rom:0/iterations:2/manual_time", "main_thread_cores", 100.0, "%",
     False, 3, ["--program={qel_port}"]),
    # The same over the game-work probe (each frame hooked pcs, the timer and
    # vertical-blank interrupts, the board's inputs, Voodoo drawing, the sound
    # board), interpreted by each commit's qel_port and as native code (the
    # program tools/run.sh builds for that disk, qel_port_game_work, which a
    # commit from before it does not have).
    *[(f"played_work{suffix}", f"the program as played, game-work probe interpreted, {label}", "played_program_bench",
       "^BM_PlayedGameWork/native:0/", "BM_PlayedGameWork/native:0/iterations:2/manual_time", figure, scale, unit,
       higher, 3, ["--program={qel_port}"])
      for suffix, label, figure, scale, unit, higher in (
          ("", "x real time", "x_real_time", 1.0, "x", True),
          ("_ips", "guest instructions/s", "instructions_per_s", 1e-6, "M", True),
          ("_main", "main thread's share of a core", "main_thread_cores", 100.0, "%", False))],
    *[(f"played_work_native{suffix}", f"the program as played, game-work probe as native code, {label}",
       "played_program_bench", "^BM_PlayedGameWork/native:1/", "BM_PlayedGameWork/native:1/iterations:2/manual_time",
       figure, scale, unit, True, 3, ["--native-program={qel_port_game_work}"])
      for suffix, label, figure, scale, unit in (("", "x real time", "x_real_time", 1.0, "x"),
                                                 ("_ips", "guest instructions/s", "instructions_per_s", 1e-6, "M"))],
    # The player's first native build of the game-shaped program on 8
    # cores: each commit's tree translated and built by the newer commit's
    # benchmark (minutes a round: --rounds 1 --rows first_build...), and the
    # result played; the two commits are the columns, so the benchmark's own
    # before column is left out.
    *[(f"first_build{suffix}", f"first native build of a game-sized program, {label}", "native_build_bench",
       "^BM_FirstNativeBuild$", "BM_FirstNativeBuild/iterations:1/manual_time", figure, scale, unit, higher, 8,
       ["--source={source}", "--work={build}/native_build_bench", "--before=none"])
      for suffix, label, figure, scale, unit, higher in (
          ("", "wall time", "build_s", 1.0, "s", False),
          ("_cpu", "compiles' CPU", "compile_cpu_s", 1.0, "s", False),
          ("_longest", "longest compile", "compile_longest_s", 1.0, "s", False),
          ("_peak", "peak memory of one compile", "compile_peak_mb", 1.0, "MB", False),
          ("_bytes", "C++ bytes per guest instruction", "cxx_bytes_per_instruction", 1.0, "B", False),
          ("_native", "played as native code, guest instructions/s", "native_ips", 1e-6, "M", True),
          ("_interpreted", "played interpreted, guest instructions/s", "interpreted_ips", 1e-6, "M", True))],
    ("sky_alone", "sky level 2 with clouds, alone", "sky_exposure_grade_bench", "^BM_SkyGpu/level:2/compute:2/",
     "BM_SkyGpu/level:2/compute:2/iterations:5/manual_time", "time", 1.0, "ms", False, 3, []),
    ("sky_after", "sky level 2 with clouds, after the other variants", "sky_exposure_grade_bench", "^BM_SkyGpu/",
     "BM_SkyGpu/level:2/compute:2/iterations:5/manual_time", "time", 1.0, "ms", False, 3, []),
]

TIME_UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def git(*args):
    return run(["git", "-C", TOP, *args], stdout=subprocess.PIPE).stdout.strip()


class Side:
    """One commit: its sources, its build folder and its built benchmarks."""

    def __init__(self, ref, work, tree_build=""):
        self.ref = ref
        if ref == ".":
            self.name = "work tree"
            self.src = TOP
            # Absolute: each benchmark runs in its own program's folder.
            self.build = os.path.abspath(tree_build) if tree_build else os.path.join(TOP, "build", "bench")
        else:
            sha = git("rev-parse", "--verify", ref + "^{commit}")
            self.name = sha[:8]
            self.src = os.path.join(work, "src-" + sha[:12])
            self.build = os.path.join(work, "build-" + sha[:12])
            if not os.path.isdir(self.src):
                run(["git", "-C", TOP, "worktree", "add", "--detach", "-f", self.src, sha], stdout=subprocess.DEVNULL)

    def configure_and_build(self, targets, jobs):
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DQEL_BUILD_TESTS=ON", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache",
                 "-DCMAKE_C_COMPILER_LAUNCHER=ccache"], stdout=subprocess.DEVNULL)
        known = set(run(["ninja", "-C", self.build, "-t", "targets", "all"], stdout=subprocess.PIPE)
                    .stdout.replace(":", " ").split())
        have = [t for t in targets if t in known]
        if have:
            # The build's lines go with the progress lines, apart from the table.
            run(["cmake", "--build", self.build, "-j", str(jobs), "--target", *have], stdout=sys.stderr)

    def qel_port(self):
        return os.path.join(self.build, "runtime", "app", "qel_port")

    def played_programs(self):
        """The programs a played row names, by their placeholders."""
        return {"{qel_port}": self.qel_port(),
                "{qel_port_game_work}": os.path.join(self.build, "tests", "app", "qel_port_game_work"),
                "{source}": self.src, "{build}": self.build}

    def program(self, target):
        for folder, _, files in os.walk(os.path.join(self.build, "bench")):
            if target in files:
                return os.path.join(folder, target)
        return None


PLAYED_TARGETS = {"{qel_port}": "qel_port", "{qel_port_game_work}": "qel_port_game_work"}


def plays_program(row):
    """Whether the row's benchmark plays the commit's own programs, named in
    its arguments as {qel_port} or {qel_port_game_work}, or builds the
    commit's own tree ({source})."""
    return any(p in x for x in row[10] for p in [*PLAYED_TARGETS, "{source}"])


def bench_once(side, rows, core, sides):
    """One process running the benchmarks of `rows` (one target, filter and
    pinning): each row's figure in its unit, or None. A row that plays the
    commit's qel_port runs the newest benchmark of the sides, so that a
    commit from before the benchmark gets its figure too."""
    key, _, target, filt, _, _, _, _, _, pinned, extra = rows[0]
    program = side.program(target)
    if plays_program(rows[0]):
        program = next((p for p in (s.program(target) for s in reversed(sides)) if p), None)
        for placeholder, path in side.played_programs().items():
            if any(placeholder in x for x in extra):
                if not os.path.exists(path):
                    return [None] * len(rows)
                extra = [x.replace(placeholder, path) for x in extra]
    if program is None:
        return [None] * len(rows)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [program, "--benchmark_filter=" + filt, "--benchmark_out_format=json",
               "--benchmark_out=" + out.name, *extra]
        env = dict(os.environ, QEL_GPU_ALLOW_CPU_DEVICE="1")
        if pinned:
            cores = str(core) if pinned == 1 else f"{core - pinned + 1}-{core}"
            cmd = ["taskset", "-c", cores, *cmd]
            env["LP_NUM_THREADS"] = str(pinned)
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                              cwd=os.path.dirname(program))
        if done.returncode != 0:
            print(f"  {side.name} {key}: exit {done.returncode}: {done.stderr.strip()[-300:]}", file=sys.stderr)
            return [None] * len(rows)
        try:
            report = json.load(open(out.name))
        except ValueError:
            return [None] * len(rows)
    return [figure_of(report, row) for row in rows]


def figure_of(report, row):
    _, _, _, _, name, figure, scale, unit, _, _, _ = row
    names = name if isinstance(name, tuple) else (name,)
    for b in report.get("benchmarks", []):
        if b.get("name") not in names or b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        if figure == "time":
            return b["real_time"] * TIME_UNITS[b.get("time_unit", "ns")] / TIME_UNITS[unit]
        if figure in b:
            return b[figure] * scale
    return None


def show(v):
    if v is None:
        return "-"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.2f}"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("base", nargs="?")
    p.add_argument("new", nargs="?")
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--core", type=int, default=(os.cpu_count() or 1) - 1)
    p.add_argument("--rows", default="")
    p.add_argument("--list", action="store_true")
    p.add_argument("--work", default=os.path.join(TOP, "build", "side_by_side"))
    p.add_argument("--tree-build", default="")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--no-build", action="store_true")
    p.add_argument("--json", default="")
    a = p.parse_args()
    if a.list:
        for r in ROWS:
            print(f"{r[0]:14} {r[1]}  ({r[2]} {r[3]})")
        return 0
    if not a.base or not a.new:
        p.error("name two commits (or '.' for the work tree)")
    wanted = [r for r in ROWS if not a.rows or r[0] in a.rows.split(",")]
    if not wanted:
        p.error("no such rows: " + a.rows)
    os.makedirs(a.work, exist_ok=True)
    sides = [Side(a.base, a.work, a.tree_build), Side(a.new, a.work, a.tree_build)]
    targets = sorted({r[2] for r in wanted} |
                     {t for r in wanted for p, t in PLAYED_TARGETS.items() if any(p in x for x in r[10])})
    if not a.no_build:
        for s in sides:
            print(f"building {s.name} in {s.build}", file=sys.stderr)
            s.configure_and_build(targets, a.jobs)

    # Rows of one program, filter and pinning share a process.
    groups = []
    for r in wanted:
        for g in groups:
            if (g[0][2], g[0][3], g[0][9]) == (r[2], r[3], r[9]):
                g.append(r)
                break
        else:
            groups.append([r])
    figures = {(s.name, r[0]): [] for s in sides for r in wanted}
    # The rounds' figures in round order (None where a run gave none), for
    # the paired ratios.
    by_round = {(s.name, r[0]): [] for s in sides for r in wanted}
    rounds_done = 0
    # An interrupt (Ctrl+C or SIGTERM) ends the run after the rounds done so far.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    try:
        for rnd in range(a.rounds):
            order = sides if rnd % 2 == 0 else sides[::-1]
            print(f"round {rnd + 1} of {a.rounds}", file=sys.stderr)
            for g in groups:
                for s in order:
                    for r, v in zip(g, bench_once(s, g, a.core, sides)):
                        by_round[(s.name, r[0])].append(v)
                        if v is not None:
                            figures[(s.name, r[0])].append(v)
            rounds_done += 1
    except KeyboardInterrupt:
        print(f"interrupted after {rounds_done} whole rounds", file=sys.stderr)

    def stats(s, r):
        v = figures[(s.name, r[0])]
        if not v:
            return None, None
        return (max(v) if r[8] else min(v)), statistics.median(v)

    def paired(r):
        """Each whole round's ratio of NEW to BASE, as time."""
        out = []
        for v0, v1 in zip(by_round[(sides[0].name, r[0])], by_round[(sides[1].name, r[0])]):
            if v0 and v1:
                out.append(v0 / v1 if r[8] else v1 / v0)
        return sorted(out)

    print(f"| bench | {sides[0].name} best / median | {sides[1].name} best / median | ratio of medians (as time) "
          f"| paired rounds' ratios, low - high |")
    print("|---|---|---|---|---|")
    for r in wanted:
        b0, m0 = stats(sides[0], r)
        b1, m1 = stats(sides[1], r)
        unit = (" " + r[7]) if r[7] else ""
        ratio = "-"
        if m0 and m1:
            ratio = f"{(m0 / m1 if r[8] else m1 / m0):.2f}x"
        cell = lambda b, m: "-" if b is None else f"{show(b)} / {show(m)}{unit}"
        pairs = paired(r)
        spread = f"{pairs[0]:.2f} - {pairs[-1]:.2f} ({len(pairs)})" if pairs else "-"
        print(f"| {r[1]} | {cell(b0, m0)} | {cell(b1, m1)} | {ratio} | {spread} |")
    print(f"\n{rounds_done} of {a.rounds} rounds, interleaved; single-thread rows pinned to core {a.core}, the "
          f"checkpoint, Vulkan and played-program rows to cores {a.core - 2}-{a.core}; load "
          f"{os.getloadavg()[0]:.0f} at the end.")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({f"{k[0]} {k[1]}": v for k, v in figures.items()}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
