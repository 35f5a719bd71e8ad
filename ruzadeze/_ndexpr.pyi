# Type stubs of ruzadeze._ndexpr, checked against the built module by
# scripts/check-stubs.py.

from typing import Any
from ruzadeze import (
    Constr as Constr,
    GenConstr as GenConstr,
    NLConstr as NLConstr,
    QConstr as QConstr,
    Var as Var
)
from ruzadeze._core import (
    GenExpr as GenExpr,
    NLExpr as NLExpr,
    TempConstr as TempConstr,
    _ExprTree as _ExprTree
)
from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._ztr import ZTR as ZTR


class MVar:
    """
    An n-dimensional array of model variables.

    Indexing, reshaping and transposing follow NumPy and give new MVar objects;
    arithmetic gives matrix expressions, comparisons give constraints, and the
    variables' attributes are read and written as whole arrays.
    """

    __array_priority__: int = 100

    def __init__(self, arr: Any) -> None: ...

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def copy(self) -> Any: ...

    def tolist(self) -> Any: ...

    @staticmethod
    def fromlist(varlist: Any) -> Any: ...

    @staticmethod
    def fromvar(var: Any) -> Any: ...

    @property
    @staticmethod
    def nl(arg: Any, /) -> Any: ...

    def transpose(self) -> Any: ...

    @property
    @staticmethod
    def T(arg: Any, /) -> Any: ...

    def reshape(self, *shape, order: Any = 'C') -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    def item(self) -> Any: ...

    def __getattr__(self, name: Any) -> Any: ...

    def __setattr__(self, name: Any, value: Any) -> None: ...

    def __mul__(self, other: Any) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    def __matmul__(self, other: Any) -> Any: ...

    def __add__(self, other: Any) -> Any: ...

    def __radd__(self, other: Any) -> Any: ...

    def __sub__(self, other: Any) -> Any: ...

    def __rsub__(self, other: Any) -> Any: ...

    def __rmul__(self, other: Any) -> Any: ...

    def __rmatmul__(self, other: Any) -> Any: ...

    def __neg__(self) -> Any: ...

    def __pos__(self) -> Any: ...

    def __truediv__(self, other: Any) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def sum(self, axis: Any = None) -> Any: ...

    def diagonal(self, offset: Any = 0, axis1: Any = 0, axis2: Any = 1) -> Any: ...

    def getAttr(self, attrname: Any) -> Any: ...

    def setAttr(self, attrname: Any, value: Any) -> None: ...

    def prefetchAttr(self, attrname: Any) -> None: ...

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    def __le__(self, rhs: Any) -> Any: ...

    def __ge__(self, rhs: Any) -> Any: ...

    def __eq__(self, rhs: Any) -> Any: ...

    def __ne__(self, rhs: Any) -> Any: ...

    __hash__: None = None

class MLinExpr:
    """
    An n-dimensional array of linear expressions over model variables.

    Shapes and broadcasting follow NumPy; arithmetic with numbers, arrays,
    variables and expressions gives new matrix expressions, and comparisons
    give constraints.
    """

    __array_priority__: int = 100

    def __init__(self, wraponly: Any = None, matmulparts: Any = None, b: Any = None) -> None: ...

    @classmethod
    def zeros(cls, shape: Any) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    def item(self) -> Any: ...

    def clear(self) -> None: ...

    def getConstant(self) -> Any: ...

    def copy(self) -> MLinExpr: ...

    def sum(self, axis: Any = None) -> MLinExpr: ...

    def getValue(self) -> Any: ...

    __hash__: None = None

class MQuadExpr:
    """An n-dimensional array of quadratic expressions over model variables."""

    __array_priority__: int = 100

    __hash__: None = None

class MConstr:
    """An n-dimensional array of linear constraints of a model."""

class MQConstr:
    """An n-dimensional array of quadratic constraints of a model."""

class MGenConstr:
    pass

def vstack(tup: Any) -> Any: ...

def hstack(tup: Any) -> Any: ...

def concatenate(tup: Any, axis: Any = 0) -> Any: ...

class MNLExpr:
    """An n-dimensional array of nonlinear expressions (expression trees)."""

    __array_priority__: int = 100

    __hash__: None = None

class MNLConstr:
    pass
