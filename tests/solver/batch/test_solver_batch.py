import ctypes as C

import pytest

from support.solverlib import errmsg, handle_counts, lib

ZTR_ERROR_NULL_ARGUMENT = 7002
ZTR_ERROR_INVALID_BATCH_ID = 7024


@pytest.mark.parametrize(
    "bid,text",
    [
        ("0123456789abcdef", "Batch 0123456789abcdef not found"),
        ("../../etc/passwd", "Invalid batch ID"),
        ("", "Invalid batch ID"),
        ("0123456789ABCDEF", "Invalid batch ID"),
    ],
)
def test_unknown_or_malformed_id(env, bid, text):
    b = C.c_void_p(1234)
    assert lib.ZTRgetbatch(env, bid.encode(), C.byref(b)) == ZTR_ERROR_INVALID_BATCH_ID
    assert not b.value
    assert text in errmsg(env)


@pytest.mark.bad_frees
def test_null_tolerance():
    b = C.c_void_p()
    assert lib.ZTRgetbatch(None, b"0123456789abcdef", C.byref(b)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetbatchenv(None) is None
    assert lib.ZTRupdatebatch(None) == ZTR_ERROR_NULL_ARGUMENT
    flags, v, s = C.c_int(), C.c_int(), C.c_char_p()
    assert lib.ZTRgetbatchattrflags(None, b"batchstatus", C.byref(flags)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetbatchintattr(None, b"BatchStatus", C.byref(v)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetbatchstrattr(None, b"BatchID", C.byref(s)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetnumbatchattributes(None) == 0
    assert lib.ZTRgetbatchattrname(None, 0, C.byref(s)) == ZTR_ERROR_NULL_ARGUMENT
    before = handle_counts(2)
    assert lib.ZTRfreebatch(C.c_void_p(0xdead)) != 0  # unknown handle: counted, not touched
    after = handle_counts(2)
    assert after[2] == before[2] + 1


def test_attribute_catalogue(env):
    n = lib.ZTRgetnumbatchattributes(env)
    nm = C.c_char_p()
    names = []
    for i in range(n):
        assert lib.ZTRgetbatchattrname(env, i, C.byref(nm)) == 0
        names.append(nm.value.decode())
    assert names == ["BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus"]
    assert lib.ZTRgetbatchattrname(env, n, C.byref(nm)) != 0
