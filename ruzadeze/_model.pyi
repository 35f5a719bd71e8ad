# Type stubs of ruzadeze._model, checked against the built module by
# scripts/check-stubs.py.

import os
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, overload
from ruzadeze._core import LinExpr
from ruzadeze._core import QuadExpr
from numpy.typing import NDArray
from ruzadeze import (
    Constr as Constr,
    GenConstr as GenConstr,
    NLConstr as NLConstr,
    QConstr as QConstr,
    SOS as SOS,
    Var as Var
)
from ruzadeze._core import (
    CallbackClass as CallbackClass,
    Column as Column,
    Env as Env,
    GenExpr as GenExpr,
    NLExpr as NLExpr,
    ParamClass as ParamClass,
    TempConstr as TempConstr,
    tupledict as tupledict,
    zoltra as zoltra
)
from ruzadeze._exception import ZoltraError as ZoltraError
from ruzadeze._ndexpr import (
    MConstr as MConstr,
    MGenConstr as MGenConstr,
    MLinExpr as MLinExpr,
    MNLConstr as MNLConstr,
    MNLExpr as MNLExpr,
    MQConstr as MQConstr,
    MQuadExpr as MQuadExpr,
    MVar as MVar
)
from ruzadeze._ztr import ZTR as ZTR


class Model:
    """
    Model: an optimization model of the solver library. Holds variables, constraints and an objective; solve it with optimize().
    """

    def __new__(cls, name: str = '', env: Env | None = None, cmodel: Any = None) -> Model: ...

    def __init__(self, name: str = '', env: Env | None = None, cmodel: Any = None) -> None:
        """Creates an empty model named `name` in `env`, the default environment when None.

Parameters:
    name (str, default ''): the model's name
    env (Env | None, default None): the environment it takes its parameters from
    cmodel (Any, default None): a solver model to wrap (the package's own use, by read and copy); a new empty one when None"""

    def __dir__(self) -> list[str]:
        """The model's methods and attributes, its solver attributes included.

Returns:
    list[str]: the names, sorted"""

    def dispose(self) -> None:
        """Frees the model; its handles stop working."""

    def close(self) -> None:
        """Frees the model (the same as dispose)."""

    def __enter__(self) -> Model:
        """The model itself, disposed of at the end of the with block.

Returns:
    Model: this model"""

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> None:
        """Disposes of the model at the end of a with block; an exception raised in the block goes on.

Parameters:
    exc_type (Any): the type of the exception raised in the block, or None
    exc_value (Any): the exception, or None
    traceback (Any): its traceback, or None"""

    def __repr__(self) -> str:
        """A short description: the model's kind, name, size and parameter changes.

Returns:
    str: the description"""

    def display(self, obj: Any = None) -> None:
        """Prints the model, or one of its elements, in a readable form.

Parameters:
    obj (Any, default None): a Var, Constr or other element to print; the whole model when None"""

    Params: ParamClass
    params: ParamClass
    @property
    def NumVars(self) -> int: ...
    @property
    def NumConstrs(self) -> int: ...
    @property
    def NumSOS(self) -> int: ...
    @property
    def NumQConstrs(self) -> int: ...
    @property
    def NumGenConstrs(self) -> int: ...
    @property
    def NumNLConstrs(self) -> int: ...
    @property
    def NumNZs(self) -> int: ...
    @property
    def DNumNZs(self) -> float: ...
    @property
    def NumQNZs(self) -> int: ...
    @property
    def NumQCNZs(self) -> int: ...
    @property
    def NumIntVars(self) -> int: ...
    @property
    def NumBinVars(self) -> int: ...
    @property
    def NumPWLObjVars(self) -> int: ...
    @property
    def NumObj(self) -> int: ...
    ModelName: str
    ModelSense: int
    ObjCon: float
    @property
    def IsMIP(self) -> int: ...
    @property
    def IsQP(self) -> int: ...
    @property
    def IsQCP(self) -> int: ...
    @property
    def IsNLP(self) -> int: ...
    @property
    def IsMultiObj(self) -> int: ...
    @property
    def Fingerprint(self) -> int: ...
    @property
    def MaxCoeff(self) -> float: ...
    @property
    def MinCoeff(self) -> float: ...
    @property
    def MaxBound(self) -> float: ...
    @property
    def MinBound(self) -> float: ...
    @property
    def MaxObjCoeff(self) -> float: ...
    @property
    def MinObjCoeff(self) -> float: ...
    @property
    def MaxRHS(self) -> float: ...
    @property
    def MinRHS(self) -> float: ...
    @property
    def MaxQCCoeff(self) -> float: ...
    @property
    def MinQCCoeff(self) -> float: ...
    @property
    def MaxQCLCoeff(self) -> float: ...
    @property
    def MinQCLCoeff(self) -> float: ...
    @property
    def MaxQCRHS(self) -> float: ...
    @property
    def MinQCRHS(self) -> float: ...
    @property
    def MaxQObjCoeff(self) -> float: ...
    @property
    def MinQObjCoeff(self) -> float: ...
    @property
    def Status(self) -> int: ...
    @property
    def ObjVal(self) -> float: ...
    @property
    def ObjBound(self) -> float: ...
    @property
    def ObjBoundC(self) -> float: ...
    @property
    def MIPGap(self) -> float: ...
    @property
    def Runtime(self) -> float: ...
    @property
    def Work(self) -> float: ...
    @property
    def IterCount(self) -> float: ...
    @property
    def BarIterCount(self) -> int: ...
    @property
    def NodeCount(self) -> float: ...
    @property
    def SolCount(self) -> int: ...
    @property
    def MaxVio(self) -> float: ...
    @property
    def FarkasProof(self) -> float: ...
    @property
    def ConcurrentWinMethod(self) -> int: ...
    @property
    def IISMinimal(self) -> int: ...
    @property
    def TuneResultCount(self) -> int: ...
    @property
    def NumStart(self) -> int: ...
    NumScenarios: int
    @property
    def PoolObjVal(self) -> float: ...
    ObjNCon: float
    ObjNPriority: int
    ObjNWeight: float
    ObjNRelTol: float
    ObjNAbsTol: float
    ObjNName: str
    @property
    def ObjNVal(self) -> float: ...

    def getVars(self) -> list[Var]:
        """The variables of the model, in order.

Returns:
    list[Var]: a new list of the variables' handles, in the model's order"""

    def getConstrs(self) -> list[Constr]:
        """The linear constraints of the model, in order.

Returns:
    list[Constr]: a new list of the linear constraints' handles, in the model's order"""

    def getJSONSolution(self) -> str:
        """The solution of the last solve as a JSON text.

Returns:
    str: the solution, its attributes and values, in JSON"""

    def getSOSs(self) -> list[SOS]:
        """The SOS constraints of the model, in order.

Returns:
    list[SOS]: a new list of the SOS constraints' handles, in the model's order"""

    def getQConstrs(self) -> list[QConstr]:
        """The quadratic constraints of the model, in order.

Returns:
    list[QConstr]: a new list of the quadratic constraints' handles, in the model's order"""

    def getGenConstrs(self) -> list[GenConstr]:
        """The general constraints of the model, in order.

Returns:
    list[GenConstr]: a new list of the general constraints' handles, in the model's order"""

    def getNLConstrs(self) -> list[NLConstr]:
        """The nonlinear constraints of the model, in order.

Returns:
    list[NLConstr]: a new list of the nonlinear constraints' handles, in the model's order"""

    def getVarByName(self, name: str) -> Var | None:
        """The variable of that name, or None.

Parameters:
    name (str): the variable's name

Returns:
    Var | None: the variable, or None when no variable has that name"""

    def getConstrByName(self, name: str) -> Constr | None:
        """The linear constraint of that name, or None.

Parameters:
    name (str): the constraint's name

Returns:
    Constr | None: the constraint, or None when no constraint has that name"""

    def getConcurrentEnv(self, num: int) -> Env:
        """The environment of concurrent solve number `num`.

Parameters:
    num (int): the solve's number, from 0

Returns:
    Env: its environment, whose parameters that solve takes"""

    def discardConcurrentEnvs(self) -> None:
        """Drops the environments of the concurrent solves."""

    def getMultiobjEnv(self, num: int) -> Env:
        """The environment of the solve of objective pass `num`.

Parameters:
    num (int): the pass's number, from 0

Returns:
    Env: its environment, whose parameters that pass takes"""

    def discardMultiobjEnvs(self) -> None:
        """Drops the environments of the objective passes."""

    def optimize(self, callback: Callable[[Model, int], object] | None = None, wheres: Iterable[int] | None = None) -> None:
        """Solves the model, calling `callback` at the given points of the solve.

Parameters:
    callback (Callable[[Model, int], object] | None, default None): function(model, where) called during the solve
    wheres (Iterable[int] | None, default None): the points of the solve (ZTR.Callback codes) at which to call it; every point when None"""

    def optimizeAsync(self, callback: Callable[[Model, int], object] | None = None, wheres: Iterable[int] | None = None) -> None:
        """Starts solving the model in the background and returns at once; sync() waits for the end.

Until sync() returns, the model's whole environment is busy, not only this
model: every model of that Env waits for sync(). Meanwhile optimize(),
update(), write() of a model file, Model(env=env) and read(..., env=env)
in that Env raise ZoltraError "Invalid operation: optimization is in
progress"; elements may still be added (the update after sync() takes them
in) and parameters set. Models of another Env solve meanwhile.

Parameters:
    callback (Callable[[Model, int], object] | None, default None): function(model, where) called during the solve
    wheres (Iterable[int] | None, default None): the points of the solve (ZTR.Callback codes) at which to call it; every point when None"""

    def sync(self) -> None:
        """Waits for a background solve to end and raises its error, if any."""

    def optimizeBatch(self) -> str:
        """Submits the model as a batch job; returns the job's identifier.

Returns:
    str: the new job's identifier, for Batch(batchID)"""

    def computeIIS(self, callback: Callable[[Model, int], object] | None = None, wheres: Iterable[int] | None = None) -> None:
        """Finds an irreducible infeasible subsystem of an infeasible model.

Parameters:
    callback (Callable[[Model, int], object] | None, default None): function(model, where) called during the search; None for none
    wheres (Iterable[int] | None, default None): the points of the search (ZTR.Callback codes) at which to call it; every point when None"""

    def tune(self, callback: Callable[[Model, int], object] | None = None) -> None:
        """Searches for parameter settings that solve the model faster.

Parameters:
    callback (Callable[[Model, int], object] | None, default None): function(model, where) called during the tuning; None for none"""

    def getTuneResult(self, i: int) -> None:
        """Loads the parameter settings of tuning result i into the model.

Parameters:
    i (int): the result's number, from 0 (the best first); up to the attribute TuneResultCount"""

    def writeTuneResult(self, result: int, filename: str | bytes | os.PathLike[str]) -> None:
        """Writes the parameter settings of a tuning result to a file.

Parameters:
    result (int): the result's number, from 0 (the best first)
    filename (str | bytes | os.PathLike[str]): the parameter file (.prm) to write"""

    def remove(self, items: Any) -> None:
        """Removes variables or constraints (one, or a list, dict or array of them).

Parameters:
    items (Any): the elements to remove"""

    def reset(self, clearall: int = 0) -> None:
        """Discards the solution; with clearall=1 also the start values and other solve data.

Parameters:
    clearall (int, default 0): 0 to discard the solution only; 1 also the start values, hints and other solve data"""

    def update(self) -> None:
        """Applies the pending changes of the model."""

    def copy(self, env: Env | None = None) -> Model:
        """An independent copy of the model, in `env` or the model's own environment.

Parameters:
    env (Env | None, default None): the environment of the copy

Returns:
    Model: the new model"""

    def write(self, filename: str | bytes | os.PathLike[str]) -> None:
        """Writes the model, a solution or attributes to a file; the suffix says which.

Parameters:
    filename (str | bytes | os.PathLike[str]): the file; its suffix says what is written (.mps, .lp, .sol, .json, .mst, .hnt, .ord, .bas, .attr, .prm; .mps and .lp also as .gz)"""

    def getParamInfo(self, paramname: str) -> Any:
        """Type, current value, range and default of a parameter.

Parameters:
    paramname (str): the parameter's name

Returns:
    Any: (name, type, current value, least, greatest, default)"""

    def terminate(self) -> None:
        """Asks a running solve to stop."""

    def cbProceed(self) -> None:
        """From a callback: moves a multi-phase solve on to its next phase."""

    def cbStopOneMultiObj(self, objnum: int) -> None:
        """From a callback: stops the solve of one objective pass.

Parameters:
    objnum (int): the number of the objective pass to stop"""

    def cbGet(self, what: int) -> Any:
        """From a callback: a piece of progress information.

Parameters:
    what (int): what to read: a ZTR.Callback code valid at the callback's `where` (for example ZTR.Callback.MIPSOL_OBJ at ZTR.Callback.MIPSOL)

Returns:
    Any: the value: an int, float or str by the code"""

    def cbSetParam(self, paramname: str, newval: Any) -> None:
        """From a callback: changes a parameter for the rest of the solve.

Parameters:
    paramname (str): the parameter's name
    newval (Any): its new value"""

    def cbGetNodeRel(self, vars: Any) -> Any:
        """From a callback: values of the node relaxation.

Parameters:
    vars (Any): a Var, or a list, dict or array of them

Returns:
    Any: their values in the node's relaxation, in the form of vars"""

    def cbGetSolution(self, vars: Any) -> Any:
        """From a callback: values of the new solution.

Parameters:
    vars (Any): a Var, or a list, dict or array of them

Returns:
    Any: their values in the new solution, in the form of vars"""

    def cbSetSolution(self, vars: Any, solution: Any) -> None:
        """From a callback: proposes values for a solution.

Parameters:
    vars (Any): a Var, or a list of them
    solution (Any): their values, one per variable"""

    def cbUseSolution(self) -> float | None:
        """From a callback: tries the proposed solution now; returns its objective value.

Returns:
    float | None: the objective value the solver found for the solution proposed by cbSetSolution; None when none was proposed"""

    def cbCut(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None:
        """From a callback: adds a cutting plane.

Parameters:
    lhs (Any): a linear comparison (x + y <= 1), or its left side
    sense (str | None, default None): '<', '>' or '=' when lhs is the left side
    rhs (Any, default None): the right side when lhs is the left side"""

    def cbLazy(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None:
        """From a callback: adds a lazy constraint.

Parameters:
    lhs (Any): a linear comparison (x + y <= 1), or its left side
    sense (str | None, default None): '<', '>' or '=' when lhs is the left side
    rhs (Any, default None): the right side when lhs is the left side"""

    def addVar(self, lb: float = 0.0, ub: float = 1e+100, obj: float = 0.0, vtype: str = 'C', name: str = '', column: Column | None = None) -> Var:
        """Adds a variable and returns it.

Parameters:
    lb (float, default 0.0): lower bound (-ZTR.INFINITY for none)
    ub (float, default 1e+100): upper bound (ZTR.INFINITY for none)
    obj (float, default 0.0): objective coefficient
    vtype (str, default 'C'): type: 'C' continuous, 'B' binary, 'I' integer, 'S' semi-continuous, 'N' semi-integer
    name (str, default ''): the variable's name
    column (Column | None, default None): its coefficients in existing linear constraints

Returns:
    Var: the new variable"""

    def addVars(self, *indices: Any, lb: float | Sequence[float] | Mapping[Any, float] | NDArray[Any] = 0.0, ub: float | Sequence[float] | Mapping[Any, float] | NDArray[Any] = 1e+100, obj: float | Sequence[float] | Mapping[Any, float] | NDArray[Any] = 0.0, vtype: str | Sequence[str] | Mapping[Any, str] = 'C', name: str | Sequence[str] | Mapping[Any, str] = '') -> tupledict[Var]:
        """
        Adds one variable per index (or combination of indices); returns them keyed by index.

        Parameters:
            *indices (Any): counts or lists of keys; a variable per combination of them
            lb (float | Sequence[float] | Mapping[Any, float] | NDArray[Any], default 0.0): lower bound: one for all, or one per variable (a list, or a dict keyed by index)
            ub (float | Sequence[float] | Mapping[Any, float] | NDArray[Any], default 1e+100): upper bound, given as lb
            obj (float | Sequence[float] | Mapping[Any, float] | NDArray[Any], default 0.0): objective coefficient, given as lb
            vtype (str | Sequence[str] | Mapping[Any, str], default 'C'): type, given as lb
            name (str | Sequence[str] | Mapping[Any, str], default ''): base name, followed by each variable's index

        Returns:
            tupledict[Var]: the new variables keyed by index
        """

    def addLConstr(self, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> Constr:
        """Adds a linear constraint and returns it.

Parameters:
    lhs (TempConstr[Constr] | float | Var | LinExpr): a linear comparison (x + y <= 1), or its left side
    sense (str | None, default None): '<', '>' or '=' when lhs is the left side; else taken as the name
    rhs (float | Var | LinExpr | None, default None): the right side when lhs is the left side
    name (str, default ''): the constraint's name

Returns:
    Constr: the new linear constraint"""

    @overload
    def addConstr(self, lhs: TempConstr[Constr], name: str = '') -> Constr:
        """Adds a constraint of any kind from a constraint expression and returns it.

Parameters:
    lhs (TempConstr | bool): a comparison: linear (x + y <= 1), quadratic, nonlinear, with a general expression, an implication ((b == 1) >> (x <= 2)), or of arrays
    name (str | Sequence[Any] | NDArray[Any], default ''): the constraint's name; for arrays also an array of names

Returns:
    Constr | QConstr | GenConstr | NLConstr | MConstr | MQConstr | MGenConstr | MNLConstr: a Constr, QConstr, GenConstr or NLConstr for a scalar comparison, an MConstr, MQConstr, MGenConstr or MNLConstr for arrays"""
    @overload
    def addConstr(self, lhs: TempConstr[QConstr], name: str = '') -> QConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[GenConstr], name: str = '') -> GenConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[NLConstr], name: str = '') -> NLConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MConstr], name: str | Sequence[Any] | NDArray[Any] = '') -> MConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MQConstr], name: str | Sequence[Any] | NDArray[Any] = '') -> MQConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MGenConstr], name: str | Sequence[Any] | NDArray[Any] = '') -> MGenConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MNLConstr], name: str | Sequence[Any] | NDArray[Any] = '') -> MNLConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr | bool, name: str | Sequence[Any] | NDArray[Any] = '') -> Any: ...

    @overload
    def addQConstr(self, lhs: TempConstr[QConstr] | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr:
        """Adds a quadratic constraint and returns it.

Parameters:
    lhs (TempConstr | bool | float | Var | LinExpr | QuadExpr): a comparison, or its left side
    sense (str | None, default None): '<', '>' or '=' when lhs is the left side; else taken as the name
    rhs (float | Var | LinExpr | QuadExpr | None, default None): the right side when lhs is the left side
    name (str, default ''): the constraint's name

Returns:
    QConstr | Constr: a QConstr, or a Constr when the constraint is linear"""
    @overload
    def addQConstr(self, lhs: float | Var | LinExpr, sense: str, rhs: QuadExpr, name: str = '') -> QConstr: ...
    @overload
    def addQConstr(self, lhs: TempConstr[Constr] | bool, sense: str | None = None, rhs: None = None, name: str = '') -> Constr: ...
    @overload
    def addQConstr(self, lhs: float | Var | LinExpr, sense: str, rhs: float | Var | LinExpr, name: str = '') -> Constr: ...
    @overload
    def addQConstr(self, lhs: TempConstr | bool | float | Var | LinExpr | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr | Constr: ...

    def addRange(self, expr: float | Var | LinExpr, lower: float, upper: float, name: str = '') -> Constr:
        """Adds the constraint lower <= expr <= upper and returns it.

With two finite bounds (equal ones too) the row is expr - RgSlack<i> =
lower, i the constraint's index, and the model gains a column RgSlack<i>
with bounds 0 and upper - lower: getVars(), NumVars, the solution and
model files show it from the next update on. With one infinite bound the
row is a plain >= or <= row without a column; with both, the column is
free (bounds -1e25 and 1e25).

Parameters:
    expr (float | Var | LinExpr): the linear expression bounded
    lower (float): its lower bound
    upper (float): its upper bound
    name (str, default ''): the constraint's name

Returns:
    Constr: the new linear constraint"""

    @overload
    def addConstrs(self, constrs: Iterable[TempConstr[Constr]], name: str = '') -> tupledict[Constr]:
        """Adds one constraint per item of a generator; returns them keyed by index.

Parameters:
    constrs (Iterable[TempConstr | bool]): a generator expression of comparisons, such as (x[i] <= 1 for i in I)
    name (str, default ''): base name, followed by each key

Returns:
    tupledict[Any]: the new constraints keyed by the generator's loop values"""
    @overload
    def addConstrs(self, constrs: Iterable[TempConstr[QConstr]], name: str = '') -> tupledict[QConstr]: ...
    @overload
    def addConstrs(self, constrs: Iterable[TempConstr[GenConstr]], name: str = '') -> tupledict[GenConstr]: ...
    @overload
    def addConstrs(self, constrs: Iterable[TempConstr[NLConstr]], name: str = '') -> tupledict[NLConstr]: ...
    @overload
    def addConstrs(self, constrs: Iterable[TempConstr | bool], name: str = '') -> tupledict[Any]: ...

    def getCoeff(self, constr: Constr, var: Var) -> float:
        """Coefficient of a variable in a linear constraint.

Parameters:
    constr (Constr): the linear constraint
    var (Var): the variable

Returns:
    float: the coefficient; 0 when the variable is not in the constraint"""

    def chgCoeff(self, constr: Constr, var: Var, newvalue: float) -> None:
        """Changes the coefficient of a variable in a linear constraint.

Parameters:
    constr (Constr): the linear constraint
    var (Var): the variable
    newvalue (float): its new coefficient (0 removes it)"""

    def getCol(self, var: Var) -> Column:
        """The coefficients of a variable in the linear constraints.

Parameters:
    var (Var): the variable

Returns:
    Column: its coefficients and their constraints"""

    def getRow(self, constr: Constr) -> LinExpr:
        """The left side of a linear constraint.

Parameters:
    constr (Constr): the linear constraint

Returns:
    LinExpr: its left side, as a new LinExpr"""

    def getQCRow(self, qc: QConstr) -> QuadExpr:
        """The left side of a quadratic constraint.

Parameters:
    qc (QConstr): the quadratic constraint

Returns:
    QuadExpr: its left side, as a new QuadExpr"""

    def singularVectors(self) -> tuple[list[float], list[float]]:
        """The two singular vectors of the last basis, one entry per linear constraint each.

Returns:
    tuple[list[float], list[float]]: the pair of vectors"""

    def basisHead(self) -> list[int]:
        """The basis header of the last solve: one int per linear constraint.

Returns:
    list[int]: the basic variable (or slack) of each basis position"""

    def addQPTerms(self, expr: Any) -> None:
        """Adds quadratic terms to the objective.

Parameters:
    expr (Any): a QuadExpr whose quadratic terms are added"""

    def getQPTerms(self) -> QuadExpr:
        """The quadratic terms of the objective.

Returns:
    QuadExpr: the objective's quadratic terms, as a new QuadExpr"""

    def delQPTerms(self) -> None:
        """Removes the quadratic terms of the objective."""

    def setObjective(self, expr: Any, sense: int | None = None) -> None:
        """Sets the objective, and its sense when given.

Parameters:
    expr (Any): a linear or quadratic expression
    sense (int | None, default None): ZTR.MINIMIZE or ZTR.MAXIMIZE; the model's sense stays when None"""

    def setObjectiveN(self, expr: Any, index: int, priority: int = 0, weight: float = 1.0, abstol: float = 1e-06, reltol: float = 0.0, name: str = '') -> None:
        """Sets objective number `index` of a model with several objectives.

Parameters:
    expr (Any): a linear expression
    index (int): the objective's number
    priority (int, default 0): objectives of higher priority are optimized first
    weight (float, default 1.0): its weight among the objectives of its priority
    abstol (float, default 1e-06): how far later objectives may worsen it, absolutely
    reltol (float, default 0.0): how far later objectives may worsen it, relative to its value
    name (str, default ''): the objective's name"""

    def getObjective(self, index: int | None = None) -> LinExpr | QuadExpr:
        """The objective, or objective number `index`.

Parameters:
    index (int | None, default None): the number of an objective of several; the objective when None

Returns:
    LinExpr | QuadExpr: the objective: a QuadExpr when it has quadratic terms, else a LinExpr"""

    def setPWLObj(self, var: Var, x: Any, y: Any) -> None:
        """Gives a variable a piecewise-linear objective through the points (x, y).

Parameters:
    var (Var): the variable
    x (Any): the points' x values, in nondecreasing order
    y (Any): the objective at each x"""

    def getPWLObj(self, var: Var) -> list[tuple[float, float]]:
        """The points of a variable's piecewise-linear objective.

Parameters:
    var (Var): the variable

Returns:
    list[tuple[float, float]]: the points as (x, y) pairs; empty when it has none"""

    def setNLObj(self, nle: Any) -> None:
        """Sets a nonlinear objective.

Parameters:
    nle (Any): the nonlinear expression (an NLExpr, or an expression of Vars)"""

    def setNLObjAdv(self, opcode: Any, data: Any, parent: Any) -> None:
        """Sets a nonlinear objective from an expression tree in arrays.

Parameters:
    opcode (Any): the nodes' operation codes (ZTR.Opcode)
    data (Any): each node's constant or variable index
    parent (Any): each node's parent node index, -1 for the root"""

    def getNLObj(self) -> Any:
        """The nonlinear objective.

Returns:
    Any: the nonlinear objective, as an NLExpr"""

    def getNLObjAdv(self) -> Any:
        """The nonlinear objective as an expression tree in arrays.

Returns:
    Any: (opcode, data, parent) arrays of the objective's tree"""

    def delNLObj(self) -> None:
        """Removes the nonlinear objective."""

    def setParam(self, paramname: str, newval: Any) -> None:
        """Sets a parameter of the model.

Parameters:
    paramname (str): the parameter's name
    newval (Any): its new value"""

    def resetParams(self) -> None:
        """Resets every parameter of the model to its default."""

    def read(self, filename: str | bytes | os.PathLike[str]) -> None:
        """Reads start values, hints, a basis, priorities or parameters from a file.

Parameters:
    filename (str | bytes | os.PathLike[str]): the file; its suffix says what is read (.sol, .mst, .hnt, .ord, .bas, .attr, .prm)"""

    def getAttr(self, attrname: str, objs: Any = None) -> Any:
        """An attribute of the model, or of the elements in `objs`.

Parameters:
    attrname (str): the attribute's name
    objs (Any, default None): the elements (a list, dict or array) whose values to read; the model's own attribute when None

Returns:
    Any: the value, or the elements' values in the form of objs"""

    def setAttr(self, attrname: str, arg1: Any, arg2: Any = None) -> None:
        """Sets an attribute of the model, or of the elements in `arg1` to `arg2`.

Parameters:
    attrname (str): the attribute's name
    arg1 (Any): the new value of a model attribute, or the elements to set
    arg2 (Any, default None): the elements' new values"""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every element ahead of use.

Parameters:
    attrname (str): the attribute's name"""

    def message(self, msg: str) -> None:
        """Writes a line to the model's log.

Parameters:
    msg (str): the line to write"""

    def relax(self) -> Model:
        """A copy with integrality, SOS and general constraints dropped.

Returns:
    Model: the relaxed copy, a new Model"""

    def fixed(self) -> Model:
        """A copy with the integer variables fixed at their solution values.

Returns:
    Model: the fixed copy, a new Model"""

    def convertToFixed(self) -> None:
        """Fixes the integer variables at their solution values in this model."""

    def presolve(self) -> Model:
        """The model the presolve makes of this one.

Returns:
    Model: the presolved model, a new Model"""

    def dualize(self) -> Model:
        """The dual of a linear model.

Returns:
    Model: the dual model, a new Model"""

    def feasibility(self) -> Model:
        """A copy whose objective is the least violation of the constraints.

Returns:
    Model: the feasibility copy, a new Model"""

    def linearize(self) -> Model:
        """A linearized copy of the model, made by the solver library.

Returns:
    Model: the linearized copy, a new Model"""

    def singleScenarioModel(self) -> Model:
        """The model of one scenario of a model with several scenarios.

Returns:
    Model: the model of the scenario the parameter ScenarioNumber names, a new Model"""

    def feasRelaxS(self, relaxobjtype: int, minrelax: bool, vrelax: bool, crelax: bool) -> float:
        """Turns the model into its feasibility relaxation with uniform penalties.

Parameters:
    relaxobjtype (int): 0: the sum of the violations, 1: the sum of their squares, 2: the number of violated bounds and constraints
    minrelax (bool): True to find the least violation and then optimize the original objective within it
    vrelax (bool): True to let the variables' bounds be violated
    crelax (bool): True to let the constraints be violated

Returns:
    float: the least violation when minrelax is True, else 0"""

    def feasRelax(self, relaxobjtype: int, minrelax: bool, vars: Any, lbpen: Any, ubpen: Any, constrs: Any, rhspen: Any) -> float:
        """Turns the model into its feasibility relaxation with the given penalties.

Parameters:
    relaxobjtype (int): 0: the sum of the violations, 1: the sum of their squares, 2: the number of violated bounds and constraints
    minrelax (bool): True to find the least violation and then optimize the original objective within it
    vars (Any): the variables whose bounds may be violated
    lbpen (Any): the penalty of each one's lower bound (ZTR.INFINITY: kept)
    ubpen (Any): the penalty of each one's upper bound
    constrs (Any): the constraints that may be violated
    rhspen (Any): the penalty of each one's right side

Returns:
    float: the least violation when minrelax is True, else 0"""

    def printAttr(self, attrname: str, filter: str = '*') -> None:
        """Prints an attribute of the elements whose names match `filter`.

Parameters:
    attrname (str): the attribute's name
    filter (str, default '*'): a name pattern; '*' matches any text"""

    def printQuality(self) -> None:
        """Prints how well the solution meets the constraints."""

    def printStats(self) -> None:
        """Prints the sizes and coefficient ranges of the model."""

    def addMVar(self, shape: int | tuple[int, ...], lb: float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None = None, ub: float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None = None, obj: float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None = None, vtype: str | Sequence[str] | NDArray[Any] | None = None, name: str | Sequence[str] | NDArray[Any] | None = None) -> MVar:
        """Adds an array of variables and returns it.

Parameters:
    shape (int | tuple[int, ...]): the array's shape (an int or a tuple)
    lb (float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None, default None): lower bounds: one for all, or an array of the shape
    ub (float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None, default None): upper bounds, given as lb
    obj (float | Sequence[float] | Sequence[Sequence[float]] | NDArray[Any] | None, default None): objective coefficients, given as lb
    vtype (str | Sequence[str] | NDArray[Any] | None, default None): types, given as lb
    name (str | Sequence[str] | NDArray[Any] | None, default None): base name, or an array of names

Returns:
    MVar: the new variables"""

    def addMConstr(self, A: Any, x: Any, sense: Any, b: Any, name: str = '') -> MConstr:
        """Adds the linear constraints A @ x (sense) b and returns them.

Parameters:
    A (Any): the coefficient matrix (a NumPy array or a SciPy sparse matrix)
    x (Any): the variables of A's columns (an MVar or a list); the model's variables when None
    sense (Any): one sense for all rows, or one per row
    b (Any): the right sides
    name (str, default ''): the constraints' names

Returns:
    MConstr: one linear constraint per row of A"""

    def addMQConstr(self, Q: Any, c: Any, sense: str, rhs: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, name: str = '') -> QConstr:
        """Adds the quadratic constraint x'Qx + c'x (sense) rhs and returns its QConstr.

Parameters:
    Q (Any): the matrix of the quadratic part
    c (Any): the coefficients of the linear part, or None
    sense (str): '<', '>' or '='
    rhs (float): the right side
    xQ_L (Any, default None): the variables on the left of Q
    xQ_R (Any, default None): the variables on the right of Q
    xc (Any, default None): the variables of c
    name (str, default ''): the constraint's name

Returns:
    QConstr: the new quadratic constraint"""

    def getA(self) -> Any:
        """The matrix of the linear constraints, as a sparse matrix.

Returns:
    Any: a SciPy sparse CSR matrix, a row per linear constraint and a column per variable"""

    def getQ(self) -> Any:
        """The matrix of the quadratic objective, as a sparse matrix.

Returns:
    Any: a SciPy sparse COO matrix, a row and a column per variable"""

    def getQCMatrices(self, qc: QConstr) -> Any:
        """The pair (Q, c) of a quadratic constraint x'Qx + c'x: Q a sparse COO matrix and c a sparse column (CSC); its sense and right side are the attributes QCSense and QCRHS.

Parameters:
    qc (QConstr): the quadratic constraint

Returns:
    Any: the pair (Q, c)"""

    def setMObjective(self, Q: Any, c: Any, constant: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, sense: int | None = None) -> None:
        """Sets the objective x'Qx + c'x + constant from matrices.

Parameters:
    Q (Any): the matrix of the quadratic part, or None
    c (Any): the coefficients of the linear part, or None
    constant (float): the constant
    xQ_L (Any, default None): the variables on the left of Q; the model's variables when None
    xQ_R (Any, default None): the variables on the right of Q; the model's variables when None
    xc (Any, default None): the variables of c; the model's variables when None
    sense (int | None, default None): ZTR.MINIMIZE or ZTR.MAXIMIZE; the model's sense stays when None"""

    def addSOS(self, type: int, vars: Any, wts: Any = None) -> SOS:
        """Adds an SOS constraint of type 1 or 2 and returns it.

Parameters:
    type (int): ZTR.SOS_TYPE1 or ZTR.SOS_TYPE2
    vars (Any): the variables of the set
    wts (Any, default None): their weights, which order them

Returns:
    SOS: the new SOS constraint"""

    def addGenConstrMax(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr:
        """Adds resvar = max(vars, constant).

Parameters:
    resvar (Var): the result variable
    vars (Any): the variables
    constant (float | None, default None): a constant among them, or None
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrMin(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr:
        """Adds resvar = min(vars, constant).

Parameters:
    resvar (Var): the result variable
    vars (Any): the variables
    constant (float | None, default None): a constant among them, or None
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrAbs(self, resvar: Var, argvar: Var, name: str = '') -> GenConstr:
        """Adds resvar = |argvar|.

Parameters:
    resvar (Var): the result variable
    argvar (Var): the argument variable
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrAnd(self, resvar: Var, vars: Any, name: str = '') -> GenConstr:
        """Adds resvar = the logical and of binary vars.

Parameters:
    resvar (Var): the binary result variable
    vars (Any): the binary variables
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrOr(self, resvar: Var, vars: Any, name: str = '') -> GenConstr:
        """Adds resvar = the logical or of binary vars.

Parameters:
    resvar (Var): the binary result variable
    vars (Any): the binary variables
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrNorm(self, resvar: Var, vars: Any, which: float, name: str = '') -> GenConstr:
        """Adds resvar = the norm of vars (which is 0, 1, 2 or infinity).

Parameters:
    resvar (Var): the result variable
    vars (Any): the variables
    which (float): the norm: 0, 1, 2 or ZTR.INFINITY
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    @overload
    def addGenConstrNL(self, resvar: Var, nle: NLExpr | QuadExpr | LinExpr | Var | float, name: str = '') -> GenConstr:
        """Adds resvar = a nonlinear expression.

Parameters:
    resvar (Var | MVar): the result variable (an MVar for arrays)
    nle (Any): the expression
    name (Any, default ''): the constraint's name

Returns:
    GenConstr | MGenConstr: a GenConstr, or an MGenConstr for arrays"""
    @overload
    def addGenConstrNL(self, resvar: MVar, nle: MNLExpr | MQuadExpr | MLinExpr | MVar, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrNL(self, resvar: Var | MVar, nle: Any, name: Any = '') -> Any: ...

    def addGenConstrNLAdv(self, resvar: Any, opcode: Any, data: Any, parent: Any, name: str = '') -> GenConstr:
        """Adds resvar = a nonlinear expression given as a tree in arrays.

Parameters:
    resvar (Any): the result variable
    opcode (Any): the nodes' operation codes (ZTR.Opcode)
    data (Any): each node's constant or variable index
    parent (Any): each node's parent node index, -1 for the root
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addNLConstr(self, lhs: Any, sense: str, rhs: Any, name: str = '') -> NLConstr:
        """Adds a nonlinear constraint and returns it.

Parameters:
    lhs (Any): the nonlinear left side
    sense (str): '<', '>' or '='
    rhs (Any): the right side
    name (str, default ''): the constraint's name

Returns:
    NLConstr: the new nonlinear constraint"""

    def addNLConstrAdv(self, opcode: Any, data: Any, parent: Any, sense: str, rhs: float, name: str = '') -> NLConstr:
        """Adds a nonlinear constraint whose left side is a tree in arrays.

Parameters:
    opcode (Any): the nodes' operation codes (ZTR.Opcode)
    data (Any): each node's constant or variable index
    parent (Any): each node's parent node index, -1 for the root
    sense (str): '<', '>' or '='
    rhs (float): the right side
    name (str, default ''): the constraint's name

Returns:
    NLConstr: the new nonlinear constraint"""

    def getNLConstrLHS(self, nlc: NLConstr) -> Any:
        """The left side of a nonlinear constraint.

Parameters:
    nlc (NLConstr): the nonlinear constraint

Returns:
    Any: its left side, as an NLExpr"""

    def getNLConstrLHSAdv(self, nlc: NLConstr) -> Any:
        """The left side of a nonlinear constraint as a tree in arrays.

Parameters:
    nlc (NLConstr): the nonlinear constraint

Returns:
    Any: (opcode, data, parent) arrays of its left side's tree"""

    @overload
    def addGenConstrIndicator(self, binvar: Var, binval: bool | float, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> GenConstr:
        """Adds a constraint that must hold when binvar equals binval.

Parameters:
    binvar (Var | MVar): the binary variable that triggers the constraint (an MVar for arrays)
    binval (Any): the value of binvar at which the constraint must hold
    lhs (Any): the implied linear comparison, or its left side
    sense (str | None, default None): '<', '>' or '=' when lhs is the left side
    rhs (Any, default None): the right side when lhs is the left side
    name (Any, default ''): the constraint's name

Returns:
    GenConstr | MGenConstr: a GenConstr, or an MGenConstr for arrays"""
    @overload
    def addGenConstrIndicator(self, binvar: Var, binval: bool | float, lhs: TempConstr[MConstr] | MVar | MLinExpr, sense: str | None = None, rhs: Any = None, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrIndicator(self, binvar: MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrIndicator(self, binvar: Var | MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> Any: ...

    def addGenConstrPWL(self, xvar: Any, yvar: Any, xpts: Any, ypts: Any, name: str = '') -> GenConstr:
        """Adds yvar = the piecewise-linear function through (xpts, ypts) of xvar.

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    xpts (Any): the points' x values, in nondecreasing order
    ypts (Any): the function's value at each x
    name (str, default ''): the constraint's name

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrPoly(self, xvar: Any, yvar: Any, p: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = the polynomial with coefficients p of xvar.

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    p (Any): the coefficients, the highest power first
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrExp(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = exp(xvar).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrLogistic(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = 1 / (1 + exp(-xvar)).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrExpA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = a ** xvar.

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    a (float): the base (positive)
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrLog(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = ln(xvar).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrLogA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = the base-a logarithm of xvar.

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    a (float): the base (positive, not 1)
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrPow(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = xvar ** a.

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    a (float): the exponent
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrSin(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = sin(xvar).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrCos(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = cos(xvar).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def addGenConstrTan(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = tan(xvar).

Parameters:
    xvar (Any): the argument variable
    yvar (Any): the result variable
    name (str, default ''): the constraint's name
    options (str, default ''): the function's approximation options, as 'FuncPieces=... FuncPieceError=...'; the model's when empty

Returns:
    GenConstr: the new general constraint"""

    def getSOS(self, sos: SOS) -> tuple[int, list[Var], list[float]]:
        """Type, variables and weights of an SOS constraint.

Parameters:
    sos (SOS): the SOS constraint

Returns:
    tuple[int, list[Var], list[float]]: (type, variables, weights)"""

    def getGenConstrMax(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable, variables and constant of a max constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, vars, constant), as the adder takes them"""

    def getGenConstrMin(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable, variables and constant of a min constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, vars, constant), as the adder takes them"""

    def getGenConstrAbs(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result and argument variables of an absolute-value constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, argvar), as the adder takes them"""

    def getGenConstrAnd(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable and variables of an and constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, vars), as the adder takes them"""

    def getGenConstrOr(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable and variables of an or constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, vars), as the adder takes them"""

    def getGenConstrNorm(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable, variables and kind of a norm constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, vars, which), as the adder takes them"""

    def getGenConstrNL(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable and expression of a nonlinear general constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, expression as an NLExpr), as the adder takes them"""

    def getGenConstrNLAdv(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Result variable and expression tree (in arrays) of a nonlinear general constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (resvar, opcode, data, parent), as the adder takes them"""

    def getGenConstrIndicator(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Binary variable, its value, left side, sense and right side of an indicator constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (binvar, binval, left side as a LinExpr, sense, rhs), as the adder takes them"""

    def getGenConstrPWL(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables and points of a piecewise-linear constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar, xpts, ypts), as the adder takes them"""

    def getGenConstrPoly(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables and coefficients of a polynomial constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar, p), as the adder takes them"""

    def getGenConstrExp(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of an exponential constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""

    def getGenConstrExpA(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables and base of an exponential constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar, a), as the adder takes them"""

    def getGenConstrLog(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of a logarithm constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""

    def getGenConstrLogA(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables and base of a logarithm constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar, a), as the adder takes them"""

    def getGenConstrPow(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables and exponent of a power constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar, a), as the adder takes them"""

    def getGenConstrLogistic(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of a logistic constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""

    def getGenConstrSin(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of a sine constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""

    def getGenConstrCos(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of a cosine constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""

    def getGenConstrTan(self, genconstr: GenConstr) -> tuple[Any, ...]:
        """Variables of a tangent constraint.

Parameters:
    genconstr (GenConstr): the general constraint, of this kind

Returns:
    tuple[Any, ...]: (xvar, yvar), as the adder takes them"""
