"""Attribute engine: reading and writing one attribute for a list of
elements."""

import numpy as np
import pytest

from support.attrkit import ArrayObj, ModelObj
from ruzadeze import _attrkit
from ruzadeze._exception import ZoltraError

INF = float("inf")
get = _attrkit._gettypedattrlist
put = _attrkit._settypedattrlist


# ---- reads ----

@pytest.mark.parametrize("name, attrtype, indices, values", [
    ("VType", 0, [0, 2], ["C", "C"]),
    ("Sense", 0, [1, 0], [">", "<"]),
    ("BranchPriority", 1, [2, 1, 0], [0, 0, 0]),
    ("UB", 2, [0, 1], [10.0, 10.0]),
    ("RHS", 2, (1,), [1.0]),
    ("VarName", 3, [2, 0], ["x2", "x0"]),
    ("ConstrName", 3, range(2), ["c0", "c1"]),
    ("UB", 2.0, [0], [10.0]),                    # value type compared by equality
    ("VarName", 3, [1, 1], ["x1", "x1"]),         # repeated indices read twice
    ("LB", 2, [], []),                            # still one call, with n = 0
    ("LB", 2, np.array([2, 0], dtype=np.int64), [0.0, 0.0]),
    ("VarName", 3, [np.int32(1), 2.0], ["x1", "x2"]),  # integral floats address their element
])
def test_list_reads(solver, name, attrtype, indices, values):
    result = get(solver.model, name, attrtype, indices)
    assert result == values
    assert all(type(v) is type(w) for v, w in zip(result, values))


def test_list_read_mapping(solver):
    put(solver.model, "Start", 2, [0, 1, 2], [1e100, -2e100, 1e101])
    solver.update()
    assert get(solver.model, "Start", 2, [0, 1, 2]) == [INF, -INF, 1e101]


def test_list_read_failure_is_zoltra_error(solver):
    with pytest.raises(ZoltraError) as e:
        get(ArrayObj(solver.cmodel), "LB", 2, [0, 5])
    assert e.value.errno != 0
    assert e.value.message == _attrkit._geterrormsg(solver.model) != ""
    with pytest.raises(ZoltraError):
        get(ModelObj(None), "LB", 2, [0])
    with pytest.raises(ZoltraError):
        get(solver.model, "NoSuchAttr", 2, [0])


# ---- indices ----

@pytest.mark.parametrize("bad, exc", [
    (2.7, TypeError),          # no silent truncation to element 2
    (np.float64(0.5), TypeError),
    ("1", TypeError),
    (None, TypeError),
    (2**31, OverflowError),
    (-(2**31) - 1, OverflowError),
    (10**40, OverflowError),
    (float("nan"), ValueError),
])
def test_bad_indices_write_nothing(solver, bad, exc):
    with pytest.raises(exc):
        get(solver.model, "UB", 2, [0, bad])
    with pytest.raises(exc):
        put(solver.model, "UB", 2, [0, bad], [3.0, 3.0])
    assert solver.raw_dbl("UB", 0) == 10.0


def test_indices_out_of_range_go_to_solver(solver):
    with pytest.raises(AttributeError) as e:
        put(solver.model, "UB", 2, [0, -1], [3.0, 3.0])
    assert type(e.value) is AttributeError
    assert str(e.value) == _attrkit._geterrormsg(solver.model)


# ---- writes ----

def test_list_writes_round_trip(solver):
    put(solver.model, "VType", 0, [0, 1, 2], ["B", b"I", bytearray(b"C")])
    solver.update()
    assert get(solver.model, "VType", 0, [0, 1, 2]) == ["B", "I", "C"]
    put(solver.model, "BranchPriority", 1, [0, 2], [5, np.int16(-3)])
    solver.update()
    assert get(solver.model, "BranchPriority", 1, [0, 1, 2]) == [5, 0, -3]
    put(solver.model, "VarName", 3, [1, 0], ["b", "ä"])
    solver.update()
    assert get(solver.model, "VarName", 3, [0, 1]) == ["ä", "b"]
    put(solver.model, "RHS", 2, [1], [np.float32(0.5)])
    solver.update()
    assert get(solver.model, "RHS", 2, [0, 1]) == [4.0, 0.5]


def test_integer_items_are_truncated(solver):
    put(solver.model, "BranchPriority", 1, [0], [2.7])
    solver.update()
    assert get(solver.model, "BranchPriority", 1, [0]) == [2]


def test_double_write_mapping(solver):
    put(solver.model, "UB", 2, [0, 1, 2], [INF, np.float64("inf"), 1e300])
    put(solver.model, "LB", 2, [0], [-INF])
    assert [solver.raw_dbl("UB", j) for j in range(3)] == [1e100, 1e100, 1e300]
    assert solver.raw_dbl("LB", 0) == -1e100


def test_extra_items_ignored(solver):
    put(solver.model, "UB", 2, [0], [3.0, "never read"])
    assert solver.raw_dbl("UB", 0) == 3.0
    put(solver.model, "VarName", 3, [0], ["a", "b"])
    solver.update()
    assert get(solver.model, "VarName", 3, [0, 1]) == ["a", "x1"]


@pytest.mark.parametrize("name, attrtype, newval, exc", [
    ("VType", 0, ["B", "IC"], ValueError),
    ("VType", 0, ["B", ""], ValueError),
    ("VType", 0, ["B", b"IC"], TypeError),
    ("VType", 0, ["B", 73], TypeError),
    ("VType", 0, ["B", chr(0x149)], ValueError),   # wider than one byte
    ("BranchPriority", 1, [1, 2**31], OverflowError),
    ("BranchPriority", 1, [1, "2"], TypeError),
    ("UB", 2, [1.0, "2.0"], TypeError),
    ("UB", 2, [1.0, None], TypeError),
    ("VarName", 3, ["a", 5], AttributeError),       # _stringtobytes has no encode for it
    ("VarName", 3, ["a", "b", "c", 5], AttributeError),  # also beyond the n-th item
    ("VarName", 3, ["a", "b\0c"], ValueError),      # a NUL byte would cut the name short
    ("UB", 2, [1.0], IndexError),
    ("VarName", 3, ["a"], IndexError),
    ("VType", 0, ["B"], IndexError),
])
def test_bad_values_write_nothing(solver, name, attrtype, newval, exc):
    before = get(solver.model, name, attrtype, [0, 1])
    with pytest.raises(exc):
        put(solver.model, name, attrtype, [0, 1], newval)
    solver.update()
    assert get(solver.model, name, attrtype, [0, 1]) == before


def test_string_values_iterated_whole(solver):
    put(solver.model, "VarName", 3, [2, 0], (s for s in ["p", "q"]))
    solver.update()
    assert get(solver.model, "VarName", 3, [0, 2]) == ["q", "p"]


def test_mismatched_value_type_goes_to_solver(solver):
    with pytest.raises(AttributeError) as e:
        put(solver.model, "VarName", 2, [0], [1.0])
    assert type(e.value) is AttributeError
    with pytest.raises(ZoltraError):
        get(solver.model, "VarName", 1, [0])


@pytest.mark.parametrize("attrtype", [4, -1, None, "2"])
def test_unknown_value_type_is_refused(solver, attrtype):
    # Nothing can be read or written for it; it must not pass for success.
    with pytest.raises(ValueError):
        get(solver.model, "UB", attrtype, [0])
    with pytest.raises(ValueError):
        put(solver.model, "UB", attrtype, [0], [3.0])
    assert solver.raw_dbl("UB", 0) == 10.0


def test_list_write_failure_is_attribute_error(solver):
    with pytest.raises(AttributeError) as e:
        put(ModelObj(None), "UB", 2, [0], [1.0])
    assert type(e.value) is AttributeError
    with pytest.raises(ValueError):
        put(ModelObj(3), "UB", 2, [0], [1.0])


def test_large_list(solver):
    n = 100000
    indices = np.zeros(n, dtype=np.int64)
    values = get(solver.model, "UB", 2, indices)
    assert len(values) == n and values[0] == 10.0
    put(solver.model, "UB", 2, list(range(3)) * 1000, [7.0] * 3000)
    solver.update()
    assert get(solver.model, "UB", 2, [0, 1, 2]) == [7.0] * 3


@pytest.mark.parametrize("indices", [
    np.array([2, 0], dtype=np.int8),
    np.array([2, 0], dtype=np.uint16),
    np.array([2, 0], dtype=np.int32),
    np.array([2, 0], dtype=">i4"),            # foreign byte order
    np.array([2, 1, 0, 5], dtype=np.int64)[::2],  # strided
    np.array([2.0, 0.0]),
    np.array([[2], [0]], dtype=np.int64)[:, 0],
])
def test_array_indices(solver, indices):
    put(solver.model, "UB", 2, indices, np.array([7.0, 8.0]))
    solver.update()
    assert get(solver.model, "UB", 2, indices) == [7.0, 8.0]
    assert get(solver.model, "UB", 2, [0, 1, 2]) == [8.0, 10.0, 7.0]


@pytest.mark.parametrize("indices, exc", [
    (np.array([0, 2**31], dtype=np.int64), OverflowError),
    (np.array([0, 2**63], dtype=np.uint64), OverflowError),
    (np.array([0, 2**32 + 1], dtype=np.uint64), OverflowError),  # no wrap-around to element 1
    (np.array([0.0, 1.5]), TypeError),
    (np.array([[0, 1]]), TypeError),           # an item is a row, not an index
])
def test_bad_array_indices(solver, indices, exc):
    with pytest.raises(exc):
        put(solver.model, "UB", 2, indices, [3.0, 3.0])
    assert solver.raw_dbl("UB", 0) == 10.0


def test_array_values(solver):
    put(solver.model, "UB", 2, [0, 1, 2], np.array([np.inf, -np.inf, 2.5, 99.0]))
    put(solver.model, "BranchPriority", 1, [0, 1, 2], np.array([1, -2, 3], dtype=np.int16))
    put(solver.model, "Obj", 2, [0, 1], np.array([4, 5], dtype=np.int64))
    solver.update()
    assert [solver.raw_dbl("UB", j) for j in range(3)] == [1e100, -1e100, 2.5]
    assert get(solver.model, "BranchPriority", 1, [0, 1, 2]) == [1, -2, 3]
    assert get(solver.model, "Obj", 2, [0, 1]) == [4.0, 5.0]
    with pytest.raises(IndexError):
        put(solver.model, "UB", 2, [0, 1, 2], np.array([1.0, 2.0]))
    with pytest.raises(OverflowError):
        put(solver.model, "BranchPriority", 1, [0], np.array([2**40]))
    solver.update()
    assert get(solver.model, "BranchPriority", 1, [0]) == [1]
