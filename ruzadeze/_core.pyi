# Type stubs of ruzadeze._core, checked against the built module by
# scripts/check-stubs.py.

from typing import Any


from ruzadeze._exception import ZoltraError as ZoltraError


class _Handle:
    """An element of a model (a variable, a constraint, ...); its attributes
    (for example X, LB, ConstrName) read and set through the model."""

    index: int

    def sameAs(self, other: Any) -> bool:
        """True when both handles name the same element of the same model."""

    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...

class Var(_Handle):
    """A variable of a model."""

    def __add__(self, other: Any) -> Any: ...
    def __radd__(self, other: Any) -> Any: ...
    def __sub__(self, other: Any) -> Any: ...
    def __rsub__(self, other: Any) -> Any: ...
    def __mul__(self, other: Any) -> Any: ...
    def __rmul__(self, other: Any) -> Any: ...
    def __truediv__(self, other: Any) -> Any: ...
    def __rtruediv__(self, other: Any) -> Any: ...
    def __pow__(self, other: Any) -> Any: ...
    def __rpow__(self, other: Any) -> Any: ...
    def __neg__(self) -> LinExpr: ...
    def __pos__(self) -> Var: ...
    def __eq__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __le__(self, other: Any) -> TempConstr: ...
    def __ge__(self, other: Any) -> TempConstr: ...

class Constr(_Handle):
    """A linear constraint of a model."""

class QConstr(_Handle):
    """A quadratic constraint of a model."""

class SOS(_Handle):
    """A special ordered set constraint of a model."""

class GenConstr(_Handle):
    """A general constraint of a model."""

class NLConstr(_Handle):
    """A nonlinear constraint of a model."""

class Env:
    """A solver environment: parameters, log, and the models made in it."""

    def __init__(self, *args, **kwargs) -> None: ...

    def start(self) -> Any: ...

    def dispose(self) -> None: ...

    def close(self) -> None: ...

    def __enter__(self) -> Any: ...

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> bool: ...

    def setParam(self, paramname: Any, newval: Any) -> None: ...

    def getParam(self, paramname: Any) -> Any: ...

    def resetParams(self) -> None: ...

    def readParams(self, filename: Any) -> None: ...

    def writeParams(self, filename: Any) -> None: ...

class zoltra:
    """The package's process-wide state: the default environment."""

class ParamClass:
    """
    Solver parameters of an environment as attributes: Params.TimeLimit = 10.
    """

    def __init__(self, env: Any) -> None: ...

    def __getattr__(self, name: str) -> Any: ...

    def __setattr__(self, name: str, value: Any) -> None: ...

    def __dir__(self) -> list: ...

class CallbackClass:
    """
    State of a solve's callback: the callback data and where code of the current invocation and the values fetched or given during it.
    """

    def __init__(self, model: Any, callback: Any) -> None: ...

__capi__: dict = ...

class LinExpr:
    """A linear expression: constant + sum of coefficient * Var."""

    def __repr__(self, /):
        """Return repr(self)."""

    __hash__: None = None

    def __str__(self, /):
        """Return str(self)."""

    def __lt__(self, value, /):
        """Return self<value."""

    def __le__(self, value, /):
        """Return self<=value."""

    def __eq__(self, value, /):
        """Return self==value."""

    def __ne__(self, value, /):
        """Return self!=value."""

    def __gt__(self, value, /):
        """Return self>value."""

    def __ge__(self, value, /):
        """Return self>=value."""

    def __add__(self, value, /):
        """Return self+value."""

    def __radd__(self, value, /):
        """Return value+self."""

    def __sub__(self, value, /):
        """Return self-value."""

    def __rsub__(self, value, /):
        """Return value-self."""

    def __mul__(self, value, /):
        """Return self*value."""

    def __rmul__(self, value, /):
        """Return value*self."""

    def __pow__(self, value, mod=None, /):
        """Return pow(self, value, mod)."""

    def __rpow__(self, value, mod=None, /):
        """Return pow(value, self, mod)."""

    def __neg__(self, /):
        """-self"""

    def __iadd__(self, value, /):
        """Return self+=value."""

    def __isub__(self, value, /):
        """Return self-=value."""

    def __imul__(self, value, /):
        """Return self*=value."""

    def __truediv__(self, value, /):
        """Return self/value."""

    def __rtruediv__(self, value, /):
        """Return value/self."""

    def __itruediv__(self, value, /):
        """Return self/=value."""

    def size(self) -> int: ...

    def getVar(self, i: int) -> Var: ...

    def getCoeff(self, i: int) -> float: ...

    def getConstant(self) -> float: ...

    def addConstant(self, c: float) -> None: ...

    def addTerms(self, coeffs: Any, vars: Any) -> None: ...

    def add(self, expr: Any, mult: float = 1.0) -> None: ...

    def remove(self, item: Any) -> None: ...

    def copy(self) -> LinExpr: ...

    def clear(self) -> None: ...

    def getValue(self) -> float: ...

class QuadExpr:
    """
    A quadratic expression: a linear part plus coefficient * Var * Var terms.
    """

    def __repr__(self, /):
        """Return repr(self)."""

    __hash__: None = None

    def __str__(self, /):
        """Return str(self)."""

    def __lt__(self, value, /):
        """Return self<value."""

    def __le__(self, value, /):
        """Return self<=value."""

    def __eq__(self, value, /):
        """Return self==value."""

    def __ne__(self, value, /):
        """Return self!=value."""

    def __gt__(self, value, /):
        """Return self>value."""

    def __ge__(self, value, /):
        """Return self>=value."""

    def __add__(self, value, /):
        """Return self+value."""

    def __radd__(self, value, /):
        """Return value+self."""

    def __sub__(self, value, /):
        """Return self-value."""

    def __rsub__(self, value, /):
        """Return value-self."""

    def __mul__(self, value, /):
        """Return self*value."""

    def __rmul__(self, value, /):
        """Return value*self."""

    def __pow__(self, value, mod=None, /):
        """Return pow(self, value, mod)."""

    def __rpow__(self, value, mod=None, /):
        """Return pow(value, self, mod)."""

    def __neg__(self, /):
        """-self"""

    def __iadd__(self, value, /):
        """Return self+=value."""

    def __isub__(self, value, /):
        """Return self-=value."""

    def __imul__(self, value, /):
        """Return self*=value."""

    def __truediv__(self, value, /):
        """Return self/value."""

    def __rtruediv__(self, value, /):
        """Return value/self."""

    def __itruediv__(self, value, /):
        """Return self/=value."""

    def size(self) -> int: ...

    def getCoeff(self, i: int) -> float: ...

    def getVar1(self, i: int) -> Var: ...

    def getVar2(self, i: int) -> Var: ...

    def getLinExpr(self) -> LinExpr: ...

    def getConstant(self) -> float: ...

    def addConstant(self, c: float) -> None: ...

    def addTerms(self, coeffs: Any, vars: Any, vars2: Any = None) -> None: ...

    def add(self, expr: Any, mult: float = 1.0) -> None: ...

    def remove(self, item: Any) -> None: ...

    def copy(self) -> QuadExpr: ...

    def clear(self) -> None: ...

    def getValue(self) -> float: ...

    def quadTerms(self) -> Any: ...

class GenExpr:
    """
    A general expression, which becomes a general constraint when a single variable is set equal to it.
    """

    __hash__: None = None

    def __lt__(self, value, /):
        """Return self<value."""

    def __le__(self, value, /):
        """Return self<=value."""

    def __eq__(self, value, /):
        """Return self==value."""

    def __ne__(self, value, /):
        """Return self!=value."""

    def __gt__(self, value, /):
        """Return self>value."""

    def __ge__(self, value, /):
        """Return self>=value."""

class NLExpr(GenExpr):
    """A nonlinear expression: one expression tree."""

    def __repr__(self, /):
        """Return repr(self)."""

    __hash__: None = None

    def __str__(self, /):
        """Return str(self)."""

    def __lt__(self, value, /):
        """Return self<value."""

    def __le__(self, value, /):
        """Return self<=value."""

    def __eq__(self, value, /):
        """Return self==value."""

    def __ne__(self, value, /):
        """Return self!=value."""

    def __gt__(self, value, /):
        """Return self>value."""

    def __ge__(self, value, /):
        """Return self>=value."""

    def __add__(self, value, /):
        """Return self+value."""

    def __radd__(self, value, /):
        """Return value+self."""

    def __sub__(self, value, /):
        """Return self-value."""

    def __rsub__(self, value, /):
        """Return value-self."""

    def __mul__(self, value, /):
        """Return self*value."""

    def __rmul__(self, value, /):
        """Return value*self."""

    def __pow__(self, value, mod=None, /):
        """Return pow(self, value, mod)."""

    def __rpow__(self, value, mod=None, /):
        """Return pow(value, self, mod)."""

    def __neg__(self, /):
        """-self"""

    def __truediv__(self, value, /):
        """Return self/value."""

    def __rtruediv__(self, value, /):
        """Return value/self."""

    def copy(self) -> NLExpr: ...

class TempConstr:
    """
    A constraint temporary: left side, sense and right side of a comparison.
    """

    def __repr__(self, /):
        """Return repr(self)."""

    def __bool__(self, /):
        """True if self else False"""

    def __rshift__(self, value, /):
        """Return self>>value."""

    def __rrshift__(self, value, /):
        """Return value>>self."""

class tupledict(dict):
    """
    A dict built from (key, value) pairs or a mapping, keyed by index tuples.
    """

    def setord(self, ord: Any) -> None: ...

class Column:
    """Coefficients of one variable in linear constraints."""

    def __repr__(self, /):
        """Return repr(self)."""

    def size(self) -> int: ...

    def getCoeff(self, i: int) -> float: ...

    def getConstr(self, i: int) -> Constr: ...

    def addTerms(self, coeffs: Any, constrs: Any) -> None: ...

    def remove(self, item: Any) -> None: ...

    def clear(self) -> None: ...

    def copy(self) -> Column: ...
