"""Regenerates the type stubs in ruzadeze/ from the built modules.

nanobind's stub generator writes each compiled module's stub; this script then
makes the generated text usable by type checkers: `object` becomes `Any`, the
method descriptors of the expression classes get their signatures, the
element handle classes of `_core` (made as plain classes, which the generator
skips) are written out, the main Model methods get their return types, and
the package stub re-exports the public names. Run it with the built package
importable, then check the result with scripts/check-stubs.py:

    PYTHONPATH=build/dev/stage python scripts/gen-stubs.py
"""

import importlib.machinery
import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PKG = os.path.join(ROOT, "ruzadeze")

HEADER = "# Type stubs of ruzadeze.{0}, checked against the built module by\n# scripts/check-stubs.py.\n\n"

EXCEPTION_STUB = """from typing import Any

__capi__: dict[str, Any]

class ZoltraError(Exception):
    \"\"\"Zoltra exception class\"\"\"

    errno: int

    def __init__(self, errno: int, argument: Any) -> None: ...
    @property
    def message(self) -> str: ...
    @message.setter
    def message(self, value: str) -> None: ...
    def __str__(self) -> str: ...
"""

HANDLES = """class _Handle:
    \"\"\"An element of a model (a variable, a constraint, ...); its attributes
    (for example X, LB, ConstrName) read and set through the model.\"\"\"

    index: int

    def sameAs(self, other: Any) -> bool:
        \"\"\"True when both handles name the same element of the same model.\"\"\"

    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...

class Var(_Handle):
    \"\"\"A variable of a model.\"\"\"

    def __add__(self, other: Any) -> Any: ...
    def __radd__(self, other: Any) -> Any: ...
    def __sub__(self, other: Any) -> Any: ...
    def __rsub__(self, other: Any) -> Any: ...
    def __mul__(self, other: Any) -> Any: ...
    def __rmul__(self, other: Any) -> Any: ...
    def __truediv__(self, other: Any) -> Any: ...
    def __rtruediv__(self, other: Any) -> Any: ...
    def __pow__(self, other: Any) -> Any: ...
    def __rpow__(self, other: Any) -> Any: ...
    def __neg__(self) -> LinExpr: ...
    def __pos__(self) -> Var: ...
    def __eq__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __le__(self, other: Any) -> TempConstr: ...
    def __ge__(self, other: Any) -> TempConstr: ...

class Constr(_Handle):
    \"\"\"A linear constraint of a model.\"\"\"

class QConstr(_Handle):
    \"\"\"A quadratic constraint of a model.\"\"\"

class SOS(_Handle):
    \"\"\"A special ordered set constraint of a model.\"\"\"

class GenConstr(_Handle):
    \"\"\"A general constraint of a model.\"\"\"

class NLConstr(_Handle):
    \"\"\"A nonlinear constraint of a model.\"\"\"
"""

# Signatures of the methods the generator sees only as descriptors.
DESCRIPTORS = {
    "LinExpr": {
        "size": "def size(self) -> int: ...",
        "getVar": "def getVar(self, i: int) -> Var: ...",
        "getCoeff": "def getCoeff(self, i: int) -> float: ...",
        "getConstant": "def getConstant(self) -> float: ...",
        "addConstant": "def addConstant(self, c: float) -> None: ...",
        "addTerms": "def addTerms(self, coeffs: Any, vars: Any) -> None: ...",
        "add": "def add(self, expr: Any, mult: float = 1.0) -> None: ...",
        "remove": "def remove(self, item: Any) -> None: ...",
        "copy": "def copy(self) -> LinExpr: ...",
        "clear": "def clear(self) -> None: ...",
        "getValue": "def getValue(self) -> float: ...",
    },
    "QuadExpr": {
        "size": "def size(self) -> int: ...",
        "getCoeff": "def getCoeff(self, i: int) -> float: ...",
        "getVar1": "def getVar1(self, i: int) -> Var: ...",
        "getVar2": "def getVar2(self, i: int) -> Var: ...",
        "getLinExpr": "def getLinExpr(self) -> LinExpr: ...",
        "getConstant": "def getConstant(self) -> float: ...",
        "addConstant": "def addConstant(self, c: float) -> None: ...",
        "addTerms": "def addTerms(self, coeffs: Any, vars: Any, vars2: Any = None) -> None: ...",
        "add": "def add(self, expr: Any, mult: float = 1.0) -> None: ...",
        "remove": "def remove(self, item: Any) -> None: ...",
        "copy": "def copy(self) -> QuadExpr: ...",
        "clear": "def clear(self) -> None: ...",
        "getValue": "def getValue(self) -> float: ...",
        "quadTerms": "def quadTerms(self) -> Any: ...",
    },
    "NLExpr": {"copy": "def copy(self) -> NLExpr: ..."},
    "tupledict": {"setord": "def setord(self, ord: Any) -> None: ..."},
    "Column": {
        "size": "def size(self) -> int: ...",
        "getCoeff": "def getCoeff(self, i: int) -> float: ...",
        "getConstr": "def getConstr(self, i: int) -> Constr: ...",
        "addTerms": "def addTerms(self, coeffs: Any, constrs: Any) -> None: ...",
        "remove": "def remove(self, item: Any) -> None: ...",
        "clear": "def clear(self) -> None: ...",
        "copy": "def copy(self) -> Column: ...",
    },
}

# Return types of the Model methods users call most.
MODEL_RETURNS = {
    "close": "None", "__enter__": "Model", "__repr__": "str", "__dir__": "list[str]",
    "getVars": "list[Var]", "getConstrs": "list[Constr]", "getSOSs": "list[SOS]", "getQConstrs": "list[QConstr]",
    "getGenConstrs": "list[GenConstr]", "getNLConstrs": "list[NLConstr]", "getJSONSolution": "str",
    "getVarByName": "Var | None", "getConstrByName": "Constr | None", "getConcurrentEnv": "Env",
    "getMultiobjEnv": "Env", "optimizeBatch": "str", "copy": "Model", "addVar": "Var", "addVars": "tupledict",
    "addLConstr": "Constr", "addQConstr": "QConstr", "addRange": "Constr", "addConstrs": "tupledict",
    "getCoeff": "float", "chgCoeff": "None", "getCol": "Column", "getRow": "LinExpr", "getQCRow": "QuadExpr",
    "setObjective": "None", "setObjectiveN": "None", "setPWLObj": "None", "setNLObj": "None",
    "setNLObjAdv": "None", "delNLObj": "None", "setParam": "None", "resetParams": "None", "read": "None",
    "setAttr": "None", "prefetchAttr": "None", "addQPTerms": "None", "delQPTerms": "None", "relax": "Model",
    "fixed": "Model", "presolve": "Model", "dualize": "Model", "feasibility": "Model", "linearize": "Model",
    "singleScenarioModel": "Model", "cbUseSolution": "float", "feasRelaxS": "float", "feasRelax": "float",
    "addMVar": "MVar", "addMConstr": "MConstr", "addMQConstr": "MQConstr", "addSOS": "SOS",
    "addNLConstr": "NLConstr", "addNLConstrAdv": "NLConstr",
}


def compiled_modules():
    suffixes = sorted(importlib.machinery.EXTENSION_SUFFIXES, key=len, reverse=True)
    import ruzadeze

    out = set()
    for entry in os.listdir(os.path.dirname(ruzadeze.__file__)):
        for suffix in suffixes:
            if entry.endswith(suffix):
                out.add(entry[: -len(suffix)])
                break
    return sorted(m for m in out if not m.startswith("_test_"))


def any_types(text):
    text = re.sub(r"-> object( \| None)?:", "-> Any:", text)
    text = re.sub(r": object \| None", ": Any", text)
    text = re.sub(r"(\w): object(?=[,)=])", r"\1: Any", text)
    return text


def core_fixes(text):
    out, cls = [], None
    for line in text.split("\n"):
        m = re.match(r"class (\w+)", line)
        if m:
            cls = m.group(1)
        m = re.match(r"    (\w+): types.MethodDescriptorType = \.\.\.$", line)
        if m:
            sig = DESCRIPTORS.get(cls, {}).get(m.group(1))
            line = "    " + (sig or f"def {m.group(1)}(self, *args: Any, **kwargs: Any) -> Any: ...")
        out.append(line)
    text = "\n".join(out).replace("import types\n", "")
    # The handle classes are plain classes of the package: written out here.
    text = re.sub(r"from ruzadeze import \([^)]*\)\n", "", text, count=1)
    head, sep, rest = text.partition("\nclass ")
    return head.rstrip() + "\n\n\n" + HANDLES + "\n" + sep.lstrip("\n") + rest


def model_fixes(text):
    def fix(m):
        name = m.group(1)
        if name not in MODEL_RETURNS:
            return m.group(0)
        return m.group(0)[: -len("-> Any: ...")] + f"-> {MODEL_RETURNS[name]}: ..."

    return re.sub(r"    def (\w+)\(.*\) -> Any: \.\.\.", fix, text)


def package_stub():
    with open(os.path.join(PKG, "__init__.py"), encoding="utf-8") as f:
        src = f.read()
    by_mod = {}
    for name, mod in re.findall(r'"(\w+)": "ruzadeze\.(\w+)"', src):
        by_mod.setdefault(mod, []).append(name)
    lines = ["# Type stubs of the package's public names, checked against __all__ by",
             "# scripts/check-stubs.py.", "", '"""ruzadeze: build and solve optimization models."""', "",
             "import os", ""]
    for mod in sorted(by_mod):
        names = sorted(by_mod[mod], key=str.lower)
        if len(names) == 1:
            lines.append(f"from ruzadeze.{mod} import {names[0]} as {names[0]}")
        else:
            lines.append(f"from ruzadeze.{mod} import (")
            lines += [f"    {n} as {n}," for n in names]
            lines.append(")")
    lines += ["", "__all__: list[str]", "",
              "def read(filename: str | bytes | os.PathLike[str], env: Env | None = None) -> Model:",
              '    """Reads a model file (MPS or LP, possibly compressed) into a new Model of',
              '    `env`, the default environment when None."""', ""]
    return "\n".join(lines)


def main():
    for module in compiled_modules():
        path = os.path.join(PKG, module + ".pyi")
        if module == "_exception":
            text = EXCEPTION_STUB
        else:
            # Run outside the source tree, whose unbuilt ruzadeze/ folder would
            # shadow the built package; a relative PYTHONPATH is made absolute.
            env = dict(os.environ)
            paths = env.get("PYTHONPATH", "").split(os.pathsep)
            env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in paths if p)
            # The low-level loaders are the whole API of _rawload, all of it
            # named with a leading underscore.
            private = ["-P"] if module == "_rawload" else []
            subprocess.run([sys.executable, "-m", "nanobind.stubgen", "-q", *private, "-m", "ruzadeze." + module,
                            "-o", path], check=True, env=env, cwd=os.path.dirname(os.path.abspath(__file__)))
            with open(path, encoding="utf-8") as f:
                text = any_types(f.read())
            if module == "_core":
                text = core_fixes(text)
            elif module == "_model":
                text = model_fixes(text)
            if "Any" in text and "from typing import Any" not in text:
                joint = "\n" if text.startswith(("import ", "from ")) else "\n\n"
                text = "from typing import Any" + joint + text
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEADER.format(module) + text.rstrip() + "\n")
    with open(os.path.join(PKG, "__init__.pyi"), "w", encoding="utf-8") as f:
        f.write(package_stub())
    open(os.path.join(PKG, "py.typed"), "a").close()


if __name__ == "__main__":
    main()
