#!/usr/bin/env python3
"""Writes docs/switches.md: the QEL_ switches the program reads, from its code,
and checks that the program reads the start copy of the environment only in
its switch records.

    tools/switches_doc.py [--check] [--top DIR]

The first part lists the switch records: the structs of the headers named
*_switches.h, *_env.h or *_environment.h, each read in one place (the .cpp of
the same name) from the start copy of the environment. For each field that
names a QEL_ variable in its comment, it lists the variable and that comment.
The second part lists the test hooks (runtime/platform/process/test_hooks.h):
seams a test sets, never variables. The third lists every other QEL_
variable the code names in a string, with the files that name it.

With --check nothing is written. The exit status is 1 when the document
differs from what would be written, or when a file outside the switch records
reads a variable by name: from the start copy (`start_value("QEL_...")`,
`start_text`), through the option words (`option_words("QEL_...")`), through a
process environment (`env.get("QEL_...")`), through a getter of its own
over one of those while it names a QEL_ variable, or through any other
callable given a QEL_ name as its only argument (`environment("QEL_...")`,
`setting("QEL_...")`: a lookup handed down to it); each such file is named on
standard error. It is 1 too when a record's reader names a variable that no
field of a switch record names (in the comment on its line or in the comment
block just above it), so the document lists every switch the program reads,
and when a file builds a variable's name at run time from a part of it
(`"QEL_SCENE_EXPOSURE_" + field`): the check could not see such a read, so
every name is written whole. --top reads another tree.
"""

import os
import re
import sys

RECORD_HEADER = re.compile(r"_(switches|env|environment)\.h$")
RECORD_SOURCE = re.compile(r"_(switches|env|environment)\.cpp$")
FIELD = re.compile(r"^\s*[\w:<>, ]+?\s+(\w+)(?:\s*=[^;]*)?;\s*//\s*(.*QEL_\w+.*)$")
# A field without a comment of its own naming a variable: the comment block
# just above it names them.
BARE_FIELD = re.compile(r"^\s*[\w:<>, ]+?\s+(\w+)(?:\s*=[^;]*)?;\s*(?://.*)?$")
COMMENT_LINE = re.compile(r"^\s*//\s?(.*)$")
# A literal part of a variable's name, to be completed at run time.
BUILT_NAME = re.compile(r"\"(QEL_[A-Z0-9_]*_)\"")
HOOK = re.compile(r"^\s*[\w:<>, ]+?\s+(\w+)(?:\s*=[^;]*)?;\s*//\s*(--test-[\w-]+|no option):\s*(.*)$")
BY_NAME = re.compile(r"\"(QEL_[A-Z0-9_]+)\"")
BY_WORD = re.compile(r"\bQEL_[A-Z0-9_]*[A-Z0-9]\b")
# A read of a QEL_ variable by name: from the start copy, through the
# published option words, or through a process environment's get.
START_READ = re.compile(r"(?:start_value|start_text|option_words)\(\s*\"QEL_|(?:\.|->)get\(\s*\"QEL_")
# A getter over the start copy or the option words that takes the name from
# its caller: a read by name when the file also names a QEL_ variable.
GETTER = re.compile(r"(?:start_value|start_text|option_words)\(\s*[A-Za-z_]\w*\s*\)")
# A call of any callable with a QEL_ name as its only argument: a read
# through a lookup handed down (`environment("QEL_...")`). Not a read: a
# shader macro defined, a name's text built, a variable taken out of a
# child's environment, or a writer's call chained on another call's result
# (`j.key("schema").text("QEL_...")`, a document's words).
CALL_READ = re.compile(r"(\)\s*(?:\.|->)\s*)?\b([A-Za-z_]\w*)\s*\(\s*\"QEL_[A-Z0-9_]+\"\s*\)")
NOT_READS = {"define", "string", "string_view", "unsetenv", "erase", "unset"}
TEST_HOOKS = os.path.join("runtime", "platform", "process", "test_hooks.h")
RENDERER_RECORD = os.path.join("runtime", "platform", "options", "renderer_record.h")



def sources(top):
    for folder, dirs, files in os.walk(os.path.join(top, "runtime")):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(folder, name)


def records(top):
    """(file, struct, [(field, comment)]) of each switch record."""
    found = []
    for path in sorted(p for p in sources(top) if RECORD_HEADER.search(p)):
        struct, fields, above = None, [], []
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^\s*struct\s+(\w+)\s*{", line)
                if m:
                    struct, fields, above = m.group(1), [], []
                    continue
                if struct and re.match(r"^\s*};", line):
                    if fields:
                        found.append((os.path.relpath(path, top), struct, fields))
                    struct = None
                    continue
                if not struct:
                    continue
                c = COMMENT_LINE.match(line)
                if c:
                    above.append(c.group(1).strip())
                    continue
                m = FIELD.match(line)
                if m:
                    fields.append((m.group(1), m.group(2).strip()))
                else:
                    b = BARE_FIELD.match(line)
                    block = " ".join(above)
                    if b and BY_WORD.search(block):
                        fields.append((b.group(1), block))
                above = []
    return found


def test_hooks(top):
    """[(field, option, meaning)] of the test hooks."""
    hooks = []
    try:
        with open(os.path.join(top, TEST_HOOKS), encoding="utf-8") as f:
            for line in f:
                m = HOOK.match(line)
                if m:
                    hooks.append((m.group(1), m.group(2), m.group(3).strip()))
    except OSError:
        pass
    return hooks


def read_by_name(top):
    """{variable: [files]} of the variables the code names outside the
    switch records and their reading (the renderer record's options among
    them: the settings produce those)."""
    names = {}
    for path in sources(top):
        if RECORD_HEADER.search(path) or RECORD_SOURCE.search(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for name in BY_NAME.findall(f.read()):
                names.setdefault(name, set()).add(os.path.relpath(path, top))
    return {k: sorted(v) for k, v in sorted(names.items())}


def reads_outside_records(top):
    """The files outside the switch records that read
    a QEL_ variable by name: from the start copy, the option words or a
    process environment, directly, through a getter of their own or through
    a lookup handed down to them."""
    found = []
    for path in sources(top):
        rel = os.path.relpath(path, top)
        if not path.endswith(".cpp") or RECORD_SOURCE.search(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if (START_READ.search(text) or (GETTER.search(text) and BY_NAME.search(text)) or
                any(not m.group(1) and m.group(2) not in NOT_READS for m in CALL_READ.finditer(text))):
            found.append(rel)
    return found


def undocumented_reads(top):
    """(file, variable) of each variable a record's reader names that no
    record field names."""
    # The renderer record's options are named in its own table.
    named = set()
    try:
        with open(os.path.join(top, RENDERER_RECORD), encoding="utf-8") as f:
            named.update(BY_NAME.findall(f.read()))
    except OSError:
        pass
    for _, _, fields in records(top):
        for _, comment in fields:
            named.update(BY_WORD.findall(comment))
    found = []
    for path in sources(top):
        if not RECORD_SOURCE.search(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for name in sorted(set(BY_NAME.findall(f.read()))):
                if name not in named:
                    found.append((os.path.relpath(path, top), name))
    return found


def built_names(top):
    """(file, part) of each variable name built at run time from a part."""
    found = []
    for path in sources(top):
        with open(path, encoding="utf-8", errors="replace") as f:
            for part in sorted(set(BUILT_NAME.findall(f.read()))):
                found.append((os.path.relpath(path, top), part))
    return found


def document(top):
    out = ["# The program's switches", "",
           "Written by tools/switches_doc.py from the code; run it again after a change.", "",
           "## Switch records", "",
           "Each subsystem reads its switches in one place, its record, from the start copy of the",
           "environment (a variable a user gives at start), or from the process environment the",
           "start-up hands its steps. A record's reader is the .cpp of the header's name; no other",
           "file reads a switch by name.", ""]
    for path, struct, fields in records(top):
        out += [f"### `{struct}` ({path})", "", "| Field | Variable and meaning |", "|---|---|"]
        out += [f"| `{field}` | {comment.replace('|', '/')} |" for field, comment in fields]
        out.append("")
    out += ["## Test hooks", "",
            "Seams a test sets, never variables the program reads: a test of a library sets them in",
            f"its own process ({TEST_HOOKS});",
            "a test that starts the program gives these options, which keep a player's start as it is.",
            "A hook without an option is set by library tests only.", "",
            "| Option | Field | Meaning |", "|---|---|---|"]
    out += [f"| {'`' + option + '`' if option.startswith('--') else option} | `{field}` | {meaning.replace('|', '/')} |"
            for field, option, meaning in test_hooks(top)]
    out += ["", "## Named elsewhere", "",
            "Every other variable the code names, with the files that name it: the renderer record's",
            "options (runtime/platform/options/renderer_record.h, produced by the settings) and the",
            "readers of that record by name, the variables a record reads named in messages and",
            "tests' fixtures, and the variables the program exports to its children.", "",
            "| Variable | Named in |", "|---|---|"]
    out += [f"| `{name}` | {', '.join(files)} |" for name, files in read_by_name(top).items()]
    return "\n".join(out) + "\n"


def main(argv):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--top" in argv:
        top = os.path.abspath(argv[argv.index("--top") + 1])
    doc = os.path.join(top, "docs", "switches.md")
    text = document(top)
    if "--check" in argv:
        status = 0
        try:
            with open(doc, encoding="utf-8") as f:
                if f.read() != text:
                    print(f"{doc} is not what tools/switches_doc.py writes: run it again", file=sys.stderr)
                    status = 1
        except OSError:
            print(f"{doc} cannot be read", file=sys.stderr)
            status = 1
        for rel in reads_outside_records(top):
            print(f"{rel} reads a QEL_ switch by name outside its subsystem's switch record", file=sys.stderr)
            status = 1
        for rel, name in undocumented_reads(top):
            print(f"{rel} reads {name}, which no field of a switch record names", file=sys.stderr)
            status = 1
        for rel, part in built_names(top):
            print(f"{rel} builds a QEL_ name at run time from {part}: write each name whole", file=sys.stderr)
            status = 1
        return status
    with open(doc + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(doc + ".new", doc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
