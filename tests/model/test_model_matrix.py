"""Matrix-form model building: variable arrays, linear constraints from a
matrix, one quadratic constraint and the objective from matrices, and the
constraint and quadratic matrices read back."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.model import charlist, dbllist, intattr, strelem
from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

MVar, MConstr = _ndexpr.MVar, _ndexpr.MConstr


def err(e):
    return e.value.errno, e.value.message


def names_of(m, attr, count):
    return [strelem(m, attr, i) for i in range(count)]


# ---- addMVar ----------------------------------------------------------------------------------

def test_addmvar_shapes_bounds_types_names(m):
    x = m.addMVar((2, 3), lb=[-1, -2, -1], ub=5.0, obj=np.arange(6).reshape(2, 3), vtype="INTEGER", name="x")
    z = m.addMVar((), name="z")
    y = m.addMVar(3, name="")
    m.update()
    assert type(x) is MVar and x.shape == (2, 3) and z.shape == () and y.shape == (3,)
    assert intattr(m, "NumVars") == 10
    np.testing.assert_array_equal(dbllist(m, "LB", range(6)), [-1, -2, -1, -1, -2, -1])
    np.testing.assert_array_equal(dbllist(m, "Obj", range(6)), np.arange(6))
    assert charlist(m, "VType", range(7)) == "IIIIIIC"
    assert names_of(m, "VarName", 10) == ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]", "z",
                                          "[0]", "[1]", "[2]"]
    # Handles sit at their elements, in the registry in column order.
    assert [v.__cindex__() for v in x.tolist()[1]] == [3, 4, 5]
    assert m.getVars()[6] is z.item()


def test_addmvar_defaults_and_name_arrays(m):
    x = m.addMVar((2,), name=np.array(["a", "b"]))
    y = m.addMVar((2,))
    m.update()
    assert names_of(m, "VarName", 2) == ["a", "b"] and strelem(m, "VarName", 2) == ""
    np.testing.assert_array_equal(dbllist(m, "UB", range(4)), [ZTR.INFINITY] * 4)
    assert x.shape == y.shape == (2,)


@pytest.mark.parametrize("kwargs, exc, text", [
    (dict(shape=[2, 3]), TypeError, None),
    (dict(shape=(3,), lb=[1, 2]), ValueError, None),
    (dict(shape=(3,), name=["a", "b"]), ValueError, "name argument has incompatible shape"),
    (dict(shape=(3,), name="\udcff"), UnicodeEncodeError, None),
    (dict(shape=(70000, 70000)), OverflowError, None),
])
def test_addmvar_refusals_leave_the_model_alone(m, kwargs, exc, text):
    with pytest.raises(exc) as e:
        m.addMVar(**kwargs)
    if text:
        assert str(e.value) == text
    m.update()
    assert intattr(m, "NumVars") == 0 and m.getVars() == []


def test_addmvar_empty_shape_looks_at_nothing(m):
    x = m.addMVar((0, 4), lb="not a number", name=object())
    assert x.shape == (0, 4) and m.getVars() == []


@pytest.mark.parametrize("mode, expect", [(1, [0, 1, 2]), (0, [-1, -1, -1])])
def test_addmvar_update_mode_numbers(m, mode, expect):
    m.params.UpdateMode = mode
    x = m.addMVar(3)
    assert x._idxarr().tolist() == expect
    m.update()
    assert x._idxarr().tolist() == [0, 1, 2]


def test_addmvar_freed_model():
    md = Model()
    md.dispose()
    with pytest.raises(ZoltraError) as e:
        md.addMVar(2)
    assert err(e) == (0, "Model has already been freed")


# ---- addMConstr -------------------------------------------------------------------------------

def rows_of(m):
    A = m.getA()
    return A.toarray(), charlist(m, "Sense", range(A.shape[0])), dbllist(m, "RHS", range(A.shape[0]))


def test_addmconstr_dense_rows_names_senses(m):
    x = m.addMVar(3)
    A = np.array([[1.0, 0.0, 2.0], [0.0, 0.0, 0.0]])
    c = m.addMConstr(A, x, "<=", [4, 5], name="c")
    assert type(c) is MConstr and c.shape == (2,)
    dense, senses, rhs = rows_of(m)
    np.testing.assert_array_equal(dense, A)
    assert senses == "<<" and rhs == [4.0, 5.0]
    assert names_of(m, "ConstrName", 2) == ["c[0]", "c[1]"]
    assert m.getA().nnz == 2  # zeros of a dense matrix are not stored
    assert m.getConstrs() == c.tolist()


def test_addmconstr_per_row_names_senses_and_all_variables(m):
    m.addMVar(2)
    c = m.addMConstr(sp.csr_matrix([[1.0, 1.0], [2.0, -1.0]]), None, np.array(["<", ">"]), np.array([1.0, 2.0]),
                     name=["r", b"s"])
    m.update()
    assert names_of(m, "ConstrName", 2) == ["r", "s"] and charlist(m, "Sense", [0, 1]) == "<>"
    assert c._idxarr().tolist() == [0, 1]
    for name in (None, ""):
        m.addMConstr(np.ones((1, 2)), None, "=", [0.0], name=name)
    m.update()
    assert names_of(m, "ConstrName", 4)[2:] == ["", ""]


@pytest.mark.parametrize("A, x_len, sense, b, message", [
    (np.ones((2, 4)), 3, "<", [1, 2], "Incompatible no. columns in argument 'A'"),
    (np.ones((2, 3)), 3, ["<", "<", "<"], [1, 2], "Incompatible 'sense' argument length"),
    (np.ones((2, 3)), 3, "<", [1, 2, 3], "Incompatible 'rhs' argument length"),
])
def test_addmconstr_length_checks(m, A, x_len, sense, b, message):
    x = m.addMVar(x_len)
    with pytest.raises(ZoltraError) as e:
        m.addMConstr(A, x, sense, b)
    assert err(e) == (-1, message)
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getConstrs() == []


def test_addmconstr_zero_rows(m):
    x = m.addMVar(2)
    c = m.addMConstr(np.zeros((0, 2)), x, "<", np.zeros(0))
    assert c.shape == (0,) and m.getConstrs() == []


def test_addmconstr_merges_duplicates_and_unsorted_columns(m):
    x = m.addMVar(3)
    A = sp.csr_matrix((np.array([1.0, 2.0, 3.0, 4.0]), np.array([2, 0, 2, 1]), np.array([0, 3, 4])), shape=(2, 3))
    assert not A.has_canonical_format
    m.addMConstr(A, x, "<", [1.0, 1.0])
    A.sum_duplicates()
    got = m.getA()
    assert got.shape == (2, 3) and abs(got - A).max() == 0
    np.testing.assert_array_equal(got.toarray(), [[2.0, 0.0, 4.0], [0.0, 4.0, 0.0]])


@pytest.mark.parametrize("call", [
    lambda m, x: m.addMConstr(np.ones((1, 2)), x, "<", [1.0]),
    lambda m, x: m.addMQConstr(np.eye(2), None, "<", 1.0, x, x, None),
    lambda m, x: m.setMObjective(None, np.ones(2), 0.0, None, None, x),
])
def test_matrix_road_refuses_variables_of_another_model(m, call):
    # A foreign variable would silently stand for this model's column of the
    # same number: nothing is added, the objective is left as it was.
    m.addMVar(2)
    other = Model()
    try:
        x = other.addMVar(2)
        other.update()
        m.update()
        with pytest.raises(ZoltraError) as e:
            call(m, x)
        assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        m.update()
        assert (intattr(m, "NumConstrs"), intattr(m, "NumQConstrs")) == (0, 0)
        assert m.getObjective().size() == 0
    finally:
        other.dispose()


def test_addmconstr_nan(m):
    x = m.addMVar(2)
    bad = np.array([[1.0, np.nan]])
    # Variables out of solver order: every row goes through the cleaning.
    with pytest.raises(ZoltraError) as e:
        m.addMConstr(bad, x[::-1], "<", [1.0])
    assert e.value.errno != 0 and e.value.message == "Linear coefficients include NaN values"
    # On the sorted road the library itself refuses the value.
    with pytest.raises(ZoltraError) as e:
        m.addMConstr(bad, x, "<", [1.0])
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getConstrs() == []


def test_addmconstr_refuses_out_of_range_columns_before_any_row(m):
    x = m.addMVar(2)
    # A CSR matrix taken without a copy: its indices are the caller's.
    A = sp.csr_matrix((np.ones(2), np.array([0, 5], dtype=np.int32), np.array([0, 1, 2], dtype=np.int32)),
                      shape=(2, 2))
    with pytest.raises(IndexError) as e:
        m.addMConstr(A, x, "<", [1.0, 1.0])
    assert str(e.value) == "Out of bounds on buffer access (axis 0)"
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getConstrs() == []


def wide_csr(A):
    """The same CSR matrix with 64-bit row starts and columns."""
    W = sp.csr_matrix(A, copy=True)
    W.indices = W.indices.astype(np.int64)
    W.indptr = W.indptr.astype(np.int64)
    return W


@pytest.mark.parametrize("road", ["addMConstr", "matmul"])
@pytest.mark.parametrize("order", ["sorted", "reversed"])
def test_64_bit_index_arrays_read_as_stored(m, road, order):
    rng = np.random.default_rng(7)
    A = sp.random(40, 30, density=0.2, format="csr", random_state=rng)
    A.data[::3] *= -1.0
    W = wide_csr(A)
    assert W.indices.dtype == np.int64 and W.indptr.dtype == np.int64
    x = m.addMVar(30)
    xs = x if order == "sorted" else x[::-1]
    if road == "addMConstr":
        m.addMConstr(W, xs, "<", np.ones(40))
    else:
        m.addConstr(W @ xs <= np.ones(40))
    m.update()
    want = A.toarray() if order == "sorted" else A.toarray()[:, ::-1]
    np.testing.assert_array_equal(m.getA().toarray(), want)


def test_64_bit_columns_beyond_32_bits_are_refused(m):
    # 2**32 + 1 would stand for column 1 once cut to 32 bits.
    x = m.addMVar(3)
    A = sp.csr_matrix((np.ones(1), np.array([2**32 + 1], dtype=np.int64), np.array([0, 1], dtype=np.int64)),
                      shape=(1, 3))
    assert A.indices.dtype == np.int64
    with pytest.raises(IndexError) as e:
        m.addMConstr(A, x, "<", [1.0])
    assert str(e.value) == "Out of bounds on buffer access (axis 0)"
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getConstrs() == []


def test_addmconstr_refuses_a_two_dimensional_x(m):
    x = m.addMVar((2, 2))
    with pytest.raises(ValueError) as e:
        m.addMConstr(np.ones((1, 2)), x, "<", [1.0])
    assert str(e.value) == "Buffer has wrong number of dimensions (expected 1, got 2)"
    m.update()
    assert intattr(m, "NumConstrs") == 0


@pytest.mark.parametrize("mode", [0, 1])
def test_addmconstr_failing_row_keeps_registry_in_step(m, mode):
    m.params.UpdateMode = mode
    x = m.addMVar(2)
    m.update()
    first = m.addMConstr(np.eye(1, 2), x, "<", [0.5], name=["first"])
    # The third row is refused by the library: the two before it go too.
    with pytest.raises(ZoltraError, match="Invalid right-hand side NaN"):
        m.addMConstr(np.eye(3, 2), x, "<", [1.0, 2.0, np.nan], name=["a", "b", "c"])
    later = m.addLConstr(x[0].item(), "<", 9.0, name="later")
    m.update()
    assert intattr(m, "NumConstrs") == 2
    assert [c.__cindex__() for c in m.getConstrs()] == [0, 1]
    assert first.tolist()[0].ConstrName == "first"
    assert later.__cindex__() == 1 and later.RHS == 9.0 and later.ConstrName == "later"


@pytest.mark.parametrize("mode, expect", [(1, [0, 1]), (0, [-1, -1])])
def test_addmconstr_update_mode_numbers(m, mode, expect):
    m.params.UpdateMode = mode
    x = m.addMVar(2)
    m.update()
    c = m.addMConstr(np.eye(2), x, "<", [1.0, 1.0])
    assert c._idxarr().tolist() == expect


def test_createx(m):
    x = m.addMVar(2)
    m.update()
    assert m._createX(x) is x
    assert m._createX(None).tolist() == m.getVars()
    assert m._createX(m.getVars()[::-1]).tolist() == m.getVars()[::-1]
    with pytest.raises(ValueError, match="truth value"):
        m._createX(np.array(m.getVars(), dtype=object))
    with pytest.raises(ValueError, match="MVar.fromlist expects a list of Vars"):
        m._createX([1, 2])


def test_addmconstr_lp_matches_linprog(m):
    from scipy.optimize import linprog

    rng = np.random.default_rng(7)
    nrows, ncols = 60, 40
    A = sp.random(nrows, ncols, density=0.2, format="csr", random_state=rng)
    b = rng.uniform(1.0, 3.0, nrows)
    cost = -rng.uniform(0.5, 1.5, ncols)
    x = m.addMVar(ncols, ub=1.0, obj=cost)
    m.addMConstr(A, x, "<", b)
    m.optimize()
    ref = linprog(cost, A_ub=A, b_ub=b, bounds=(0, 1), method="highs")
    assert m.ObjVal == pytest.approx(ref.fun, abs=1e-7)
    assert abs(m.getA() - A).max() == 0


# ---- getA, getQ, getQCMatrices ------------------------------------------------------------

def test_matrices_of_an_empty_model(m):
    m.addMVar(3)
    A = m.getA()
    assert A.shape == (0, 3) and A.nnz == 0 and A.indptr.tolist() == [0]
    Q = m.getQ()
    assert Q.shape == (3, 3) and Q.nnz == 0
    m.addMConstr(np.zeros((2, 3)), None, "<", [0.0, 0.0])
    A = m.getA()  # sees rows added since the last update
    assert A.shape == (2, 3) and A.nnz == 0 and A.indptr.tolist() == [0, 0, 0]
    assert A.indices.dtype == np.int32 and A.data.dtype == np.float64


def test_getqcmatrices(m):
    x = m.addMVar(3)
    q = m.addMQConstr(np.array([[1.0, 2.0], [0.0, 3.0]]), np.array([4.0, 5.0]), "<", 1.0, x[:2], x[1:], x[::2])
    with pytest.raises(ZoltraError) as e:
        m.getQCMatrices(q)
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Constraint not in model")
    m.update()
    Q, c = m.getQCMatrices(q)
    assert Q.shape == (3, 3) and c.shape == (3, 1) and type(c) is sp.csc_matrix
    expect = np.zeros((3, 3))
    expect[0, 1], expect[0, 2], expect[1, 2] = 1.0, 2.0, 3.0
    np.testing.assert_array_equal(Q.toarray() + Q.toarray().T - np.diag(Q.diagonal()),
                                  expect + expect.T - np.diag(expect.diagonal()))
    np.testing.assert_array_equal(c.toarray().ravel(), [4.0, 0.0, 5.0])
    only_lin = m.addMQConstr(None, np.ones(3), ">", 0.0, xc=x)
    m.update()
    Q2, c2 = m.getQCMatrices(MConstr is not None and _ndexpr.MQConstr.fromlist([only_lin]))
    assert Q2.nnz == 0 and c2.nnz == 3
    with pytest.raises(TypeError):
        m.getQCMatrices(m.addLConstr(x[0].item(), "<", 1.0))


# ---- addMQConstr --------------------------------------------------------------------------

def test_addmqconstr_dense_block(m):
    xl, xr = m.addMVar(2), m.addMVar(3)
    q = m.addMQConstr(np.ones((2, 3)), None, "<", np.array([1.0]), xl, xr, xc=object(), name="q")
    assert type(q) is _core.QConstr and q.__cindex__() == -1
    m.update()
    assert m.getQConstrs() == [q]
    Q, c = m.getQCMatrices(q)
    assert Q.nnz == 6 and c.nnz == 0
    assert q.QCName == "q" and q.QCRHS == 1.0


@pytest.mark.parametrize("args, exc, text", [
    ((None, np.ones((2, 1)), "<", 1.0), ZoltraError, "'c' argument must be a 1-D array"),
    ((None, np.ones(3), "<", 1.0, None, None, "X"), ValueError,
     "MVar.fromlist expects a list of Vars, 'X' is not valid input"),
    ((None, np.ones(2), "<", 1.0), ZoltraError, "Incompatible 'c' argument length"),
    ((np.ones((2, 2)), None, "<", 1.0), ZoltraError, "Q and x dimensions do not match"),
    ((None, np.array([np.nan, 1.0, 1.0]), "<", 1.0), ZoltraError, "Linear coefficients include NaN values"),
    ((np.diag([np.nan, 1.0, 1.0]), None, "<", 1.0), ZoltraError, "Quadratic coefficients include NaN values"),
    ((None, None, "<=", 1.0), ValueError,
     "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    ((None, None, b"<=", 1.0), TypeError, "ord() expected a character, but string of length 2 found"),
    ((None, None, 1, 1.0), TypeError, "ord() expected string of length 1, but int found"),
    ((None, None, "<", "x"), ValueError, None),
    ((None, None, "<", 1.0, None, None, None, None), AttributeError, None),
])
def test_addmqconstr_refusals(m, args, exc, text):
    m.addMVar(3)
    with pytest.raises(exc) as e:
        m.addMQConstr(*args)
    if text and exc is ZoltraError:
        assert e.value.message == text
    elif text:
        assert str(e.value) == text
    m.update()
    assert intattr(m, "NumQConstrs") == 0 and m.getQConstrs() == []


def test_addmqconstr_never_writes_the_callers_arrays(m):
    x = m.addMVar(2)
    c = np.array([1.0, 2.0])
    Q = sp.coo_matrix((np.array([1.0, 1.0]), (np.array([0, 0]), np.array([1, 1]))), shape=(2, 2))
    m.addMQConstr(Q, c, "<", 1.0, x, x, x[::-1])
    np.testing.assert_array_equal(c, [1.0, 2.0])
    np.testing.assert_array_equal(Q.data, [1.0, 1.0])
    m.update()
    Qr, cr = m.getQCMatrices(m.getQConstrs()[0])
    assert Qr.nnz == 1 and Qr.data.tolist() == [2.0]
    np.testing.assert_array_equal(cr.toarray().ravel(), [2.0, 1.0])


# ---- setMObjective ----------------------------------------------------------------------------

def test_setmobjective_constant_and_sense(m):
    x = m.addMVar(2, ub=1.0)
    m.setMObjective(None, np.array([1.0, 2.0]), 5.0, xc=x, sense=ZTR.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(8.0) and m.ModelSense == ZTR.MAXIMIZE
    m.setMObjective(None, None, 3.0, sense=1.0)
    m.optimize()
    assert m.ObjVal == pytest.approx(3.0) and m.ModelSense == ZTR.MINIMIZE


def test_setmobjective_quadratic(m):
    x = m.addMVar(2, lb=-10.0)
    Q = np.array([[1.0, 0.0], [0.0, 2.0]])
    m.setMObjective(Q, np.array([-2.0, -4.0]), 0.0, x, x, x)
    m.optimize()
    np.testing.assert_allclose(x.X, [1.0, 1.0], atol=1e-6)
    got = m.getQ()
    assert got.shape == (2, 2)
    np.testing.assert_array_equal(got.toarray(), Q)


@pytest.mark.parametrize("call, message", [
    (lambda m, x: m.setMObjective(None, np.array([1.0, -np.inf]), 0.0, xc=x, sense=ZTR.MAXIMIZE),
     "Invalid coefficient -inf for Variable 1"),
    (lambda m, x: m.setMObjective(np.diag([np.inf, 1.0]), None, 0.0, x, x), "Invalid quadratic coefficient inf"),
    (lambda m, x: m.setObjective(np.array([np.inf, 1.0]) @ x, ZTR.MAXIMIZE),
     "Invalid coefficient inf for Variable 0"),
])
def test_setmobjective_infinite_coefficients_refused(m, call, message):
    x = m.addMVar(2, ub=[4.0, 3.0])
    m.setMObjective(None, np.array([1.0, 2.0]), 0.0, xc=x, sense=ZTR.MAXIMIZE)
    with pytest.raises(ZoltraError) as e:
        call(m, x)
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_INVALID_ARGUMENT, message)
    m.optimize()
    assert m.ObjVal == pytest.approx(10.0) and m.getQ().nnz == 0


def test_setmobjective_nan_checks(m):
    x = m.addMVar(2)
    Q = np.array([[np.nan, 0.0], [0.0, 1.0]])
    before = m.getQ().nnz
    # Increasing variable vectors skip the cleaning; the library still refuses.
    with pytest.raises(ZoltraError) as e:
        m.setMObjective(Q, None, 0.0, x, x)
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT
    twice = MVar.fromlist([x[0].item(), x[0].item()])
    with pytest.raises(ZoltraError) as e:
        m.setMObjective(Q, None, 0.0, x, twice)
    assert e.value.message == "Quadratic coefficients include NaN values"
    with pytest.raises(ZoltraError) as e:
        m.setMObjective(None, np.array([np.nan, 1.0]), 0.0, xc=x)
    assert e.value.message == "Linear coefficients include NaN values"
    with pytest.raises(OverflowError):
        m.setMObjective(None, None, 0.0, sense=2**40)
    with pytest.raises(TypeError):
        m.setMObjective(None, None, "1.0")
    m.update()
    assert m.getQ().nnz == before


# ---- read-only arrays ---------------------------------------------------------------------------

def read_only(a):
    """`a` as a read-only array over immutable bytes, as np.frombuffer gives."""
    a = np.ascontiguousarray(a)
    return np.frombuffer(a.tobytes(), dtype=a.dtype).reshape(a.shape)


@pytest.mark.parametrize("index_dtype", [np.int32, np.int64])
def test_read_only_arrays_are_taken_and_left_alone(m, index_dtype):
    A = sp.csr_matrix(np.array([[1.0, 0.0, 2.0], [0.0, 3.0, 1.0]]))
    ro_A = sp.csr_matrix((read_only(A.data), read_only(A.indices.astype(index_dtype)),
                          read_only(A.indptr.astype(index_dtype))), shape=A.shape)
    b = read_only(np.array([4.0, 5.0]))
    Q = sp.coo_matrix(np.array([[1.0, 0.0, 0.0], [0.0, 2.0, 0.0], [0.5, 0.0, 3.0]]))
    ro_Q = sp.coo_matrix((read_only(Q.data), (read_only(Q.row), read_only(Q.col))), shape=Q.shape)
    c = read_only(np.array([-1.0, -2.0, -3.0]))
    # (SciPy narrows 64-bit indices that fit to fresh 32-bit copies.)
    held = [ro_A.data, b, ro_Q.data, ro_Q.row, ro_Q.col, c]
    if index_dtype is np.int32:
        held += [ro_A.indices, ro_A.indptr]
    assert not any(arr.flags.writeable for arr in held)
    x = m.addMVar(3, ub=10.0)
    m.addMConstr(ro_A, x, "<", b)
    m.addMQConstr(ro_Q, c, "<", 7.0, x, x, x)
    m.setMObjective(ro_Q, c, 1.0, x, x, x)
    m.update()
    np.testing.assert_array_equal(m.getA().toarray(), A.toarray())
    np.testing.assert_array_equal(m.getConstrs()[0].RHS, 4.0)
    got_Q = m.getQ().toarray()
    np.testing.assert_array_equal(got_Q + got_Q.T - np.diag(got_Q.diagonal()),
                                  (Q + Q.T).toarray() - np.diag(Q.diagonal()))
    qc_Q, qc_c = m.getQCMatrices(m.getQConstrs()[0])
    np.testing.assert_array_equal(qc_c.toarray().ravel(), c)
    assert qc_Q.sum() == pytest.approx(Q.sum())
    np.testing.assert_array_equal(b, [4.0, 5.0])
