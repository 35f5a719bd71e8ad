# Type stubs of ruzadeze._core, checked against the built module by
# scripts/check-stubs.py.

from typing_extensions import disjoint_base
from typing import Any, ClassVar, Generic, Literal, Never, SupportsFloat, Self, final, overload
from ruzadeze._ndexpr import MConstr
from ruzadeze._ndexpr import MGenConstr
from ruzadeze._ndexpr import MLinExpr
from ruzadeze._ndexpr import MNLConstr
from ruzadeze._ndexpr import MNLExpr
from ruzadeze._ndexpr import MQConstr
from ruzadeze._ndexpr import MQuadExpr
from ruzadeze._ndexpr import MVar

from typing_extensions import TypeVar

# The constraint a temporary becomes; any when unknown.
_K = TypeVar("_K", default=Any)
# The values of a tupledict; any when unknown.
_V = TypeVar("_V", default=Any)


from ruzadeze._exception import ZoltraError as ZoltraError

class _BindingType(type):
    """The metaclass of the classes the binding library makes."""


class _Handle:
    """An element of a model (a variable, a constraint, ...); its attributes
    (for example X, LB, ConstrName) read and set through the model."""

    index: int

    def __new__(cls, cmodel: Any, index: int) -> Self: ...
    def __cindex__(self) -> int:
        """The element's index in the solver model."""
    def sameAs(self, other: Any, /) -> bool:
        """True when both handles name the same element of the same model."""

@final
class Var(_Handle):
    """A variable of a model.

    Its attributes are read and set as members (x.X, x.UB = 4.0) or with
    Model.getAttr and Model.setAttr:
      LB, UB, Obj, VType, VarName: bounds, cost, type and name
      X, Xn, RC, VBasis, UnbdRay: value, pool values, reduced cost, basis status, ray
      Start, VarHintVal, VarHintPri, BranchPriority, Partition: starts and hints
      SAObjLow, SAObjUp, SALBLow, SALBUp, SAUBLow, SAUBUp: sensitivity ranges
      IISLB, IISUB, IISLBForce, IISUBForce: membership in an IIS
      ObjN, PWLObjCvx, ScenNLB, ScenNUB, ScenNObj: further objectives and scenarios

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    LB: float
    UB: float
    Obj: float
    VType: str
    VarName: str
    @property
    def X(self) -> float: ...
    @property
    def Xn(self) -> float: ...
    @property
    def RC(self) -> float: ...
    VBasis: int
    @property
    def UnbdRay(self) -> float: ...
    Start: float
    VarHintVal: float
    VarHintPri: int
    BranchPriority: int
    Partition: int
    PWLObjCvx: int
    IISLBForce: int
    IISUBForce: int
    ScenNLB: float
    ScenNUB: float
    ScenNObj: float
    @property
    def IISLB(self) -> int: ...
    @property
    def IISUB(self) -> int: ...
    ObjN: float
    @property
    def SAObjLow(self) -> float: ...
    @property
    def SAObjUp(self) -> float: ...
    @property
    def SALBLow(self) -> float: ...
    @property
    def SALBUp(self) -> float: ...
    @property
    def SAUBLow(self) -> float: ...
    @property
    def SAUBUp(self) -> float: ...

    @overload
    def __add__(self, other: float | Var | LinExpr, /) -> LinExpr: ...
    @overload
    def __add__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __add__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __add__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __radd__(self, other: float | Var | LinExpr, /) -> LinExpr: ...
    @overload
    def __radd__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __radd__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __sub__(self, other: float | Var | LinExpr, /) -> LinExpr: ...
    @overload
    def __sub__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __sub__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __rsub__(self, other: float | Var | LinExpr, /) -> LinExpr: ...
    @overload
    def __rsub__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rsub__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __mul__(self, other: float, /) -> LinExpr: ...
    @overload
    def __mul__(self, other: Var | LinExpr, /) -> QuadExpr: ...
    @overload
    def __mul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __mul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __rmul__(self, other: float, /) -> LinExpr: ...
    @overload
    def __rmul__(self, other: Var | LinExpr, /) -> QuadExpr: ...
    @overload
    def __rmul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __truediv__(self, other: float, /) -> LinExpr: ...
    @overload
    def __truediv__(self, other: SupportsFloat, /) -> Any: ...
    def __rtruediv__(self, other: SupportsFloat, /) -> Any: ...
    @overload
    def __pow__(self, other: Literal[2], mod: None = None, /) -> QuadExpr: ...
    @overload
    def __pow__(self, other: SupportsFloat, mod: None = None, /) -> Any: ...
    def __rpow__(self, other: SupportsFloat, mod: None = None, /) -> Any: ...
    def __neg__(self) -> LinExpr: ...
    def __pos__(self) -> Var: ...
    @overload
    def __eq__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]: ...
    @overload
    def __eq__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __eq__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __eq__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...
    def __ne__(self, other: object, /) -> bool: ...
    @overload
    def __le__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]: ...
    @overload
    def __le__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __le__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __le__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __le__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat, /) -> TempConstr: ...
    @overload
    def __ge__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]: ...
    @overload
    def __ge__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __ge__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __ge__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __ge__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat, /) -> TempConstr: ...
    def __lt__(self, other: Never, /) -> bool: ...
    def __gt__(self, other: Never, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Constr(_Handle):
    """A linear constraint of a model.

    Its attributes are read and set as members (c.Pi, c.RHS = 2.0) or with
    Model.getAttr and Model.setAttr:
      RHS, Sense, ConstrName: right-hand side, sense and name
      Pi, Slack, CBasis, FarkasDual: dual value, slack, basis status, certificate
      DStart, Lazy: dual start and lazy flag
      SARHSLow, SARHSUp: sensitivity range of the right-hand side
      IISConstr, IISConstrForce: membership in an IIS
      ScenNRHS: right-hand side in a scenario

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    Sense: str
    RHS: float
    ConstrName: str
    @property
    def Pi(self) -> float: ...
    @property
    def Slack(self) -> float: ...
    CBasis: int
    @property
    def FarkasDual(self) -> float: ...
    DStart: float
    Lazy: int
    IISConstrForce: int
    ScenNRHS: float
    @property
    def IISConstr(self) -> int: ...
    @property
    def SARHSLow(self) -> float: ...
    @property
    def SARHSUp(self) -> float: ...

@final
class QConstr(_Handle):
    """A quadratic constraint of a model.

    Its attributes are read and set as members (q.QCPi, q.QCRHS = 2.0) or with
    Model.getAttr and Model.setAttr:
      QCRHS, QCSense, QCName: right-hand side, sense and name
      QCPi, QCSlack: dual value and slack
      IISQConstr, IISQConstrForce: membership in an IIS

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    QCSense: str
    QCRHS: float
    QCName: str
    @property
    def QCPi(self) -> float: ...
    @property
    def QCSlack(self) -> float: ...
    @property
    def IISQConstr(self) -> int: ...
    IISQConstrForce: int

@final
class SOS(_Handle):
    """A special ordered set constraint of a model.

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    @property
    def IISSOS(self) -> int: ...
    IISSOSForce: int

@final
class GenConstr(_Handle):
    """A general constraint of a model.

    Its attributes are read and set as members (g.GenConstrName) or with
    Model.getAttr and Model.setAttr:
      GenConstrName, GenConstrType: name and kind
      FuncNonlinear, FuncPieces, FuncPieceLength, FuncPieceError, FuncPieceRatio:
        how a function constraint is handled
      IISGenConstr, IISGenConstrForce: membership in an IIS

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    @property
    def GenConstrType(self) -> int: ...
    GenConstrName: str
    @property
    def IISGenConstr(self) -> int: ...
    IISGenConstrForce: int
    FuncPieces: int
    FuncPieceError: float
    FuncPieceLength: float
    FuncPieceRatio: float
    FuncNonlinear: int

@final
class NLConstr(_Handle):
    """A nonlinear constraint of a model.

    Its name is the attribute NLConstrName, read and set as a member or with
    Model.getAttr and Model.setAttr.

    Parameters:
        cmodel (Any): the model's solver handle (the package makes handles; users get them from the adders)
        index (int): the element's position in the model"""

    NLConstrName: str

@disjoint_base
class Env(metaclass=_BindingType):
    """A solver environment: parameters, log, and the models made in it."""

    def __init__(self, logfilename: str | None = None, empty: bool = False) -> None:
        """
        Creates an environment, started unless `empty` is true, logging to `logfilename` when given.

        Parameters:
            logfilename (str | None, default None): file the log is also written to
            empty (bool, default False): true to set parameters first and call start() after
        """

    def start(self) -> Env:
        """
        Starts an environment made with empty=True; returns it.

        Returns:
            Env: this environment, started
        """

    def dispose(self) -> None:
        """Frees the environment."""

    def close(self) -> None:
        """Frees the environment (the same as dispose)."""

    def __enter__(self) -> Env:
        """
        The environment itself, disposed of at the end of the with block.

        Returns:
            Env: this environment
        """

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> None:
        """
        Disposes of the environment at the end of a with block; an exception raised in the block goes on.

        Parameters:
            exc_type (Any): the type of the exception raised in the block, or None
            exc_value (Any): the exception, or None
            traceback (Any): its traceback, or None
        """

    def setParam(self, paramname: str, newval: Any) -> None:
        """
        Sets a parameter of the environment.

        Parameters:
            paramname (str): the parameter's name
            newval (Any): its new value
        """

    def getParam(self, paramname: str) -> Any:
        """
        Current value of a parameter of the environment.

        Parameters:
            paramname (str): the parameter's name

        Returns:
            Any: the parameter's value: an int, float or str
        """

    def resetParams(self) -> None:
        """Resets every parameter of the environment to its default."""

    def readParams(self, filename: str) -> None:
        """
        Reads parameter settings from a file.

        Parameters:
            filename (str): the parameter file (.prm): one name and value a line
        """

    def writeParams(self, filename: str) -> None:
        """
        Writes the parameters that differ from their defaults to a file.

        Parameters:
            filename (str): the parameter file (.prm) to write
        """

class zoltra:
    """The package's process-wide state: the default environment."""

class ParamClass:
    """
    Solver parameters of an environment as attributes: Params.TimeLimit = 10.
    """

    def __init__(self, env: Env) -> None:
        """
        Parameters of `env`, read and set as attributes.

        Parameters:
            env (Env): the environment whose parameters are read and set
        """

    OutputFlag: int
    LogToConsole: int
    LogFile: str
    TimeLimit: float
    MIPGap: float
    MIPGapAbs: float
    Threads: int
    NodeLimit: float
    IterationLimit: float
    SolutionLimit: int
    Seed: int
    Presolve: int
    Method: int
    FeasibilityTol: float
    OptimalityTol: float
    IntFeasTol: float
    UpdateMode: int
    LazyConstraints: int
    ObjNumber: int
    ScenarioNumber: int
    SolutionNumber: int
    DualReductions: int
    InfUnbdInfo: int
    NonConvex: int
    TuneTimeLimit: float
    TuneResults: int
    IISMethod: int
    FeasRelaxBigM: float
    Cutoff: float
    BestObjStop: float
    BestBdStop: float
    MIPFocus: int
    NumericFocus: int
    Heuristics: float
    Cuts: int
    ConcurrentMIP: int
    CSManager: str
    CSAuthToken: str
    ServerPassword: str
    JSONSolDetail: int
    ResultFile: str
    WorkLimit: float
    PoolSolutions: int
    PoolSearchMode: int
    PoolGap: float
    StartNumber: int
    NonlinearEngine: int
    BatchManager: str
    BatchFolder: str

    def __dir__(self) -> list[str]: ...

class CallbackClass:
    """
    State of a solve's callback: the callback data and where code of the current invocation and the values fetched or given during it.
    """

    def __init__(self, model: Any, callback: Any) -> None: ...

__capi__: dict[str, Any]

@disjoint_base
class LinExpr:
    """
    A linear expression: constant + sum of coefficient * Var.

    Parameters:
        arg1 (Any, default 0.0): a number, a Var, a LinExpr, a list of coefficients (with arg2 the variables), or a list of (coefficient, Var) pairs
        arg2 (Any, default None): the variables of the coefficients in arg1, or one Var when arg1 is its coefficient
    """

    def __new__(cls, arg1: Any = 0.0, arg2: Any = None, /) -> Self: ...

    def __repr__(self, /) -> str:
        """Return repr(self)."""

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __str__(self, /) -> str:
        """Return str(self)."""

    def __lt__(self, other: Never, /) -> bool:
        """Return self<value."""

    @overload
    def __le__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]:
        """Return self<=value."""
    @overload
    def __le__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __le__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __le__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __le__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]:
        """Return self==value."""
    @overload
    def __eq__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __eq__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __eq__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __eq__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""

    def __gt__(self, other: Never, /) -> bool:
        """Return self>value."""

    @overload
    def __ge__(self, other: float | Var | LinExpr, /) -> TempConstr[Constr]:
        """Return self>=value."""
    @overload
    def __ge__(self, other: QuadExpr, /) -> TempConstr[QConstr]: ...
    @overload
    def __ge__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __ge__(self, other: MVar | MLinExpr, /) -> TempConstr[MConstr]: ...
    @overload
    def __ge__(self, other: MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __add__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return self+value."""
    @overload
    def __add__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __add__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __add__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __add__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return value+self."""
    @overload
    def __radd__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __radd__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __radd__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __radd__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return self-value."""
    @overload
    def __sub__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __sub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __sub__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __sub__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return value-self."""
    @overload
    def __rsub__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __rsub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rsub__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __rsub__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __mul__(self, other: float, /) -> LinExpr:
        """Return self*value."""
    @overload
    def __mul__(self, other: Var | LinExpr, /) -> QuadExpr: ...
    @overload
    def __mul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __mul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __mul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rmul__(self, other: float, /) -> LinExpr:
        """Return value*self."""
    @overload
    def __rmul__(self, other: Var | LinExpr, /) -> QuadExpr: ...
    @overload
    def __rmul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rmul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __rmul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __pow__(self, other: Literal[2], mod: None = None, /) -> QuadExpr:
        """Return pow(self, value, mod)."""
    @overload
    def __pow__(self, other: SupportsFloat, mod: None = None, /) -> Any: ...

    def __rpow__(self, other: SupportsFloat, mod: None = None, /) -> Any:
        """Return pow(value, self, mod)."""

    def __neg__(self) -> LinExpr:
        """-self"""

    @overload
    def __iadd__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return self+=value."""
    @overload
    def __iadd__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __iadd__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __iadd__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __iadd__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __iadd__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __iadd__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __isub__(self, other: float | Var | LinExpr, /) -> LinExpr:
        """Return self-=value."""
    @overload
    def __isub__(self, other: QuadExpr, /) -> QuadExpr: ...
    @overload
    def __isub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __isub__(self, other: MVar | MLinExpr, /) -> MLinExpr: ...
    @overload
    def __isub__(self, other: MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __isub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __imul__(self, other: float, /) -> LinExpr:
        """Return self*=value."""
    @overload
    def __imul__(self, other: Var | LinExpr, /) -> QuadExpr: ...
    @overload
    def __imul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __imul__(self, other: MVar | MLinExpr, /) -> MQuadExpr: ...
    @overload
    def __imul__(self, other: MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __imul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __truediv__(self, other: float, /) -> LinExpr:
        """Return self/value."""
    @overload
    def __truediv__(self, other: SupportsFloat, /) -> Any: ...

    def __rtruediv__(self, other: SupportsFloat, /) -> Any:
        """Return value/self."""

    @overload
    def __itruediv__(self, other: float, /) -> LinExpr:
        """Return self/=value."""
    @overload
    def __itruediv__(self, other: SupportsFloat, /) -> Any: ...

    def size(self, /) -> int:
        """Number of terms.

        Returns:
            int: the number of terms (a variable may occur in several)"""

    def getVar(self, i: int, /) -> Var:
        """Variable of term i.

        Parameters:
            i (int): the term's position, from 0

        Returns:
            Var: the term's variable"""

    def getCoeff(self, i: int, /) -> float:
        """Coefficient of term i.

        Parameters:
            i (int): the term's position, from 0

        Returns:
            float: the term's coefficient"""

    def getConstant(self, /) -> float:
        """The constant.

        Returns:
            float: the constant term"""

    def addConstant(self, c: float, /) -> None:
        """Adds a number to the constant.

        Parameters:
            c (float): the number added"""

    def addTerms(self, coeffs: Any, vars: Any, /) -> None:
        """Appends terms: one coefficient and variable, or lists of them.

        Parameters:
            coeffs (Any): one coefficient, or a list of them
            vars (Any): one Var, or a list of them as long as coeffs"""

    def add(self, expr: Any, mult: float = 1.0) -> None:
        """Adds mult times expr in place.

        Parameters:
            expr (Any): a number, Var or LinExpr
            mult (float, default 1.0): the factor expr is multiplied by"""

    def remove(self, item: Any, /) -> None:
        """Removes term i, or every term of a Var.

        Parameters:
            item (Any): a term's position, or a Var whose terms all go"""

    def copy(self, /) -> LinExpr:
        """An independent copy.

        Returns:
            LinExpr: a new LinExpr with the same terms and constant"""

    def clear(self, /) -> None:
        """Removes every term and the constant."""

    def getValue(self, /) -> float:
        """Value at the current solution.

        Returns:
            float: the expression's value at the last solution's variable values"""

@disjoint_base
class QuadExpr:
    """
    A quadratic expression: a linear part plus coefficient * Var * Var terms.

    Parameters:
        expr (Any, default 0.0): a number, a Var, a LinExpr or a QuadExpr to start from
    """

    def __new__(cls, expr: Any = 0.0, /) -> Self: ...

    def __repr__(self, /) -> str:
        """Return repr(self)."""

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __str__(self, /) -> str:
        """Return str(self)."""

    def __lt__(self, other: Never, /) -> bool:
        """Return self<value."""

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr, /) -> TempConstr[QConstr]:
        """Return self<=value."""
    @overload
    def __le__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __le__(self, other: MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __le__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | QuadExpr, /) -> TempConstr[QConstr]:
        """Return self==value."""
    @overload
    def __eq__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __eq__(self, other: MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __eq__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""

    def __gt__(self, other: Never, /) -> bool:
        """Return self>value."""

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr, /) -> TempConstr[QConstr]:
        """Return self>=value."""
    @overload
    def __ge__(self, other: NLExpr, /) -> TempConstr[NLConstr]: ...
    @overload
    def __ge__(self, other: MVar | MLinExpr | MQuadExpr, /) -> TempConstr[MQConstr]: ...
    @overload
    def __ge__(self, other: MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return self+value."""
    @overload
    def __add__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __add__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __add__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return value+self."""
    @overload
    def __radd__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __radd__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __radd__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return self-value."""
    @overload
    def __sub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __sub__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __sub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return value-self."""
    @overload
    def __rsub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rsub__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __rsub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __mul__(self, other: float, /) -> QuadExpr:
        """Return self*value."""
    @overload
    def __mul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __mul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rmul__(self, other: float, /) -> QuadExpr:
        """Return value*self."""
    @overload
    def __rmul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __rmul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat, /) -> Any: ...

    def __pow__(self, other: SupportsFloat, mod: None = None, /) -> Any:
        """Return pow(self, value, mod)."""

    def __rpow__(self, other: SupportsFloat, mod: None = None, /) -> Any:
        """Return pow(value, self, mod)."""

    def __neg__(self) -> QuadExpr:
        """-self"""

    @overload
    def __iadd__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return self+=value."""
    @overload
    def __iadd__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __iadd__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __iadd__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __iadd__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __isub__(self, other: float | Var | LinExpr | QuadExpr, /) -> QuadExpr:
        """Return self-=value."""
    @overload
    def __isub__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __isub__(self, other: MVar | MLinExpr | MQuadExpr, /) -> MQuadExpr: ...
    @overload
    def __isub__(self, other: MNLExpr, /) -> MNLExpr: ...
    @overload
    def __isub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __imul__(self, other: float, /) -> QuadExpr:
        """Return self*=value."""
    @overload
    def __imul__(self, other: NLExpr, /) -> NLExpr: ...
    @overload
    def __imul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __imul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __truediv__(self, other: float, /) -> QuadExpr:
        """Return self/value."""
    @overload
    def __truediv__(self, other: SupportsFloat, /) -> Any: ...

    def __rtruediv__(self, other: SupportsFloat, /) -> Any:
        """Return value/self."""

    @overload
    def __itruediv__(self, other: float, /) -> QuadExpr:
        """Return self/=value."""
    @overload
    def __itruediv__(self, other: SupportsFloat, /) -> Any: ...

    def size(self, /) -> int:
        """Number of quadratic terms.

        Returns:
            int: the number of quadratic terms"""

    def getCoeff(self, i: int, /) -> float:
        """Coefficient of quadratic term i.

        Parameters:
            i (int): the quadratic term's position, from 0

        Returns:
            float: the quadratic term's coefficient"""

    def getVar1(self, i: int, /) -> Var:
        """First variable of quadratic term i.

        Parameters:
            i (int): the quadratic term's position, from 0

        Returns:
            Var: the term's first variable"""

    def getVar2(self, i: int, /) -> Var:
        """Second variable of quadratic term i.

        Parameters:
            i (int): the quadratic term's position, from 0

        Returns:
            Var: the term's second variable"""

    def getLinExpr(self, /) -> LinExpr:
        """The linear part (the object itself).

        Returns:
            LinExpr: the linear part and constant"""

    def getConstant(self, /) -> float:
        """The constant of the linear part.

        Returns:
            float: the constant term"""

    def addConstant(self, c: float, /) -> None:
        """Adds a number to the constant.

        Parameters:
            c (float): the number added"""

    def addTerms(self, coeffs: Any, vars: Any, vars2: Any = None, /) -> None:
        """Appends linear terms, or quadratic terms when a second list of variables is given.

        Parameters:
            coeffs (Any): one coefficient, or a list of them
            vars (Any): one Var, or a list as long as coeffs
            vars2 (Any, default None): the second variables of quadratic terms; linear terms when None"""

    def add(self, expr: Any, mult: float = 1.0) -> None:
        """Adds mult times expr in place.

        Parameters:
            expr (Any): a number, Var, LinExpr or QuadExpr
            mult (float, default 1.0): the factor expr is multiplied by"""

    def remove(self, item: Any, /) -> None:
        """Removes quadratic term i, or every term of a Var.

        Parameters:
            item (Any): a quadratic term's position, or a Var whose terms all go"""

    def copy(self, /) -> QuadExpr:
        """An independent copy.

        Returns:
            QuadExpr: a new QuadExpr with the same terms"""

    def clear(self, /) -> None:
        """Removes every term and the constant."""

    def getValue(self, /) -> float:
        """Value at the current solution.

        Returns:
            float: the expression's value at the last solution's variable values"""

    def quadTerms(self, /) -> list[tuple[float, Var, Var]]:
        """The quadratic terms as (coefficient, var1, var2) triples.

        Returns:
            list[tuple[float, Var, Var]]: one (coefficient, var1, var2) triple per quadratic term, in order"""

class GenExpr:
    """
    A general expression, which becomes a general constraint when a single variable is set equal to it.
    """

    def __new__(cls) -> Self: ...

    __hash__: ClassVar[None]  # type: ignore[assignment]

    def __lt__(self, other: Never, /) -> bool:
        """Return self<value."""

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> TempConstr:
        """Return self<=value."""
    @overload
    def __le__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr: ...
    @overload
    def __le__(self, other: SupportsFloat, /) -> TempConstr: ...

    def __eq__(self, other: object, /) -> Any:
        """Return self==value."""

    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""

    def __gt__(self, other: Never, /) -> bool:
        """Return self>value."""

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> TempConstr:
        """Return self>=value."""
    @overload
    def __ge__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr: ...
    @overload
    def __ge__(self, other: SupportsFloat, /) -> TempConstr: ...

@disjoint_base
class NLExpr(GenExpr):
    """
    A nonlinear expression: one expression tree.

    Parameters:
        tree (Any): the expression tree the package built from an operation on variables or expressions
    """

    def __new__(cls, tree: Any) -> Self: ...

    def __repr__(self, /) -> str:
        """Return repr(self)."""

    __hash__: ClassVar[None]

    def __str__(self, /) -> str:
        """Return str(self)."""

    def __lt__(self, other: Never, /) -> bool:
        """Return self<value."""

    @overload
    def __le__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> TempConstr[NLConstr]:
        """Return self<=value."""
    @overload
    def __le__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __le__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __eq__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> TempConstr[NLConstr]:
        """Return self==value."""
    @overload
    def __eq__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __eq__(self, other: object, /) -> Any: ...

    def __ne__(self, other: object, /) -> bool:
        """Return self!=value."""

    def __gt__(self, other: Never, /) -> bool:
        """Return self>value."""

    @overload
    def __ge__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> TempConstr[NLConstr]:
        """Return self>=value."""
    @overload
    def __ge__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> TempConstr[MNLConstr]: ...
    @overload
    def __ge__(self, other: SupportsFloat, /) -> TempConstr: ...

    @overload
    def __add__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return self+value."""
    @overload
    def __add__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __add__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __radd__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return value+self."""
    @overload
    def __radd__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __radd__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __sub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return self-value."""
    @overload
    def __sub__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __sub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rsub__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return value-self."""
    @overload
    def __rsub__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rsub__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __mul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return self*value."""
    @overload
    def __mul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __mul__(self, other: SupportsFloat, /) -> Any: ...

    @overload
    def __rmul__(self, other: float | Var | LinExpr | QuadExpr | NLExpr, /) -> NLExpr:
        """Return value*self."""
    @overload
    def __rmul__(self, other: MVar | MLinExpr | MQuadExpr | MNLExpr, /) -> MNLExpr: ...
    @overload
    def __rmul__(self, other: SupportsFloat, /) -> Any: ...

    def __pow__(self, other: SupportsFloat, mod: None = None, /) -> Any:
        """Return pow(self, value, mod)."""

    def __rpow__(self, other: SupportsFloat, mod: None = None, /) -> Any:
        """Return pow(value, self, mod)."""

    def __neg__(self) -> NLExpr:
        """-self"""

    @overload
    def __truediv__(self, other: float, /) -> NLExpr:
        """Return self/value."""
    @overload
    def __truediv__(self, other: SupportsFloat, /) -> Any: ...

    def __rtruediv__(self, other: SupportsFloat, /) -> Any:
        """Return value/self."""

    def copy(self, /) -> NLExpr:
        """A new NLExpr with the same tree.

        Returns:
            NLExpr: a new NLExpr with the same tree"""

@disjoint_base
class TempConstr(Generic[_K]):
    """
    A constraint temporary: left side, sense and right side of a comparison.

    Parameters:
        lhs (Any): the left side (a number or an expression)
        sense (str): '<', '>' or '='
        rhs (Any): the right side (a number or an expression)
    """

    def __new__(cls, lhs: Any, sense: str, rhs: Any) -> Self: ...

    def __repr__(self, /) -> str:
        """Return repr(self)."""

    def __bool__(self, /) -> bool:
        """True if self else False"""

    @overload
    def __rshift__(self: TempConstr[MConstr], other: TempConstr[Constr] | TempConstr[MConstr], /) -> TempConstr[MGenConstr]:
        """Return self>>value."""
    @overload
    def __rshift__(self: TempConstr[Constr], other: TempConstr[MConstr], /) -> TempConstr[MGenConstr]: ...
    @overload
    def __rshift__(self: TempConstr[Constr], other: TempConstr[Constr], /) -> TempConstr[GenConstr]: ...
    @overload
    def __rshift__(self, other: Any, /) -> TempConstr: ...

    def __rrshift__(self, other: Never, /) -> TempConstr:
        """Return value>>self."""

class tupledict(dict[Any, _V]):
    """
    A dict built from (key, value) pairs or a mapping, keyed by index tuples.

    Parameters:
        items (Any, default ()): (key, value) pairs or a mapping, as dict takes them
        **kwargs (Any): more entries, keyed by name
    """

    def __new__(cls, items: Any = (), /, **kwargs: Any) -> Self: ...

    def setord(self, keys: Any, /) -> None:
        """Fixes the order in which the keys are listed.

        Parameters:
            keys (Any): every key of the dict, in the order to list them"""

@disjoint_base
class Column:
    """
    Coefficients of one variable in linear constraints.

    Parameters:
        coeffs (Any, default None): one coefficient, or a list of them; an empty column when None
        constrs (Any, default None): one Constr, or a list as long as coeffs
    """

    def __new__(cls, coeffs: Any = None, constrs: Any = None) -> Self: ...

    def __repr__(self, /) -> str:
        """Return repr(self)."""

    def size(self, /) -> int:
        """Number of terms.

        Returns:
            int: the number of terms"""

    def getCoeff(self, i: int, /) -> float:
        """Coefficient of term i.

        Parameters:
            i (int): the term's position, from 0

        Returns:
            float: the term's coefficient"""

    def getConstr(self, i: int, /) -> Constr:
        """Constraint of term i.

        Parameters:
            i (int): the term's position, from 0

        Returns:
            Constr: the term's constraint"""

    def addTerms(self, coeffs: Any, constrs: Any, /) -> None:
        """Appends terms: one coefficient and constraint, or lists of them.

        Parameters:
            coeffs (Any): one coefficient, or a list of them
            constrs (Any): one Constr, or a list as long as coeffs"""

    def remove(self, item: Any, /) -> None:
        """Removes term i, or every term of a constraint.

        Parameters:
            item (Any): a term's position, or a Constr whose terms all go"""

    def clear(self, /) -> None:
        """Removes every term."""

    def copy(self, /) -> Column:
        """An independent copy.

        Returns:
            Column: a new Column with the same terms"""
