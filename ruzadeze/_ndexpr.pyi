# Type stubs of ruzadeze._ndexpr, checked against the built module by
# scripts/check-stubs.py.

from typing import Any, ClassVar, Protocol, SupportsFloat, overload
from ruzadeze._core import LinExpr
from ruzadeze._core import QuadExpr
from numpy.typing import NDArray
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
    TempConstr as TempConstr
)
from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._ztr import ZTR as ZTR


class _SparseMatrix(Protocol):
    """A SciPy sparse matrix or array."""

    @property
    def shape(self) -> tuple[int, ...]: ...
    def tocoo(self) -> Any: ...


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
            arr (Any): a NumPy array of Var handles (of one model)
        """

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def copy(self) -> MVar:
        """
        A copy of the array (the same variables).

        Returns:
            MVar: a new MVar over the same variables
        """

    def tolist(self) -> list[Var]:
        """
        The variables as a flat list.

        Returns:
            list[Var]: the variables, in the array's order (row by row)
        """

    @staticmethod
    def fromlist(varlist: Any) -> MVar:
        """
        An array of the variables in a (nested) list.

        Parameters:
            varlist (Any): a list, or nested lists, of Var handles

        Returns:
            MVar: an MVar of the lists' shape
        """

    @staticmethod
    def fromvar(var: Var) -> MVar:
        """
        A zero-dimensional array of one variable.

        Parameters:
            var (Var): the variable

        Returns:
            MVar: an MVar of shape ()
        """

    @property
    def nl(self) -> MNLExpr:
        """
        The variables as an array of nonlinear expressions.

        Returns:
            MNLExpr: an MNLExpr of the same shape
        """

    def transpose(self) -> MVar:
        """
        The array with its axes reversed.

        Returns:
            MVar: an MVar over the same variables, axes reversed
        """

    @property
    def T(self) -> MVar:
        """
        The array with its axes reversed (the same as transpose()).

        Returns:
            MVar: the transposed array
        """

    def reshape(self, *shape: Any, order: str = 'C') -> MVar:
        """
        The same variables in another shape.

        Parameters:
            *shape (Any): the new shape (ints, or one tuple); one length may be -1
            order (str, default 'C'): 'C' for row order, 'F' for column order

        Returns:
            MVar: an MVar over the same variables
        """

    def __getitem__(self, obj: Any) -> MVar:
        """
        The variables at an index or a slice, as an array (zero-dimensional for a single one).

        Parameters:
            obj (Any): an index, a slice or a tuple of them, as NumPy takes

        Returns:
            MVar: the selected variables
        """

    def item(self) -> Var:
        """
        The variable of a one-element array.

        Returns:
            Var: the one Var of the array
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
    def __mul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    @overload
    def __matmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __matmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __matmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __matmul__(self, other: _SparseMatrix, /) -> Any: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmatmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmatmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmatmul__(self, other: _SparseMatrix, /) -> Any: ...

    def __neg__(self) -> MLinExpr: ...

    def __pos__(self) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __truediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    def sum(self, axis: int | None = None) -> MLinExpr:
        """
        Sum of the variables, in all or along one axis.

        Parameters:
            axis (int | None, default None): the axis to sum along; all of them when None

        Returns:
            MLinExpr: the sums (shape () for all)
        """

    def diagonal(self, offset: int = 0, axis1: int = 0, axis2: int = 1) -> MVar:
        """
        The variables on a diagonal.

        Parameters:
            offset (int, default 0): the diagonal's offset from the main one
            axis1 (int, default 0): the first axis of the 2-D slices
            axis2 (int, default 1): the second axis

        Returns:
            MVar: the variables on that diagonal
        """

    def getAttr(self, attrname: str) -> Any:
        """
        An attribute of every variable, as an array.

        Parameters:
            attrname (str): the attribute's name (one of the catalogue's for these elements)

        Returns:
            Any: the values, as a NumPy array of the array's shape
        """

    def setAttr(self, attrname: str, value: Any) -> None:
        """
        Sets an attribute of every variable from a value or an array.

        Parameters:
            attrname (str): the attribute's name
            value (Any): one value for all, or an array of values that broadcasts to the array's shape
        """

    def prefetchAttr(self, attrname: str) -> None:
        """
        Reads an attribute of every variable ahead of use.

        Parameters:
            attrname (str): the attribute's name
        """

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

    @property
    def size(self) -> int:
        """
        The number of variables in the array.

        Returns:
            int: the product of its shape
        """

    @overload
    def __le__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, rhs: Any) -> Any: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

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
            wraponly (Any, default None): an array of LinExpr to wrap (the package's own use; arrays of expressions come from arithmetic on MVar)
            matmulparts (Any, default None): (sparse matrix, MVar) pairs whose products sum to the array (the package's own use)
            b (Any, default None): the constants added to those products
        """

    @classmethod
    def zeros(cls, shape: Any) -> MLinExpr:
        """
        An array of empty linear expressions of the given shape.

        Parameters:
            shape (Any): the array's shape (an int or a tuple)

        Returns:
            MLinExpr: an MLinExpr of that shape, every cell 0
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of expressions in the array.

        Returns:
            int: the product of its shape
        """

    def __repr__(self) -> Any: ...

    def item(self) -> LinExpr:
        """
        The expression of a one-element array.

        Returns:
            LinExpr: the one LinExpr of the array
        """

    def __getitem__(self, obj: Any) -> MLinExpr:
        """
        The expressions at an index or a slice, as an array (zero-dimensional for a single one).

        Parameters:
            obj (Any): an index, a slice or a tuple of them, as NumPy takes

        Returns:
            MLinExpr: the selected expressions
        """

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> TempConstr[MConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: QuadExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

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
            Any: the constants, as a NumPy array of the array's shape
        """

    def copy(self) -> MLinExpr:
        """
        An independent copy.

        Returns:
            MLinExpr: a new MLinExpr with the same cells
        """

    def sum(self, axis: int | None = None) -> MLinExpr:
        """
        Sum of the expressions, in all or along one axis.

        Parameters:
            axis (int | None, default None): the axis to sum along; all of them when None

        Returns:
            MLinExpr: the sums (shape () for all)
        """

    def getValue(self) -> Any:
        """
        Values at the current solution, as an array.

        Returns:
            Any: the values, as a NumPy array of the array's shape
        """

    @overload
    def __add__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __isub__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __isub__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __isub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __iadd__(self, other: float | Var | LinExpr | NDArray[Any] | MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __iadd__(self, other: QuadExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __iadd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __iadd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __imul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __imul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __imul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __imul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __mul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: QuadExpr | NLExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __matmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __matmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __matmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __matmul__(self, other: _SparseMatrix, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __rmatmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmatmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmatmul__(self, other: _SparseMatrix, /) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __truediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    @overload
    def __itruediv__(self, other: float | NDArray[Any], /) -> MLinExpr: ...
    @overload
    def __itruediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    def __neg__(self) -> MLinExpr: ...

    def __pos__(self) -> Any: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MQuadExpr:
    """An n-dimensional array of quadratic expressions over model variables."""

    __array_priority__: int = 100

    def __init__(self, qearr: Any = None, quadparts: Any = None, ndle: Any = None) -> None:
        """
        An array of quadratic expressions.

        Parameters:
            qearr (Any, default None): an array of QuadExpr to wrap (the package's own use; arrays of expressions come from arithmetic on MVar)
            quadparts (Any, default None): the quadratic parts as sparse matrices and MVar pairs (the package's own use)
            ndle (Any, default None): the linear parts, an MLinExpr of the array's shape
        """

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

    @property
    def size(self) -> int:
        """
        The number of expressions in the array.

        Returns:
            int: the product of its shape
        """

    def item(self) -> QuadExpr:
        """
        The expression of a one-element array.

        Returns:
            QuadExpr: the one QuadExpr of the array
        """

    def __repr__(self) -> Any: ...

    @classmethod
    def zeros(cls, shape: Any) -> MQuadExpr:
        """
        An array of empty quadratic expressions of the given shape.

        Parameters:
            shape (Any): the array's shape (an int or a tuple)

        Returns:
            MQuadExpr: an MQuadExpr of that shape, every cell 0
        """

    def __getitem__(self, obj: Any) -> MQuadExpr:
        """
        The expressions at an index or a slice, as an array (zero-dimensional for a single one).

        Parameters:
            obj (Any): an index, a slice or a tuple of them, as NumPy takes

        Returns:
            MQuadExpr: the selected expressions
        """

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    def copy(self) -> MQuadExpr:
        """
        An independent copy.

        Returns:
            MQuadExpr: a new MQuadExpr with the same cells
        """

    def clear(self) -> None:
        """Removes every term and constant."""

    def sum(self, axis: int | None = None) -> MQuadExpr:
        """
        Sum of the expressions, in all or along one axis.

        Parameters:
            axis (int | None, default None): the axis to sum along; all of them when None

        Returns:
            MQuadExpr: the sums (shape () for all)
        """

    def getValue(self) -> Any:
        """
        Values at the current solution, as an array.

        Returns:
            Any: the values, as a NumPy array of the array's shape
        """

    @overload
    def __iadd__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __iadd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __iadd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __imul__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __imul__(self, other: Var | LinExpr | QuadExpr | NLExpr | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __imul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __isub__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: NLExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __isub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __mul__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr | QuadExpr | NLExpr | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr | QuadExpr | NLExpr | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __truediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    @overload
    def __itruediv__(self, other: float | NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __itruediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: NLExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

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
    def __matmul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __matmul__(self, other: _SparseMatrix, /) -> Any: ...

    @overload
    def __rmatmul__(self, other: NDArray[Any], /) -> MQuadExpr: ...
    @overload
    def __rmatmul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmatmul__(self, other: _SparseMatrix, /) -> Any: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MConstr:
    """An n-dimensional array of linear constraints of a model."""

    def __init__(self, constrarr: Any) -> None:
        """An array of linear constraints.

Parameters:
    constrarr (Any): a NumPy array of the constraint handles (of one model)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> MConstr:
        """The constraints at an index or a slice, as an array (zero-dimensional for a single one).

Parameters:
    obj (Any): an index, a slice or a tuple of them, as NumPy takes

Returns:
    MConstr: the selected constraints"""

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
    Constr: the one Constr of the array"""

    def tolist(self) -> list[Constr]:
        """The constraints as a flat list.

Returns:
    list[Constr]: the constraints, in the array's order (row by row)"""

    @classmethod
    def fromlist(cls, constrlist: Any) -> MConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            constrlist (Any): a list, or nested lists, of Constr handles

        Returns:
            MConstr: an MConstr of the lists' shape
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str): the attribute's name (one of the catalogue's for these elements)

Returns:
    Any: the values, as a NumPy array of the array's shape"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str): the attribute's name
    value (Any): one value for all, or an array of values that broadcasts to the array's shape"""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every constraint ahead of use.

Parameters:
    attrname (str): the attribute's name"""

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of constraints in the array.

        Returns:
            int: the product of its shape
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

class MQConstr:
    """An n-dimensional array of quadratic constraints of a model."""

    def __init__(self, qconstrarr: Any) -> None:
        """An array of quadratic constraints.

Parameters:
    qconstrarr (Any): a NumPy array of QConstr handles (of one model)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> MQConstr:
        """The constraints at an index or a slice, as an array (zero-dimensional for a single one).

Parameters:
    obj (Any): an index, a slice or a tuple of them, as NumPy takes

Returns:
    MQConstr: the selected constraints"""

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
    QConstr: the one QConstr of the array"""

    def tolist(self) -> list[QConstr]:
        """The constraints as a flat list.

Returns:
    list[QConstr]: the constraints, in the array's order (row by row)"""

    @classmethod
    def fromlist(cls, qconstrlist: Any) -> MQConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            qconstrlist (Any): a list, or nested lists, of QConstr handles

        Returns:
            MQConstr: an MQConstr of the lists' shape
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str): the attribute's name (one of the catalogue's for these elements)

Returns:
    Any: the values, as a NumPy array of the array's shape"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str): the attribute's name
    value (Any): one value for all, or an array of values that broadcasts to the array's shape"""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every constraint ahead of use.

Parameters:
    attrname (str): the attribute's name"""

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of constraints in the array.

        Returns:
            int: the product of its shape
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

class MGenConstr:
    """An n-dimensional array of general constraints of a model."""

    def __init__(self, constrarr: Any) -> None:
        """An array of general constraints.

Parameters:
    constrarr (Any): a NumPy array of the constraint handles (of one model)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> MGenConstr:
        """The constraints at an index or a slice, as an array (zero-dimensional for a single one).

Parameters:
    obj (Any): an index, a slice or a tuple of them, as NumPy takes

Returns:
    MGenConstr: the selected constraints"""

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
    GenConstr: the one GenConstr of the array"""

    def tolist(self) -> list[GenConstr]:
        """The constraints as a flat list.

Returns:
    list[GenConstr]: the constraints, in the array's order (row by row)"""

    @classmethod
    def fromlist(cls, genconstrlist: Any) -> MGenConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            genconstrlist (Any): a list, or nested lists, of GenConstr handles

        Returns:
            MGenConstr: an MGenConstr of the lists' shape
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str): the attribute's name (one of the catalogue's for these elements)

Returns:
    Any: the values, as a NumPy array of the array's shape"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str): the attribute's name
    value (Any): one value for all, or an array of values that broadcasts to the array's shape"""

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of constraints in the array.

        Returns:
            int: the product of its shape
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

def vstack(tup: Any) -> Any:
    """
    Stacks arrays of variables or expressions row-wise.

    Parameters:
        tup (Any): the arrays to stack

    Returns:
        Any: the stacked array, of the most general kind among them
    """

def hstack(tup: Any) -> Any:
    """
    Stacks arrays of variables or expressions column-wise.

    Parameters:
        tup (Any): the arrays to stack

    Returns:
        Any: the stacked array, of the most general kind among them
    """

def concatenate(tup: Any, axis: int = 0) -> Any:
    """
    Joins a sequence of arrays of variables or expressions along an existing axis.

    Parameters:
        tup (Any): the arrays (MVar, MLinExpr, MQuadExpr or NumPy arrays), alike in shape but along `axis`
        axis (int, default 0): the axis along which they are joined

    Returns:
        Any: the joined array, of the most general kind among them
    """

class MNLExpr:
    """
    An n-dimensional array of nonlinear expressions: its cells are NLExpr objects, and it follows the concepts of NumPy's ndarray (shapes, indexing, broadcasting).
    """

    __array_priority__: int = 100

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __init__(self, nlearr: Any) -> None:
        """
        An array of nonlinear expressions.

        Parameters:
            nlearr (Any): a NumPy array of NLExpr
        """

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of expressions in the array.

        Returns:
            int: the product of its shape
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """

    def __getitem__(self, obj: Any) -> MNLExpr:
        """
        The expressions at an index or a slice, as an array (zero-dimensional for a single one).

        Parameters:
            obj (Any): an index, a slice or a tuple of them, as NumPy takes

        Returns:
            MNLExpr: the selected expressions
        """

    def __setitem__(self, obj: Any, value: Any) -> None: ...

    def item(self) -> NLExpr:
        """
        The expression of a one-element array.

        Returns:
            NLExpr: the one NLExpr of the array
        """

    def __repr__(self) -> Any: ...

    def __neg__(self) -> MNLExpr: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __iadd__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __iadd__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __isub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __isub__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __mul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __imul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __imul__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    @overload
    def __truediv__(self, other: float | NDArray[Any], /) -> MNLExpr: ...
    @overload
    def __truediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __rtruediv__(self, other: Any) -> Any: ...

    @overload
    def __itruediv__(self, other: float | NDArray[Any], /) -> MNLExpr: ...
    @overload
    def __itruediv__(self, other: SupportsFloat | _SparseMatrix, /) -> Any: ...

    def __pow__(self, other: Any) -> Any: ...

    def __rpow__(self, other: Any) -> Any: ...

    def __ipow__(self, other: Any) -> Any: ...

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...  # type: ignore[misc]
    @overload
    def __le__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NLExpr | NDArray[Any] | MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...  # type: ignore[misc]
    @overload
    def __ge__(self, other: SupportsFloat | _SparseMatrix, /) -> TempConstr: ...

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
            axis (int | None, default None): the axis to sum along; all of them when None

        Returns:
            MNLExpr: the sums (shape () for all)
        """

    def __array_function__(self, func: Any, types: Any, args: Any, kwargs: Any) -> Any: ...

    __array_ufunc__: None = None

class MNLConstr:
    """An n-dimensional array of nonlinear constraints of a model."""

    def __init__(self, constrarr: Any) -> None:
        """An array of nonlinear constraints.

Parameters:
    constrarr (Any): a NumPy array of the constraint handles (of one model)"""

    def __dir__(self) -> Any: ...

    def __repr__(self) -> Any: ...

    def __getitem__(self, obj: Any) -> MNLConstr:
        """The constraints at an index or a slice, as an array (zero-dimensional for a single one).

Parameters:
    obj (Any): an index, a slice or a tuple of them, as NumPy takes

Returns:
    MNLConstr: the selected constraints"""

    @property
    def NLConstrName(self) -> NDArray[Any]: ...
    @NLConstrName.setter
    def NLConstrName(self, value: Any) -> None: ...

    def item(self) -> NLConstr:
        """The constraint of a one-element array.

Returns:
    NLConstr: the one NLConstr of the array"""

    def tolist(self) -> list[NLConstr]:
        """The constraints as a flat list.

Returns:
    list[NLConstr]: the constraints, in the array's order (row by row)"""

    @classmethod
    def fromlist(cls, nlconstrlist: Any) -> MNLConstr:
        """
        An array of the constraints in a (nested) list.

        Parameters:
            nlconstrlist (Any): a list, or nested lists, of NLConstr handles

        Returns:
            MNLConstr: an MNLConstr of the lists' shape
        """

    def getAttr(self, attrname: str) -> Any:
        """An attribute of every constraint, as an array.

Parameters:
    attrname (str): the attribute's name (one of the catalogue's for these elements)

Returns:
    Any: the values, as a NumPy array of the array's shape"""

    def setAttr(self, attrname: str, value: Any) -> None:
        """Sets an attribute of every constraint from a value or an array.

Parameters:
    attrname (str): the attribute's name
    value (Any): one value for all, or an array of values that broadcasts to the array's shape"""

    @property
    def shape(self) -> tuple[int, ...]:
        """
        The array's shape.

        Returns:
            tuple[int, ...]: its length along each axis
        """

    @property
    def size(self) -> int:
        """
        The number of constraints in the array.

        Returns:
            int: the product of its shape
        """

    @property
    def ndim(self) -> int:
        """
        The array's number of axes.

        Returns:
            int: the length of its shape
        """
