"""Small models with general constraints, described as plain data, built in a
`Model` and solved exactly by enumeration of their integer operands.

A description is a dict:

- ``vars``: ``[(lb, ub, vtype)]``. Operands are integer (``"I"``), binary
  (``"B"``) or semi-integer (``"N"``: 0 or an integer in [lb, ub]) and are
  enumerated; results of general constraints are
  continuous (``"C"``) or binary and follow from the operands.
- ``gens``: ``[(kind, res, args, extra)]`` in order (a result may be an
  operand of a later constraint). Kinds: ``max``/``min`` (``extra`` the
  constant or None), ``abs`` (``args = [x]``), ``and``, ``or``, ``norm``
  (``extra`` = which: 0, 1, 2 or INF), ``pwl`` (``args = [x]``, ``extra`` =
  (xs, ys)), ``indicator`` (``res`` = the binary, ``args`` = coefficients
  over all variables, ``extra`` = (binval, sense, rhs)), ``sos`` (``res``
  None, ``args`` = the members in order, ``extra`` = the type, 1 or 2).
- ``rows``: ``[(coefficients over all variables, sense, rhs)]``; senses
  ``"<"``, ``">"``, ``"="``.
- ``obj``: coefficients over all variables; ``sense``: 1 minimise, -1
  maximise.
- ``nl`` (optional): add a quadratic constraint that every point satisfies,
  which sends the model to the nonlinear engine.

Variables with an infinite bound are enumerated over two windows, [-W1, W1]
and [-W2, W2]: a better optimum in the wider one means unbounded. The data
of the models here (breakpoints and right-hand sides within a few units of
zero) keep that exact."""

import itertools
import math

from ruzadeze._ztr import ZTR

INF = ZTR.INFINITY
TOL = 1e-6
W1, W2 = 12, 24


def pwl_values(xs, ys, t):
    """Values of the piecewise-linear function through the points at t (two
    at a jump), continued beyond the ends along the first and last segments."""
    n = len(xs)
    if n == 1:
        return [ys[0]]
    if t < xs[0]:
        s = (ys[1] - ys[0]) / (xs[1] - xs[0]) if xs[1] > xs[0] else 0.0
        return [ys[0] + s * (t - xs[0])]
    if t > xs[-1]:
        s = (ys[-1] - ys[-2]) / (xs[-1] - xs[-2]) if xs[-1] > xs[-2] else 0.0
        return [ys[-1] + s * (t - xs[-1])]
    at = [k for k in range(n) if xs[k] == t]
    if at:
        return sorted({ys[at[0]], ys[at[-1]]})
    k = max(i for i in range(n) if xs[i] < t)
    return [ys[k] + (ys[k + 1] - ys[k]) * (t - xs[k]) / (xs[k + 1] - xs[k])]


def values(kind, a, extra):
    """The values a result may take for operand values `a`."""
    if kind in ("max", "min"):
        f = max if kind == "max" else min
        return [f(a + ([extra] if extra is not None else []))]
    if kind == "abs":
        return [abs(a[0])]
    if kind == "and":
        return [float(all(v == 1 for v in a))]
    if kind == "or":
        return [float(any(v == 1 for v in a))]
    if kind == "norm":
        if extra == 0:
            return [float(sum(v != 0 for v in a))]
        if extra == 1:
            return [float(sum(abs(v) for v in a))]
        if extra == 2:
            return [math.sqrt(sum(v * v for v in a))]
        return [float(max([abs(v) for v in a] + [0]))]
    if kind == "pwl":
        return pwl_values(extra[0], extra[1], a[0])
    raise AssertionError(kind)


def holds(act, sense, rhs, tol=TOL):
    if sense == "<":
        return act <= rhs + tol
    if sense == ">":
        return act >= rhs - tol
    return abs(act - rhs) <= tol


def dot(c, v):
    return sum(a * b for a, b in zip(c, v) if a)


def results_of(desc):
    return {g[1] for g in desc["gens"] if g[0] not in ("indicator", "sos")}


def sos_holds(kind, vals):
    """Whether at most one of `vals` is nonzero (type 1), or at most two,
    next to each other (type 2)."""
    nz = [k for k, v in enumerate(vals) if abs(v) > TOL]
    return len(nz) <= 1 or (kind == 2 and len(nz) == 2 and nz[1] == nz[0] + 1)


def points(desc, vals, tol=TOL):
    """Complete assignments (operands as given in `vals`, results filled in)
    that satisfy every constraint (rows within `tol`)."""
    out = []

    def walk(k, vals):
        if k == len(desc["gens"]):
            for coef, sense, rhs in desc["rows"]:
                if not holds(dot(coef, vals), sense, rhs, tol):
                    return
            for kind, _, args, extra in desc["gens"]:
                if kind == "sos" and not sos_holds(extra, [vals[j] for j in args]):
                    return
            out.append(list(vals))
            return
        kind, res, args, extra = desc["gens"][k]
        if kind == "sos":
            walk(k + 1, vals)
            return
        if kind == "indicator":
            binval, sense, rhs = extra
            if vals[res] == binval and not holds(dot(args, vals), sense, rhs):
                return
            walk(k + 1, vals)
            return
        lb, ub, vt = desc["vars"][res]
        for v in values(kind, [vals[j] for j in args], extra):
            if lb - TOL <= v <= ub + TOL and (vt != "B" or v in (0.0, 1.0)):
                vals[res] = v
                walk(k + 1, vals)
        vals[res] = None

    walk(0, list(vals))
    return out


def best(desc, w, tol=TOL):
    """Optimal objective (in minimisation form) over the window, or None
    (rows held within `tol`)."""
    res = results_of(desc)
    ranges = []
    for j, (lb, ub, vt) in enumerate(desc["vars"]):
        if j in res:
            ranges.append([None])
        else:
            span = range(int(max(lb, -w)), int(min(ub, w)) + 1)
            ranges.append(sorted({0, *span}) if vt == "N" else span)
    top = None
    for pt in itertools.product(*ranges):
        for vals in points(desc, pt, tol):
            v = desc["sense"] * dot(desc["obj"], vals)
            top = v if top is None else min(top, v)
    return top


def expected(desc):
    """("optimal", value), ("infeasible", None), ("unbounded", None), or
    ("unknown", None) when the windows do not decide."""
    a = best(desc, W1)
    infinite = any(lb <= -INF or ub >= INF for j, (lb, ub, _) in enumerate(desc["vars"])
                   if j not in results_of(desc))
    if not infinite:
        return ("infeasible", None) if a is None else ("optimal", desc["sense"] * a)
    b = best(desc, W2)
    if b is None:
        return "infeasible", None
    if a is None:  # feasible only far away: not decided here
        return "unknown", None
    if b < a - 1e-9:
        return "unbounded", None
    return "optimal", desc["sense"] * a


def build(m, desc):
    """The model's variables, in the order of the description."""
    xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in desc["vars"]]
    for kind, res, args, extra in desc["gens"]:
        a = [xs[j] for j in args] if kind != "indicator" else None
        if kind == "sos":
            m.addSOS(ZTR.SOS_TYPE1 if extra == 1 else ZTR.SOS_TYPE2, a, list(range(1, len(a) + 1)))
            continue
        if kind == "max":
            m.addGenConstrMax(xs[res], a, extra)
        elif kind == "min":
            m.addGenConstrMin(xs[res], a, extra)
        elif kind == "abs":
            m.addGenConstrAbs(xs[res], a[0])
        elif kind == "and":
            m.addGenConstrAnd(xs[res], a)
        elif kind == "or":
            m.addGenConstrOr(xs[res], a)
        elif kind == "norm":
            m.addGenConstrNorm(xs[res], a, extra)
        elif kind == "pwl":
            m.addGenConstrPWL(a[0], xs[res], extra[0], extra[1])
        elif kind == "indicator":
            binval, sense, rhs = extra
            lhs = sum((c * x for c, x in zip(args, xs) if c), 0.0 * xs[0])
            m.addGenConstrIndicator(xs[res], binval, lhs, sense, rhs)
        else:
            raise AssertionError(kind)
    for coef, sense, rhs in desc["rows"]:
        m.addLConstr(sum((c * x for c, x in zip(coef, xs) if c), 0.0 * xs[0]), sense, rhs)
    m.setObjective(sum((c * x for c, x in zip(desc["obj"], xs) if c), 0.0 * xs[0]), desc["sense"])
    if desc.get("nl"):
        q = m.addVar(lb=0.0, ub=1.0)
        m.addQConstr(q * q <= 1.0)
    return xs


def satisfied(desc, x):
    """Why the point `x` (the solver's values) breaks the description, or ''."""
    res = results_of(desc)
    for j, (lb, ub, vt) in enumerate(desc["vars"]):
        if not lb - TOL <= x[j] <= ub + TOL and not (vt == "N" and abs(x[j]) <= TOL):
            return f"x{j} = {x[j]} outside [{lb}, {ub}]"
        if vt in "IBN" and abs(x[j] - round(x[j])) > 1e-6:
            return f"x{j} = {x[j]} not integral"
    pt = [None if j in res else float(round(x[j])) for j in range(len(x))]
    for vals in points(desc, pt):
        if all(abs(vals[j] - x[j]) <= 1e-5 for j in res):
            return ""
    return "no constraint-satisfying completion matches the results"


GAVE_UP = "gave up"
# A solve that ran into its time or node limit: the nonlinear engine may
# search an unbounded model over unbounded integers without end.
TIME_LIMITED = f"{GAVE_UP}: status {ZTR.TIME_LIMIT}"
NODE_LIMITED = f"{GAVE_UP}: status {ZTR.NODE_LIMIT}"
LIMITED = (TIME_LIMITED, NODE_LIMITED)


def check(desc, time_limit=None, linearized=False, node_limit=None):
    """Build and solve the description: '' when the outcome matches the
    enumeration, GAVE_UP (+ reason) when the solve stopped without a claim
    (a limit, an engine failure), else what is wrong. With `linearized`, the
    model's linearized copy is solved instead (its first columns are the
    model's own)."""
    from ruzadeze._exception import ZoltraError
    from ruzadeze._model import Model

    want, value = expected(desc)
    with Model() as m:
        m.setParam("OutputFlag", 0)
        if time_limit is not None:
            m.setParam("TimeLimit", time_limit)
        if node_limit is not None:
            m.setParam("NodeLimit", node_limit)
        xs = build(m, desc)
        if linearized:
            m.update()
            lin = m.linearize()
            lin.update()
            try:
                return judge(lin, lin.getVars()[:len(xs)], desc, want, value)
            finally:
                lin.dispose()
        return judge(m, xs, desc, want, value)


def judge(m, xs, desc, want, value):
    from ruzadeze._exception import ZoltraError

    try:
        m.optimize()
    except ZoltraError as e:
        return f"{GAVE_UP}: {e}"
    st = m.Status
    if st in (ZTR.TIME_LIMIT, ZTR.NODE_LIMIT, ZTR.NUMERIC):
        return f"{GAVE_UP}: status {st}"
    if want == "infeasible":
        if st not in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD):
            return f"status {st}, expected infeasible"
        return ""
    if want == "unbounded":
        if st not in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD):
            return f"status {st}, expected unbounded"
        return ""
    if st != ZTR.OPTIMAL:
        return f"status {st}, expected optimal {value}"
    if abs(m.ObjVal - value) > 1e-5 * max(1.0, abs(value)):
        return f"objective {m.ObjVal}, expected {value}"
    x = [v.X for v in xs]
    why = satisfied(desc, x)
    if why:
        return why
    if abs(dot(desc["obj"], x) - value) > 1e-5 * max(1.0, abs(value)):
        return f"objective at X is {dot(desc['obj'], x)}, expected {value}"
    return ""


def infinite_operand(desc):
    """Whether an enumerated operand has an infinite bound."""
    res = results_of(desc)
    return any(lb <= -INF or ub >= INF for j, (lb, ub, _) in enumerate(desc["vars"]) if j not in res)


def random_sos_model(rng, nl=False):
    """A random description whose SOS sets hold operands and results of
    general constraints together (a result equal to its operand, an absolute
    value, a piecewise-linear value), as models that reach the nonlinear
    engine have them; results mostly without bounds. `rng`: a
    random.Random."""
    vars = []
    for k in range(rng.randint(1, 2)):
        lb = rng.randint(-3, 1)
        vars.append((lb, lb + rng.randint(0, 3), "I"))
    if rng.random() < 0.3:
        vars.append((*rng.choice([(0, 1), (0, 1), (1, 1)]), "B"))
    gens = []
    for _ in range(rng.randint(1, 4)):
        # operands: the integer columns, or a result before (a chain)
        numeric = [j for j, v in enumerate(vars) if v[2] != "B"]
        kind = rng.choice(["same", "max", "min", "abs", "abs", "pwl", "pwl", "norm"])
        if kind == "same":  # a result equal to its operand
            kind, args, extra = "max", [rng.choice(numeric)], None
            lb, ub = rng.choice([(-INF, INF), (-INF, INF), (-5, 5)])
            gens.append((kind, len(vars), args, extra))
            vars.append((lb, ub, "C"))
            continue
        args = rng.sample(numeric, 1 if kind in ("abs", "pwl") else rng.randint(1, min(2, len(numeric))))
        extra = None
        if kind in ("max", "min"):
            extra = rng.choice([None, None, rng.randint(-2, 2)])
        elif kind == "pwl":
            xs = sorted(rng.sample(range(-3, 3), rng.randint(2, 3)))
            extra = (xs, [rng.randint(-2, 2) for _ in xs])
        elif kind == "norm":
            extra = rng.choice([1, INF])
        lb, ub = rng.choice([(-INF, INF)] * 3 + [(-3, 3), (0, INF), (-INF, 0)])
        gens.append((kind, len(vars), args, extra))
        vars.append((lb, ub, "C"))
    bins = [j for j, v in enumerate(vars) if v[2] == "B"]
    if bins and rng.random() < 0.5:
        coef = [0] * len(vars)
        coef[rng.choice([j for j, v in enumerate(vars) if v[2] != "B"])] = rng.choice([-1, 1, 2])
        gens.append(("indicator", bins[0], coef, (rng.randint(0, 1), rng.choice("<>="), rng.randint(-2, 2))))
    for _ in range(rng.randint(1, 2)):
        if len(vars) >= 2:
            members = rng.sample(range(len(vars)), rng.randint(2, min(5, len(vars))))
            gens.append(("sos", None, members, rng.choice([1, 2, 2])))
    rows = []
    if rng.random() < 0.3:
        rows.append(([rng.choice([-1, 0, 1, 2]) for _ in vars], rng.choice("<>="), rng.randint(-2, 3)))
    obj = [rng.choice([-2, -1, 0, 0, 1, 2]) for _ in vars]
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]), nl=nl)
