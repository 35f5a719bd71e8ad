"""Convexity of quadratic objectives, judged before a solve: a positive
semidefinite matrix (also a singular one) is solved, an indefinite one is
refused under NonConvex 0, at every size (dense, sparse without fill, sparse
with fill), each verdict checked against the matrix's smallest eigenvalue
from NumPy or a closed form."""

import functools

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


def accepted(Q, sense=ZTR.MINIMIZE, threads=None):
    """Whether optimize() takes x'Qx as convex (NonConvex 0 refuses it otherwise)."""
    n = Q.shape[0]
    m = Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonConvex", 0)
    m.setParam("TimeLimit", 0)
    if threads is not None:
        m.setParam("Threads", threads)
    try:
        x = m.addMVar(n, lb=0.0, ub=1.0)
        m.setObjective(x @ sp.coo_matrix(Q) @ x, sense)
        try:
            m.optimize()
        except ZoltraError as e:
            assert e.errno == 7018, e.message
            return False
        return True
    finally:
        m.dispose()


def path_laplacian(k):
    # Eigenvalues 2 - 2 cos(pi j / k), j = 0 .. k-1: singular, semidefinite.
    T = sp.diags([-np.ones(k - 1), 2 * np.ones(k), -np.ones(k - 1)], [-1, 0, 1]).tolil()
    T[0, 0] = T[k - 1, k - 1] = 1
    return T.tocsr()


def gram(n, rank, seed):
    A = np.random.default_rng(seed).standard_normal((rank, n))
    return A.T @ A


def sparse_gram(n, seed):
    # D + B'B, B with n/5 rows and five entries per column: its factor fills in.
    rng = np.random.default_rng(seed)
    m = n // 5
    B = sp.csr_matrix((rng.standard_normal(5 * n), (rng.integers(0, m, 5 * n), np.repeat(np.arange(n), 5))),
                      shape=(m, n))
    return (sp.diags(rng.uniform(0.1, 1.0, n)) + B.T @ B).tocsr()


def shifted(Q, lam_min):
    """Q moved so that its smallest eigenvalue is lam_min."""
    dense = Q.toarray() if sp.issparse(Q) else Q
    return Q + (lam_min - np.linalg.eigvalsh(dense)[0]) * (sp.eye(Q.shape[0]) if sp.issparse(Q) else np.eye(Q.shape[0]))


DENSE = {
    "full rank": lambda: gram(40, 60, 1),
    "singular rank 20": lambda: gram(60, 20, 2),
    "rank one": lambda: gram(30, 1, 3),
    "indefinite": lambda: shifted(gram(60, 60, 4), -0.5),
    "one negative direction": lambda: gram(50, 50, 5) - 60.0 * np.outer(np.ones(50), np.ones(50)) / 50,
    "zero diagonal with a coupling": lambda: np.array([[1.0, 0.0, 0.3], [0.0, 0.0, 0.2], [0.3, 0.2, 4.0]]),
    "large, singular": lambda: gram(700, 300, 6),
    "large, indefinite": lambda: shifted(gram(700, 700, 7), -1.0),
    "filling in, definite": lambda: sparse_gram(1500, 8),
    "filling in, indefinite": lambda: shifted(sparse_gram(1500, 9), -0.05),
}


@pytest.mark.parametrize("name", list(DENSE))
def test_verdict_follows_the_smallest_eigenvalue(name):
    Q = DENSE[name]()
    dense = Q.toarray() if sp.issparse(Q) else Q
    lam = np.linalg.eigvalsh(dense)
    scale = max(1.0, np.abs(dense).max())
    assert lam[0] > -1e-10 * scale or lam[0] < -1e-3 * scale  # clear of the tolerance
    assert accepted(Q) == (lam[0] > -1e-10 * scale)


@pytest.mark.long
def test_a_matrix_over_3000_columns_that_fills_in():
    # The reference is SciPy's own eigensolver.
    from scipy.sparse.linalg import eigsh

    P = sparse_gram(3500, 11)
    for shift, convex in [(0.0, True), (-1.0, False)]:
        Q = (P + shift * sp.eye(3500)).tocsr()
        lam = eigsh(Q, k=1, which="SA", tol=1e-8)[0][0]
        assert (lam > 0) == convex
        assert accepted(Q) == convex


@functools.lru_cache
def _lowest_eigenvalue_of_sparse_gram(n, seed):
    from scipy.sparse.linalg import eigsh

    return eigsh(sparse_gram(n, seed), k=1, which="SA", tol=1e-8, ncv=64, return_eigenvectors=False)[0]


def sparse_gram_at(n, lam_min, seed):
    """sparse_gram(n) moved so that SciPy's eigsh puts its smallest
    eigenvalue at lam_min; None: B'B alone (rank n/5, smallest eigenvalue 0
    exactly)."""
    if lam_min is None:
        rng = np.random.default_rng(seed)
        B = sp.csr_matrix((rng.standard_normal(5 * n), (rng.integers(0, n // 5, 5 * n), np.repeat(np.arange(n), 5))),
                          shape=(n // 5, n))
        return (B.T @ B).tocsr()
    low = _lowest_eigenvalue_of_sparse_gram(n, seed)
    return (sparse_gram(n, seed) + (lam_min - low) * sp.eye(n)).tocsr()


@pytest.mark.long
@pytest.mark.parametrize("n, lam_min, scale", [
    (2999, -0.01, 1e-4), (3001, -0.01, 1e-4), (3001, -0.01, 1e4), (5000, -0.01, 1.0),
    (2999, None, 1.0), (3001, None, 1.0), (5000, None, 1e4), (12000, -0.01, 1.0), (12000, 0.0, 1.0),
])
def test_a_filling_matrix_is_decided_on_either_side_of_3000_columns(n, lam_min, scale):
    # D + B'B with a sparse B fills its factor in almost fully: a smallest
    # eigenvalue of -0.01, 30 to 160 times the tolerance here, is refused
    # by the factorisation (up to about 7,900 columns, its memory bound)
    # and by the search past it; B'B alone (smallest eigenvalue 0) and the
    # matrix moved to 0 stay convex. The reference is SciPy's eigensolver.
    Q = sparse_gram_at(n, lam_min, n) * scale
    lam = 0.0 if lam_min is None else lam_min * scale
    tol = 1e-9 * abs(Q).max() * n
    convex = lam > -tol
    assert convex == (lam_min is None or lam_min == 0.0)
    assert convex or lam < -20 * tol
    assert accepted(Q) == convex


@pytest.mark.parametrize("shift, convex", [(0.0, True), (-1e-3, False)])
@pytest.mark.parametrize("make", ["path", "grid"])
def test_large_sparse_matrices_are_tested(make, shift, convex):
    # Over 3,000 columns, with closed-form eigenvalues: the path's and the
    # grid's Laplacians are singular (smallest eigenvalue 0).
    if make == "path":
        L = path_laplacian(5000)
    else:
        L1 = path_laplacian(70)
        L = sp.kron(L1, sp.eye(70)) + sp.kron(sp.eye(70), L1)
    Q = L + shift * sp.eye(L.shape[0])
    assert accepted(Q) == convex
    # Maximising the negated form is the same question.
    assert accepted(-Q, ZTR.MAXIMIZE) == convex


def test_verdict_follows_changes_of_the_objective():
    n = 60
    P = gram(n, 25, 10)
    N = shifted(P, -0.5)
    m = Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonConvex", 0)
    x = m.addMVar(n, lb=0.0, ub=1.0)
    m.addConstr(x.sum() == 1)
    for Q, convex in [(P, True), (N, False), (P, True), (N, False)]:
        m.setObjective(x @ Q @ x)
        if convex:
            m.optimize()
            assert m.Status == ZTR.OPTIMAL
        else:
            with pytest.raises(ZoltraError) as ei:
                m.optimize()
            assert ei.value.errno == 7018
    m.dispose()


def _with_min_eig(n, lam_min, rank, seed, spread=0.0):
    """A symmetric matrix with smallest eigenvalue lam_min (scale about 1):
    `rank` eigenvalues in [0.5, 2] and the rest 0, one of them moved to
    lam_min; rows and columns scaled by 10**U(-spread, spread) afterwards
    (which keeps the inertia) so that the pivots come out of order."""
    rng = np.random.default_rng(seed)
    U, _ = np.linalg.qr(rng.standard_normal((n, n)))
    ev = np.zeros(n)
    ev[:rank] = rng.uniform(0.5, 2.0, rank)
    ev[-1] = lam_min if rank < n else ev[-1]
    if rank == n:
        ev[0] = max(lam_min, ev[0]) if lam_min >= 0 else lam_min
    A = (U * ev) @ U.T
    d = 10.0 ** rng.uniform(-spread, spread, n)
    return (A + A.T) / 2 * np.outer(d, d)


def _block_hidden(n, seed, convex):
    # Block diagonal, three PSD blocks and one that is indefinite (or not),
    # its rows spread among the others.
    rng = np.random.default_rng(seed)
    sizes = [n // 4] * 3 + [n - 3 * (n // 4)]
    blocks = [gram(k, k, seed + i) / k for i, k in enumerate(sizes)]
    blocks[-1] = shifted(blocks[-1], -0.05 if not convex else 0.0)
    A = np.zeros((n, n))
    at = 0
    for B in blocks:
        A[at:at + len(B), at:at + len(B)] = B
        at += len(B)
    p = rng.permutation(n)
    return A[np.ix_(p, p)]


def _zero_rows(n, seed, convex):
    # Columns whose every term is zero among those of a Gram matrix.
    A = gram(n, n // 2, seed) / n
    if not convex:
        A = shifted(A, -1e-3)
    Z = np.zeros((n + 4, n + 4))
    keep = np.r_[0:3, 5:n + 2]  # zero rows 3, 4, n+2 and n+3
    Z[np.ix_(keep, keep)] = A
    return Z


VERDICTS = [
    # (name, matrix, convex): sizes around the block update's shapes (6, 8,
    # 16 rows or columns), the panel of pivots (64) and the switch from the
    # sparse to the dense factorisation.
    *[(f"definite n={n}", lambda n=n: _with_min_eig(n, 0.3, n, n), True) for n in (7, 17, 64, 65, 130, 257)],
    *[(f"barely definite n={n}", lambda n=n: _with_min_eig(n, 1e-7, n, n + 1), True) for n in (16, 129)],
    *[(f"barely indefinite n={n}", lambda n=n: _with_min_eig(n, -1e-4, n, n + 2), False) for n in (9, 64, 200)],
    *[(f"rank {k} of {n}", lambda n=n, k=k: _with_min_eig(n, 0.0, k, n + k), True)
      for n, k in ((40, 1), (130, 64), (200, 70), (260, 128))],
    *[(f"rank {k} of {n}, one negative", lambda n=n, k=k: _with_min_eig(n, -1e-3, k, n + k + 3), False)
      for n, k in ((130, 64), (200, 70))],
    ("spread diagonal, definite", lambda: _with_min_eig(150, 0.1, 150, 5, spread=2.0), True),
    ("spread diagonal, indefinite", lambda: _with_min_eig(150, -0.5, 150, 6, spread=1.0), False),
    ("spread diagonal, rank 90", lambda: _with_min_eig(150, 0.0, 90, 7, spread=1.5), True),
    ("blocks, convex", lambda: _block_hidden(180, 20, True), True),
    ("blocks, one indefinite", lambda: _block_hidden(180, 21, False), False),
    ("zero rows, convex", lambda: _zero_rows(90, 30, True), True),
    ("zero rows, indefinite", lambda: _zero_rows(90, 31, False), False),
    ("filling in, barely indefinite", lambda: shifted(sparse_gram(700, 40), -1e-3), False),
    ("filling in, singular", lambda: shifted(sparse_gram(700, 41), 0.0), True),
]


@pytest.mark.parametrize("name, make, convex", VERDICTS, ids=[v[0] for v in VERDICTS])
def test_verdict_against_numpy_eigenvalues(name, make, convex):
    Q = make()
    dense = Q.toarray() if sp.issparse(Q) else Q
    lam = np.linalg.eigvalsh(dense)[0]
    scale = max(1.0, np.abs(dense).max())
    assert (lam > -1e-9 * scale) == convex and (convex or lam < -1e-5 * scale)
    assert accepted(Q) == convex
    assert accepted(-Q, ZTR.MAXIMIZE) == convex


@pytest.mark.long
@pytest.mark.parametrize("lam_min, convex", [(0.0, True), (-1e-3, False)])
def test_dense_matrix_over_3000_columns_is_factorised(lam_min, convex):
    # H diag(ev) H with a Householder reflection H: dense, its eigenvalues
    # are ev (closed form), and a smallest one of -1e-3 under a spectrum
    # packed from 0 to 10 is beyond a few dozen Lanczos steps.
    n = 3200
    ev = np.linspace(0.0, 10.0, n)
    ev[0] = lam_min
    v = np.random.default_rng(50).standard_normal(n)
    v /= np.linalg.norm(v)
    Dv = ev * v
    Q = np.diag(ev) - 2 * np.outer(v, Dv) - 2 * np.outer(Dv, v) + 4 * (v @ Dv) * np.outer(v, v)
    assert accepted(Q) == convex


def test_pivot_over_the_tolerance_is_taken_before_one_within_it():
    # The remaining diagonals 2.4e-9 and 4.5e-9 lie across the tolerance
    # (3e-9 here): the larger one must be the pivot, which shows their
    # coupling of 1e-6 to be indefinite (smallest eigenvalue about -1e-6).
    Q = np.diag([1.0, 2.4e-9, 4.5e-9])
    Q[1, 2] = Q[2, 1] = 1e-6
    assert np.linalg.eigvalsh(Q)[0] < -9e-7
    assert not accepted(Q)


def spread_scaled(n, lam0, seed):
    # S V diag(lam) V' S, V orthogonal, S a diagonal over 1.5 decades: the
    # pivots move rows far and panels stop early, and the sign of the
    # smallest eigenvalue is that of lam0 (Sylvester's law of inertia).
    rng = np.random.default_rng(seed)
    V, _ = np.linalg.qr(rng.standard_normal((n, n)))
    lam = rng.uniform(0.5, 1.0, n)
    lam[0] = lam0
    s = 10.0 ** rng.uniform(-0.75, 0.75, n)
    return (s[:, None] * (V * lam) @ V.T) * s[None, :]


@pytest.mark.long
@pytest.mark.parametrize("threads", [1, 3, 8])
@pytest.mark.parametrize("make", [
    lambda: spread_scaled(1100, 1e-3, 60),
    lambda: spread_scaled(1100, -0.3, 60),
    lambda: sparse_gram(1500, 8),
    lambda: shifted(sparse_gram(1500, 9), -0.05),
], ids=["spread, definite", "spread, indefinite", "filling in, definite", "filling in, indefinite"])
def test_verdict_is_the_same_on_any_number_of_threads(make, threads):
    Q = make()
    dense = Q.toarray() if sp.issparse(Q) else Q
    lam = np.linalg.eigvalsh(dense)[0]
    tol = 1e-9 * max(1.0, np.abs(dense).max()) * dense.shape[0]
    assert abs(lam) > 1e-5 or lam > 0
    # Scaled by a power of two (exactly) per count: verdicts are kept by
    # the content of the terms, so each count tests afresh.
    assert accepted(Q * 2.0**threads, threads=threads) == (lam > -tol)


# Bilinear couplings c*x*y: eigenvalues +-c/2 whatever c, so not convex at
# any scale, alone or beside a semidefinite block.


def _solve_bilinear(c, a, b, box, nonconvex=None):
    (xl, xu), (yl, yu) = box
    m = Model()
    m.setParam("OutputFlag", 0)
    if nonconvex is not None:
        m.setParam("NonConvex", nonconvex)
    try:
        x = m.addVar(lb=xl, ub=xu)
        y = m.addVar(lb=yl, ub=yu)
        m.setObjective(c * x * y + a * x + b * y)
        try:
            m.optimize()
        except ZoltraError as e:
            return e.errno
        return m.Status, m.ObjVal
    finally:
        m.dispose()


def _vertex_minimum(c, a, b, box):
    # A bilinear function's minimum over a box lies at a vertex.
    (xl, xu), (yl, yu) = box
    return min(c * x * y + a * x + b * y for x in (xl, xu) for y in (yl, yu))


@pytest.mark.parametrize("c", [6e-5, 1e-6, 1.0, 2e8])
def test_a_bilinear_coupling_is_not_convex_at_any_scale(c):
    assert np.linalg.eigvalsh(np.array([[0.0, c / 2], [c / 2, 0.0]]))[0] == pytest.approx(-c / 2)
    box = ((-6.248, 6.926), (-6.561, 1.932))
    for nonconvex in (0, 1):
        assert _solve_bilinear(c, 0.0, 0.0, box, nonconvex) == 7018


@pytest.mark.parametrize("nonconvex", [None, -1, 2])
def test_a_bilinear_objective_reaches_its_global_minimum(nonconvex):
    c, a, b = 6e-5, -2.1487e-5, -9.3757e-5
    box = ((-6.248, 6.926), (-6.561, 1.932))
    best = _vertex_minimum(c, a, b, box)
    assert best == pytest.approx(-0.00226027, rel=1e-4)
    status, obj = _solve_bilinear(c, a, b, box, nonconvex)
    assert status == ZTR.OPTIMAL and obj == pytest.approx(best, rel=1e-6, abs=1e-9)


def test_a_coupling_beside_a_large_block_is_not_convex():
    # 1000 * G'G / max over 100 columns beside 10*x*y: smallest eigenvalue
    # -5, far beyond the tolerance (1e-4).
    n = 100
    G = np.random.default_rng(70).standard_normal((n, n))
    P = G.T @ G
    P *= 1000.0 / np.abs(P).max()
    Q = np.zeros((n + 2, n + 2))
    Q[:n, :n] = P
    Q[n, n + 1] = Q[n + 1, n] = 5.0
    assert np.linalg.eigvalsh(Q)[0] == pytest.approx(-5.0)
    assert not accepted(Q)
    assert not accepted(-Q, ZTR.MAXIMIZE)


@pytest.mark.parametrize("sense", ["<=", ">="])
def test_a_quadratic_row_with_a_small_coupling_is_refused(sense):
    # A 100-column block of scale 1 and 4e-4*x*y (smallest eigenvalue
    # -2e-4, far beyond the tolerance 1e-7): x'Qx <= 1, or -x'Qx >= -1.
    n = 100
    G = np.random.default_rng(71).standard_normal((n, n))
    P = G.T @ G
    P /= np.abs(P).max()
    Q = np.zeros((n + 2, n + 2))
    Q[:n, :n] = P
    Q[n, n + 1] = Q[n + 1, n] = 2e-4
    assert np.linalg.eigvalsh(Q)[0] == pytest.approx(-2e-4, rel=1e-6)
    for nonconvex in (0, 1):
        m = Model()
        m.setParam("OutputFlag", 0)
        m.setParam("NonConvex", nonconvex)
        m.setParam("TimeLimit", 5)
        v = m.addMVar(n + 2, lb=-1.0, ub=1.0)
        m.addConstr(v @ Q @ v <= 1.0 if sense == "<=" else -(v @ Q @ v) >= -1.0)
        m.setObjective(v.sum())
        with pytest.raises(ZoltraError) as ei:
            m.optimize()
        assert ei.value.errno == 7018
        m.dispose()


def covariance(n, lam_min, seed):
    # A covariance-sized matrix (largest entry 1e-4) with smallest eigenvalue
    # lam_min: returns of 50 assets' worth of factors, one direction moved.
    rng = np.random.default_rng(seed)
    F = rng.standard_normal((n, 40)) * 1e-3
    C = F @ F.T + np.diag(rng.uniform(1e-6, 4e-6, n))
    C = shifted(C, lam_min)
    return C * (1e-4 / np.abs(C).max())


@pytest.mark.parametrize("lam_min, convex", [(-3e-7, False), (0.0, True), (1e-9, True)])
def test_verdict_does_not_change_when_the_objective_is_rescaled(lam_min, convex):
    # Tolerance 1e-9 * largest term * columns, 4e-11 here for the matrix as
    # made: -3e-7 is far beyond it at every scale.
    C = covariance(400, lam_min, 72)
    lam = np.linalg.eigvalsh(C)[0]
    assert (lam > -1e-9 * np.abs(C).max() * 400) == convex
    for scale in (1.0, 1e4, 1e-4, 1e8, 3.7e-9):
        # Scaled by an amount that is no power of two: a fresh test each time.
        assert accepted(C * scale) == convex, scale


def _couplings_beside_block(n, rank, scale, c_rel, block, seed):
    """A PSD block of n columns times scale, beside a pair of columns
    coupled by c_rel * scale * x * y, rows shuffled; the block is a Gram
    matrix of the given rank ("gram"), a path Laplacian ("path") or B'B of
    sparse_gram, rank n/5 ("fill", its factor fills in), largest entry 1."""
    rng = np.random.default_rng(seed)
    if block == "path":
        B = path_laplacian(n)
    elif block == "fill":
        B = sparse_gram_at(n, None, seed)
    else:
        G = rng.standard_normal((rank, n))
        B = sp.csr_matrix(G.T @ G)
    B = B / abs(B).max()
    C = sp.csr_matrix(([c_rel / 2] * 2, ([0, 1], [1, 0])), shape=(2, 2))
    p = rng.permutation(n + 2)
    return (sp.block_diag([B, C]).tocsr()[p][:, p] * scale).tocoo()


COUPLINGS = [
    # (n, rank, scale, coupling beside the largest entry, block)
    *[(n, r, s, c, "gram") for n, r in ((2, 2), (60, 30), (400, 150)) for s in (1e-4, 1.0, 1e5)
      for c in (1e-2, 1e-5)],
    (3100, 200, 1e3, 1e-4, "gram"),
    (3100, 0, 1e-3, 1e-4, "path"),
    # On either side of 3,000 columns, the block's factor filling in.
    *[(n, 0, s, 1e-4, "fill") for n in (2999, 3001, 5000) for s in (1e-4, 1.0, 1e4)],
    (7000, 0, 1.0, 1e-4, "fill"),
]


@pytest.mark.long
@pytest.mark.parametrize("n, rank, scale, c, block", COUPLINGS,
                         ids=[f"n={v[0]} rank={v[1]} scale={v[2]:g} c={v[3]:g} {v[4]}" for v in COUPLINGS])
def test_bilinear_couplings_beside_blocks_against_numpy_eigenvalues(n, rank, scale, c, block):
    Q = _couplings_beside_block(n, rank, scale, c, block, n + rank)
    # Past 500 columns, the block's eigenvalues are nonnegative by its
    # making (a Gram matrix, a Laplacian): the coupling's decide.
    lam = np.linalg.eigvalsh(Q.toarray() if n < 500 else np.array([[0.0, c / 2], [c / 2, 0.0]]) * scale)[0]
    tol = 1e-9 * abs(Q).max() * (n + 2)
    convex = lam > -tol
    assert not convex and lam < -5 * tol  # every coupling here is clear of the tolerance
    assert accepted(Q) == convex


@pytest.mark.parametrize("sign, convex", [(1.0, True), (-1.0, False)])
@pytest.mark.parametrize("sparse_block", [False, True])
def test_small_couplings_among_many_columns_add_up(sign, convex, sparse_block):
    # Ten columns of zero diagonal, each pair coupled by e = tol / 2: every
    # 2 x 2 minor is within the tolerance, but sign * e * (J - I) has
    # eigenvalues -e (sign 1: within it) or -9 e (sign -1: beyond it).
    n = 300
    B = path_laplacian(n).toarray() if sparse_block else gram(n, n, 73) / n
    B /= np.abs(B).max()
    N = n + 10
    tol = 1e-9 * 1.0 * N
    Q = np.zeros((N, N))
    Q[:n, :n] = B
    Q[n:, n:] = sign * tol / 2 * (np.ones((10, 10)) - np.eye(10))
    lam = np.linalg.eigvalsh(Q)[0]
    assert (lam > -tol) == convex
    assert accepted(sp.coo_matrix(Q)) == convex
