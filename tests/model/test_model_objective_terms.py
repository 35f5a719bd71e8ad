"""The stored form of a quadratic objective set from matrices: pairs (i, j)
and (j, i) merged into one term with row <= col, repeats summed in their
given order, terms that cancel out dropped, terms in order by row and
column; the same whether the terms come in matrix order or in any other,
and the objective's value at a solution as NumPy computes it."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _ndexpr

MVar = _ndexpr.MVar


def stored(m):
    """The objective's terms as the model holds them, in stored order."""
    Q = m.getQ()
    return list(zip(Q.row.tolist(), Q.col.tolist(), Q.data.tolist()))


def folded(rows, cols, vals):
    """Enumeration of the stored form: each pair turned to row <= col, its
    values summed in the given order, zeros dropped, in order by row and
    column."""
    sums = {}
    for i, j, v in zip(rows, cols, vals):
        key = (min(i, j), max(i, j))
        sums[key] = sums[key] + v if key in sums else v
    return [(i, j, v) for (i, j), v in sorted(sums.items()) if v != 0.0]


def terms_of(Q, left, right):
    """The terms of x'Qy as (left index, right index, value) in the order of
    Q's stored entries (row-major for a dense matrix)."""
    C = sp.coo_matrix(Q)
    return [left[i] for i in C.row], [right[j] for j in C.col], C.data.tolist()


def dense(n, seed, symmetric):
    rng = np.random.default_rng(seed)
    Q = rng.uniform(-1, 1, (n, n)) * (rng.uniform(size=(n, n)) < 0.6)
    return Q + Q.T if symmetric else Q


def cancelling(n):
    """Entries whose mirror images cancel them, beside a diagonal."""
    Q = np.triu(np.arange(1.0, n * n + 1).reshape(n, n), 1)
    return Q - Q.T + np.diag(np.arange(1.0, n + 1))


def sparse_unsorted(n):
    """A CSR matrix with unsorted column indices and an explicit zero."""
    indptr = np.array([0, 3, 4, 6] + [6] * (n - 3))
    indices = np.array([2, 0, 1, 1, 0, 2])
    data = np.array([0.5, 1.5, 0.0, -2.0, 0.25, 3.0])
    return sp.csr_matrix((data, indices, indptr), shape=(n, n))


@pytest.mark.parametrize("make", [
    lambda n: dense(n, 1, True),
    lambda n: dense(n, 2, False),
    lambda n: np.asfortranarray(dense(n, 3, False)),
    lambda n: dense(2 * n, 4, False)[::2, 1::2],
    cancelling,
    lambda n: sp.random(n, n, density=0.3, random_state=5, format="csr"),
    sparse_unsorted,
], ids=["dense-symmetric", "dense", "fortran", "strided", "cancelling", "sparse", "sparse-unsorted"])
@pytest.mark.parametrize("before, reverse", [(0, False), (3, False), (3, True)],
                         ids=["first-variables", "later-variables", "reversed"])
def test_x_q_x_stored_form(m, make, before, reverse):
    # The model's first variables in order (their positions are the
    # solver's indices), later ones, and ones in reverse order (the terms
    # then need sorting).
    n = 7
    m.addMVar(before)
    x = m.addMVar(n)
    m.update()
    idx = list(range(before, before + n))
    if reverse:
        x, idx = MVar.fromlist(x.tolist()[::-1]), idx[::-1]
    Q = make(n)
    m.setObjective(x @ Q @ x)
    m.update()
    assert stored(m) == folded(*terms_of(Q, idx, idx))
    assert m.NumQNZs == len(stored(m))


@pytest.mark.parametrize("n, before", [(600, 0), (700, 5)])
def test_large_dense_stored_form(m, n, before):
    # Dense enough for the terms below the diagonal to be turned over a band
    # of rows at a time; against NumPy's fold of Q into its upper triangle
    # (two values per pair, so the order of the sum does not matter).
    m.addMVar(before)
    x = m.addMVar(n)
    m.update()
    Q = dense(n, n, False)
    m.setObjective(x @ Q @ x)
    m.update()
    U = np.triu(Q + Q.T, 1) + np.diag(np.diag(Q))
    i, j = np.nonzero(U)
    G = m.getQ()
    np.testing.assert_array_equal(G.row, i + before)
    np.testing.assert_array_equal(G.col, j + before)
    np.testing.assert_array_equal(G.data, U[i, j])


@pytest.mark.parametrize("order", ["row-major", "shuffled"])
def test_repeats_are_summed_in_given_order(m, order):
    # Values whose sum depends on the order of the additions: repeats of a
    # pair within one triangle and across both (1e16 - 1e16 + 1 is 1, where
    # 1 + 1e16 - 1e16 would be 0), a pair that cancels out, a tiny repeat.
    x = m.addMVar(4)
    rows = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3]
    cols = [0, 1, 1, 3, 0, 2, 1, 2, 0, 1, 3, 3]
    vals = [2.0, 1e16, -1e16, 2.0, 1.0, 0.5, -0.5, -1.0, 3.0, 1e-16, 1.0, 1e-16]
    if order == "shuffled":
        p = np.random.default_rng(0).permutation(len(rows))
        rows, cols, vals = [[a[k] for k in p] for a in (rows, cols, vals)]
    Q = sp.coo_matrix((vals, (rows, cols)), shape=(4, 4))
    m.setMObjective(Q, None, 0.0, x, x)
    m.update()
    assert stored(m) == folded(rows, cols, vals)


@pytest.mark.parametrize("top", [1027, 1028, 1029, 1030])
def test_few_terms_over_a_wide_index_range(m, top):
    # Two terms reaching index `top`: within the counting range up to
    # 2 * 2 + 1024, sorted by comparison beyond it; both orders given.
    x = m.addMVar(top + 1)
    m.update()
    for rows, cols in [([5, top], [top, 5]), ([top, 5], [5, top])]:
        Q = sp.coo_matrix(([1.5, 2.0], (rows, cols)), shape=(top + 1, top + 1))
        m.setMObjective(Q, None, 0.0, x, x)
        m.update()
        assert stored(m) == [(5, top, 3.5)]


def test_terms_after_removed_variables(m):
    x = m.addMVar(5)
    m.update()
    Q = dense(5, 6, False)
    m.setObjective(x @ Q @ x)
    m.remove(x[1].item())
    m.update()
    rows, cols, vals = terms_of(Q, range(5), range(5))
    keep = [k for k in range(len(vals)) if rows[k] != 1 and cols[k] != 1]
    new = {0: 0, 2: 1, 3: 2, 4: 3}
    assert stored(m) == folded([new[rows[k]] for k in keep], [new[cols[k]] for k in keep], [vals[k] for k in keep])


@pytest.mark.parametrize("count", [16, 17, 200])
def test_linear_repeats_merged(m, count):
    # Linear terms naming variables more than once (and some not at all):
    # each variable's cost is its coefficients' sum.
    x = m.addMVar(count)
    rng = np.random.default_rng(count)
    pick = rng.integers(0, count // 2, 2 * count)
    c = rng.uniform(-1, 1, pick.size)
    m.setMObjective(None, c, 0.0, xc=MVar.fromlist([x[int(i)].item() for i in pick]))
    m.update()
    want = np.zeros(count)
    np.add.at(want, pick, c)
    np.testing.assert_allclose(m.getAttr("Obj", m.getVars()), want, rtol=0, atol=1e-15)


@pytest.mark.parametrize("kind", ["dense", "sparse"])
def test_objective_value_at_the_solution(m, kind):
    # A convex QP over the simplex: the solver's objective value and the
    # model's own expression at the solution against NumPy's x'Qx + c'x.
    n = 40
    rng = np.random.default_rng(9)
    B = rng.standard_normal((8, n))
    Q = B.T @ B + np.eye(n)
    if kind == "sparse":
        Q = sp.csr_matrix(np.where(np.abs(Q) > 1.0, Q, 0.0) + 2 * n * np.eye(n))
    c = rng.uniform(-5, 5, n)
    x = m.addMVar(n, lb=0.0, ub=1.0)
    m.addConstr(np.ones(n) @ x == 1)
    m.setObjective(x @ Q @ x + c @ x)
    m.optimize()
    v = x.X
    want = v @ (Q @ v) + c @ v
    assert m.ObjVal == pytest.approx(want, rel=1e-9, abs=1e-9)
    assert m.getObjective().getValue() == pytest.approx(want, rel=1e-12, abs=1e-12)


def upper_fold(D):
    """NumPy's fold of a dense matrix into its upper triangle: (i, j) and
    (j, i) summed, the diagonal as it is, zeros dropped, in order by row and
    column (exact for the small whole and half numbers used here)."""
    U = np.triu(D + D.T, 1) + np.diag(np.diag(D))
    i, j = np.nonzero(U)
    return list(zip(i.tolist(), j.tolist(), U[i, j].tolist()))


def small_sparse(n, seed, fmt):
    """Entries of small whole and half numbers at random places, with a
    repeated place and an explicit zero, in the given form (`csr-raw`: CSR
    arrays as given, the columns of a row unsorted and repeated)."""
    rng = np.random.default_rng(seed)
    k = 3 * n
    rows = np.append(rng.integers(0, n, k), [1, 1, 2])
    cols = np.append(rng.integers(0, n, k), [0, 0, 2])
    vals = np.append(rng.integers(-6, 7, k) / 2, [1.5, 2.0, 0.0])
    if fmt == "csr-raw":
        order = np.argsort(rows, kind="stable")
        indptr = np.searchsorted(rows[order], np.arange(n + 1))
        return sp.csr_matrix((vals[order], cols[order], indptr), shape=(n, n))
    return sp.coo_matrix((vals, (rows, cols)), shape=(n, n)).asformat(fmt)


@pytest.mark.parametrize("fmt", ["csr", "csc", "coo", "csr-raw"])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
@pytest.mark.parametrize("before", [0, 4])
def test_sparse_x_q_x_against_numpy(m, fmt, dtype, before):
    # Sparse matrices of every form and number type (whole numbers doubled
    # for the integer types), not symmetric, with repeats and explicit zeros,
    # over the model's first variables or later ones: the stored form is
    # NumPy's fold of the dense matrix.
    n = 12
    m.addMVar(before)
    x = m.addMVar(n)
    m.update()
    Q = small_sparse(n, 7, fmt)
    if dtype is not np.float64:
        Q = (Q * 2).astype(dtype) if np.issubdtype(dtype, np.integer) else Q.astype(dtype)
    elif fmt == "csr-raw":
        assert not Q.has_sorted_indices
    m.setObjective(x @ Q @ x)
    m.update()
    D = np.zeros((before + n, before + n))
    D[before:, before:] = Q.toarray()
    assert stored(m) == upper_fold(D)


@pytest.mark.parametrize("pair", ["same", "same-array", "reversed", "columns", "prefix", "other"])
def test_x_q_y_over_related_vectors(m, pair):
    # The two sides of x @ Q @ y over the very same cells, over two views of
    # one array (equal; reversed; its two columns; its first column against
    # its first n cells, from the same place at another stride) and over
    # other variables: each side's variables as NumPy places them.
    n = 6
    X = m.addMVar((n, 2))
    m.update()
    flat = X.reshape(-1)
    ids = np.arange(2 * n).reshape(n, 2)
    x, ix = X[:, 0], ids[:, 0]
    y, iy = {"same": (x, ix), "same-array": (X[:, 0], ix), "reversed": (X[::-1, 0], ix[::-1]),
             "columns": (X[:, 1], ids[:, 1]), "prefix": (flat[:n], np.arange(n)),
             "other": (flat[n:], np.arange(n, 2 * n))}[pair]
    Q = small_sparse(n, 3, "csr").toarray()
    m.setObjective(x @ sp.csr_matrix(Q) @ y)
    m.update()
    D = np.zeros((2 * n, 2 * n))
    np.add.at(D, (ix[:, None], iy[None, :]), Q)
    assert stored(m) == upper_fold(D)


def test_large_sparse_stored_form(m):
    # Many rows of a few entries each (the terms below the diagonal placed
    # one by one), against SciPy's fold of the matrix.
    n = 3000
    m.addMVar(2)
    x = m.addMVar(n)
    m.update()
    Q = small_sparse(n, 11, "csr")
    m.setObjective(x @ Q @ x)
    m.update()
    U = (sp.triu(Q + Q.T, 1) + sp.diags(Q.diagonal())).tocoo()
    U.eliminate_zeros()
    want = sorted(zip((U.row + 2).tolist(), (U.col + 2).tolist(), U.data.tolist()))
    assert stored(m) == want


@pytest.mark.parametrize("fmt", ["csr", "csc", "coo"])
def test_value_at_random_points(m, fmt):
    # A convex objective (the symmetric part positive definite, plus a part
    # that changes no value) at points the bounds fix: the solver's objective
    # value and the model's own expression against NumPy's x'Qx + c'x.
    n = 30
    rng = np.random.default_rng(5)
    B = sp.random(n, n, density=0.1, random_state=5)
    S = sp.random(n, n, density=0.1, random_state=6)
    Q = (B @ B.T + sp.identity(n) + S - S.T).asformat(fmt)
    c = rng.uniform(-1, 1, n)
    m.addMVar(3)
    x = m.addMVar(n, lb=-2.0, ub=2.0)
    e = x @ Q @ x + c @ x
    m.setObjective(e)
    for seed in range(3):
        p = np.random.default_rng(seed).uniform(-2, 2, n)
        x.lb = p
        x.ub = p
        m.optimize()
        want = p @ (Q @ p) + c @ p
        assert m.ObjVal == pytest.approx(want, rel=1e-9, abs=1e-9)
        assert e.getValue() == pytest.approx(want, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("rows, cols", [
    ([0, 1, 1], [1500, 0, 3]),  # in order, the last row small, a column far past the counting range
    ([0, 1, 1], [1027, 0, 3]),  # the same within it
    ([5, 1, 2], [3, 0, 2]),  # out of order, below the diagonal past the last row
    ([2, 2, 0, 1], [1, 1, 2, 0]),  # out of order, a repeat
], ids=["far-column", "near-column", "unordered", "unordered-repeat"])
def test_terms_against_the_last_row(m, rows, cols):
    # Terms below the diagonal are counted by column while their order is
    # checked, the counts sized by the last row: every case against the
    # enumeration.
    x = m.addMVar(1501)
    m.update()
    vals = [1.5, -2.0, 0.75, 4.0][: len(rows)]
    Q = sp.coo_matrix((vals, (rows, cols)), shape=(1501, 1501))
    m.setMObjective(Q, None, 0.0, x, x)
    m.update()
    assert stored(m) == folded(rows, cols, vals)
