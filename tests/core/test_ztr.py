"""The ZTR constants namespace: built from the library's lists, consistent
with what the library returns."""

import ctypes
import math
import os
import re

import pytest

import ruzadeze
from ruzadeze._ztr import ZTR

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "platform", "ztr_constants.h")


def header_list(name):
    """(NAME, value) pairs of one X-macro list of the constants header."""
    with open(HEADER) as f:
        text = f.read()
    body = re.search(r"#define ZTR_%s_LIST\(X\)(.*?)\n\n" % name, text, re.S).group(1)
    return [(n, int(v)) for n, v in re.findall(r"X\((\w+),\s*(-?\d+)\)", body)]


@pytest.mark.skipif(not os.path.exists(HEADER), reason="source tree not beside the tests")
@pytest.mark.parametrize(
    "listname, top, nested",
    [
        ("ERROR", "ERROR_", "Error"),
        ("STATUS", "", "Status"),
        ("BATCH", "BATCH_", "Batch"),
        ("WHERE", None, "Callback"),
        ("WHAT", None, "Callback"),
        ("OPCODE", "OPCODE_", "Opcode"),
        ("GENCONSTR", "GENCONSTR_", "GenConstr"),
    ],
)
def test_every_list_entry_is_present(listname, top, nested):
    entries = header_list(listname)
    assert entries
    for name, value in entries:
        if top is not None:
            assert getattr(ZTR, top + name) == value, name
        assert getattr(getattr(ZTR, nested), name) == value, name


def test_named_values_used_across_the_package():
    assert (ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL, ZTR.EQUAL) == ("<", ">", "=")
    assert (ZTR.CONTINUOUS, ZTR.BINARY, ZTR.INTEGER, ZTR.SEMICONT, ZTR.SEMIINT) == ("C", "B", "I", "S", "N")
    assert (ZTR.MINIMIZE, ZTR.MAXIMIZE) == (1, -1)
    assert type(ZTR.INFINITY) is float and ZTR.INFINITY == 1e100
    assert type(ZTR.UNDEFINED) is float and ZTR.UNDEFINED == 1e101
    assert ZTR.MAXINT == 2000000000
    assert ZTR.INTERNAL == ZTR.ERROR_INTERNAL == ZTR.Error.INTERNAL
    assert (ZTR.SOS_TYPE1, ZTR.SOS_TYPE2) == (1, 2)
    assert (ZTR.BASIC, ZTR.NONBASIC_LOWER, ZTR.NONBASIC_UPPER, ZTR.SUPERBASIC) == (0, -1, -2, -3)
    assert ZTR.OPTIMAL == ZTR.Status.OPTIMAL == 2
    assert ZTR.Error.OPTIMIZATION_IN_PROGRESS == ZTR.ERROR_OPTIMIZATION_IN_PROGRESS
    # Where codes are bit numbers of a where mask.
    wheres = [ZTR.Callback.POLLING, ZTR.Callback.MIP, ZTR.Callback.MIPNODE, ZTR.Callback.MIPSOL,
              ZTR.Callback.MULTIOBJ]
    assert all(type(w) is int and 0 <= w < 32 for w in wheres)
    assert len(set(wheres)) == len(wheres)


def test_library_answers_with_these_codes():
    lib = ctypes.CDLL(os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "libvazerevar140.so"))
    lib.ZTRstartenv.argtypes = [ctypes.c_void_p]
    # A null environment is refused with the null-argument code.
    assert lib.ZTRstartenv(None) == ZTR.ERROR_NULL_ARGUMENT


def test_namespaces_are_plain_classes():
    assert type(ZTR) is type and ZTR.__module__ == "ruzadeze._ztr"
    assert ZTR.Callback.__qualname__ == "ZTR.Callback"
    assert not math.isinf(ZTR.INFINITY)
