"""Solving models with general constraints (max, min, abs, and, or, norms,
indicator, piecewise-linear): small random models checked against brute
force, the solution mapped back to the model's own variables, and the
refusals of what has no exact linear form."""

import itertools
import math
import random

import numpy as np
import pytest

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine, without_nl_engine

INF = ZTR.INFINITY
TOL = 1e-5


def f_pwl(xs, ys, t):
    """The piecewise-linear function through the points, continued along the
    first and last segments (no jumps)."""
    if t <= xs[0]:
        return ys[0] + (ys[1] - ys[0]) / (xs[1] - xs[0]) * (t - xs[0])
    if t >= xs[-1]:
        return ys[-1] + (ys[-1] - ys[-2]) / (xs[-1] - xs[-2]) * (t - xs[-1])
    return float(np.interp(t, xs, ys))


# ---- random models: integer operands, results as functions of them --------------
#
# The operands are integer variables in small boxes; every result variable is
# a function of them (max, min, abs, and, or, norms, piecewise-linear), so the
# optimum over all operand points is found by enumeration.


def random_model(rng, kind):
    """A description: operand boxes, the results (kind, operands, extra, bounds),
    rows over all variables, objective, sense."""
    nops = rng.randint(2, 3)
    binary = kind in ("and", "or")
    ops = []
    for _ in range(nops):
        if binary:
            ops.append((0, 1))
        else:
            lo = rng.randint(-4, 2)
            ops.append((lo, lo + rng.randint(0, 4)))
    res = []
    for _ in range(rng.randint(1, 2)):
        args = rng.sample(range(nops), rng.randint(1, nops))
        extra = None
        if kind in ("max", "min"):
            extra = rng.choice([None, rng.randint(-3, 3)])
        elif kind == "abs":
            args = args[:1]
        elif kind == "pwl":
            args = args[:1]
            xs = sorted(rng.sample(range(-4, 5), rng.randint(2, 4)))
            extra = (xs, [rng.randint(-5, 5) for _ in xs])
        elif kind == "norm":
            extra = rng.choice([1.0, INF])
        lo, hi = (0, 1) if binary else (rng.choice([-INF, -8, -2]), rng.choice([INF, 8, 3]))
        res.append((args, extra, lo, hi))
    nvars = nops + len(res)
    rows = []
    for _ in range(rng.randint(0, 2)):
        coef = [rng.randint(-3, 3) for _ in range(nvars)]
        rows.append((coef, rng.choice("<>"), rng.randint(-4, 6)))
    obj = [rng.randint(-3, 3) for _ in range(nvars)]
    return dict(kind=kind, ops=ops, res=res, rows=rows, obj=obj, sense=rng.choice([1, -1]))


def result_value(kind, args, extra, vals):
    a = [vals[k] for k in args]
    if kind == "max":
        return max(a + ([extra] if extra is not None else []))
    if kind == "min":
        return min(a + ([extra] if extra is not None else []))
    if kind == "abs":
        return abs(a[0])
    if kind == "and":
        return float(all(v == 1 for v in a))
    if kind == "or":
        return float(any(v == 1 for v in a))
    if kind == "norm":
        return sum(abs(v) for v in a) if extra == 1.0 else max([abs(v) for v in a] + [0])
    if kind == "pwl":
        return f_pwl(extra[0], extra[1], a[0])
    raise AssertionError(kind)


def brute_force(desc):
    """The optimal objective, or None when infeasible."""
    best = None
    for point in itertools.product(*[range(lo, hi + 1) for lo, hi in desc["ops"]]):
        vals = list(point)
        ok = True
        for args, extra, lo, hi in desc["res"]:
            r = result_value(desc["kind"], args, extra, vals)
            ok = ok and lo - TOL <= r <= hi + TOL
            vals.append(r)
        for coef, sense, rhs in desc["rows"]:
            act = float(np.dot(coef, vals))
            ok = ok and (act <= rhs + TOL if sense == "<" else act >= rhs - TOL)
        if ok:
            v = desc["sense"] * float(np.dot(desc["obj"], vals))
            best = v if best is None else min(best, v)
    return None if best is None else desc["sense"] * best


def build(md, desc):
    kind = desc["kind"]
    ops = [md.addVar(lb=lo, ub=hi, vtype=ZTR.BINARY if kind in ("and", "or") else ZTR.INTEGER)
           for lo, hi in desc["ops"]]
    res = [md.addVar(lb=lo, ub=hi, vtype=ZTR.BINARY if kind in ("and", "or") else ZTR.CONTINUOUS)
           for _, _, lo, hi in desc["res"]]
    allv = ops + res
    for r, (args, extra, _, _) in zip(res, desc["res"]):
        a = [ops[k] for k in args]
        if kind == "max":
            md.addGenConstrMax(r, a, extra)
        elif kind == "min":
            md.addGenConstrMin(r, a, extra)
        elif kind == "abs":
            md.addGenConstrAbs(r, a[0])
        elif kind == "and":
            md.addGenConstrAnd(r, a)
        elif kind == "or":
            md.addGenConstrOr(r, a)
        elif kind == "norm":
            md.addGenConstrNorm(r, a, extra)
        elif kind == "pwl":
            md.addGenConstrPWL(a[0], r, extra[0], extra[1])
    for coef, sense, rhs in desc["rows"]:
        md.addLConstr(sum(c * v for c, v in zip(coef, allv) if c), sense, rhs)
    md.setObjective(sum(c * v for c, v in zip(desc["obj"], allv) if c), desc["sense"])
    return ops, res


def check_solution(desc, ops, res):
    vals = [round(v.X) for v in ops]
    for v, (lo, hi) in zip(vals, desc["ops"]):
        assert lo <= v <= hi
    for r, (args, extra, _, _) in zip(res, desc["res"]):
        assert r.X == pytest.approx(result_value(desc["kind"], args, extra, vals), abs=1e-6)


@pytest.mark.parametrize("kind", ["max", "min", "abs", "and", "or", "norm", "pwl"])
def test_random_models_match_enumeration(kind):
    rng = random.Random(sum(map(ord, kind)))
    statuses = set()
    for trial in range(25):
        desc = random_model(rng, kind)
        expect = brute_force(desc)
        with Model() as md:
            md.setParam("OutputFlag", 0)
            ops, res = build(md, desc)
            md.optimize()
            info = (kind, trial, desc)
            if expect is None:
                assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), info
            else:
                assert md.Status == ZTR.OPTIMAL, info
                assert md.ObjVal == pytest.approx(expect, abs=1e-5), info
                check_solution(desc, ops, res)
                # no auxiliary column or row shows through
                assert md.NumVars == len(ops) + len(res)
                assert md.NumConstrs == len(desc["rows"])
                assert len(md.getAttr("X", md.getVars())) == md.NumVars
            statuses.add("optimal" if expect is not None else "infeasible")
    assert statuses == {"optimal", "infeasible"}


def test_results_hold_within_feasibility_tolerance():
    # A binary of the formulation a little off 0 or 1 (within the integrality
    # tolerance) would let the result drift by that much times the big-M;
    # the solution returned satisfies the constraint to the feasibility
    # tolerance all the same.
    desc = {"kind": "norm", "ops": [(0, 3), (-4, -1), (-2, 1)],
            "res": [([2, 0], INF, -INF, 8), ([2, 1, 0], INF, -INF, 3)], "rows": [],
            "obj": [-2, 2, 2, 3, 0], "sense": -1}
    with Model() as md:
        md.setParam("OutputFlag", 0)
        ops, res = build(md, desc)
        md.optimize()
        assert md.ObjVal == pytest.approx(brute_force(desc), abs=1e-6)
        vals = [v.X for v in ops]
        assert res[0].X == pytest.approx(max(abs(vals[2]), abs(vals[0])), abs=1e-6)
        assert md.ObjBound >= md.ObjVal - 1e-9


# ---- continuous operands: enumeration of the branches with linprog -----------------


def lp_best(c, sense, rows_ub, rows_eq, bounds):
    """min/max of c.x over linear rows with SciPy, or None when infeasible."""
    from scipy.optimize import linprog

    A_ub = [r for r, _ in rows_ub] or None
    b_ub = [b for _, b in rows_ub] or None
    A_eq = [r for r, _ in rows_eq] or None
    b_eq = [b for _, b in rows_eq] or None
    out = linprog(np.array(c, float) * sense, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b_eq,
                  bounds=bounds, method="highs")
    return out.fun * sense if out.status == 0 else None


def test_indicator_random_against_linprog():
    # x0..x2 continuous in random finite boxes, binaries b0, b1; each
    # indicator b_k = v_k -> a.x (sense) rhs. Enumerate the binaries, solve
    # the rest with linprog.
    rng = random.Random(7)
    seen = set()
    for trial in range(30):
        boxes = [(rng.randint(-5, 0), rng.randint(0, 5)) for _ in range(3)]
        inds = []
        for k in range(2):
            inds.append((k, rng.randint(0, 1), [rng.randint(-3, 3) for _ in range(3)],
                         rng.choice("<>="), rng.randint(-12, 12)))
        need = rng.choice([0, 1, 2])  # b0 + b1 >= need
        row = ([rng.randint(-2, 2) for _ in range(3)] + [rng.randint(-3, 3) for _ in range(2)],
               rng.randint(-3, 3))
        obj = [rng.randint(-3, 3) for _ in range(3)] + [rng.randint(-3, 3) for _ in range(2)]
        sense = rng.choice([1, -1])
        best = None
        for bs in itertools.product([0, 1], repeat=2):
            if sum(bs) < need:
                continue
            ub, eq = [row], []
            for k, v, a, s, rhs in inds:
                if bs[k] != v:
                    continue
                full = a + [0, 0]
                if s == "<":
                    ub.append((full, rhs))
                elif s == ">":
                    ub.append(([-c for c in full], -rhs))
                else:
                    eq.append((full, rhs))
            v = lp_best(obj, sense, ub, eq, boxes + [(bs[0], bs[0]), (bs[1], bs[1])])
            if v is not None and (best is None or sense * v < sense * best):
                best = v
        with Model() as md:
            md.setParam("OutputFlag", 0)
            x = [md.addVar(lb=lo, ub=hi) for lo, hi in boxes]
            b = [md.addVar(vtype=ZTR.BINARY) for _ in range(2)]
            allv = x + b
            for k, v, a, s, rhs in inds:
                md.addGenConstrIndicator(b[k], v, sum(c * xi for c, xi in zip(a, x)), s, rhs,
                                         name=f"i{k}")
            md.addLConstr(sum(c * v for c, v in zip(row[0], allv)), "<", row[1])
            md.addLConstr(b[0] + b[1], ">", need)
            md.setObjective(sum(c * v for c, v in zip(obj, allv)), sense)
            md.optimize()
            if best is None:
                assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), trial
                seen.add("infeasible")
                continue
            assert md.Status == ZTR.OPTIMAL, trial
            assert md.ObjVal == pytest.approx(best, abs=1e-5), trial
            xv = [v.X for v in x]
            for k, v, a, s, rhs in inds:
                if round(b[k].X) == v:
                    act = float(np.dot(a, xv))
                    assert (act <= rhs + 1e-5) if s == "<" else (act >= rhs - 1e-5) if s == ">" \
                        else act == pytest.approx(rhs, abs=1e-5)
            seen.add("optimal")
    assert seen == {"optimal", "infeasible"}


def branches_max(r, xs, sign):
    """Branches of r = max(xs) (sign 1) or min (sign -1) over column indices."""
    out = []
    for i in xs:
        eq = [(r, 1.0, i, -1.0)]
        ge = [(r, sign, k, -sign) for k in xs if k != i]  # sign*(r - x_k) >= 0
        out.append((eq, ge))
    return out


@pytest.mark.long
def test_max_min_abs_continuous_against_linprog():
    # r1 = max(x0, x1, x2), r2 = min(x0, x1), r3 = |x2 - |: x continuous
    # in random boxes, one random row; the branches (which operand is the
    # max, the min, the sign) are enumerated and each solved with linprog.
    rng = random.Random(11)
    for trial in range(20):
        boxes = [(rng.randint(-6, 1), rng.randint(-1, 6)) for _ in range(3)]
        n = 6  # x0 x1 x2 r1 r2 r3
        row = ([rng.randint(-2, 2) for _ in range(n)], rng.randint(-3, 3))
        obj = [rng.randint(-3, 3) for _ in range(n)]
        sense = rng.choice([1, -1])
        best = None
        for (i, j, sgn) in itertools.product(range(3), range(2), [1, -1]):
            eq, ub = [], [row]

            def e(coefs, rhs=0.0):
                v = [0.0] * n
                for k, c in coefs:
                    v[k] += c
                return (v, rhs)
            eq.append(e([(3, 1), (i, -1)]))
            ub += [e([(k, 1), (3, -1)]) for k in range(3)]          # x_k <= r1
            eq.append(e([(4, 1), (j, -1)]))
            ub += [e([(4, 1), (k, -1)]) for k in range(2)]          # r2 <= x_k
            eq.append(e([(5, 1), (2, -sgn)]))                        # r3 = sgn * x2
            ub.append(e([(2, -sgn)]))                                # sgn * x2 >= 0
            v = lp_best(obj, sense, ub, eq, boxes + [(None, None)] * 3)
            if v is not None and (best is None or sense * v < sense * best):
                best = v
        with Model() as md:
            md.setParam("OutputFlag", 0)
            x = [md.addVar(lb=lo, ub=hi) for lo, hi in boxes]
            r = [md.addVar(lb=-INF) for _ in range(3)]
            allv = x + r
            md.addGenConstrMax(r[0], x)
            md.addGenConstrMin(r[1], x[:2])
            md.addGenConstrAbs(r[2], x[2])
            md.addLConstr(sum(c * v for c, v in zip(row[0], allv)), "<", row[1])
            md.setObjective(sum(c * v for c, v in zip(obj, allv)), sense)
            md.optimize()
            if best is None:
                assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), trial
                continue
            assert md.Status == ZTR.OPTIMAL, trial
            assert md.ObjVal == pytest.approx(best, abs=1e-5), trial
            xv = [v.X for v in x]
            assert r[0].X == pytest.approx(max(xv), abs=1e-5)
            assert r[1].X == pytest.approx(min(xv[:2]), abs=1e-5)
            assert r[2].X == pytest.approx(abs(xv[2]), abs=1e-5)


def test_pwl_continuous_against_linprog():
    # y = f(x) with x continuous: the graph over [lo, hi] is the union of the
    # segments (extensions included); each is an LP.
    rng = random.Random(5)
    for trial in range(20):
        xs = sorted(rng.sample(range(-5, 6), rng.randint(2, 5)))
        ys = [rng.randint(-5, 5) for _ in xs]
        lo, hi = rng.randint(-7, 0), rng.randint(0, 7)
        c = [rng.randint(-3, 3), rng.randint(-3, 3)]
        sense = rng.choice([1, -1])
        cut = (rng.randint(-2, 2), rng.randint(-2, 2), rng.randint(-3, 3))
        pts = sorted(set([lo, hi] + [t for t in xs if lo < t < hi]))
        best = None
        for a, b in zip(pts, pts[1:]):
            fa, fb = f_pwl(xs, ys, a), f_pwl(xs, ys, b)
            # x in [a, b], y - slope*x = fa - slope*a
            s = (fb - fa) / (b - a)
            v = lp_best(c, sense, [([cut[0], cut[1]], cut[2])], [([-s, 1.0], fa - s * a)],
                        [(a, b), (None, None)])
            if v is not None and (best is None or sense * v < sense * best):
                best = v
        with Model() as md:
            md.setParam("OutputFlag", 0)
            x = md.addVar(lb=lo, ub=hi)
            y = md.addVar(lb=-INF)
            md.addGenConstrPWL(x, y, xs, ys)
            md.addLConstr(cut[0] * x + cut[1] * y, "<", cut[2])
            md.setObjective(c[0] * x + c[1] * y, sense)
            md.optimize()
            if best is None:
                assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), trial
                continue
            assert md.Status == ZTR.OPTIMAL, trial
            assert md.ObjVal == pytest.approx(best, abs=1e-5), trial
            assert y.X == pytest.approx(f_pwl(xs, ys, x.X), abs=1e-5)


# ---- exact forms without both bounds; semantics at the edges -------------------------


def test_forms_that_need_no_bounds(md):
    # abs of a variable bounded on one side with a fixed sign; the result's
    # bound narrows the argument; PWL on a straight line; an indicator whose
    # binary is fixed; max of operands unbounded above whose result is
    # bounded above.
    x = md.addVar(lb=2, ub=INF)
    ax = md.addVar(lb=-INF)
    md.addGenConstrAbs(ax, x)
    u = md.addVar(lb=-INF, ub=INF)
    au = md.addVar(ub=7)
    md.addGenConstrAbs(au, u)
    w = md.addVar(lb=-INF)
    lw = md.addVar(lb=-INF)
    md.addGenConstrPWL(w, lw, [0, 1, 2], [1, 3, 5])
    third = md.addVar(lb=-INF)
    md.addGenConstrPWL(w, third, [0, 3, 7], [0, 1, 7 / 3])
    b = md.addVar(lb=1, ub=1, vtype=ZTR.BINARY)
    md.addGenConstrIndicator(b, 1, w, ZTR.GREATER_EQUAL, 4)
    m1, m2 = md.addVar(lb=-5, ub=INF), md.addVar(lb=-5, ub=INF)
    top = md.addVar(lb=-INF, ub=3)
    md.addGenConstrMax(top, [m1, m2], 1.0)
    md.setObjective(x + ax + 0.5 * au - u + lw - m1 - m2 + top)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert (x.X, ax.X) == pytest.approx((2, 2))
    assert (u.X, au.X) == pytest.approx((7, 7))   # |u|/2 - u is smallest at u = 7
    assert (w.X, lw.X, third.X) == pytest.approx((4, 9, 4 / 3))
    assert (m1.X, m2.X, top.X) == pytest.approx((3, 3, 3))


def test_and_or_edge_cases(md):
    # and over nothing is 1, or over nothing is 0; a repeated operand counts once
    a, o = md.addVar(vtype=ZTR.BINARY), md.addVar(vtype=ZTR.BINARY)
    md.addGenConstrAnd(a, [])
    md.addGenConstrOr(o, [])
    x = md.addVar(vtype=ZTR.BINARY)
    r = md.addVar(vtype=ZTR.BINARY)
    md.addGenConstrAnd(r, [x, x])
    md.setObjective(a - o + x - 2 * r, ZTR.MINIMIZE)
    md.optimize()
    assert (a.X, o.X, x.X, r.X) == pytest.approx((1, 0, 1, 1))


def test_indicator_trigger_zero_and_binary_in_row(md):
    # b = 0 -> x + b >= 3; b = 1 -> nothing; minimise x + 5 b: b = 0, x = 3
    x = md.addVar(ub=10)
    b = md.addVar(vtype=ZTR.BINARY)
    md.addGenConstrIndicator(b, 0, x + b, ZTR.GREATER_EQUAL, 3)
    md.addGenConstrIndicator(b, True, x, ZTR.EQUAL, 10)
    md.setObjective(x + 5 * b)
    md.optimize()
    assert (b.X, x.X, md.ObjVal) == pytest.approx((0, 3, 3))


def test_pwl_jump_takes_either_side(md):
    # f jumps at 1 from 1 to 4: at x = 1 both values are allowed
    x = md.addVar(lb=1, ub=1)
    y = md.addVar(lb=-INF)
    md.addGenConstrPWL(x, y, [0, 1, 1, 2], [0, 1, 4, 5])
    md.setObjective(y, ZTR.MAXIMIZE)
    md.optimize()
    assert y.X == pytest.approx(4)
    md.setObjective(y, ZTR.MINIMIZE)
    md.optimize()
    assert y.X == pytest.approx(1)


def test_counts_stats_pool_and_bound_show_only_the_model(md, tmp_path):
    x = [md.addVar(lb=-3, ub=3, vtype=ZTR.INTEGER, name=f"x{k}") for k in range(3)]
    r = md.addVar(lb=-INF, name="r")
    md.addGenConstrMax(r, x, name="mx")
    md.addLConstr(x[0] + x[1] + x[2], "<", 2)
    md.setObjective(r - x[0] - x[1] - x[2], ZTR.MINIMIZE)
    md.setParam("PoolSolutions", 5)
    md.update()
    md.write(str(tmp_path / "before.mps"))
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert (md.NumVars, md.NumConstrs, md.NumGenConstrs, md.NumBinVars) == (4, 1, 1, 0)
    assert md.ObjBound == pytest.approx(md.ObjVal, abs=1e-6)
    assert md.MIPGap <= 1e-4
    assert md.SolCount >= 1
    for k in range(md.SolCount):
        md.setParam("SolutionNumber", k)
        xn = [v.Xn for v in x]
        assert r.Xn == pytest.approx(max(xn), abs=1e-6)
    md.write(str(tmp_path / "after.mps"))
    assert (tmp_path / "after.mps").read_text() == (tmp_path / "before.mps").read_text()


def test_callback_solutions_hold_only_model_columns(md):
    x = [md.addVar(lb=-2, ub=2, vtype=ZTR.INTEGER) for _ in range(3)]
    r = md.addVar(lb=-INF)
    md.addGenConstrMin(r, x, 0.5)
    md.setObjective(r + 0.1 * x[0], ZTR.MAXIMIZE)
    sols = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            sols.append(model.cbGetSolution(model.getVars()))

    md.optimize(cb)
    assert md.Status == ZTR.OPTIMAL
    assert sols and all(len(s) == 4 for s in sols)
    for s in sols:
        assert s[3] == pytest.approx(min(s[:3] + [0.5]), abs=1e-6)


# ---- refusals ----------------------------------------------------------------------


@pytest.mark.parametrize("make, pieces", [
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1, x + y, ZTR.LESS_EQUAL, 1, name="c3"),
     ["Indicator constraint 'c3' needs finite bounds on x to be solved exactly"]),
    (lambda m, x, y, b: m.addGenConstrMax(y, [x, b], name="mx"),
     ["Max constraint 'mx'", "finite bounds on x"]),
    (lambda m, x, y, b: m.addGenConstrAbs(y, x, name="ab"), ["Abs constraint 'ab'", "on x"]),
    (lambda m, x, y, b: m.addGenConstrNorm(y, [x, b], 2.0, name="n2"),
     ["Norm constraint 'n2'", "2-norm", "nonlinear"]),
    (lambda m, x, y, b: m.addGenConstrPWL(x, y, [0, 1, 2], [0, 1, 0], name="tent"),
     ["Piecewise-linear constraint 'tent'", "on x"]),
    (lambda m, x, y, b: m.addGenConstrExp(x, y, name="e"), ["constraint 'e'", "nonlinear"]),
])
@pytest.mark.filterwarnings("ignore:Model.addGenConstrExp:DeprecationWarning")
@without_nl_engine
def test_refusals_name_constraint_and_reason(md, make, pieces):
    x = md.addVar(lb=-1, ub=INF, name="x")
    y = md.addVar(lb=-INF, ub=INF, name="y")
    b = md.addVar(vtype=ZTR.BINARY, name="b")
    make(md, x, y, b)
    with pytest.raises(ZoltraError) as ei:
        md.optimize()
    assert ei.value.errno == ZTR.ERROR_NOT_SUPPORTED
    for p in pieces:
        assert p in ei.value.message


@pytest.mark.parametrize("make", [
    lambda m, x, y, b: m.addGenConstrIndicator(b, 1, x + y, ZTR.LESS_EQUAL, 1, name="c3"),
    lambda m, x, y, b: m.addGenConstrMax(y, [x, b], name="mx"),
    lambda m, x, y, b: m.addGenConstrAbs(y, x, name="ab"),
    lambda m, x, y, b: m.addGenConstrNorm(y, [x, b], 2.0, name="n2"),
    lambda m, x, y, b: m.addGenConstrExp(x, y, name="e"),
])
@pytest.mark.filterwarnings("ignore:Model.addGenConstrExp:DeprecationWarning")
@needs_nl_engine
def test_without_linear_form_goes_to_the_nonlinear_engine(md, make):
    # min y + b with x >= 1: y equals f(x) (or meets the indicator) at its least.
    x = md.addVar(lb=-1, ub=INF, name="x")
    y = md.addVar(lb=-INF, ub=INF, name="y")
    b = md.addVar(vtype=ZTR.BINARY, name="b")
    md.addConstr(x >= 1)
    md.addConstr(y >= -10)
    make(md, x, y, b)
    md.setObjective(y + b)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    xv, yv, bv = x.X, y.X, b.X
    expect = {"c3": -10.0, "mx": 1.0, "ab": 1.0, "n2": 1.0, "e": math.e}
    name = md.getGenConstrs()[0].GenConstrName
    assert md.ObjVal == pytest.approx(expect[name], abs=1e-5), (xv, yv, bv)


def test_and_needs_binaries(md):
    r = md.addVar(vtype=ZTR.BINARY)
    x = md.addVar(ub=1, name="x")
    md.addGenConstrAnd(r, [x], name="a")
    with pytest.raises(ZoltraError) as ei:
        md.optimize()
    assert ei.value.errno == ZTR.ERROR_INVALID_ARGUMENT
    assert "And constraint 'a'" in ei.value.message and "x is not binary" in ei.value.message


def test_iis_keeps_general_constraints_and_the_bounds_they_rely_on(md):
    # |x| >= 5 is impossible for x in [0, 1]; the row on y plays no part
    x = md.addVar(lb=0, ub=1, name="x")
    r = md.addVar(lb=5, name="r")
    y = md.addVar(ub=3, name="y")
    md.addGenConstrAbs(r, x, name="a")
    c = md.addLConstr(y, ZTR.GREATER_EQUAL, 1, name="c")
    md.optimize()
    assert md.Status == ZTR.INFEASIBLE
    md.computeIIS()
    assert md.getAttr("IISGenConstr", md.getGenConstrs()) == [1]
    assert c.IISConstr == 0 and y.IISUB == 0
    assert (x.IISUB, r.IISLB) == (1, 1)
    assert md.IISMinimal == 0
    # leaving out a bound the formulation relies on is refused
    x.IISUBForce = 0
    with pytest.raises(ZoltraError) as ei:
        md.computeIIS()
    assert ei.value.errno == ZTR.ERROR_NOT_SUPPORTED and "x" in ei.value.message


def test_background_and_multiobjective_solves(md):
    # or(b0, b1) = r with r forced to 1; the hierarchy first maximises
    # y = max(x0, x1) with x0 + x1 <= 4, then minimises x0
    x = [md.addVar(lb=-1, ub=3) for _ in range(2)]
    y = md.addVar(lb=-INF)
    b = [md.addVar(vtype=ZTR.BINARY) for _ in range(2)]
    r = md.addVar(lb=1, vtype=ZTR.BINARY)
    md.addGenConstrMax(y, x)
    md.addGenConstrOr(r, b)
    md.addLConstr(x[0] + x[1], "<", 4)
    md.setObjectiveN(-y, 0, priority=2)
    md.setObjectiveN(x[0] + b[0] + b[1], 1, priority=1)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert (y.X, x[0].X, x[1].X, b[0].X + b[1].X) == pytest.approx((3, -1, 3, 1))
    md.reset()
    md.optimizeAsync()
    md.sync()
    assert md.Status == ZTR.OPTIMAL
    assert (y.X, x[0].X, x[1].X) == pytest.approx((3, -1, 3))


def test_semicontinuous_operand(md):
    # x in {0} or [2, 4]; r = max(x, 1); min r - 0.6 x: x = 1 would give 0.4
    # but is not allowed, x = 2 gives 0.8, x = 0 gives 1
    x = md.addVar(lb=2, ub=4, vtype=ZTR.SEMICONT)
    r = md.addVar(lb=-INF)
    md.addGenConstrMax(r, [x], 1.0)
    md.setObjective(r - 0.6 * x)
    md.optimize()
    assert (x.X, r.X, md.ObjVal) == pytest.approx((2, 2, 0.8))


def _below_zero(m, vt, row, sense):
    # x in {0} or [-3, -1] (vtype S or N), max or min x, maybe x <= row.
    x = m.addVar(lb=-3, ub=-1, vtype=vt)
    if row is not None:
        m.addConstr(x <= row)
    m.setObjective(x + 0, sense)


def _around_zero_beside(kind):
    # x in [-1, 1] (semi-continuous, but the range holds zero: plain
    # bounds), x <= 0.45, beside y = |x| or a PWL of x, max x: 0.45.
    def build(m, vt, row, sense):
        x = m.addVar(lb=-1, ub=1, vtype=vt)
        m.addConstr(x <= 0.45)
        if kind == "abs":
            m.addGenConstrAbs(m.addVar(), x)
        else:
            m.addGenConstrPWL(x, m.addVar(lb=-INF), [-3, -2], [3, 0])
        m.setObjective(x + 0, ZTR.MAXIMIZE)
    return build


# Semi-continuous columns whose range lies below zero were solved over the
# range alone on HiGHS (x = -1 where 0 is best); one whose range holds zero
# was fixed at 0 by the polish of a formulated model's point (0 where 0.45
# is best). Optima by the two branches x = 0 and x in the range.
@pytest.mark.parametrize("engine", [0, pytest.param(1, marks=needs_nl_engine)])
@pytest.mark.parametrize("build, vt, row, sense, best", [
    (_below_zero, "S", None, ZTR.MAXIMIZE, 0.0),
    (_below_zero, "N", None, ZTR.MAXIMIZE, 0.0),
    (_below_zero, "S", None, ZTR.MINIMIZE, -3.0),
    (_below_zero, "S", -0.5, ZTR.MAXIMIZE, -1.0),
    (_below_zero, "N", -2.5, ZTR.MINIMIZE, -3.0),
    (_around_zero_beside("abs"), "S", None, None, 0.45),
    (_around_zero_beside("pwl"), "S", None, None, 0.45),
], ids=["below-max", "below-max-int", "below-min", "below-row", "below-row-int", "around-abs", "around-pwl"])
def test_semicontinuous_ranges_off_and_around_zero(md, engine, build, vt, row, sense, best):
    md.setParam("NonlinearEngine", engine)
    build(md, vt, row, sense)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(best, abs=1e-6)
