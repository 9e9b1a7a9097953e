#!/usr/bin/env python3
"""Lists the program's mutable process-wide state, and fails for each item
that does not say why it is process-wide.

    tools/process_state.py [--top DIR] [--all] [--summary] [PATH...]   (default PATH: runtime)

An item is a variable that lives for the whole process and can change:
- "namespace atomic": a std::atomic (or atomic_flag) at namespace scope;
- "namespace variable": any other variable at namespace scope (anonymous
  namespaces and `static` included);
- "extern": a declaration of a variable defined elsewhere;
- "class static": a static data member;
- "function static": a static or thread_local variable of a function.
A constexpr or const object (for a pointer: const after its last '*') is no
state and is not listed. What a run has belongs to the run and is handed
down; an item that truly belongs to the process (a signal handler's table, a
driver handle opened once per process) carries a reason line: a comment
"process-wide: why" after it on its line, or in the paragraph it ends (the
lines above it up to a blank line: one reason serves the declarations of a
group written together).

Each line of the output is "FILE:LINE KIND NAME" for an item without a
reason line (--all lists every item, with its reason). --summary prints the
count of each kind, of items with and without a reason, on standard error.
The scan strips comments, literals and preprocessor lines (as
long_routines.py does) and matches braces: namespace, class and function
scopes are told apart by the text before each brace. Files under a folder
named "generated" are left out.

Exit status: 0 when every item has its reason line, 1 otherwise.
"""

import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # the tree it reads stays as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from long_routines import source_files, strip_code  # noqa: E402

TOKEN = re.compile(r'""|\'\'|[A-Za-z_]\w*|\d[\w.\']*|::|->|\.\.\.|\S')
CLASS_KEYS = {"class", "struct", "union", "enum"}
ACCESS = {"public", "private", "protected"}
# Heads that declare no variable.
NOT_VARIABLES = {"using", "typedef", "static_assert", "friend", "template", "namespace", "concept", "return", "export",
                 "module", "import", "asm", "__extension__"}
# Keywords whose parenthesised operand is part of a type, not a parameter list.
TYPE_PARENS = {"decltype", "alignas", "__attribute__", "__declspec", "sizeof", "alignof", "noexcept", "typeof",
               "__typeof__", "_Alignas", "throw"}
SPECIFIERS = {"static", "extern", "inline", "thread_local", "constinit", "mutable", "volatile", "register",
              "__thread"}
CPP_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inl")
LITERAL_START = re.compile(r"^(\d|\"\"|''|true$|false$|nullptr$)")
REASON = re.compile(r"process-wide:\s*\S", re.IGNORECASE)


class Item:
    def __init__(self, path, line, kind, name, first_line, thread_local):
        self.path = path
        self.line = line
        self.kind = kind
        self.name = name
        self.first_line = first_line
        self.thread_local = thread_local
        self.reason = None


def tokens_of(code):
    line = 1
    last = 0
    out = []
    for m in TOKEN.finditer(code):
        line += code.count("\n", last, m.start())
        last = m.start()
        out.append((m.group(0), line))
    return out


def skip_group(toks, i, open_t, close_t):
    """The index after the group that opens at toks[i]."""
    depth = 0
    n = len(toks)
    while i < n:
        t = toks[i][0]
        if t == open_t:
            depth += 1
        elif t == close_t:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def without_attributes(head):
    """head without [[...]], alignas(...) and __attribute__((...)), and
    without template parameter lists (their '=' and ',' belong to no
    declarator)."""
    out = []
    i = 0
    n = len(head)
    while i < n:
        t = head[i][0]
        if t == "[" and i + 1 < n and head[i + 1][0] == "[":
            i = skip_group(head, i, "[", "]")
            continue
        if t in ("alignas", "__attribute__", "__declspec") and i + 1 < n and head[i + 1][0] == "(":
            i = skip_group(head, i + 1, "(", ")")
            continue
        if t == "template" and i + 1 < n and head[i + 1][0] == "<":
            out.append(head[i])
            i = skip_group(head, i + 1, "<", ">")
            continue
        out.append(head[i])
        i += 1
    return out


def depth0(head, stop_at_init=True):
    """Yields (index, token) at paren, bracket and angle depth 0 (angles
    counted only before the first '=' of the head)."""
    paren = 0
    angle = 0
    seen_init = False
    for i, (t, _) in enumerate(head):
        if t in ("(", "["):
            paren += 1
            continue
        if t in (")", "]"):
            paren -= 1
            continue
        if paren:
            continue
        if not seen_init:
            if t == "<" and i > 0 and (re.match(r"\w", head[i - 1][0]) or head[i - 1][0] in (">", "::")):
                angle += 1
                continue
            if t == ">" and angle:
                angle -= 1
                continue
        if angle:
            continue
        if t == "=" or t == "{INIT}":
            seen_init = True
        yield i, t


def has_class_key(head):
    for _, t in depth0(head):
        if t in CLASS_KEYS:
            return True
        if t in ("=", "(", "{INIT}"):
            return False
    return False


def names_a_variable(head):
    """Whether a head with a class key names a variable of that class
    ("struct stat st"), not a class it defines ("struct S : Base")."""
    idents = []
    for _, t in depth0(head):
        if t in (":", "<", "::"):
            return False
        if re.match(r"[A-Za-z_]\w*$", t) and t not in SPECIFIERS and t not in CLASS_KEYS and t not in (
                "const", "final", "alignas", "template", "typename"):
            idents.append(t)
    return len(idents) >= 2


def first_depth0(head, wanted):
    for i, t in depth0(head):
        if t in wanted:
            return i
    return -1


def has_paren_before_init(head):
    paren = 0
    angle = 0
    for i, (t, _) in enumerate(head):
        if t == "=" and not paren and not angle:
            return False
        if t == "{INIT}" and not paren:
            return False
        if t == "operator":
            return True
        if t == "<" and not paren and i > 0 and (re.match(r"\w", head[i - 1][0]) or head[i - 1][0] in (">", "::")):
            angle += 1
        elif t == ">" and angle and not paren:
            angle -= 1
        elif t == "(" and not angle:
            if paren == 0 and i > 0 and head[i - 1][0] in TYPE_PARENS:
                paren += 1
                continue
            if paren == 0:
                return True
            paren += 1
        elif t == "(":
            paren += 1
        elif t == ")":
            paren = max(0, paren - 1)
    return False


def open_parens(head):
    depth = 0
    for t, _ in head:
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
    return depth > 0


def split_declarators(head):
    """head cut at its depth-0 commas into declarators (the first keeps the
    specifiers)."""
    parts = [[]]
    paren = 0
    angle = 0
    seen_init = False
    for i, tok in enumerate(head):
        t = tok[0]
        if t in ("(", "["):
            paren += 1
        elif t in (")", "]"):
            paren -= 1
        elif not paren and t == "<" and i > 0 and (re.match(r"[A-Za-z_]\w*$", head[i - 1][0]) or
                                                   head[i - 1][0] in (">", "::")):
            # A template's arguments, also in an initializer ("new std::map<K, V>").
            angle += 1
        elif not paren and t == ">" and angle:
            angle -= 1
        elif not paren and not angle and t in ("=", "{INIT}"):
            seen_init = True
        elif not paren and not angle and t == ",":
            parts.append([])
            seen_init = False
            continue
        parts[-1].append(tok)
    return [p for p in parts if p]


def declarator_name(decl):
    """(index, name) of the declared name: the last identifier at depth 0
    before the initializer, an array bound or a bit-field's width."""
    best = None
    for i, t in depth0(decl):
        if t in ("=", "{INIT}", ":"):
            break
        if re.match(r"[A-Za-z_]\w*$", t) and t not in SPECIFIERS and t not in ("const", "constexpr", "unsigned",
                                                                             "signed", "long", "short", "int",
                                                                             "char", "bool", "float", "double",
                                                                             "void", "auto"):
            best = (i, t)
        if t == "[" and best:
            break
    if best is None:
        # "(*name)" of a pointer to a function.
        for i, (t, _) in enumerate(decl):
            if t == "(" and i + 2 < len(decl) and decl[i + 1][0] in ("*", "&"):
                j = i + 2
                while j < len(decl) and decl[j][0] in ("const", "*"):
                    j += 1
                if j < len(decl) and re.match(r"[A-Za-z_]\w*$", decl[j][0]):
                    return j, decl[j][0]
    return best


def is_const(type_part):
    """Whether an object whose type is written as type_part (the tokens
    before its name) is state no one can change: constexpr, or const at
    every level (a const pointer to something that can change is state, as
    is a reference to it)."""
    toks = [t for i, t in depth0(type_part)]
    if "constexpr" in toks:
        return True
    segment = []
    for k, t in enumerate(toks):
        if t in ("*", "&", "&&"):
            # A pointer to a member ("S::*") points at no object.
            if "const" not in segment and not (t == "*" and k > 0 and toks[k - 1] == "::"):
                return False
            segment = []
            last = t
            continue
        segment.append(t)
    if any(t in ("*", "&", "&&") for t in toks) and last != "*":
        return True
    return "const" in segment


def function_pointer_declarator(decl):
    """Whether decl is "T (*name)(...)" (a pointer to a function)."""
    for i, (t, _) in enumerate(decl):
        if t == "=":
            return False
        if t == "(":
            # "(*name)", "(&name)" or "(Class::*name)".
            j = i + 1
            while j + 1 < len(decl) and re.match(r"[A-Za-z_]\w*$", decl[j][0]) and decl[j + 1][0] == "::":
                j += 2
            return j < len(decl) and decl[j][0] in ("*", "&")
    return False


def looks_direct_init(decl):
    """Whether "T name(args)" gives its parenthesis values (a variable), not
    parameters (a function): its first argument is a literal."""
    for i, (t, _) in enumerate(decl):
        if t == "(":
            if i > 0 and decl[i - 1][0] in TYPE_PARENS:
                continue
            nxt = decl[i + 1][0] if i + 1 < len(decl) else ")"
            return bool(LITERAL_START.match(nxt)) or nxt in ("-", "&", "{INIT}")
    return False


def variables_of(head, scope):
    """The (kind, name, name_line, thread_local) of each mutable variable the
    declaration `head` (ending at its ';') declares at `scope`
    ("ns", "class", "func")."""
    head = without_attributes(head)
    if not head:
        return []
    words = [t for t, _ in head]
    if words[0] in NOT_VARIABLES or words[0] in ACCESS or words[0] == "operator":
        return []
    if "typedef" in words or "operator" in words or "static_assert" in words:
        return []
    # "extern template class X<int>;" declares an instantiation made
    # elsewhere: a class, not a variable.
    if words[:2] == ["extern", "template"]:
        return []
    specs = set()
    for t in words:
        if t in SPECIFIERS or t in ("constexpr", "const"):
            specs.add(t)
    if "constexpr" in specs:
        return []
    if scope == "func" and not ({"static", "thread_local", "__thread"} & specs):
        return []
    if scope == "class" and not ({"static", "thread_local"} & specs):
        return []
    if "{CLASS}" in words:
        # A class defined here: its declarators come after its body.
        k = words.index("{CLASS}")
        head = head[:1] + head[k + 1:] if k + 1 < len(head) else []
        if len(head) <= 1:
            return []
        type_prefix = []
    elif has_class_key(head):
        # "struct X;" declares a class; "struct stat st;" a variable.
        idents = [t for i, t in depth0(head) if re.match(r"[A-Za-z_]\w*$", t) and t not in SPECIFIERS and
                  t not in CLASS_KEYS and t not in ("const", "final")]
        if len(idents) < 2:
            return []
    if words[0] == "extern" and len(words) > 1 and words[1] == '""':
        head = head[2:]
        words = words[2:]
        if not head:
            return []
    if has_paren_before_init(head) and not function_pointer_declarator(head) and not looks_direct_init(head):
        return []
    decls = split_declarators(head)
    out = []
    first_type = None
    for n, decl in enumerate(decls):
        named = declarator_name(decl)
        if named is None:
            continue
        k, name = named
        if n == 0:
            first_type = [tok for tok in decl[:k] if tok[0] not in ("*", "&", "&&")]
            type_part = decl[:k]
        else:
            type_part = first_type + decl[:k]
        if is_const(type_part):
            continue
        type_words = [t for t, _ in type_part]
        if "extern" in specs:
            kind = "extern"
        elif scope == "func":
            kind = "function static"
        elif scope == "class" or (k > 0 and decl[k - 1][0] == "::"):
            # A static member's definition names its class.
            kind = "class static"
        elif any("atomic" in t for t in type_words):
            kind = "namespace atomic"
        else:
            kind = "namespace variable"
        out.append((kind, name, decl[k][1], bool({"thread_local", "__thread"} & specs)))
    return out


def scan_tokens(toks):
    """Yields (kind, name, name_line, first_line, thread_local) for every
    mutable process-wide variable of a file's tokens."""
    # Each open brace is a frame: "ns", "class", "func" (a function body or a
    # block of one) or "init" (an initializer's braces); the head of the
    # statement an initializer's or a class's braces belong to is kept, to go
    # on after them.
    stack = ["ns"]
    heads = []  # the heads of the statements open braces belong to
    head = []
    init_list = False
    i = 0
    n = len(toks)
    while i < n:
        t, line = toks[i]
        s = stack[-1]
        func_like = s in ("func", "init")
        if t == "{":
            h = without_attributes(head)
            hw = [x for x, _ in h]
            kind = None
            if func_like:
                if {"static", "thread_local"} & set(hw) and not has_paren_before_init(h):
                    kind = "init"
                else:
                    kind = "func"
            elif init_list:
                prev = head[-1][0] if head else ""
                if re.match(r"\w", prev) or prev == ">":
                    j = skip_group(toks, i, "{", "}")
                    head.append(("{INIT}", line))
                    i = j
                    continue
                init_list = False
                kind = "func"
            elif (hw[:1] == ["namespace"] or hw[:2] == ["inline", "namespace"] or hw == ["extern", '""']
                  or hw == ["extern"]):
                kind = "ns"
            elif open_parens(head) or "{CLASS}" in hw or first_depth0(h, ("=",)) >= 0:
                kind = "init"
            elif has_class_key(h) and names_a_variable(h):
                kind = "init"  # "struct sigaction previous {}": a variable of a class given braces
            elif has_class_key(h):
                if "enum" in [x for _, x in depth0(h)]:
                    j = skip_group(toks, i, "{", "}")
                    head.append(("{CLASS}", line))
                    i = j
                    continue
                kind = "class"
            elif not hw or (has_paren_before_init(h) and not looks_direct_init(h)) or "requires" in hw or (
                    hw[-1] in ("const", "noexcept", "override", "final", "try", "mutable")):
                kind = "func"
            else:
                kind = "init"  # "T name{...}": a variable given braces
            if kind in ("init", "class"):
                head.append(("{INIT}" if kind == "init" else "{CLASS}", line))
                heads.append(head)
            else:
                heads.append(None)
            stack.append(kind)
            head = []
            i += 1
            continue
        if t == "}":
            if len(stack) > 1:
                stack.pop()
                kept = heads.pop()
            else:
                kept = None
            head = kept if kept is not None else []
            i += 1
            continue
        if t == ";":
            if head:
                where = "func" if func_like else s
                for kind, name, name_line, tl in variables_of(head, where):
                    yield kind, name, name_line, head_first_line(head), tl
            head = []
            init_list = False
            i += 1
            continue
        if t == ":" and not func_like:
            hw = [x for x, _ in head]
            if len(hw) == 1 and hw[0] in ACCESS:
                head = []
                i += 1
                continue
            h = without_attributes(head)
            if head and head[-1][0] in (")", "noexcept", "const", "override") and first_depth0(
                    h, ("=",)) < 0 and has_paren_before_init(h):
                init_list = True
        head.append((t, line))
        i += 1


def head_first_line(head):
    h = without_attributes(head)
    return (h or head)[0][1]


def scan(path, text):
    """The items of one file."""
    code = strip_code(text)
    lines = text.split("\n")
    items = []
    for kind, name, line, first, tl in scan_tokens(tokens_of(code)):
        item = Item(path, line, kind, name, first, tl)
        item.reason = reason_of(lines, first, line)
        items.append(item)
    return items


def comment_text(line):
    """The comment a source line holds ("" for none)."""
    m = re.search(r"//(.*)$", line)
    if m:
        return m.group(1)
    m = re.match(r"^\s*(/\*+|\*+)(.*)$", line)
    return m.group(2) if m else ""


def opens_or_closes(line):
    """Whether a line's code opens a scope (ends with '{') or closes one
    (starts with '}')."""
    code = re.sub(r"//.*$", "", line).strip()
    return code.endswith("{") or code.startswith("}")


def reason_of(lines, first_line, name_line):
    """The reason line of an item whose declaration starts at first_line and
    names it at name_line (1-based): a comment on its own lines, or one in
    the paragraph it ends (the lines above it up to a blank line or a line
    that opens or closes a scope), so that one reason serves a group of
    declarations written together."""
    k = min(name_line, len(lines)) - 1
    while k >= 0:
        line = lines[k]
        if k < first_line - 1 and (not line.strip() or opens_or_closes(line)):
            break
        text = comment_text(line)
        if REASON.search(text):
            return re.sub(r"^.*?process-wide:\s*", "", text.strip(), flags=re.IGNORECASE)
        k -= 1
    return None


def main():
    parser = argparse.ArgumentParser(description="List mutable process-wide state without a reason line.")
    parser.add_argument("paths", nargs="*", default=["runtime"])
    parser.add_argument("--top", help="the tree the paths lie in (default: the working folder)")
    parser.add_argument("--all", action="store_true", help="list every item, with its reason")
    parser.add_argument("--summary", action="store_true", help="count the items by kind on standard error")
    args = parser.parse_args()
    if args.top:
        os.chdir(args.top)
    items = []
    for path in source_files(args.paths, False):
        if not path.endswith(CPP_SUFFIXES):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            items.extend(scan(path, f.read()))
    missing = 0
    for item in items:
        if item.reason is None:
            missing += 1
        if item.reason is None or args.all:
            tl = " thread_local" if item.thread_local else ""
            why = f" -- {item.reason}" if args.all and item.reason else ""
            print(f"{item.path}:{item.line} {item.kind}{tl} {item.name}{why}")
    if args.summary:
        kinds = {}
        for item in items:
            counts = kinds.setdefault(item.kind, [0, 0])
            counts[0 if item.reason is None else 1] += 1
        for kind in sorted(kinds):
            print(f"{kind}: {sum(kinds[kind])} ({kinds[kind][1]} with a reason)", file=sys.stderr)
        print(f"{len(items)} items, {missing} without a reason line", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
