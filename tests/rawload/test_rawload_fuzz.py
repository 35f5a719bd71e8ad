"""Random wrong arguments for the low-level loaders give exceptions only:
with the check on, any buffer of any kind; with it off, buffers of the
lengths the caller vouches for, holding wrong values or of a wrong kind."""

import array

import numpy as np
import pytest

from ruzadeze import _rawload
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

EXPECTED = (TypeError, ValueError, OverflowError, IndexError, ZoltraError)
NUMERIC = ("rhs", "vbeg", "vlen", "vind", "vval", "obj", "lb", "ub")
DTYPES = {"rhs": np.float64, "vbeg": np.uint64, "vlen": np.int32, "vind": np.int32, "vval": np.float64,
          "obj": np.float64, "lb": np.float64, "ub": np.float64}


def pick(rng, seq):
    """One element of `seq`, as it is (no conversion to a NumPy scalar)."""
    return seq[int(rng.integers(len(seq)))]


def valid_model(rng):
    n, m = int(rng.integers(0, 5)), int(rng.integers(0, 4))
    vlen = rng.integers(0, m + 1, size=n).astype(np.int32) if m else np.zeros(n, np.int32)
    vbeg = np.concatenate([[0], np.cumsum(vlen)[:-1]]).astype(np.uint64) if n else np.zeros(0, np.uint64)
    nnz = int(vlen.sum())
    return dict(
        numvars=n, numconstrs=m, sense=bytes(rng.choice(list(b"<>="), size=m).astype(np.uint8)),
        rhs=rng.normal(size=m), vbeg=vbeg, vlen=vlen,
        vind=rng.integers(0, max(m, 1), size=nnz).astype(np.int32), vval=rng.normal(size=nnz),
        obj=rng.normal(size=n), lb=np.zeros(n), ub=np.ones(n),
        vtype=bytes(rng.choice(list(b"CIB"), size=n).astype(np.uint8)),
    )


def wrong_kind(rng, value):
    """Something in place of a buffer: another type, shape, layout or length."""
    arr = np.asarray(value)
    choices = [
        lambda: arr.astype(pick(rng, [np.int64, np.float32, np.uint32, np.int8, np.int16, np.uint64, np.float64])),
        lambda: np.resize(arr, max(0, arr.size + int(pick(rng, [-2, -1, 1, 3])))),
        lambda: np.repeat(arr, 2)[::2],
        lambda: arr.reshape(1, -1) if arr.size else arr.reshape(0, 1),
        lambda: arr.astype(arr.dtype.newbyteorder()),
        lambda: arr.tolist(),
        lambda: None,
        lambda: bytes(arr.tobytes()),
        lambda: "abc",
        lambda: array.array("b", [1, 2, 3]),
        lambda: object(),
        lambda: np.float64(1.0),
    ]
    with np.errstate(invalid="ignore"):
        return choices[int(rng.integers(len(choices)))]()


def wrong_values(rng, name, value):
    """The same buffer (kind and length) holding values the library must refuse."""
    if not isinstance(value, np.ndarray) or value.ndim != 1 or value.size == 0:
        return value
    v = value.copy()
    k = int(rng.integers(v.size))
    if name == "vind":
        v[k] = pick(rng, [-1, -(2**31), 7, 2**31 - 1])
    elif name == "vlen":
        v[k] = pick(rng, [-1, -(2**31)])
    elif name in ("vval", "rhs", "obj", "lb", "ub"):
        v[k] = pick(rng, [np.nan, np.inf, -np.inf, 1e300])
    return v


def mutate_checked(rng, args):
    for _ in range(int(rng.integers(1, 4))):
        what = pick(rng, ["numeric", "values", "bytes", "count", "scalar", "extent"])
        if what == "numeric":
            name = str(pick(rng, NUMERIC))
            args[name] = wrong_kind(rng, args[name])
        elif what == "values":
            name = str(pick(rng, ["vind", "vlen", "vval", "rhs", "lb"]))
            args[name] = wrong_values(rng, name, args[name])
        elif what == "bytes":
            name = str(pick(rng, ["sense", "vtype", "modelname"]))
            size = int(rng.integers(0, 6))
            args[name] = pick(rng, [bytes(rng.integers(0, 256, size=size).astype(np.uint8)), "<" * size,
                                     bytearray(b"<" * size), None, b"a\0b"])
        elif what == "count":
            name = str(pick(rng, ["numvars", "numconstrs"]))
            args[name] = pick(rng, [-1, 0, 1, 7, ZTR.MAXINT, ZTR.MAXINT + 1, 2**31, 2**64, 2.0, None, "2"])
        elif what == "scalar":
            name = str(pick(rng, ["objsense", "objcon"]))
            args[name] = pick(rng, [0, 2, -2, 2**31, float("nan"), float("inf"), None, "x"])
        elif isinstance(args["vbeg"], np.ndarray) and args["vbeg"].size and args["vbeg"].dtype == np.uint64:
            v = args["vbeg"].copy()
            v[int(rng.integers(v.size))] = pick(rng, [2**63, 2**64 - 1, 5, 2**63 - 1, 10**9])
            args["vbeg"] = v
    return args


def mutate_unchecked(rng, args):
    for _ in range(int(rng.integers(1, 4))):
        what = pick(rng, ["values", "kind", "none", "chars", "count"])
        if what == "values":
            name = str(pick(rng, ["vind", "vlen", "vval", "rhs", "obj", "lb", "ub"]))
            args[name] = wrong_values(rng, name, args[name])
        elif what == "kind":
            # Same length, another element type or layout: refused on acquisition.
            name = str(pick(rng, NUMERIC))
            arr = args[name]
            if not isinstance(arr, np.ndarray) or arr.ndim != 1:
                continue
            with np.errstate(invalid="ignore"):
                args[name] = pick(rng, [arr.astype(np.float32), arr.astype(np.int64), np.repeat(arr, 2)[::2],
                                        arr.reshape(1, -1), arr.tolist()])
        elif what == "none":
            args[str(pick(rng, NUMERIC + ("vtype",)))] = None
        elif what == "chars":
            name = str(pick(rng, ["sense", "vtype"]))
            if isinstance(args[name], bytes) and args[name]:
                b = bytearray(args[name])
                b[int(rng.integers(len(b)))] = int(rng.integers(0, 256))
                args[name] = bytes(b)
        else:
            name = str(pick(rng, ["numvars", "numconstrs", "objsense"]))
            args[name] = pick(rng, [-1, -(2**31), 2**31, -(2**31) - 1, 3])
            if name != "objsense" and args[name] == 3:
                args[name] = -5  # a larger count would read past the caller's buffers
    return args


def run(call):
    try:
        result = call()
    except EXPECTED:
        return None
    return result


def test_fuzz_loader(env):
    rng = np.random.default_rng(20261214)
    loaded_ok = refused = 0
    for case in range(400):
        checked = case % 2 == 0
        base = valid_model(rng)
        args = mutate_checked(rng, dict(base)) if checked else mutate_unchecked(rng, dict(base))
        md = run(lambda: _rawload._load_model_memoryview(env=env, check=checked, **args))
        if md is None:
            refused += 1
            continue
        with md:
            loaded_ok += 1
            assert isinstance(md, Model)
            assert md.NumVars == base["numvars"] and md.NumConstrs == base["numconstrs"]
            assert md.NumNZs <= int(np.sum(base["vlen"]))
    assert loaded_ok > 20 and refused > 200


def test_fuzz_qp_terms(env):
    rng = np.random.default_rng(7)
    with Model(env=env) as md:
        md.addVars(3)
        md.update()
        for case in range(300):
            n = int(rng.integers(0, 5))
            args = dict(numqnz=n, qrow=rng.integers(0, 3, n).astype(np.int32),
                        qcol=rng.integers(0, 3, n).astype(np.int32), qval=rng.normal(size=n))
            checked = case % 2 == 0
            name = str(pick(rng, ["qrow", "qcol", "qval"]))
            if checked:
                args[name] = wrong_kind(rng, args[name]) if rng.random() < 0.7 else args[name]
                if rng.random() < 0.2:
                    args["numqnz"] = pick(rng, [-1, n + 1, ZTR.MAXINT + 1, 2**31, None])
            elif n:
                k = int(rng.integers(n))
                if name == "qval":
                    args[name][k] = np.nan
                else:
                    args[name][k] = pick(rng, [-1, 3, 2**31 - 1])
            run(lambda: _rawload._add_qp_terms_memoryview(model=md, check=checked, **args))
        md.update()
        assert md.NumQNZs <= 6
