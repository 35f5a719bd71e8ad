import ctypes as C
import math
import random

import pytest

from support.solverlib import dbls, errmsg, get_dbl_list, ints, lib, merrmsg, names, new_env, new_model

ZTR_ERROR_NULL_ARGUMENT = 7002
ZTR_ERROR_INVALID_ARGUMENT = 7003
ZTR_ERROR_INDEX_OUT_OF_RANGE = 7006
ZTR_ERROR_INVALID_PIECEWISE_OBJ = 7021
ZTR_ERROR_NOT_IN_MODEL = 7101
INF = 1e100


@pytest.fixture
def model(env):
    m = new_model(env)
    yield m
    lib.ZTRfreemodel(m)


def iattr_count(m):
    """Counts of (vars, constrs) as seen through the row/column queries."""
    nz = C.c_size_t()
    nv = 0
    while lib.ZTRXgetvars(m, C.byref(nz), None, None, None, nv, 1) == 0:
        nv += 1
    nc = 0
    while lib.ZTRXgetconstrs(m, C.byref(nz), None, None, None, nc, 1) == 0:
        nc += 1
    return nv, nc


def row(m, i):
    nz = C.c_size_t()
    assert lib.ZTRXgetconstrs(m, C.byref(nz), None, None, None, i, 1) == 0, merrmsg(m)
    beg = (C.c_size_t * 1)()
    ind = (C.c_int * max(nz.value, 1))()
    val = (C.c_double * max(nz.value, 1))()
    assert lib.ZTRXgetconstrs(m, C.byref(nz), beg, ind, val, i, 1) == 0
    return sorted(zip(ind[: nz.value], val[: nz.value]))


def col(m, j):
    nz = C.c_size_t()
    assert lib.ZTRXgetvars(m, C.byref(nz), None, None, None, j, 1) == 0, merrmsg(m)
    beg = (C.c_size_t * 1)()
    ind = (C.c_int * max(nz.value, 1))()
    val = (C.c_double * max(nz.value, 1))()
    assert lib.ZTRXgetvars(m, C.byref(nz), beg, ind, val, j, 1) == 0
    return sorted(zip(ind[: nz.value], val[: nz.value]))


def addvar(m, name, obj=0.0, lb=0.0, ub=INF, vtype=b"C", col=()):
    ind = ints([c for c, _ in col])
    val = dbls([v for _, v in col])
    return lib.ZTRaddvar(m, len(col), ind, val, obj, lb, ub, vtype, name.encode())


def addconstr(m, name, terms, sense=b"<", rhs=0.0):
    return lib.ZTRaddconstr(m, len(terms), ints([j for j, _ in terms]), dbls([v for _, v in terms]),
                            sense, rhs, name.encode())


def varindex(m, name):
    i = C.c_int()
    assert lib.ZTRgetvarbyname(m, name.encode(), C.byref(i)) == 0
    return i.value


def constrindex(m, name):
    i = C.c_int()
    assert lib.ZTRgetconstrbyname(m, name.encode(), C.byref(i)) == 0
    return i.value


def test_build_update_query(model):
    for n in "xyz":
        assert addvar(model, n, obj=1.0) == 0
    assert addconstr(model, "c0", [(0, 1.0), (1, 2.0), (0, 3.0)], b"<", 4.0) == 0  # repeats sum
    assert addconstr(model, "c1", [(2, -1.0)], b">", 1.0) == 0
    # pending: queries still show the empty model
    assert iattr_count(model) == (0, 0)
    assert varindex(model, "x") == -1
    assert lib.ZTRupdatemodel(model) == 0
    assert iattr_count(model) == (3, 2)
    assert row(model, 0) == [(0, 4.0), (1, 2.0)]
    assert col(model, 2) == [(1, -1.0)]
    assert (varindex(model, "z"), constrindex(model, "c1"), varindex(model, "nope")) == (2, 1, -1)
    v = C.c_double()
    assert lib.ZTRgetcoeff(model, 0, 1, C.byref(v)) == 0 and v.value == 2.0
    assert lib.ZTRgetcoeff(model, 1, 0, C.byref(v)) == 0 and v.value == 0.0
    # a new column into existing rows
    assert addvar(model, "w", col=[(0, 5.0), (1, 6.0)]) == 0
    assert lib.ZTRupdatemodel(model) == 0
    assert row(model, 0) == [(0, 4.0), (1, 2.0), (3, 5.0)]
    # compressed queries over several rows
    nz = C.c_size_t()
    beg = (C.c_size_t * 2)()
    ind, val = (C.c_int * 5)(), (C.c_double * 5)()
    assert lib.ZTRXgetconstrs(model, C.byref(nz), beg, ind, val, 0, 2) == 0
    assert nz.value == 5 and list(beg) == [0, 3]
    inz = C.c_int()
    ibeg = (C.c_int * 4)()
    assert lib.ZTRgetvars(model, C.byref(inz), ibeg, ind, val, 0, 4) == 0
    assert inz.value == 5 and list(ibeg) == [0, 1, 2, 3]


def test_deletes_renumber_survivors_then_new_in_add_order(model):
    for n in "abcd":
        addvar(model, n)
    for k in range(3):
        addconstr(model, f"r{k}", [(0, 1.0), (1, 2.0), (2, 3.0), (3, 4.0)], b"=", k)
    lib.ZTRupdatemodel(model)
    assert lib.ZTRdelvars(model, 2, ints([1, 3])) == 0
    assert lib.ZTRdelconstrs(model, 1, ints([0])) == 0
    addvar(model, "e", col=[(2, 9.0)])
    addconstr(model, "r3", [(4, 1.0), (0, 1.0)], b"<", 7.0)  # index 4 = pending "e"
    assert iattr_count(model) == (4, 3)  # nothing applied yet
    assert lib.ZTRupdatemodel(model) == 0
    assert iattr_count(model) == (3, 3)
    assert [varindex(model, n) for n in "abcde"] == [0, -1, 1, -1, 2]
    assert [constrindex(model, f"r{k}") for k in range(4)] == [-1, 0, 1, 2]
    assert row(model, 1) == [(0, 1.0), (1, 3.0), (2, 9.0)]
    assert row(model, 2) == [(0, 1.0), (2, 1.0)]


def test_delete_of_pending_element_by_predicted_index(model):
    addvar(model, "a")
    lib.ZTRupdatemodel(model)
    addvar(model, "b")
    addvar(model, "c")
    assert lib.ZTRdelvars(model, 1, ints([1])) == 0  # "b", not yet updated
    lib.ZTRupdatemodel(model)
    assert [varindex(model, n) for n in "abc"] == [0, -1, 1]


@pytest.mark.parametrize(
    "lo,hi,slack,sense,rhs",
    [
        (1.0, 3.0, True, b"=", 1.0),
        (-1e25, 1e25, True, b"=", -1e25),
        (0.0, 1e25, False, b">", 0.0),
        (-1e30, 2.0, False, b"<", 2.0),
    ],
)
def test_range_slack_column_after_other_new_columns(model, lo, hi, slack, sense, rhs):
    addvar(model, "x")
    assert lib.ZTRaddrangeconstr(model, 1, ints([0]), dbls([1.0]), lo, hi, b"rg") == 0
    addvar(model, "y")  # added after the range, still before its slack
    lib.ZTRupdatemodel(model)
    nv, nc = iattr_count(model)
    assert nv == (3 if slack else 2)
    assert varindex(model, "y") == 1
    if slack:
        assert row(model, 0) == [(0, 1.0), (2, -1.0)]
    else:
        assert row(model, 0) == [(0, 1.0)]


def test_no_slack_column_in_update_mode_0(env):
    lib.ZTRsetintparam(env, b"UpdateMode", 0)
    m = new_model(env)
    addvar(m, "x")
    assert lib.ZTRaddrangeconstr(m, 1, ints([0]), dbls([1.0]), 1.0, 2.0, b"rg") == 0
    lib.ZTRupdatemodel(m)
    assert iattr_count(m) == (1, 1)
    lib.ZTRfreemodel(m)


@pytest.mark.parametrize("delete,what", [
    (lib.ZTRdelvars, "variables"), (lib.ZTRdelconstrs, "constraints"), (lib.ZTRdelsos, "SOS constraints"),
    (lib.ZTRdelqconstrs, "quadratic constraints"), (lib.ZTRdelgenconstrs, "general constraints"),
    (lib.ZTRdelnlconstrs, "nonlinear constraints"),
])
def test_deletions_are_checked_before_queueing(model, delete, what):
    assert delete(model, -1, None) == ZTR_ERROR_INVALID_ARGUMENT
    assert merrmsg(model) == f"Negative number of {what}"
    assert delete(model, 1, None) == ZTR_ERROR_NULL_ARGUMENT
    assert merrmsg(model) == "Index array is NULL"
    assert delete(model, 2, ints([0, 0])) == ZTR_ERROR_INDEX_OUT_OF_RANGE
    assert merrmsg(model) == f"Index 0 out of range for {what}"
    assert delete(model, 0, None) == 0
    assert delete(None, 1, ints([0])) == ZTR_ERROR_NULL_ARGUMENT


@pytest.mark.parametrize(
    "call,code",
    [
        (lambda m: addconstr(m, "c", [(5, 1.0)]), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: addconstr(m, "c", [(0, float("nan"))]), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: addconstr(m, "c", [(0, 1.0)], b"!"), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: addconstr(m, "c", [(0, 1.0)], b"<", float("nan")), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: addvar(m, "v", vtype=b"Q"), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: addvar(m, "v", lb=float("nan")), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: addvar(m, "v", col=[(3, 1.0)]), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: addvar(m, "v" * 300), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRaddconstr(m, 1, None, None, b"<", 0.0, b"c"), ZTR_ERROR_NULL_ARGUMENT),
        (lambda m: lib.ZTRaddconstr(m, -1, None, None, b"<", 0.0, b"c"), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRdelvars(m, 1, ints([2])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRdelconstrs(m, 1, ints([-1])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRdelsos(m, 1, ints([0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRdelqconstrs(m, 1, ints([0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRdelgenconstrs(m, 1, ints([0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRdelnlconstrs(m, 1, ints([0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRchgcoeffs(m, 1, ints([0]), ints([9]), dbls([1.0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRgetcoeff(m, 0, 0, C.byref(C.c_double())), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRXgetvars(m, C.byref(C.c_size_t()), None, None, None, 1, 2), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRgetqconstr(m, 0, None, None, None, None, None, None, None), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRaddsos(m, 1, 2, ints([3]), ints([0]), ints([0, 1]), dbls([1, 2])), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRaddqpterms(m, 1, ints([0]), ints([7]), dbls([1.0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRsetpwlobj(m, 0, 3, dbls([1, 0, 2]), dbls([0, 0, 0])), ZTR_ERROR_INVALID_PIECEWISE_OBJ),
        (lambda m: lib.ZTRsetnlobj(m, 2, ints([2, 1]), dbls([0, 5]), ints([-1, 0])), ZTR_ERROR_INDEX_OUT_OF_RANGE),
        (lambda m: lib.ZTRsetnlobj(m, 1, ints([99]), dbls([0]), ints([-1])), ZTR_ERROR_INVALID_ARGUMENT),
        # two roots; a cycle; sin with two operands; minus with one
        (lambda m: lib.ZTRsetnlobj(m, 2, ints([0, 0]), dbls([1, 2]), ints([-1, -1])), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRsetnlobj(m, 3, ints([6, 6, 6]), dbls([-1, -1, -1]), ints([-1, 2, 1])), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRsetnlobj(m, 3, ints([9, 0, 0]), dbls([-1, 1, 2]), ints([-1, 0, 0])), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRsetnlobj(m, 2, ints([3, 0]), dbls([-1, 1]), ints([-1, 0])), ZTR_ERROR_INVALID_ARGUMENT),
        (lambda m: lib.ZTRsetobjective(m, 3, 0.0, 0, None, None, 0, None, None, None), ZTR_ERROR_INVALID_ARGUMENT),
    ],
)
def test_bad_calls_return_codes_with_texts(model, call, code):
    addvar(model, "x")
    addvar(model, "y")
    rc = call(model)
    assert rc == code
    assert merrmsg(model)
    # nothing was added by the refused call
    assert lib.ZTRupdatemodel(model) == 0
    assert iattr_count(model)[1] == 0


@pytest.mark.parametrize(
    "fn,args",
    [
        ("ZTRupdatemodel", ()),
        ("ZTRaddvar", (0, None, None, 0.0, 0.0, 1.0, b"C", b"x")),
        ("ZTRaddconstr", (0, None, None, b"<", 0.0, b"c")),
        ("ZTRdelvars", (0, None)),
        ("ZTRgetcoeff", (0, 0, None)),
        ("ZTRXgetvars", (None, None, None, None, 0, 0)),
        ("ZTRgetq", (None, None, None, None)),
        ("ZTRdelq", ()),
        ("ZTRdelnlobj", ()),
        ("ZTRreset", (0,)),
        ("ZTRwrite", (b"/tmp/never-written.lp",)),
    ],
)
def test_null_model_handle(fn, args):
    assert getattr(lib, fn)(None, *args) == ZTR_ERROR_NULL_ARGUMENT


@pytest.mark.bad_frees
def test_freed_model_handle_is_refused(env):
    m = new_model(env)
    assert lib.ZTRfreemodel(m) == 0
    assert lib.ZTRupdatemodel(m) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetenv(m) is None
    assert lib.ZTRfreemodel(m) != 0
    assert lib.ZTRgetmerrormsg(m)


def test_chgcoeffs_lazy_replace_and_remove(model):
    addvar(model, "x")
    addvar(model, "y")
    addconstr(model, "c", [(0, 1.0)])
    lib.ZTRupdatemodel(model)
    assert lib.ZTRchgcoeffs(model, 2, ints([0, 0]), ints([0, 1]), dbls([0.0, 5.0])) == 0
    assert row(model, 0) == [(0, 1.0)]
    lib.ZTRupdatemodel(model)
    assert row(model, 0) == [(1, 5.0)]


def test_quadratic_objective_and_constraints(model):
    for n in "xyz":
        addvar(model, n)
    assert lib.ZTRaddqpterms(model, 3, ints([0, 1, 0]), ints([1, 0, 0]), dbls([1.0, 2.0, 4.0])) == 0
    lib.ZTRupdatemodel(model)
    n = C.c_int()
    assert lib.ZTRgetq(model, C.byref(n), None, None, None) == 0 and n.value == 2
    qr, qc, qv = ints([0, 0]), ints([0, 0]), dbls([0, 0])
    assert lib.ZTRgetq(model, C.byref(n), qr, qc, qv) == 0
    assert sorted(zip(qr[:2], qc[:2], qv[:2])) == [(0, 0, 4.0), (0, 1, 3.0)]
    n.value = 1  # capacity bounds the result
    assert lib.ZTRgetq(model, C.byref(n), qr, qc, qv) == 0 and n.value == 1
    assert lib.ZTRdelq(model) == 0
    lib.ZTRupdatemodel(model)
    assert lib.ZTRgetq(model, C.byref(n), None, None, None) == 0 and n.value == 0

    assert lib.ZTRaddqconstr(model, 1, ints([2]), dbls([1.0]), 2, ints([0, 1]), ints([0, 1]),
                             dbls([1.0, 1.0]), b"<", 1.0, b"qc") == 0
    lib.ZTRupdatemodel(model)
    nl, nq = C.c_int(), C.c_int()
    assert lib.ZTRgetqconstr(model, 0, C.byref(nl), None, None, C.byref(nq), None, None, None) == 0
    assert (nl.value, nq.value) == (1, 2)
    li, lv = ints([0]), dbls([0])
    assert lib.ZTRgetqconstr(model, 0, C.byref(nl), li, lv, C.byref(nq), qr, qc, qv) == 0
    assert (li[0], lv[0]) == (2, 1.0)
    # deleting a variable drops its terms and renumbers the rest
    lib.ZTRdelvars(model, 1, ints([0]))
    lib.ZTRupdatemodel(model)
    assert lib.ZTRgetqconstr(model, 0, C.byref(nl), li, lv, C.byref(nq), qr, qc, qv) == 0
    assert (nl.value, li[0], nq.value, qr[0], qc[0]) == (1, 1, 1, 0, 0)


def test_sos_store_and_query(model):
    for n in "abc":
        addvar(model, n)
    assert lib.ZTRaddsos(model, 2, 5, ints([1, 2]), ints([0, 2]), ints([0, 1, 0, 1, 2]),
                         dbls([1, 2, 1, 2, 3])) == 0
    lib.ZTRupdatemodel(model)
    n = C.c_int()
    assert lib.ZTRgetsos(model, C.byref(n), None, None, None, None, 1, 1) == 0 and n.value == 3
    t, b, ind, w = ints([0]), ints([0]), ints([0] * 3), dbls([0] * 3)
    assert lib.ZTRgetsos(model, C.byref(n), t, b, ind, w, 1, 1) == 0
    assert (t[0], list(ind), list(w)) == (2, [0, 1, 2], [1.0, 2.0, 3.0])
    lib.ZTRdelsos(model, 1, ints([0]))
    lib.ZTRupdatemodel(model)
    assert lib.ZTRgetsos(model, C.byref(n), t, b, ind, w, 0, 1) == 0 and t[0] == 2
    assert lib.ZTRgetsos(model, C.byref(n), t, b, ind, w, 1, 1) == ZTR_ERROR_INDEX_OUT_OF_RANGE


@pytest.mark.parametrize("update_between", [False, True])
def test_objective_replacement_leaves_variables_added_after_it(model, update_between):
    """An objective set before a variable is added (in the same update or
    not) does not overwrite the cost the variable was added with; the ones
    added before it are replaced."""
    addvar(model, "x", obj=5.0)
    assert lib.ZTRupdatemodel(model) == 0
    addvar(model, "y", obj=6.0)  # pending when the objective is set
    assert lib.ZTRsetobjective(model, 0, 1.5, 1, ints([1]), dbls([2.0]), 0, None, None, None) == 0
    if update_between:
        assert lib.ZTRupdatemodel(model) == 0
    addvar(model, "z", obj=-3.0)
    assert lib.ZTRupdatemodel(model) == 0
    assert get_dbl_list(model, "Obj", range(3)) == (0, [0.0, 2.0, -3.0])


def test_objectives_pwl_and_nl(model):
    for n in "xy":
        addvar(model, n, obj=7.0)
    assert lib.ZTRsetobjective(model, -1, 2.5, 1, ints([1]), dbls([3.0]), 1, ints([0]), ints([0]), dbls([1.0])) == 0
    assert lib.ZTRsetobjectiven(model, 2, 1, 1.0, 0.0, 0.0, b"o2", 1.0, 1, ints([0]), dbls([1.0])) == 0
    assert lib.ZTRsetpwlobj(model, 0, 3, dbls([0, 1, 2]), dbls([0, 1, 4])) == 0
    pts = C.c_int()
    assert lib.ZTRupdatemodel(model) == 0
    assert lib.ZTRgetpwlobj(model, 0, C.byref(pts), None, None) == 0 and pts.value == 3
    x, y = dbls([0] * 3), dbls([0] * 3)
    assert lib.ZTRgetpwlobj(model, 0, C.byref(pts), x, y) == 0 and list(y) == [0.0, 1.0, 4.0]
    assert lib.ZTRgetpwlobj(model, 1, C.byref(pts), None, None) == 0 and pts.value == 0
    # nonlinear objective: sin(x1)
    assert lib.ZTRdelnlobj(model) == 0  # none yet: still fine
    # the root need not come first
    assert lib.ZTRsetnlobj(model, 3, ints([1, 2, 0]), dbls([0, -1, 2.0]), ints([1, -1, 1])) == 0
    assert lib.ZTRsetnlobj(model, 2, ints([9, 1]), dbls([-1, 1]), ints([-1, 0])) == 0
    lib.ZTRupdatemodel(model)
    n = C.c_int()
    assert lib.ZTRgetnlobj(model, C.byref(n), None, None, None) == 0 and n.value == 2
    op, data, par = ints([0, 0]), dbls([0, 0]), ints([0, 0])
    assert lib.ZTRgetnlobj(model, C.byref(n), op, data, par) == 0
    assert (list(op), list(data), list(par)) == ([9, 1], [-1.0, 1.0], [-1, 0])
    lib.ZTRdelvars(model, 1, ints([0]))  # x0 goes: x1 becomes column 0
    lib.ZTRupdatemodel(model)
    assert lib.ZTRgetnlobj(model, C.byref(n), op, data, par) == 0 and data[1] == 0.0


def test_copy_is_independent(env):
    m = new_model(env)
    addvar(m, "x")
    addconstr(m, "c", [(0, 2.0)], b"<", 3.0)
    lib.ZTRupdatemodel(m)
    cp = C.c_void_p()
    assert lib.ZTRcopymodeltoenv(m, None, C.byref(cp)) == 0
    lib.ZTRfreemodel(m)
    assert row(cp, 0) == [(0, 2.0)]
    assert varindex(cp, "x") == 0
    e2 = new_env(Threads=5)
    cp2 = C.c_void_p()
    assert lib.ZTRcopymodeltoenv(cp, e2, C.byref(cp2)) == 0
    v = C.c_int()
    lib.ZTRgetintparam(lib.ZTRgetenv(cp2), b"Threads", C.byref(v))
    assert v.value == 5
    lib.ZTRfreemodel(cp)
    lib.ZTRfreemodel(cp2)
    lib.ZTRfreeenv(e2)


def test_xloadmodel(env):
    m = C.c_void_p()
    # min x + 2y s.t. x + y >= 1 (row 0), x - y <= 3 (row 1)
    rc = lib.ZTRXloadmodel(env, C.byref(m), b"load", 2, 2, 1, 0.5, dbls([1, 2]), b"><", dbls([1, 3]),
                           (C.c_size_t * 2)(0, 2), ints([2, 2]), ints([0, 1, 0, 1]), dbls([1, 1, 1, -1]),
                           None, None, b"CI", names(["x", "y"]), names(["r0", "r1"]))
    assert rc == 0, errmsg(env)
    assert row(m, 1) == [(0, 1.0), (1, -1.0)]
    assert constrindex(m, "r1") == 1
    lib.ZTRfreemodel(m)
    bad = C.c_void_p()
    rc = lib.ZTRXloadmodel(env, C.byref(bad), b"", 1, 1, 1, 0.0, None, b"<", dbls([1]),
                           (C.c_size_t * 1)(0), ints([1]), ints([4]), dbls([1]), None, None, None, None, None)
    assert rc == ZTR_ERROR_INDEX_OUT_OF_RANGE and not bad.value
    assert "out of range" in errmsg(env)


@pytest.mark.parametrize(
    "inp,out",
    [
        ([(3, 1.0), (1, 2.0), (3, -1.0), (2, 0.0)], [(1, 2.0)]),
        ([(0, 1.5)], [(0, 1.5)]),
        ([], []),
    ],
)
def test_clean2(inp, out):
    n = C.c_int(len(inp))
    ind, val = ints([i for i, _ in inp]), dbls([v for _, v in inp])
    assert lib.ZTRclean2(C.byref(n), ind, val) == 0
    assert list(zip(ind[: n.value], val[: n.value])) == out


def merged(pairs):
    """Enumeration of the merge: each index once, at its first place, its
    values summed in the given order; zero sums dropped."""
    sums = {}
    for i, v in pairs:
        sums[i] = sums[i] + v if i in sums else v
    return [(i, v) for i, v in sums.items() if v != 0.0]


def spread(n, top, seed, low=0):
    """n entries with indices from `low` to `top` (`top` among them, in the
    middle), some repeated, some values zero."""
    rng = random.Random(seed)
    out = [(rng.randint(low, top), rng.choice([0.5, -1.25, 3.0, 0.0])) for _ in range(n - 1)]
    return out[: n // 2] + [(top, 1.0)] + out[n // 2 :]


@pytest.mark.parametrize("inp", [
    [(k, 1.0 + k) for k in range(40)],  # strictly increasing: kept as given
    [(k, 0.0 if k % 3 == 0 else 2.0) for k in range(40)],  # increasing, zeros dropped
    [(5, 1.0), (5, 2.0), (6, 1.0)] + [(k, 1.0) for k in range(7, 30)],  # one repeat in front, then increasing
    spread(16, 5, 1),  # short: the plain scan
    spread(17, 8, 2),  # longer, within the counting range: places in an array
    spread(40, 2 * 40 + 1024, 3),  # at the edge of that range
    spread(40, 2 * 40 + 1025, 4),  # just past it: hashed
    spread(40, 30, 5, low=-3),  # a negative index: hashed
    [(9, 1.0)] * 20 + [(2, -1.0)],  # all one index but the last, decreasing there
], ids=["increasing", "increasing-zeros", "repeat-first", "short", "array", "array-edge", "hashed", "negative", "runs"])
def test_clean2_roads(inp):
    # Every road of the merge (chosen by whether the indices are strictly
    # increasing and by their least and greatest) against the enumeration.
    n = C.c_int(len(inp))
    ind, val = ints([i for i, _ in inp]), dbls([v for _, v in inp])
    assert lib.ZTRclean2(C.byref(n), ind, val) == 0
    assert list(zip(ind[: n.value], val[: n.value])) == merged(inp)


def test_clean3_and_nan_forms():
    n = C.c_int(3)
    r, c, v = ints([0, 1, 2]), ints([1, 0, 2]), dbls([1.0, 2.0, 0.0])
    assert lib.ZTRclean3(C.byref(n), r, c, v) == 0
    assert n.value == 1 and v[0] == 3.0
    n = C.c_int(1)
    assert lib.ZTRclean2nan(C.byref(n), ints([0]), dbls([math.nan])) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRclean3nan(C.byref(n), ints([0]), ints([0]), dbls([math.nan])) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRclean2(None, None, None) == ZTR_ERROR_NULL_ARGUMENT


def test_many_single_adds_are_fast(model):
    # Adds are amortised: 20000 one-by-one adds with an update every 1000.
    for i in range(20000):
        assert addvar(model, f"v{i}", col=()) == 0
        if i % 1000 == 999:
            lib.ZTRupdatemodel(model)
    for i in range(2000):
        assert addconstr(model, "", [(i, 1.0), (i + 1, 1.0)]) == 0
    lib.ZTRupdatemodel(model)
    assert varindex(model, "v19999") == 19999
    assert col(model, 1) == [(0, 1.0), (1, 1.0)]


def _gc_signatures():
    I, D, S, P = C.c_int, C.c_double, C.c_char_p, C.c_void_p
    IP, DP = C.POINTER(C.c_int), C.POINTER(C.c_double)
    sigs = {
        "ZTRaddgenconstrMax": [P, S, I, I, IP, D],
        "ZTRgetgenconstrMax": [P, I, IP, IP, IP, DP],
        "ZTRaddgenconstrAbs": [P, S, I, I],
        "ZTRgetgenconstrAbs": [P, I, IP, IP],
        "ZTRaddgenconstrNorm": [P, S, I, I, IP, D],
        "ZTRaddgenconstrIndicator": [P, S, I, I, I, IP, DP, C.c_char, D],
        "ZTRgetgenconstrIndicator": [P, I, IP, IP, IP, IP, DP, C.c_char_p, DP],
        "ZTRaddgenconstrPow": [P, S, I, I, D, S],
        "ZTRgetgenconstrPow": [P, I, IP, IP, DP],
        "ZTRgetgenconstrExp": [P, I, IP, IP],
        "ZTRaddgenconstrNL": [P, S, I, I, IP, DP, IP],
        "ZTRaddnlconstr": [P, I, IP, DP, IP, C.c_char, D, S],
        "ZTRgetnlconstr": [P, I, IP, IP, DP, IP],
    }
    for name, args in sigs.items():
        getattr(lib, name).argtypes = args


def test_general_and_nonlinear_constraints(model):
    _gc_signatures()
    for n in "abcd":
        addvar(model, n)
    assert lib.ZTRaddgenconstrMax(model, b"mx", 0, 2, ints([1, 2]), -INF) == 0
    assert lib.ZTRaddgenconstrAbs(model, b"ab", 3, 1) == 0
    assert lib.ZTRaddgenconstrIndicator(model, b"ind", 0, 1, 2, ints([1, 2]), dbls([1.0, 2.0]), b"<", 4.0) == 0
    assert lib.ZTRaddgenconstrPow(model, b"pw", 1, 2, 3.0, b"") == 0
    assert lib.ZTRaddgenconstrNL(model, b"nl", 3, 2, ints([9, 1]), dbls([-1, 2]), ints([-1, 0])) == 0
    assert lib.ZTRaddnlconstr(model, 2, ints([8, 1]), dbls([-1, 3]), ints([-1, 0]), b"<", 1.0, b"n0") == 0
    # refused: bad binval, bad norm, a NaN, out-of-range variables, bad tree
    assert lib.ZTRaddgenconstrIndicator(model, b"", 0, 2, 0, None, None, b"<", 0.0) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRaddgenconstrNorm(model, b"", 0, 1, ints([1]), 3.0) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRaddgenconstrPow(model, b"", 1, 2, math.nan, b"") == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRaddgenconstrAbs(model, b"", 9, 1) == ZTR_ERROR_INDEX_OUT_OF_RANGE
    assert lib.ZTRaddnlconstr(model, 1, ints([1]), dbls([0.5]), ints([-1]), b"<", 1.0, b"") == ZTR_ERROR_INDEX_OUT_OF_RANGE
    assert lib.ZTRupdatemodel(model) == 0
    res, n, arg = C.c_int(), C.c_int(), C.c_int()
    const = C.c_double()
    assert lib.ZTRgetgenconstrMax(model, 0, C.byref(res), C.byref(n), None, C.byref(const)) == 0
    vs = ints([0] * n.value)
    assert lib.ZTRgetgenconstrMax(model, 0, None, None, vs, None) == 0
    assert (res.value, list(vs), const.value) == (0, [1, 2], -INF)
    # wrong kind and bad index
    assert lib.ZTRgetgenconstrAbs(model, 0, C.byref(res), C.byref(arg)) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRgetgenconstrAbs(model, 9, C.byref(res), C.byref(arg)) == ZTR_ERROR_INDEX_OUT_OF_RANGE
    x, y, a = C.c_int(), C.c_int(), C.c_double()
    assert lib.ZTRgetgenconstrPow(model, 3, C.byref(x), C.byref(y), C.byref(a)) == 0
    assert (x.value, y.value, a.value) == (1, 2, 3.0)
    sense, rhs, bv, bval = C.create_string_buffer(1), C.c_double(), C.c_int(), C.c_int()
    ii, vv = ints([0, 0]), dbls([0, 0])
    assert lib.ZTRgetgenconstrIndicator(model, 2, C.byref(bv), C.byref(bval), C.byref(n), ii, vv, sense, C.byref(rhs)) == 0
    assert (bv.value, bval.value, n.value, list(vv), sense.raw, rhs.value) == (0, 1, 2, [1.0, 2.0], b"<", 4.0)
    # deleting variable 1 renumbers references; the constraints that name it
    # stay (and count) but are refused by name
    lib.ZTRdelvars(model, 1, ints([1]))
    lib.ZTRdelgenconstrs(model, 1, ints([1]))  # the abs constraint
    lib.ZTRupdatemodel(model)
    assert lib.ZTRgetgenconstrMax(model, 0, C.byref(res), C.byref(n), vs, None) == ZTR_ERROR_NOT_IN_MODEL
    assert "'mx' uses a variable that was removed" in merrmsg(model)
    assert lib.ZTRgetgenconstrIndicator(model, 1, None, None, C.byref(n), None, None, None, None) == ZTR_ERROR_NOT_IN_MODEL
    assert lib.ZTRgetgenconstrPow(model, 2, C.byref(x), C.byref(y), C.byref(a)) == ZTR_ERROR_NOT_IN_MODEL
    assert "'pw' uses a variable that was removed" in merrmsg(model)
    op, data, par = ints([0, 0]), dbls([0, 0]), ints([0, 0])
    assert lib.ZTRgetgenconstrNL(model, 3, C.byref(res), C.byref(n), op, data, par) == 0
    assert (res.value, n.value, list(op), data[1]) == (2, 2, [9, 1], 1.0)
    op, data, par = ints([0, 0]), dbls([0, 0]), ints([0, 0])
    assert lib.ZTRgetnlconstr(model, 0, C.byref(n), op, data, par) == 0
    assert (n.value, list(op), data[1]) == (2, [8, 1], 2.0)
    assert lib.ZTRgetnlconstr(model, 1, C.byref(n), None, None, None) == ZTR_ERROR_INDEX_OUT_OF_RANGE


def _terms(kind):
    rng = random.Random(7)
    if kind == "both triangles, repeats, cancelling":
        return 4, [(0, 1, 1.5), (1, 0, 2.0), (2, 2, 0.1), (2, 2, 0.2), (3, 1, 1.0), (1, 3, -1.0),
                   (0, 0, 1e16), (0, 0, 1.0), (0, 0, -1e16)]
    if kind == "in order":
        return 3, [(0, 0, 1.0), (0, 2, -2.0), (1, 1, 3.0), (1, 2, 0.5)]
    if kind == "far indices":  # few terms on a wide range of columns
        return 50000, [(49999, 3, 0.3), (7, 40000, 1.0), (3, 49999, 0.7), (7, 7, 2.0), (40000, 7, 0.1)]
    n = 60  # many terms over few columns, every pair repeated, in random order
    return n, [(rng.randrange(n), rng.randrange(n), rng.choice([0.1, -0.1, 0.3, 1e-17, rng.uniform(-1, 1)]))
               for _ in range(20000)]


@pytest.mark.parametrize("kind", ["both triangles, repeats, cancelling", "in order", "far indices", "many repeats"])
def test_objective_terms_are_merged_in_given_order(model, kind):
    n, terms = _terms(kind)
    assert lib.ZTRaddvars(model, n, 0, None, None, None, None, None, None, None, None) == 0
    lib.ZTRupdatemodel(model)
    rows, cols, vals = zip(*terms)
    assert lib.ZTRaddqpterms(model, len(terms), ints(rows), ints(cols), dbls(vals)) == 0
    lib.ZTRupdatemodel(model)
    # Reference: each pair (smaller index first) summed left to right in the given order, zeros dropped.
    want = {}
    for i, j, v in terms:
        key = (min(i, j), max(i, j))
        want[key] = want[key] + v if key in want else v
    want = [(i, j, v) for (i, j), v in sorted(want.items()) if v != 0.0]
    cnt = C.c_int()
    assert lib.ZTRgetq(model, C.byref(cnt), None, None, None) == 0 and cnt.value == len(want)
    qr, qc, qv = ints([0] * cnt.value), ints([0] * cnt.value), dbls([0.0] * cnt.value)
    assert lib.ZTRgetq(model, C.byref(cnt), qr, qc, qv) == 0
    assert list(zip(qr[:cnt.value], qc[:cnt.value], qv[:cnt.value])) == want
