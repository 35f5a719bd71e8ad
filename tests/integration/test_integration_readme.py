"""The README's examples run as written, give the answers the README states
(checked against SciPy), and log what the README says they log."""

import math
import os

import pytest
from scipy.optimize import linprog, minimize_scalar

import ruzadeze

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def example(marker, disposes=True):
    """The README's indented code block that holds `marker`, dedented, and
    without its closing `m.dispose()` (the test reads the model first);
    with `disposes` False, a block that leaves its model open, whole."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    # A block is a run of indented lines; blank lines between them belong to it.
    blocks, block, blank = [], [], 0
    for line in text.splitlines() + ["end"]:
        if not line.strip():
            blank += 1
        elif line.startswith("    "):
            block += [""] * (blank if block else 0) + [line[4:]]
            blank = 0
        else:
            if block:
                blocks.append("\n".join(block))
            block, blank = [], 0
    found = [b for b in blocks if marker in b]
    assert len(found) == 1, f"no single README example holds {marker!r}"
    code = found[0].rstrip()
    if not disposes:
        return code
    assert code.endswith("m.dispose()")
    return code[: -len("m.dispose()")]


def test_raw_loading_example(capfd):
    ns = {}
    exec(example("_load_model_memoryview("), ns)
    m = ns["m"]
    try:
        ref = linprog([-1.0, -2.0], A_ub=[[1.0, 1.0], [1.0, 3.0]], b_ub=[4.0, 6.0], method="highs")
        assert m.Status == 2 and m.ObjVal == pytest.approx(-ref.fun)
        assert m.getAttr("X") == pytest.approx(list(ref.x))
    finally:
        m.dispose()


def test_nonlinear_example_answer_and_log(capfd):
    ns = {"ruzadeze": ruzadeze, "ZTR": ruzadeze.ZTR}  # the README's first example imports them
    exec(example('ruzadeze.Model("first-nonlinear")'), ns)
    m = ns["m"]
    try:
        # y = log x and z = sqrt(9 - x^2) at the optimum: one variable left
        ref = minimize_scalar(lambda x: -(math.log(x) + math.sqrt(9.0 - x * x)), bounds=(0.5, 3.0),
                              method="bounded", options={"xatol": 1e-10})
        assert m.ObjVal == pytest.approx(-ref.fun, abs=1e-3)
        assert m.getVarByName("x").X == pytest.approx(ref.x, abs=1e-2)
    finally:
        m.dispose()
    log = capfd.readouterr().out
    # The engine's own log once; the library's check of its answer in one line.
    assert log.count("Solving with the nonlinear engine") == 1
    assert log.count("Solving Time (sec)") == 1
    checks = [line for line in log.splitlines() if line.startswith("Checking the nonlinear engine's answer")]
    assert len(checks) <= 1
    if checks:
        after = log.split(checks[0], 1)[1]
        assert len([line for line in after.splitlines() if line.strip()]) <= 1


def test_guide_examples_run_as_written():
    """The guide's blocks for addVars, the log, callbacks and the IIS, each
    run on the model the one before leaves (the IIS one after a row that
    makes it infeasible)."""
    ns = {"ruzadeze": ruzadeze, "ZTR": ruzadeze.ZTR}
    exec(example('env.setParam("OutputFlag", 0)', disposes=False), ns)
    exec(example("m.addVars(2, 3", disposes=False), ns)
    m = ns["m"]
    m.update()
    assert [ns["x"][1, 2].VarName, ns["opened"]["b"].VarName, ns["rows"][1].ConstrName] == ["x[1,2]", "open[b]", "row[1]"]
    # The callback's x and y: two binaries whose sum the lazy row holds to 1.
    x, y = m.addVar(vtype="B", name="a"), m.addVar(vtype="B", name="b")
    ns.update(x=x, y=y)
    m.setObjective(x + y, ruzadeze.ZTR.MAXIMIZE)
    exec(example("def cb(model, where):", disposes=False), ns)
    assert m.Status == ruzadeze.ZTR.OPTIMAL and m.ObjVal == pytest.approx(1.0)
    m.addConstr(x + y >= 3, name="three")
    exec(example("m.computeIIS()", disposes=False), ns)
    assert ns["rows"] == ["three"]
    assert [b for b in ns["bounds"] if b[1] or b[2]] == [("a", 0, 1), ("b", 0, 1)]
    m.dispose()
    ns["env"].dispose()
