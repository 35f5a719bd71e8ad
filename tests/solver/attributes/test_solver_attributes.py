"""The attribute catalogue of the solver library, through ctypes."""

import ctypes as C

import pytest

from support.solverlib import dbls, get_dbl, get_int, ints, lib, merrmsg, names, new_model


@pytest.fixture(scope="module")
def env(module_env):
    """One environment shared by all tests of this module."""
    return module_env


ERR_NULL = 7002
ERR_INVALID = 7003
ERR_UNKNOWN_ATTR = 7004
ERR_NOT_AVAILABLE = 7005
ERR_RANGE = 7006
ERR_VALUE_RANGE = 7008
ERR_BUSY = 7016

T_CHAR, T_INT, T_DBL, T_STR = 0, 1, 2, 3
K_MODEL, K_VAR, K_CONSTR, K_SOS, K_QC, K_GEN, K_NL = range(7)


@pytest.fixture
def model(env):
    """Three variables x0..x2 and two rows, updated."""
    m = new_model(env)
    assert lib.ZTRaddvars(m, 3, 0, None, None, None, dbls([1, 2, 3]), None,
                          dbls([10, 20, 30]), b"CIB", names(["x0", "x1", "x2"])) == 0
    assert lib.ZTRaddconstr(m, 2, ints([0, 1]), dbls([1, 1]), b"<", 4.0, b"r0") == 0
    assert lib.ZTRaddconstr(m, 2, ints([1, 2]), dbls([2, -1]), b">", -1.0, b"r1") == 0
    assert lib.ZTRupdatemodel(m) == 0
    yield m
    lib.ZTRfreemodel(m)


def info(model, name):
    t, k, s = C.c_int(-9), C.c_int(-9), C.c_int(-9)
    rc = lib.ZTRgetattrinfo(model, name.encode(), C.byref(t), C.byref(k), C.byref(s))
    return rc, (t.value, k.value, s.value)


# ---- catalogue ---------------------------------------------------------------

@pytest.mark.parametrize("name,expected", [
    ("NumVars", (T_INT, K_MODEL, 0)),
    ("NumConstrs", (T_INT, K_MODEL, 0)),
    ("NumQNZs", (T_INT, K_MODEL, 0)),
    ("DNumNZs", (T_DBL, K_MODEL, 0)),
    ("ModelName", (T_STR, K_MODEL, 1)),
    ("ModelSense", (T_INT, K_MODEL, 1)),
    ("ObjCon", (T_DBL, K_MODEL, 1)),
    ("Status", (T_INT, K_MODEL, 0)),
    ("ObjVal", (T_DBL, K_MODEL, 0)),
    ("MaxQCRHS", (T_DBL, K_MODEL, 0)),
    ("ObjNWeight", (T_DBL, K_MODEL, 1)),
    ("LB", (T_DBL, K_VAR, 1)),
    ("VType", (T_CHAR, K_VAR, 1)),
    ("VarName", (T_STR, K_VAR, 1)),
    ("X", (T_DBL, K_VAR, 0)),
    ("ObjN", (T_DBL, K_VAR, 1)),
    ("Sense", (T_CHAR, K_CONSTR, 1)),
    ("Pi", (T_DBL, K_CONSTR, 0)),
    ("IISSOS", (T_INT, K_SOS, 0)),
    ("QCName", (T_STR, K_QC, 1)),
    ("GenConstrName", (T_STR, K_GEN, 1)),
    ("NLConstrName", (T_STR, K_NL, 1)),
])
def test_info_of_known_attributes(model, name, expected):
    assert info(model, name) == (0, expected)


@pytest.mark.parametrize("spelling", ["numvars", "NUMVARS", "nUmVaRs"])
def test_lookup_ignores_case(model, spelling):
    assert info(model, spelling) == (0, (T_INT, K_MODEL, 0))
    assert get_int(model, spelling) == (0, 3)


def test_unknown_attribute_gives_code_and_text(model):
    rc, _ = info(model, "NoSuchThing")
    assert rc == ERR_UNKNOWN_ATTR
    assert "NoSuchThing" in merrmsg(model)
    assert get_int(model, "NoSuchThing")[0] == ERR_UNKNOWN_ATTR


def test_info_outputs_may_be_null_and_model_may_be_null(model):
    assert lib.ZTRgetattrinfo(model, b"X", None, None, None) == 0
    kind = C.c_int()
    # The catalogue is the same for every model, so a NULL model is answered.
    assert lib.ZTRgetattrinfo(None, b"X", None, C.byref(kind), None) == 0
    assert kind.value == K_VAR
    assert lib.ZTRgetattrinfo(None, b"Nope", None, None, None) == ERR_UNKNOWN_ATTR


def test_names_walk_the_whole_catalogue(model):
    n = lib.ZTRgetnumattributes(model)
    assert n == lib.ZTRgetnumattributes(None) > 60
    seen = set()
    for i in range(n):
        p = C.c_char_p()
        assert lib.ZTRgetattrname(model, i, C.byref(p)) == 0
        name = p.value.decode()
        assert info(model, name)[0] == 0
        seen.add(name.lower())
    assert len(seen) == n  # no name twice
    p = C.c_char_p()
    assert lib.ZTRgetattrname(model, n, C.byref(p)) == ERR_RANGE
    assert lib.ZTRgetattrname(model, -1, C.byref(p)) == ERR_RANGE


def test_prefetch(model):
    assert lib.ZTRprefetchattr(model, b"x") == 0
    assert lib.ZTRprefetchattr(model, b"Nope") == ERR_UNKNOWN_ATTR
    assert lib.ZTRprefetchattr(None, b"X") != 0


# ---- model attributes ---------------------------------------------------------

def test_model_counts_and_ranges(model):
    assert get_int(model, "NumConstrs") == (0, 2)
    assert get_int(model, "NumNZs") == (0, 4)
    assert get_dbl(model, "DNumNZs") == (0, 4.0)
    assert get_int(model, "NumIntVars") == (0, 2)
    assert get_int(model, "NumBinVars") == (0, 1)
    assert get_int(model, "IsMIP") == (0, 1)
    assert get_int(model, "IsQP") == (0, 0)
    assert get_dbl(model, "MaxCoeff") == (0, 2.0)
    assert get_dbl(model, "MinCoeff") == (0, 1.0)
    assert get_dbl(model, "MaxRHS") == (0, 4.0)
    assert get_dbl(model, "MinRHS") == (0, 1.0)
    assert get_dbl(model, "MaxObjCoeff") == (0, 3.0)
    assert get_dbl(model, "MaxBound") == (0, 30.0)
    assert get_dbl(model, "MaxQCRHS") == (0, 0.0)  # no quadratic constraints


def test_model_attributes_show_the_last_update(model):
    assert lib.ZTRaddvar(model, 0, None, None, 0.0, 0.0, 1.0, b"C", b"late") == 0
    assert lib.ZTRsetstrattr(model, b"ModelName", "neu".encode()) == 0
    assert get_int(model, "NumVars") == (0, 3)
    p = C.c_char_p()
    assert lib.ZTRgetstrattr(model, b"ModelName", C.byref(p)) == 0 and p.value == b"m"
    assert lib.ZTRupdatemodel(model) == 0
    assert get_int(model, "NumVars") == (0, 4)
    assert lib.ZTRgetstrattr(model, b"ModelName", C.byref(p)) == 0 and p.value == b"neu"


@pytest.mark.parametrize("call", [
    lambda m: lib.ZTRsetintattr(m, b"ModelSense", 0),
    lambda m: lib.ZTRsetintattr(m, b"ModelSense", 2),
])
def test_model_sense_is_checked(model, call):
    assert call(model) == ERR_VALUE_RANGE
    assert lib.ZTRupdatemodel(model) == 0
    assert get_int(model, "ModelSense") == (0, 1)


def test_type_kind_and_settable_mismatches(model):
    v = C.c_int()
    d = C.c_double()
    assert lib.ZTRgetintattr(model, b"ObjCon", C.byref(v)) == ERR_INVALID  # double attribute
    assert lib.ZTRgetdblattr(model, b"X", C.byref(d)) == ERR_INVALID  # element attribute
    assert lib.ZTRgetdblattrelement(model, b"ObjCon", 0, C.byref(d)) == ERR_INVALID
    assert lib.ZTRsetintattr(model, b"NumVars", 5) == ERR_INVALID  # read-only
    assert "cannot be set" in merrmsg(model)
    assert lib.ZTRgetintattr(model, b"NumVars", None) == ERR_NULL


def test_null_model_gives_codes():
    v = C.c_int()
    d = C.c_double()
    assert lib.ZTRgetintattr(None, b"NumVars", C.byref(v)) == ERR_NULL
    assert lib.ZTRsetdblattr(None, b"ObjCon", 1.0) == ERR_NULL
    assert lib.ZTRgetdblattrelement(None, b"X", 0, C.byref(d)) == ERR_NULL
    assert lib.ZTRgetdblattrlist(None, b"X", 0, None, None) == ERR_NULL


# ---- element attributes ---------------------------------------------------------

def test_element_reads(model):
    d = C.c_double()
    c = C.c_char()
    p = C.c_char_p()
    assert lib.ZTRgetdblattrelement(model, b"UB", 1, C.byref(d)) == 0 and d.value == 20.0
    assert lib.ZTRgetcharattrelement(model, b"VType", 2, C.byref(c)) == 0 and c.value == b"B"
    assert lib.ZTRgetstrattrelement(model, b"VarName", 1, C.byref(p)) == 0 and p.value == b"x1"
    assert lib.ZTRgetcharattrelement(model, b"Sense", 1, C.byref(c)) == 0 and c.value == b">"
    assert lib.ZTRgetstrattrelement(model, b"ConstrName", 0, C.byref(p)) == 0 and p.value == b"r0"


@pytest.mark.parametrize("index", [-1, 3, 1000])
def test_element_index_out_of_range(model, index):
    d = C.c_double()
    assert lib.ZTRgetdblattrelement(model, b"LB", index, C.byref(d)) == ERR_RANGE
    assert str(index) in merrmsg(model)
    assert lib.ZTRsetdblattrelement(model, b"LB", index, 1.0) == ERR_RANGE


def test_element_writes_apply_at_update(model):
    d = C.c_double()
    assert lib.ZTRsetdblattrelement(model, b"LB", 0, -5.0) == 0
    assert lib.ZTRsetcharattrelement(model, b"VType", 0, b"I") == 0
    assert lib.ZTRsetstrattrelement(model, b"VarName", 0, b"first") == 0
    assert lib.ZTRgetdblattrelement(model, b"LB", 0, C.byref(d)) == 0 and d.value == 0.0
    assert lib.ZTRupdatemodel(model) == 0
    assert lib.ZTRgetdblattrelement(model, b"LB", 0, C.byref(d)) == 0 and d.value == -5.0
    c = C.c_char()
    assert lib.ZTRgetcharattrelement(model, b"VType", 0, C.byref(c)) == 0 and c.value == b"I"
    idx = C.c_int()
    assert lib.ZTRgetvarbyname(model, b"first", C.byref(idx)) == 0 and idx.value == 0


def test_pending_element_can_be_written_but_not_read(model):
    assert lib.ZTRaddvar(model, 0, None, None, 0.0, 0.0, 1.0, b"C", b"new") == 0
    d = C.c_double()
    assert lib.ZTRgetdblattrelement(model, b"UB", 3, C.byref(d)) == ERR_RANGE
    assert lib.ZTRsetdblattrelement(model, b"UB", 3, 7.0) == 0
    assert lib.ZTRupdatemodel(model) == 0
    assert lib.ZTRgetdblattrelement(model, b"UB", 3, C.byref(d)) == 0 and d.value == 7.0


@pytest.mark.parametrize("call", [
    lambda m: lib.ZTRsetcharattrelement(m, b"VType", 0, b"Q"),
    lambda m: lib.ZTRsetcharattrelement(m, b"Sense", 0, b"!"),
    lambda m: lib.ZTRsetdblattrelement(m, b"LB", 0, float("nan")),
    lambda m: lib.ZTRsetstrattrelement(m, b"VarName", 0, b"n" * 300),
    lambda m: lib.ZTRsetstrattrelement(m, b"VarName", 0, None),
])
def test_bad_values_are_refused(model, call):
    assert call(model) in (ERR_INVALID, ERR_NULL)
    assert merrmsg(model)


def test_extra_attribute_defaults_and_writes(model):
    d = C.c_double()
    assert lib.ZTRgetdblattrelement(model, b"Start", 2, C.byref(d)) == 0 and d.value == 1e101
    assert lib.ZTRsetdblattrelement(model, b"Start", 2, 1.0) == 0
    assert lib.ZTRupdatemodel(model) == 0
    assert lib.ZTRgetdblattrelement(model, b"Start", 2, C.byref(d)) == 0 and d.value == 1.0
    assert lib.ZTRgetdblattrelement(model, b"Start", 1, C.byref(d)) == 0 and d.value == 1e101


# ---- lists ----------------------------------------------------------------------

def test_list_read_in_index_order_with_repeats(model):
    out = (C.c_double * 4)()
    assert lib.ZTRgetdblattrlist(model, b"ub", 4, ints([2, 0, 2, 1]), out) == 0
    assert list(out) == [30.0, 10.0, 30.0, 20.0]
    sout = (C.c_char_p * 2)()
    assert lib.ZTRgetstrattrlist(model, b"VarName", 2, ints([1, 0]), sout) == 0
    assert [s for s in sout] == [b"x1", b"x0"]
    cout = C.create_string_buffer(2)
    assert lib.ZTRgetcharattrlist(model, b"Sense", 2, ints([1, 0]), cout) == 0
    assert cout.raw == b"><"


def test_empty_list_is_fine(model):
    assert lib.ZTRgetdblattrlist(model, b"LB", 0, None, None) == 0
    assert lib.ZTRsetdblattrlist(model, b"LB", 0, None, None) == 0


def test_list_with_one_bad_index_changes_nothing(model):
    out = (C.c_double * 3)(-1, -1, -1)
    assert lib.ZTRgetdblattrlist(model, b"UB", 3, ints([0, 5, 1]), out) == ERR_RANGE
    assert "5" in merrmsg(model)
    assert lib.ZTRsetdblattrlist(model, b"UB", 3, ints([0, 1, -2]), dbls([1, 2, 3])) == ERR_RANGE
    assert lib.ZTRsetcharattrlist(model, b"VType", 2, ints([0, 1]), b"CX") == ERR_INVALID
    assert lib.ZTRupdatemodel(model) == 0
    assert lib.ZTRgetdblattrlist(model, b"UB", 3, ints([0, 1, 2]), out) == 0
    assert list(out) == [10.0, 20.0, 30.0]
    c = C.create_string_buffer(2)
    assert lib.ZTRgetcharattrlist(model, b"VType", 2, ints([0, 1]), c) == 0 and c.raw == b"CI"


def test_list_write(model):
    assert lib.ZTRsetdblattrlist(model, b"Obj", 2, ints([2, 0]), dbls([-1, -2])) == 0
    assert lib.ZTRsetstrattrlist(model, b"ConstrName", 1, ints([1]), names(["second"])) == 0
    assert lib.ZTRupdatemodel(model) == 0
    out = (C.c_double * 3)()
    assert lib.ZTRgetdblattrlist(model, b"Obj", 3, ints([0, 1, 2]), out) == 0
    assert list(out) == [-2.0, 2.0, -1.0]
    p = C.c_char_p()
    assert lib.ZTRgetstrattrelement(model, b"ConstrName", 1, C.byref(p)) == 0 and p.value == b"second"


def test_list_null_arrays(model):
    assert lib.ZTRgetdblattrlist(model, b"LB", 1, None, dbls([0])) == ERR_NULL
    assert lib.ZTRgetdblattrlist(model, b"LB", 1, ints([0]), None) == ERR_NULL
    assert lib.ZTRgetdblattrlist(model, b"LB", -1, ints([0]), dbls([0])) == ERR_INVALID


# ---- results ----------------------------------------------------------------------

@pytest.mark.parametrize("name", ["ObjVal", "ObjBound", "MIPGap", "Runtime", "IterCount"])
def test_results_before_a_solve_are_not_available(model, name):
    assert get_dbl(model, name)[0] == ERR_NOT_AVAILABLE
    assert name in merrmsg(model)


def test_status_and_solution_before_a_solve(model):
    assert get_int(model, "Status") == (0, 1)  # LOADED
    assert get_int(model, "SolCount") == (0, 0)
    out = (C.c_double * 1)()
    assert lib.ZTRgetdblattrlist(model, b"X", 1, ints([0]), out) == ERR_NOT_AVAILABLE
    assert lib.ZTRgetdblattrlist(model, b"Pi", 1, ints([0]), out) == ERR_NOT_AVAILABLE


def test_objective_number_selects_objective(env):
    m = new_model(env)
    assert lib.ZTRaddvars(m, 2, 0, None, None, None, dbls([1, 1]), None, None, None, None) == 0
    assert lib.ZTRsetobjectiven(m, 1, 5, 2.0, 0.1, 0.01, b"second", 3.0, 1, ints([1]), dbls([4.0])) == 0
    assert lib.ZTRupdatemodel(m) == 0
    menv = lib.ZTRgetenv(m)
    assert get_int(m, "NumObj") == (0, 2)
    assert lib.ZTRsetintparam(menv, b"ObjNumber", 1) == 0
    assert get_int(m, "ObjNPriority") == (0, 5)
    assert get_dbl(m, "ObjNWeight") == (0, 2.0)
    assert get_dbl(m, "ObjNCon") == (0, 3.0)
    d = C.c_double()
    assert lib.ZTRgetdblattrelement(m, b"ObjN", 1, C.byref(d)) == 0 and d.value == 4.0
    assert lib.ZTRgetdblattrelement(m, b"ObjN", 0, C.byref(d)) == 0 and d.value == 0.0
    assert lib.ZTRsetintparam(menv, b"ObjNumber", 2) == 0
    assert get_int(m, "ObjNPriority")[0] == ERR_RANGE
    lib.ZTRfreemodel(m)
