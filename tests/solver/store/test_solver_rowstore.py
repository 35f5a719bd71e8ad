"""The constraint matrix as the library stores it: rows that grow after many
adds, deletes of many rows followed by adds, renumbered columns, range rows
with their slack column, empty rows and empty models, and copies made after
such sequences. Every read-back (rows, columns, single coefficients, the
package's getA/getRow/getCoeff) is checked against a dense NumPy mirror of
the same operations."""

import ctypes as C

import numpy as np
import pytest
import scipy.sparse as sp

from support.solverlib import dbls, ints, lib, merrmsg, new_model, set_param

INF = 1e100


def ok(m, rc):
    assert rc == 0, merrmsg(m)


def intattr(m, name):
    v = C.c_int()
    ok(m, lib.ZTRgetintattr(m, name.encode(), C.byref(v)))
    return v.value


def read_rows(m):
    """The matrix through the row query, as CSR (duplicates kept)."""
    nc, nv = intattr(m, "NumConstrs"), intattr(m, "NumVars")
    nz = C.c_size_t()
    ok(m, lib.ZTRXgetconstrs(m, C.byref(nz), None, None, None, 0, nc))
    beg = (C.c_size_t * max(nc, 1))()
    ind = (C.c_int * max(nz.value, 1))()
    val = (C.c_double * max(nz.value, 1))()
    ok(m, lib.ZTRXgetconstrs(m, C.byref(nz), beg, ind, val, 0, nc))
    indptr = np.append(np.ctypeslib.as_array(beg)[:nc], nz.value).astype(np.int64)
    return sp.csr_matrix((np.ctypeslib.as_array(val)[: nz.value].copy(), np.ctypeslib.as_array(ind)[: nz.value].copy(),
                          indptr), shape=(nc, nv))


def read_cols(m):
    """The matrix through the column query, as CSC."""
    nc, nv = intattr(m, "NumConstrs"), intattr(m, "NumVars")
    nz = C.c_size_t()
    ok(m, lib.ZTRXgetvars(m, C.byref(nz), None, None, None, 0, nv))
    beg = (C.c_size_t * max(nv, 1))()
    ind = (C.c_int * max(nz.value, 1))()
    val = (C.c_double * max(nz.value, 1))()
    ok(m, lib.ZTRXgetvars(m, C.byref(nz), beg, ind, val, 0, nv))
    indptr = np.append(np.ctypeslib.as_array(beg)[:nv], nz.value).astype(np.int64)
    return sp.csc_matrix((np.ctypeslib.as_array(val)[: nz.value].copy(), np.ctypeslib.as_array(ind)[: nz.value].copy(),
                          indptr), shape=(nc, nv))


def assert_matrix(m, ref, rng=None):
    """Rows, columns, NumNZs and sampled single coefficients all match `ref`."""
    ref = np.asarray(ref, dtype=float)
    rows = read_rows(m)
    assert rows.shape == ref.shape
    # No row holds a column twice (a dense view would hide it by summing).
    for i in range(rows.shape[0]):
        seg = rows.indices[rows.indptr[i]:rows.indptr[i + 1]]
        assert len(set(seg.tolist())) == len(seg), f"row {i} repeats a column"
    np.testing.assert_array_equal(rows.toarray(), ref)
    np.testing.assert_array_equal(read_cols(m).toarray(), ref)
    assert intattr(m, "NumNZs") == rows.nnz
    # Single coefficients at every stored entry and at some empty places.
    rng = rng or np.random.default_rng(0)
    places = list(zip(*np.nonzero(ref)))
    if ref.size:
        places += list(zip(rng.integers(0, ref.shape[0], 20), rng.integers(0, ref.shape[1], 20)))
    v = C.c_double()
    for i, j in places:
        ok(m, lib.ZTRgetcoeff(m, int(i), int(j), C.byref(v)))
        assert v.value == ref[i, j]


def add_vars(m, n):
    ok(m, lib.ZTRaddvars(m, n, 0, None, None, None, None, None, None, None, None))


def add_rows(m, block):
    """Appends the rows of a dense block (zeros left out) in one call."""
    block = np.atleast_2d(block)
    beg, ind, val = [], [], []
    for r in block:
        beg.append(len(ind))
        nzj = np.nonzero(r)[0]
        ind += nzj.tolist()
        val += r[nzj].tolist()
    k = len(block)
    ok(m, lib.ZTRaddconstrs(m, k, len(ind), ints(beg), ints(ind), dbls(val), b"<" * k, dbls([1.0] * k), None))


def chg(m, ref, changes):
    """Queues coefficient changes and mirrors them (the last one wins)."""
    r, c, v = zip(*changes)
    ok(m, lib.ZTRchgcoeffs(m, len(r), ints(r), ints(c), dbls(v)))
    for i, j, x in changes:
        ref[i, j] = x


def delete_rows(m, ref, which):
    ok(m, lib.ZTRdelconstrs(m, len(which), ints(which)))
    return np.delete(ref, which, axis=0)


def sparse_block(rng, k, n, density):
    return np.where(rng.random((k, n)) < density, rng.integers(1, 9, (k, n)).astype(float), 0.0)


@pytest.fixture
def model(env):
    m = new_model(env)
    yield m
    lib.ZTRfreemodel(m)


def test_rows_grown_by_coefficient_changes(model):
    rng = np.random.default_rng(1)
    nv, nc = 40, 60
    add_vars(model, nv)
    ref = sparse_block(rng, nc, nv, 0.1)
    add_rows(model, ref)
    ok(model, lib.ZTRupdatemodel(model))
    # Rounds of new entries spread over all rows (each row grows while
    # others grow too), with overwrites and removals mixed in; some rounds
    # share one update.
    for rnd in range(6):
        changes = [(int(i), int(j), float(rng.integers(1, 9)))
                   for i, j in zip(rng.integers(0, nc, 150), rng.integers(0, nv, 150))]
        nz = np.argwhere(ref != 0)
        for i, j in nz[rng.choice(len(nz), 10, replace=False)]:
            changes.append((int(i), int(j), 0.0))
        chg(model, ref, changes)
        if rnd % 2:
            ok(model, lib.ZTRupdatemodel(model))
            assert_matrix(model, ref, rng)
    # One row filled entry by entry up to every column, one change at a time.
    for j in range(nv):
        chg(model, ref, [(7, j, j + 0.5)])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)


@pytest.mark.parametrize("step", [1, 2, 3])
def test_rows_grown_in_one_update_next_to_rows_left_alone(model, step):
    """Every `step`-th row of a full store grows by a few entries in one
    update: the grown rows leave holes between rows that stay, and the
    update closes them up again."""
    rng = np.random.default_rng(10 + step)
    nv, nc = 60, 200
    add_vars(model, nv)
    ref = np.where(np.arange(nv) < 25, rng.integers(1, 9, (nc, nv)), 0).astype(float)
    add_rows(model, ref)
    ok(model, lib.ZTRupdatemodel(model))
    chg(model, ref, [(i, 25 + k, float(i + k)) for i in range(0, nc, step) for k in range(1 + i % 3)])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)
    # And again, from the closed-up store.
    chg(model, ref, [(i, 40 + k, -1.0) for i in range(1, nc, step) for k in range(2)])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)


def test_many_deletes_then_adds(model):
    rng = np.random.default_rng(2)
    nv = 30
    add_vars(model, nv)
    ref = sparse_block(rng, 200, nv, 0.3)
    add_rows(model, ref)
    ok(model, lib.ZTRupdatemodel(model))
    # Grow some rows first, so that holes lie all over the store.
    chg(model, ref, [(int(i), int(j), 3.0) for i, j in zip(rng.integers(0, 200, 100), rng.integers(0, nv, 100))])
    ok(model, lib.ZTRupdatemodel(model))
    for _ in range(3):
        n = ref.shape[0]
        ref = delete_rows(model, ref, sorted(rng.choice(n, int(n * 0.8), replace=False).tolist()))
        ok(model, lib.ZTRupdatemodel(model))
        assert_matrix(model, ref, rng)
        block = sparse_block(rng, 120, nv, 0.2)
        add_rows(model, block)
        ref = np.vstack([ref, block])
        # Changes to old and new rows in the same update as the adds.
        n = ref.shape[0]
        chg(model, ref, [(int(i), int(j), -2.0) for i, j in zip(rng.integers(0, n, 40), rng.integers(0, nv, 40))])
        ok(model, lib.ZTRupdatemodel(model))
        assert_matrix(model, ref, rng)
    # Everything goes, then the store fills again.
    ref = delete_rows(model, ref, list(range(ref.shape[0])))
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref)
    block = sparse_block(rng, 5, nv, 0.5)
    add_rows(model, block)
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, block)


def test_adds_changes_and_deletes_in_one_update(model):
    """New rows, changes to them (by their pending index), new columns into
    old and new rows, and deletes of rows and columns, all applied by one
    update in the order adds, changes, deletes."""
    rng = np.random.default_rng(3)
    add_vars(model, 10)
    ref = sparse_block(rng, 8, 10, 0.4)
    add_rows(model, ref)
    ok(model, lib.ZTRupdatemodel(model))
    block = sparse_block(rng, 6, 10, 0.4)
    add_rows(model, block)
    ref = np.vstack([ref, block])
    # Two new columns with entries in old and new rows, repeats summed.
    ok(model, lib.ZTRaddvars(model, 2, 5, ints([0, 3]), ints([1, 12, 1, 0, 13]), dbls([2.0, 3.0, 4.0, 5.0, 6.0]),
                             None, None, None, None, None))
    ref = np.hstack([ref, np.zeros((14, 2))])
    ref[1, 10], ref[12, 10] = 2.0 + 4.0, 3.0
    ref[0, 11], ref[13, 11] = 5.0, 6.0
    chg(model, ref, [(13, 2, 9.0), (12, 11, 1.5), (0, 11, 0.0), (1, 10, 7.0)])
    ok(model, lib.ZTRdelvars(model, 2, ints([4, 10])))
    ref_cols = np.delete(ref, [4, 10], axis=1)
    ref = delete_rows(model, ref_cols, [2, 9])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)


def test_column_deletes_renumber_rows(model):
    rng = np.random.default_rng(4)
    add_vars(model, 25)
    ref = sparse_block(rng, 40, 25, 0.3)
    add_rows(model, ref)
    ok(model, lib.ZTRupdatemodel(model))
    gone = sorted(rng.choice(25, 15, replace=False).tolist())
    ok(model, lib.ZTRdelvars(model, len(gone), ints(gone)))
    ref = np.delete(ref, gone, axis=1)
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)
    # Rows that lost entries grow again.
    chg(model, ref, [(i, j, 1.0 + i) for i in range(40) for j in range(10) if (i + j) % 3 == 0])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref, rng)


def test_range_rows_keep_their_slack_entry(env):
    m = new_model(env)
    try:
        add_vars(m, 3)
        ok(m, lib.ZTRupdatemodel(m))
        for k in range(4):
            ok(m, lib.ZTRaddrangeconstr(m, 2, ints([k % 3, 2]), dbls([1.0, 2.0]), -1.0, 5.0 + k, None))
        ok(m, lib.ZTRaddconstr(m, 1, ints([0]), dbls([1.0]), b"<", 1.0, None))
        ok(m, lib.ZTRupdatemodel(m))
        ref = np.zeros((5, 7))
        for k in range(4):
            ref[k, k % 3] += 1.0
            ref[k, 2] += 2.0
            ref[k, 3 + k] = -1.0  # the slack column RgSlack<k>
        ref[4, 0] = 1.0
        assert_matrix(m, ref)
        # A range row grown after its slack joined.
        chg(m, ref, [(0, 1, 4.0), (1, 0, 0.0)])
        ok(m, lib.ZTRupdatemodel(m))
        assert_matrix(m, ref)
    finally:
        lib.ZTRfreemodel(m)


@pytest.mark.parametrize("case", ["no rows", "empty rows", "rows emptied"])
def test_empty_matrices(model, case):
    add_vars(model, 4)
    if case == "no rows":
        ref = np.zeros((0, 4))
    else:
        ok(model, lib.ZTRaddconstrs(model, 3, 0, None, None, None, b"<<>", None, None))
        ref = np.zeros((3, 4))
        if case == "rows emptied":
            ok(model, lib.ZTRupdatemodel(model))
            chg(model, ref, [(1, 2, 5.0), (1, 3, 6.0)])
            ok(model, lib.ZTRupdatemodel(model))
            assert_matrix(model, ref)
            chg(model, ref, [(1, 2, 0.0), (1, 3, 0.0)])
    ok(model, lib.ZTRupdatemodel(model))
    assert_matrix(model, ref)
    if case != "no rows":
        # An empty row takes entries later, one after another.
        chg(model, ref, [(0, 3, 1.0)])
        chg(model, ref, [(0, 1, 2.0), (2, 0, -1.0)])
        ok(model, lib.ZTRupdatemodel(model))
        assert_matrix(model, ref)


def test_empty_model_has_no_matrix(model):
    assert_matrix(model, np.zeros((0, 0)))
    nz = C.c_int()
    ok(model, lib.ZTRgetconstrs(model, C.byref(nz), None, None, None, 0, 0))
    assert nz.value == 0


def test_copy_after_growth_and_deletes(env):
    rng = np.random.default_rng(5)
    m = new_model(env)
    copy = C.c_void_p()
    try:
        add_vars(m, 20)
        ref = sparse_block(rng, 50, 20, 0.2)
        add_rows(m, ref)
        ok(m, lib.ZTRupdatemodel(m))
        chg(m, ref, [(int(i), int(j), 2.5) for i, j in zip(rng.integers(0, 50, 80), rng.integers(0, 20, 80))])
        ok(m, lib.ZTRupdatemodel(m))
        ref = delete_rows(m, ref, list(range(0, 50, 3)))
        ok(m, lib.ZTRupdatemodel(m))
        ok(m, lib.ZTRcopymodeltoenv(m, None, C.byref(copy)))
        assert_matrix(copy, ref, rng)
        # The copy and the original change apart.
        mine = ref.copy()
        chg(copy, mine, [(0, j, 9.0) for j in range(20)])
        ok(copy, lib.ZTRupdatemodel(copy))
        ok(m, lib.ZTRupdatemodel(m))
        assert_matrix(copy, mine, rng)
        assert_matrix(m, ref, rng)
    finally:
        lib.ZTRfreemodel(copy)
        lib.ZTRfreemodel(m)


def test_package_reads_after_grow_and_delete_sequence():
    """getA, getRow and getCoeff of the package after rows grew, many rows
    went and new rows came, against the same operations on NumPy."""
    from ruzadeze._model import Model

    rng = np.random.default_rng(6)
    with Model() as m:
        m.params.OutputFlag = 0
        nv = 15
        x = m.addMVar(nv)
        A = sparse_block(rng, 30, nv, 0.2)
        m.addMConstr(sp.csr_matrix(A), x, "<", np.ones(30))
        m.update()
        cons = m.getConstrs()
        xs = x.tolist()
        for i, j in zip(rng.integers(0, 30, 60), rng.integers(0, nv, 60)):
            m.chgCoeff(cons[i], xs[j], float(i + j + 1))
            A[i, j] = i + j + 1
        m.update()
        gone = list(range(0, 30, 2))
        m.remove([cons[i] for i in gone])
        A = np.delete(A, gone, axis=0)
        B = sparse_block(rng, 10, nv, 0.3)
        m.addMConstr(sp.csr_matrix(B), x, ">", np.zeros(10))
        A = np.vstack([A, B])
        m.update()
        np.testing.assert_array_equal(m.getA().toarray(), A)
        cons = m.getConstrs()
        for i in (0, 7, len(cons) - 1):
            row = m.getRow(cons[i])
            got = np.zeros(nv)
            for k in range(row.size()):
                got[row.getVar(k).index] += row.getCoeff(k)
            np.testing.assert_array_equal(got, A[i])
            for j in (0, 5, nv - 1):
                assert m.getCoeff(cons[i], xs[j]) == A[i, j]


def test_large_block_appended_to_rows_in_place(model):
    """Over a million new entries join a store that already has rows (the
    pending rows move over in pieces)."""
    rng = np.random.default_rng(8)
    nv = 2000
    add_vars(model, nv)
    first = sparse_block(rng, 30, nv, 0.05)
    add_rows(model, first)
    ok(model, lib.ZTRupdatemodel(model))
    B = sp.random(600, nv, density=0.92, format="csr", random_state=rng, dtype=np.float64)
    assert B.nnz > 1_100_000
    beg = B.indptr[:-1].astype(np.int32)
    ind = B.indices.astype(np.int32)
    val = np.ascontiguousarray(B.data)
    as_ptr = lambda a, t: a.ctypes.data_as(C.POINTER(t))  # noqa: E731
    ok(model, lib.ZTRaddconstrs(model, 600, B.nnz, as_ptr(beg, C.c_int), as_ptr(ind, C.c_int),
                                as_ptr(val, C.c_double), b"<" * 600, None, None))
    ok(model, lib.ZTRupdatemodel(model))
    got = read_rows(model)
    want = sp.vstack([sp.csr_matrix(first), B]).tocsr()
    assert got.shape == want.shape and got.nnz == want.nnz
    assert abs(got - want).max() == 0
    v = C.c_double()
    for i, j in [(30, int(B.indices[0])), (629, int(B.indices[-1])), (0, int(np.nonzero(first[0])[0][0]))]:
        ok(model, lib.ZTRgetcoeff(model, i, j, C.byref(v)))
        assert v.value == want[i, j]


def row_lists(m):
    """Each row's entries as a list of (column, value) in stored order."""
    r = read_rows(m)
    return [list(zip(r.indices[r.indptr[i]:r.indptr[i + 1]].tolist(), r.data[r.indptr[i]:r.indptr[i + 1]].tolist()))
            for i in range(r.shape[0])]


def change_in_order(rows, i, j, v):
    """One coefficient change as the store defines it: an entry present takes
    the value or leaves the row at 0; a new column joins the row's end."""
    row = rows[i]
    at = next((k for k, (c, _) in enumerate(row) if c == j), None)
    if at is not None:
        if v == 0.0:
            del row[at]
        else:
            row[at] = (j, v)
    elif v != 0.0:
        row.append((j, v))


@pytest.mark.parametrize("per_call", [1, 7, 400])
def test_many_coefficient_changes_keep_their_order(model, per_call):
    """Long series of changes (one call each, or many per call) on short and
    long rows: values, zeros that remove entries, columns removed and set
    again, explicit zeros of the rows as added, and an attribute change in
    between; the entries and their order against a change-by-change mirror."""
    rng = np.random.default_rng(per_call)
    nv = 300
    add_vars(model, nv)
    rows = [[(j, float(j % 5)) for j in range(0, nv, 3)], [(1, 1.0), (4, 0.0)], []]
    for r in rows:
        cols = [c for c, _ in r]
        ok(model, lib.ZTRaddconstrs(model, 1, len(r), ints([0]), ints(cols), dbls([v for _, v in r]), b"<",
                                    dbls([1.0]), None))
    ok(model, lib.ZTRupdatemodel(model))
    assert row_lists(model) == rows
    changes = [(int(rng.integers(0, 3)), int(rng.integers(0, nv)), float(rng.choice([0.0, 0.0, 1.5, -2.0, 3.0])))
               for _ in range(1200)]
    changes += [(1, 4, 0.0), (1, 4, 6.0), (1, 4, 0.0), (2, 5, 1.0), (2, 5, 0.0), (2, 5, 2.0)]
    for k in range(0, len(changes), per_call):
        part = changes[k:k + per_call]
        r, c, v = zip(*part)
        ok(model, lib.ZTRchgcoeffs(model, len(part), ints(r), ints(c), dbls(v)))
        for i, j, x in part:
            change_in_order(rows, i, j, x)
        if k == 600:
            ok(model, lib.ZTRsetintattr(model, b"ModelSense", -1))
    ok(model, lib.ZTRupdatemodel(model))
    assert row_lists(model) == rows
    assert intattr(model, "NumNZs") == sum(len(r) for r in rows)
    ref = np.zeros((3, nv))
    for i, r in enumerate(rows):
        for j, x in r:
            ref[i, j] = x
    np.testing.assert_array_equal(read_cols(model).toarray(), ref)
