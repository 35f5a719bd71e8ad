"""Random models over general constraints (max, min, abs, and, or, the 0-,
1-, 2- and infinity-norms, indicator, piecewise-linear; results feeding
later constraints), feasible, infeasible and unbounded, minimised and
maximised, on the default route (exact rewrites where there are some) and
forced onto the nonlinear engine, checked against enumeration; models over
continuous operands checked against SciPy."""

import itertools
import random

import numpy as np
import pytest

from support.engines import ENGINES, needs_nl_engine
from support.genenum import (INF, LIMITED, build, check, expected, infinite_operand, pwl_values,
                             random_sos_model, values)

PWL_X = range(-4, 5)
# The guard against a search without end counts nodes, which a loaded
# machine reaches no sooner than a quiet one: these models take at most
# about 10.
NODES = 5000


def random_model(rng, nl):
    vars = []
    nint, nbin = rng.randint(1, 3), rng.randint(0, 2)
    unbounded = rng.random() < 0.4  # at most one operand with an infinite bound
    for k in range(nint):
        if unbounded and k == 0:
            lb, ub = rng.choice([(-INF, rng.randint(-2, 2)), (rng.randint(-2, 2), INF), (-INF, INF)])
        else:
            lb = rng.randint(-3, 2)
            ub = lb + rng.randint(0, 4)
        vars.append((lb, ub, "I"))
    for _ in range(nbin):
        vars.append((*rng.choice([(0, 1), (0, 1), (0, 1), (0, 0), (1, 1)]), "B"))
    bins = [j for j, v in enumerate(vars) if v[2] == "B"]
    gens = []
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(["max", "min", "abs", "and", "or", "norm", "indicator", "pwl"])
        if kind in ("and", "or", "indicator") and not bins:
            kind = "abs"
        numeric = [j for j, v in enumerate(vars) if v[2] != "B"]
        if kind == "indicator":
            coef = [0] * len(vars)
            for j in rng.sample(numeric, rng.randint(1, min(2, len(numeric)))):
                coef[j] = rng.choice([-2, -1, 1, 2])
            gens.append(("indicator", rng.choice(bins), coef,
                         (rng.randint(0, 1), rng.choice("<>="), rng.randint(-3, 4))))
            continue
        if kind in ("and", "or"):
            args = rng.sample(bins, rng.randint(1, len(bins)))
            box = rng.choice([(0, 1), (0, 1), (0, 0), (1, 1)])
            gens.append((kind, len(vars), args, None))
            vars.append((*box, "B"))
            continue
        args = rng.sample(numeric, rng.randint(1, min(3, len(numeric))))
        extra = None
        if kind in ("max", "min"):
            extra = rng.choice([None, rng.randint(-3, 3)])
        elif kind in ("abs", "pwl"):
            args = args[:1]
            if kind == "pwl":
                xs = sorted(rng.sample(PWL_X, rng.randint(2, 4)))
                if rng.random() < 0.3:  # a jump
                    k = rng.randrange(len(xs))
                    xs.insert(k, xs[k])
                extra = (xs, [rng.randint(-4, 4) for _ in xs])
        else:
            extra = rng.choice([1, INF, 1, INF, 0, 2])
        lb = rng.choice([-INF, -INF, -INF, -3, -1, 0, 1])
        ub = rng.choice([INF, INF, INF, 3, 1, 0, -1])
        if ub < lb:
            lb, ub = ub, lb
        gens.append((kind, len(vars), args, extra))
        vars.append((lb, ub, "C"))
    rows = []
    for _ in range(rng.randint(0, 2)):
        rows.append(([rng.choice([-2, -1, 0, 0, 1, 2]) for _ in vars], rng.choice("<<>>="), rng.randint(-3, 6)))
    obj = [rng.choice([-2, -1, 0, 1, 2]) for _ in vars]
    if unbounded:  # the unbounded operand in the objective
        obj[0] = rng.choice([-2, -1, 1, 2])
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]), nl=nl)


@pytest.mark.long
@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
@pytest.mark.parametrize("seed", range(4))
def test_random_models_match_enumeration(route, seed):
    rng = random.Random(1000 * seed + (route == "nl"))
    seen, bad, gave_up = set(), [], []
    n = 0
    while n < 60:
        d = random_model(rng, route == "nl")
        want = expected(d)[0]
        if want == "unknown":
            continue
        n += 1
        seen.add(want)
        why = check(d, node_limit=NODES)
        if why in LIMITED and infinite_operand(d) and want == "unbounded":
            # No exact linear form over an unbounded operand: the nonlinear
            # engine may search an unbounded model until the limit.
            gave_up.append((why, d))
        elif why:
            bad.append((why, d))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"
    assert len(gave_up) <= 12, gave_up
    assert seen == {"optimal", "infeasible", "unbounded"}, seen


# ---- continuous operands against SciPy ---------------------------------------------
#
# Operands continuous over finite boxes, so enumeration no longer applies: the
# same description is stated here as a mixed-integer program of its own
# (selector binaries and big-M values from the operands' boxes) and solved by
# SciPy.


class Milp:
    def __init__(self, bounds, integrality):
        self.lb = [b[0] for b in bounds]
        self.ub = [b[1] for b in bounds]
        self.integ = list(integrality)
        self.rows = []  # (coefficients dict, lo, hi)

    def col(self, lo, hi, integer=False):
        self.lb.append(lo)
        self.ub.append(hi)
        self.integ.append(1 if integer else 0)
        return len(self.lb) - 1

    def row(self, terms, lo, hi):
        self.rows.append((terms, lo, hi))

    def abs(self, r, x):
        """r = |x| through x = p - n, p <= U z, n <= -L (1 - z)."""
        lo, hi = self.lb[x], self.ub[x]
        p, n, z = self.col(0, max(hi, 0)), self.col(0, max(-lo, 0)), self.col(0, 1, True)
        self.row({x: 1, p: -1, n: 1}, 0, 0)
        self.row({r: 1, p: -1, n: -1}, 0, 0)
        self.row({p: 1, z: -max(hi, 0)}, -np.inf, 0)
        self.row({n: 1, z: max(-lo, 0)}, -np.inf, max(-lo, 0))

    def max(self, r, ops, s):
        """s r = max of s*operand; ops are (column or None, constant)."""
        iv = []
        for j, c in ops:
            iv.append((s * self.lb[j], s * self.ub[j]) if j is not None else (s * c, s * c))
            iv[-1] = tuple(sorted(iv[-1]))
        top = max(h for _, h in iv)
        zs = []
        for (j, c), (lo, _) in zip(ops, iv):
            z = self.col(0, 1, True)
            zs.append(z)
            t = {r: s} if j is None else {r: s, j: -s}
            k = s * c if j is None else 0.0
            self.row(dict(t), k, np.inf)  # s r >= s o
            t[z] = top - lo
            self.row(t, -np.inf, k + top - lo)  # s r <= s o + M (1 - z)
        self.row({z: 1 for z in zs}, 1, 1)

    def solve(self, obj, sense):
        from scipy.optimize import Bounds, LinearConstraint, milp
        n = len(self.lb)
        c = np.zeros(n)
        c[:len(obj)] = np.array(obj, float) * sense
        A = np.zeros((len(self.rows), n))
        lo, hi = [], []
        for i, (t, l, h) in enumerate(self.rows):
            for j, v in t.items():
                A[i, j] += v
            lo.append(l)
            hi.append(h)
        cons = [LinearConstraint(A, lo, hi)] if self.rows else []
        res = milp(c, constraints=cons, integrality=self.integ, bounds=Bounds(self.lb, self.ub),
                   options={"mip_rel_gap": 1e-9})
        return res


def scipy_optimum(desc, point=False):
    """("optimal", value) or ("infeasible", None) from SciPy; with `point`,
    a third item: the optimal point over the description's variables."""
    vb = [(lb, ub) for lb, ub, _ in desc["vars"]]
    # results are bounded by their declared box; big-M values come from the operands
    m = Milp([(max(lb, -1e6), min(ub, 1e6)) for lb, ub in vb], [0 if vt == "C" else 1 for *_, vt in desc["vars"]])
    for kind, res, args, extra in desc["gens"]:
        if kind in ("max", "min"):
            ops = [(j, 0.0) for j in args] + ([(None, extra)] if extra is not None else [])
            m.max(res, ops, 1 if kind == "max" else -1)
        elif kind == "abs":
            m.abs(res, args[0])
        elif kind == "norm":
            ts = []
            for j in args:
                t = m.col(0, max(-m.lb[j], m.ub[j]))
                m.abs(t, j)
                ts.append(t)
            if extra == 1:
                m.row({res: 1, **{t: -1 for t in ts}}, 0, 0)
            else:
                m.max(res, [(t, 0.0) for t in ts] + [(None, 0.0)], 1)
        elif kind == "pwl":
            xs, ys = extra
            x = args[0]
            lo, hi = m.lb[x], m.ub[x]
            bps = sorted({lo, hi} | {v for v in xs if lo < v < hi})
            fs = [pwl_values(xs, ys, b)[0] for b in bps]
            lam = [m.col(0, 1) for _ in bps]
            seg = [m.col(0, 1, True) for _ in bps[1:]]
            m.row({v: 1 for v in lam}, 1, 1)
            if seg:
                m.row({v: 1 for v in seg}, 1, 1)
            m.row({x: 1, **{v: -b for v, b in zip(lam, bps)}}, 0, 0)
            m.row({res: 1, **{v: -f for v, f in zip(lam, fs)}}, 0, 0)
            for i, v in enumerate(lam):
                t = {v: 1}
                if i > 0:
                    t[seg[i - 1]] = -1
                if i < len(seg):
                    t[seg[i]] = t.get(seg[i], 0) - 1
                if seg:
                    m.row(t, -np.inf, 0)
        elif kind == "indicator":
            binval, sense, rhs = extra
            for sg in ((1,) if sense == "<" else (-1,) if sense == ">" else (1, -1)):
                top = sum(max(sg * a * m.lb[j], sg * a * m.ub[j]) for j, a in enumerate(args) if a)
                big = max(top - sg * rhs, 0.0)
                t = {j: sg * a for j, a in enumerate(args) if a}
                # sg a.x <= sg rhs + big (1 - z), z = b or 1 - b
                if binval == 1:
                    t[res] = t.get(res, 0) + big
                    m.row(t, -np.inf, sg * rhs + big)
                else:
                    t[res] = t.get(res, 0) - big
                    m.row(t, -np.inf, sg * rhs)
    for coef, sense, rhs in desc["rows"]:
        t = {j: c for j, c in enumerate(coef) if c}
        m.row(t, rhs if sense in ">=" else -np.inf, rhs if sense in "<=" else np.inf)
    res = m.solve(desc["obj"], desc["sense"])
    if res.status == 2:
        return ("infeasible", None) + ((None,) if point else ())
    assert res.status == 0, res.message
    return ("optimal", desc["sense"] * res.fun) + ((list(res.x[:len(desc["vars"])]),) if point else ())


def random_continuous_model(rng, nl):
    vars = []
    for _ in range(rng.randint(2, 3)):
        lb = rng.choice([-3, -2.5, -1, 0, 0.5])
        vars.append((lb, lb + rng.choice([0.5, 1.5, 3, 4.5]), "C"))
    nb = rng.randint(0, 1)
    for _ in range(nb):
        vars.append((0, 1, "B"))
    ops = [j for j, v in enumerate(vars) if v[2] == "C"]
    gens = []
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(["max", "min", "abs", "norm", "pwl", "indicator" if nb else "abs"])
        if kind == "indicator":
            coef = [0] * len(vars)
            for j in rng.sample(ops, rng.randint(1, 2)):
                coef[j] = rng.choice([-2, -1, 1, 1.5])
            gens.append(("indicator", len(ops), coef, (rng.randint(0, 1), rng.choice("<>="), rng.choice([-1, 0, 0.5, 2]))))
            continue
        args = rng.sample(ops, rng.randint(1, len(ops)))
        extra = None
        if kind in ("max", "min"):
            extra = rng.choice([None, rng.choice([-1.5, 0, 1])])
        elif kind in ("abs", "pwl"):
            args = args[:1]
            if kind == "pwl":
                xs = sorted(rng.sample(PWL_X, rng.randint(2, 4)))
                extra = (xs, [rng.randint(-4, 4) for _ in xs])
        else:
            extra = rng.choice([1, INF])
        lb = rng.choice([-INF, -INF, -2, -0.5, 0, 1])
        ub = rng.choice([INF, INF, 2.5, 1, 0, -0.5])
        if ub < lb:
            lb, ub = ub, lb
        gens.append((kind, len(vars), args, extra))
        vars.append((lb, ub, "C"))
    rows = [([rng.choice([-2, -1, 0, 1, 1.5]) for _ in vars], rng.choice("<<>>="), rng.choice([-2, -0.5, 0, 1, 3]))
            for _ in range(rng.randint(0, 2))]
    obj = [rng.choice([-2, -1, 0, 0.5, 1, 2]) for _ in vars]
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]), nl=nl)


@pytest.mark.long
@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
def test_random_continuous_models_match_scipy(route):
    from ruzadeze._model import Model
    from ruzadeze._ztr import ZTR

    rng = random.Random(77 + (route == "nl"))
    seen, bad = set(), []
    for _ in range(60):
        d = random_continuous_model(rng, route == "nl")
        want, value = scipy_optimum(d)
        seen.add(want)
        with Model() as m:
            m.setParam("OutputFlag", 0)
            xs = build(m, d)
            m.optimize()
            if want == "infeasible":
                if m.Status not in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD):
                    bad.append((f"status {m.Status}, expected infeasible", d))
            elif m.Status != ZTR.OPTIMAL or abs(m.ObjVal - value) > 1e-5 * max(1.0, abs(value)):
                bad.append((f"status {m.Status}, {m.ObjVal if m.SolCount else None}, expected {value}", d))
            else:
                # the results are the functions of the operands at X
                x = [v.X for v in xs]
                for kind, res, args, extra in d["gens"]:
                    if kind != "indicator" and kind != "pwl":
                        got = values(kind, [x[j] for j in args], extra)
                        if abs(got[0] - x[res]) > 1e-5:
                            bad.append((f"{kind} result {x[res]}, operands give {got}", d))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"
    assert seen == {"optimal", "infeasible"}, seen


@needs_nl_engine
@pytest.mark.parametrize("engine", [0, 1])
def test_two_norm_over_a_piecewise_linear_result_of_an_integer(engine):
    # x integer <= 0, y = PWL(x) through (-1, -3), (1, 1), (3, -1), t = the
    # 2-norm of (y, x) <= 3, min -2t: SCIP's presolve, turning x (two values
    # left) into a binary, called it infeasible.
    from ruzadeze._model import Model
    from ruzadeze._ztr import ZTR

    m = Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonlinearEngine", engine)
    x, y, t = m.addVar(lb=-INF, ub=0, vtype="I"), m.addVar(lb=-INF), m.addVar(lb=-INF, ub=3)
    m.addGenConstrPWL(x, y, [-1, 1, 3], [-3, 1, -1])
    m.addGenConstrNorm(t, [y, x], 2)
    m.setObjective(-2 * t)
    m.optimize()
    # x <= 0 lies on the first piece, continued: y = 2x - 1.
    want = min(-2 * np.hypot(2 * v - 1, v) for v in range(-10, 1) if np.hypot(2 * v - 1, v) <= 3)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want, abs=1e-6)
    m.dispose()


# ---- SOS sets over operands and results ------------------------------------------------


@pytest.mark.long
@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
@pytest.mark.parametrize("seed", range(2))
def test_random_models_with_sos_sets_match_enumeration(route, seed):
    # SOS sets holding a column beside results of its functions (its copy,
    # its absolute value, a piecewise-linear value), on which the nonlinear
    # engine's symmetry detection has ended the process.
    rng = random.Random(77 + 1000 * seed + (route == "nl"))
    bad, n = [], 0
    while n < 40:
        d = random_sos_model(rng, route == "nl")
        if expected(d)[0] == "unknown":
            continue
        n += 1
        why = check(d, node_limit=NODES)
        if why and why not in LIMITED:
            bad.append((why, d))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"


# ---- a max and a piecewise-linear constraint beside a row loosened by 1e-7 ---------------
#
# Columns in [-4, 5]; one row is made tight at the best point of its
# direction, or at the optimum of the others, and loosened by 0, 1e-7 and
# 1e-6: the engines' presolves have ended such models infeasible or off
# their optimum.


def random_loosened_model(rng, nl):
    n = rng.randint(2, 3)
    vars = [(-4, 5, "I") for _ in range(n)] + [(-4, 5, rng.choice("CI")), (-4, 5, "C")]
    xs = sorted(rng.sample(range(-4, 6), rng.randint(2, 5)))
    gens = [("max", n, rng.sample(range(n), rng.randint(2, n)), rng.choice([None, rng.randint(-4, 5)])),
            ("pwl", n + 1, [rng.randrange(n)], (xs, [rng.randint(-6, 6) for _ in xs]))]
    k = rng.choice([3, 9, 20])
    rows = [([rng.randint(-k, k) for _ in vars], rng.choice("<>"), rng.randint(-4 * k, 4 * k))
            for _ in range(rng.randint(1, 2))]
    return dict(vars=vars, gens=gens, rows=rows, obj=[rng.randint(-9, 9) for _ in vars], sense=rng.choice([1, -1]),
                nl=nl)


def loosened_rows(rng, d):
    """The description with a row c.x >= top - eps added for each eps, top
    the largest c.x over its points or c.x at its optimum (enumerated)."""
    from support.genenum import dot, points

    pts = [v for p in itertools.product(*(range(lb, ub + 1) if j < len(d["vars"]) - 2 else [None]
                                          for j, (lb, ub, _) in enumerate(d["vars"])))
           for v in points(d, p)]
    if not pts:
        return []
    c = [rng.randint(-9, 9) for _ in d["vars"]]
    if rng.random() < 0.4:
        top = max(dot(c, v) for v in pts)
    else:
        top = dot(c, min(pts, key=lambda v: d["sense"] * dot(d["obj"], v)))
    return [dict(d, rows=d["rows"] + [(c, ">", top - eps)]) for eps in (0.0, 1e-7, 1e-6)]


@pytest.mark.long
@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
@pytest.mark.parametrize("seed", range(2))
def test_max_and_pwl_beside_a_loosened_row_match_enumeration(route, seed):
    rng = random.Random(7000 + 100 * seed + (route == "nl"))
    bad, n = [], 0
    while n < 20:
        descs = loosened_rows(rng, random_loosened_model(rng, route == "nl"))
        n += bool(descs)
        for d in descs:
            why = check(d, node_limit=NODES)
            if why:
                bad.append((why, d))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"


def random_mixed_loosened_model(rng):
    """A max and a piecewise-linear constraint (no jumps: SciPy's form has
    none) over integer and continuous operands in [-4, 5], beside one or
    two rows."""
    n = rng.randint(2, 4)
    vars = [(-4, 5, rng.choice("CI")) for _ in range(n)] + [(-4, 5, "C"), (-4, 5, "C")]
    xs = sorted(rng.sample(range(-4, 6), rng.randint(2, 5)))
    gens = [("max", n, rng.sample(range(n), rng.randint(2, n)), rng.choice([None, rng.randint(-4, 5)])),
            ("pwl", n + 1, [rng.randrange(n)], (xs, [rng.randint(-6, 6) for _ in xs]))]
    k = rng.choice([3, 9, 20])
    rows = [([rng.randint(-k, k) for _ in vars], rng.choice("<>"), rng.randint(-4 * k, 4 * k))
            for _ in range(rng.randint(1, 2))]
    return dict(vars=vars, gens=gens, rows=rows, obj=[rng.randint(-9, 9) for _ in vars], sense=rng.choice([1, -1]))


def breaks(desc, x, tol=1e-5):
    """What the point `x` breaks of the description beyond `tol` (rows
    relative to their sides, as the engines hold them), or ''."""
    from support.genenum import dot, holds

    for j, (lb, ub, vt) in enumerate(desc["vars"]):
        if not lb - tol <= x[j] <= ub + tol or (vt == "I" and abs(x[j] - round(x[j])) > tol):
            return f"x{j} = {x[j]}"
    for coef, sense, rhs in desc["rows"]:
        if not holds(dot(coef, x), sense, rhs, tol * max(1.0, abs(rhs))):
            return f"row {coef} {sense} {rhs} at {dot(coef, x)}"
    for kind, res, args, extra in desc["gens"]:
        if min(abs(x[res] - v) for v in values(kind, [x[j] for j in args], extra)) > 10 * tol:
            return f"{kind} result {x[res]} at {[x[j] for j in args]}"
    return ""


@pytest.mark.long
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", range(2))
def test_max_and_pwl_over_mixed_operands_keep_their_optimum_beside_a_loosened_row(engine, seed):
    # A row through SciPy's optimum (the textbook form) loosened by 0, 1e-7
    # and 1e-6 keeps that point: each engine must end optimal, at a point
    # that meets the model, and no worse. SCIP's SOS forms of max and
    # piecewise-linear constraints ended such models infeasible, or at an
    # optimum worse than a point that meets every row.
    from support.genenum import dot
    from ruzadeze._model import Model
    from ruzadeze._ztr import ZTR

    rng = random.Random(9000 + 100 * seed)
    bad, n = [], 0
    while n < 20:
        d = random_mixed_loosened_model(rng)
        want, value, x = scipy_optimum(d, point=True)
        if want != "optimal":
            continue
        n += 1
        c = [rng.randint(-9, 9) for _ in d["vars"]]
        for eps in (0.0, 1e-7, 1e-6):
            dd = dict(d, rows=d["rows"] + [(c, ">", dot(c, x) - eps)])
            with Model() as m:
                m.setParam("OutputFlag", 0)
                m.setParam("NonlinearEngine", engine)
                m.setParam("NodeLimit", NODES)
                xs = build(m, dd)
                m.optimize()
                if m.Status != ZTR.OPTIMAL:
                    bad.append((f"status {m.Status}, a point at {value} meets every row", dd))
                elif d["sense"] * (m.ObjVal - value) > 1e-6 * max(1.0, abs(value)):
                    bad.append((f"objective {m.ObjVal}, a point at {value} meets every row", dd))
                elif why := breaks(dd, [v.X for v in xs]):
                    bad.append((why, dd))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"


@pytest.mark.parametrize("engine", [0, pytest.param(1, marks=needs_nl_engine)])
@pytest.mark.parametrize("eps", [0.0, 1e-7, 1e-6])
def test_max_and_pwl_over_continuous_operands_beside_a_loosened_row(engine, eps):
    # HiGHS's presolve of the linear form ended this maximisation at -44.294
    # (-44.217 is optimal, as without the presolve).
    from ruzadeze._model import Model
    from ruzadeze._ztr import ZTR

    d = dict(vars=[(-4, 5, "I"), (-4, 5, "C"), (-4, 5, "C"), (-4, 5, "I"), (-4, 5, "C"), (-4, 5, "C")],
             gens=[("max", 4, [2, 0, 3], 0), ("pwl", 5, [1], ([-1, 0, 3], [-5, -4, -2]))],
             rows=[([-2, -5, -19, 13, 15, 5], ">", -26), ([6, -11, -17, 13, -14, 5], ">", 70 - eps)],
             obj=[6, -2, 4, -3, -4, 6], sense=-1)
    want, value = scipy_optimum(d)  # the textbook form, solved by SciPy
    assert want == "optimal"
    with Model() as m:
        m.setParam("OutputFlag", 0)
        m.setParam("NonlinearEngine", engine)
        xs = build(m, d)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(value, abs=1e-6)
        x = [v.X for v in xs]
    assert x[4] == pytest.approx(max(x[2], x[0], x[3], 0), abs=1e-6)
    assert x[5] == pytest.approx(pwl_values([-1, 0, 3], [-5, -4, -2], x[1])[0], abs=1e-6)
    for coef, _, rhs in d["rows"]:
        assert sum(c * v for c, v in zip(coef, x)) >= rhs - 1e-6


@needs_nl_engine
@pytest.mark.parametrize("eps", [0.0, 1e-7, 1e-6])
def test_max_and_pwl_on_the_nonlinear_engine_beside_a_loosened_row(eps):
    # The nonlinear engine's presolve called this maximisation infeasible
    # with the last row loosened by 1e-6; its point at -11 meets every row.
    d = dict(vars=[(-4, 5, "I"), (-4, 5, "I"), (-4, 5, "I"), (-4, 5, "C")],
             gens=[("max", 2, [0, 1], 0), ("pwl", 3, [0], ([0, 1, 2], [4, 1, 6]))],
             rows=[([1, -2, 3, 0], ">", 12), ([3, 2, -3, 0], "<", -6), ([-3, 3, -3, -1], ">", -19 - eps)],
             obj=[-4, 3, 3, 2], sense=-1, nl=False)
    assert expected(d) == ("optimal", -11)
    from ruzadeze._model import Model
    from ruzadeze._ztr import ZTR

    with Model() as m:
        m.setParam("OutputFlag", 0)
        m.setParam("NonlinearEngine", 1)
        build(m, d)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(-11, abs=1e-5)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("eps", [0.0, 1e-7, 1e-6])
def test_max_and_pwl_over_integers_beside_a_raised_row_keep_their_optimum(engine, eps):
    # The last row raised by 1e-6 leaves the point at -49 within every
    # engine's tolerance; SCIP, given the max and the piecewise-linear
    # constraint as SOS sets, ended this maximisation optimal at -53.
    from support.genenum import judge
    from ruzadeze._model import Model

    d = dict(vars=[(-4, 5, "I"), (-4, 5, "I"), (-4, 5, "C"), (-4, 5, "C")],
             gens=[("max", 2, [1, 0], None), ("pwl", 3, [1], ([-4, 2, 3, 4], [1, -3, -6, -3]))],
             rows=[([-4, -8, -18, -15], "<", -60), ([-9, 19, 19, 14], ">", 66), ([3, 7, 0, 2], ">", 23 + eps)],
             obj=[-4, -6, -7, 4], sense=-1)
    assert expected(d) == ("optimal", -49)
    with Model() as m:
        m.setParam("OutputFlag", 0)
        m.setParam("NonlinearEngine", engine)
        xs = build(m, d)
        assert judge(m, xs, d, "optimal", -49) == ""
