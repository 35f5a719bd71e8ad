"""Helpers of the low-level loader tests: a matrix turned into the loader's
column-wise arguments."""

import numpy as np


def csc_args(A, rhs, sense, **extra):
    """The loader's matrix arguments for the dense or sparse matrix `A`."""
    import scipy.sparse as sp

    csc = sp.csc_matrix(A)
    args = dict(
        numvars=csc.shape[1],
        numconstrs=csc.shape[0],
        sense=sense,
        rhs=np.asarray(rhs, dtype=np.float64),
        vbeg=csc.indptr[:-1].astype(np.uint64),
        vlen=np.diff(csc.indptr).astype(np.int32),
        vind=csc.indices.astype(np.int32),
        vval=csc.data.astype(np.float64),
    )
    args.update(extra)
    return args


def check_args(args):
    """Every argument of _load_model_check_args, taken from the loader's."""
    full = dict(modelname=None, objsense=1, objcon=0.0, obj=None, lb=None, ub=None, vtype=None)
    full.update({k: v for k, v in args.items() if k not in ("env", "check")})
    return full


def misaligned(a):
    """A memoryview of the values of `a` that starts one byte past an aligned
    address (a slice of bytes cast to the array's type), as a caller may hand
    over."""
    a = np.ascontiguousarray(a)
    raw = bytearray(a.nbytes + 1)
    raw[1:] = a.tobytes()
    view = memoryview(raw)[1:].cast(a.dtype.char)
    assert np.frombuffer(raw, np.uint8)[1:].ctypes.data % a.dtype.alignment != 0
    return view
