"""Every exact rewrite of a general constraint (max, min, abs, and, or, the 1-
and infinity-norms, indicator, piecewise-linear) over every sign pattern of
every bound of its operands and result (negative, zero, positive, infinite),
in both senses, against enumeration of the integer operands; the 0- and
2-norms, which the nonlinear engine states, the same way."""

import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.genenum import INF, TIME_LIMITED, build, check, expected, infinite_operand
from support.sweeps import share

# The guard against a search without end counts nodes, which a loaded
# machine reaches no sooner than a quiet one: the sweeps' models take at
# most about 200.
NODES = 5000

# Operand boxes: every sign pattern of each bound, finite and infinite.
OPERAND = [(-3, -1), (-2, 0), (-2, 2), (0, 0), (0, 3), (1, 3),
           (-INF, -1), (-INF, 0), (-INF, 2), (-2, INF), (0, INF), (1, INF), (-INF, INF)]
# Result boxes: the same patterns, with the result's own bound at or below
# the operands' values as well (an absolute value or norm that cannot fit).
RESULT = [(-3, -1), (-1, 0), (-3, 2), (0, 0), (0, 2), (1, 3),
          (-INF, -1), (-INF, 0), (-INF, 2), (-2, INF), (0, INF), (2, INF), (-INF, INF)]
# A second operand, fewer patterns.
SECOND = [(-2, 1), (-INF, -1), (0, INF), (2, 3)]
# Result boxes beside two operands: each sign pattern of each bound once.
RESULT2 = [(-3, -1), (-1, 0), (-3, 2), (0, 0), (1, 3), (-INF, 0), (0, INF), (-INF, INF), (-INF, -1), (2, INF)]


def sweep(descs):
    """Every description solved as enumeration says. A model with an
    unbounded operand that no exact linear form covers goes to the nonlinear
    engine, which may search an unbounded one until the time limit, and
    whose answer is checked by further runs: a solve or a check cut short
    by the time limit claims nothing (it ends at TIME_LIMIT, never OPTIMAL),
    so those are counted, not failed, whatever the machine's speed. Any
    other model that meets the short limit (a slow or loaded machine) is
    solved again under a node limit alone, and that answer is judged."""
    bad, limited = [], []
    descs = share(descs)
    for d in descs:
        why = check(d, time_limit=0.3)
        if why == TIME_LIMITED and not infinite_operand(d):
            why = check(d, node_limit=NODES)
        if why == TIME_LIMITED and infinite_operand(d):
            limited.append((why, d))
        elif why:
            bad.append((why, d))
    assert not bad, f"{len(bad)} of {len(descs)} wrong, first: {bad[:3]}"
    return limited


def model(vars, gens, obj, sense, rows=()):
    return dict(vars=vars, gens=gens, rows=list(rows), obj=obj, sense=sense)


@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("objective", ["result", "operand", "both"])
def test_abs(sense, objective):
    obj = {"result": [0, 1], "operand": [1, 0], "both": [1, 2]}[objective]
    sweep([model([(xl, xu, "I"), (yl, yu, "C")], [("abs", 1, [0], None)], obj, sense)
           for xl, xu in OPERAND for yl, yu in RESULT])


@pytest.mark.long
@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("kind", ["max", "min"])
def test_max_min(kind, sense):
    descs = []
    k = 0
    for xl, xu in OPERAND:
        for sl, su in SECOND:
            for yl, yu in RESULT2:
                const = [None, -1, 0, 2][k % 4]
                obj = [[0, 0, 1], [1, 0, 1], [0, -1, 2]][k % 3]
                k += 1
                descs.append(model([(xl, xu, "I"), (sl, su, "I"), (yl, yu, "C")],
                                   [(kind, 2, [0, 1], const)], obj, sense))
    # one operand alone, with and without a constant
    for xl, xu in OPERAND:
        for yl, yu in RESULT:
            for const in (None, 1):
                descs.append(model([(xl, xu, "I"), (yl, yu, "C")], [(kind, 1, [0], const)], [1, 1], sense))
    sweep(descs)


@pytest.mark.long
@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("which", [1, INF, pytest.param(0, marks=needs_nl_engine),
                                   pytest.param(2, marks=needs_nl_engine)])
def test_norms(which, sense):
    # (the 0- and 2-norms have no exact linear form: the nonlinear engine
    # states them)
    descs = []
    k = 0
    for xl, xu in OPERAND:
        for sl, su in SECOND:
            for yl, yu in RESULT2:
                obj = [[0, 0, 1], [1, 0, 1], [0, -1, 2]][k % 3]
                k += 1
                descs.append(model([(xl, xu, "I"), (sl, su, "I"), (yl, yu, "C")],
                                   [("norm", 2, [0, 1], which)], obj, sense))
    if which == 2:  # over unbounded integers the engine mostly runs into the time limit
        descs = [d for d in descs if not infinite_operand(d)]
    sweep(descs)


@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("kind", ["and", "or"])
def test_and_or(kind, sense):
    boxes = [(0, 0), (0, 1), (1, 1)]
    descs = []
    for a in boxes:
        for b in boxes:
            for r in boxes:
                for obj in ([0, 0, 1], [1, -1, 2], [-1, 0, 1]):
                    descs.append(model([(*a, "B"), (*b, "B"), (*r, "B")], [(kind, 2, [0, 1], None)], obj, sense))
                descs.append(model([(*a, "B"), (*r, "B")], [(kind, 1, [0], None)], [1, 1], sense))
    sweep(descs)


@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("row", ["<", ">", "="])
def test_indicator(row, sense):
    descs = []
    k = 0
    for bl, bu in [(0, 0), (0, 1), (1, 1)]:
        for binval in (0, 1):
            for xl, xu in OPERAND:
                for rhs in (-1, 0, 2):
                    coef = [1, -2, 3][k % 3]
                    two = k % 2 == 1  # a second operand in the row
                    k += 1
                    vars = [(bl, bu, "B"), (xl, xu, "I")]
                    a = [0, coef]
                    if two:
                        vars.append((-1, 2, "I"))
                        a.append(1)
                    obj = [2] + [1] * (len(vars) - 1) if k % 2 else [-1, 1] + [0] * (len(vars) - 2)
                    descs.append(model(vars, [("indicator", 0, a, (binval, row, rhs))], obj, sense))
    sweep(descs)


POINTS = {
    "convex": ([-2, 0, 2], [3, 0, 1]),
    "concave": ([-2, 0, 1], [-3, 1, 0]),
    "jump": ([-1, 1, 1, 3], [0, 2, -1, 1]),
    "jump_at_start": ([0, 0, 2], [1, -1, 3]),
    "flat_then_rising": ([-3, -1, 2], [1, 1, 4]),
    "line": ([0, 1, 3], [1, 2, 4]),
}


@pytest.mark.long
@pytest.mark.parametrize("sense", [1, -1])
@pytest.mark.parametrize("shape", sorted(POINTS))
def test_pwl(shape, sense):
    xs, ys = POINTS[shape]
    descs = []
    k = 0
    for xl, xu in OPERAND:
        for yl, yu in RESULT:
            obj = [[0, 1], [1, 0], [1, 2], [-1, 1]][k % 4]
            k += 1
            descs.append(model([(xl, xu, "I"), (yl, yu, "C")], [("pwl", 1, [0], (xs, ys))], obj, sense))
    sweep(descs)


# ---- reported models -------------------------------------------------------------


@pytest.mark.parametrize("x, y, obj, sense, want", [
    # y = |x| with y's bounds allowing only negatives: no point at all
    ((-3, -1), (-1, 0), [0, 1], 1, None),
    # y's bounds allow y = x < 0, which is no absolute value
    ((-2, 3), (-3, 0), [0, 2], 1, 0.0),
    ((-2, 3), (-3, 0), [1, 0], -1, 0.0),
])
def test_abs_result_with_negative_bounds(md, x, y, obj, sense, want):
    xv = md.addVar(lb=x[0], ub=x[1])
    yv = md.addVar(lb=y[0], ub=y[1])
    md.addGenConstrAbs(yv, xv)
    md.setObjective(obj[0] * xv + obj[1] * yv, sense)
    md.optimize()
    if want is None:
        assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)
    else:
        assert md.Status == ZTR.OPTIMAL
        assert md.ObjVal == pytest.approx(want, abs=1e-9)
        assert yv.X == pytest.approx(abs(xv.X), abs=1e-6)


@needs_nl_engine
def test_zero_norm_beside_abs(md):
    # The 0-norm of x2 next to |x0| (both on the nonlinear engine): x0 = 0,
    # x2 = 0 costs 0; the engine's SOS1 and indicator forms cut that off.
    x0 = md.addVar(lb=-4, ub=0, vtype=ZTR.INTEGER)
    x2 = md.addVar(lb=-1, ub=2, vtype=ZTR.INTEGER)
    y0 = md.addVar(lb=-INF)
    y1 = md.addVar(lb=-INF)
    md.addGenConstrAbs(y0, x0)
    md.addGenConstrNorm(y1, [x2], 0.0)
    md.addConstr(-2 * x0 + x2 <= 1)
    md.setObjective(x2 + 3 * y1)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(0.0, abs=1e-9)
    assert (x0.X, x2.X, y0.X, y1.X) == pytest.approx((0, 0, 0, 0), abs=1e-9)


# Unbounded models over unbounded integer operands that the nonlinear engine
# reported optimal at a finite point (status 2), infeasible (3) or failed on
# (its LP error, -6): each now unbounded, as enumeration says.
UNBOUNDED_ON_NL = [
    # |x0| >= 1 with x0 <= 1: maximise x0 + 2|x0|
    model([(-INF, 1, "I"), (-1, 2, "I"), (-3, -1, "I"), (1, INF, "C")], [("norm", 3, [0], 1)], [1, -1, 0, 2], -1),
    # infeasible claim: max(x2, x1, x0, 1) in [1, 3], x0 free
    model([(-INF, INF, "I"), (-2, -1, "I"), (-3, 1, "I"), (1, 1, "B"), (1, 1, "B"), (1, 3, "C")],
          [("max", 5, [2, 1, 0], 1)], [1, 1, -2, -2, 2, -2], 1,
          [([-2, 0, 0, -1, -2, -1], ">", -3), ([0, 0, -2, 2, -2, 0], "<", 6)]),
    model([(-INF, -2, "I"), (0, 1, "B"), (-INF, INF, "C"), (-INF, INF, "C"), (0, 1, "B")],
          [("max", 2, [0], None), ("pwl", 3, [2], ([-3, -2, 1, 3], [-1, 1, 2, 3])), ("or", 4, [1], None)],
          [-2, 1, -1, 1, 0], -1, [([0, 2, 0, 0, 1], ">", 2)]),
    dict(model([(-INF, INF, "I"), (0, 2, "I"), (0, 1, "B"), (0, 1, "B"), (0, 3, "C")], [("min", 4, [0], 1)],
               [1, -1, -2, -1, -1], -1), nl=True),
    dict(model([(-INF, INF, "I"), (-1, 2, "I"), (0, 1, "B"), (0, INF, "C"), (0, INF, "C"), (-INF, 1, "C")],
               [("max", 3, [1, 0], 0), ("pwl", 4, [3], ([-3, 1], [0, 2])), ("norm", 5, [1, 0, 3], 0)],
               [1, 1, -2, -2, -2, 1], 1), nl=True),
    # optimal at a point near 8e9
    dict(model([(-1, INF, "I"), (0, 3, "I"), (0, INF, "C"), (-1, INF, "C")],
               [("max", 2, [0, 1], 0), ("norm", 3, [1, 2, 0], 2)], [1, 2, 0, 0], -1), nl=True),
    model([(-2, 2, "I"), (-INF, -1, "I"), (-INF, 0, "C")], [("min", 2, [0, 1], 2)], [0, -1, 2], 1),
    # infeasible claim: min(x0, 1) with x0 <= 2, minimise x0 + y
    model([(-INF, 2, "I"), (-INF, 0, "C")], [("min", 1, [0], 1)], [1, 1], 1),
    model([(-INF, 0, "I"), (-INF, 0, "C")], [("pwl", 1, [0], POINTS["concave"])], [1, 2], 1),
    model([(-INF, 0, "I"), (-2, 1, "I"), (0, INF, "C")], [("norm", 2, [0, 1], 0)], [1, 0, 1], 1),
    model([(-3, -1, "I"), (0, INF, "I"), (0, INF, "C")], [("norm", 2, [0, 1], INF)], [0, -1, 2], -1),
    # the engine's LP error
    model([(-INF, INF, "I"), (-INF, -1, "C")], [("pwl", 1, [0], POINTS["concave"])], [1, 2], 1),
    model([(-2, INF, "I"), (-2, INF, "C")], [("pwl", 1, [0], POINTS["flat_then_rising"])], [1, 2], -1),
]


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("desc", UNBOUNDED_ON_NL)
def test_unbounded_on_nonlinear_engine(desc):
    assert expected(desc)[0] == "unbounded"
    # The guard against a search without end counts nodes: the slowest of
    # these takes about 4500.
    assert check(desc, node_limit=100000) == ""


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("desc", UNBOUNDED_ON_NL)
def test_unbounded_on_nonlinear_engine_continuous_operands(md, desc):
    # The same models over continuous operands hold every point of the
    # integer ones: unbounded as well (the engine's fault is the same).
    # The guard against a search without end counts nodes: the slowest of
    # these takes about 200 (a time limit was reached in a sanitized run on
    # a loaded machine).
    build(md, dict(desc, vars=[(lb, ub, "C" if t == "I" else t) for lb, ub, t in desc["vars"]]))
    md.setParam("NodeLimit", NODES)
    md.optimize()
    assert md.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert md.SolCount == 0


@needs_nl_engine
def test_engine_failure_over_free_operand():
    # The engine's primal heuristics failed on this one (invalid data):
    # y3 = max(x1, |x0|, x0, -2) >= 2 cannot be -1, infeasible.
    desc = model([(-INF, -2, "I"), (-2, 0, "I"), (-INF, INF, "C"), (-1, -1, "C"), (0, 1, "C")],
                 [("abs", 2, [0], None), ("max", 3, [1, 2, 0], -2), ("abs", 4, [3], None)], [1, 0, 2, 1, 0], 1)
    assert expected(desc)[0] == "infeasible"
    assert check(desc, node_limit=NODES) == ""


# SOS sets over a column and the results of its functions, on which the
# nonlinear engine's symmetry detection ended the process (SIGFPE, SIGSEGV).
# The last one's search may run to the time limit, which claims nothing.
SOS_OVER_RESULTS = [
    model([(-3, 0, "I"), (-5, 5, "C"), (-INF, INF, "C"), (-INF, INF, "C"), (-3, 3, "C")],
          [("max", 1, [0], None), ("min", 2, [0, 1], None), ("max", 3, [2, 1], -1), ("norm", 4, [0], 1),
           ("sos", None, [4, 2, 1, 0], 2), ("sos", None, [2, 0, 1, 4], 2)], [1, -2, 0, 2, 0], -1),
    model([(-2, 1, "I"), (-INF, 0, "C"), (0, INF, "C"), (-3, 3, "C"), (-INF, INF, "C")],
          [("max", 1, [0], None), ("pwl", 2, [1], ([-3, 0], [0, 0])), ("min", 3, [0, 1], 0), ("abs", 4, [2], None),
           ("sos", None, [3, 0, 2, 1, 4], 2)], [-1, -2, -1, 1, -2], -1, rows=[([0, 1, 2, 2, -1], "<", 1)]),
    model([(-2, 1, "I"), (-INF, INF, "C"), (-INF, INF, "C")],
          [("max", 1, [0], -2), ("max", 2, [1], None), ("sos", None, [1, 2, 0], 2), ("sos", None, [2, 1, 0], 2)],
          [0, 0, -1], -1),
    model([(-3, 0, "I"), (0, 1, "B"), (-INF, INF, "C"), (0, INF, "C"), (-5, 5, "C"), (-INF, INF, "C")],
          [("abs", 2, [0], None), ("pwl", 3, [0], ([-3, -2, 0], [1, -2, 1])), ("max", 4, [0], None),
           ("pwl", 5, [0], ([-2, 0, 2], [1, -1, 0])), ("indicator", 1, [0, 0, 0, 0, -1, 0], (0, "=", 2)),
           ("sos", None, [2, 5, 0, 3], 2), ("sos", None, [0, 4, 3], 2)], [0, 2, 0, -2, 0, 0], 1),
]


@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
@pytest.mark.parametrize("k", range(len(SOS_OVER_RESULTS)))
def test_sos_over_a_column_and_its_results(k, route):
    d = dict(SOS_OVER_RESULTS[k], nl=route == "nl")
    why = check(d, time_limit=1 if k == 3 else None)
    assert not why or (k == 3 and why == TIME_LIMITED), why
