# Type stubs of ruzadeze._modelaid, checked against the built module by
# scripts/check-stubs.py.

from typing import Any
from ruzadeze import (
    Constr as Constr,
    GenConstr as GenConstr,
    QConstr as QConstr,
    SOS as SOS,
    Var as Var
)
from ruzadeze._core import NLExpr as NLExpr, tupledict as tupledict
from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._ndexpr import (
    MConstr as MConstr,
    MGenConstr as MGenConstr,
    MLinExpr as MLinExpr,
    MNLExpr as MNLExpr,
    MQConstr as MQConstr,
    MQuadExpr as MQuadExpr,
    MVar as MVar
)
from ruzadeze._ztr import ZTR as ZTR


def simplify_tuple(tup: Any) -> Any: ...
