#!/usr/bin/env python3
"""Lists C++ function bodies longer than a limit (150 lines by default).

    tools/long_routines.py [--limit N] [--all] [PATH...]     (default PATH: runtime)

Each line of the output is "LINES FILE:LINE NAME", longest first; LINES counts
the body from the line of its opening brace to the line of its closing brace.
The scan strips comments, string and character literals and preprocessor
lines, then matches braces: a brace at namespace or class scope whose head
(the text since the previous ';', '{' or '}') holds a parameter list and is not
a class, enum, namespace or '=' initializer (an '=' of a template's default
argument is none) opens a function; everything inside
it (lambdas, local classes) belongs to that function. A constructor's member
initialisers written with braces are skipped. Files under a folder named
"generated" are left out; --all keeps them.

Exit status: 0 when no body is over the limit, 1 otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".c", ".h", ".hpp", ".hh", ".inl", ".inc")


def strip_code(text):
    """Returns text with comments, literals and preprocessor lines blanked.

    Newlines are kept so that offsets still map to the same line numbers."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start:
            j = i
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "#":
                # A preprocessor line, with its continuations.
                while j < n:
                    if text[j] == "\n":
                        if j > 0 and text[j - 1] == "\\":
                            out.append("\n")
                            j += 1
                            continue
                        break
                    j += 1
                out.append(" " * 0)
                i = j
                at_line_start = False
                continue
        at_line_start = False
        if c == "\n":
            out.append(c)
            i += 1
            at_line_start = True
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            if j < 0:
                j = n
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            out.append(" ")
            i = j
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:i + 24])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            out.append("\n" * text.count("\n", i, end))
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n":
                    break
                j += 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


KEYWORD_HEAD = re.compile(r"\b(namespace|class|struct|union|enum)\b")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "noexcept", "requires"}


def routine_name(head):
    """The qualified name before the first top-level parameter list of head."""
    h = re.sub(r"\[\[.*?\]\]", " ", head)
    depth = 0
    for k, ch in enumerate(h):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif ch == "(" and depth == 0:
            m = re.search(r"((?:[A-Za-z_~][\w]*\s*(?:<[^()]*>)?\s*::\s*)*(?:operator\s*[^\w\s(]+|operator\s*\(\s*\)|operator\s+[\w:]+|~?[A-Za-z_]\w*))\s*$", h[:k])
            if m:
                return re.sub(r"\s+", "", m.group(1))
            return "?"
    return "?"


def without_template_heads(head):
    """head without its "template <...>" parameter lists (their default
    arguments hold '=' that belongs to no initializer)."""
    out = []
    k = 0
    while k < len(head):
        m = re.compile(r"\btemplate\s*<").match(head, k)
        if not m:
            out.append(head[k])
            k += 1
            continue
        depth = 0
        k = m.end() - 1
        while k < len(head):
            if head[k] == "<":
                depth += 1
            elif head[k] == ">":
                depth -= 1
                if depth == 0:
                    k += 1
                    break
            k += 1
        out.append(" ")
    return "".join(out)


def is_function_head(head):
    h = head.strip()
    if not h or "(" not in h:
        return False
    # A template head "template <...>" alone has no body of its own here.
    if KEYWORD_HEAD.search(re.sub(r"\(.*", "", h)) and not re.search(r"\)\s*(const|noexcept|override|final|->|\s)*$", h):
        return False
    if re.match(r"^(namespace|extern)\b", h):
        return False
    name = routine_name(h)
    if name.split("::")[-1] in CONTROL:
        return False
    # An '=' before the parameter list is a variable with an initializer
    # (a table), unless it is a lambda.
    plain = without_template_heads(h)
    before = plain[: plain.find("(")]
    if re.search(r"(?<![=!<>])=(?!=)", before):
        return bool(re.search(r"=\s*\[[^\]]*\]", h))
    return True


def scan(path, text):
    """Yields (first_line, last_line, name) for each function body of text."""
    code = strip_code(text)
    line_of = []
    line = 1
    for ch in code:
        line_of.append(line)
        if ch == "\n":
            line += 1
    # Each frame: kind ('scope' or 'func' or 'block'), start offset, name.
    stack = []
    head_start = 0
    i = 0
    n = len(code)
    init_list = False
    while i < n:
        c = code[i]
        in_func = any(f[0] == "func" for f in stack)
        if c == "{":
            if in_func:
                stack.append(("block", i, None))
            else:
                head = code[head_start:i]
                prev = code[:i].rstrip()[-1:] if code[:i].rstrip() else ""
                if init_list and (prev.isalnum() or prev in "_>"):
                    # A member initialiser a{...} of a constructor: skip it.
                    depth = 0
                    j = i
                    while j < n:
                        if code[j] == "{":
                            depth += 1
                        elif code[j] == "}":
                            depth -= 1
                            if depth == 0:
                                break
                        j += 1
                    i = j + 1
                    continue
                if init_list or is_function_head(head):
                    stack.append(("func", i, routine_name(head if not init_list else init_head)))
                    init_list = False
                else:
                    kind = "scope" if re.search(r"\b(namespace|class|struct|union|extern)\b", head) or not head.strip() else "data"
                    if kind == "data":
                        # An initializer or an enum: skip its braces whole.
                        depth = 0
                        j = i
                        while j < n:
                            if code[j] == "{":
                                depth += 1
                            elif code[j] == "}":
                                depth -= 1
                                if depth == 0:
                                    break
                            j += 1
                        i = j + 1
                        head_start = i
                        continue
                    stack.append(("scope", i, None))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start, name = stack.pop()
                if kind == "func" and not any(f[0] == "func" for f in stack):
                    yield line_of[start], line_of[i], name
            head_start = i + 1
        elif c == ";" and not in_func:
            head_start = i + 1
            init_list = False
        elif c == ":" and not in_func and not init_list:
            # "f(...) :" (not "::") starts a constructor's initialiser list.
            if code[i + 1:i + 2] != ":" and code[i - 1:i] != ":":
                head = code[head_start:i]
                if re.search(r"\)\s*(noexcept\s*)?$", head) and is_function_head(head):
                    init_list = True
                    init_head = head
        i += 1


def source_files(paths, keep_generated):
    for root in paths:
        if os.path.isfile(root):
            yield root
            continue
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            if not keep_generated:
                dirs[:] = [d for d in dirs if d != "generated"]
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, f)


def main():
    parser = argparse.ArgumentParser(description="List long C++ function bodies.")
    parser.add_argument("paths", nargs="*", default=["runtime"])
    parser.add_argument("--limit", type=int, default=150)
    parser.add_argument("--all", action="store_true", help="keep generated folders")
    parser.add_argument("--top", help="the tree the paths lie in (default: the working folder)")
    args = parser.parse_args()
    if args.top:
        os.chdir(args.top)
    found = []
    for path in source_files(args.paths, args.all):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for first, last, name in scan(path, text):
            lines = last - first + 1
            if lines > args.limit:
                found.append((lines, path, first, name))
    found.sort(key=lambda r: (-r[0], r[1], r[2]))
    for lines, path, first, name in found:
        print(f"{lines} {path}:{first} {name}")
    print(f"{len(found)} routines over {args.limit} lines", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
