"""The table of public callables (scripts/api.toml) and what is made of it.

Shared by scripts/gen-stubs.py, which writes interop/api_docs.hpp from the
table, and scripts/check-stubs.py, which checks that the header is up to date.
"""

import ast
import functools
import os
import tomllib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TABLE = os.path.join(ROOT, "scripts", "api.toml")
HEADER = os.path.join(ROOT, "interop", "api_docs.hpp")

# Classes written against the interpreter's C API: their methods take the
# summary with a text signature in the method table, not through nanobind.
C_API_CLASSES = ("LinExpr", "QuadExpr", "NLExpr", "GenExpr", "TempConstr", "Column", "tupledict", "Var", "Constr",
                 "QConstr", "SOS", "GenConstr", "NLConstr")


@functools.cache
def load():
    """{key: (signature, summary)}, keyed "Class.method" or by function name
    (read once; not to be changed by the caller)."""
    with open(TABLE, "rb") as f:
        data = tomllib.load(f)
    out = {}
    for group, entries in data.items():
        for name, (sig, doc) in entries.items():
            key = name if group == "functions" else f"{group}.{name}"
            out[key] = (sig, doc)
    return out


def name_of(key):
    return key.rsplit(".", 1)[-1]


def text_signature(sig):
    """The interpreter's text signature of a C-API method: no annotations,
    `$self` for the bound instance."""
    fn = ast.parse(f"def f{sig}: pass").body[0]
    a = fn.args
    parts = []
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    for i, (arg, default) in enumerate(zip(positional, defaults)):
        name = "$" + arg.arg if i == 0 and arg.arg == "self" else arg.arg
        parts.append(name if default is None else f"{name}={ast.unparse(default)}")
        if a.posonlyargs and i == len(a.posonlyargs) - 1:
            parts.append("/")
    if a.vararg:
        parts.append("*" + a.vararg.arg)
    elif a.kwonlyargs:
        parts.append("*")
    for arg, default in zip(a.kwonlyargs, a.kw_defaults):
        parts.append(arg.arg if default is None else f"{arg.arg}={ast.unparse(default)}")
    if a.kwarg:
        parts.append("**" + a.kwarg.arg)
    return "(" + ", ".join(parts) + ")"


def text_signature_of(key):
    """The `__text_signature__` a C-API method (or, for "Class.__init__",
    the class) has from the table."""
    text = text_signature(load()[key][0])
    if name_of(key) == "__init__":
        return text.replace("$self, ", "").replace("($self)", "()")
    return text


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def header_text(table=None):
    table = table or load()
    lines = [
        "// What help(), inspect.signature and __doc__ show of each public callable:",
        "// made by scripts/gen-stubs.py from scripts/api.toml (edit the table, not",
        "// this file; scripts/check-stubs.py checks that they agree).",
        "#pragma once",
        "",
        "// clang-format off",
        "namespace interop::api {",
        "",
        "/// A callable's signature (for nanobind's `nb::sig`) and summary.",
        "struct Entry {",
        "    const char *key;  // \"Class.method\", or the name of a module function",
        "    const char *sig;",
        "    const char *doc;",
        "};",
        "",
        "/// Every entry of the table, sorted by key.",
        "inline constexpr Entry kEntries[] = {",
    ]
    for key in sorted(table):
        cls = key.split(".")[0] if "." in key else None
        if cls in C_API_CLASSES:
            continue
        sig, doc = table[key]
        lines.append(f"    {{{c_string(key)}, {c_string('def ' + name_of(key) + sig)}, {c_string(doc)}}},")
    lines += ["};", "", "// Docstrings of the methods written against the C API, each with its text",
              "// signature.", ""]
    for key in sorted(table):
        cls = key.split(".")[0] if "." in key else None
        if cls not in C_API_CLASSES:
            continue
        doc = table[key][1]
        if name_of(key) == "__init__":
            # The class's own docstring: its text signature is the call's.
            text, const = cls + text_signature_of(key), cls + "_doc"
        else:
            text, const = name_of(key) + text_signature_of(key), key.replace(".", "_")
        lines.append(f"inline constexpr char {const}[] = {c_string(text + chr(10) + '--' + chr(10) + chr(10) + doc)};")
    lines += ["", "}  // namespace interop::api", "// clang-format on", ""]
    return "\n".join(lines)


def write_header():
    with open(HEADER, "w", encoding="utf-8") as f:
        f.write(header_text())


# The classes whose instances read and set the attributes of the library's
# catalogue as members, with the element kind of those attributes (0 the
# model, 1 variables, 2 linear constraints, 3 SOS, 4 quadratic constraints,
# 5 general constraints, 6 nonlinear constraints). An element handle reads
# one value, an array class an array of them.
ATTRIBUTE_CLASSES = {"Model": 0, "Var": 1, "Constr": 2, "SOS": 3, "QConstr": 4, "GenConstr": 5, "NLConstr": 6,
                     "MVar": 1, "MConstr": 2, "MQConstr": 4, "MGenConstr": 5, "MNLConstr": 6}
ARRAY_CLASSES = ("MVar", "MConstr", "MQConstr", "MGenConstr", "MNLConstr")
# The Python type of each value type of the catalogue (char, int, double,
# string).
VALUE_TYPES = {0: "str", 1: "int", 2: "float", 3: "str"}


@functools.cache
def catalogue():
    """{element kind: [(name, Python type, settable)]} from the attribute
    catalogue of the built package, in the catalogue's order."""
    import ruzadeze
    from ruzadeze import _attrkit

    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    model = ruzadeze.Model(env=env)
    try:
        out = {}
        for kind in range(7):
            rows = []
            for name in _attrkit._attrlist(model._cmodel, kind):
                vtype, _, settable = _attrkit._getattrinfo(model, name)
                rows.append((name, VALUE_TYPES[vtype], bool(settable)))
            out[kind] = rows
        return out
    finally:
        model.dispose()
        env.dispose()


def attribute_names(cls):
    """The catalogue's attributes a stub of `cls` declares (empty for a class
    that reads none)."""
    kind = ATTRIBUTE_CLASSES.get(cls)
    return set() if kind is None else {name for name, _, _ in catalogue()[kind]}


def attribute_stub(cls, indent="    "):
    """The stub lines declaring the catalogue's attributes of `cls`: a
    settable one as an annotated member, a read-only one as a property."""
    lines = []
    for name, typ, settable in catalogue()[ATTRIBUTE_CLASSES[cls]]:
        if cls in ARRAY_CLASSES:
            lines += [f"{indent}@property", f"{indent}def {name}(self) -> NDArray[Any]: ..."]
            if settable:
                lines += [f"{indent}@{name}.setter", f"{indent}def {name}(self, value: Any) -> None: ..."]
        elif settable:
            lines.append(f"{indent}{name}: {typ}")
        else:
            lines += [f"{indent}@property", f"{indent}def {name}(self) -> {typ}: ..."]
    return "\n".join(lines)
