"""The buffer checks of the low-level loaders: element type, dimensions,
contiguity and length of numeric buffers, and byte strings."""

import array
import sys

import numpy as np
import pytest

from ruzadeze import _rawload
from support.rawload import check_args, csc_args

I32 = np.arange(3, dtype=np.int32)
F64 = np.ones(3)
OTHER_ORDER = ">f8" if sys.byteorder == "little" else "<f8"


def qp_check(**bad):
    """_add_qp_terms_check_args over three good buffers of 3, with `bad` in place."""
    args = dict(numqnz=3, qrow=I32, qcol=I32, qval=F64)
    args.update(bad)
    return _rawload._add_qp_terms_check_args(args["numqnz"], args["qrow"], args["qcol"], args["qval"])


@pytest.mark.parametrize(
    "arg,value,exc,text",
    [
        ("qrow", np.arange(3, dtype=np.int64), ValueError, "'qrow' array must be int32 data type"),
        ("qrow", np.arange(3, dtype=np.uint32), ValueError, "'qrow' array must be int32 data type"),
        ("qrow", np.arange(3, dtype=np.int32).astype(">i4" if sys.byteorder == "little" else "<i4"),
         ValueError, "'qrow' array must be int32 data type"),
        ("qval", np.ones(3, dtype=np.float32), ValueError, "'qval' array must be float64 data type"),
        ("qval", np.ones(3, dtype=OTHER_ORDER), ValueError, "'qval' array must be float64 data type"),
        ("qval", b"abc", ValueError, "'qval' array must be float64 data type"),
        ("qval", np.ones((3, 1)), ValueError, "'qval' array must be 1 dimensional"),
        ("qval", np.ones((1, 3)), ValueError, "'qval' array must be 1 dimensional"),
        ("qval", np.float64(1.0), ValueError, "'qval' array must be 1 dimensional"),
        ("qval", np.ones(6)[::2], ValueError, "'qval' array must be C-contiguous"),
        ("qval", np.ones(4), ValueError, "'qval' array must have length 3"),
        ("qcol", np.arange(2, dtype=np.int32), ValueError, "'qcol' array must have length 3"),
    ],
)
def test_view_refusals(arg, value, exc, text):
    with pytest.raises(exc) as info:
        qp_check(**{arg: value})
    assert str(info.value) == text


@pytest.mark.parametrize("value", [[1.0, 2.0, 3.0], None, "abc", 3])
def test_view_of_object_without_buffer(value):
    with pytest.raises(TypeError) as info:
        qp_check(qval=value)
    assert str(info.value) == f"'qval' (type {type(value)}) cannot be cast to a view"
    assert isinstance(info.value.__cause__, TypeError)


def test_view_errors_other_than_typeerror_pass_through():
    view = memoryview(F64)
    view.release()
    with pytest.raises(ValueError, match="released"):
        qp_check(qval=view)


@pytest.mark.parametrize(
    "qrow,qcol,qval",
    [
        (array.array("i", [0, 1, 2]), array.array("i", [0, 0, 0]), array.array("d", [1, 2, 3])),
        (memoryview(I32), I32.copy(), memoryview(F64)),
        (np.arange(6, dtype=np.int32)[1:4], I32, np.ones(6)[::2].copy()),
    ],
)
def test_views_that_pass(qrow, qcol, qval):
    assert _rawload._add_qp_terms_check_args(3, qrow, qcol, qval) is None


def test_length_compared_with_inequality():
    # The count is only compared, never converted, by the check.
    assert _rawload._add_qp_terms_check_args(3.0, I32, I32, F64) is None
    e = np.empty(0)
    assert _rawload._add_qp_terms_check_args(0, np.empty(0, np.int32), np.empty(0, np.int32), e) is None


@pytest.mark.parametrize(
    "vbeg,ok",
    [
        (np.array([0, 1], dtype=np.uint64), True),
        (array.array("L", [0, 1]), True),
        (array.array("Q", [0, 1]), True),
        (np.array([0, 2], dtype=np.int64), False),
        (np.array([0, 2], dtype=np.uint32), False),
        (array.array("I", [0, 2]), False),
    ],
)
def test_uint64_buffers(vbeg, ok):
    args = check_args(csc_args(np.eye(2), [1, 1], b"<<", vbeg=vbeg))
    if ok:
        _rawload._load_model_check_args(**args)
    else:
        with pytest.raises(ValueError) as info:
            _rawload._load_model_check_args(**args)
        assert str(info.value) == "'vbeg' array must be uint64 data type"


@pytest.mark.parametrize(
    "sense,exc,text",
    [
        (bytearray(b"<>"), None, None),
        (type("Sub", (bytes,), {})(b"<>"), None, None),
        ("<>", TypeError, "'sense' (type <class 'str'>) must have type 'bytes'"),
        (None, TypeError, "'sense' (type <class 'NoneType'>) must have type 'bytes'"),
        (np.frombuffer(b"<>", dtype=np.uint8), TypeError,
         "'sense' (type <class 'numpy.ndarray'>) must have type 'bytes'"),
        (b"<", ValueError, "'sense' must have length 2"),
        (bytearray(b"<<<"), ValueError, "'sense' must have length 2"),
    ],
)
def test_byte_strings(sense, exc, text):
    args = check_args(csc_args(np.eye(2), [1, 1], sense))
    if exc is None:
        _rawload._load_model_check_args(**args)
    else:
        with pytest.raises(exc) as info:
            _rawload._load_model_check_args(**args)
        assert str(info.value) == text


def test_byte_string_length_is_the_bytes_held():
    class Long(bytes):
        def __len__(self):
            return 2

    args = check_args(csc_args(np.eye(2), [1, 1], Long(b"<")))
    with pytest.raises(ValueError, match="'sense' must have length 2"):
        _rawload._load_model_check_args(**args)


def test_check_platform():
    assert _rawload._check_platform() is None


def test_startup_alone():
    # The module loads on its own, bringing in the model module it hands
    # loaded models to, and offers exactly its five functions.
    from support.capi import run_fresh

    out = run_fresh(
        """
        import sys
        import ruzadeze._rawload as r
        print(sorted(n for n in vars(r) if not n.startswith("__")))
        print("ruzadeze._model" in sys.modules)
        """
    )
    names, model_loaded = out.splitlines()
    assert names == str(["_add_qp_terms_check_args", "_add_qp_terms_memoryview", "_check_platform",
                         "_load_model_check_args", "_load_model_memoryview"])
    assert model_loaded == "True"
