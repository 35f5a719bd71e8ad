"""Regenerates interop/api_docs.hpp from scripts/api.toml, and the type stubs
in ruzadeze/ from the built modules.

The table scripts/api.toml lists every public callable with its signature and
summary; the header made from it gives the bindings what help(),
inspect.signature and __doc__ show. nanobind's stub generator then writes each
compiled module's stub, signatures included; this script makes the generated
text usable by type checkers: `object` becomes `Any`, the methods of the
classes written against the C API get their signatures from the table, the
element handle classes of `_core` (made as plain classes, which the generator
skips) are written out, the catalogue's attributes and the library's
parameters are declared with their types, the methods whose result depends on
their arguments get their overloads (api_table.overloads(): the adders' from
the table, the expression classes' operators from one ladder of degrees),
and the package stub re-exports the public names.
After a change of the table, write the header, build, then write the stubs
with the built package importable, and check the result with
scripts/check-stubs.py:

    python scripts/gen-stubs.py --header
    PYTHONPATH=build/dev/stage python scripts/gen-stubs.py
"""

import importlib.machinery
import os
import re
import subprocess
import sys

import api_table

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PKG = os.path.join(ROOT, "ruzadeze")

HEADER = "# Type stubs of ruzadeze.{0}, checked against the built module by\n# scripts/check-stubs.py.\n\n"

EXCEPTION_STUB = """from typing import Any

__capi__: dict[str, Any]

class ZoltraError(Exception):
    \"\"\"Zoltra exception class\"\"\"

    errno: int

    def __init__{init_sig}:
        \"\"\"{init_doc}\"\"\"

    @property
    def message{message_sig}:
        \"\"\"{message_doc}\"\"\"

    @message.setter
    def message(self, value: str) -> None: ...
    def __str__(self) -> str: ...
"""

# The element handles: none can be subclassed. Their operators are typed
# by api_table.overloads() in place of the `...` lines here.
HANDLES = """class _Handle:
    \"\"\"An element of a model (a variable, a constraint, ...); its attributes
    (for example X, LB, ConstrName) read and set through the model.\"\"\"

    index: int

    def __new__{handle_new}: ...
    def __cindex__(self) -> int:
        \"\"\"The element's index in the solver model.\"\"\"
    def sameAs{same_as}:
        \"\"\"True when both handles name the same element of the same model.\"\"\"

@final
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
    def __eq__(self, other: Any) -> Any: ...
    def __ne__(self, other: Any) -> Any: ...
    def __le__(self, other: Any) -> Any: ...
    def __ge__(self, other: Any) -> Any: ...
    def __lt__(self, other: Any) -> Any: ...
    def __gt__(self, other: Any) -> Any: ...
    def __hash__(self) -> int: ...

@final
class Constr(_Handle):
    \"\"\"A linear constraint of a model.\"\"\"

@final
class QConstr(_Handle):
    \"\"\"A quadratic constraint of a model.\"\"\"

@final
class SOS(_Handle):
    \"\"\"A special ordered set constraint of a model.\"\"\"

@final
class GenConstr(_Handle):
    \"\"\"A general constraint of a model.\"\"\"

@final
class NLConstr(_Handle):
    \"\"\"A nonlinear constraint of a model.\"\"\"
"""

# Return types and signatures of the callables come from scripts/api.toml,
# through the modules built with interop/api_docs.hpp; the methods of the
# classes written against the C API (which the generator sees only as
# descriptors) are written from the table here.
TABLE = api_table.load()


def indented(doc, indent="        "):
    """A docstring's text for a stub, its later lines indented."""
    return doc.replace("\n", "\n" + indent).replace("\n" + indent + "\n", "\n\n")


def exception_stub():
    """The stub of _exception: ZoltraError's constructor and message from the
    table."""
    init, message = TABLE["ZoltraError.__init__"], TABLE["ZoltraError.message"]
    return EXCEPTION_STUB.format(init_sig=init[0], init_doc=indented(init[1]), message_sig=message[0],
                                 message_doc=indented(message[1]))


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


def binding_fixes(module, text):
    """Writes out the methods the generator shows as plain attributes (the
    methods whose binding errors read as the interpreter's own, wrapped in
    objects of another type), from the signature the built method shows."""
    mod = importlib.import_module("ruzadeze." + module)
    out, cls = [], None
    for line in text.split("\n"):
        m = re.match(r"class (\w+)", line)
        if m:
            cls = getattr(mod, m.group(1), None)
        m = re.match(r"    (\w+): ruzadeze\.method = \.\.\.$", line)
        if m and cls is not None:
            fn = vars(cls)[m.group(1)]
            sig = fn.__doc__.split("\n")[0]
            doc = fn.__nb_signature__[0][1]
            line = f"    def {sig}:" + (f'\n        """{doc}"""' if doc else " ...")
        out.append(line)
    return "\n".join(out)


def core_fixes(text):
    out, cls = [], None
    for line in text.split("\n"):
        m = re.match(r"class (\w+)", line)
        if m:
            cls = m.group(1)
        m = re.match(r"    (\w+): types.MethodDescriptorType = \.\.\.$", line)
        if m:
            entry = TABLE.get(f"{cls}.{m.group(1)}")
            if entry:
                doc = entry[1].replace("\n", "\n        ").replace("\n        \n", "\n\n")
                line = f"    def {m.group(1)}{entry[0]}:\n        \"\"\"{doc}\"\"\""
            else:
                line = f"    def {m.group(1)}(self, *args: Any, **kwargs: Any) -> Any: ..."
        out.append(line)
    text = "\n".join(out).replace("import types\n", "")
    text = constructor_fixes(text)
    # A constraint temporary's type names the constraint that Model.addConstr
    # makes of it (TempConstr[Constr] for a linear comparison, ...): a type
    # the stubs alone know, the interpreter's class takes no parameter.
    text = text.replace("\nclass TempConstr:\n", "\nclass TempConstr(Generic[_K]):\n", 1)
    # A tupledict's type names its values (tupledict[Var] of addVars): the
    # interpreter's class is a plain dict subclass.
    text = text.replace("\nclass tupledict(dict):\n", "\nclass tupledict(dict[Any, _V]):\n", 1)
    # The handle classes are plain classes of the package: written out here.
    text = re.sub(r"from ruzadeze import \([^)]*\)\n", "", text, count=1)
    head, sep, rest = text.partition("\nclass ")
    return head.rstrip() + "\n\n\n" + handles_text() + "\n" + sep.lstrip("\n") + rest


def new_signature(sig):
    """The table's signature of a constructor, "(self, ...) -> None", as
    the signature of __new__, which takes the arguments in a class written
    against the C API."""
    return re.sub(r"^\(self\b", "(cls", sig).replace(") -> None", ") -> Self")


def constructor_fixes(text):
    """Declares the constructor of each class written against the C API
    (whose signature the generator puts in the class docstring only) with
    the table's signature, after the class docstring: as its __new__, which
    takes the arguments (its __init__ is object's)."""
    for cls in api_table.C_API_CLASSES:
        entry = TABLE.get(f"{cls}.__init__")
        m = re.search(rf'\nclass {cls}\b[^\n]*:\n    """.*?"""\n', text, flags=re.S)
        if entry is None or m is None:
            continue
        text = text[:m.end()] + f"\n    def __new__{new_signature(entry[0])}: ...\n" + text[m.end():]
    return text


def new_fixes(text):
    """Declares __new__ with the table's signature in the classes whose
    __new__ takes the constructor's arguments (the generator shows their
    __init__ alone), before their __init__."""
    for key, (sig, _) in TABLE.items():
        cls, _, name = key.rpartition(".")
        if name != "__new__":
            continue
        m = re.search(rf"^class {cls}\b.*?^    def __init__\(", text, flags=re.M | re.S)
        if m and "    def __new__(" not in m.group(0):
            start = m.end() - len("    def __init__(")
            text = text[:start] + f"    def __new__{sig}: ...\n\n" + text[start:]
    return text


# The classes written in C whose instances hold fields of their own: no
# other such class can be a base beside them (stubtest checks the list
# against the built classes).
DISJOINT_BASES = ("Env", "LinExpr", "QuadExpr", "NLExpr", "TempConstr", "Column")
# The metaclass of the classes the binding library makes (nanobind's
# nb_type), which has no stubs of its own.
BINDING_TYPE = '''class _BindingType(type):
    """The metaclass of the classes the binding library makes."""
'''


def class_fixes(module, text):
    """Marks the disjoint bases, and names the metaclass of each class whose
    metaclass is not `type`."""
    mod = importlib.import_module("ruzadeze." + module)
    for cls in DISJOINT_BASES:
        text = re.sub(rf"^class {cls}\b", f"@disjoint_base\nclass {cls}", text, count=1, flags=re.M)
    custom = []
    for m in re.finditer(r"^class (\w+)(\([^)]*\))?:", text, flags=re.M):
        runtime = getattr(mod, m.group(1), None)
        if isinstance(runtime, type) and type(runtime) is not type:
            custom.append(m.group(1))
    for cls in custom:
        text = re.sub(rf"^class {cls}:", f"class {cls}(metaclass=_BindingType):", text, count=1, flags=re.M)
    if custom:
        head, sep, rest = text.partition("\nclass ")
        text = head.rstrip() + "\n\n" + BINDING_TYPE + "\n" + sep + rest
    return text


def handles_text():
    """The handle classes, each with its docstring from the table and the
    catalogue's attributes of its kind."""
    table = api_table.load()
    # Every handle class has the same sameAs (the table's entry of each).
    text = HANDLES.replace("{same_as}", table["Var.sameAs"][0]).replace("{handle_new}",
                                                                        new_signature(table["Var.__init__"][0]))
    for cls in ("Var", "Constr", "QConstr", "SOS", "GenConstr", "NLConstr"):
        doc = table[cls + ".__init__"][1].replace("\n", "\n    ").replace("\n    \n", "\n\n")
        attrs = api_table.attribute_stub(cls)
        text = re.sub(rf'(class {cls}\(_Handle\):\n    )""".*?"""\n', lambda m: m.group(1) + '"""' + doc + '"""\n\n' +
                      attrs + "\n", text, count=1, flags=re.S)
    return text


def attribute_fixes(text):
    """Declares the catalogue's attributes on the model and the array
    classes, the parameters on ParamClass and the job attributes on Batch,
    in place of the catch-all __getattr__ and __setattr__ the generator
    shows: a type checker then knows each attribute's and parameter's type,
    and refuses a name the catalogue or the lists lack."""
    out, cls = [], None
    for line in text.split("\n"):
        m = re.match(r"class (\w+)", line)
        if m:
            cls = m.group(1)
        if cls in api_table.ATTRIBUTE_CLASSES or cls in ("ParamClass", "Batch"):
            if re.match(r"    def __getattr__\(self, name: \w+\) -> Any: \.\.\.$", line):
                out.append(api_table.attribute_stub(cls))
                continue
            if re.match(r"    def __setattr__\(self, name: \w+, value: Any\) -> None: \.\.\.$", line):
                if out and out[-1] == "":
                    out.pop()
                continue
        out.append(line)
    text = "\n".join(out)
    if "NDArray[Any]" in text:
        text = text.replace("from typing import Any\n", "from typing import Any\nfrom numpy.typing import NDArray\n", 1)
    return text


def overload_lines(name, sigs, doc):
    """The stub lines of a method typed by `sigs`: one def, or one
    @overload def each; the docstring `doc` (lines, or None) goes on the
    first."""
    out = []
    for i, sig in enumerate(sigs):
        # NumPy's stubs have `array >= x` make an array of truth values for
        # any x, which overlaps the comparison of an array class with an
        # array; at run time NumPy leaves it to the array class, whose
        # __array_ufunc__ is None.
        ignore = "  # type: ignore[misc]" if name in ("__le__", "__ge__") and "NDArray[Any] |" in sig else ""
        if len(sigs) > 1:
            out.append("    @overload")
        if i == 0 and doc:
            out.append(f"    def {name}{sig}:{ignore}")
            out += doc
        else:
            out.append(f"    def {name}{sig}: ...{ignore}")
    return out


def overload_fixes(text):
    """Writes the methods that api_table.overloads() types (the adders
    whose result depends on their arguments, the expression classes'
    operators) with those signatures, in place of the one the generator
    shows; each keeps its docstring."""
    table = api_table.overloads()
    lines, out, cls, i = text.split("\n"), [], None, 0
    while i < len(lines):
        line = lines[i]
        i += 1
        m = re.match(r"class (\w+)", line)
        if m:
            cls = m.group(1)
        m = re.match(r"    def (\w+)\(", line)
        key = m and f"{cls}.{m.group(1)}"
        if key not in table:
            out.append(line)
            continue
        doc = None
        if line.split("  # ")[0].endswith(":"):
            # The docstring's lines, up to the one that closes it (the
            # first, unless it holds the opening quotes alone or no more).
            doc = [lines[i]]
            i += 1
            while not (doc[-1].rstrip().endswith('"""') and (len(doc) > 1 or len(doc[0].strip()) > 3)):
                doc.append(lines[i])
                i += 1
        out += overload_lines(m.group(1), table[key], doc)
    return "\n".join(out)


# A protocol that SciPy's sparse matrices and arrays meet: the constant
# operand the array classes take besides NumPy's arrays and numbers.
SPARSE = '''

class _SparseMatrix(Protocol):
    """A SciPy sparse matrix or array."""

    @property
    def shape(self) -> tuple[int, ...]: ...
    def tocoo(self) -> Any: ...
'''


def strict_fixes(text):
    """Makes the generator's text pass a type checker's strict mode: types
    given their arguments, the slots it shows without annotations annotated,
    an unhashable class's `__hash__` declared as a type checker expects, no
    re-export of another module's private names (which that module's stub
    does not declare)."""
    text = text.replace("__capi__: dict = ...", "__capi__: dict[str, Any]")
    text = re.sub(r"^(\s*)__slots__: tuple = \(\)$", r"\1__slots__: tuple[str, ...] = ()", text, flags=re.M)
    # An unhashable class overrides object's __hash__ (a subclass of one
    # overrides nothing).
    text = re.sub(r"^(class \w+:\n(?:(?!class ).*\n)*?\s*)__hash__: None = None$",
                  r"\1__hash__: ClassVar[None]  # type: ignore[assignment]", text, flags=re.M)
    text = re.sub(r"^(\s*)__hash__: None = None$", r"\1__hash__: ClassVar[None]", text, flags=re.M)
    text = text.replace("def __dir__(self) -> list:", "def __dir__(self) -> list[str]:")
    text = re.sub(r"^(\s*def __(?:repr|str)__\(self, /\)):$", r"\1 -> str:", text, flags=re.M)
    text = re.sub(r"^    _\w+ as _\w+,?\n", "", text, flags=re.M)
    text = re.sub(r"^from [\w.]+ import _\w+ as _\w+\n", "", text, flags=re.M)
    text = re.sub(r",\n\)", "\n)", text)
    # The package itself is imported only for names it qualifies.
    used = [line for line in text.split("\n") if not line.startswith(("import ", "from "))]
    if not re.search(r"\bruzadeze\.\w", "\n".join(used)):
        text = re.sub(r"^import ruzadeze\n", "", text, flags=re.M)
    return text


def typing_imports(text):
    """Completes the stub's import of `typing` with what its overloads and
    generic classes use, imports `os` where a signature names os.PathLike,
    and declares the protocol of sparse operands where they are taken."""
    if "_SparseMatrix" in text:
        head, sep, rest = text.partition("\nclass ")
        text = head.rstrip() + "\n" + SPARSE + "\n" + sep + rest
    names = ["Any"] + [n for n, used in (("ClassVar", "ClassVar[" in text), ("Generic", "(Generic[" in text),
                                         ("Literal", "Literal[" in text), ("Never", ": Never" in text),
                                         ("Protocol", "(Protocol)" in text), ("SupportsFloat", "SupportsFloat" in text),
                                         ("Self", "-> Self" in text), ("final", "@final" in text),
                                         ("overload", "@overload" in text)) if used]
    text = text.replace("from typing import Any\n", f"from typing import {', '.join(names)}\n", 1)
    if "Generic[_K]" in text:
        head, sep, rest = text.partition("\n\n\n")
        text = (head + "\n\nfrom typing_extensions import TypeVar\n\n# The constraint a temporary becomes; any "
                "when unknown.\n_K = TypeVar(\"_K\", default=Any)\n# The values of a tupledict; any when unknown.\n"
                "_V = TypeVar(\"_V\", default=Any)" + sep + rest)
    # The abstract collections and NumPy's array type the table's
    # signatures name.
    used = [n for n in ("Callable", "Iterable", "Mapping", "Sequence") if re.search(rf"\b{n}\[", text)]
    extra = f"from collections.abc import {', '.join(used)}\n" if used else ""
    if "NDArray[" in text and "from numpy.typing import NDArray" not in text:
        extra += "from numpy.typing import NDArray\n"
    if re.search(r"\bos\.PathLike\b", text) and not re.search(r"^import os$", text, flags=re.M):
        extra = "import os\n" + extra
    if extra:
        text = text.replace("from typing import ", extra + "from typing import ", 1)
    if "@disjoint_base" in text:
        text = text.replace("from typing import ", "from typing_extensions import disjoint_base\nfrom typing import ", 1)
    return text


def public_homes():
    """{public class name: the module that defines it}."""
    with open(os.path.join(PKG, "__init__.py"), encoding="utf-8") as f:
        src = f.read()
    return {name: mod for name, mod in re.findall(r'"(\w+)": "ruzadeze\.(\w+)"', src)}


def import_used_classes(module, text):
    """Imports the package's classes that the signatures name but the stub
    neither defines nor imports."""
    homes = public_homes()
    used = set()
    for line in text.split("\n"):
        if line.lstrip().startswith("def "):
            used.update(w for w in re.findall(r"(?<![\w.])[A-Za-z_]\w*", line) if w in homes)
    known = set(re.findall(r"^class (\w+)", text, re.M)) | set(re.findall(r"\b(\w+) as \1\b", text))
    missing = sorted(n for n in used - known if homes[n] != module)
    if not missing:
        return text
    lines = [f"from ruzadeze.{homes[n]} import {n}" for n in missing]
    head, sep, rest = text.partition("from typing import Any\n")
    return head + sep + "\n".join(lines) + "\n" + rest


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
    sig, doc = TABLE["read"]
    # The value itself, as the package computes it: a type checker reads a
    # star import's names from it.
    names = sorted([*(n for names in by_mod.values() for n in names), "read"])
    lines += ["", "__all__ = ["] + [f'    "{n}",' for n in names] + ["]", "", f"def read{sig}:",
                                                                    f'    """{indented(doc, "    ")}"""', ""]
    return "\n".join(lines)


READ_DOC = re.compile(r'(\ndef read\(filename, env=None\):\n    """)(.*?)(""")', re.S)


def read_docstring(src):
    """The package's __init__.py with the docstring of `read` (a function
    of the package's own Python) made from the table."""
    doc = indented(TABLE["read"][1], "    ")
    return READ_DOC.sub(lambda m: m.group(1) + doc + m.group(3), src, count=1)


def write_read_docstring():
    path = os.path.join(PKG, "__init__.py")
    with open(path, encoding="utf-8") as f:
        src = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(read_docstring(src))


def main():
    api_table.write_header()
    write_read_docstring()
    if "--header" in sys.argv[1:]:
        return
    for module in compiled_modules():
        path = os.path.join(PKG, module + ".pyi")
        if module == "_exception":
            text = exception_stub()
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
                text = any_types(binding_fixes(module, f.read()))
            if module == "_core":
                text = core_fixes(text)
            text = strict_fixes(text)
            text = class_fixes(module, new_fixes(text))
            if "Any" in text and "from typing import Any" not in text:
                joint = "\n" if text.startswith(("import ", "from ")) else "\n\n"
                text = "from typing import Any" + joint + text
            text = overload_fixes(text)
            text = attribute_fixes(text)
            text = import_used_classes(module, text)
            text = typing_imports(text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(HEADER.format(module) + text.rstrip() + "\n")
    with open(os.path.join(PKG, "__init__.pyi"), "w", encoding="utf-8") as f:
        f.write(package_stub())
    open(os.path.join(PKG, "py.typed"), "a").close()


if __name__ == "__main__":
    main()
