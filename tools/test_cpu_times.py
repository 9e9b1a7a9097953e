#!/usr/bin/env python3
"""CPU and wall seconds of test programs, case by case.

Runs the named tests of a ctest build folder, each alone in its own process
(as ctest would start it: its command line, working folder and environment
from `ctest --show-only=json-v1`), a few at a time, and records the wall
seconds and the user and system seconds of the test process and every child
it waited for (os.wait4). On a loaded machine the CPU seconds are the figure
to compare between two builds; the load average is recorded beside them.

    tools/test_cpu_times.py BUILD_DIR [-p PROGRAM]... [-R REGEX]... [-j N] [-o OUT.json]

PROGRAM picks every case of the test executable named `*_PROGRAM_test` (or
`PROGRAM_test`); REGEX is matched against the test names, as `ctest -R`. The
result (one record per case and a sum per program) goes to OUT.json, written
again after each case, the output of each case to OUT.json.logs/, and a
table to standard output. `--compare A.json
B.json` prints the before/after table of two results.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time


TIMEOUT = 3600
LOG_DIR = "."


def list_tests(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    tests = []
    for t in json.loads(out.stdout)["tests"]:
        if "command" not in t:
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests.append({
            "name": t["name"],
            "command": t["command"],
            "cwd": props.get("WORKING_DIRECTORY", build),
            "env": props.get("ENVIRONMENT", []),
        })
    return tests


def program_of(test):
    return os.path.basename(test["command"][0])


def matches_program(exe, program):
    return exe == program + "_test" or exe.endswith("_" + program + "_test")


def run_one(test):
    env = dict(os.environ)
    for item in test["env"]:
        key, _, value = item.partition("=")
        env[key] = value
    load = os.getloadavg()[0]
    start = time.monotonic()
    log = os.path.join(LOG_DIR, re.sub(r"[^A-Za-z0-9_.-]", "_", test["name"]) + ".log")
    with open(log, "wb") as out:
        proc = subprocess.Popen(test["command"], cwd=test["cwd"], env=env, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        # A case that outlives the time-out is ended with its process group.
        timer = threading.Timer(TIMEOUT, lambda: os.killpg(proc.pid, 9))
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    with open(log, "rb") as f:
        skipped = b"[  SKIPPED ]" in f.read()
    return {
        "name": test["name"],
        "program": program_of(test),
        "passed": proc.returncode == 0,
        "skipped": skipped,
        "wall": round(wall, 2),
        "user": round(usage.ru_utime, 2),
        "system": round(usage.ru_stime, 2),
        "load": round((load + os.getloadavg()[0]) / 2, 1),
    }


def summarise(cases):
    programs = {}
    for c in cases:
        p = programs.setdefault(c["program"], {"cases": 0, "failed": 0, "wall": 0.0, "cpu": 0.0, "loads": []})
        p["cases"] += 1
        p["failed"] += 0 if c["passed"] else 1
        p["wall"] += c["wall"]
        p["cpu"] += c["user"] + c["system"]
        p["loads"].append(c["load"])
    for p in programs.values():
        p["load"] = round(sum(p["loads"]) / len(p["loads"]), 1)
        del p["loads"]
        p["wall"] = round(p["wall"], 1)
        p["cpu"] = round(p["cpu"], 1)
    return programs


def write(out, cases):
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        json.dump({"cases": cases, "programs": summarise(cases)}, f, indent=1)
    os.replace(tmp, out)


def short(program):
    return re.sub(r"_test$", "", program)


def compare(a_path, b_path):
    a = json.load(open(a_path))["programs"]
    b = json.load(open(b_path))["programs"]
    print("| program | cases | CPU s before | CPU s after | wall s before | wall s after | load before/after |")
    print("|---|---|---|---|---|---|---|")
    for name in sorted(set(a) | set(b), key=lambda n: -a.get(n, b.get(n))["cpu"]):
        x, y = a.get(name), b.get(name)
        def f(r, k):
            return "-" if r is None else (f"{r[k]}" + (f" ({r['failed']} failed)" if k == "cpu" and r["failed"] else ""))
        cases = (x or y)["cases"]
        print(f"| {short(name)} | {cases} | {f(x, 'cpu')} | {f(y, 'cpu')} | {f(x, 'wall')} | {f(y, 'wall')} | "
              f"{f(x, 'load')}/{f(y, 'load')} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?")
    ap.add_argument("-p", "--program", action="append", default=[])
    ap.add_argument("-R", "--regex", action="append", default=[])
    ap.add_argument("-j", "--jobs", type=int, default=1)
    ap.add_argument("-o", "--out", default="test_cpu_times.json")
    ap.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    args = ap.parse_args()
    if args.compare:
        compare(*args.compare)
        return 0
    if not args.build:
        ap.error("a build folder is needed")
    build = os.path.abspath(args.build)
    global LOG_DIR
    LOG_DIR = os.path.abspath(args.out) + ".logs"
    os.makedirs(LOG_DIR, exist_ok=True)
    chosen = [t for t in list_tests(build)
              if any(matches_program(program_of(t), p) for p in args.program)
              or any(re.search(r, t["name"]) for r in args.regex)]
    if not chosen:
        print("no test matched", file=sys.stderr)
        return 1
    # The programs in the order asked, so the slow ones named first start first.
    order = {p: i for i, p in enumerate(args.program)}
    chosen.sort(key=lambda t: next((i for p, i in order.items() if matches_program(program_of(t), p)), len(order)))
    cases, lock, queue = [], threading.Lock(), list(chosen)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                test = queue.pop(0)
            result = run_one(test)
            with lock:
                cases.append(result)
                write(args.out, cases)
                print(f"{result['wall']:8.1f} wall {result['user'] + result['system']:8.1f} cpu "
                      f"{'FAIL' if not result['passed'] else 'skip' if result['skipped'] else 'ok  '} {result['name']}", flush=True)

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    write(args.out, cases)
    for name, p in sorted(summarise(cases).items(), key=lambda kv: -kv[1]["cpu"]):
        print(f"{short(name):60} {p['cases']:3} cases {p['cpu']:9.1f} cpu s {p['wall']:9.1f} wall s load {p['load']}"
              + (f"  {p['failed']} FAILED" if p["failed"] else ""))
    return 0 if all(c["passed"] for c in cases) else 1


if __name__ == "__main__":
    sys.exit(main())
