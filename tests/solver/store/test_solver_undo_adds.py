"""Taking back pending additions: the elements from an index on go as if
they had never been added (a range row with its slack column too), the
update then sees only the others; committed elements, elements awaiting
their deletion and unknown kinds are refused."""

import ctypes as C

import pytest

from support.solverlib import dbls, get_dbl_list, get_int, ints, lib, merrmsg, new_model, set_param

KIND_CONSTR, KIND_QCONSTR, KIND_GENCONSTR = 2, 4, 5
ZTR_ERROR_INVALID_ARGUMENT = 7003
ZTR_ERROR_INDEX_OUT_OF_RANGE = 7006


def ok(m, rc):
    assert rc == 0, merrmsg(m)


def intattr(m, name):
    rc, value = get_int(m, name)
    ok(m, rc)
    return value


def row_add(m, rhs, name):
    ok(m, lib.ZTRaddconstr(m, 2, ints([0, 1]), dbls([1.0, 2.0]), b"<", rhs, name.encode()))


@pytest.fixture
def model(env):
    set_param(env, "UpdateMode", 1)
    m = new_model(env)
    ok(m, lib.ZTRaddvars(m, 2, 0, None, None, None, None, None, None, None, None))
    ok(m, lib.ZTRupdatemodel(m))
    yield m
    lib.ZTRfreemodel(m)


def test_rows_from_an_index_are_taken_back(model):
    m = model
    row_add(m, 1.0, "kept")
    ok(m, lib.ZTRupdatemodel(m))
    row_add(m, 2.0, "pending")
    ok(m, lib.ZTRaddrangeconstr(m, 1, ints([0]), dbls([1.0]), 0.0, 5.0, b"range"))
    row_add(m, 3.0, "last")
    ok(m, lib.ZTRundoadds(m, KIND_CONSTR, 2))
    ok(m, lib.ZTRupdatemodel(m))
    # The range row's slack column went with it.
    assert intattr(m, "NumConstrs") == 2 and intattr(m, "NumVars") == 2
    got = C.c_char_p()
    ok(m, lib.ZTRgetstrattrelement(m, b"ConstrName", 1, C.byref(got)))
    assert got.value == b"pending"
    # Nothing pending from `first` on: nothing to do.
    ok(m, lib.ZTRundoadds(m, KIND_CONSTR, 2))
    row_add(m, 4.0, "again")
    ok(m, lib.ZTRupdatemodel(m))
    rc, rhs = get_dbl_list(m, "RHS", range(3))
    ok(m, rc)
    assert rhs == [1.0, 2.0, 4.0]


def test_quadratic_rows_are_taken_back(model):
    m = model
    for k in range(3):
        ok(m, lib.ZTRaddqconstr(m, 0, None, None, 1, ints([0]), ints([1]), dbls([1.0]), b"<", float(k), None))
    ok(m, lib.ZTRundoadds(m, KIND_QCONSTR, 1))
    ok(m, lib.ZTRupdatemodel(m))
    assert intattr(m, "NumQConstrs") == 1


@pytest.mark.parametrize("kind,first,code", [
    (KIND_CONSTR, 0, ZTR_ERROR_INDEX_OUT_OF_RANGE),   # a committed row
    (KIND_CONSTR, 3, ZTR_ERROR_INDEX_OUT_OF_RANGE),   # beyond the rows
    (KIND_CONSTR, -1, ZTR_ERROR_INDEX_OUT_OF_RANGE),
    (KIND_CONSTR, 1, ZTR_ERROR_INVALID_ARGUMENT),     # a pending row awaits its deletion
    (KIND_GENCONSTR + 10, 0, ZTR_ERROR_INVALID_ARGUMENT),
])
def test_refusals_change_nothing(model, kind, first, code):
    m = model
    row_add(m, 1.0, "kept")
    ok(m, lib.ZTRupdatemodel(m))
    row_add(m, 2.0, "a")
    ok(m, lib.ZTRdelconstrs(m, 1, ints([1])))
    assert lib.ZTRundoadds(m, kind, first) == code
    ok(m, lib.ZTRupdatemodel(m))
    assert intattr(m, "NumConstrs") == 1
