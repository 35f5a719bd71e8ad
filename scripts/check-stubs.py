"""Checks the type stubs shipped in ruzadeze/ against the built package.

Every compiled module of the package has a stub ``ruzadeze/<module>.pyi``;
a stub names every public member its module has (module-level names, and the
public members of each class, inherited ones from the package's own bases
included) and nothing the module lacks. ``ruzadeze/__init__.pyi`` names
exactly the package's ``__all__``. Names with a leading underscore, modules,
and names imported from outside the package are not compared.

The classes that read the attributes of the library's catalogue as members
(the model, the element handles and the arrays of them) declare each
attribute of their kind with its type, and ParamClass each parameter of the
library's list (solver/env/param_list.hpp, which must name the built
package's parameters, each with the type of its value). The methods and
operators that api_table.overloads() types carry exactly those overloads.

It also checks the table of public callables, scripts/api.toml: that
interop/api_docs.hpp is the header scripts/gen-stubs.py makes of it, that the
built modules show each entry's signature, and that the stubs give each
entry's method or function that signature.

Then the type checkers read the installed stubs: mypy's stubtest compares
them with the built modules (scripts/stubtest-allowlist.txt lists what it
cannot see, each entry with its reason), and `mypy --strict -p ruzadeze` and
pyright in its strict mode find no error in them.

Run it with the built package importable (an installed package, or a
build's stage directory on PYTHONPATH):

    python scripts/check-stubs.py
"""

import ast
import glob
import importlib
import importlib.machinery
import inspect
import json
import os
import subprocess
import sys
import tempfile
import types

import api_table

STUB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ruzadeze")


def public(name):
    return not name.startswith("_")


def stub_names(tree):
    """Module-level names a stub defines or re-exports, and its classes."""
    names, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names.add(node.name)
            classes[node.name] = node
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom):
            # Only the explicit re-export form `import X as X` names a member.
            names.update(a.asname for a in node.names if a.asname and a.asname == a.name)
    return names, classes


def class_body_names(node, instance=False):
    """Names a stub class defines; with `instance`, only the attributes it
    declares without a value (set on each instance, absent from the class)."""
    names = set()
    for item in node.body:
        if isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
            if not instance or item.value is None:
                names.add(item.target.id)
        elif instance:
            continue
        elif isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            names.add(item.name)
        elif isinstance(item, ast.Assign):
            names.update(t.id for t in item.targets if isinstance(t, ast.Name))
    return names


def base_names(node):
    out = []
    for b in node.bases:
        if isinstance(b, ast.Name):
            out.append(b.id)
        elif isinstance(b, ast.Attribute):
            out.append(b.attr)
    return out


def own_package(obj):
    return (getattr(obj, "__module__", None) or "").split(".")[0] == "ruzadeze"


def runtime_module_names(module):
    names = set()
    for name, value in vars(module).items():
        if not public(name) or isinstance(value, types.ModuleType):
            continue
        if inspect.isclass(value) or inspect.isroutine(value):
            if not own_package(value):
                continue  # an import from outside the package
        names.add(name)
    return names


def runtime_class_names(cls):
    names = set()
    for klass in cls.__mro__:
        if own_package(klass) or klass is cls:
            names.update(n for n in vars(klass) if public(n))
    return names


def stub_class_names(name, all_classes, seen=()):
    """Names of a stub class, with those of its bases that are stub classes."""
    node = all_classes.get(name)
    if node is None or name in seen:
        return set()
    names = {n for n in class_body_names(node) if public(n)}
    for base in base_names(node):
        names |= stub_class_names(base, all_classes, seen + (name,))
    return names


def compiled_modules():
    import ruzadeze

    pkg = os.path.dirname(ruzadeze.__file__)
    out = set()
    suffixes = sorted(importlib.machinery.EXTENSION_SUFFIXES, key=len, reverse=True)
    for entry in os.listdir(pkg):
        for suffix in suffixes:
            if entry.endswith(suffix):
                out.add(entry[: -len(suffix)])
                break
    # Test-only modules of a development build are installed nowhere.
    return sorted(m for m in out if not m.startswith("_test_"))


def stub_functions(stubs):
    """{"Class.name" or "name": the stub's FunctionDefs (one, or each
    overload)} over all stubs; a name defined in two stubs counts in the
    first."""
    out = {}
    for tree in stubs.values():
        found = {}
        for node in tree.body:
            if isinstance(node, ast.FunctionDef):
                found.setdefault(node.name, []).append(node)
            elif isinstance(node, ast.ClassDef):
                for item in node.body:
                    if isinstance(item, ast.FunctionDef):
                        found.setdefault(f"{node.name}.{item.name}", []).append(item)
        for key, nodes in found.items():
            out.setdefault(key, nodes)
    return out


def same_signature(node, sig):
    want = ast.parse(f"def f{sig}: ...").body[0]
    return ast.unparse(node.args) == ast.unparse(want.args) and ast.unparse(node.returns) == ast.unparse(want.returns)


def setter(node):
    return any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in node.decorator_list)


def overloaded(node):
    return any(isinstance(d, ast.Name) and d.id == "overload" for d in node.decorator_list)


def shown_signature(key):
    """The signature text the built package shows for a table entry, or None
    when it shows none."""
    import ruzadeze

    owner, _, name = key.rpartition(".")
    if not owner:
        obj = getattr(ruzadeze, name)
        if inspect.isfunction(obj):
            # A function of the package's own Python: its docstring is the
            # table's, its parameters the table's without their types.
            sig, doc = api_table.load()[key]
            return inspect.getdoc(obj) == doc and str(inspect.signature(obj)) == api_table.text_signature(sig)
    else:
        cls = getattr(ruzadeze, owner)
        obj = vars(cls).get(name)
        if isinstance(obj, (staticmethod, classmethod)):
            obj = obj.__func__
        if isinstance(obj, property):
            obj = obj.fget
        if owner in api_table.C_API_CLASSES and name in api_table.C_API_PROPERTIES:
            return obj.__doc__ == api_table.load()[key][1]
        if owner in api_table.C_API_CLASSES:
            text = (cls if name == "__init__" else obj).__text_signature__
            return text and api_table.text_signature_of(key) == text
    sigs = getattr(obj, "__nb_signature__", None)
    return bool(sigs) and sigs[0][0] == f"def {name}{api_table.load()[key][0]}"


def table_problems(stubs):
    problems = []
    with open(api_table.HEADER, encoding="utf-8") as f:
        if f.read() != api_table.header_text():
            problems.append("interop/api_docs.hpp: out of step with scripts/api.toml (scripts/gen-stubs.py --header)")
    funcs = stub_functions(stubs)
    overloads = api_table.overloads()
    for key, (sig, _) in sorted(api_table.load().items()):
        if not shown_signature(key):
            problems.append(f"{key}: the built package does not show the table's signature (rebuild)")
        nodes = funcs.get(key)
        if nodes:
            nodes = [n for n in nodes if not setter(n)]  # a property's setter goes with its getter
        if nodes is None or key in overloads:
            continue  # a constructor of a class the stubs write out by hand, or overloads (below)
        if len(nodes) != 1 or not same_signature(nodes[0], sig):
            problems.append(f"{key}: the stub's signature is not the table's (scripts/gen-stubs.py)")
    for key, sigs in sorted(overloads.items()):
        nodes = funcs.get(key, [])
        if len(nodes) != len(sigs) or not all(map(same_signature, nodes, sigs)) or (
                len(sigs) > 1 and not all(map(overloaded, nodes))):
            problems.append(f"{key}: the stub does not declare the overloads of the table (scripts/gen-stubs.py)")
    return problems


def param_problems():
    """The parameter list the stubs are made from against the built
    package's parameters: the same names, each value of the listed type."""
    import ruzadeze

    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    try:
        params = ruzadeze.ParamClass(env)
        listed = dict(api_table.params())
        shown = {n for n in dir(params) if public(n)}
        problems = [f"ParamClass: the built package has the parameter {n}, which {api_table.PARAM_LIST} lacks"
                    for n in sorted(shown - set(listed))]
        problems += [f"ParamClass: {api_table.PARAM_LIST} lists {n}, which the built package lacks"
                     for n in sorted(set(listed) - shown)]
        for name in sorted(set(listed) & shown):
            value = env.getParam(name)
            if type(value).__name__ != listed[name]:
                problems.append(f"ParamClass: {name} holds a {type(value).__name__}, the list says {listed[name]}")
        return problems
    finally:
        env.dispose()


ALLOWLIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stubtest-allowlist.txt")


def checker_problems():
    """What stubtest, mypy --strict and pyright's strict mode report on the
    stubs of the package this script imports (each run outside the source
    tree, whose unbuilt ruzadeze/ folder would shadow the package)."""
    import ruzadeze

    pkg = os.path.dirname(ruzadeze.__file__)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(pkg),
               # pyright's package runs the bundled checker on the machine's
               # node, without looking for a newer release.
               PYRIGHT_PYTHON_GLOBAL_NODE="1", PYRIGHT_PYTHON_IGNORE_WARNINGS="1")
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        config = os.path.join(tmp, "pyrightconfig.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump({"typeCheckingMode": "strict"}, f)
        files = sorted(glob.glob(os.path.join(pkg, "*.pyi"))) + [os.path.join(pkg, "worker.py")]
        runs = {
            "stubtest": [sys.executable, "-m", "mypy.stubtest", "ruzadeze", "--allowlist", ALLOWLIST],
            "mypy --strict": [sys.executable, "-m", "mypy", "--strict", "--cache-dir", os.path.join(tmp, "cache"),
                              "--python-executable", sys.executable, "-p", "ruzadeze"],
            "pyright (strict)": [sys.executable, "-m", "pyright", "--pythonpath", sys.executable, "-p", config, *files],
        }
        for name, command in runs.items():
            out = subprocess.run(command, capture_output=True, text=True, cwd=tmp, env=env, timeout=1800)
            if out.returncode != 0:
                text = (out.stdout + out.stderr).strip()
                problems.append(f"{name} (exit {out.returncode}):\n    " + text.replace("\n", "\n    "))
    return problems


def main():
    import ruzadeze

    problems = []
    stubs = {}
    for module in compiled_modules() + ["__init__"]:
        path = os.path.join(STUB_DIR, module + ".pyi")
        if not os.path.exists(path):
            problems.append(f"ruzadeze/{module}.pyi: missing")
            continue
        with open(path, encoding="utf-8") as f:
            stubs[module] = ast.parse(f.read(), path)
    all_classes = {}
    parsed = {}
    for module, tree in stubs.items():
        parsed[module] = stub_names(tree)
        for cname, node in parsed[module][1].items():
            all_classes.setdefault(cname, node)

    runtime_classes = {}  # name -> (class, the stub that should define it)
    for module, (names, classes) in parsed.items():
        where = f"ruzadeze/{module}.pyi"
        if module == "__init__":
            runtime = set(ruzadeze.__all__)
            names = {n for n in names if public(n)}
            mod = ruzadeze
        else:
            mod = importlib.import_module("ruzadeze." + module)
            runtime = runtime_module_names(mod)
            names = {n for n in names if public(n)}
        for n in sorted(runtime - names):
            problems.append(f"{where}: does not name {n}")
        for n in sorted(names - runtime):
            if not hasattr(mod, n):
                problems.append(f"{where}: names {n}, which the module lacks")
        for n in runtime:
            value = getattr(mod, n, None)
            if inspect.isclass(value) and own_package(value):
                runtime_classes.setdefault(n, (value, where))

    # Each class of the package is written out in one stub, member by member.
    for cname, (cls, where) in sorted(runtime_classes.items()):
        node = all_classes.get(cname)
        if node is None:
            problems.append(f"{where}: class {cname} is re-exported, but no stub defines it")
            continue
        have = runtime_class_names(cls)
        said = stub_class_names(cname, all_classes)
        for n in sorted(have - said):
            problems.append(f"class {cname} in the stubs lacks {n}")
        declared = class_body_names(node, instance=True)
        # The attributes of the library's catalogue are read and set through
        # the class's __getattr__ and __setattr__: the stub declares each of
        # its kind, and no other.
        catalogue = api_table.attribute_names(cname)
        for n in sorted(catalogue - said):
            problems.append(f"class {cname} in the stubs lacks the attribute {n} (scripts/gen-stubs.py)")
        for n in sorted(said - have - declared - catalogue):
            if not hasattr(cls, n):
                problems.append(f"class {cname} in the stubs has {n}, which the class lacks")

    problems += table_problems(stubs)
    problems += param_problems()
    if not problems:
        problems += checker_problems()
    if problems:
        print("type stubs out of step with the built modules:", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"type stubs: {len(parsed)} stubs match the built modules; stubtest, mypy --strict and pyright's strict "
          "mode find no fault in them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
