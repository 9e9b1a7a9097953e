#!/usr/bin/env python3
"""Writes docs/switches.md: the QEL_ switches the program reads, from its code.

    tools/switches_doc.py [--check]

The first part lists the switch records (the structs of the files named
*_switches.h, each read in one place from the start copy of the environment):
for each field that names a QEL_ variable in its comment, the variable and
that comment. The second part lists every other QEL_ variable the code
names in a string, with the files that name it. With --check nothing is written; the exit status is 1 when the document
differs from what would be written.
"""

import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(TOP, "docs", "switches.md")
FIELD = re.compile(r"^\s*[\w:<>, ]+?\s+(\w+)(?:\s*=[^;]*)?;\s*//\s*(.*QEL_\w+.*)$")
BY_NAME = re.compile(r"\"(QEL_[A-Z0-9_]+)\"")


def sources():
    for folder, _, files in os.walk(os.path.join(TOP, "runtime")):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def records():
    """(file, struct, [(field, comment)]) of each switch record."""
    found = []
    for path in sorted(p for p in sources() if p.endswith("_switches.h")):
        struct, fields = None, []
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^\s*struct\s+(\w+)\s*{", line)
                if m:
                    struct, fields = m.group(1), []
                    continue
                if struct and re.match(r"^\s*};", line):
                    if fields:
                        found.append((os.path.relpath(path, TOP), struct, fields))
                    struct = None
                    continue
                m = FIELD.match(line)
                if struct and m:
                    fields.append((m.group(1), m.group(2).strip()))
    return found


def read_by_name():
    """{variable: [files]} of the variables the code names outside the
    switch records and their reading (the renderer record's options among
    them: the settings produce those)."""
    names = {}
    for path in sources():
        if re.search(r"_switches\.(h|cpp)$", path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for name in BY_NAME.findall(f.read()):
                names.setdefault(name, set()).add(os.path.relpath(path, TOP))
    return {k: sorted(v) for k, v in sorted(names.items())}


def document():
    out = ["# The program's switches", "",
           "Written by tools/switches_doc.py from the code; run it again after a change.", "",
           "## Switch records", "",
           "Each record is read in one place from the start copy of the environment, once in a run.", ""]
    for path, struct, fields in records():
        out += [f"### `{struct}` ({path})", "", "| Field | Variable and meaning |", "|---|---|"]
        out += [f"| `{field}` | {comment.replace('|', '/')} |" for field, comment in fields]
        out.append("")
    out += ["## Named elsewhere", "",
            "Every other variable the code names, with the files that name it: the renderer record's",
            "options (runtime/platform/options/renderer_record.h, produced by the settings), and the",
            "switches still read by name where they act, which belong in their subsystem's record.", "",
            "| Variable | Named in |", "|---|---|"]
    out += [f"| `{name}` | {', '.join(files)} |" for name, files in read_by_name().items()]
    return "\n".join(out) + "\n"


def main(argv):
    text = document()
    if "--check" in argv:
        try:
            with open(DOC, encoding="utf-8") as f:
                return 0 if f.read() == text else 1
        except OSError:
            return 1
    with open(DOC + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(DOC + ".new", DOC)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
