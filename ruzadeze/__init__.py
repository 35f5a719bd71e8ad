"""ruzadeze: build and solve optimization models.

The public names come from the package's compiled modules: the constants
namespace ``ZTR``, the error type ``ZoltraError``, environments, element
handles and scalar expressions, the n-dimensional array classes with their
stacking functions, and batch jobs.

Each compiled module is loaded on first use of one of its names, so that
importing one module of the package does not load the others before it.
"""

import importlib
import importlib.util
from os import fsencode as _fsencode


def _locate_nonlinear_engine():
    # The solver library opens the nonlinear engine (the shared library that
    # the `pyscipopt` distribution ships) only when a model needs it; it
    # learns where it lies from RUZADEZE_SCIP_LIBRARY, set here unless the
    # user set it. Finding the package's folder imports nothing.
    import os

    if os.environ.get("RUZADEZE_SCIP_LIBRARY"):
        return
    try:
        spec = importlib.util.find_spec("pyscipopt")
    except (ImportError, ValueError):
        return
    if spec is None or not spec.origin:
        return
    libs = os.path.join(os.path.dirname(os.path.dirname(spec.origin)), "pyscipopt.libs")
    try:
        names = sorted(n for n in os.listdir(libs) if n.startswith("libscip") and ".so" in n)
    except OSError:
        return
    if names:
        os.environ["RUZADEZE_SCIP_LIBRARY"] = os.path.join(libs, names[0])


_locate_nonlinear_engine()

_EXPORTS = {
    "ZTR": "ruzadeze._ztr",
    "ZoltraError": "ruzadeze._exception",
    "Column": "ruzadeze._core",
    "Constr": "ruzadeze._core",
    "Env": "ruzadeze._core",
    "GenConstr": "ruzadeze._core",
    "GenExpr": "ruzadeze._core",
    "LinExpr": "ruzadeze._core",
    "NLConstr": "ruzadeze._core",
    "NLExpr": "ruzadeze._core",
    "ParamClass": "ruzadeze._core",
    "QConstr": "ruzadeze._core",
    "QuadExpr": "ruzadeze._core",
    "SOS": "ruzadeze._core",
    "TempConstr": "ruzadeze._core",
    "Var": "ruzadeze._core",
    "tupledict": "ruzadeze._core",
    "MConstr": "ruzadeze._ndexpr",
    "MGenConstr": "ruzadeze._ndexpr",
    "MLinExpr": "ruzadeze._ndexpr",
    "MNLConstr": "ruzadeze._ndexpr",
    "MNLExpr": "ruzadeze._ndexpr",
    "MQConstr": "ruzadeze._ndexpr",
    "MQuadExpr": "ruzadeze._ndexpr",
    "MVar": "ruzadeze._ndexpr",
    "concatenate": "ruzadeze._ndexpr",
    "hstack": "ruzadeze._ndexpr",
    "vstack": "ruzadeze._ndexpr",
    "Batch": "ruzadeze._batch",
    "Model": "ruzadeze._model",
}

__all__ = sorted([*_EXPORTS, "read"])


def read(filename, env=None):
    """Reads a model file (MPS or LP, possibly compressed) into a new Model of `env`, the default environment when None.

    Parameters:
        filename (str | bytes | os.PathLike[str]): the file: .mps or .lp, also compressed as .mps.gz or .lp.gz
        env (Env | None, default None): the environment of the new model

    Returns:
        Model: the model the file holds"""
    # The compiled modules a read needs are loaded by the first read and
    # kept for the next ones (an import statement costs more than a small
    # file's check). They are kept in one step, as one tuple: threads making
    # their first read together each find them whole or not at all.
    global _read_parts
    parts = _read_parts
    if parts is None:
        from ruzadeze._core import _readmodel, zoltra
        from ruzadeze._model import Model

        parts = _read_parts = (_readmodel, zoltra, Model)
    readmodel, zoltra, Model = parts
    if env is None:
        env = zoltra._getdefaultenv()
    return Model(cmodel=readmodel(env, _fsencode(filename)), env=env)


_read_parts = None


def __getattr__(name):
    module = _EXPORTS.get(name)
    if module is None:
        raise AttributeError(f"module 'ruzadeze' has no attribute '{name}'")
    value = getattr(importlib.import_module(module), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_EXPORTS))
