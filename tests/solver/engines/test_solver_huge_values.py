"""Models whose values reach 1e15 and beyond on the nonlinear engine:
bounds from 1e20 on are infinite there too (a model unbounded through such
a column is unbounded), a column whose huge value other columns' finite
bounds imply is a point of the model (not the engine's infinity), and a
piecewise-linear constraint over a variable bounded from 1e15 on, which
neither engine holds to its tolerances, is refused with a clear error; the
logistic function over an argument whose e^-x overflows keeps its optimum.
Each answer is worked out by hand over the few cases the model leaves."""

import math

import pytest

from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine, run_without_engine_hint

pytestmark = [
    needs_nl_engine,
    pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning"),
]

INF = float("inf")
# The guard against a search without end counts nodes, which a loaded machine
# reaches no sooner than a quiet one: these models take at most a few hundred.
NODE_GUARD = 10_000


@pytest.mark.parametrize("nle", [0, 1])
@pytest.mark.parametrize("big", [1e20, 1e30, INF])
def test_bound_from_1e20_on_is_infinite_to_the_engine(md, big, nle):
    # x0 in [-1, 3], x1 integer in [-big, big], x2 = min(x1, x0, 3) >= -3,
    # x3 = min(x0, x1) = -1, x0 + x1 >= 3: x0 = -1, x1 >= 4 free above, so
    # min -x1 - 2 x3 is unbounded (OPTIMAL -3 at x1 = 5 for 1e20 and 1e30).
    md.setParam("NonlinearEngine", nle)
    x0 = md.addVar(lb=-1, ub=3, vtype="I")
    x1 = md.addVar(lb=-big, ub=big, vtype="I")
    x2, x3 = md.addVar(lb=-3, ub=big), md.addVar(lb=-1, ub=-1)
    md.addGenConstrMin(x2, [x1, x0], 3)
    md.addGenConstrMin(x3, [x0, x1])
    md.addConstr(-x0 + x1 + x3 >= -3)
    md.addConstr(x0 + x1 >= 3)
    md.setObjective(-x1 - 2 * x3)
    md.optimize()
    assert md.Status == ZTR.UNBOUNDED


def _abs_far(md, b):
    # r = |x|, x in [-b, 2], r without a bound below 1e20: max x + 2 r at
    # x = -b gives b.
    x, r = md.addVar(lb=-b, ub=2, vtype="I"), md.addVar(lb=-3, ub=1e20)
    md.addGenConstrAbs(r, x)
    md.setObjective(x + 2 * r, ZTR.MAXIMIZE)
    return b, (x, -b)


def _max_far(md, b):
    # r = max(x, 1) free, x <= b: max r = b.
    x, r = md.addVar(ub=b), md.addVar(lb=-INF)
    md.addGenConstrMax(r, [x], 1.0)
    md.setObjective(r + 0, ZTR.MAXIMIZE)
    return b, (x, b)


def _row_far(md, b):
    # y = x + z free through an equality row, x <= b, z <= 1, beside an
    # abs that sends the model to the nonlinear engine: max y = b + 1.
    x, z, y, w = md.addVar(ub=b), md.addVar(ub=1), md.addVar(lb=-INF), md.addVar(lb=-INF)
    md.addConstr(y == x + z)
    md.addGenConstrAbs(w, z)
    md.setObjective(y + 0, ZTR.MAXIMIZE)
    return b + 1, (x, b)


@pytest.mark.parametrize("build, b", [(_abs_far, 1e15), (_abs_far, 1e16), (_abs_far, 1e18), (_max_far, 1e15),
                                      (_row_far, 1e15), (_row_far, 1e16), (_row_far, 1e18)])
def test_huge_value_bound_by_the_data_is_a_point(md, build, b):
    # The result columns lie at huge values their operands' bounds imply;
    # the engine's point there was read as its infinity (UNBOUNDED or
    # INF_OR_UNBD).
    md.setParam("NonlinearEngine", 1)
    want, (x, at) = build(md, b)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-9)
    assert x.X == pytest.approx(at, rel=1e-9)


@pytest.mark.parametrize("nle", [0, 1])
def test_abs_with_big_m_at_the_linear_engines_limit(md, nle):
    # |x| over [-1e15, 1e15] needs a big-M of 1e15, which the linear engine
    # refuses ("The engine refused the model" before): r = |x|, x <= -3.
    md.setParam("NonlinearEngine", nle)
    x, r = md.addVar(lb=-1e15, ub=1e15), md.addVar(lb=-INF)
    md.addGenConstrAbs(r, x)
    md.addConstr(x <= -3)
    md.setObjective(r + 0)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(3.0, abs=1e-9)


# y = pwl(x) with x in [lb, ub], y in [ylb, yub], optimise c . (x, y).
# Before, each was answered wrong: INFEASIBLE with a solution (1e15 on the
# linear engine), a point off the graph or a worse one called OPTIMAL
# (1e16, 1e19), INF_OR_UNBD, or the engine's failure (code -6).
PWL_HUGE = [
    ((-2, 1e15), (-1e15, 1e15), [-4, -2, 0, 3], [4, 3, -4, 1], (-1, -1), 1),
    ((-1e16, 1e16), (-100, 100), [-1, 0, 2, 4], [3, -1, 2, 2], (1e-6, 1), -1),
    ((-1e19, 3), (-1e19, 1e19), [-1, 2, 3, 4], [2, 1, 3, -1], (0.01, 1), 1),
    ((0, 1e19), (-INF, INF), [0, 1, 2], [0, 2, 1], (0.01, 1), -1),
    ((0, 1e16), (-INF, INF), [0, 1, 2, 3], [0, 2, 1, 3], (0, 1), -1),
    ((-2, 1e17), (-1e17, 1e17), [-4, -2, 1, 3], [4, 0, 1, -1], (0, -1), -1),
]


@pytest.mark.parametrize("nle", [0, 1])
@pytest.mark.parametrize("xb, yb, xs, ys, c, sense", PWL_HUGE)
def test_pwl_over_a_bound_from_1e15_on_is_refused(md, xb, yb, xs, ys, c, sense, nle):
    md.setParam("NonlinearEngine", nle)
    x, y = md.addVar(lb=xb[0], ub=xb[1]), md.addVar(lb=yb[0], ub=yb[1])
    md.addGenConstrPWL(x, y, xs, ys)
    md.setObjective(c[0] * x + c[1] * y, sense)
    with pytest.raises(ZoltraError, match=r"piecewise-linear constraint over a variable with a bound of magnitude "
                                          r"\S+ is not supported: from 1e\+15 on") as e:
        md.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED


@pytest.mark.parametrize("lb, ub, sense, want", [
    (5, 1e16, 1, 3 - 1e16),    # beyond the last point: y = 3 - x
    (5, 1e19, 1, 3 - 1e19),
    (-1e16, -1, -1, -6.0),     # before the first point: y = 4 x - 2
])
def test_pwl_on_one_segment_over_a_huge_bound_solves(md, lb, ub, sense, want):
    # x's bounds keep it on one segment of the function: the linear
    # engine's form is a row, without binaries.
    x, y = md.addVar(lb=lb, ub=ub), md.addVar(lb=-INF)
    md.addGenConstrPWL(x, y, [0, 1, 2], [-2, 2, 1])
    md.setObjective(y + 0, sense)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-12)


def _logistic(u):
    return 1.0 / (1.0 + math.exp(-u)) if u >= 0 else math.exp(u) / (1.0 + math.exp(u))


V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT


@pytest.mark.parametrize("how, b", [(how, b) for how in ("function", "tree", "tree-affine") for b in (300.0, 1e4, 1e9)]
                         + [("function", 1e14), ("tree", 1e14)])
def test_logistic_over_wide_bounds(md, how, b):
    # min logistic(k x) + 0.001 x over [-b, b] (k = 1, or 2 in the affine
    # tree): x = -b, where e^-kx overflows; the engine called x = -501
    # optimal (-0.50 over [-1e4, 1e4]).
    x, y = md.addVar(lb=-b, ub=b), md.addVar(lb=-100, ub=100)
    k = 2.0 if how == "tree-affine" else 1.0
    if how == "function":
        md.addGenConstrLogistic(x, y)
    elif how == "tree":
        md.addGenConstrNLAdv(y, [ZTR.OPCODE_LOGISTIC, V], [-1.0, x], [-1, 0])
    else:
        md.addGenConstrNLAdv(y, [ZTR.OPCODE_LOGISTIC, ZTR.OPCODE_MULTIPLY, C, V], [-1.0, -1.0, 2.0, x], [-1, 0, 1, 1])
    md.setObjective(y + 0.001 * x)
    md.optimize()
    want = min(_logistic(k * v) + 0.001 * v for v in (-b, -b + 1))
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-6, abs=1e-6)
    assert x.X == pytest.approx(-b, rel=1e-6)


@pytest.mark.parametrize("kind, a, lb, ub, c, want", [
    ("pow", 2.0, 0.0, 1e9, -1.0, -1e18 + 1e6),      # y = x^2 up to 1e18
    ("pow", 3.0, -1e6, 0.0, 1.0, -1e18 - 1e3),      # y = x^3 down to -1e18
    ("pow", 2.0, -1e9, 1e9, -1.0, -1e18 + 1e6),
    ("exp", None, 0.0, 40.0, -1.0, -math.exp(40) + 0.04),
    ("tree-square", None, 0.0, 1e9, -1.0, -1e18 + 1e6),  # an expression tree's column
    ("tree-exp", None, 0.0, 40.0, -1.0, -math.exp(40) + 0.04),
])
def test_function_result_at_a_huge_value_its_operand_bounds(md, kind, a, lb, ub, c, want):
    # min c y + 0.001 x with y = f(x) free: the optimum puts y beyond 1e15,
    # where x's bounds hold it (UNBOUNDED before).
    x, y = md.addVar(lb=lb, ub=ub), md.addVar(lb=-INF)
    if kind == "pow":
        md.addGenConstrPow(x, y, a)
    elif kind == "exp":
        md.addGenConstrExp(x, y)
    else:
        op = ZTR.OPCODE_SQUARE if kind == "tree-square" else ZTR.OPCODE_EXP
        md.addGenConstrNLAdv(y, [op, V], [-1.0, x], [-1, 0])
    md.setObjective(c * y + 0.001 * x)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-9)


# ---- function values beyond the engines' infinity ----------------------------------------


def _power_gc(md, x, y):
    md.addGenConstrPow(x, y, 1.5)


def _power_tree(md, x, y):
    md.addGenConstrNLAdv(y, [ZTR.OPCODE_POW, V, C], [-1.0, x, 1.5], [-1, 0, 0])


def _exp_gc(md, x, y):
    md.addGenConstrExp(x, y)


@pytest.mark.parametrize("add, vtype, ub, ylb, text", [
    # max y - 0.5 x, y = x^1.5: 1e24 at x = 1e16 (OPTIMAL 0 at x = 0 before)
    (_power_gc, "I", 1e16, 0.0, "power over a variable with a bound of magnitude 1e+16"),
    (_power_gc, "C", 1e16, 0.0, "power over a variable with a bound of magnitude 1e+16"),
    (_power_tree, "C", 1e16, -INF, "power over a variable with a bound of magnitude 1e+16"),
    # y = exp(x) up to e^100 = 2.7e43
    (_exp_gc, "C", 100.0, -INF, "An exp over a variable with a bound of magnitude 100"),
])
def test_function_value_beyond_the_engines_infinity_is_refused(md, add, vtype, ub, ylb, text):
    x, y = md.addVar(lb=0, ub=ub, vtype=vtype), md.addVar(lb=ylb)
    add(md, x, y)
    md.setObjective(y - 0.5 * x, ZTR.MAXIMIZE)
    md.setParam("NodeLimit", NODE_GUARD)  # e^x over [0, 100] searched without end before
    with pytest.raises(ZoltraError) as e:
        md.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert text in e.value.message and "beyond the nonlinear engine's infinity (1e+20)" in e.value.message


def test_objective_tree_beyond_the_engines_infinity_is_refused(md):
    # max x^3 over [0, 1e8]: 1e24.
    x = md.addVar(ub=1e8)
    md.setObjective(0, ZTR.MAXIMIZE)
    md.setNLObjAdv([ZTR.OPCODE_POW, V, C], [-1.0, x, 3.0], [-1, 0, 0])
    with pytest.raises(ZoltraError, match="A power over a variable with a bound of magnitude 1e\\+08") as e:
        md.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED


@pytest.mark.parametrize("sense, yub, want, xwant", [
    (ZTR.MINIMIZE, INF, math.exp(-100) - 100.0, -100.0),  # min y + x: y runs away from e^100
    (ZTR.MAXIMIZE, 1e6, 1e6 - math.log(1e6), math.log(1e6)),  # y's bound holds it
])
def test_function_value_held_away_from_the_engines_infinity_solves(md, sense, yub, want, xwant):
    # y = exp(x), x in [-100, 100], could reach 2.7e43, but not at an optimum.
    x, y = md.addVar(lb=-100, ub=100), md.addVar(lb=-INF, ub=yub)
    md.addGenConstrExp(x, y)
    md.setObjective(y + x if sense == ZTR.MINIMIZE else y - x, sense)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-6)
    assert x.X == pytest.approx(xwant, rel=1e-5)


# ---- functions over operand bounds from 1e14 on ------------------------------------------


def _affine(op, x, k, d):
    # op(k x + d)
    return [op, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C], [-1.0, -1.0, -1.0, k, x, d], [-1, 0, 1, 2, 2, 1]


def _cos16(md):
    x, y = md.addVar(lb=-1e16, ub=1e16), md.addVar()
    md.addGenConstrNLAdv(y, *_affine(ZTR.OPCODE_COS, x, -2.0, 1.0))
    md.setObjective(2 * y + 0.5 * x, ZTR.MAXIMIZE)
    return "cos", 1e16, 5e15


def _logistic16(md):
    x, y = md.addVar(lb=1e-9, ub=1e16), md.addVar(lb=-1e9, ub=1e9)
    md.addGenConstrNLAdv(y, [ZTR.OPCODE_LOGISTIC, V], [-1.0, x], [-1, 0])
    md.setObjective(y + 0.5 * x, ZTR.MAXIMIZE)
    return "logistic", 1e16, 5e15 + 1.0


def _reciprocal14(md):
    # y's bounds hold the pole at zero: below it y >= -10 keeps x <= -0.1.
    x, y = md.addVar(lb=-2, ub=1e14), md.addVar(lb=-10, ub=10)
    md.addGenConstrNLAdv(y, [ZTR.OPCODE_DIVIDE, C, V], [-1.0, 1.0, x], [-1, 0, 0])
    md.setObjective(-y + 0.5 * x, ZTR.MAXIMIZE)
    return "division", 1e14, 5e13


@pytest.mark.parametrize("build", [_cos16, _logistic16, _reciprocal14])
def test_function_over_a_huge_operand_bound_solves_or_is_named(md, build):
    # The engine failed on these with its own code (-6): the answer is the
    # optimum, or a refusal naming the function and the bound.
    name, bound, want = build(md)
    md.setParam("NodeLimit", NODE_GUARD)  # the engine fails near node 105 of each run
    try:
        md.optimize()
    except ZoltraError as e:
        assert e.errno == ZTR.ERROR_NOT_SUPPORTED
        assert f" {name} over a variable with a bound of magnitude {bound:.3g}" in e.message
        return
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, rel=1e-9)


# ---- operands bounded through their function's result ----------------------------------


def _sqrt_gc(md, x, y):
    md.addGenConstrPow(x, y, 0.5)


def _log_gc(md, x, y):
    md.addGenConstrLog(x, y)


def _sqrt_affine_tree(md, x, y):
    # y = sqrt(0.5 x + 1)
    md.addGenConstrNLAdv(y, [ZTR.OPCODE_SQRT, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C],
                         [-1.0, -1.0, -1.0, 0.5, x, 1.0], [-1, 0, 1, 2, 2, 1])


@pytest.mark.parametrize("add, yub, xwant", [
    (_sqrt_gc, 1e9, 1e18),
    (_log_gc, 40.0, math.exp(40.0)),
    (_sqrt_affine_tree, 1e9, 2e18 - 2),
])
def test_operand_bounded_through_its_function_is_a_point(md, add, yub, xwant):
    # max y = f(x) over x >= 0 without an upper bound, y <= yub: the optimum
    # puts x beyond 1e15, where y's bound holds it (UNBOUNDED before).
    x, y = md.addVar(), md.addVar(lb=-INF, ub=yub)
    add(md, x, y)
    md.setObjective(y + 0, ZTR.MAXIMIZE)
    md.setParam("NodeLimit", NODE_GUARD)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(yub, rel=1e-9)
    assert x.X == pytest.approx(xwant, rel=1e-6)


# ---- coefficients from 1e15 on, which the linear engine refuses ---------------------

HUGE_COEFFICIENT = {
    # max x + y, 1e16 x + y <= 1e16, x, y in [0, 10]: x = 1 - y / 1e16, y = 10.
    "row": (lambda m, x, y: (m.addConstr(1e16 * x + y <= 1e16), m.setObjective(x + y, ZTR.MAXIMIZE)), 11.0),
    # a MILP: x integer, so x = 0 and y = 10 where 1e16 x + y <= 5e15 + 10.
    "integer": (lambda m, x, y: (setattr(x, "VType", "I"), m.addConstr(-3e16 * x + y >= -2.5e16),
                                  m.addConstr(1e16 * x + y <= 1e16 - 1), m.setObjective(x + y, ZTR.MAXIMIZE)), 10.0),
    # min 1e16 x^2 - 2 x + y over the box: x = 1e-16, y = 0.
    "quadratic objective": (lambda m, x, y: m.setObjective(1e16 * x * x - 2 * x + y), -1e-16),
}


@pytest.mark.parametrize("case", HUGE_COEFFICIENT)
def test_huge_coefficient_goes_to_the_engine_that_takes_it(md, case):
    build, want = HUGE_COEFFICIENT[case]
    x, y = md.addVar(ub=10, name="x"), md.addVar(ub=10, name="y")
    build(md, x, y)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(want, abs=1e-9)


def test_huge_coefficient_change_on_a_warm_model(md):
    # The LP is solved once by HiGHS; a changed coefficient of 1e16 reaches
    # the engine as a change, and the model then goes to SCIP.
    x, y = md.addVar(ub=10, name="x"), md.addVar(ub=10, name="y")
    c = md.addConstr(x + y <= 1e16)
    md.setObjective(x + y, ZTR.MAXIMIZE)
    md.optimize()
    assert md.ObjVal == 20.0
    md.chgCoeff(c, x, 1e16)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL and md.ObjVal == pytest.approx(11.0)


HUGE_WITHOUT_ENGINE = """
from ruzadeze._model import Model
from ruzadeze._exception import ZoltraError
m = Model()
m.setParam("OutputFlag", 0)
x, y = m.addVar(ub=10), m.addVar(ub=10)
m.addConstr(1e16 * x + y <= 1e16)
m.setObjective(x + y, -1)
try:
    m.optimize()
    print("solved", m.ObjVal)
except ZoltraError as e:
    print(e.errno, e.message)
m.dispose()
"""


def test_huge_coefficient_without_the_nonlinear_engine_names_the_reason():
    out = run_without_engine_hint(HUGE_WITHOUT_ENGINE, RUZADEZE_SCIP_LIBRARY="/nonexistent/libscip.so")
    code, _, text = out.stdout.strip().splitlines()[-1].partition(" ")
    assert int(code) == ZTR.ERROR_NOT_SUPPORTED
    assert text.startswith("A coefficient of magnitude 1e+16 is beyond the linear engine's range (1e+15), and the "
                           "nonlinear engine that takes it is not available")


def test_iis_of_a_huge_coefficient_names_the_reason(md):
    x, y = md.addVar(ub=10), md.addVar(ub=10)
    md.addConstr(1e16 * x + y <= -1)
    with pytest.raises(ZoltraError) as ei:
        md.computeIIS()
    assert ei.value.message == "The engine refused the model: a coefficient of magnitude 1e+16 is beyond its range (1e+15)"


def _huge_cost_model(md, road, cost, vtype, tmp_path):
    """max cost * x + y, x in [0, 4], y in [0, 1], the cost given through
    `road`; the model solved and its columns."""
    import numpy as np

    import ruzadeze
    from ruzadeze._rawload import _load_model_memoryview

    if road == "rawload":
        md = _load_model_memoryview(
            env=ruzadeze.Env(), numvars=2, numconstrs=0, sense=b"",
            rhs=np.zeros(0), vbeg=np.zeros(2, dtype=np.uint64), vlen=np.zeros(2, dtype=np.int32),
            vind=np.zeros(0, dtype=np.int32), vval=np.zeros(0), objsense=ZTR.MAXIMIZE, obj=np.array([cost, 1.0]),
            ub=np.array([4.0, 1.0]), vtype=vtype.encode() * 2)
        md.setParam("OutputFlag", 0)
        return md, md.getVars()
    x = md.addVar(ub=4, vtype=vtype, obj=cost if road == "addVar" else 0.0, name="x")
    y = md.addVar(ub=1, vtype=vtype, obj=1.0 if road == "addVar" else 0.0, name="y")
    md.ModelSense = ZTR.MAXIMIZE
    if road == "Obj":
        x.Obj, y.Obj = cost, 1.0
    elif road == "setAttr":
        md.setAttr("Obj", [x, y], [cost, 1.0])
    elif road == "setObjective":
        md.setObjective(cost * x + y, ZTR.MAXIMIZE)
    elif road == "setMObjective":
        md.update()
        xs = ruzadeze.MVar.fromlist([x, y])
        md.setMObjective(None, np.array([cost, 1.0]), 0.0, xc=xs, sense=ZTR.MAXIMIZE)
    elif road in ("mps", "lp"):
        md.setAttr("Obj", [x, y], [cost, 1.0])
        path = str(tmp_path / ("huge." + road))
        md.write(path)
        back = ruzadeze.read(path)
        back.setParam("OutputFlag", 0)
        return back, back.getVars()
    md.update()
    return md, [x, y]


ROADS = ["addVar", "Obj", "setAttr", "setObjective", "setMObjective", "rawload", "mps", "lp"]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("cost", [1e20, 3e25, -1e20])
@pytest.mark.parametrize("vtype", ["C", "I"])
def test_a_cost_from_1e20_on_is_a_cost_on_the_linear_engine(md, tmp_path, road, cost, vtype):
    # max cost * x + y over x <= 4, y <= 1: 4 cost + 1 at x = 4 when the
    # cost is positive, 1 at x = 0 otherwise (the engine read 1e20 as an
    # infinite cost: OPTIMAL with ObjVal inf).
    model, (x, y) = _huge_cost_model(md, road, cost, vtype, tmp_path)
    try:
        assert x.Obj == cost
        model.optimize()
        best_x = 4.0 if cost > 0 else 0.0
        assert model.Status == ZTR.OPTIMAL
        assert (x.X, y.X) == (best_x, 1.0)
        assert model.ObjVal == pytest.approx(cost * best_x + 1.0, rel=1e-12)
        assert math.isfinite(model.ObjVal)
        if vtype == "I":
            assert model.ObjBound == pytest.approx(cost * best_x + 1.0, rel=1e-9)
    finally:
        if model is not md:
            model.dispose()


@pytest.mark.parametrize("road", ["Obj", "setObjective", "rawload"])
def test_a_cost_from_1e20_on_is_refused_by_the_nonlinear_engine_by_name(md, tmp_path, road):
    # The nonlinear engine's infinity is 1e20: it refused the column with
    # an internal error ("failed to create a variable").
    model, (x, y) = _huge_cost_model(md, road, 1e20, "C", tmp_path)
    try:
        model.setParam("NonlinearEngine", 1)
        with pytest.raises(ZoltraError) as ei:
            model.optimize()
        assert ei.value.errno == ZTR.ERROR_NOT_SUPPORTED
        assert ei.value.message == ("A cost of magnitude 1e+20 (variable 0) is beyond the nonlinear engine's range "
                                    "(1e+20)")
    finally:
        if model is not md:
            model.dispose()


@pytest.mark.parametrize("nle", [0, 1])
def test_an_objective_constant_from_1e20_on(md, nle):
    # max x + y + 1e20 over x <= 4, y <= 1: HiGHS answers 1e20 + 5; SCIP,
    # whose infinity the constant is, ended the bounded model INF_OR_UNBD.
    x, y = md.addVar(ub=4), md.addVar(ub=1)
    md.setObjective(x + y + 1e20, ZTR.MAXIMIZE)
    md.setParam("NonlinearEngine", nle)
    if nle:
        with pytest.raises(ZoltraError) as ei:
            md.optimize()
        assert ei.value.errno == ZTR.ERROR_NOT_SUPPORTED
        assert ei.value.message == ("An objective constant of magnitude 1e+20 is beyond the nonlinear engine's range "
                                    "(1e+20)")
        return
    md.optimize()
    assert (md.Status, x.X, y.X) == (ZTR.OPTIMAL, 4.0, 1.0)
    assert md.ObjVal == 1e20 + 5.0
