#!/usr/bin/env python3
"""Checks that the solver library's folders are layers, as the README's
"Layout" section lists them from the bottom up:

- a file of a folder includes headers of its own folder and of folders
  listed before it only, each named with its folder ("store/row_bounds.hpp");
- a folder's header declares no function that only a folder listed after it
  defines.

The order is read from the README, the one place it is written. Prints what
breaks the rules and exits with 1, else prints a summary and exits with 0.
store/internal.hpp still declares functions of the whole library; what it
declares out of order is listed as a note and fails only with --strict.
Standard library only.
"""

import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOLVER = ROOT / "solver"
README = ROOT / "README.md"
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
# Headers whose declarations out of order are noted, not failed on.
NOTED_HEADERS = {"store/internal.hpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A line that opens or closes a namespace or an extern "C" block.
SCOPE_OPEN = re.compile(r'^(?:namespace(?:\s+\w+)?|extern\s+"C")\s*\{\s*$')
SCOPE_CLOSE = re.compile(r'^\}\s*//\s*(?:namespace|extern)')
CLASS_OPEN = re.compile(r"^(?:class|struct)\s+(\w+)[^;]*\{\s*$")
# The name a declaration or definition is of: the last (possibly qualified)
# identifier before its first parenthesis.
CALLABLE = re.compile(r"((?:\w+::)*~?\w+)\s*\($")
NOT_CALLABLE = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "static_assert", "alignas",
                "__attribute__", "operator"}
SKIP_STARTS = ("#", "//", "/*", "*", "using ", "typedef ", "template", "friend ", "return ", "}", "{")


def solver_order():
    """The solver folders in the README's order, bottom first."""
    text = README.read_text(encoding="utf-8")
    layout = text.split("\n## Layout", 1)[1].split("\n## ", 1)[0]
    item = re.search(r"^- `solver/`:(.*?)(?=^- |\Z)", layout, re.S | re.M)
    bottom_up = re.compile(r"From\s+the\s+bottom\s+up:")
    if not item or not bottom_up.search(item.group(1)):
        sys.exit("check-layers: README.md's Layout has no `solver/` entry listing its folders from the bottom up")
    listing = bottom_up.split(item.group(1), 1)[1]
    present = {p.name for p in SOLVER.iterdir() if p.is_dir()}
    order = []
    for name in re.findall(r"`(\w+)/`", listing):
        if name in present and name not in order:
            order.append(name)
    missing = sorted(present - set(order))
    if missing:
        sys.exit("check-layers: solver folders not in README.md's Layout: " + ", ".join(missing))
    return order


def sources():
    for path in sorted(SOLVER.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield path.relative_to(SOLVER).as_posix(), path.read_text(encoding="utf-8", errors="replace")


def include_problems(files, rank):
    by_name = {}  # a header's file name -> the headers of that name
    for rel in files:
        by_name.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)
    problems = []
    for rel, text in files.items():
        folder = rel.split("/", 1)[0]
        for lineno, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            where = f"solver/{rel}:{lineno}"
            if target.startswith((".", "/")):
                problems.append(f'{where}: "{target}" is a path, not a folder and a header')
                continue
            if "/" not in target:
                # Found beside the file, or on an include path: ours when a
                # folder of the library has it (its own folder first).
                homes = by_name.get(target, [])
                if not homes:
                    continue  # a header of the platform or of an engine
                mine = f"{folder}/{target}"
                target = mine if mine in homes else homes[0]
                problems.append(f'{where}: "{m.group(1)}" is not named with its folder ("{target}")')
            if target in files and rank[target.split("/", 1)[0]] > rank[folder]:
                problems.append(f'{where}: {folder}/ includes "{target}" of a folder listed after it')
    return problems


def statements(text):
    """The statements at namespace scope and in class bodies, as (class, name,
    has a body, is local): class is the enclosing class or None, name what
    the statement declares or defines, and local means static or in an
    unnamed namespace. Relies on the layout the formatter gives: namespace
    members from column 0, class members one indent deeper than the class."""
    scopes = []  # ('anon' | 'named' | 'class:<name>', indent)
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        indent = len(line) - len(line.lstrip(" "))
        i += 1
        if SCOPE_OPEN.match(line):
            scopes.append(("anon" if re.match(r"^namespace\s*\{", line) else "named", 0))
            continue
        if SCOPE_CLOSE.match(line):
            if scopes:
                scopes.pop()
            continue
        in_class = bool(scopes) and scopes[-1][0].startswith("class:")
        member_indent = scopes[-1][1] + 4 if in_class else 0
        if in_class and indent == scopes[-1][1] and stripped.startswith("};"):
            scopes.pop()
            continue
        if indent != member_indent:
            continue
        cls = CLASS_OPEN.match(stripped)
        if cls:
            scopes.append(("class:" + cls.group(1), indent))
            continue
        if not stripped or stripped.startswith(SKIP_STARTS) or "(" not in stripped:
            continue
        stmt, i = join_statement(lines, i, stripped)
        name = callable_name(stmt)
        if name is None:
            continue
        body = re.search(r"[{}]\s*(//.*)?$", stmt) is not None
        local = any(kind == "anon" for kind, _ in scopes) or (not in_class and stmt.startswith("static "))
        yield (scopes[-1][0][6:] if in_class else None), name, body, local


def join_statement(lines, i, stmt):
    """The statement that starts with `stmt` joined with the lines from
    `i` up to its end: ';' (a declaration), '{' (a body) or '}' (a body on
    one line); and the index of the line after it."""
    while not re.search(r"[;{}]\s*(//.*)?$", stmt) and i < len(lines):
        stmt += " " + lines[i].strip()
        i += 1
    return stmt, i


def callable_name(stmt):
    """The function a statement declares or defines, or None."""
    head = stmt.split("(", 1)[0] + "("
    m = CALLABLE.search(head)
    # A parenthesis inside a template's arguments (std::function<void(int)>)
    # opens no parameter list.
    if not m or m.group(1).split("::")[-1] in NOT_CALLABLE or head.count("<") > head.count(">"):
        return None
    return m.group(1)


def declaration_problems(files, rank):
    namespaces = set()
    for text in files.values():
        namespaces.update(re.findall(r"^namespace\s+(\w+)\s*\{", text, re.M))
    defined = {}  # name, with its class where it has one -> folders that define it
    for rel, text in files.items():
        if not rel.endswith(".cpp"):
            continue
        folder = rel.split("/", 1)[0]
        for cls, name, body, local in statements(text):
            while "::" in name and name.split("::", 1)[0] in namespaces:
                name = name.split("::", 1)[1]
            if body and not local and cls is None:
                defined.setdefault(name, set()).add(folder)
    problems, notes = [], []
    for rel, text in files.items():
        if not rel.endswith((".hpp", ".h")):
            continue
        folder = rel.split("/", 1)[0]
        for cls, name, body, local in statements(text):
            if body or local:
                continue
            qualified = f"{cls}::{name}" if cls else name
            homes = defined.get(qualified)
            if not homes or any(rank[h] <= rank[folder] for h in homes):
                continue
            above = ", ".join(sorted(h + "/" for h in homes))
            (notes if rel in NOTED_HEADERS else problems).append(
                f"solver/{rel}: declares {qualified}, defined in {above}, listed after {folder}/")
    return sorted(set(problems)), sorted(set(notes))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--strict", action="store_true",
                        help="fail also on what store/internal.hpp declares out of order")
    args = parser.parse_args()
    order = solver_order()
    rank = {name: k for k, name in enumerate(order)}
    files = dict(sources())
    problems = include_problems(files, rank)
    declared, notes = declaration_problems(files, rank)
    problems += declared
    if args.strict:
        problems += notes
    elif notes:
        print(f"note: {len(notes)} declarations in {', '.join(sorted(NOTED_HEADERS))} of functions that only "
              "folders listed after it define (--strict lists them and fails)")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layers: {len(problems)} problems (folders from the bottom up: {' '.join(order)})", file=sys.stderr)
        return 1
    print(f"layers: {len(files)} files of {len(order)} folders checked ({' '.join(order)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
