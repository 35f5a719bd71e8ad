"""Convexity of quadratic objectives, judged before a solve: a positive
semidefinite matrix (also a singular one) is solved, an indefinite one is
refused under NonConvex 0, at every size (dense, sparse without fill, sparse
with fill), each verdict checked against the matrix's smallest eigenvalue
from NumPy or a closed form."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


def accepted(Q, sense=ZTR.MINIMIZE):
    """Whether optimize() takes x'Qx as convex (NonConvex 0 refuses it otherwise)."""
    n = Q.shape[0]
    m = Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonConvex", 0)
    m.setParam("TimeLimit", 0)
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


def test_a_matrix_over_3000_columns_that_fills_in():
    # Negative curvature found by the search that stands in for the
    # factorisation there; the reference is SciPy's own eigensolver.
    from scipy.sparse.linalg import eigsh

    P = sparse_gram(3500, 11)
    for shift, convex in [(0.0, True), (-1.0, False)]:
        Q = (P + shift * sp.eye(3500)).tocsr()
        lam = eigsh(Q, k=1, which="SA", tol=1e-8)[0][0]
        assert (lam > 0) == convex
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
