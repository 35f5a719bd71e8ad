"""What a type checker makes of the package's stubs: the attributes of the
library's catalogue are typed on the model, the element handles and their
arrays, the parameters on the model's Params, and the adders return the handle their argument makes, so that a
misspelt attribute, a value read as the wrong type and a write to a result
all fail the check, while the right uses pass; and the types the checker
infers for expressions and added constraints are the ones the package
makes."""

import itertools
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import ruzadeze

pytest.importorskip("mypy")


def mypy(tmp_path, program):
    """The checker's (line, message) pairs for `program` under --strict."""
    path = tmp_path / "program.py"
    path.write_text(program)
    # The checker reads the stubs of the package these tests import; it loads
    # none of its code, so a sanitized run's preloaded runtime stays out.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    out = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-executable",
                          sys.executable, str(path)], capture_output=True, text=True, cwd=tmp_path, env=env,
                         timeout=300)
    found = [(int(n), text) for n, text in re.findall(r"program\.py:(\d+): (?:error|note): (.*)", out.stdout)]
    assert found or out.returncode == 0, out.stdout + out.stderr
    return found, out.stdout + out.stderr

PROGRAM = textwrap.dedent("""\
    import ruzadeze

    m = ruzadeze.Model()
    x = m.addVar(name="x")
    c = m.addLConstr(x, "<", 1.0)
    q = m.addQConstr(x * x <= 1)
    X = m.addMVar(3)
    m.optimize()
    value: float = x.X + m.ObjVal + c.Pi + q.QCSlack
    count: int = m.NumVars + m.Status + x.VBasis
    name: str = x.VarName + c.Sense + m.ModelName
    x.UB = 4.0
    c.RHS = 2.0
    m.ModelSense = -1
    X.LB = 0.0
    total = X.X.sum()
    bad_name = x.Xx                # line 17
    bad_type: str = m.ObjVal       # line 18
    c.Foo = 3                      # line 19
    x.X = 2.0                      # line 20
    m.Foo = 1                      # line 21
    X.Foo = 1                      # line 22
    m.Params.TimeLimit = 10
    m.params.MIPGap = 0.0
    gap: float = m.Params.MIPGap + m.Params.Threads
    log: str = m.Params.LogFile
    m.Params.TimeLimt = 10         # line 27
    threads: str = m.Params.Threads  # line 28
    m.Params.LogFile = 3           # line 29
""")


@pytest.mark.long
@pytest.mark.static_types
def test_catalogue_attributes_are_typed(tmp_path):
    found, text = mypy(tmp_path, PROGRAM)
    assert sorted({n for n, _ in found}) == [17, 18, 19, 20, 21, 22, 27, 28, 29], text
    assert '"Var" has no attribute "Xx"' in text
    assert '"ParamClass" has no attribute "TimeLimt"' in text
    assert 'Property "X" defined in "Var" is read-only' in text


# Each line marked "bad" must fail the check, every other line pass.
ADDERS = textwrap.dedent("""\
    import numpy as np
    import ruzadeze

    m = ruzadeze.Model()
    x, y, b = m.addVar(), m.addVar(), m.addVar(vtype="B")
    X = m.addMVar(3)
    A = np.ones((2, 3))
    m.addConstr(x + 2 * y <= 1).Foo = 3                       # bad
    m.addConstr(x + 2 * y <= 1).RHS = 2.0
    m.addConstr(x * y >= 1).Pi                                # bad: a quadratic row has QCPi
    pi: float = m.addConstr(x * y >= 1).QCPi
    rows: float = m.addConstr(A @ X <= 1).Pi                  # bad: an array of them
    m.addConstr(A @ X <= 1).Pi.sum()
    m.addConstr(X @ X <= 1).QCSense.tolist()
    m.addConstr((b == 1) >> (x + y <= 1)).Foo                 # bad
    m.addConstr((b == 1) >> (x + y <= 1)).GenConstrName = "g"
    m.addConstr((b == 1) >> (X <= 1)).GenConstrName.upper()   # bad: an array of names
    m.addQConstr(x * x <= 1).RHS                              # bad
    m.addQConstr(x + y, "<", 1).RHS = 1.0
    m.addQConstr(x, "<", x * y).QCRHS = 1.0
    m.addLConstr(x * x <= 1)                                  # bad: no linear row
    m.addLConstr(x + y, "<", 1).Pi
    m.addGenConstrIndicator(b, True, x + y <= 2).Foo          # bad
    m.addGenConstrIndicator(b, 1, X <= 2).GenConstrName.tolist()
    m.addMQConstr(np.eye(3), None, "<", 1.0, X, X).QCSlack
    m.addConstr(x + 1)                                        # bad: no comparison
    m.addRange(x * x, 0, 1)                                   # bad: a range is linear
""")


@pytest.mark.long
@pytest.mark.static_types
def test_adders_return_the_handle_their_argument_makes(tmp_path):
    found, text = mypy(tmp_path, ADDERS)
    bad = [n for n, line in enumerate(ADDERS.splitlines(), 1) if "# bad" in line]
    assert sorted({n for n, _ in found}) == bad, text


# Operands by kind: what the checker is told each is, and how a test makes one.
KINDS = {
    "num": ("float", lambda m, s: 2.5),
    "arr": ("NDArray[np.float64]", lambda m, s: np.arange(1.0, 4.0)),
    "var": ("ruzadeze.Var", lambda m, s: m.addVar()),
    "lin": ("ruzadeze.LinExpr", lambda m, s: 2 * m.addVar() + 1),
    "quad": ("ruzadeze.QuadExpr", lambda m, s: m.addVar() * m.addVar()),
    "nl": ("ruzadeze.NLExpr", lambda m, s: (m.addMVar(1) ** 3)[0].item()),
    "mvar": ("ruzadeze.MVar", lambda m, s: m.addMVar(s)),
    "mlin": ("ruzadeze.MLinExpr", lambda m, s: 2 * m.addMVar(s) + 1),
    "mquad": ("ruzadeze.MQuadExpr", lambda m, s: m.addMVar(s) * m.addMVar(s)),
    "mnl": ("ruzadeze.MNLExpr", lambda m, s: m.addMVar(s) ** 3),
}
OURS = [k for k in KINDS if k not in ("num", "arr")]
# (text, kind of the left operand, kind of the right one): every operation
# between two operands one of which is ours, and each comparison added.
CASES = [(f"{l} {op} {r}", l, r) for l, r in itertools.product(KINDS, KINDS) if l in OURS or r in OURS
         for op in ("+", "-", "*")] + [(f"m.addConstr({l} {op} {r})", l, r) for l, r in itertools.product(KINDS, KINDS)
                                        if l in OURS or r in OURS for op in ("<=", ">=", "==")] + [
    (f"{l} {op} {r}", l, r) for l, r in [("mvar", "arr"), ("mlin", "arr"), ("mquad", "arr")] for op in ("@", "/")] + [
    (f"arr @ {r}", "arr", r) for r in ("mvar", "mlin")] + [(f"-{k}", k, k) for k in OURS]


def runtime_type(m, case):
    text, left, right = case
    shape = 3
    ns = {"m": m, left: KINDS[left][1](m, shape), right: KINDS[right][1](m, shape)}
    try:
        return type(eval(text, ns)).__name__
    except Exception:
        return None  # refused: the checker may say anything


@pytest.mark.long
@pytest.mark.static_types
def test_inferred_types_are_the_packages(tmp_path, m):
    # The checker's type of each operation and added constraint is the class
    # the package makes of it, or Any where the stubs do not know it; never
    # another class.
    params = ", ".join(f"{k}: {t}" for k, (t, _) in KINDS.items())
    lines = ["import numpy as np", "from numpy.typing import NDArray", "import ruzadeze", "",
             f"def f(m: ruzadeze.Model, {params}) -> None:"]
    first = len(lines) + 1
    lines += [f"    reveal_type({text})" for text, _, _ in CASES]
    found, text = mypy(tmp_path, "\n".join(lines) + "\n")
    revealed = {n: t for n, t in found if t.startswith("Revealed type is")}
    wrong, known = [], 0
    for i, case in enumerate(CASES):
        got = revealed.get(first + i, "?")
        shown = re.fullmatch(r'Revealed type is "(?:ruzadeze\.\w+\.)?([\w\[\]., ]+)"', got)
        shown = shown.group(1) if shown else got
        actual = runtime_type(m, case)
        if shown == "Any" or actual is None:
            continue
        known += 1
        if shown != actual:
            wrong.append((case[0], shown, actual))
    assert wrong == [], text
    assert known > 0.8 * len(CASES)
    # The checker takes `number == expression` as the number's own comparison,
    # a bool (the interpreter asks the expression when the number declines):
    # addConstr takes it, of a type the stubs cannot know (as of a sum, which
    # starts from the number 0). It refuses only what the package refuses
    # (a product past the quadratic of two scalars, ...).
    refused = {CASES[n - first] for n, t in found if not t.startswith(("Revealed type is", "    "))}
    assert {case[0] for case in refused if runtime_type(m, case) is not None} == set(), text


def test_the_classes_marked_final_are_those_that_cannot_be_subclassed():
    # The stubs mark @final exactly the public classes the interpreter
    # refuses as a base (the element handles).
    stubs = os.path.join(os.path.dirname(ruzadeze.__file__), "_core.pyi")
    with open(stubs, encoding="utf-8") as f:
        marked = set(re.findall(r"^@final\nclass (\w+)", f.read(), re.M))
    refused = set()
    for name in ruzadeze.__all__:
        cls = getattr(ruzadeze, name)
        if isinstance(cls, type):
            try:
                type("Sub", (cls,), {})
            except TypeError:
                refused.add(name)
    assert marked == refused == {"Var", "Constr", "QConstr", "SOS", "GenConstr", "NLConstr"}
