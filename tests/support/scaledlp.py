"""Random LPs and MILPs with a known interior point, the model built at
scale (rows, column values and objectives multiplied by powers of ten),
and references taken on the data at scale 1 with SciPy's milp: one
objective, or a hierarchy of levels solved one after another, each held
within its degradation by a row while the next one runs."""
import math

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp


def span(rs, vs, os_):
    """Decades between the smallest and largest scale of the model's
    coefficients, sides, bounds and costs (the data at scale 1 lie within
    one decade of 1)."""
    parts = [rs / vs, rs, vs, os_ / vs]
    return math.log10(max(parts) / min(parts))


def model_span(row_scales, col_scales, obj_scales):
    """span for a model whose rows, columns and objectives lie at several
    scales: the coefficients of every column in the rows and objectives,
    the sides, and the bounds."""
    parts = [*row_scales, *col_scales] + [f / v for v in col_scales for f in [*row_scales, *obj_scales]]
    return math.log10(max(parts) / min(parts))


def lp_data(seed, n=4, m=4, ints=0):
    """Rows A x <= b with a point of slack 1 to 5 in each, a box around it,
    costs; the first `ints` columns integer (the point integral there)."""
    rng = np.random.default_rng([87, seed])
    A = rng.integers(-5, 6, size=(m, n)).astype(float)
    x0 = rng.uniform(-3, 3, size=n)
    x0[:ints] = np.round(x0[:ints])
    b = A @ x0 + rng.uniform(1, 5, size=m)
    c = rng.normal(size=n)
    lo, hi = x0 - rng.uniform(1, 5, n), x0 + rng.uniform(1, 5, n)
    lo[:ints], hi[:ints] = np.floor(lo[:ints]), np.ceil(hi[:ints])
    return A, b, c, lo, hi


def milp_reference(c, A, b, lo, hi, ints=0):
    """min c x over A x <= b within [lo, hi], the first `ints` columns
    integer: SciPy's result."""
    integrality = [1] * ints + [0] * (len(c) - ints)
    return milp(c, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(lo, hi), integrality=integrality)


def lexicographic_reference(levels, A, b, lo, hi, sense=1, ints=0):
    """The levels (cost, abstol, reltol), highest first, each cost a vector
    over the columns at scale 1 in the objective's own units: each level
    optimised (sense 1: minimised, -1: maximised) over A x <= b and the
    rows that hold the levels before within max(abstol, reltol |best|) of
    their best. Each solve sees its cost over its largest magnitude.
    Returns the best of each level (in its units) and the last point, or
    None when the first level has no point."""
    rows, sides, bests, x = [A], [b], [], None
    for cost, abstol, reltol in levels:
        f = np.abs(cost).max()
        res = milp_reference(sense * cost / f, np.vstack(rows), np.concatenate(sides), lo, hi, ints)
        if res.status != 0:
            return None
        x = res.x
        best = cost @ x
        bests.append(best)
        tol = max(abstol, reltol * abs(best))
        rows.append(sense * cost[None, :] / f)
        sides.append([(sense * best + tol) / f])
    return bests, x
