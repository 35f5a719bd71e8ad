# Type stubs of ruzadeze._ndexpr, checked against the built module by
# scripts/check-stubs.py.

from typing import Any, overload
from ruzadeze._core import LinExpr
from ruzadeze._core import QuadExpr
from numpy.typing import NDArray
import ruzadeze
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

    def __init__(self, arr: Any) -> None:
        """
        An array of variables over an array of Var handles.

        Parameters:
            arr (Any)
        """

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def copy(self) -> MVar:
        """
        A copy of the array (the same variables).

        Returns:
            MVar
        """

    def tolist(self) -> list[Var]:
        """
        The variables as a flat list.

        Returns:
            list[Var]
        """

    @staticmethod
    def fromlist(varlist: Any) -> MVar:
        """
        An array of the variables in a (nested) list.

        Parameters:
            varlist (Any)

        Returns:
            MVar
        """

    @staticmethod
    def fromvar(var: Var) -> MVar:
        """
        A zero-dimensional array of one variable.

        Parameters:
            var (Var)

        Returns:
            MVar
        """

    @property
    @staticmethod
    def nl(arg: Any, /) -> Any: ...

    def transpose(self) -> MVar:
        """
        The array with its axes reversed.

        Returns:
            MVar
        """

    @property
    @staticmethod
    def T(arg: Any, /) -> Any: ...

    def reshape(self, *shape: Any, order: str = 'C') -> MVar:
        """
        The same variables in another shape.

        Parameters:
            *shape (Any)
            order (str, default 'C')

        Returns:
            MVar
        """

    def __getitem__(self, obj: Any) -> Any: ...

    def item(self) -> Var:
        """
        The variable of a one-element array.

        Returns:
            Var
        """

    @property
    def LB(self) -> NDArray[Any]: ...
    @LB.setter
    def LB(self, value: Any) -> None: ...
    @property
    def UB(self) -> NDArray[Any]: ...
    @UB.setter
    def UB(self, value: Any) -> None: ...
    @property
    def Obj(self) -> NDArray[Any]: ...
    @Obj.setter
    def Obj(self, value: Any) -> None: ...
    @property
    def VType(self) -> NDArray[Any]: ...
    @VType.setter
    def VType(self, value: Any) -> None: ...
    @property
    def VarName(self) -> NDArray[Any]: ...
    @VarName.setter
    def VarName(self, value: Any) -> None: ...
    @property
    def X(self) -> NDArray[Any]: ...
    @property
    def Xn(self) -> NDArray[Any]: ...
    @property
    def RC(self) -> NDArray[Any]: ...
    @property
    def VBasis(self) -> NDArray[Any]: ...
    @VBasis.setter
    def VBasis(self, value: Any) -> None: ...
    @property
    def UnbdRay(self) -> NDArray[Any]: ...
    @property
    def Start(self) -> NDArray[Any]: ...
    @Start.setter
    def Start(self, value: Any) -> None: ...
    @property
    def VarHintVal(self) -> NDArray[Any]: ...
    @VarHintVal.setter
    def VarHintVal(self, value: Any) -> None: ...
    @property
    def VarHintPri(self) -> NDArray[Any]: ...
    @VarHintPri.setter
    def VarHintPri(self, value: Any) -> None: ...
    @property
    def BranchPriority(self) -> NDArray[Any]: ...
    @BranchPriority.setter
    def BranchPriority(self, value: Any) -> None: ...
    @property
    def Partition(self) -> NDArray[Any]: ...
    @Partition.setter
    def Partition(self, value: Any) -> None: ...
    @property
    def PWLObjCvx(self) -> NDArray[Any]: ...
    @PWLObjCvx.setter
    def PWLObjCvx(self, value: Any) -> None: ...
    @property
    def IISLBForce(self) -> NDArray[Any]: ...
    @IISLBForce.setter
    def IISLBForce(self, value: Any) -> None: ...
    @property
    def IISUBForce(self) -> NDArray[Any]: ...
    @IISUBForce.setter
    def IISUBForce(self, value: Any) -> None: ...
    @property
    def ScenNLB(self) -> NDArray[Any]: ...
    @ScenNLB.setter
    def ScenNLB(self, value: Any) -> None: ...
    @property
    def ScenNUB(self) -> NDArray[Any]: ...
    @ScenNUB.setter
    def ScenNUB(self, value: Any) -> None: ...
    @property
    def ScenNObj(self) -> NDArray[Any]: ...
    @ScenNObj.setter
    def ScenNObj(self, value: Any) -> None: ...
    @property
    def IISLB(self) -> NDArray[Any]: ...
    @property
    def IISUB(self) -> NDArray[Any]: ...
    @property
    def ObjN(self) -> NDArray[Any]: ...
    @ObjN.setter
    def ObjN(self, value: Any) -> None: ...
    @property
    def SAObjLow(self) -> NDArray[Any]: ...
    @property
    def SAObjUp(self) -> NDArray[Any]: ...
    @property
    def SALBLow(self) -> NDArray[Any]: ...
    @property
    def SALBUp(self) -> NDArray[Any]: ...
    @property
    def SAUBLow(self) -> NDArray[Any]: ...
    @property
    def SAUBUp(self) -> NDArray[Any]: ...

    @overload
    def __mul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: Any, /) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    @overload
    def __matmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __matmul__(self, other: Any, /) -> Any: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: Any, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: Any, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: Any, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: Any, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmatmul__(self, other: Any, /) -> Any: ...

    def __neg__(self) -> MLinExpr: ...

    def __pos__(self) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __truediv__(self, other: Any, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def sum(self, axis: int | None = None) -> MLinExpr:
        """
        Sum of the variables, in all or along one axis.

        Parameters:
            axis (int | None, default None)

        Returns:
            MLinExpr
        """

    def diagonal(self, offset: int = 0, axis1: int = 0, axis2: int = 1) -> MVar:
        """
        The variables on a diagonal.

        Parameters:
            offset (int, default 0)
            axis1 (int, default 0)
            axis2 (int, default 1)

        Returns:
            MVar
        """

    def getAttr(self, attrname: str) -> Any:
        """
        An attribute of every variable, as an array.

        Parameters:
            attrname (str)

        Returns:
            Any
        """

    def setAttr(self, attrname: str, value: Any) -> None:
        """
        Sets an attribute of every variable from a value or an array.

        Parameters:
            attrname (str)
            value (Any)
        """

    def prefetchAttr(self, attrname: str) -> None:
        """
        Reads an attribute of every variable ahead of use.

        Parameters:
            attrname (str)
        """

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __le__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __ge__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, rhs: Any) -> Any: ...

    __hash__: None = None

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MLinExpr:
    """
    An n-dimensional array of linear expressions over model variables.

    Shapes and broadcasting follow NumPy; arithmetic with numbers, arrays,
    variables and expressions gives new matrix expressions, and comparisons
    give constraints.
    """

    __array_priority__: int = 100

    def __init__(self, wraponly: Any = None, matmulparts: Any = None, b: Any = None) -> None:
        """
        An array of linear expressions.

        Parameters:
            wraponly (Any, default None)
            matmulparts (Any, default None)
            b (Any, default None)
        """

    @classmethod
    def zeros(cls, shape: Any) -> MLinExpr:
        """
        An array of empty linear expressions of the given shape.

        Parameters:
            shape (Any)

        Returns:
            MLinExpr
        """

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    def __repr__(self) -> Any: ...

    def item(self) -> LinExpr:
        """
        The expression of a one-element array.

        Returns:
            LinExpr
        """

    def __getitem__(self, obj: Any) -> Any: ...

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __le__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __ge__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, rhs: Any) -> Any: ...

    def clear(self) -> None:
        """Removes every term and constant."""

    def getConstant(self) -> Any:
        """
        The constants, as an array.

        Returns:
            Any
        """

    def copy(self) -> MLinExpr:
        """
        An independent copy.

        Returns:
            MLinExpr
        """

    def sum(self, axis: int | None = None) -> MLinExpr:
        """
        Sum of the expressions, in all or along one axis.

        Parameters:
            axis (int | None, default None)

        Returns:
            MLinExpr
        """

    def getValue(self) -> Any:
        """
        Values at the current solution, as an array.

        Returns:
            Any
        """

    @overload
    def __add__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: Any, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: Any, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: Any, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: Any, /) -> Any: ...

    def __isub__(self, other: Any) -> Any: ...

    def __iadd__(self, other: Any) -> Any: ...

    def __imul__(self, other: Any) -> Any: ...

    @overload
    def __mul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: Any, /) -> Any: ...

    @overload
    def __matmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __matmul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmatmul__(self, other: Any, /) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __truediv__(self, other: Any, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def __itruediv__(self, other: Any) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    def __neg__(self) -> MLinExpr: ...

    def __pos__(self) -> Any: ...

    __hash__: None = None

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MQuadExpr:
    """An n-dimensional array of quadratic expressions over model variables."""

    __array_priority__: int = 100

    def __init__(self, qearr: Any = None, quadparts: Any = None, ndle: Any = None) -> None:
        """
        An array of quadratic expressions.

        Parameters:
            qearr (Any, default None)
            quadparts (Any, default None)
            ndle (Any, default None)
        """

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    def item(self) -> QuadExpr:
        """
        The expression of a one-element array.

        Returns:
            QuadExpr
        """

    def __repr__(self) -> Any: ...

    @classmethod
    def zeros(cls, shape: Any) -> MQuadExpr:
        """
        An array of empty quadratic expressions of the given shape.

        Parameters:
            shape (Any)

        Returns:
            MQuadExpr
        """

    def __getitem__(self, obj: Any) -> Any: ...

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    def copy(self) -> MQuadExpr:
        """
        An independent copy.

        Returns:
            MQuadExpr
        """

    def clear(self) -> None:
        """Removes every term and constant."""

    def sum(self, axis: int | None = None) -> MQuadExpr:
        """
        Sum of the expressions, in all or along one axis.

        Parameters:
            axis (int | None, default None)

        Returns:
            MQuadExpr
        """

    def getValue(self) -> Any:
        """
        Values at the current solution, as an array.

        Returns:
            Any
        """

    def __iadd__(self, other: Any) -> Any: ...

    def __imul__(self, other: Any) -> Any: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: Any, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: Any, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: Any, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: Any, /) -> Any: ...

    def __isub__(self, other: Any) -> Any: ...

    @overload
    def __mul__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | QuadExpr | NLExpr | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | QuadExpr | NLExpr | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: Any, /) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __truediv__(self, other: Any, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def __itruediv__(self, other: Any) -> Any: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, rhs: Any) -> Any: ...

    def __pos__(self) -> Any: ...

    def __neg__(self) -> MQuadExpr: ...

    def __pow__(self, exponent: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    @overload
    def __matmul__(self, other: NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __matmul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __rmatmul__(self, other: Any, /) -> Any: ...

    __hash__: None = None

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MConstr:
    """An n-dimensional array of linear constraints of a model."""

    def __init__(self, constrarr: Any) -> None:
        """An array of linear constraints.

Parameters:
    constrarr (Any)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    @property
    def Sense(self) -> NDArray[Any]: ...
    @Sense.setter
    def Sense(self, value: Any) -> None: ...
    @property
    def RHS(self) -> NDArray[Any]: ...
    @RHS.setter
    def RHS(self, value: Any) -> None: ...
    @property
    def ConstrName(self) -> NDArray[Any]: ...
    @ConstrName.setter
    def ConstrName(self, value: Any) -> None: ...
    @property
    def Pi(self) -> NDArray[Any]: ...
    @property
    def Slack(self) -> NDArray[Any]: ...
    @property
    def CBasis(self) -> NDArray[Any]: ...
    @CBasis.setter
    def CBasis(self, value: Any) -> None: ...
    @property
    def FarkasDual(self) -> NDArray[Any]: ...
    @property
    def DStart(self) -> NDArray[Any]: ...
    @DStart.setter
    def DStart(self, value: Any) -> None: ...
    @property
    def Lazy(self) -> NDArray[Any]: ...
    @Lazy.setter
    def Lazy(self, value: Any) -> None: ...
    @property
    def IISConstrForce(self) -> NDArray[Any]: ...
    @IISConstrForce.setter
    def IISConstrForce(self, value: Any) -> None: ...
    @property
    def ScenNRHS(self) -> NDArray[Any]: ...
    @ScenNRHS.setter
    def ScenNRHS(self, value: Any) -> None: ...
    @property
    def IISConstr(self) -> NDArray[Any]: ...
    @property
    def SARHSLow(self) -> NDArray[Any]: ...
    @property
    def SARHSUp(self) -> NDArray[Any]: ...

    def item(self) -> Constr:
        """The constraint of a one-element array.

Returns:
    Constr"""

    def tolist(self) -> list[Constr]:
        """The constraints as a flat list.

Returns:
    list[Constr]"""

    @classmethod
    def fromlist(cls, constrlist: Any) -> MConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            constrlist (Any)

        Returns:
            MConstr
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str)

Returns:
    Any"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str)
    value (Any)"""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every constraint ahead of use.

Parameters:
    attrname (str)"""

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

class MQConstr:
    """An n-dimensional array of quadratic constraints of a model."""

    def __init__(self, qconstrarr: Any) -> None:
        """An array of quadratic constraints.

Parameters:
    qconstrarr (Any)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    @property
    def QCSense(self) -> NDArray[Any]: ...
    @QCSense.setter
    def QCSense(self, value: Any) -> None: ...
    @property
    def QCRHS(self) -> NDArray[Any]: ...
    @QCRHS.setter
    def QCRHS(self, value: Any) -> None: ...
    @property
    def QCName(self) -> NDArray[Any]: ...
    @QCName.setter
    def QCName(self, value: Any) -> None: ...
    @property
    def QCPi(self) -> NDArray[Any]: ...
    @property
    def QCSlack(self) -> NDArray[Any]: ...
    @property
    def IISQConstr(self) -> NDArray[Any]: ...
    @property
    def IISQConstrForce(self) -> NDArray[Any]: ...
    @IISQConstrForce.setter
    def IISQConstrForce(self, value: Any) -> None: ...

    def item(self) -> QConstr:
        """The constraint of a one-element array.

Returns:
    QConstr"""

    def tolist(self) -> list[QConstr]:
        """The constraints as a flat list.

Returns:
    list[QConstr]"""

    @classmethod
    def fromlist(cls, qconstrlist: Any) -> MQConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            qconstrlist (Any)

        Returns:
            MQConstr
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str)

Returns:
    Any"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str)
    value (Any)"""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every constraint ahead of use.

Parameters:
    attrname (str)"""

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

class MGenConstr:
    def __init__(self, constrarr: Any) -> None:
        """An array of general constraints.

Parameters:
    constrarr (Any)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    @property
    def GenConstrType(self) -> NDArray[Any]: ...
    @property
    def GenConstrName(self) -> NDArray[Any]: ...
    @GenConstrName.setter
    def GenConstrName(self, value: Any) -> None: ...
    @property
    def IISGenConstr(self) -> NDArray[Any]: ...
    @property
    def IISGenConstrForce(self) -> NDArray[Any]: ...
    @IISGenConstrForce.setter
    def IISGenConstrForce(self, value: Any) -> None: ...
    @property
    def FuncPieces(self) -> NDArray[Any]: ...
    @FuncPieces.setter
    def FuncPieces(self, value: Any) -> None: ...
    @property
    def FuncPieceError(self) -> NDArray[Any]: ...
    @FuncPieceError.setter
    def FuncPieceError(self, value: Any) -> None: ...
    @property
    def FuncPieceLength(self) -> NDArray[Any]: ...
    @FuncPieceLength.setter
    def FuncPieceLength(self, value: Any) -> None: ...
    @property
    def FuncPieceRatio(self) -> NDArray[Any]: ...
    @FuncPieceRatio.setter
    def FuncPieceRatio(self, value: Any) -> None: ...
    @property
    def FuncNonlinear(self) -> NDArray[Any]: ...
    @FuncNonlinear.setter
    def FuncNonlinear(self, value: Any) -> None: ...

    def item(self) -> GenConstr:
        """The constraint of a one-element array.

Returns:
    GenConstr"""

    def tolist(self) -> list[GenConstr]:
        """The constraints as a flat list.

Returns:
    list[GenConstr]"""

    @classmethod
    def fromlist(cls, genconstrlist: Any) -> MGenConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            genconstrlist (Any)

        Returns:
            MGenConstr
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str)

Returns:
    Any"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str)
    value (Any)"""

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

def vstack(tup: Any) -> Any:
    """
    Stacks arrays of variables or expressions row-wise.

    Parameters:
        tup (Any)

    Returns:
        Any
    """

def hstack(tup: Any) -> Any:
    """
    Stacks arrays of variables or expressions column-wise.

    Parameters:
        tup (Any)

    Returns:
        Any
    """

def concatenate(tup: Any, axis: int = 0) -> Any:
    """
    Joins a sequence of arrays of variables or expressions along an existing axis.

    Parameters:
        tup (Any)
        axis (int, default 0)

    Returns:
        Any
    """

class MNLExpr:
    """
    An n-dimensional array of nonlinear expressions: its cells are NLExpr objects, and it follows the concepts of NumPy's ndarray (shapes, indexing, broadcasting).
    """

    __array_priority__: int = 100

    __hash__: None = None

    def __init__(self, nlearr: Any) -> None:
        """
        An array of nonlinear expressions.

        Parameters:
            nlearr (Any)
        """

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    def item(self) -> NLExpr:
        """
        The expression of a one-element array.

        Returns:
            NLExpr
        """

    def __repr__(self) -> Any: ...

    def __neg__(self) -> MNLExpr: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: Any, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: Any, /) -> Any: ...

    def __iadd__(self, other: Any) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: Any, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: Any, /) -> Any: ...

    def __isub__(self, other: Any) -> Any: ...

    @overload
    def __mul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: Any, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: Any, /) -> Any: ...

    def __imul__(self, other: Any) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MNLExpr: ...
    @overload
    def __truediv__(self, other: Any, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def __itruediv__(self, other: Any) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    def __ipow__(self, other: Any) -> Any: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: Any, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, other: Any) -> Any: ...

    def __matmul__(self, other: Any) -> Any: ...

    def __rmatmul__(self, other: Any) -> Any: ...

    def sum(self, axis: int | None = None) -> MNLExpr:
        """
        Sum of the expressions, in all or along one axis.

        Parameters:
            axis (int | None, default None)

        Returns:
            MNLExpr
        """

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MNLConstr:
    def __init__(self, constrarr: Any) -> None:
        """An array of nonlinear constraints.

Parameters:
    constrarr (Any)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> Any: ...

    @property
    def NLConstrName(self) -> NDArray[Any]: ...
    @NLConstrName.setter
    def NLConstrName(self, value: Any) -> None: ...

    def item(self) -> NLConstr:
        """The constraint of a one-element array.

Returns:
    NLConstr"""

    def tolist(self) -> list[NLConstr]:
        """The constraints as a flat list.

Returns:
    list[NLConstr]"""

    @classmethod
    def fromlist(cls, nlconstrlist: Any) -> MNLConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            nlconstrlist (Any)

        Returns:
            MNLConstr
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str)

Returns:
    Any"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str)
    value (Any)"""

    @property
    @staticmethod
    def shape(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def size(arg: Any, /) -> Any: ...

    @property
    @staticmethod
    def ndim(arg: Any, /) -> Any: ...
