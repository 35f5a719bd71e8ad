"""Element names of bulk adds, and the expansion of index sets and keywords."""
import pytest

from ruzadeze import _modelaid


@pytest.mark.parametrize(
    "name, index, expected",
    [
        ("x", 3, "x[3]"),
        ("x", (1, "a"), "x[1,a]"),
        ("x", "ab", "x[ab]"),
        ("x", (2, 0.5), "x[2,0.5]"),
        ("x", (5,), "x[5]"),
        ("x", (), "x[]"),
        ("x", (1, (2, 3)), "x[1,(2, 3)]"),
        ("x", [1, 2], "x[1,2]"),
        ("", (1, 2), ""),
        (None, 7, ""),
        (0, 7, ""),
        (5, 1, "5[1]"),
    ],
)
def test_indexname(name, index, expected):
    assert _modelaid._indexname(name, index) == expected


def test_indexname_keywords_and_str_subclass():
    class S(str):
        pass

    assert _modelaid._indexname(index=S("abc"), name="c") == "c[abc]"


def test_indexname_member_str_typeerror_falls_back_to_key_text():
    class Bad:
        def __str__(self):
            raise TypeError("no text")

        def __repr__(self):
            return "Bad"

    class Key(tuple):
        def __str__(self):
            return "KEY"

    assert _modelaid._indexname("x", Key((Bad(),))) == "x[KEY]"


def test_indexname_other_iteration_errors_propagate():
    class Boom:
        def __iter__(self):
            raise KeyError("inside")

    with pytest.raises(KeyError):
        _modelaid._indexname("x", Boom())
    # A falsy base name never looks at the index.
    assert _modelaid._indexname("", Boom()) == ""


@pytest.mark.parametrize(
    "shape, expected",
    [
        ((3,), ["x[0]", "x[1]", "x[2]"]),
        ((1, 3), ["x[0,0]", "x[0,1]", "x[0,2]"]),
        ((3, 1), ["x[0,0]", "x[1,0]", "x[2,0]"]),
        ((2, 2), ["x[0,0]", "x[0,1]", "x[1,0]", "x[1,1]"]),
        ((1, 1), ["x[0,0]"]),
        ((1, 2, 1), ["x[0,0,0]", "x[0,1,0]"]),
        ((2, 1, 2), ["x[0,0,0]", "x[0,0,1]", "x[1,0,0]", "x[1,0,1]"]),
        ((0,), []),
        ((2, 0), []),
        ((0, 3), []),
        ((0, 0), []),
    ],
)
def test_nd_indexed_names(shape, expected):
    assert _modelaid._nd_indexed_names("x", shape) == expected


@pytest.mark.parametrize("shape", [(4,), (1, 4), (4, 1), (1, 4, 1), (2, 3), (3, 1, 2), (1, 1, 5)])
def test_nd_indexed_names_row_major_with_or_without_short_cut(shape):
    import itertools

    expected = ["p[" + ",".join(map(str, t)) + "]" for t in itertools.product(*map(range, shape))]
    assert _modelaid._nd_indexed_names(prefix="p", shape=shape) == expected


def test_nd_indexed_names_empty_shape_returns_prefix_itself():
    prefix = "".join(["va", "r"])
    out = _modelaid._nd_indexed_names(prefix, ())
    assert out == ["var"] and out[0] is prefix


def test_nd_indexed_names_numpy_shape_members():
    import numpy as np

    assert _modelaid._nd_indexed_names("y", np.zeros((2, 1)).shape) == ["y[0,0]", "y[1,0]"]
    assert _modelaid._nd_indexed_names("y", (np.int64(2),)) == ["y[0]", "y[1]"]


@pytest.mark.parametrize(
    "shape, exc",
    [((2**31,), OverflowError), ([], ValueError), (5, TypeError)],
)
def test_nd_indexed_names_errors(shape, exc):
    with pytest.raises(exc):
        _modelaid._nd_indexed_names("x", shape)


# ---- index-set expansion ----------------------------------------------------


@pytest.mark.parametrize(
    "indexes, keys",
    [
        ((3,), [0, 1, 2]),
        ((2, ["a", "b"]), [(0, "a"), (0, "b"), (1, "a"), (1, "b")]),
        (([(1, 2), (3, 4)], ["x", "y"]), [(1, 2, "x"), (1, 2, "y"), (3, 4, "x"), (3, 4, "y")]),
        (([(1, 2), (3, 4)],), [(1, 2), (3, 4)]),
        (({"k": 1, "j": 2},), ["k", "j"]),
        (("ab",), ["a", "b"]),
        (([(1, (2, 3))], [4]), [(1, (2, 3), 4)]),
        ((0,), []),
        ((2, 0), []),
        ((1, 1, 2), [(0, 0, 0), (0, 0, 1)]),
    ],
)
def test_listify_keys(indexes, keys):
    lf = _modelaid._listify(*indexes)
    assert lf.index == keys
    assert lf.len == len(keys)
    assert lf.kwargs == {}


def test_listify_fields_and_order():
    lf = _modelaid._listify(2, lb=0.0, name="x")
    assert list(vars(lf)) == ["index", "kwargs", "len"]
    assert lf.kwargs == {"lb": 0.0, "name": "x"}


def test_listify_named_tuples_and_subclasses_are_not_spliced():
    import collections

    import numpy as np

    P = collections.namedtuple("P", "a b")
    lf = _modelaid._listify([P(1, 2)], ["z"])
    assert lf.index == [(P(1, 2), "z")] and type(lf.index[0][0]) is P

    class I(int):
        pass

    # Only an exact int is a count; its subclasses and NumPy integers are not iterable.
    for n in (True, I(2), np.int64(2)):
        with pytest.raises(TypeError):
            _modelaid._listify(n)


def test_listify_without_index_sets():
    with pytest.raises(IndexError):
        _modelaid._listify(lb=1)


def test_listify_keyword_values():
    lf = _modelaid._listify(3, name="x", names=["a", "b", "c"], obj={0: 1.5, 2: 2.5, 9: 7.0},
                            nested=[[1, 2], [3]], gen=(i for i in range(4)), scalar=None)
    name = lf.kwargs["name"]
    out = lf.listify("name", "d")
    assert out == ["x", "x", "x"] and all(s is name for s in out)
    names = lf.listify("names", None)
    assert names == ["a", "b", "c"] and names is not lf.kwargs["names"]
    assert lf.listify("obj", 0.0) == [1.5, 0.0, 2.5]
    assert lf.listify("nested", 0) == [1, 2, 3]
    assert lf.listify("gen", 0) == [0, 1, 2, 3]
    assert lf.listify("scalar", 0) == [None, None, None]
    assert lf.listify(arg="absent", default=-1) == [-1, -1, -1]


def test_listify_flatten_does_not_check_length():
    lf = _modelaid._listify(2, lb=[[1, 2, 3], [4]])
    assert lf.listify("lb", 0) == [1, 2, 3, 4]


def test_listify_numpy_values():
    import numpy as np

    lf = _modelaid._listify(2, 2, ub=np.array([[1.0, 2.0], [3.0, 4.0]]))
    assert lf.listify("ub", 0) == [1.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize(
    "x, expected",
    [
        ([[1, 2], [3]], [1, 2, 3]),
        ([1, 2], [1, 2]),
        (["a", "b"], ["a", "b"]),
        ([["a"], ["b", "c"]], ["a", "b", "c"]),
        ([["ab"], "c"], [["ab"], "c"]),
        ([], []),
        ([[]], []),
        ([[[1], [2]], [[3]]], [1, 2, 3]),
        ([[1], 2], [[1], 2]),
    ],
)
def test_flatten(x, expected):
    lf = _modelaid._listify(1)
    out = lf.flatten(x)
    assert out == expected
    if out == x:
        assert out is x


def test_flatten_deep_nesting_uses_no_stack():
    # Each level compares unequal at once (a list against a tuple), so only
    # the walk over the levels goes deep: it must not use the C stack.
    deep = 2.5
    for _ in range(20000):
        deep = [(deep,)]
    lf = _modelaid._listify(1)
    assert lf.flatten(deep) == [2.5]


def test_flatten_other_errors_propagate():
    import numpy as np

    lf = _modelaid._listify(1)
    # Comparing flattened arrays with the list is ambiguous: ValueError, not TypeError.
    with pytest.raises(ValueError):
        lf.flatten(x=[[np.array([1, 2])], [np.array([3, 4])]])
