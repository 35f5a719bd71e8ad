"""Shape helpers: reduction axes, matrix-product shapes, broadcasting, identity."""

import numpy as np
import pytest

from ruzadeze._basics import _all_refs_match, _axis_to_axeslist, _broadcast_shapes, _matmul_shape


@pytest.mark.parametrize(
    "axis, ndim, expected",
    [
        (None, 0, []),
        (None, 2, [-1, -1]),
        (None, 3, [-1, -1, -1]),
        (1, 3, [0, -1, 1]),
        ((0, 2), 3, [-1, 0, -1]),
        (-1, 3, [0, 1, -1]),
        ((), 3, [0, 1, 2]),
        ((), 2, [0, 1]),
        (-2, 2, [-1, 0]),
        ((1, 1), 3, [0, -1, 1]),
        (np.int64(0), 2, [-1, 0]),
    ],
)
def test_axis_to_axeslist(axis, ndim, expected):
    assert _axis_to_axeslist(axis, ndim) == expected


class TupleSub(tuple):
    pass


@pytest.mark.parametrize(
    "axis, ndim, exc",
    [
        (0, 0, IndexError),
        (2, 2, IndexError),
        (-3, 2, IndexError),
        ((0, 5), 3, IndexError),
        (2**70, 2, IndexError),
        ([0, 1], 2, TypeError),  # a list is one axis
        (TupleSub((0,)), 2, TypeError),  # so is a tuple subclass
        ("0", 2, TypeError),
        (1.0, 2, TypeError),
        (0, 2.0, TypeError),
        (None, 2.0, TypeError),
    ],
)
def test_axis_to_axeslist_errors(axis, ndim, exc):
    with pytest.raises(exc) as info:
        _axis_to_axeslist(axis=axis, ndim=ndim)
    assert type(info.value) is exc


@pytest.mark.parametrize(
    "left, right, expected",
    [
        ((2, 3), (3, 4), (2, 4)),
        ((3,), (3, 4), (4,)),
        ((2, 3), (3,), (2,)),
        ((3,), (3,), ()),
        ((0, 5), (5, 0), (0, 0)),
        ((2, 0), (0, 4), (2, 4)),
        ([2, 3], [3, 4], [2, 4]),  # the kind of sequence given
    ],
)
def test_matmul_shape(left, right, expected):
    assert _matmul_shape(left, right) == expected
    assert _matmul_shape(left, right, do_raise=True) == expected


@pytest.mark.parametrize(
    "left, right, text",
    [
        ((), (3,), "Left operand has not enough dimensions (0)"),
        ((2, 3, 4), (), "Left operand has too many dimensions (3)"),
        ((3,), (), "Right operand has not enough dimensions (0)"),
        ((3,), (3, 4, 5, 6), "Right operand has too many dimensions (4)"),
        ((2, 3), (4, 5), "Mismatching inner dimensions 3 vs. 4"),
        ((2, np.int64(3)), (np.int32(7),), "Mismatching inner dimensions 3 vs. 7"),
    ],
)
def test_matmul_shape_refusals(left, right, text):
    assert _matmul_shape(left, right) is None
    assert _matmul_shape(left, right, 0) is None
    with pytest.raises(ValueError) as info:
        _matmul_shape(shape_left=left, shape_right=right, do_raise=True)
    assert str(info.value) == text


def test_matmul_shape_type_errors():
    with pytest.raises(TypeError):
        _matmul_shape(3, (3,))
    with pytest.raises(TypeError):  # "d" formatting of a non-integer dimension
        _matmul_shape((object(),), (3,))


@pytest.mark.parametrize(
    "shapes, expected",
    [
        (((2, 1), (3,)), (2, 3)),
        ((5,), (5,)),
        (([4, 1],), (4, 1)),
        (((0, 3), (1, 3)), (0, 3)),
        (((), (2,)), (2,)),
        (((1000000, 1000000), (1000000, 1)), (1000000, 1000000)),  # nothing allocated
    ],
)
def test_broadcast_shapes(shapes, expected):
    assert _broadcast_shapes(*shapes) == expected


def test_broadcast_shapes_errors():
    with pytest.raises(ValueError):
        _broadcast_shapes((2,), (3,))
    with pytest.raises(ValueError):
        _broadcast_shapes((-1,))
    with pytest.raises(TypeError):
        _broadcast_shapes(args=(2,))


def _objects(*shape):
    arr = np.empty(shape, dtype=object)
    for idx in np.ndindex(*shape):
        arr[idx] = object()
    return arr


def test_all_refs_match():
    a = _objects(3, 4)
    assert _all_refs_match(a, a)
    assert _all_refs_match(left=a, right=a.copy())  # copies hold the same objects
    assert _all_refs_match(a.T, np.ascontiguousarray(a.T))  # paired by index, not memory
    assert not _all_refs_match(a, _objects(3, 4))
    assert not _all_refs_match(a, a[:, :3])
    b = a.copy()
    b[2, 3] = object()
    assert not _all_refs_match(a, b)


def test_all_refs_match_equal_but_distinct():
    a = np.array([[float(s) for s in ("1000.5", "2000.5")]], dtype=object)
    b = np.array([[float(s) for s in ("1000.5", "2000.5")]], dtype=object)
    assert (a == b).all()
    assert not _all_refs_match(a, b)


def test_all_refs_match_zero_size_raises_numpy_error():
    with pytest.raises(ValueError):
        _all_refs_match(np.empty((0,), dtype=object), np.empty((0,), dtype=object))
