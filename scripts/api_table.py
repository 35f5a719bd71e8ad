"""The table of public callables (scripts/api.toml) and what is made of it.

Shared by scripts/gen-stubs.py, which writes interop/api_docs.hpp from the
table, and scripts/check-stubs.py, which checks that the header is up to date.
"""

import ast
import functools
import os
import re
import tomllib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TABLE = os.path.join(ROOT, "scripts", "api.toml")
HEADER = os.path.join(ROOT, "interop", "api_docs.hpp")

# Classes written against the interpreter's C API: their methods take the
# summary with a text signature in the method table, not through nanobind.
C_API_CLASSES = ("LinExpr", "QuadExpr", "NLExpr", "GenExpr", "TempConstr", "Column", "tupledict", "Var", "Constr",
                 "QConstr", "SOS", "GenConstr", "NLConstr")
# The members of those classes read as data (their getset descriptors): the
# docstring alone, with no text signature.
C_API_PROPERTIES = ("index",)


@functools.cache
def entries():
    """{key: (signature, summary, {parameter or "returns": what it is})},
    keyed "Class.method" or by function name (read once; not to be changed
    by the caller)."""
    with open(TABLE, "rb") as f:
        data = tomllib.load(f)
    out = {}
    for group, rows in data.items():
        if group == "overloads":
            continue
        for name, (sig, doc, *notes) in rows.items():
            key = name if group == "functions" else f"{group}.{name}"
            out[key] = (sig, doc, notes[0] if notes else {})
    return out


@functools.cache
def load():
    """{key: (signature, docstring)}: the docstring is the summary, then the
    parameters, their types and defaults and what the callable returns."""
    return {key: (sig, docstring(sig, doc, notes)) for key, (sig, doc, notes) in entries().items()}


def docstring(sig, summary, notes):
    """The summary, then a line per parameter ("name (type, default value):
    what it is") and the type returned, from the signature and the table's
    notes on them."""
    fn = ast.parse(f"def f{sig}: pass").body[0]
    a = fn.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    params = list(zip(positional, defaults))
    if a.vararg:
        params.append((a.vararg, None))
    params += list(zip(a.kwonlyargs, a.kw_defaults))
    if a.kwarg:
        params.append((a.kwarg, None))
    lines = []
    for arg, default in params:
        if arg.arg in ("self", "cls"):
            continue
        star = "*" if arg is a.vararg else "**" if arg is a.kwarg else ""
        kind = ast.unparse(arg.annotation) if arg.annotation else "Any"
        if default is not None:
            kind += f", default {ast.unparse(default)}"
        note = notes.get(arg.arg)
        lines.append(f"    {star}{arg.arg} ({kind})" + (f": {note}" if note else ""))
    text = summary
    if lines:
        text += "\n\nParameters:\n" + "\n".join(lines)
    returns = ast.unparse(fn.returns) if fn.returns else "None"
    if returns != "None":
        note = notes.get("returns")
        text += f"\n\nReturns:\n    {returns}" + (f": {note}" if note else "")
    return text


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
        elif name_of(key) in C_API_PROPERTIES:
            lines.append(f"inline constexpr char {key.replace('.', '_')}[] = {c_string(doc)};")
            continue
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


PARAM_LIST = os.path.join(ROOT, "solver", "env", "param_list.hpp")
# The Python type of each parameter type of the list (integer, double,
# string).
PARAM_TYPES = {"I": "int", "D": "float", "S": "str"}
# The model's parameters, read and set as members of these (Model.Params and
# its other spelling), made when the model is.
MODEL_PARAMS = ("Params", "params")


@functools.cache
def params():
    """[(name, Python type)] of the library's parameters, in the order of
    the one list they are made from (solver/env/param_list.hpp)."""
    with open(PARAM_LIST, encoding="utf-8") as f:
        text = f.read()
    return [(name, PARAM_TYPES[t]) for name, t in re.findall(r"^\s*X\((\w+),\s*([IDS]),", text, re.M)]


BATCH_LIST = os.path.join(ROOT, "solver", "batch", "batch.cpp")
# The Python type of each value type of the batch attributes (int, text).
BATCH_TYPES = {"1": "int", "3": "str"}


@functools.cache
def batch_attributes():
    """[(name, Python type)] of a batch job's attributes, read-only members
    of Batch, from the solver library's one list of them (kBatchAttrs in
    solver/batch/batch.cpp)."""
    with open(BATCH_LIST, encoding="utf-8") as f:
        text = f.read()
    block = text[text.index("kBatchAttrs[] = {"):]
    block = block[:block.index("};")]
    return [(name, BATCH_TYPES[t]) for name, t in re.findall(r'\{"(\w+)", (\d)\}', block)]


def attribute_names(cls):
    """The catalogue's attributes a stub of `cls` declares (empty for a class
    that reads none), the parameters on ParamClass, and the model's
    parameter members."""
    if cls == "ParamClass":
        return {name for name, _ in params()}
    if cls == "Batch":
        return {name for name, _ in batch_attributes()}
    kind = ATTRIBUTE_CLASSES.get(cls)
    names = set() if kind is None else {name for name, _, _ in catalogue()[kind]}
    return names | set(MODEL_PARAMS) if cls == "Model" else names


def attribute_stub(cls, indent="    "):
    """The stub lines declaring the catalogue's attributes of `cls`: a
    settable one as an annotated member, a read-only one as a property; on
    ParamClass each parameter with its type, and on the model its parameters'
    members."""
    if cls == "ParamClass":
        return "\n".join(f"{indent}{name}: {typ}" for name, typ in params())
    if cls == "Batch":
        return "\n".join(f"{indent}@property\n{indent}def {name}(self) -> {typ}: ..." for name, typ in batch_attributes())
    lines = [f"{indent}{name}: ParamClass" for name in MODEL_PARAMS] if cls == "Model" else []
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


# The operands of the expression classes' arithmetic and comparisons: a
# number, the scalar expressions and the arrays, each with its degree (0 a
# constant, 1 linear, 2 quadratic, 3 nonlinear) and whether it is an array.
# The result of an operation follows one ladder by degree: a sum has the
# larger degree of its operands, a product the sum of them (a nonlinear
# result is an array's only; a scalar product past the quadratic is refused),
# and a comparison makes the constraint of the larger degree, an array one
# when either side is an array.
OPERANDS = {"float": (0, False), "Var": (1, False), "LinExpr": (1, False), "QuadExpr": (2, False),
            "NLExpr": (3, False), "NDArray[Any]": (0, True), "MVar": (1, True), "MLinExpr": (1, True),
            "MQuadExpr": (2, True), "MNLExpr": (3, True)}
EXPRESSIONS = {(1, False): "LinExpr", (2, False): "QuadExpr", (3, False): "NLExpr", (1, True): "MLinExpr",
               (2, True): "MQuadExpr", (3, True): "MNLExpr"}
CONSTRAINTS = {(1, False): "Constr", (2, False): "QConstr", (3, False): "NLConstr", (1, True): "MConstr",
               (2, True): "MQConstr", (3, True): "MNLConstr"}
SUMS = ("__add__", "__radd__", "__sub__", "__rsub__")
PRODUCTS = ("__mul__", "__rmul__")
COMPARISONS = ("__le__", "__ge__", "__eq__")


def operation_result(op, left, right):
    """The class an operation of `left` and `right` (keys of OPERANDS) makes,
    or None when it is refused or its result is no expression of ours."""
    (d1, a1), (d2, a2) = OPERANDS[left], OPERANDS[right]
    array = a1 or a2
    if right == "NDArray[Any]" and not a1:
        return None  # NumPy's own object array, or an error
    if op in COMPARISONS:
        return f"TempConstr[{CONSTRAINTS[max(d1, d2), array]}]"
    if op in SUMS:
        return EXPRESSIONS[max(d1, d2), array]
    degree = 3 if 3 in (d1, d2) else d1 + d2
    if degree > 3 or (degree == 3 and not array and 3 not in (d1, d2)):
        return None if not array else EXPRESSIONS[3, True]
    return EXPRESSIONS[degree, array]


# What an operator takes besides the operands the ladder names: any other
# number (NumPy's scalars, fractions, decimals: what float() takes) and, for
# the arrays, SciPy's sparse matrices and arrays. Text, None and lists are
# refused (a comparison of arrays keeps them, but addConstr refuses it).
OTHER_SCALAR = "SupportsFloat"
OTHER_ARRAY = "SupportsFloat | _SparseMatrix"
# The classes whose in-place operators are their own (the others fall back
# to the plain operator), and the plain operator each follows: an in-place
# operation makes what the plain one makes.
IN_PLACE_CLASSES = ("LinExpr", "QuadExpr", "MLinExpr", "MQuadExpr", "MNLExpr")
IN_PLACE = {"__iadd__": "__add__", "__isub__": "__sub__", "__imul__": "__mul__", "__itruediv__": "__truediv__"}
# The scalar classes written against the C API, whose slots the stubs type
# here: a power, a division of a number by an expression, `!=` (which
# refuses a number or an expression) and the orderings `<` and `>`, which
# refuse every operand.
C_API_EXPRESSIONS = ("Var", "LinExpr", "QuadExpr", "NLExpr")


def operator_overloads():
    """{"Class.__op__": [signature, ...]}: the typed overloads of each
    expression class's arithmetic, comparisons and negation, from the
    ladder above, each list ending in a catch-all for the operands the
    ladder does not name (OTHER_SCALAR, OTHER_ARRAY)."""
    out = {}
    for cls, (degree, array) in OPERANDS.items():
        if cls in ("float", "NDArray[Any]"):
            continue
        other = OTHER_ARRAY if array else OTHER_SCALAR
        for op in SUMS + PRODUCTS + COMPARISONS:
            by_result = {}
            for operand in OPERANDS:
                result = operation_result(op, cls, operand)
                if result is not None:
                    by_result.setdefault(result, []).append(operand)
            sigs = [f"(self, other: {' | '.join(others)}, /) -> {result}" for result, others in by_result.items()]
            if op == "__eq__":
                sigs.append("(self, other: object, /) -> Any")
            elif op in COMPARISONS:
                sigs.append(f"(self, other: {other}, /) -> TempConstr")
            else:
                sigs.append(f"(self, other: {other}, /) -> Any")
            out[f"{cls}.{op}"] = sigs
        same = EXPRESSIONS[max(degree, 1), array]
        out[f"{cls}.__neg__"] = [f"(self) -> {same}"]
        scalars = "float | NDArray[Any]" if array else "float"
        out[f"{cls}.__truediv__"] = [f"(self, other: {scalars}, /) -> {same if degree < 3 or array else 'NLExpr'}",
                                     f"(self, other: {other}, /) -> Any"]
        if array and degree < 3:
            # A matrix product with a constant keeps the degree; one of two
            # arrays follows the ladder of products.
            by_result = {same: ["NDArray[Any]"]}
            for operand in ("MVar", "MLinExpr", "MQuadExpr", "MNLExpr"):
                by_result.setdefault(operation_result("__mul__", cls, operand), []).append(operand)
            sigs = [f"(self, other: {' | '.join(others)}, /) -> {result}" for result, others in by_result.items()]
            out[f"{cls}.__matmul__"] = out[f"{cls}.__rmatmul__"] = sigs + ["(self, other: _SparseMatrix, /) -> Any"]
        if cls in IN_PLACE_CLASSES:
            for op, plain in IN_PLACE.items():
                out[f"{cls}.{op}"] = out[f"{cls}.{plain}"]
    for cls in C_API_EXPRESSIONS:
        # Only a linear expression squares (into a quadratic one).
        square = ["(self, other: Literal[2], mod: None = None, /) -> QuadExpr"] if cls in ("Var", "LinExpr") else []
        out[f"{cls}.__pow__"] = square + [f"(self, other: {OTHER_SCALAR}, mod: None = None, /) -> Any"]
        out[f"{cls}.__rpow__"] = [f"(self, other: {OTHER_SCALAR}, mod: None = None, /) -> Any"]
        out[f"{cls}.__rtruediv__"] = [f"(self, other: {OTHER_SCALAR}, /) -> Any"]
    for cls in C_API_EXPRESSIONS + ("GenExpr",):
        out[f"{cls}.__ne__"] = ["(self, other: object, /) -> bool"]
        out[f"{cls}.__lt__"] = ["(self, other: Never, /) -> bool"]
        out[f"{cls}.__gt__"] = ["(self, other: Never, /) -> bool"]
    # A general expression compares into a constraint temporary; its
    # subclass NLExpr, the one the package makes, says which (an operator's
    # override takes exactly what the base's takes).
    for op in ("__le__", "__ge__"):
        out[f"GenExpr.{op}"] = [re.sub(r"-> TempConstr\[\w+\]$", "-> TempConstr", sig) for sig in out[f"NLExpr.{op}"]]
    out["GenExpr.__eq__"] = ["(self, other: object, /) -> Any"]
    # A temporary has a truth value only as a comparison of two variables by
    # identity (any other raises). An implication's left side is a temporary
    # too, whose own __rshift__ makes it: __rrshift__ takes nothing.
    out["TempConstr.__bool__"] = ["(self, /) -> bool"]
    out["TempConstr.__rrshift__"] = ["(self, other: Never, /) -> TempConstr"]
    return out


@functools.cache
def overloads():
    """{key: [signature, ...]}: the overloads the stubs declare in place of
    an entry's one signature (scripts/api.toml's [overloads] tables), and
    those of the expression classes' operators."""
    with open(TABLE, "rb") as f:
        data = tomllib.load(f).get("overloads", {})
    out = operator_overloads()
    for cls, entries in data.items():
        for name, sigs in entries.items():
            out[f"{cls}.{name}"] = list(sigs)
    return out
