"""Calling a handle type: the positional form every adder uses and the other
forms build the same handle and refuse the same bad arguments."""

import pytest

from ruzadeze import _core


@pytest.mark.parametrize("kind", ["Var", "Constr", "QConstr"])
@pytest.mark.parametrize(
    "args, kwargs, index",
    [((None, 5), {}, 5), ((), {"cmodel": None, "index": 5}, 5), ((None,), {"index": -2}, -2), ((None, True), {}, 1)],
)
def test_call_forms_agree(kind, args, kwargs, index):
    h = getattr(_core, kind)(*args, **kwargs)
    assert type(h) is getattr(_core, kind)
    assert h._cmodel is None
    assert h.__cindex__() == index


@pytest.mark.parametrize(
    "args, kwargs, exc, text",
    [
        ((None, "x"), {}, TypeError, "'str' object cannot be interpreted as an integer"),
        ((None, 2.0), {}, TypeError, "'float' object cannot be interpreted as an integer"),
        ((None,), {}, TypeError, "missing required argument 'index'"),
        ((None, 1, 2), {}, TypeError, "at most 2 arguments"),
        ((None, 2**70), {}, OverflowError, None),
    ],
)
def test_bad_calls_are_refused(args, kwargs, exc, text):
    with pytest.raises(exc) as ei:
        _core.Var(*args, **kwargs)
    if text:
        assert text in str(ei.value)


def test_capsule_is_kept_and_released():
    import sys

    owner = object()
    before = sys.getrefcount(owner)
    v = _core.Var(owner, 0)
    assert sys.getrefcount(owner) == before + 1
    assert v._cmodel is owner
    del v
    assert sys.getrefcount(owner) == before
