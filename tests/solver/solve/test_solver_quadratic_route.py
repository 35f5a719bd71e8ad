"""A large quadratic objective over continuous columns whose convexity is not
known yet goes to HiGHS while the convexity test runs beside it: the log
and the answer are those of the test run first, a non-convex objective
ends on the nonlinear engine with nothing of the dropped run in the log,
and a HiGHS QP run reaches the polling callback (and stops on request), a
stop asked from another thread reaches a run without a callback, and the
run time covers the convexity test.
Answers are checked by the KKT conditions in NumPy and, for a concave
objective, against its minimum over the vertices of the simplex."""

import re
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp
import scipy.sparse.linalg as spla

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

CB = ZTR.Callback


def gram(n, seed):
    # D + B'B with B of n/5 rows and five entries per column: some 50 terms
    # per column, past the size from which the test runs beside the engine.
    rng = np.random.default_rng(seed)
    m = n // 5
    B = sp.csr_matrix((rng.standard_normal(5 * n), (rng.integers(0, m, 5 * n), np.repeat(np.arange(n), 5))),
                      shape=(m, n))
    Q = (sp.diags(rng.uniform(0.1, 1.0, n)) + B.T @ B).tocsr()
    return Q, rng.standard_normal(n)


def simplex_qp(Q, c, sign=1.0, **params):
    """min sign/2 x'Qx + c'x over the simplex sum(x) = 1, 0 <= x <= 1."""
    m = Model()
    for k, v in params.items():
        m.setParam(k, v)
    x = m.addMVar(Q.shape[0], lb=0.0, ub=1.0)
    m.addConstr(x.sum() == 1)
    m.setObjective(0.5 * sign * (x @ Q @ x) + c @ x)
    return m, x


def log_lines(path):
    # Without run times, which differ from run to run, and parameter lines.
    return [re.sub(r"\d+\.\d+s?$", "", line.rstrip()) for line in path.read_text().splitlines()
            if "run time" not in line and not line.startswith("Set parameter")]


def test_convex_objective_solved_alike_with_the_test_beside_and_before(tmp_path):
    Q, c = gram(400, 1)
    assert Q.nnz >= 10000
    runs = {}
    for threads in (1, 4):
        log = tmp_path / f"threads{threads}.log"
        m, x = simplex_qp(Q, c, Threads=threads, LogFile=str(log), LogToConsole=0)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        runs[threads] = (x.X.copy(), log_lines(log))
        m.dispose()
    x1, log1 = runs[1]
    x4, log4 = runs[4]
    # The lines held while the test ran are all there, once, in order.
    assert log4 == log1
    assert any(line.startswith("QP has") for line in log4)
    np.testing.assert_allclose(x4, x1, atol=1e-9)
    # KKT: a multiplier mu of sum(x) = 1 with g_i = mu where 0 < x_i < 1,
    # g_i >= mu where x_i = 0 and g_i <= mu where x_i = 1.
    g = Q @ x4 + c
    free = (x4 > 1e-7) & (x4 < 1 - 1e-7)
    assert free.any()
    mu = np.median(g[free])
    assert np.abs(g[free] - mu).max() < 1e-6
    assert (g[x4 <= 1e-7] >= mu - 1e-6).all() and (g[x4 >= 1 - 1e-7] <= mu + 1e-6).all()


@pytest.mark.long
@needs_nl_engine
def test_concave_objective_tried_on_highs_ends_on_the_nonlinear_engine(tmp_path):
    # -x'Qx/2 + c'x is concave: its minimum over the simplex is at a vertex.
    Q, c = gram(250, 2)
    assert Q.nnz >= 10000
    best = min(-0.5 * Q[i, i] + c[i] for i in range(Q.shape[0]))
    log = tmp_path / "concave.log"
    m, x = simplex_qp(Q, c, sign=-1.0, Threads=4, LogFile=str(log), LogToConsole=0, TimeLimit=2)
    m.optimize()
    lines = log_lines(log)
    assert not any(line.startswith("QP has") for line in lines)
    assert any("nonlinear engine" in line for line in lines)
    # Whatever the search reached within its time: bounds that hold.
    assert m.Status in (ZTR.OPTIMAL, ZTR.TIME_LIMIT)
    assert m.ObjBound <= best + 1e-6
    if m.SolCount:
        assert m.ObjVal >= best - 1e-6
        assert abs(m.ObjVal - float(-0.5 * x.X @ Q @ x.X + c @ x.X)) < 1e-6
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best, abs=1e-6)
    m.dispose()


@pytest.mark.parametrize("stop", [False, True])
def test_polling_reaches_a_qp_run_on_highs(stop):
    Q, c = gram(1000, 3)
    m, _ = simplex_qp(Q, c, OutputFlag=0)
    seen = []

    def cb(model, where):
        seen.append(where)
        if stop and where == CB.POLLING:
            model.terminate()

    m.optimize(cb)
    assert CB.POLLING in seen
    assert m.Status == (ZTR.INTERRUPTED if stop else ZTR.OPTIMAL)
    m.dispose()


def box_qp(n, seed, **params):
    """min 1/2 x'Qx + c'x over 0 <= x <= 1 alone, Q = D + B'B with B dense
    (n/5 rows): many columns end between their bounds, so the engine's run
    takes many iterations."""
    rng = np.random.default_rng(seed)
    B = rng.standard_normal((n // 5, n)) / np.sqrt(n // 5)
    Q = sp.csr_matrix(np.diag(rng.uniform(0.1, 1.0, n)) + B.T @ B)
    m = Model()
    for k, v in params.items():
        m.setParam(k, v)
    x = m.addMVar(n, lb=0.0, ub=1.0)
    m.setObjective(0.5 * (x @ Q @ x) + rng.standard_normal(n) @ x)
    return m


# Without a callback the run's check between iterations is off; a stop asked
# meanwhile switches it on. With one thread the convexity test runs before
# the engine, with more beside it.
@pytest.mark.parametrize("threads", [1, 0])
def test_terminate_from_another_thread_stops_a_qp_run_on_highs(threads):
    m = box_qp(1000, 5, OutputFlag=0, Threads=threads)
    m.update()
    done = threading.Event()

    def stop():
        # A request before the solve has begun is forgotten when it begins:
        # asked again until the solve ends.
        while not done.is_set():
            m.terminate()
            time.sleep(0.005)

    t = threading.Thread(target=stop)
    t.start()
    try:
        m.optimize()
    finally:
        done.set()
        t.join()
    assert m.Status == ZTR.INTERRUPTED
    m.dispose()


def test_runtime_covers_the_convexity_test():
    # 3,000 columns of D + B'B: the test, beside the engine's run, takes
    # about as long as the run or longer, and the solve waits for it.
    Q, c = gram(3000, 6)
    m, _ = simplex_qp(Q, c, OutputFlag=0)
    m.update()
    t = time.perf_counter()
    m.optimize()
    wall = time.perf_counter() - t
    assert m.Status == ZTR.OPTIMAL
    assert wall * 0.8 <= m.Runtime <= wall
    m.dispose()


def band(n, k, extra):
    """A symmetric matrix with a diagonal of 2 and k bands of -1/2 beside
    it, plus `extra` entries 1e-3 far off the diagonal: n + sum(n - d for d
    in 1..k) + extra entries on and above the diagonal, as many terms."""
    rows, cols, vals = [np.arange(n)], [np.arange(n)], [np.full(n, 2.0)]
    for d in range(1, k + 1):
        rows.append(np.arange(n - d))
        cols.append(np.arange(d, n))
        vals.append(np.full(n - d, -0.5))
    rows.append(np.arange(extra))
    cols.append(np.arange(extra) + n // 2)
    vals.append(np.full(extra, 1e-3))
    U = sp.csr_matrix((np.concatenate(vals), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n))
    return (U + sp.triu(U, 1).T).tocsr()


def shifted_below_zero(Q, gap):
    """Q less a multiple of I that puts its smallest eigenvalue (SciPy's)
    at -gap, far beyond the test's tolerance."""
    lam = spla.eigsh(Q, k=1, which="SA", return_eigenvectors=False)[0]
    S = (Q - (lam + gap) * sp.identity(Q.shape[0])).tocsr()
    assert spla.eigsh(S, k=1, which="SA", return_eigenvectors=False)[0] < -gap / 2
    return S


# Objectives barely non-convex, of as many terms as just below the size from
# which the test runs beside HiGHS (tested first), at and just past it, and
# large enough (D + B'B at 3,000 columns, its one negative eigenvalue shown
# by the last pivots) that HiGHS's run on the non-convex Hessian may end
# before the verdict: each time the run on HiGHS is dropped whole, none of
# its lines reach the log, and the nonlinear engine answers.
# With NonConvex 0 the same objective is refused with the same words.
@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: band(2000, 4, 9), id="9999-terms"),
        pytest.param(lambda: band(2000, 4, 10), id="10000-terms"),
        pytest.param(lambda: band(2000, 4, 11), id="10001-terms"),
        pytest.param(lambda: gram(3000, 7)[0], id="gram-3000"),
    ],
)
def test_barely_nonconvex_objective_never_ends_on_highs(tmp_path, make):
    Q = shifted_below_zero(make(), 0.05)
    n = Q.shape[0]
    c = np.random.default_rng(8).standard_normal(n)
    log = tmp_path / "run.log"
    m, x = simplex_qp(Q, c, Threads=0, LogFile=str(log), LogToConsole=0, TimeLimit=1)
    m.update()
    t = time.perf_counter()
    m.optimize()
    wall = time.perf_counter() - t
    lines = log_lines(log)
    assert not any(line.startswith("QP has") for line in lines)
    assert any("nonlinear engine" in line for line in lines)
    assert m.Status in (ZTR.OPTIMAL, ZTR.TIME_LIMIT)
    if m.SolCount:
        assert abs(m.ObjVal - float(0.5 * x.X @ Q @ x.X + c @ x.X)) < 1e-6
        assert m.ObjBound <= m.ObjVal + 1e-6
    assert wall * 0.8 <= m.Runtime <= wall
    m.dispose()

    m, _ = simplex_qp(Q, c, NonConvex=0, OutputFlag=0)
    refusal = "Quadratic objective is not convex (NonConvex is 0 or 1; set it to 2 to solve it)"
    with pytest.raises(ZoltraError, match="^" + re.escape(refusal) + "$"):
        m.optimize()
    m.dispose()
