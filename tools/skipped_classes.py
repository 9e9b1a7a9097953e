#!/usr/bin/env python3
"""Fails a test run in which a whole class of tests skipped.

    tools/skipped_classes.py JUNIT_FILE

JUNIT_FILE is what `ctest --output-junit` wrote. A class is the tests that
need one thing of the machine: the window runs need a display (the private X
server), the Vulkan tests a Vulkan device. A test that skipped for want of it
says so in its skip reason (the line after "Skipped" in its output). When
tests skipped for want of a class's need and no test of their suites ran, the
whole class skipped: the machine lacks the need, and a green run would hide
that none of those tests ran. Each such class is named on standard error
with its count and the first reason given.

Exit status: 0 when no class skipped whole, 1 when one did, 2 when the file
cannot be read.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

# (class, what it needs, skip reasons that mean the need is missing)
CLASSES = (
    ("window runs", "a display",
     re.compile(r"Xvfb is not installed|Xvfb did not start|SDL cannot connect to Xvfb|no X server environment")),
    ("Vulkan tests", "a Vulkan device", re.compile(r"no Vulkan device")),
)


def skip_reason(output):
    """The first line after the "Skipped" line of a test's output, or ""."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
    return ""


def read_cases(path):
    """(suite, name, status, skip reason) of each test case of the file."""
    root = ElementTree.parse(path).getroot()
    cases = []
    for case in root.iter("testcase"):
        name = case.get("name", "")
        suite = name.split(".", 1)[0]
        status = case.get("status", "")
        out = case.find("system-out")
        reason = skip_reason(out.text or "") if status == "notrun" and out is not None else ""
        cases.append((suite, name, status, reason))
    return cases


def whole_skips(cases):
    """(class, need, skipped count, first reason) of each class that skipped whole."""
    found = []
    for label, need, pattern in CLASSES:
        skipped = [c for c in cases if c[2] == "notrun" and pattern.search(c[3])]
        if not skipped:
            continue
        suites = {c[0] for c in skipped}
        ran = [c for c in cases if c[0] in suites and c[2] == "run"]
        if not ran:
            found.append((label, need, len(skipped), skipped[0][3]))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        cases = read_cases(argv[1])
    except (OSError, ElementTree.ParseError) as e:
        print(f"skipped_classes: cannot read {argv[1]}: {e}", file=sys.stderr)
        return 2
    found = whole_skips(cases)
    for label, need, count, reason in found:
        print(f"Every one of the {label} skipped ({count} tests) for want of {need}: {reason}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
