"""The exact minimum of a quadratic over a box, the reference of the tests
that solve box QPs at every scale: the least value over the stationary
points of the box's faces (a face whose Hessian is singular has its minimum
on a face of it, when it has one)."""

import itertools

import numpy as np


def box_minimum(Q, c, lo, hi):
    """min x'Qx + c'x over lo <= x <= hi, enumerated over every face."""
    Q = (np.asarray(Q, float) + np.asarray(Q, float).T) / 2
    c, lo, hi = (np.asarray(v, float) for v in (c, lo, hi))
    best = np.inf
    for state in itertools.product((-1, 0, 1), repeat=len(c)):
        free = [i for i, s in enumerate(state) if s == 0]
        fixed = [i for i, s in enumerate(state) if s != 0]
        x = np.where(np.array(state) < 0, lo, hi)
        if free:
            try:
                x[free] = np.linalg.solve(2 * Q[np.ix_(free, free)], -(c[free] + 2 * Q[np.ix_(free, fixed)] @ x[fixed]))
            except np.linalg.LinAlgError:
                continue
            if np.any(x[free] < lo[free] - 1e-12) or np.any(x[free] > hi[free] + 1e-12):
                continue
        best = min(best, x @ Q @ x + c @ x)
    return best
