"""Matrix-product kernels: cells met, order of the calls, stored entries."""

import operator

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze._basics import _dense_matmul_kernel, _sparse_left_matmul_kernel, _sparse_right_matmul_kernel


class Recorder:
    """f_multiply and f_sum that build labelled terms and record every call."""

    def __init__(self, fail_at=None):
        self.calls = []
        self.lists = []
        self.fail_at = fail_at

    def multiply(self, a, b):
        self.calls.append(("mul", a, b))
        if self.fail_at is not None and sum(c[0] == "mul" for c in self.calls) == self.fail_at:
            raise KeyError("third product")
        return (a, b)

    def sum(self, terms):
        self.calls.append(("sum", list(terms)))
        self.lists.append((terms, list(terms)))
        return tuple(terms)

    def kw(self):
        return {"f_multiply": self.multiply, "f_sum": self.sum}

    def check_fresh_lists(self):
        assert len({id(t) for t, _ in self.lists}) == len(self.lists) or len(self.lists) <= 1
        for terms, seen in self.lists:
            assert terms == seen  # never touched after the call


def labelled(name, shape):
    arr = np.empty(shape, dtype=object)
    for idx in np.ndindex(*shape):
        arr[idx] = name + str(list(idx))
    return arr


def as2d(arr, leading):
    return arr.reshape((1, -1) if leading else (-1, 1)) if arr.ndim == 1 else arr


@pytest.mark.parametrize("lshape, rshape", [((2, 3), (3, 4)), ((3,), (3, 4)), ((2, 3), (3,)), ((3,), (3,))])
def test_dense_cells_and_row_major_order(lshape, rshape):
    left, right = labelled("L", lshape), labelled("R", rshape)
    rec = Recorder()
    out = _dense_matmul_kernel(left, right, **rec.kw())
    assert out.dtype == object and out.shape == np.matmul(np.ones(lshape), np.ones(rshape)).shape
    l2, r2 = as2d(left, True), as2d(right, False)
    expected_calls = []
    out2 = out.reshape(l2.shape[0], r2.shape[1])
    for i in range(l2.shape[0]):
        for j in range(r2.shape[1]):
            terms = [(l2[i, k], r2[k, j]) for k in range(l2.shape[1])]
            expected_calls += [("mul",) + t for t in terms] + [("sum", terms)]
            assert out2[i, j] == tuple(terms)
    assert rec.calls == expected_calls
    rec.check_fresh_lists()


def test_dense_numbers_match_numpy():
    rng = np.random.default_rng(1)
    a, b = rng.integers(-5, 5, (3, 4)), rng.integers(-5, 5, (4, 2))
    out = _dense_matmul_kernel(
        left_arr=a.astype(object), right_arr=b.astype(object), f_multiply=operator.mul, f_sum=sum
    )
    assert (out.astype(int) == a @ b).all()


def test_dense_empty_inner_and_empty_output():
    rec = Recorder()
    out = _dense_matmul_kernel(labelled("L", (2, 0)), labelled("R", (0, 3)), **rec.kw())
    assert out.shape == (2, 3) and rec.calls == [("sum", [])] * 6
    assert all(cell == () for cell in out.flat)
    rec = Recorder()
    out = _dense_matmul_kernel(labelled("L", (0, 4)), labelled("R", (4, 3)), **rec.kw())
    assert out.shape == (0, 3) and rec.calls == []


@pytest.mark.parametrize(
    "kernel, left, right, text",
    [
        (_dense_matmul_kernel, (3, 2), (3, 2), "Mismatching inner dimensions 2 vs. 3"),
        (_dense_matmul_kernel, (2, 2, 2), (2,), "Left operand has too many dimensions (3)"),
        (_dense_matmul_kernel, (2,), (2, 2, 2), "Right operand has too many dimensions (3)"),
        (_sparse_right_matmul_kernel, (2, 3), "S", "Mismatching inner dimensions 3 vs. 4"),
        (_sparse_left_matmul_kernel, "S", (3, 2), "Mismatching inner dimensions 5 vs. 3"),
        (_sparse_left_matmul_kernel, "S", (), "Right operand has not enough dimensions (0)"),
    ],
)
def test_shape_refusal_before_any_call(kernel, left, right, text):
    class NoConversion:
        shape = (4, 5)

        def tocsc(self):
            raise AssertionError("converted")

        tocsr = tocsc

    operand = lambda s, name: NoConversion() if s == "S" else labelled(name, s)
    rec = Recorder()
    with pytest.raises(ValueError) as info:
        kernel(operand(left, "L"), operand(right, "R"), **rec.kw())
    assert str(info.value) == text and rec.calls == []


def test_exception_from_callable_propagates():
    rec = Recorder(fail_at=3)
    with pytest.raises(KeyError):
        _dense_matmul_kernel(labelled("L", (2, 2)), labelled("R", (2, 2)), **rec.kw())


def _with_stored_zero_and_repeat(fmt):
    """4 x 3: column 1 empty, a stored zero at (0, 0), position (3, 0) twice."""
    if fmt == "csc":
        return sp.csc_matrix(([2.0, 0.0, 1.0, 5.0, 3.0], [3, 0, 3, 1, 2], [0, 3, 3, 5]), shape=(4, 3))
    if fmt == "csr":
        return sp.csr_matrix(([0.0, 5.0, 3.0, 2.0, 1.0], [0, 2, 2, 0, 0], [0, 1, 2, 3, 5]), shape=(4, 3))
    return sp.coo_matrix(([2.0, 0.0, 1.0, 5.0, 3.0], ([3, 0, 3, 1, 2], [0, 0, 0, 2, 2])), shape=(4, 3))


@pytest.mark.parametrize("fmt", ["csc", "csr", "coo"])
@pytest.mark.parametrize("lshape", [(2, 4), (4,)])
def test_sparse_right_stored_entries_column_major(fmt, lshape):
    mat = _with_stored_zero_and_repeat(fmt)
    left = labelled("L", lshape)
    rec = Recorder()
    out = _sparse_right_matmul_kernel(left, mat, **rec.kw())
    assert out.shape == lshape[:-1] + (3,)
    csc = mat.tocsc()
    l2, out2 = as2d(left, True), out.reshape(-1, 3)
    expected = []
    for j in range(3):
        pairs = list(zip(csc.indices[csc.indptr[j]:csc.indptr[j + 1]], csc.data[csc.indptr[j]:csc.indptr[j + 1]]))
        for i in range(l2.shape[0]):
            terms = [(l2[i, k], v) for k, v in pairs]
            expected += [("mul",) + t for t in terms] + [("sum", terms)]
            assert out2[i, j] == tuple(terms)
    assert rec.calls == expected
    if fmt == "csc":  # stored zero and repeated position reach f_multiply
        assert ("mul", l2[0, 0], 0.0) in rec.calls
        assert rec.calls[:3] == [("mul", l2[0, 3], 2.0), ("mul", l2[0, 0], 0.0), ("mul", l2[0, 3], 1.0)]
    assert out2[0, 1] == ()  # empty column
    assert all(type(c[2]) is np.float64 for c in rec.calls if c[0] == "mul")
    rec.check_fresh_lists()


@pytest.mark.parametrize("fmt", ["csc", "csr", "coo"])
@pytest.mark.parametrize("rshape", [(3, 2), (3,)])
def test_sparse_left_stored_entries_row_major(fmt, rshape):
    mat = _with_stored_zero_and_repeat(fmt)
    right = labelled("R", rshape)
    rec = Recorder()
    out = _sparse_left_matmul_kernel(mat, right, **rec.kw())
    assert out.shape == (4,) + rshape[1:]
    csr = mat.tocsr()
    r2, out2 = as2d(right, False), out.reshape(4, -1)
    expected = []
    for i in range(4):
        pairs = list(zip(csr.indices[csr.indptr[i]:csr.indptr[i + 1]], csr.data[csr.indptr[i]:csr.indptr[i + 1]]))
        for j in range(r2.shape[1]):
            terms = [(v, r2[k, j]) for k, v in pairs]
            expected += [("mul",) + t for t in terms] + [("sum", terms)]
            assert out2[i, j] == tuple(terms)
    assert rec.calls == expected
    if fmt == "csr":  # stored zero and repeated position reach f_multiply
        assert rec.calls[0] == ("mul", 0.0, r2[0, 0])
        assert ("mul", 2.0, r2[0, 0]) in rec.calls and ("mul", 1.0, r2[0, 0]) in rec.calls
    rec.check_fresh_lists()


def test_sparse_numbers_match_scipy():
    rng = np.random.default_rng(7)
    mat = sp.random(5, 4, density=0.5, random_state=3, format="csr")
    a = rng.integers(-3, 3, (3, 5)).astype(object)
    b = rng.integers(-3, 3, (4, 2)).astype(object)
    right = _sparse_right_matmul_kernel(a, mat, operator.mul, sum)
    left = _sparse_left_matmul_kernel(left_sparse=mat, right_arr=b, f_multiply=operator.mul, f_sum=sum)
    assert np.allclose(right.astype(float), a.astype(float) @ mat.toarray())
    assert np.allclose(left.astype(float), mat.toarray() @ b.astype(float))


def test_sparse_without_columns_or_rows_calls_nothing():
    rec = Recorder()
    out = _sparse_right_matmul_kernel(labelled("L", (2, 3)), sp.csr_matrix((3, 0)), **rec.kw())
    assert out.shape == (2, 0) and rec.calls == []
    out = _sparse_left_matmul_kernel(sp.csr_matrix((0, 3)), labelled("R", (3, 2)), **rec.kw())
    assert out.shape == (0, 2) and rec.calls == []
