# Type stubs of the package's public names, checked against __all__ by
# scripts/check-stubs.py.

"""ruzadeze: build and solve optimization models."""

import os

from ruzadeze._batch import Batch as Batch
from ruzadeze._core import (
    Column as Column,
    Constr as Constr,
    Env as Env,
    GenConstr as GenConstr,
    GenExpr as GenExpr,
    LinExpr as LinExpr,
    NLConstr as NLConstr,
    NLExpr as NLExpr,
    ParamClass as ParamClass,
    QConstr as QConstr,
    QuadExpr as QuadExpr,
    SOS as SOS,
    TempConstr as TempConstr,
    tupledict as tupledict,
    Var as Var,
)
from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._model import Model as Model
from ruzadeze._ndexpr import (
    concatenate as concatenate,
    hstack as hstack,
    MConstr as MConstr,
    MGenConstr as MGenConstr,
    MLinExpr as MLinExpr,
    MNLConstr as MNLConstr,
    MNLExpr as MNLExpr,
    MQConstr as MQConstr,
    MQuadExpr as MQuadExpr,
    MVar as MVar,
    vstack as vstack,
)
from ruzadeze._ztr import ZTR as ZTR

__all__ = [
    "Batch",
    "Column",
    "Constr",
    "Env",
    "GenConstr",
    "GenExpr",
    "LinExpr",
    "MConstr",
    "MGenConstr",
    "MLinExpr",
    "MNLConstr",
    "MNLExpr",
    "MQConstr",
    "MQuadExpr",
    "MVar",
    "Model",
    "NLConstr",
    "NLExpr",
    "ParamClass",
    "QConstr",
    "QuadExpr",
    "SOS",
    "TempConstr",
    "Var",
    "ZTR",
    "ZoltraError",
    "concatenate",
    "hstack",
    "read",
    "tupledict",
    "vstack",
]

def read(filename: str | bytes | os.PathLike[str], env: Env | None = None) -> Model:
    """Reads a model file (MPS or LP, possibly compressed) into a new Model of `env`, the default environment when None.

    Parameters:
        filename (str | bytes | os.PathLike[str]): the file: .mps or .lp, also compressed as .mps.gz or .lp.gz
        env (Env | None, default None): the environment of the new model

    Returns:
        Model: the model the file holds"""
