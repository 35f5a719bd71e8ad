"""Text conversion for the solver library and the string and scalar tests."""

import pytest

from ruzadeze import _basics


class Str(str):
    pass


class Bytes(bytes):
    pass


def test_stringtobytes():
    b = b"abc"
    assert _basics._stringtobytes(b) is b
    sub = Bytes(b"x")
    assert _basics._stringtobytes(sub) is sub
    assert _basics._stringtobytes("\u00e9") == b"\xc3\xa9"
    assert _basics._stringtobytes(string_in=Str("a")) == b"a"
    with pytest.raises(AttributeError):
        _basics._stringtobytes(5)
    with pytest.raises(AttributeError):
        _basics._stringtobytes(None)
    with pytest.raises(UnicodeEncodeError):
        _basics._stringtobytes("\ud800")


def test_bytestostring():
    assert _basics._bytestostring(b"\xc3\xa9") == "\u00e9"
    assert _basics._bytestostring(bytes_in=Bytes(b"a")) == "a"
    assert _basics._bytestostring(None) is None
    ba = bytearray(b"a")
    assert _basics._bytestostring(ba) is ba
    with pytest.raises(UnicodeDecodeError):
        _basics._bytestostring(b"\xff")


def test_isstr():
    assert _basics._isstr("a") and _basics._isstr(Str("a")) and _basics._isstr(x="")
    assert not _basics._isstr(b"a") and not _basics._isstr(None)


def _scalars():
    import numpy as np

    return [3, 2.5, True, "2.5", " 3 ", "inf", "nan", b"1", bytearray(b"2"), np.float64(1.5), np.array(2.0)]


def _non_scalars():
    import numpy as np

    return [None, 1j, "x", [1], np.array([1.0, 2.0]), 10**400, object()]


def test_isscalar():
    assert all(_basics._isscalar(v) for v in _scalars())
    assert not any(_basics._isscalar(v) for v in _non_scalars())
    assert _basics._isscalar(value=4)


class Indexable:
    def __index__(self):
        return 7


class FloatRaises:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


def test_isscalar_uses_index_and_swallows_conversion_errors():
    assert _basics._isscalar(Indexable())
    for exc in (ValueError("x"), TypeError("x"), ZeroDivisionError(), RuntimeError()):
        assert _basics._isscalar(FloatRaises(exc)) is False


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError])
def test_isscalar_lets_interrupts_and_memory_errors_through(exc):
    # An interrupt or an exhausted memory says nothing about the value.
    with pytest.raises(exc):
        _basics._isscalar(FloatRaises(exc()))
