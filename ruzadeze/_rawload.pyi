# Type stubs of ruzadeze._rawload, checked against the built module by
# scripts/check-stubs.py.

from typing import Any
import ruzadeze._core
import ruzadeze._model


def _check_platform() -> None:
    """
    Reports a platform whose C type sizes differ from those the loaders pass buffers as.
    """

def _load_model_check_args(*, numvars: int, numconstrs: int, sense: Any, rhs: Any, vbeg: Any, vlen: Any, vind: Any, vval: Any, modelname: bytes | None, objsense: int, objcon: float, obj: Any, lb: Any, ub: Any, vtype: Any) -> None:
    """
    Checks the arguments of _load_model_memoryview: counts, the element type, dimensions, layout and length of every buffer, and that every column lies inside 'vind' and 'vval'.
    """

def _load_model_memoryview(*, env: ruzadeze._core.Env, numvars: int, numconstrs: int, sense: Any, rhs: Any, vbeg: Any, vlen: Any, vind: Any, vval: Any, modelname: bytes | None = None, objsense: int = 1, objcon: float = 0.0, obj: Any = None, lb: Any = None, ub: Any = None, vtype: Any = None, check: bool = True) -> ruzadeze._model.Model:
    """
    Loads a whole model from typed buffers in column-wise form (column starts 'vbeg' and lengths 'vlen' into the constraint indices 'vind' and coefficients 'vval') in one call of the solver library, and returns it as a new Model of 'env'. The buffers are read in place. With 'check' true every buffer is checked first; with 'check' false the caller vouches for every buffer holding as many entries as the library reads.
    """

def _add_qp_terms_check_args(numqnz: int, qrow: Any, qcol: Any, qval: Any) -> None:
    """
    Checks the arguments of _add_qp_terms_memoryview: the count, and the element type, dimensions, layout and length of the three buffers.
    """

def _add_qp_terms_memoryview(*, model: ruzadeze._model.Model, numqnz: int, qrow: Any, qcol: Any, qval: Any, check: bool = True) -> None:
    """
    Adds the quadratic objective terms qval[k] * x[qrow[k]] * x[qcol[k]] to a Model in one call of the solver library, reading the buffers in place. With 'check' true the buffers are checked first; with 'check' false the caller vouches for each holding at least 'numqnz' entries.
    """
