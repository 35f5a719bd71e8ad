"""Models the linear engine cannot solve exactly go to the nonlinear engine:
quadratic rows, integer and non-convex quadratic objectives, expression
trees, general constraints. Each optimum below is proved by hand, by
enumeration or by a dense grid."""

import itertools
import math
import os
import time

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine, run_without_engine_hint as _run
from support.model import pool_objs

pytestmark = [
    needs_nl_engine,
    # The function-constraint adders are deprecated but still solved.
    pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning"),
]

OPS = {"+": ZTR.OPCODE_PLUS, "-": ZTR.OPCODE_MINUS, "*": ZTR.OPCODE_MULTIPLY, "/": ZTR.OPCODE_DIVIDE,
       "neg": ZTR.OPCODE_UMINUS, "sq": ZTR.OPCODE_SQUARE, "sqrt": ZTR.OPCODE_SQRT, "sin": ZTR.OPCODE_SIN,
       "cos": ZTR.OPCODE_COS, "tan": ZTR.OPCODE_TAN, "pow": ZTR.OPCODE_POW, "exp": ZTR.OPCODE_EXP,
       "log": ZTR.OPCODE_LOG, "log2": ZTR.OPCODE_LOG2, "log10": ZTR.OPCODE_LOG10,
       "logistic": ZTR.OPCODE_LOGISTIC}


def tree(node):
    """(op, child, ...) with Var and number leaves -> (opcode, data, parent)."""
    op, data, parent = [], [], []

    def walk(n, p):
        i = len(op)
        parent.append(p)
        if isinstance(n, tuple):
            op.append(OPS[n[0]])
            data.append(-1.0)
            for c in n[1:]:
                walk(c, i)
        elif isinstance(n, (int, float)):
            op.append(ZTR.OPCODE_CONSTANT)
            data.append(float(n))
        else:
            op.append(ZTR.OPCODE_VARIABLE)
            data.append(n)
    walk(node, -1)
    return op, data, parent


def solved(md, value, tol=1e-4):
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(value, abs=tol, rel=tol)
    assert md.ObjBound == pytest.approx(value, abs=10 * tol, rel=10 * tol)
    assert md.SolCount >= 1


# ---- quadratic models ----------------------------------------------------------------


def test_ball_constraint(m):
    x = m.addVar(lb=-2, ub=2)
    y = m.addVar(lb=-2, ub=2)
    m.setObjective(x + y, ZTR.MAXIMIZE)
    m.addQConstr(x * x + y * y <= 1)
    solved(m, math.sqrt(2))
    assert (x.X, y.X) == pytest.approx((math.sqrt(0.5), math.sqrt(0.5)), abs=1e-3)
    assert m.MIPGap <= 1e-4


def test_outside_a_circle(m):
    # min x + y over [0, 3]^2 outside the circle of radius 2: (2, 0) or (0, 2).
    x, y = m.addVar(ub=3), m.addVar(ub=3)
    m.addQConstr(x * x + y * y >= 4)
    m.setObjective(x + y)
    solved(m, 2.0)


@pytest.mark.parametrize("sense, q, lo, hi, best", [
    (ZTR.MINIMIZE, lambda x, y: x * y, (-1, -1), (2, 2), -2.0),
    (ZTR.MINIMIZE, lambda x, y: x * x - y * y, (-1, -2), (1, 1), -4.0),
    (ZTR.MAXIMIZE, lambda x, y: x * x + y * y - x, (-1, 0), (1, 2), 6.0),
])
def test_nonconvex_quadratic_objective(m, sense, q, lo, hi, best):
    x = m.addVar(lb=lo[0], ub=hi[0])
    y = m.addVar(lb=lo[1], ub=hi[1])
    m.setObjective(q(x, y), sense)
    solved(m, best)
    # A dense grid agrees (the optimum of these lies at a corner).
    g = np.linspace(lo[0], hi[0], 301)[:, None], np.linspace(lo[1], hi[1], 301)[None, :]
    vals = q(*g)
    assert (vals.min() if sense == ZTR.MINIMIZE else vals.max()) == pytest.approx(best)


def test_pooling(m):
    # A classic pooling model: crudes A (quality 3, cost 6) and B (1, 16)
    # blend in a pool of quality p; crude C (2, 10) goes straight to the
    # products X (price 9, quality <= 2.5, demand <= 100) and Y (15, 1.5,
    # 200). Best: B alone fills the pool (p = 1) for Y with C: profit 400.
    a, b, px, py, cx, cy = (m.addVar(ub=300) for _ in range(6))
    p = m.addVar(lb=1, ub=3)
    m.addConstr(a + b == px + py)
    m.addQConstr(p * px + p * py == 3 * a + b)
    m.addConstr(px + cx <= 100)
    m.addConstr(py + cy <= 200)
    m.addQConstr(p * px + 2 * cx <= 2.5 * px + 2.5 * cx)
    m.addQConstr(p * py + 2 * cy <= 1.5 * py + 1.5 * cy)
    m.setObjective(9 * (px + cx) + 15 * (py + cy) - 6 * a - 16 * b - 10 * (cx + cy), ZTR.MAXIMIZE)
    solved(m, 400.0)


def test_miqp(m):
    # Nearest integer point to (2.6, 1.4): (3, 1).
    x = m.addVar(ub=5, vtype="I")
    y = m.addVar(ub=5, vtype="I")
    m.setObjective(x * x - 5.2 * x + y * y - 2.8 * y + 8.72)
    solved(m, 0.32)
    assert (x.X, y.X) == pytest.approx((3, 1))


def test_nonconvex_miqp(m):
    x = m.addVar(ub=10, vtype="I")
    y = m.addVar(ub=10, vtype="I")
    m.addConstr(x + y <= 5)
    m.setObjective(x * y + 0.1 * x, ZTR.MAXIMIZE)
    best = max(i * j + 0.1 * i for i in range(11) for j in range(11) if i + j <= 5)
    solved(m, best)


def test_miqcp(m):
    x = m.addVar(lb=-5, ub=5, vtype="I")
    y = m.addVar(lb=-5, ub=5, vtype="I")
    m.addQConstr(x * x + 2 * y * y <= 11)
    m.setObjective(2 * x + 3 * y, ZTR.MAXIMIZE)
    best = max(2 * i + 3 * j for i in range(-5, 6) for j in range(-5, 6) if i * i + 2 * j * j <= 11)
    solved(m, best)
    assert m.NodeCount >= 0 and m.IterCount >= 0 and m.Runtime >= 0


# ---- expression trees ------------------------------------------------------------------


def nl_obj(m, node, sense=ZTR.MINIMIZE):
    m.setObjective(0, sense)
    m.setNLObjAdv(*tree(node))


@pytest.mark.parametrize("make, sense, lo, hi, f", [
    (lambda x: ("-", ("exp", x), ("*", 2, x)), ZTR.MINIMIZE, -5, 5, lambda x: np.exp(x) - 2 * x),
    (lambda x: ("-", ("log", x), ("/", x, 3)), ZTR.MAXIMIZE, 0.1, 10, lambda x: np.log(x) - x / 3),
    (lambda x: ("+", ("sin", x), ("*", 0.1, x)), ZTR.MINIMIZE, 0, 10, lambda x: np.sin(x) + 0.1 * x),
    (lambda x: ("+", ("cos", x), ("/", x, 10)), ZTR.MAXIMIZE, 1, 8, lambda x: np.cos(x) + x / 10),
    (lambda x: ("+", x, ("/", 1, x)), ZTR.MINIMIZE, 0.1, 10, lambda x: x + 1 / x),
    (lambda x: ("+", ("-", ("pow", x, 4), ("*", 3, ("sq", x))), x), ZTR.MINIMIZE, -2, 2,
     lambda x: x ** 4 - 3 * x ** 2 + x),
    (lambda x: ("-", ("sqrt", x), ("*", 0.25, x)), ZTR.MAXIMIZE, 0, 9, lambda x: np.sqrt(x) - 0.25 * x),
    (lambda x: ("-", ("+", ("log2", x), ("log10", x)), ("*", 0.1, x)), ZTR.MAXIMIZE, 0.5, 20,
     lambda x: np.log2(x) + np.log10(x) - 0.1 * x),
    (lambda x: ("-", ("logistic", x), ("*", 0.1, ("sq", x))), ZTR.MAXIMIZE, -4, 4,
     lambda x: 1 / (1 + np.exp(-x)) - 0.1 * x * x),
    (lambda x: ("+", ("neg", ("tan", x)), ("*", 2, x)), ZTR.MAXIMIZE, 0, 1.4, lambda x: -np.tan(x) + 2 * x),
    (lambda x: ("pow", 2, x), ZTR.MAXIMIZE, -1, 3, lambda x: 2.0 ** x),
])
def test_nonlinear_objective_on_an_interval(m, make, sense, lo, hi, f):
    x = m.addVar(lb=lo, ub=hi)
    nl_obj(m, make(x), sense)
    grid = f(np.linspace(lo, hi, 2_000_001))
    best = grid.min() if sense == ZTR.MINIMIZE else grid.max()
    solved(m, best, tol=1e-5)
    assert f(np.array([x.X]))[0] == pytest.approx(best, abs=1e-5)


def test_nonlinear_constraints(m):
    # max x subject to tan(x) <= 1 and logistic(x) <= 0.8 on [0, 1.5]: pi/4.
    x = m.addVar(ub=1.5)
    m.addNLConstrAdv(*tree(("tan", x)), "<", 1.0)
    m.addNLConstrAdv(*tree(("logistic", x)), "<", 0.8)
    m.setObjective(x, ZTR.MAXIMIZE)
    solved(m, math.pi / 4)


def test_minlp(m):
    # min e^x - 20 x over the integers 0..10: x = 3.
    x = m.addVar(ub=10, vtype="I")
    nl_obj(m, ("-", ("exp", x), ("*", 20, x)))
    solved(m, math.exp(3) - 60)
    assert x.X == pytest.approx(3)


def test_nonlinear_objective_adds_to_the_linear_one(m):
    # min x + y + (x - 1)^2 e^y over [0, 3] x [0, 2]: y = 0, x = 0.5.
    x, y = m.addVar(ub=3), m.addVar(ub=2)
    m.setObjective(x + y + 0.0)
    m.setNLObjAdv(*tree(("*", ("sq", ("-", x, 1)), ("exp", y))))
    solved(m, 0.75)


# ---- general constraints ---------------------------------------------------------------


def test_indicator_over_unbounded_variables(m):
    # b = 1 forces x <= 2, b = 0 forces x <= 4; max x + 3b: b = 1, x = 2.
    b = m.addVar(vtype="B")
    x = m.addVar(lb=-float("inf"))
    y = m.addVar(lb=-float("inf"))
    m.addGenConstrIndicator(b, 1, x, "<", 2)
    m.addGenConstrIndicator(b, 0, x + 0 * y, "<", 4)
    m.addGenConstrIndicator(b, 0, y - x, "=", 0)
    m.addConstr(y <= 10)
    m.setObjective(x + 3 * b, ZTR.MAXIMIZE)
    solved(m, 5.0)
    assert b.X == pytest.approx(1)


@pytest.mark.parametrize("kind, best", [("and", 0.1), ("or", 0.6)])
def test_and_or(m, kind, best):
    a, b, r = (m.addVar(vtype="B") for _ in range(3))
    (m.addGenConstrAnd if kind == "and" else m.addGenConstrOr)(r, [a, b])
    m.setObjective(r - 0.5 * a - 0.4 * b, ZTR.MAXIMIZE)
    solved(m, best)


def test_abs_max_min(m):
    x = m.addVar(lb=-3, ub=2)
    t = m.addVar()
    m.addGenConstrAbs(t, x)
    u, v = m.addVar(ub=5), m.addVar(ub=5)
    hi, lo = m.addVar(lb=-10), m.addVar(lb=-10)
    m.addConstr(u + v == 5)
    m.addGenConstrMax(hi, [u, v], constant=1.0)
    m.addGenConstrMin(lo, [u, v])
    # max |x| - max(u, v) + min(u, v): x = -3 and u = v = 2.5.
    m.setObjective(t - hi + lo, ZTR.MAXIMIZE)
    solved(m, 3.0)


@pytest.mark.parametrize("add, lo, hi, f", [
    (lambda m, x, y: m.addGenConstrExp(x, y), -5, 5, np.exp),
    (lambda m, x, y: m.addGenConstrExpA(x, y, 3.0), -2, 2, lambda x: 3.0 ** x),
    (lambda m, x, y: m.addGenConstrLog(x, y), 0.5, 6, np.log),
    (lambda m, x, y: m.addGenConstrLogA(x, y, 2.0), 0.5, 6, np.log2),
    (lambda m, x, y: m.addGenConstrPow(x, y, 1.5), 0, 4, lambda x: x ** 1.5),
    (lambda m, x, y: m.addGenConstrSin(x, y), 0, 6, np.sin),
    (lambda m, x, y: m.addGenConstrCos(x, y), 0, 6, np.cos),
    (lambda m, x, y: m.addGenConstrTan(x, y), -1, 1, np.tan),
    (lambda m, x, y: m.addGenConstrLogistic(x, y), -3, 3, lambda x: 1 / (1 + np.exp(-x))),
    (lambda m, x, y: m.addGenConstrPoly(x, y, [1, 0, -3, 0]), -2, 3, lambda x: x ** 3 - 3 * x),
])
def test_function_constraints(m, add, lo, hi, f):
    # min f(x) - 0.7 x through y = f(x).
    x = m.addVar(lb=lo, ub=hi)
    y = m.addVar(lb=-100, ub=100)
    add(m, x, y)
    m.setObjective(y - 0.7 * x)
    g = np.linspace(lo, hi, 2_000_001)
    best = (f(g) - 0.7 * g).min()
    solved(m, best, tol=1e-5)


def test_norm(m):
    x, y = m.addVar(lb=-5, ub=5), m.addVar(lb=-5, ub=5)
    n2, n1, ninf = m.addVar(), m.addVar(), m.addVar()
    m.addGenConstrNorm(n2, [x, y], 2.0)
    m.addGenConstrNorm(n1, [x, y], 1.0)
    m.addGenConstrNorm(ninf, [x, y], float("inf"))
    m.addConstr(x == 3)
    m.addConstr(y == -4)
    m.setObjective(n2 + 10 * n1 + 100 * ninf)
    solved(m, 5 + 70 + 400)


# ---- results, refusals, loading ------------------------------------------------------


def test_pool_and_infeasible(m):
    x = m.addVar(lb=-1, ub=1)
    y = m.addVar(lb=-1, ub=1)
    q = m.addQConstr(x * x + y * y >= 3)
    m.setObjective(x)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    assert m.SolCount == 0
    m.remove(q)
    m.addQConstr(x * x + y * y <= 1)
    m.setObjective(x * y)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(-0.5, abs=1e-5)
    objs = pool_objs(m)
    assert objs[0] == pytest.approx(-0.5, abs=1e-5) and objs == sorted(objs)


def test_slacks_and_no_duals(m):
    x = m.addVar(lb=-1, ub=1)
    y = m.addVar(lb=-1, ub=1)
    c = m.addConstr(x + y <= 1)
    q = m.addQConstr(x * x + y * y <= 1)
    m.setObjective(x * y)
    m.optimize()
    assert m.ObjVal == pytest.approx(-0.5, abs=1e-6)
    assert c.Slack == pytest.approx(1 - x.X - y.X)
    assert q.QCSlack == pytest.approx(1 - x.X ** 2 - y.X ** 2, abs=1e-9)
    assert m.MaxVio <= 1e-6
    # Duals of a non-convex model are not available.
    for obj, name in [(c, "Pi"), (q, "QCPi"), (x, "RC")]:
        with pytest.raises(AttributeError, match=f"Unable to retrieve attribute '{name}'"):
            getattr(obj, name)


def test_log_names_the_engine(m):
    lines = []
    x = m.addVar(ub=2, vtype="I")
    m.setObjective(x * x - 3 * x)
    m.params.OutputFlag = 1

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))
    m.optimize(cb)
    assert any("nonlinear engine" in ln for ln in lines)
    assert m.ObjVal == pytest.approx(-2)


REFUSAL = """
import sys
{hide}
from ruzadeze._model import Model
from ruzadeze._exception import ZoltraError
m = Model()
x = m.addVar(ub=1)
m.addQConstr(x * x <= 0.5)
try:
    m.optimize()
    print("solved", m.ObjVal)
except ZoltraError as e:
    print(e.errno, e.message)
m.dispose()
"""


def test_missing_engine_is_refused_by_name():
    out = _run(REFUSAL.format(hide="sys.modules['pyscipopt'] = None"))
    code, _, text = out.stdout.strip().splitlines()[-1].partition(" ")
    assert int(code) == ZTR.ERROR_NOT_SUPPORTED and "pyscipopt==6.3.0" in text
    out = _run(REFUSAL.format(hide=""), RUZADEZE_SCIP_LIBRARY="/nonexistent/libscip.so")
    code, _, text = out.stdout.strip().splitlines()[-1].partition(" ")
    assert int(code) == ZTR.ERROR_NOT_SUPPORTED and "pyscipopt" in text
    out = _run(REFUSAL.format(hide=""))
    assert out.stdout.strip().splitlines()[-1].startswith("solved")


# ---- a long MINLP: limits and termination --------------------------------------------


def hard_minlp(m, n=40, seed=3):
    rng = np.random.default_rng(seed)
    xs = [m.addVar(lb=-10, ub=10, vtype="I") for _ in range(n)]
    q = rng.normal(size=(n, n))
    obj = 0
    for i in range(n):
        for j in range(i, n):
            obj += float(q[i, j]) * xs[i] * xs[j]
    m.setObjective(obj, ZTR.MAXIMIZE)
    m.addQConstr(sum(x * x for x in xs) <= 300)
    m.setNLObjAdv(*tree(("sin", xs[0])))
    return xs


def test_time_limit_keeps_the_best_solution(m):
    hard_minlp(m)
    m.params.TimeLimit = 1.0
    m.optimize()
    # The search does not end by itself within minutes: the limit ended it.
    assert m.Status == ZTR.TIME_LIMIT
    assert m.SolCount >= 1 and m.ObjBound >= m.ObjVal - 1e-6


def test_async_terminate(m):
    # Far beyond any stop: a lost one ends at the limit, not INTERRUPTED.
    m.params.TimeLimit = 600
    hard_minlp(m)
    m.optimizeAsync()
    time.sleep(0.5)
    m.terminate()
    m.sync()
    assert m.Status == ZTR.INTERRUPTED
    assert m.SolCount >= 1


# ---- callbacks -----------------------------------------------------------------------------


def test_callbacks_see_progress_and_incumbents(m):
    x = m.addVar(lb=-5, ub=5, vtype="I")
    y = m.addVar(lb=-5, ub=5, vtype="I")
    m.addQConstr(x * x + 2 * y * y <= 11)
    m.setObjective(2 * x + 3 * y + x * y, ZTR.MAXIMIZE)
    seen, incumbents = set(), []

    def cb(model, where):
        seen.add(where)
        if where == ZTR.Callback.MIPSOL:
            sol = model.cbGetSolution([x, y])
            incumbents.append((model.cbGet(ZTR.Callback.MIPSOL_OBJ), sol))
    m.optimize(cb)
    best = max(2 * i + 3 * j + i * j for i in range(-5, 6) for j in range(-5, 6) if i * i + 2 * j * j <= 11)
    assert m.ObjVal == pytest.approx(best)
    assert ZTR.Callback.MIPSOL in seen and (ZTR.Callback.MIP in seen or ZTR.Callback.POLLING in seen)
    # The engine also keeps (and so shows) candidates worse than its best;
    # the best one shown is the optimum.
    assert incumbents and max(obj for obj, _ in incumbents) == pytest.approx(best)
    # Each incumbent's values give its objective.
    for obj, (a, b) in incumbents:
        assert 2 * a + 3 * b + a * b == pytest.approx(obj, abs=1e-6)


def test_callback_lazy_row_and_offered_solution(m):
    # min x^2 - 3x over integers 0..3: -2 at x = 1 and x = 2. The lazy row
    # x <= 0 leaves x = 0; the offered x = 0 is taken through the engine's
    # own check.
    x = m.addVar(ub=3, vtype="I")
    m.setObjective(x * x - 3 * x)
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            (v,) = model.cbGetSolution([x])
            seen.append(v)
            if v > 0.5:
                model.cbLazy(x <= 0)
                model.cbSetSolution([x], [0.0])
                model.cbUseSolution()
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(0.0) and x.X == pytest.approx(0.0)
    assert seen and any(v > 0.5 for v in seen)


def max_beside_a_ball(m):
    """min max(x) + 0.27 x0 - 0.1 x1 over integers in [-3, 3] with
    |x|^2 <= 11, the max's result a free column (which the engine's answer
    is checked with boxed); returns the three columns and the result."""
    xs = [m.addVar(lb=-3, ub=3, vtype="I") for _ in range(3)]
    r = m.addVar(lb=-math.inf)
    m.addGenConstrMax(r, xs)
    m.addQConstr(xs[0] * xs[0] + xs[1] * xs[1] + xs[2] * xs[2] <= 11)
    m.setObjective(r + 0.27 * xs[0] - 0.1 * xs[1])
    return xs, r


def test_callback_hears_of_each_solution_once_when_the_answer_is_checked(m):
    # A MAX with a free result beside a quadratic row: the engine's answer
    # is checked with the free column boxed, whose runs find the same
    # points again. They were told to the callback a second time (0, -1.44,
    # -1.71, then the same three again).
    xs, r = max_beside_a_ball(m)
    m.params.OutputFlag = 1
    m.params.LogToConsole = 0
    told, lines = [], []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            told.append(tuple(round(v, 9) for v in model.cbGetSolution(xs + [r])))
        elif where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))
    m.optimize(cb)
    pts = [p for p in itertools.product(range(-3, 4), repeat=3) if sum(v * v for v in p) <= 11]
    best = min(max(p) + 0.27 * p[0] - 0.1 * p[1] for p in pts)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    assert any("free columns boxed" in ln for ln in lines)   # the check ran
    assert told and len(told) == len(set(told)), told
    for p in told:
        assert p[3] == pytest.approx(max(p[:3])) and sum(v * v for v in p[:3]) <= 11 + 1e-6


def test_callback_lazy_rows_hold_in_the_checks_of_the_answer(m):
    # The same model with a lazy row x0 + x1 + x2 >= 1 given at the first
    # candidate that breaks it: the boxed runs of the check must keep it
    # (a candidate accepted before the row came is not taken again unheard).
    xs, r = max_beside_a_ball(m)
    m.params.LazyConstraints = 1

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            if sum(model.cbGetSolution(xs)) < 1 - 1e-6:
                model.cbLazy(xs[0] + xs[1] + xs[2] >= 1)
    m.optimize(cb)
    pts = [p for p in itertools.product(range(-3, 4), repeat=3) if sum(v * v for v in p) <= 11 and sum(p) >= 1]
    best = min(max(p) + 0.27 * p[0] - 0.1 * p[1] for p in pts)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    assert sum(x.X for x in xs) >= 1 - 1e-6


def test_callback_terminates_a_long_minlp(m):
    m.params.TimeLimit = 600   # a lost stop ends at the limit
    hard_minlp(m)

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            model.terminate()
    m.optimize(cb)
    assert m.Status == ZTR.INTERRUPTED and m.SolCount >= 1


@pytest.mark.parametrize("lb, ub, floor, best", [
    (2, 5, None, 0.64),     # x = 0
    (2, 5, 0.5, 1.44),      # x = 2
    (-5, -2, None, 0.64),   # x = 0 of {0} and [-5, -2]
    (-1, 5, 0.5, 0.0),      # the range holds zero: plain bounds, x = 0.8
])
def test_semicontinuous_in_a_quadratic_model(m, lb, ub, floor, best):
    x = m.addVar(lb=lb, ub=ub, vtype="S")
    if floor is not None:
        m.addConstr(x >= floor)
    m.setObjective(x * x - 1.6 * x + 0.64)
    solved(m, best)


def test_ctrl_c_interrupts_the_engine():
    # The time limit is far beyond any stop: the search does not end by
    # itself within it, so INTERRUPTED shows that the interrupt ended it (a
    # lost one ends it at the limit). How soon is the sweep's business below.
    out = _run("""
import os, signal, sys, threading, time
signal.signal(signal.SIGINT, signal.default_int_handler)  # also under a shell that ignores it
sys.path[:0] = [{tests!r}, {solver!r}]
from test_solver_nl_engine import hard_minlp
from ruzadeze._model import Model
m = Model()
m.params.OutputFlag = 0
m.params.TimeLimit = 600
hard_minlp(m)
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
m.optimize()
print(m.Status, m.SolCount)
m.dispose()
""".format(tests=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), solver=os.path.dirname(__file__)))
    status, solcount = out.stdout.split()
    assert int(status) == ZTR.INTERRUPTED and int(solcount) >= 1


@pytest.mark.long
def test_stops_at_any_moment_take_effect_alike():
    # Stops asked at moments spread over the start of the search (its set-up,
    # presolve, root and first nodes), each from another thread once the
    # solve has begun. The engine acts on a stop at its next look at its
    # limits; one that it forgot (asked before it reset its request at the
    # start of a search, or taken up by a step that then went on) was seen
    # to let the search run on for 14 s where the others took 0.01-0.3 s.
    # Each stop must take effect about as soon as the others: within 25
    # times their median, or two seconds, of the process's processor time
    # (the engine's work after the stop; waiting for a loaded machine's
    # processors is not counted).
    import threading
    from ruzadeze._model import Model
    after, statuses = [], []
    for k in range(24):
        m = Model()
        m.params.OutputFlag = 1
        m.params.LogToConsole = 0
        m.params.TimeLimit = 600
        hard_minlp(m)
        asked, timer = [], []

        def stop(model=m):
            asked.append(time.process_time())
            model.terminate()

        def cb(model, where, k=k):
            if where == ZTR.Callback.MESSAGE and not timer:
                timer.append(threading.Timer(0.025 * k, stop))
                timer[0].start()
        m.optimize(cb)
        done = time.process_time()
        timer[0].join()
        statuses.append(m.Status)
        after.append(done - asked[0])
        m.dispose()
    assert statuses == [ZTR.INTERRUPTED] * len(statuses)
    assert max(after) <= max(25.0 * float(np.median(after)), 2.0), after
