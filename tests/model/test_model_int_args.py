"""Integer arguments of Model methods that reach the solver as 32-bit ints:
one conversion for all of them, whose OverflowError names the bound the value
crosses, on either side."""

import pytest

from ruzadeze._core import Var

BOUNDS = [
    (2**31, "signed integer is greater than maximum"),
    (2**40, "signed integer is greater than maximum"),
    (-(2**31) - 1, "signed integer is less than minimum"),
    (-(2**40), "signed integer is less than minimum"),
]

CALLS = {
    "reset": lambda m, x, v: m.reset(v),
    "setObjectiveN index": lambda m, x, v: m.setObjectiveN(x + 0, v),
    "setObjectiveN priority": lambda m, x, v: m.setObjectiveN(x + 0, 0, priority=v),
    "getTuneResult": lambda m, x, v: m.getTuneResult(v),
    "remove": lambda m, x, v: m.remove(Var(m._cmodel, v)),  # a handle whose index is out of range
}


@pytest.mark.parametrize("value, text", BOUNDS)
@pytest.mark.parametrize("call", list(CALLS))
def test_out_of_range_names_the_bound(md, call, value, text):
    x = md.addVar()
    md.update()
    with pytest.raises(OverflowError) as e:
        CALLS[call](md, x, value)
    assert str(e.value) == text


@pytest.mark.parametrize("call, value, ok", [
    ("reset", 1.0, False),        # the index protocol only: no float
    ("getTuneResult", "0", False),
    ("setObjectiveN index", 0.9, True),  # truncated toward zero, as int() does
])
def test_what_converts(md, call, value, ok):
    x = md.addVar()
    md.update()
    if ok:
        CALLS[call](md, x, value)
    else:
        with pytest.raises(TypeError):
            CALLS[call](md, x, value)
