#!/usr/bin/env python3
"""Checks that the folders of the solver library and of the modules are
layers, with arrows that point down only.

The solver library's folders are listed from the bottom up in
solver/layers.txt, which the build reads too (it links each folder with the
folders before it alone, undefined symbols an error: the linker judges the
calls). A folder may hold rooms, folders of its own listed by their path
("engines/highs"), each a layer like any other; the files beside the rooms
are the folder's own layer, listed after its rooms. A file's folder is the
one it sits in. This script checks:

- a file of a solver folder includes headers of its own folder and of
  folders listed before it only, each named with its folder
  ("store/row_bounds.hpp", "engines/highs/highs_models.hpp"), in quotes or
  angle brackets; a folder listed with headers includes, with its rooms,
  only those of what lies outside it;
- a solver folder's header declares no function that only a folder listed
  after it defines, and its files call none (found by name: the linker
  sees what names hide);
- a module folder includes its own headers, interop/ and platform/ only;
  core/ and ztr/ include interop/ and platform/, which include nothing of
  ours but their own;
- no file includes itself through other files, and inside each folder the
  files form a stack: a file and its header (files/lp_write.cpp and
  files/lp_write.hpp) neither call nor include, through the others, a file
  that calls or includes them.

Calls are found by name: a function is known by the files that define it
outside a class and an unnamed namespace, and a name the calling file
defines itself, or any class gives a member, is not taken for it. Prints
what breaks the rules and exits with 1, else prints a summary and exits
with 0. Standard library only.
"""

import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOLVER = ROOT / "solver"
LAYERS = SOLVER / "layers.txt"
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
# The folders of the modules and what each may include besides its own
# headers (README.md, Layout).
MODULE_FOLDERS = {
    "platform": (),
    "interop": (),
    "core": ("interop", "platform"),
    "ztr": ("interop", "platform"),
    **{m: ("interop", "platform")
       for m in ("basics", "exception", "attrkit", "modelaid", "model", "ndexpr", "batch", "rawload")},
}
# Module folders whose files still call each other both ways (the module's
# entry and the parts it registers): left out of the stack check, until
# they are stacks too.
NOT_YET_STACKS = {"core", "model", "ndexpr"}
# Top folders that hold no sources of the package's own layers.
NOT_LAYERS = {"solver", "tests", "bench", "examples", "scripts", "cmake", "build", "ruzadeze"}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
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
    """The solver folders of solver/layers.txt, bottom first, and the headers
    a folder listed with headers is limited to, with its rooms, of what lies
    outside it."""
    order, only = [], {}
    for line in LAYERS.read_text(encoding="utf-8").splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        order.append(words[0].rstrip("/"))
        if words[1:]:
            only[order[-1]] = set(words[1:])
    # Every top folder, and every room that holds sources, is a layer.
    present = {p.name for p in SOLVER.iterdir() if p.is_dir()}
    present |= {folder_of(rel) for rel, _ in sources(SOLVER) if "/" in rel}
    missing = sorted(present - set(order))
    if missing:
        sys.exit("check-layers: solver folders not in solver/layers.txt: " + ", ".join(missing))
    absent = sorted(f for f in set(order) if not (SOLVER / f).is_dir())
    if absent:
        sys.exit("check-layers: solver/layers.txt lists folders that do not exist: " + ", ".join(absent))
    early = [f"{a}/ before its room {b}/" for k, a in enumerate(order) for b in order[k + 1:]
             if b.startswith(a + "/")]
    if early:
        sys.exit("check-layers: solver/layers.txt lists a folder below its rooms: " + ", ".join(early))
    return order, only


def folder_of(rel):
    """The folder a file sits in: a top folder or a room ("engines/highs")."""
    return rel.rsplit("/", 1)[0]


def limit_of(folder, only):
    """The folder, of `folder` and the folders around it, listed with the
    headers it is limited to, and those headers; (None, None) when none is."""
    while True:
        if folder in only:
            return folder, only[folder]
        if "/" not in folder:
            return None, None
        folder = folder_of(folder)


def sources(root, folders=None):
    """The C and C++ files under `root` (of the top folders `folders` only,
    when given), keyed by their path from `root`."""
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        if folders is not None and rel.split("/", 1)[0] not in folders:
            continue
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield rel, path.read_text(encoding="utf-8", errors="replace")


def include_edges(files):
    """The includes of each file that name a file of the library, as
    (line number, the include as written, the file it names or None when it
    is a path, whether it is named with its folder)."""
    by_name = {}  # a header's file name -> the headers of that name
    for rel in files:
        by_name.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)
    edges = {}
    for rel, text in files.items():
        folder = folder_of(rel)
        found = edges.setdefault(rel, [])
        for lineno, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1) or m.group(2)
            if target.startswith((".", "/")):
                found.append((lineno, target, None, False))
                continue
            if "/" not in target:
                # Found beside the file, or on an include path: ours when a
                # folder of the library has it (its own folder first).
                homes = by_name.get(target, [])
                if not homes:
                    continue  # a header of the platform or of an engine
                mine = f"{folder}/{target}"
                found.append((lineno, target, mine if mine in homes else homes[0], False))
            elif target in files:
                found.append((lineno, target, target, True))
            elif f"{folder}/{target}" in files:
                # Found beside the file, by a path from its own folder.
                found.append((lineno, target, f"{folder}/{target}", False))
    return edges


def include_problems(files, edges, rank, only):
    problems = []
    for rel in files:
        folder = folder_of(rel)
        scope, allowed = limit_of(folder, only)
        for lineno, written, target, with_folder in edges[rel]:
            where = f"solver/{rel}:{lineno}"
            if target is None:
                problems.append(f'{where}: "{written}" is a path, not a folder and a header')
                continue
            if not with_folder:
                problems.append(f'{where}: "{written}" is not named with its folder ("{target}")')
            home = folder_of(target)
            if rank[home] > rank[folder]:
                problems.append(f'{where}: {folder}/ includes "{target}" of a folder listed after it')
            elif scope and not target.startswith(scope + "/") and target not in allowed:
                before = "it" if scope == folder else scope + "/"
                problems.append(f'{where}: {folder}/ includes "{target}"; of the folders before {before}, only '
                                + ", ".join(sorted(allowed)))
    graph = {rel: {t for _, _, t, _ in found if t} for rel, found in edges.items()}
    problems += [circle_text("include", group, path) for group, path in circles(graph)]
    return problems


def circles(graph):
    """The circles of a directed graph ({node: successors}): for each group
    of nodes that reach each other (a node that reaches itself alone is a
    group too), its nodes and a shortest path from its first node back to
    it."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in graph.get(v, ()):
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return [(group, way_back(graph, group)) for group in groups]


def way_back(graph, group):
    """A shortest path from the group's first node back to it, inside the group."""
    start = group[0]
    came_from, frontier = {start: None}, [start]
    while frontier:
        ahead = []
        for v in frontier:
            for w in sorted(graph[v]):
                if w == start:
                    path = [v]
                    while came_from[path[-1]] is not None:
                        path.append(came_from[path[-1]])
                    return path[::-1] + [start]
                if w in group and w not in came_from:
                    came_from[w] = v
                    ahead.append(w)
        frontier = ahead
    return [start]


def circle_text(kind, group, path, prefix="solver/"):
    text = f"{kind} circle: " + " -> ".join(f"{prefix}{r}" for r in path)
    others = [r for r in group if r not in path]
    if others:
        text += " (with " + ", ".join(f"{prefix}{r}" for r in others) + " in the same circles)"
    return text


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


def namespaces_of(files):
    found = set()
    for text in files.values():
        found.update(re.findall(r"^namespace\s+(\w+)\s*\{", text, re.M))
    return found


def definitions(files, namespaces):
    """The files that define each function outside a class and an unnamed
    namespace (keyed by its name, with its class where it has one), and the
    names any class gives a member."""
    defined, members = {}, set()
    for rel, text in files.items():
        for cls, name, body, local in statements(text):
            while "::" in name and name.split("::", 1)[0] in namespaces:
                name = name.split("::", 1)[1]
            if cls is not None or "::" in name:
                members.add(name.split("::")[-1])
            elif body and not local and rel.endswith(".cpp"):
                defined.setdefault(name, set()).add(rel)
    return defined, members


def folders(homes):
    return {folder_of(h) for h in homes}


def declaration_problems(files, defined, rank):
    problems = []
    for rel, text in files.items():
        if not rel.endswith((".hpp", ".h")):
            continue
        folder = folder_of(rel)
        for cls, name, body, local in statements(text):
            if body or local:
                continue
            qualified = f"{cls}::{name}" if cls else name
            homes = folders(defined.get(qualified, ()))
            if not homes or any(rank[h] <= rank[folder] for h in homes):
                continue
            above = ", ".join(sorted(h + "/" for h in homes))
            problems.append(f"solver/{rel}: declares {qualified}, defined in {above}, listed after {folder}/")
    return sorted(set(problems))


COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
LITERAL = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
# A call: a name and its opening parenthesis; the name may stand after a
# member access or a qualifier, which makes it no call of a free function.
CALL = re.compile(r"(\.|->|::)?\s*\b([A-Za-z_]\w*)\s*\(")
LAMBDA = re.compile(r"\b(\w+)\s*=\s*\[")


def called_functions(text, namespaces):
    """The names of free functions a source file calls: names called outside
    a member access or a class qualifier, less the names of the file's own
    functions, members and lambdas (a call of a name it only declares is a
    call of a function defined elsewhere)."""
    code = LITERAL.sub('""', COMMENT.sub(" ", text))
    code = re.sub(r"\b(?:" + "|".join(sorted(namespaces)) + r")::", "", code) if namespaces else code
    code = re.sub(r"(?<![\w:>])::(?=\w)", "", code)  # the global qualifier
    own = {name.split("::")[-1] for cls, name, body, local in statements(text) if body or local or cls}
    own |= set(LAMBDA.findall(code))
    return {m.group(2) for m in CALL.finditer(code) if not m.group(1)} - own


def call_problems(files, defined, members, namespaces, rank):
    """Calls of functions that only folders listed after the caller define;
    and the calls among the files of each folder ({caller: callees})."""
    problems, graph = [], {}
    for rel, text in files.items():
        if not rel.endswith(".cpp"):
            continue
        folder = folder_of(rel)
        graph[rel] = set()
        for name in sorted(called_functions(text, namespaces) - members):
            homes = defined.get(name, set()) - {rel}
            if not homes:
                continue
            if rank is not None and all(rank[h] > rank[folder] for h in folders(homes)):
                above = ", ".join(sorted(h + "/" for h in folders(homes)))
                problems.append(f"solver/{rel}: calls {name}, defined in {above}, listed after {folder}/")
            graph[rel].update(h for h in homes if folder_of(h) == folder)
    return problems, graph


def own_headers(files, defined):
    """The headers that are one file's own: those that declare functions of
    one .cpp file only, and those that declare none beside a .cpp file of
    the same name (a header shared by several files, declaring what each
    defines, is none)."""
    own = {}
    for rel, text in files.items():
        if not rel.endswith((".hpp", ".h")):
            continue
        homes = set()
        for cls, name, body, local in statements(text):
            if not (body or local or cls):
                homes |= {h for h in defined.get(name, ()) if folder_of(h) == folder_of(rel)}
        same_name = rel.rsplit(".", 1)[0] + ".cpp"
        if len(homes) == 1:
            own[rel] = homes.pop()
        elif not homes and same_name in files:
            own[rel] = same_name
    return own


def stack_problems(include_graph, call_graph, own, prefix="solver/"):
    """Circles among the files of a folder through includes and calls, a
    file and its own header taken as one (named by the file)."""
    def node(rel):
        return own.get(rel, rel)

    graph = {}
    for edges in (include_graph, call_graph):
        for rel, targets in edges.items():
            mine = graph.setdefault(node(rel), set())
            for t in targets:
                if folder_of(t) == folder_of(rel) and node(t) != node(rel):
                    mine.add(node(t))
    return [circle_text("folder", group, path, prefix) for group, path in circles(graph)]


def module_problems():
    """The module folders' includes (each its own headers and what
    MODULE_FOLDERS allows), include circles, and circles among each
    folder's files."""
    present = {p.name for p in ROOT.iterdir() if p.is_dir() and not p.name.startswith(".")}
    unknown = sorted(d for d in present - NOT_LAYERS - set(MODULE_FOLDERS)
                     if any(f.suffix in SOURCE_SUFFIXES for f in (ROOT / d).iterdir()))
    problems = [f"{d}/: a folder of C++ sources the layer check does not know (scripts/check-layers.py)"
                for d in unknown]
    files = dict(sources(ROOT, set(MODULE_FOLDERS)))
    ours = {}  # a header's file name -> the files of that name in any folder of ours
    for rel in list(files) + [f"solver/{r}" for r, _ in sources(SOLVER)]:
        ours.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)
    includes = {}
    for rel, text in files.items():
        folder = rel.split("/", 1)[0]
        allowed = (folder, *MODULE_FOLDERS[folder])
        includes[rel] = set()
        for lineno, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            written = m.group(1) or m.group(2)
            if "/" in written:
                path = (ROOT / rel).parent / written if m.group(1) else ROOT / written
                if not path.resolve().is_file() or ROOT not in path.resolve().parents:
                    continue  # a header of a library (<nanobind/nanobind.h>)
                target = path.resolve().relative_to(ROOT).as_posix()
            else:
                found = [f"{d}/{written}" for d in allowed if f"{d}/{written}" in files]
                if found:
                    target = found[0]
                elif written in ours:
                    target = ours[written][0]
                else:
                    continue  # a header of the platform or of a library
            home = target.split("/", 1)[0]
            if home not in allowed:
                places = ", ".join(f"{d}/" for d in allowed)
                problems.append(f'{rel}:{lineno}: includes "{written}" ({target}); {folder}/ includes {places} only')
            includes[rel].add(target)
    problems += [circle_text("include", group, path, "") for group, path in circles(includes)]
    for folder in sorted(set(MODULE_FOLDERS) - NOT_YET_STACKS):
        mine = {rel: text for rel, text in files.items() if rel.startswith(folder + "/")}
        namespaces = namespaces_of(mine)
        defined, members = definitions(mine, namespaces)
        _, calls = call_problems(mine, defined, members, namespaces, None)
        problems += stack_problems({r: includes[r] for r in mine}, calls, own_headers(mine, defined), "")
    return problems, len(files)


def main():
    argparse.ArgumentParser(description=__doc__.split("\n\n")[0]).parse_args()
    order, only = solver_order()
    rank = {name: k for k, name in enumerate(order)}
    files = dict(sources(SOLVER))
    namespaces = namespaces_of(files)
    defined, members = definitions(files, namespaces)
    edges = include_edges(files)
    problems = include_problems(files, edges, rank, only)
    problems += declaration_problems(files, defined, rank)
    found, calls = call_problems(files, defined, members, namespaces, rank)
    problems += found
    problems += stack_problems({rel: {t for _, _, t, _ in e if t} for rel, e in edges.items()}, calls,
                               own_headers(files, defined))
    found, module_files = module_problems()
    problems += found
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layers: {len(problems)} problems (solver folders from the bottom up: {' '.join(order)})",
              file=sys.stderr)
        return 1
    print(f"layers: {len(files)} files of {len(order)} solver folders ({' '.join(order)}) and {module_files} files "
          f"of {len(MODULE_FOLDERS)} module folders checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
