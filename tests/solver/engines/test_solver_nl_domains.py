"""Functions at the edges of their domains on the nonlinear engine: sqrt
and fractional powers take arguments >= 0, logarithms and negative
fractional powers arguments > 0, divisions and negative integer powers
arguments other than zero; a pole the objective runs into is an unbounded
model; constant sub-trees are folded, and a constant the engine cannot hold
is refused. Each answer is checked against a closed form or enumeration,
and a seeded sweep checks random one-variable models against a dense grid
of the function's domain."""

import math

import numpy as np
import pytest

import ruzadeze
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.sweeps import count

pytestmark = [
    needs_nl_engine,
    pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning"),
]

INF = float("inf")
# The guards against a search without end count nodes, which a loaded machine
# reaches no sooner than a quiet one (a time limit it reaches first fails a
# test that a quiet machine passes): NODE_GUARD where a model takes a few
# dozen, MARGINS_GUARD where the runs with narrower margins of a pole take
# their 2,000 nodes (2,204 the most here).
NODE_GUARD = 10_000
MARGINS_GUARD = 45_000
V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT


@pytest.fixture
def m():
    md = ruzadeze.Model()
    md.setParam("OutputFlag", 0)
    yield md
    md.dispose()


def unary(op, x):
    return [op, V], [-1.0, x], [-1, 0]


def power(x, a):
    return [ZTR.OPCODE_POW, V, C], [-1.0, x, float(a)], [-1, 0, 0]


def reciprocal(x):
    return [ZTR.OPCODE_DIVIDE, C, V], [-1.0, 1.0, x], [-1, 0, 0]


def nl_objective(m, arrays, sense=ZTR.MINIMIZE):
    m.setObjective(0, sense)
    m.setNLObjAdv(*arrays)


def assert_end(m, want, none_status, **tol):
    """The solve ended `none_status` where `want` is None, else OPTIMAL at
    `want` (within `tol`)."""
    if want is None:
        assert m.Status == none_status
    else:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(want, **tol)


# ---- the models ------------------------------------------------------------------


def _row(m, arrays):
    # min x subject to f(x) <= 5, x in [-2, 2].
    x = m.addVar(lb=-2, ub=2)
    m.addNLConstrAdv(*arrays(x), ZTR.LESS_EQUAL, 5.0)
    m.setObjective(x + 0)
    return x


def _function_constraint(m, add):
    x = m.addVar(lb=-2, ub=2)
    y = m.addVar(lb=-INF)
    add(m, x, y)
    m.addConstr(y <= 5)
    m.setObjective(x + 0)
    return x


# The infimum is x -> 0+ where the function asks x > 0, x = 0 where it
# asks x >= 0 (the engine answered 2 or -2 before).
@pytest.mark.parametrize("build, best", [
    (lambda m: _row(m, lambda x: unary(ZTR.OPCODE_LOG, x)), 0.0),
    (lambda m: _row(m, lambda x: unary(ZTR.OPCODE_LOG10, x)), 0.0),
    (lambda m: _row(m, lambda x: unary(ZTR.OPCODE_SQRT, x)), 0.0),
    (lambda m: _row(m, lambda x: power(x, 0.5)), 0.0),
    (lambda m: _row(m, lambda x: power(x, -0.5)), 0.04),  # x^-0.5 <= 5 from x = 1/25
    (lambda m: _function_constraint(m, lambda m, x, y: m.addGenConstrLog(x, y)), 0.0),
    (lambda m: _function_constraint(m, lambda m, x, y: m.addGenConstrPow(x, y, 0.5)), 0.0),
], ids=["log", "log10", "sqrt", "pow0.5", "pow-0.5", "genlog", "genpow"])
def test_rows_keep_their_domain(m, build, best):
    x = build(m)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert x.X == pytest.approx(best, abs=1e-6)
    assert m.ObjVal == pytest.approx(best, abs=1e-6)


def _min_log(m, row):
    y = m.addVar(ub=3)
    nl_objective(m, unary(ZTR.OPCODE_LOG, y))
    if row:
        x = m.addVar(lb=-2, ub=2)
        m.addConstr(x + 2 * y <= 0)   # x = -1, y = 0.25 is feasible


@pytest.mark.parametrize("build", [
    lambda m: _min_log(m, False),
    lambda m: _min_log(m, True),
    # max 1/x over (0, 1]: the pole at 0+.
    lambda m: nl_objective(m, reciprocal(m.addVar(ub=1)), ZTR.MAXIMIZE),
    # max -log(2y + 1) - y over y >= -0.5: its argument's pole.
    lambda m: nl_objective(m, ([ZTR.OPCODE_UMINUS, ZTR.OPCODE_LOG, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C],
                               [-1.0, -1.0, -1.0, -1.0, 2.0, m.addVar(lb=-0.5, ub=4), 1.0],
                               [-1, 0, 1, 2, 3, 3, 2]), ZTR.MAXIMIZE),
], ids=["min-log", "min-log-row", "inverse", "log-of-sum"])
def test_a_pole_is_unbounded(m, build):
    build(m)
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED
    assert m.SolCount == 0


def _inverse_far(m, tree, lb):
    # y = 1/x >= 0, max y - 0.5 x over x in [lb, 2]: y runs to infinity
    # as x -> 0+. The domain's margin caps y at 1e5 there, below the
    # 5e8 of x = -1e9 (y = -1e-9 within the tolerance), which was called
    # optimal.
    x, y = m.addVar(lb=lb, ub=2), m.addVar()
    if tree:
        m.addGenConstrNLAdv(y, [ZTR.OPCODE_POW, V, C], [-1.0, x, -1.0], [-1, 0, 0])
    else:
        m.addGenConstrPow(x, y, -1.0)
    m.setObjective(y - 0.5 * x, ZTR.MAXIMIZE)


def _half_inverse_far(m):
    # y = 1/(2x) free, min 0.5 x + 2 y over [-1e9, 1e9]: y runs to -infinity
    # as x -> 0-, past the -5e8 of x = -1e9 (called optimal).
    x, y = m.addVar(lb=-1e9, ub=1e9), m.addVar(lb=-INF)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_MULTIPLY, C, V], [-1.0, 1.0, -1.0, 2.0, x],
                        [-1, 0, 0, 2, 2])
    m.setObjective(0.5 * x + 2 * y)


@pytest.mark.parametrize("build", [
    lambda m: _inverse_far(m, False, -1e9),
    lambda m: _inverse_far(m, True, -INF),
    lambda m: _inverse_far(m, True, -1e9),
    _half_inverse_far,
], ids=["pow", "tree-free", "tree", "affine"])
def test_a_pole_beyond_the_margin_is_unbounded(m, build):
    build(m)
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED


@pytest.mark.parametrize("a, lb, ub, ylb, yub, want", [
    (-0.5, -1e14, 1e14, -1e9, 1e9, 2 * 1e-7 + 1e11),    # the far end beats the capped pole
    (-1.0, -10, 1e3, -1e9, 1e4, 2 * 1e4 + 1e-7),        # the cap itself is the optimum
])
def test_a_pole_its_result_bounds_cap_is_no_pole(m, a, lb, ub, ylb, yub, want):
    # y = x^a within [ylb, yub], max 2 y + 0.001 x: the bound on y holds x
    # away from zero (UNBOUNDED before, from the values near zero alone).
    x, y = m.addVar(lb=lb, ub=ub), m.addVar(lb=ylb, ub=yub)
    m.addGenConstrPow(x, y, a)
    m.setObjective(2 * y + 0.001 * x, ZTR.MAXIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=1e-9)


def _affine_reciprocal(x):
    # 1 / (2x + 1)
    return ([ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C], [-1.0, 1.0, -1.0, -1.0, 2.0, x, 1.0],
            [-1, 0, 0, 2, 3, 3, 2])


def _capped_power(m, cap):
    # y = 1/x within [-cap, cap], max 2y + 0.5x over [-0.5, 3.5]: y = cap at x = 1/cap.
    x, y = m.addVar(lb=-0.5, ub=3.5), m.addVar(lb=-cap, ub=cap)
    m.addGenConstrPow(x, y, -1.0)
    m.setObjective(2 * y + 0.5 * x, ZTR.MAXIMIZE)
    return 2 * cap + 0.5 / cap


def _capped_affine(m, cap):
    # y = 1/(2x + 1) within [-cap, cap], same objective: y = cap where 2x + 1 = 1/cap.
    x, y = m.addVar(lb=-0.5, ub=3.5), m.addVar(lb=-cap, ub=cap)
    m.addGenConstrNLAdv(y, *_affine_reciprocal(x))
    m.setObjective(2 * y + 0.5 * x, ZTR.MAXIMIZE)
    return 2 * cap + 0.5 * (1 / cap - 1) / 2


def _capped_log10(m):
    # y = log10(0.5x - 1) within [-5, 5], min 2y + 0.5x over x >= 0.5: the
    # bound holds the argument at 1e-5, where x = 2.00002.
    x, y = m.addVar(lb=0.5), m.addVar(lb=-5, ub=5)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_LOG10, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C],
                        [-1.0, -1.0, -1.0, 0.5, x, -1.0], [-1, 0, 1, 2, 2, 1])
    m.setObjective(2 * y + 0.5 * x)
    return -10 + 0.5 * (2 + 2e-5)


def _capped_by_a_row(m, cap):
    # max 1/(2x + 1) over [-0.5, 3.5] with the row 1/(2x + 1) <= cap.
    x = m.addVar(lb=-0.5, ub=3.5)
    m.addNLConstrAdv(*_affine_reciprocal(x), ZTR.LESS_EQUAL, cap)
    nl_objective(m, _affine_reciprocal(x), ZTR.MAXIMIZE)
    return cap


@pytest.mark.parametrize("build", [
    lambda m: _capped_power(m, 1e6),
    lambda m: _capped_power(m, 1e9),
    lambda m: _capped_affine(m, 1e6),
    _capped_log10,
    lambda m: _capped_by_a_row(m, 1e5),
    lambda m: _capped_by_a_row(m, 1e8),
], ids=["power-1e6", "power-1e9", "affine-1e6", "log10", "row-1e5", "row-1e8"])
def test_a_pole_capped_beyond_the_margin_is_no_pole(m, build):
    # The cap holds the argument nearer zero than the domain's margin: the
    # runs with wider margins improve as near a pole, but the cap ends it
    # (UNBOUNDED before).
    want = build(m)
    m.setParam("NodeLimit", MARGINS_GUARD)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=1e-7, abs=1e-6)


@pytest.mark.parametrize("param, value, status", [
    ("NodeLimit", 50, ZTR.NODE_LIMIT),
    ("IterationLimit", 20, ZTR.ITERATION_LIMIT),
])
def test_a_capped_pole_checked_within_a_limit_reports_the_limit(m, param, value, status):
    # The runs that look for the cap stop at the caller's limit: the answer
    # is that limit with the best point, not a proof (UNBOUNDED before).
    want = _capped_affine(m, 1e6)
    m.setParam(param, value)
    m.optimize()
    assert m.Status == status
    assert m.SolCount > 0 and m.ObjVal <= want * (1 + 1e-9)


def test_a_pole_capped_where_the_engine_cannot_reach_is_not_unbounded(m):
    # The cap 1e9 of 1/(2x + 1) lies where the argument is 1e-9, far within
    # the engine's feasibility tolerance of its row: a point short of it,
    # unproven, or the optimum itself; never unbounded.
    want = _capped_affine(m, 1e9)
    m.setParam("NodeLimit", MARGINS_GUARD)
    m.optimize()
    assert m.Status in (ZTR.OPTIMAL, ZTR.SUBOPTIMAL)
    assert m.SolCount > 0 and m.ObjVal <= want * (1 + 1e-9)
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(want, rel=1e-7)


def _max_inverse_over(m, lb):
    # y = 1/x over [lb, 0.5], max 2y, solved; x returned.
    x, y = m.addVar(lb=lb, ub=0.5), m.addVar()
    m.addGenConstrPow(x, y, -1.0)
    m.setObjective(2 * y, ZTR.MAXIMIZE)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    return x


@pytest.mark.parametrize("lb", [1e-9, 3e-9, 1e-8, 1e-7, 3e-7, 1e-6, 1e-3])
def test_a_positive_bound_below_the_margin_is_no_pole(m, lb):
    # y = 1/x over [lb, 0.5], max 2y: the bound holds x from zero, so the
    # optimum is 2/lb at x = lb (UNBOUNDED before: the domain's margin 1e-7
    # moved the bound, the probe went past it, and a point within 1e-8 of
    # zero was read as the pole; below 1e-8 the check of a column without
    # a bound ran to the limit, as y's bound 1/lb was not seen).
    _max_inverse_over(m, lb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(2 / lb, rel=1e-6)


@pytest.mark.parametrize("lb", [1e-10, 1e-12])
def test_a_positive_bound_the_engine_reads_as_zero_is_not_proven(m, lb):
    # The same with a bound below the engine's zero (1e-9): it answers near
    # x = 1e-9, where 2/lb is right. A point without proof, never UNBOUNDED
    # (before) or a wrong optimum.
    x = _max_inverse_over(m, lb)
    assert m.Status == ZTR.SUBOPTIMAL
    assert x.X >= lb and m.ObjVal == pytest.approx(2 / x.X, rel=1e-6) and m.ObjVal <= 2 / lb


def test_a_function_with_a_value_at_zero_is_no_pole(m):
    # min x log x - 0.01 x over (0, 3]: the optimum exp(-0.99) lies inside,
    # and x log x -> 0 at zero (its values worsen towards the pole of log).
    x = m.addVar(ub=3)
    nl_objective(m, ([ZTR.OPCODE_MINUS, ZTR.OPCODE_MULTIPLY, V, ZTR.OPCODE_LOG, V, ZTR.OPCODE_MULTIPLY, C, V],
                     [-1.0, -1.0, x, -1.0, x, -1.0, 0.01, x], [-1, 0, 1, 1, 3, 0, 5, 5]))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(-math.exp(-0.99), abs=1e-6)


def test_min_log_bounded_away_from_the_pole(m):
    # The domain's margin must not pass for a pole: y >= 0.5 holds log(y)
    # above log(0.5), which is the optimum.
    y = m.addVar(lb=0.5, ub=3)
    nl_objective(m, unary(ZTR.OPCODE_LOG, y))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(math.log(0.5), abs=1e-6)


@pytest.mark.parametrize("lb, ub, best", [
    (-1, 0, -1.0),     # 1/x over the integers of [-1, 0]: only -1 has a value
    (0, 3, 1 / 3),     # the integers 1..3
    (-3, 2, -1.0),     # both sides of the pole: -1 at x = -1
])
def test_integer_reciprocal_skips_zero(m, lb, ub, best):
    x = m.addVar(lb=lb, ub=ub, vtype="I")
    nl_objective(m, reciprocal(x))
    m.optimize()
    want = min(1 / v for v in range(lb, ub + 1) if v != 0)
    assert want == best
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)


@pytest.mark.parametrize("lb, ub", [(-2, -1), (-3, -0.5)])
def test_no_point_of_the_domain_is_infeasible(m, lb, ub):
    x = m.addVar(lb=lb, ub=ub)
    m.addNLConstrAdv(*unary(ZTR.OPCODE_SQRT, x), ZTR.LESS_EQUAL, 5.0)
    m.setObjective(x + 0)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE


def _x_log_x(x):
    return [ZTR.OPCODE_MULTIPLY, V, ZTR.OPCODE_LOG, V], [-1.0, x, -1.0, x], [-1, 0, 0, 2]


# x log x nears 0 at x = 0, where the logarithm has no value: a range that
# ends there holds no point (the point x = 0 was answered SUBOPTIMAL).
@pytest.mark.parametrize("lb, ub, vtype", [(-2, 0, "C"), (0, 0, "C"), (-2, 0, "I")])
def test_a_range_ending_where_the_domain_begins_is_infeasible(m, lb, ub, vtype):
    x = m.addVar(lb=lb, ub=ub, vtype=vtype)
    m.addNLConstrAdv(*_x_log_x(x), ZTR.GREATER_EQUAL, -5.0)
    m.setObjective(x + 0)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE


def _power_of(op, base, e=None):
    """f((base)^e) for a one-operand f: nodes, data and parents, with the
    base given as its own (nodes, data, parents) below the power."""
    bn, bd, bp = base
    pw = [ZTR.OPCODE_POW] if e is not None else [ZTR.OPCODE_SQUARE]
    nodes = [op] + pw + bn + ([C] if e is not None else [])
    data = [-1.0, -1.0] + bd + ([float(e)] if e is not None else [])
    parents = [-1, 0] + [p + 2 if p >= 0 else 1 for p in bp] + ([1] if e is not None else [])
    return nodes, data, parents


def _col(x):
    return [V], [x], [-1]


def _shifted(x, c):
    return [ZTR.OPCODE_MINUS, V, C], [-1.0, x, c], [-1, 0, 0]


# min x subject to f(u^e) <= 2: what f asks of the power it asks of the
# base u, held by the base's own margin; the power's value was held at
# 10 tolerances from zero instead, which kept x 3e-3 (x^2) to 2e-2 (x^3)
# from the infimum, or let x^3 fall below zero within the tolerance.
@pytest.mark.parametrize("op, base, e, lb, best", [
    (ZTR.OPCODE_LOG, _col, None, 0.0, 0.0),
    (ZTR.OPCODE_LOG, _col, 3, -1.0, 0.0),
    (ZTR.OPCODE_LOG10, _col, 4, 0.0, 0.0),
    (ZTR.OPCODE_SQRT, _col, 3, -1.0, 0.0),
    (ZTR.OPCODE_LOG, lambda x: _shifted(x, 1.0), None, 1.0, 1.0),
    (ZTR.OPCODE_SQRT, lambda x: _shifted(x, 1.0), 3, 0.0, 1.0),
], ids=["log-square", "log-cube", "log10-fourth", "sqrt-cube", "log-square-shifted", "sqrt-cube-shifted"])
def test_a_domain_asked_of_a_power_holds_its_base(m, op, base, e, lb, best):
    x = m.addVar(lb=lb, ub=5)
    m.addNLConstrAdv(*_power_of(op, base(x), e), ZTR.LESS_EQUAL, 2.0)
    m.setObjective(x + 0)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=2e-5)
    # The point is in the domain: the power's value is positive (>= 0 for sqrt).
    u = x.X - (best if lb >= 1.0 else 0.0)
    assert u ** (e or 2) > 0.0 or (op == ZTR.OPCODE_SQRT and u >= 0.0)


def _root_of_reciprocal(x, shift=None):
    """sqrt(1/x), or sqrt(1/(shift - x))."""
    if shift is None:
        return [ZTR.OPCODE_SQRT, ZTR.OPCODE_DIVIDE, C, V], [-1.0, -1.0, 1.0, x], [-1, 0, 1, 1]
    return ([ZTR.OPCODE_SQRT, ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_MINUS, C, V],
            [-1.0, -1.0, 1.0, -1.0, shift, x], [-1, 0, 1, 1, 3, 3])


# sqrt(1/u) >= -1 holds wherever u > 0; where u < 0, 1/u has no root, though
# it nears 0 far out, within the tolerance of the root's domain: such
# points are none (each case was answered UNBOUNDED along them).
@pytest.mark.parametrize("shift, lb, ub, vtype, sense, want", [
    (None, -INF, 5, "C", ZTR.MINIMIZE, 0.0),
    (None, -INF, 5, "I", ZTR.MINIMIZE, 1.0),
    (None, -INF, -1, "C", ZTR.MINIMIZE, None),
    (0.5, -5, INF, "C", ZTR.MAXIMIZE, 0.5),
    (0.5, -5, INF, "I", ZTR.MAXIMIZE, 0.0),
], ids=["free-below", "free-below-integer", "no-point", "shifted-free-above", "shifted-integer"])
def test_points_only_the_tolerance_puts_in_the_domain_are_none(m, shift, lb, ub, vtype, sense, want):
    x = m.addVar(lb=lb, ub=ub, vtype=vtype)
    m.addNLConstrAdv(*_root_of_reciprocal(x, shift), ZTR.GREATER_EQUAL, -1.0)
    m.setObjective(x + 0, sense)
    m.optimize()
    assert_end(m, want, ZTR.INFEASIBLE, abs=2e-5)


# ---- constants ---------------------------------------------------------------------------


def test_constant_without_real_value_names_its_node(m):
    # w = x + (-2)^0.5 (the engine crashed in its presolve on this).
    x, w = m.addVar(ub=2), m.addVar(lb=-INF)
    m.addGenConstrNLAdv(w, [ZTR.OPCODE_PLUS, V, ZTR.OPCODE_POW, C, C], [-1.0, x, -1.0, -2.0, 0.5],
                        [-1, 0, 0, 2, 2])
    m.setObjective(w + 0)
    with pytest.raises(ZoltraError, match=r"Node 2 \(POW\) of an expression tree has no real value"):
        m.optimize()


@pytest.mark.parametrize("arrays, text", [
    # exp(exp(4) - 0.5) = 3.1e23 beyond the engine's infinity (reported
    # infeasible before).
    (([ZTR.OPCODE_EXP, ZTR.OPCODE_MINUS, ZTR.OPCODE_EXP, C, C], [-1.0, -1.0, -1.0, 4.0, 0.5], [-1, 0, 1, 2, 1]),
     r"Node 0 \(EXP\) of an expression tree has the constant value 3\.12268e\+23, beyond"),
    (([ZTR.OPCODE_LOG, C], [-1.0, 0.0], [-1, 0]), r"Node 0 \(LOG\) of an expression tree has no real value"),
    (([ZTR.OPCODE_DIVIDE, C, C], [-1.0, 1.0, 0.0], [-1, 0, 0]),
     r"Node 0 \(DIVIDE\) of an expression tree has no real value"),
])
def test_constant_objective_the_engine_cannot_hold_is_refused(m, arrays, text):
    m.addVar(ub=2)
    nl_objective(m, arrays)
    with pytest.raises(ZoltraError, match=text):
        m.optimize()


def test_constant_sub_trees_fold_to_their_values(m):
    # min x + sqrt(exp(2) * 4) * (x - 1)^2 over [0, 3]: the constant factor
    # is 2e, the optimum x = 1 - 1/(4e).
    x = m.addVar(ub=3)
    k = [ZTR.OPCODE_SQRT, ZTR.OPCODE_MULTIPLY, ZTR.OPCODE_EXP, C, C]
    nl_objective(m, ([ZTR.OPCODE_PLUS, V, ZTR.OPCODE_MULTIPLY] + k + [ZTR.OPCODE_SQUARE, ZTR.OPCODE_MINUS, V, C],
                     [-1.0, x, -1.0, -1.0, -1.0, -1.0, 2.0, 4.0, -1.0, -1.0, x, 1.0],
                     [-1, 0, 0, 2, 3, 4, 5, 4, 2, 8, 9, 9]))
    m.optimize()
    e2 = 2 * math.e
    assert m.Status == ZTR.OPTIMAL
    assert x.X == pytest.approx(1 - 1 / (2 * e2), abs=1e-4)
    assert m.ObjVal == pytest.approx(1 - 1 / (4 * e2), abs=1e-6)


# ---- random sweep against a grid ---------------------------------------------------------

FUNCS = {
    "sqrt": (lambda u: np.sqrt(u), "ge"),
    "log": (lambda u: np.log(u), "gt"),
    "pow0.5": (lambda u: u ** 0.5, "ge"),
    "pow1.5": (lambda u: u ** 1.5, "ge"),
    "pow-0.5": (lambda u: u ** -0.5, "gt"),
    "pow-1": (lambda u: 1.0 / u, "ne"),
    "pow-2": (lambda u: u ** -2.0, "ne"),
}


def func_tree(name, arg):
    """(opcode, data, parent) of name(arg) for an argument tree `arg`."""
    op, data, par = arg
    shift = lambda ps: [p + 1 if p >= 0 else 0 for p in ps]  # noqa: E731
    if name in ("sqrt", "log"):
        head = ZTR.OPCODE_SQRT if name == "sqrt" else ZTR.OPCODE_LOG
        return [head] + op, [-1.0] + data, [-1] + shift(par)
    a = float(name[3:])
    return ([ZTR.OPCODE_POW] + op + [C], [-1.0] + data + [a], [-1] + shift(par) + [0])


def in_domain(kind, u):
    return {"ge": u >= 0, "gt": u > 0, "ne": u != 0}[kind]


def sweep_case(rng):
    fname = rng.choice(sorted(FUNCS))
    f, kind = FUNCS[fname]
    integral = rng.random() < 0.3
    lb = float(rng.choice([-3, -2, -1, -0.5, 0, 0.5, 1]))
    ub = lb + float(rng.choice([0.5, 1, 2, 3, 4]))
    k, d = (1.0, 0.0) if rng.random() < 0.5 else (float(rng.choice([-2, -1, 0.5, 2])), float(rng.choice([-1, 0, 1])))
    a = float(rng.choice([-1, 1]))
    b = float(rng.choice([0, 0.5, -0.5]))
    row = rng.random() < 0.5
    c = float(rng.choice([0.5, 1, 2, 5]))
    sense = ZTR.MINIMIZE if rng.random() < 0.5 else ZTR.MAXIMIZE
    return dict(fname=fname, f=f, kind=kind, integral=integral, lb=lb, ub=ub, k=k, d=d, a=a, b=b, row=row, c=c,
                sense=sense)


def reference(cs):
    """('optimal', value), ('infeasible',) or ('unbounded',) of the case by
    a grid of its domain (every integer for an integer variable) and the
    objective's run towards the argument's pole."""
    lb, ub, k, d = cs["lb"], cs["ub"], cs["k"], cs["d"]
    s = 1 if cs["sense"] == ZTR.MINIMIZE else -1

    def objective(xs):
        u = k * xs + d
        ok = in_domain(cs["kind"], u)
        xs, u = xs[ok], u[ok]
        with np.errstate(all="ignore"):
            fu = cs["f"](u)
        if cs["row"]:
            return xs[fu <= cs["c"]]
        return cs["a"] * fu + cs["b"] * xs

    if not cs["integral"] and not cs["row"]:
        # Unbounded where the objective keeps improving towards the pole
        # from a side of it within the bounds.
        zero = -d / k
        for side in (-1.0, 1.0):
            near = zero + side * np.array([1e-14, 1e-10]) / abs(k)
            if lb <= near.min() and near.max() <= ub:
                g = objective(near)
                if g.size == 2 and s * g[0] < s * g[1] - 1.0:
                    return ("unbounded",)
    xs = (np.arange(math.ceil(lb), math.floor(ub) + 1, dtype=float) if cs["integral"]
          else np.append(np.linspace(lb, ub, 400001), np.clip(-d / k, lb, ub)))
    obj = objective(xs)
    if obj.size == 0:
        return ("infeasible",)
    return ("optimal", s * (s * obj).min())


def solve_case(cs):
    md = ruzadeze.Model()
    md.setParam("OutputFlag", 0)
    try:
        x = md.addVar(lb=cs["lb"], ub=cs["ub"], vtype="I" if cs["integral"] else "C")
        if cs["k"] == 1.0 and cs["d"] == 0.0:
            arg = [V], [x], [-1]
        else:
            arg = ([ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C], [-1.0, -1.0, cs["k"], x, cs["d"]],
                   [-1, 0, 1, 1, 0])
        t = func_tree(cs["fname"], arg)
        if cs["row"]:
            md.addNLConstrAdv(*t, ZTR.LESS_EQUAL, cs["c"])
            md.setObjective(x + 0, cs["sense"])
        else:
            md.setObjective(cs["b"] * x, cs["sense"])
            op, data, par = t
            md.setNLObjAdv([ZTR.OPCODE_MULTIPLY, C] + op, [-1.0, cs["a"]] + data,
                           [-1, 0] + [p + 2 if p >= 0 else 0 for p in par])
        md.optimize()
        if md.Status == ZTR.OPTIMAL:
            return ("optimal", md.ObjVal)
        return ({ZTR.INFEASIBLE: "infeasible", ZTR.UNBOUNDED: "unbounded"}.get(md.Status, md.Status),)
    finally:
        md.dispose()


@pytest.mark.long
def test_random_functions_near_their_domains():
    rng = np.random.default_rng(20261215)
    cases = [sweep_case(rng) for _ in range(count(120))]
    wrong = []
    for cs in cases:
        want, got = reference(cs), solve_case(cs)
        if want[0] != got[0] or (want[0] == "optimal" and abs(want[1] - got[1]) > 1e-3 * max(1.0, abs(want[1]))):
            wrong.append((cs["fname"], cs["integral"], cs["lb"], cs["ub"], cs["k"], cs["d"], cs["row"], want, got))
    assert wrong == []


# ---- a sweep of poles whose function values are bounded ---------------------------------

# f, its inverse (the arguments where f takes a value), its domain.
CAPPED = {
    "inverse": (lambda u: 1 / u, lambda v: [1 / v], "nonzero"),
    "inverse-square": (lambda u: u ** -2.0, lambda v: [v ** -0.5, -(v ** -0.5)] if v > 0 else [], "nonzero"),
    "inverse-root": (lambda u: u ** -0.5, lambda v: [v ** -2.0] if v > 0 else [], "positive"),
    "log": (math.log, lambda v: [math.exp(v)], "positive"),
    "log10": (math.log10, lambda v: [10.0 ** v], "positive"),
}


def capped_case(rng):
    # y = f(a x + b) with y in [ylo, yhi], min or max c y + d x, x around the pole.
    fname = str(rng.choice(sorted(CAPPED)))
    a, b = float(rng.choice([-2, -0.5, 1, 3])), float(rng.choice([-1, 0, 1, 2]))
    pole = -b / a
    lx, ux = pole - float(rng.choice([0, 0.5, 2])), pole + float(rng.choice([0.5, 3]))
    if CAPPED[fname][2] == "positive" or rng.random() < 0.5:  # the pole at an end
        lx, ux = (pole, ux) if a > 0 else (lx, pole)
    cap = float(rng.choice([3, 5, 8, 12])) if fname.startswith("log") else 10.0 ** float(rng.choice([2, 4, 6, 8]))
    ylo = -cap if rng.random() < 0.8 else -INF
    yhi = cap if rng.random() < 0.8 else INF
    return dict(fname=fname, a=a, b=b, lx=lx, ux=ux, ylo=ylo, yhi=yhi, c=float(rng.choice([-2, -1, 1, 2])),
                d=float(rng.choice([-0.5, 0, 0.5])), sense=int(rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])))


def capped_reference(cs):
    """('unbounded',) where y runs to infinity towards the pole on a side
    without a bound and improves the objective there, else ('optimal',
    value) over a dense grid, the points where y meets its bounds, and
    points ever nearer the pole."""
    f, inverse, domain = CAPPED[cs["fname"]]
    a, b, lx, ux, ylo, yhi = cs["a"], cs["b"], cs["lx"], cs["ux"], cs["ylo"], cs["yhi"]
    s, pole = cs["sense"], -b / a
    for side in (1.0, -1.0):  # the sign of the argument as it nears zero
        if not (lx <= pole + 1e-9 * side / a <= ux) or (domain == "positive" and side < 0):
            continue
        y = f(side * 1e-100)
        if s * cs["c"] * y < 0 and ((y > 0 and yhi == INF) or (y < 0 and ylo == -INF)):
            return ("unbounded",)

    def value(x):  # y at x, where it meets a bound within rounding
        y = f(a * x + b)
        held = min(max(y, ylo), yhi)
        return held if abs(y - held) <= 1e-6 * max(1.0, abs(y)) else y

    xs = list(np.linspace(lx, ux, 20001)) + [pole + side * 10.0 ** -k for k in range(1, 16) for side in (1, -1)]
    xs += [(u - b) / a for lim in (ylo, yhi) if abs(lim) < INF for u in inverse(lim)]
    vals = []
    for x in xs:
        u = a * x + b
        if lx <= x <= ux and u != 0 and not (domain == "positive" and u < 0) and ylo <= value(x) <= yhi:
            vals.append(cs["c"] * value(x) + cs["d"] * x)
    return ("optimal", min(vals) if s > 0 else max(vals))


def capped_tree(fname, arg):
    op, data, par = arg
    if fname == "inverse":  # 1 / arg
        return [ZTR.OPCODE_DIVIDE, C] + op, [-1.0, 1.0] + data, [-1, 0] + [p + 2 if p >= 0 else 0 for p in par]
    if fname == "log10":
        return [ZTR.OPCODE_LOG10] + op, [-1.0] + data, [-1] + [p + 1 if p >= 0 else 0 for p in par]
    return func_tree({"inverse-square": "pow-2", "inverse-root": "pow-0.5"}.get(fname, fname), arg)


def capped_solve(cs, form, node_limit=None):
    """The case with y a column that a function constraint defines, or
    (form "rows") with f in the objective's tree and rows of functions
    for y's bounds."""
    md = ruzadeze.Model()
    md.setParam("OutputFlag", 0)
    if node_limit is not None:
        md.setParam("NodeLimit", node_limit)
    try:
        x = md.addVar(lb=cs["lx"], ub=cs["ux"])
        arg = [ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C], [-1.0, -1.0, cs["a"], x, cs["b"]], [-1, 0, 1, 1, 0]
        tree = capped_tree(cs["fname"], arg)
        if form == "rows":
            for sense, end in ((ZTR.LESS_EQUAL, cs["yhi"]), (ZTR.GREATER_EQUAL, cs["ylo"])):
                if abs(end) < INF:
                    md.addNLConstrAdv(*tree, sense, end)
            md.setObjective(cs["d"] * x, cs["sense"])
            op, data, par = tree
            md.setNLObjAdv([ZTR.OPCODE_MULTIPLY, C] + op, [-1.0, cs["c"]] + data,
                           [-1, 0] + [p + 2 if p >= 0 else 0 for p in par])
        else:
            y = md.addVar(lb=cs["ylo"], ub=cs["yhi"])
            md.addGenConstrNLAdv(y, *tree)
            md.setObjective(cs["c"] * y + cs["d"] * x, cs["sense"])
        md.optimize()
        return md.Status, (md.ObjVal if md.SolCount else None)
    finally:
        md.dispose()


def capped_answer_holds(cs, status, got):
    """Whether the answer is the reference's: unbounded, the optimum within
    the default MIPGap, or a point short of it that does not claim to be
    optimal."""
    want, s = capped_reference(cs), cs["sense"]
    if want[0] == "unbounded":
        return status == ZTR.UNBOUNDED
    tol = 1.2e-4 * max(1.0, abs(want[1]))
    if status == ZTR.OPTIMAL:
        return abs(got - want[1]) <= tol
    return status == ZTR.SUBOPTIMAL and got is not None and s * got >= s * want[1] - tol


@pytest.mark.long
@pytest.mark.parametrize("form", ["column", "rows"])
def test_random_capped_poles(form):
    # Bounds on y hold the argument from zero, often nearer than the domain's
    # margin: the answer is the optimum at the bound, or a point short of it
    # that does not claim to be optimal; never unbounded, never a worse
    # "optimum" (before: UNBOUNDED, or OPTIMAL at the margin).
    rng = np.random.default_rng(20261216)
    wrong = []
    for _ in range(count(60)):
        cs = capped_case(rng)
        if cs["lx"] == cs["ux"]:
            continue
        status, got = capped_solve(cs, form)
        if not capped_answer_holds(cs, status, got):
            wrong.append((cs, capped_reference(cs), status, got))
    assert wrong == []


# ---- a sweep of sums of reciprocals beside a linked column -------------------------------


def reciprocals_case(rng):
    # y = sum s / (x - p) over one or two poles p inside x's range, y often
    # bounded; z in [0, 5] with a1 x + a2 z <= r; min or max c1 y + c2 x + c3 z.
    poles = sorted(float(p) for p in rng.choice([-1.0, 0.0, 0.5, 1.0], size=1 if rng.random() < 0.6 else 2,
                                                replace=False))
    cap = float(10.0 ** rng.choice([2, 4, 6]))
    return dict(poles=poles, sg=[float(rng.choice([-2, -1, 1, 2])) for _ in poles],
                lx=float(rng.choice([-3, -2, -1.5])), ux=float(rng.choice([1.5, 2, 3])), integral=rng.random() < 0.25,
                ylo=-cap if rng.random() < 0.75 else -INF, yhi=cap if rng.random() < 0.75 else INF,
                a1=float(rng.choice([-1, 0, 1, 2])), a2=float(rng.choice([1, -1])), r=float(rng.choice([0, 1, 3])),
                c=[float(rng.choice([-1, 1, 2])), float(rng.choice([-0.5, 0, 0.5])), float(rng.choice([-1, 0, 1]))],
                sense=int(rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])))


def reciprocals_reference(cs):
    """('unbounded',), ('infeasible',) or ('optimal', value): a grid of x (every
    integer when integral), points ever nearer each pole, the roots where y
    meets its bounds and the points where the row moves z's best value; z
    at its best end for each x."""
    s, (c1, c2, c3) = cs["sense"], cs["c"]

    def y_at(x):
        return sum(g / (x - p) for g, p in zip(cs["sg"], cs["poles"]))

    def z_at(x):
        lo, hi, rhs = 0.0, 5.0, cs["r"] - cs["a1"] * x
        lo, hi = (lo, min(hi, rhs / cs["a2"])) if cs["a2"] > 0 else (max(lo, rhs / cs["a2"]), hi)
        return None if lo > hi else (lo if s * c3 > 0 else hi)

    def values(xs):
        # The objective at each x of `xs` where y's bounds and the row hold
        # (y_at, z_at and their checks, over an array at once).
        x = np.asarray(xs, dtype=float)
        y = sum(g / (x - p) for g, p in zip(cs["sg"], cs["poles"]))
        rhs = cs["r"] - cs["a1"] * x
        if cs["a2"] > 0:
            lo, hi = np.zeros_like(x), np.minimum(5.0, rhs / cs["a2"])
        else:
            lo, hi = np.maximum(0.0, rhs / cs["a2"]), np.full_like(x, 5.0)
        z = lo if s * c3 > 0 else hi
        held = np.minimum(np.maximum(y, cs["ylo"]), cs["yhi"])
        ok = (lo <= hi) & (np.abs(y - held) <= 1e-6 * np.maximum(1.0, np.abs(y)))
        return (c1 * held + c2 * x + c3 * z)[ok].tolist()

    if cs["integral"]:
        xs = [float(v) for v in range(math.ceil(cs["lx"]), math.floor(cs["ux"]) + 1) if v not in cs["poles"]]
    else:
        for p in cs["poles"]:
            for x in (p - 1e-12, p + 1e-12):
                y = y_at(x)
                if (cs["lx"] < x < cs["ux"] and z_at(x) is not None and s * c1 * y < 0
                        and (cs["yhi"] if y > 0 else -cs["ylo"]) == INF):
                    return ("unbounded",)
        xs = list(np.linspace(cs["lx"], cs["ux"], 100001))
        xs += [p + d * 10.0 ** -k for p in cs["poles"] for d in (1, -1) for k in range(1, 14)]
        den = np.poly1d([1.0])
        for p in cs["poles"]:
            den = den * np.poly1d([1.0, -p])
        num = np.poly1d([0.0])
        for g, p in zip(cs["sg"], cs["poles"]):
            num = num + g * np.polydiv(den, np.poly1d([1.0, -p]))[0]
        for v in (cs["ylo"], cs["yhi"]):
            if abs(v) < INF:
                xs += [float(t.real) for t in (num - v * den).r if abs(t.imag) < 1e-12]
        if cs["a1"]:
            xs += [cs["r"] / cs["a1"], (cs["r"] - 5 * cs["a2"]) / cs["a1"]]
        xs = [x for x in xs if cs["lx"] <= x <= cs["ux"] and x not in cs["poles"]]
    vals = values(xs)
    if not vals:
        return ("infeasible",)
    return ("optimal", min(vals) if s > 0 else max(vals))


def reciprocals_solve(cs):
    md = ruzadeze.Model()
    md.setParam("OutputFlag", 0)
    md.setParam("NodeLimit", MARGINS_GUARD)
    try:
        x = md.addVar(lb=cs["lx"], ub=cs["ux"], vtype="I" if cs["integral"] else "C")
        y, z = md.addVar(lb=cs["ylo"], ub=cs["yhi"]), md.addVar(ub=5)
        op, data, par = [], [], []
        for g, p in zip(cs["sg"], cs["poles"]):  # g / (x - p)
            k = len(op)
            op += [ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_PLUS, V, C]
            data += [-1.0, g, -1.0, x, -p]
            par += [-1, k, k, k + 2, k + 2]
        if len(cs["poles"]) == 2:
            op, data, par = [ZTR.OPCODE_PLUS] + op, [-1.0] + data, [-1] + [q + 1 if q >= 0 else 0 for q in par]
        md.addGenConstrNLAdv(y, op, data, par)
        md.addConstr(cs["a1"] * x + cs["a2"] * z <= cs["r"])
        md.setObjective(cs["c"][0] * y + cs["c"][1] * x + cs["c"][2] * z, cs["sense"])
        md.optimize()
        return md.Status, (md.ObjVal if md.SolCount else None)
    finally:
        md.dispose()


def reciprocals_answer_holds(cs, status, got):
    """The reference's answer, or a point short of it that claims nothing."""
    want, s = reciprocals_reference(cs), cs["sense"]
    if want[0] == "unbounded":
        return status in (ZTR.UNBOUNDED, ZTR.SUBOPTIMAL)
    if want[0] == "infeasible":
        return status == ZTR.INFEASIBLE
    tol = 1.2e-4 * max(1.0, abs(want[1]))  # the default MIPGap
    if status == ZTR.OPTIMAL:
        return abs(got - want[1]) <= tol
    return status == ZTR.SUBOPTIMAL and got is not None and s * got >= s * want[1] - tol


@pytest.mark.parametrize("poles, sg, lx, ux, a1, a2, r, c, sense", [
    # min -2/(x+1) - 2/x + z, y within +-1e6: -1e6 near x = 0 or -1
    ([-1.0, 0.0], [-2.0, -2.0], -1.5, 2.0, 0.0, 1.0, 1.0, [1.0, 0.0, 1.0], ZTR.MINIMIZE),
    # max 2(2/(x+1) + 1/(x-1)) - 0.5x, x + z <= 0, y within +-1e6
    ([-1.0, 1.0], [2.0, 1.0], -3.0, 2.0, 1.0, 1.0, 0.0, [2.0, -0.5, 0.0], ZTR.MAXIMIZE),
    # min -(1/x + 2/(x-1)) + z, 2x - z <= 3, y within +-1e6
    ([0.0, 1.0], [1.0, 2.0], -3.0, 2.0, 2.0, -1.0, 3.0, [-1.0, 0.0, 1.0], ZTR.MINIMIZE),
], ids=["min-both-negative", "max-shifted", "min-linked"])
def test_a_bound_on_a_sum_of_reciprocals_caps_its_poles(poles, sg, lx, ux, a1, a2, r, c, sense):
    # y holds the sum, not one reciprocal: its bounds were not read as caps
    # and the model was called unbounded.
    cs = dict(poles=poles, sg=sg, lx=lx, ux=ux, integral=False, ylo=-1e6, yhi=1e6, a1=a1, a2=a2, r=r, c=c,
              sense=sense)
    assert reciprocals_reference(cs)[0] == "optimal"
    status, got = reciprocals_solve(cs)
    assert reciprocals_answer_holds(cs, status, got), (status, got, reciprocals_reference(cs))


def test_an_engine_failure_near_a_pole_is_unbounded():
    # y = -2/(x - 0.5) - 2/(x - 0.5)^2 <= 1e4, min y + 0.5x - z, 2x + z <= 1:
    # y falls without end as x nears 0.5 from below. The engine's LP failed
    # there within 1e-5 of the pole ("failed while solving (code -6)").
    md = ruzadeze.Model()
    md.setParam("OutputFlag", 0)
    md.setParam("NodeLimit", NODE_GUARD)
    x, y, z = md.addVar(lb=-2, ub=1.5), md.addVar(lb=-INF, ub=1e4), md.addVar(ub=5)
    u = ([ZTR.OPCODE_PLUS, V, C], [-1.0, x, -0.5])  # x - 0.5, its nodes below a parent at 2
    md.addGenConstrNLAdv(y, [ZTR.OPCODE_PLUS, ZTR.OPCODE_DIVIDE, C] + u[0] + [ZTR.OPCODE_MULTIPLY, C,
                                                                               ZTR.OPCODE_POW] + u[0] + [C],
                         [-1.0, -1.0, -2.0] + u[1] + [-1.0, -2.0, -1.0] + u[1] + [-2.0],
                         [-1, 0, 1, 1, 3, 3, 0, 6, 6, 8, 9, 9, 8])
    md.addConstr(2 * x + z <= 1)
    md.setObjective(y + 0.5 * x - z)
    md.optimize()
    assert md.Status == ZTR.UNBOUNDED
    md.dispose()


@pytest.mark.long
def test_random_sums_of_reciprocals_beside_a_linked_column():
    # Never a wrong claim, never the guard's node limit: before, 6 of these
    # 60 were called unbounded and 5 ran to the time limit.
    rng = np.random.default_rng(20261217)
    wrong = []
    for _ in range(count(60)):
        cs = reciprocals_case(rng)
        status, got = reciprocals_solve(cs)
        if not reciprocals_answer_holds(cs, status, got):
            wrong.append((cs, reciprocals_reference(cs), status, got))
    assert wrong == []


# ---- objectives that improve along a column without a bound ------------------------------


def _reciprocal_shifted(m, ub, vtype):
    # y = 1/(2x - 1) in [-5, 5], min 2 y - 0.5 x over x >= 0: y -> 0 as x
    # grows, so the objective falls without end (OPTIMAL -2 at x = 0 and
    # -100.19 at x = 200 before).
    x, y = m.addVar(ub=ub, vtype=vtype), m.addVar(lb=-5, ub=5)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C],
                        [-1.0, 1.0, -1.0, -1.0, 2.0, x, -1.0], [-1, 0, 0, 2, 3, 3, 2])
    m.setObjective(2 * y - 0.5 * x)


@pytest.mark.parametrize("ub, vtype, want", [
    (INF, "C", None), (INF, "I", None), (1e20, "I", None),
    (1e9, "I", 2 / (2e9 - 1) - 5e8),
])
def test_function_model_improving_along_a_free_column(m, ub, vtype, want):
    _reciprocal_shifted(m, ub, vtype)
    m.optimize()
    assert_end(m, want, ZTR.UNBOUNDED, rel=1e-9)


def _inverse_square_bounded(m):
    # y = x^-2 in [-5, 5], max 2 y + 0.001 x over a free x: 0.001 x passes
    # the 10 near the pole only beyond x = 1e4 (OPTIMAL 9.9996 before).
    x, y = m.addVar(lb=-INF), m.addVar(lb=-5, ub=5)
    m.addGenConstrPow(x, y, -2.0)
    m.setObjective(2 * y + 0.001 * x, ZTR.MAXIMIZE)


def _logistic_integer(m):
    # y = logistic(1 - x), max 2 y + 0.5 x over integers x >= 1e-9.
    x, y = m.addVar(lb=1e-9, vtype="I"), m.addVar(lb=-INF)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_LOGISTIC, ZTR.OPCODE_PLUS, ZTR.OPCODE_UMINUS, V, C],
                        [-1.0, -1.0, -1.0, x, 1.0], [-1, 0, 1, 2, 1])
    m.setObjective(2 * y + 0.5 * x, ZTR.MAXIMIZE)


def _logistic_objective_integer(m):
    # min logistic(x) - x over integers x >= -1 (the engine failed branching
    # on x: "no branching could be created").
    x = m.addVar(lb=-1, vtype="I")
    m.setObjective(-1.0 * x)
    m.setNLObjAdv([ZTR.OPCODE_LOGISTIC, V], [-1.0, x], [-1, 0])


@pytest.mark.parametrize("build", [_inverse_square_bounded, _logistic_integer, _logistic_objective_integer],
                         ids=["pow-2", "logistic", "logistic-objective"])
def test_small_cost_along_a_free_column_is_unbounded(m, build):
    build(m)
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED


@pytest.mark.parametrize("k", [1.0, 1e-3])
def test_function_model_with_an_optimum_over_a_free_column(m, k):
    # min exp(x) - k x over a free x: k (1 - log k) at x = log k, which the
    # check of the engine's word keeps.
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addGenConstrExp(x, y)
    m.setObjective(y - k * x)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(k * (1 - math.log(k)), abs=1e-6)
    assert x.X == pytest.approx(math.log(k), abs=1e-3)


def _periodic_ray(kind, coef, rhs_sense, sense, yub=INF):
    # z = f(y), x free, x - coef y <sense> 3, optimise x + z (max) or
    # x - z (min): x follows y along the row without end, and f comes
    # back to its value at every period (the engine failed with code -6
    # or ran to its limit before).
    def build(m):
        y, z, x = m.addVar(lb=-INF, ub=yub), m.addVar(lb=-INF), m.addVar(lb=-INF)
        getattr(m, "addGenConstr" + kind)(y, z)
        m.addLConstr(x - coef * y, rhs_sense, 3.0)
        m.setObjective(x + z if sense == ZTR.MAXIMIZE else x - z, sense)
    return build


def _growing(kind, sense, ylb=-INF, yub=INF, ycost=0.0):
    # z = f(y) alone in the objective: y runs to where f grows without
    # end (the engine ran to its limit before).
    def build(m):
        y, z = m.addVar(lb=ylb, ub=yub), m.addVar(lb=-INF)
        if kind == "Pow":
            m.addGenConstrPow(y, z, 3.0)
        elif kind in ("TanTree", "ExpTree"):
            # f(1 - 2 y)
            op = ZTR.OPCODE_TAN if kind == "TanTree" else ZTR.OPCODE_EXP
            m.addGenConstrNLAdv(z, [op, ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, C, V, C],
                                [-1.0, -1.0, -1.0, -2.0, y, 1.0], [-1, 0, 1, 2, 2, 1])
        else:
            getattr(m, "addGenConstr" + kind)(y, z)
        m.setObjective(z + ycost * y, sense)
    return build


def _exp_beside_a_row(sense, both=False):
    # z = exp(y), x <= y, x and y free: max x + z runs along x = y without
    # end (the engine ran to its limit before); max x - z is -1 at 0. With
    # `both`: max z - x over x >= 0, y >= 1 + x: y alone grows without end.
    def build(m):
        y, z, x = m.addVar(lb=-INF), m.addVar(lb=-INF), m.addVar(lb=0.0 if both else -INF)
        m.addGenConstrExp(y, z)
        if both:
            m.addConstr(y - x >= 1)
            m.setObjective(z - x, ZTR.MAXIMIZE)
        else:
            m.addConstr(x - y <= 0)
            m.setObjective(x + sense * z, ZTR.MAXIMIZE)
    return build


@pytest.mark.parametrize("build, want", [
    (_periodic_ray("Cos", 1.0, ZTR.LESS_EQUAL, ZTR.MAXIMIZE), None),
    (_periodic_ray("Sin", 1.0, ZTR.LESS_EQUAL, ZTR.MAXIMIZE), None),
    (_periodic_ray("Tan", 1.0, ZTR.LESS_EQUAL, ZTR.MAXIMIZE), None),
    (_periodic_ray("Cos", 2.0, ZTR.GREATER_EQUAL, ZTR.MINIMIZE), None),
    (_periodic_ray("Cos", 1.0, ZTR.LESS_EQUAL, ZTR.MAXIMIZE, yub=5.0), 8.0 + math.cos(5.0)),
    (_growing("Tan", ZTR.MAXIMIZE), None),
    (_growing("Tan", ZTR.MINIMIZE), None),
    (_growing("Tan", ZTR.MAXIMIZE, ylb=0.0, yub=3.0), None),
    (_growing("Exp", ZTR.MAXIMIZE), None),
    (_growing("Exp", ZTR.MAXIMIZE, ylb=0.0), None),
    (_growing("Log", ZTR.MAXIMIZE, ylb=1.0), None),
    (_growing("Pow", ZTR.MINIMIZE), None),
    (_growing("Exp", ZTR.MAXIMIZE, yub=3.0), math.exp(3.0)),
    (_growing("Tan", ZTR.MAXIMIZE, ylb=0.0, yub=1.5), math.tan(1.5)),
    (_growing("Exp", ZTR.MAXIMIZE, ycost=-5.0), None),
    (_growing("Log", ZTR.MAXIMIZE, ylb=1e-3, ycost=-1.0), -1.0),  # max log y - y: -1 at y = 1
    (_growing("TanTree", ZTR.MAXIMIZE, ylb=0.0), None),
    (_growing("ExpTree", ZTR.MAXIMIZE, yub=0.0), None),
    (_growing("ExpTree", ZTR.MAXIMIZE, ylb=-1.0), math.exp(3.0)),
    (_exp_beside_a_row(1.0), None),
    (_exp_beside_a_row(-1.0), -1.0),
    (_exp_beside_a_row(0.0, both=True), None),
], ids=["cos", "sin", "tan", "cos-min", "cos-bounded", "tan-max", "tan-min", "tan-pole", "exp", "exp-from-0",
        "log", "cube-min", "exp-bounded", "tan-bounded", "exp-beside-cost", "log-beside-cost", "tan-tree",
        "exp-tree", "exp-tree-bounded", "exp-row", "exp-row-bounded", "exp-row-outruns"])
def test_functions_along_a_ray_without_end(m, build, want):
    build(m)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert_end(m, want, ZTR.UNBOUNDED, rel=1e-6)


# ---- ranges across a pole ----------------------------------------------------------------


def test_rows_capping_a_pole_inside_the_range(m):
    # max 2/(-2x) + 0.5x over [-0.5, 0.5] with -1e4 <= 1/(-2x) <= 1e4 as rows
    # of functions: the engine failed ("no branching could be created",
    # code -10); each side of the pole solves. Best at 1/(-2x) = 1e4, x = -5e-5.
    x = m.addVar(lb=-0.5, ub=0.5)
    op, data, par = ([ZTR.OPCODE_DIVIDE, C, ZTR.OPCODE_MULTIPLY, C, V], [-1.0, 1.0, -1.0, -2.0, x], [-1, 0, 0, 2, 2])
    m.addNLConstrAdv(op, data, par, ZTR.LESS_EQUAL, 1e4)
    m.addNLConstrAdv(op, data, par, ZTR.GREATER_EQUAL, -1e4)
    m.setObjective(0.5 * x, ZTR.MAXIMIZE)
    m.setNLObjAdv([ZTR.OPCODE_MULTIPLY, C] + op, [-1.0, 2.0] + data, [-1, 0] + [p + 2 if p >= 0 else 0 for p in par])
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(2e4 - 0.5 * 5e-5, rel=1e-7)


@pytest.mark.parametrize("cs", [
    # y = 1/x, y <= 10, max 0.5x - y over [-2, 1e14]: -y grows without end
    # as x nears 0 from below (OPTIMAL 5e13 at x = 1e14 before).
    dict(fname="inverse", a=1.0, b=0.0, lx=-2.0, ux=1e14, ylo=-INF, yhi=10.0, c=-1.0, d=0.5, sense=ZTR.MAXIMIZE),
    # y = (2 - 2x)^-2, max 2y - 0.5x over [-99, 10001]: unbounded at x = 1.
    dict(fname="inverse-square", a=-2.0, b=2.0, lx=-99.0, ux=10001.0, ylo=-INF, yhi=INF, c=2.0, d=-0.5,
         sense=ZTR.MAXIMIZE),
    # y = 1/(3x + 2) within +-1e6, min 0.5x - y over [-100.67, 9999.33]: at y = 1e6.
    dict(fname="inverse", a=3.0, b=2.0, lx=-100 - 2 / 3, ux=9999 + 1 / 3, ylo=-1e6, yhi=1e6, c=-1.0, d=0.5,
         sense=ZTR.MINIMIZE),
    # y = 1/(3x - 1) within +-1e6, max y - 0.5x over [-1/6, 10/3]: at y = 1e6.
    dict(fname="inverse", a=3.0, b=-1.0, lx=-1 / 6, ux=10 / 3, ylo=-1e6, yhi=1e6, c=1.0, d=-0.5,
         sense=ZTR.MAXIMIZE),
], ids=["unbounded-far-side", "unbounded-square", "capped-1e6", "capped-shifted"])
def test_a_pole_inside_the_range_is_solved_side_by_side(cs):
    # The engine's search over the range around the pole missed the pole on
    # the optimum's far side, or ran to the time limit (with no point in the
    # third case); each side solved and checked on its own ends.
    status, got = capped_solve(cs, "column", node_limit=MARGINS_GUARD)
    assert capped_answer_holds(cs, status, got), (status, got, capped_reference(cs))


@pytest.mark.parametrize("vtype, lb", [("C", -100), ("C", -1000), ("I", -100), ("I", -1000), ("I", -INF)])
def test_optimum_beside_a_pole_inside_the_range(m, vtype, lb):
    # max 0.001 x - x^-2 over [lb, 2]: the best point lies left of the pole
    # at 0, at x = -2000^(1/3) (-12.6; -13 over the integers). Over the
    # range around the pole the engine answered -0.1001 at x = -100 or
    # -0.248 at x = 2.
    x, y = m.addVar(lb=lb, ub=2, vtype=vtype), m.addVar(lb=-100, ub=100)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_POW, V, C], [-1.0, x, -2.0], [-1, 0, 0])
    m.setObjective(-y + 0.001 * x, ZTR.MAXIMIZE)
    m.optimize()
    f = lambda v: 0.001 * v - v ** -2.0  # noqa: E731
    want = max(f(v) for v in range(-20, -5)) if vtype == "I" else f(-2000 ** (1 / 3))
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-7)


# ---- poles of expressions ----------------------------------------------------------------

LOG, SIN, SQ, TAN, POW, DIV = (ZTR.OPCODE_LOG, ZTR.OPCODE_SIN, ZTR.OPCODE_SQUARE, ZTR.OPCODE_TAN, ZTR.OPCODE_POW,
                               ZTR.OPCODE_DIVIDE)


def over_log(x):  # 1 / log(x)
    return [DIV, C, LOG, V], [-1.0, 1.0, -1.0, x], [-1, 0, 0, 2]


def log_inverse(x):  # log(x)^-1
    return [POW, LOG, V, C], [-1.0, -1.0, x, -1.0], [-1, 0, 1, 0]


def over_sin(x):  # 1 / sin(x)
    return [DIV, C, SIN, V], [-1.0, 1.0, -1.0, x], [-1, 0, 0, 2]


def over_square_less_one(x):  # 1 / (x^2 - 1)
    return [DIV, C, ZTR.OPCODE_MINUS, SQ, V, C], [-1.0, 1.0, -1.0, -1.0, x, 1.0], [-1, 0, 0, 2, 3, 2]


def tangent(x):
    return [TAN, V], [-1.0, x], [-1, 0]


def over_exp(x):  # 1 / exp(x)
    return [DIV, C, ZTR.OPCODE_EXP, V], [-1.0, 1.0, -1.0, x], [-1, 0, 0, 2]


# (f, x's bounds and type, row sense and side or None for f as the
# objective, objective sense). Each was answered wrongly: a bounded
# model unbounded, a feasible one infeasible, or a point short of the
# optimum (or of no end) optimal.
UNSPLIT_POLES = {
    # x in {1, 2, 3}, log(x)^-1 >= -1 holds at 2 and 3: OPTIMAL 3
    "log-integer": (log_inverse, (0.5, 3.5, "I"), (ZTR.GREATER_EQUAL, -1.0), ZTR.MINIMIZE),
    # log(x)^-1 <= 1 holds over (0, 1): OPTIMAL 0.75 where 1 is the supremum
    "log-power": (log_inverse, (-0.5, 1.5, "C"), (ZTR.LESS_EQUAL, 1.0), ZTR.MAXIMIZE),
    # 1/sin(x) >= -0.5 holds over [1, pi): UNBOUNDED
    "sine": (over_sin, (1, 5, "C"), (ZTR.GREATER_EQUAL, -0.5), ZTR.MAXIMIZE),
    # 1/(x^2 - 1) >= 0.5 holds at x = -1.5: INFEASIBLE
    "square-at-an-end": (over_square_less_one, (-3, -1, "C"), (ZTR.GREATER_EQUAL, 0.5), ZTR.MAXIMIZE),
    # max tan(x) over [0, 2] runs to the pole at pi/2: OPTIMAL 2.7e9
    "tangent": (tangent, (0, 2, "C"), None, ZTR.MAXIMIZE),
    # 1/(x^2 - 1) >= -1 holds over (1, inf), x's one bound at the pole:
    # OPTIMAL 50000 where the infimum is 1
    "square-at-the-one-bound": (over_square_less_one, (1, INF, "C"), (ZTR.GREATER_EQUAL, -1.0), ZTR.MINIMIZE),
}

# Neighbours clear of their poles, solved: (f, bounds, row, sense, optimum).
CLEAR_OF_POLES = {
    "log": (over_log, (1.5, 4, "C"), None, ZTR.MAXIMIZE, 1 / math.log(1.5)),
    "sine": (over_sin, (0.5, 3, "C"), None, ZTR.MINIMIZE, 1.0),
    "tangent": (tangent, (0, 1.5, "C"), None, ZTR.MAXIMIZE, math.tan(1.5)),
    # exp(x) nears zero only as x runs to -inf
    "exp": (over_exp, (-INF, 3, "C"), None, ZTR.MINIMIZE, math.exp(-3)),
    "square-row": (over_square_less_one, (1.5, 4, "C"), (ZTR.GREATER_EQUAL, 0.2), ZTR.MAXIMIZE, math.sqrt(6)),
    # log(x) over (0, 0.5] stays below log(0.5)
    "log-below-one": (over_log, (0, 0.5, "C"), None, ZTR.MINIMIZE, 1 / math.log(0.5)),
    # the poles of tan lie between the integers -1..2
    "tangent-integer": (tangent, (-1, 2, "I"), None, ZTR.MAXIMIZE, math.tan(1)),
    # log(x) has no value over [-1, -0.5]: no point (None)
    "log-without-values": (over_log, (-1, -0.5, "C"), (ZTR.GREATER_EQUAL, -5.0), ZTR.MAXIMIZE, None),
}


def pole_model(m, f, bounds, row, sense):
    lb, ub, vtype = bounds
    x = m.addVar(lb=lb, ub=ub, vtype=vtype)
    if row is None:
        nl_objective(m, f(x), sense)
    else:
        m.addNLConstrAdv(*f(x), *row)
        m.setObjective(x + 0, sense)
    return x


@pytest.mark.parametrize("case", sorted(UNSPLIT_POLES))
def test_a_pole_of_an_expression_is_refused(m, case):
    pole_model(m, *UNSPLIT_POLES[case])
    with pytest.raises(ZoltraError, match=r"(division by|negative power of|tangent of) an expression that can "
                                          r"(be zero|reach an odd multiple of pi/2) within the variables' bounds") as e:
        m.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED


@pytest.mark.parametrize("case", sorted(CLEAR_OF_POLES))
def test_an_expression_clear_of_its_pole_is_solved(m, case):
    *model, want = CLEAR_OF_POLES[case]
    pole_model(m, *model)
    m.optimize()
    assert_end(m, want, ZTR.INFEASIBLE, rel=1e-5)


# ---- values at the engine's infinity ---------------------------------------------------------


def _abs_beside_a_power(m):
    # x = -3 (integer), y = |x| <= 0, z = x^-2, -2y - z <= 6: |x| = 3 > 0.
    x, y, z = m.addVar(lb=-3, ub=-3, vtype="I"), m.addVar(lb=-INF, ub=0), m.addVar(lb=-INF)
    m.addGenConstrAbs(y, x)
    m.addGenConstrPow(x, z, -2)
    m.addConstr(-2 * y - z <= 6)
    m.setObjective(2 * y)


def _tangent_fixed(m):
    # x = 2, y = tan(x) = -2.185, x + y <= -3.
    x, y = m.addVar(lb=2, ub=2), m.addVar(lb=-INF)
    m.addGenConstrTan(x, y)
    m.addConstr(x + y <= -3)
    m.setObjective(y + 0)


def _tangent_range(m):
    # x in [1.7, 4.6], clear of pi/2 and 3 pi/2, y = tan(x) >= 0,
    # -2x + 0.5y >= -2: 0.5 tan(x) - 2x stays below -4.7 there.
    x, y = m.addVar(lb=1.7, ub=4.6), m.addVar()
    m.addGenConstrTan(x, y)
    m.addConstr(-2 * x + 0.5 * y >= -2)
    m.setObjective(y + 0)


# Infeasible models whose rows imply crossed bounds: the ranges read from
# those bounds held a pole or a value past the engine's infinity, and each
# was refused (a power "can take values beyond the nonlinear engine's
# infinity", a tangent "can reach an odd multiple of pi/2").
@pytest.mark.parametrize("engine", [0, 1])
@pytest.mark.parametrize("build", [_abs_beside_a_power, _tangent_fixed, _tangent_range],
                         ids=["abs-and-power", "tangent-fixed", "tangent-range"])
def test_an_infeasible_model_is_not_refused_for_its_crossed_bounds(m, engine, build):
    m.setParam("NonlinearEngine", engine)
    build(m)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE


# x2 = |x1| for an integer x1 in [0, 3], x5 = x2^-2: at x1 = 0 the power
# has no value. The side x2 < 0 of the split at the pole was solved with
# x2 held at -1e-7, within the tolerance of |x1| = 0: OPTIMAL 2e14. The
# reference enumerates x0 and x1 (x1 = 0 left out).
@pytest.mark.parametrize("engine", [0, 1])
def test_a_side_the_rows_hold_at_the_pole_has_no_point(m, engine):
    m.setParam("NonlinearEngine", engine)
    x0, x1, x2 = m.addVar(lb=1, ub=3, vtype="I"), m.addVar(ub=3, vtype="I"), m.addVar(lb=-INF)
    x3, x4, x5 = m.addVar(lb=-1), m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addGenConstrAbs(x2, x1)
    m.addGenConstrMin(x3, [x1], -1)
    m.addGenConstrSin(x2, x4)
    m.addGenConstrPow(x2, x5, -2)
    m.addConstr(-2 * x0 - 2 * x3 + 0.5 * x4 <= 3)
    m.addConstr(2 * x0 + 0.5 * x5 >= -1.5)
    m.setObjective(0.5 * x1 + 0.5 * x3 + x4 + 2 * x5, ZTR.MAXIMIZE)
    m.optimize()
    best = max(0.5 * b + 0.5 * min(b, -1) + math.sin(b) + 2 / b ** 2
               for a in range(1, 4) for b in range(1, 4)
               if -2 * a - 2 * min(b, -1) + 0.5 * math.sin(b) <= 3 and 2 * a + 0.5 / b ** 2 >= -1.5)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-6)


@pytest.mark.long
def test_an_objective_falling_past_the_engine_infinity_is_unbounded(m):
    # min -2 exp(x) - x over x >= 0.25 falls without end; the engine's
    # exponential stops at 1e20, and the point there was answered optimal
    # at -1e20.
    x = m.addVar(lb=0.25)
    m.setObjective(-1.0 * x)
    m.setNLObjAdv([ZTR.OPCODE_MULTIPLY, C, ZTR.OPCODE_EXP, V], [-1.0, -2.0, -1.0, x], [-1, 0, 0, 2])
    m.optimize()
    assert all(-2 * math.exp(v) - v < -1e3 * v for v in (10.0, 100.0))
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)


def test_a_point_where_a_function_reaches_the_engine_infinity_is_no_optimum(m):
    # log(1 + exp(2x)) >= 0.5 holds for every x from ln(e^0.5 - 1) / 2 on:
    # max x is unbounded. It was answered optimal at x = 23.03, where
    # exp(2x) reaches 1e20.
    x = m.addVar(lb=-3)
    m.addNLConstrAdv([ZTR.OPCODE_LOG, ZTR.OPCODE_PLUS, C, ZTR.OPCODE_EXP, ZTR.OPCODE_MULTIPLY, C, V],
                     [-1.0, -1.0, 1.0, -1.0, -1.0, 2.0, x], [-1, 0, 1, 1, 3, 4, 4], ZTR.GREATER_EQUAL, 0.5)
    m.setObjective(x + 0, ZTR.MAXIMIZE)
    m.optimize()
    assert math.log(1 + math.exp(2 * 100.0)) >= 0.5 and math.log(math.exp(0.5) - 1) / 2 < 0
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD, ZTR.SUBOPTIMAL)
    if m.Status == ZTR.SUBOPTIMAL:
        assert m.ObjBound == math.inf  # no bound claimed
