"""MILPs that HiGHS may call unbounded, at scale 1 and far from it (rows,
column values and objectives multiplied by powers of ten, spanning under
eight decades), with the log on and off. A MILP is unbounded only when it
has a point and its relaxation an improving ray whose moves of the integer
columns are whole: models built around such a point and ray must end
UNBOUNDED (or INF_OR_UNBD), and models without an integral point whose
relaxation has an improving ray must never be called unbounded."""
import numpy as np
import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.scaledlp import span
from support.sweeps import share

INF = float("inf")

# (rows, column values, objective)
SCALES = [
    (1, 1, 1),
    (1e-7, 1, 1),
    (1, 1e-3, 1),
    (1, 1e3, 1),
    (1, 1, 1e-7),
    (1e7, 1, 1),
    (1, 1, 1e7),
    (1e-3, 1e-3, 1e-9),
    (1e-7, 1e-7, 1e-7),
    (1e5, 1e4, 1e9),
    (1e-6, 1e-6, 1e-6),
    (1e-4, 1e-2, 1e-3),
]


def unbounded_data(seed):
    """Rows A x <= b over two integer columns and two continuous ones, a
    point x0 (integral where it must be) with slack in every row, and a ray
    d (whole on the integer columns) that no row or bound stops and along
    which the costs c fall. Even seeds keep the integer columns boxed and
    still along the ray; odd ones move them too."""
    rng = np.random.default_rng([41, seed])
    x0 = np.concatenate([rng.integers(-3, 4, 2), rng.uniform(-3, 3, 2)]).astype(float)
    d = np.zeros(4)
    if seed % 2:
        d[:2] = rng.integers(-2, 3, 2)
    d[2:] = rng.integers(1, 4, 2) * rng.choice([-1, 1], 2)
    A = rng.integers(-5, 6, size=(3, 4)).astype(float)
    A[A @ d > 0] *= -1
    b = A @ x0 + rng.uniform(0.5, 3, 3)
    lo = np.where(d > 0, np.floor(x0) - rng.integers(1, 4, 4), -INF)
    hi = np.where(d < 0, np.ceil(x0) + rng.integers(1, 4, 4), INF)
    still = d == 0
    lo[still], hi[still] = np.floor(x0[still]) - 2, np.ceil(x0[still]) + 2
    c = rng.normal(size=4)
    c -= (c @ d + 0.5 * (d @ d)) / (d @ d) * d
    assert np.all(A @ x0 <= b) and np.all(A @ d <= 0) and c @ d < 0
    return A, b, c, lo, hi


def build(md, A, b, c, lo, hi, rs, vs, os_, ints):
    """The model at scale: row i times rs, column j's values times vs, the
    objective times os_; the first `ints` columns integer (kept at scale 1,
    whose points must stay whole)."""
    n = len(c)
    f = [1.0 if j < ints else vs for j in range(n)]
    z = [md.addVar(lb=lo[j] * f[j], ub=hi[j] * f[j], vtype="I" if j < ints else "C") for j in range(n)]
    for i in range(len(b)):
        md.addConstr(sum(rs * A[i, j] / f[j] * z[j] for j in range(n) if A[i, j]) <= rs * b[i])
    md.setObjective(sum(os_ * c[j] / f[j] * z[j] for j in range(n)))


@pytest.mark.long
@pytest.mark.parametrize("flag", [0, 1])
@pytest.mark.parametrize("rs, vs, os_", share(SCALES))
def test_unbounded_milps_stay_unbounded(md, rs, vs, os_, flag):
    assert span(rs, vs, os_) < 8
    md.setParam("OutputFlag", flag)
    for seed in range(6):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        build(md, *unbounded_data(seed), rs, vs, os_, ints=2)
        md.optimize()
        assert md.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD), (seed, md.Status)


def parity_free(md, f):
    """2x - 2y = 1 over free integers, min x: its relaxation falls along
    (1, 1) downwards, yet it has no point."""
    x = md.addVar(lb=-INF, vtype="I")
    y = md.addVar(lb=-INF, vtype="I")
    md.addConstr(f * (2 * x - 2 * y) == f)
    md.setObjective(x)


def parity_boxed(md, f):
    """2x - 2y = 1 over boxed integers beside a continuous column z that no
    row stops, max z: the relaxation is unbounded, the model has no point."""
    x = md.addVar(ub=10, vtype="I")
    y = md.addVar(ub=10, vtype="I")
    z = md.addVar()
    md.addConstr(f * (2 * x - 2 * y) == f)
    md.setObjective(-f * z)


def knapsack_linked(md, f):
    """3x + 5y = 7 over integers in [0, 100] (no point: 7 is neither 3a +
    5b), with z >= x + y to be made large."""
    x = md.addVar(ub=100, vtype="I")
    y = md.addVar(ub=100, vtype="I")
    z = md.addVar()
    md.addConstr(f * (3 * x + 5 * y) == 7 * f)
    md.addConstr(f * (z - x - y) >= 0)
    md.setObjective(-f * z)


def window_unbounded_integer(md, f):
    """3w + 5y = 7 with w an integer without upper bound, z <= w + 2, max
    z + w: the relaxation grows along w and z, the model has no point."""
    w = md.addVar(vtype="I")
    y = md.addVar(ub=100, vtype="I")
    z = md.addVar()
    md.addConstr(f * (3 * w + 5 * y) == 7 * f)
    md.addConstr(f * (z - w) <= 2 * f)
    md.setObjective(-f * (z + w))


@pytest.mark.parametrize("dual_reductions", [1, 0])
@pytest.mark.parametrize("flag", [0, 1])
@pytest.mark.parametrize("f", [1, 1e-5, 1e7])
@pytest.mark.parametrize("make", [parity_free, parity_boxed, knapsack_linked, window_unbounded_integer])
def test_milps_without_a_point_are_not_unbounded(md, make, f, flag, dual_reductions):
    md.setParam("OutputFlag", flag)
    md.setParam("DualReductions", dual_reductions)
    make(md, f)
    md.optimize()
    assert md.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), md.Status
