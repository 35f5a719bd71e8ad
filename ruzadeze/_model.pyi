# Type stubs of ruzadeze._model, checked against the built module by
# scripts/check-stubs.py.

from typing import Any, overload
from ruzadeze._core import LinExpr
from ruzadeze._core import QuadExpr
import ruzadeze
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
from ruzadeze._modelaid import _listify as _listify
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

    def __init__(self, name: str = '', env: Env | None = None, cmodel: Any = None) -> None:
        """Creates an empty model named `name` in `env`, the default environment when None."""

    def __dir__(self) -> list[str]:
        """The model's methods and attributes, its solver attributes included."""

    def dispose(self) -> None:
        """Frees the model; its handles stop working."""

    def close(self) -> None:
        """Frees the model (the same as dispose)."""

    def __enter__(self) -> Model:
        """The model itself, disposed of at the end of the with block."""

    def __exit__(self, exc_type: Any, exc_value: Any, traceback: Any) -> bool: ...

    def __repr__(self) -> str:
        """A short description: the model's kind, name, size and parameter changes."""

    def display(self, obj: Any = None) -> None:
        """Prints the model, or one of its elements, in a readable form."""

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
        """The variables of the model, in order."""

    def getConstrs(self) -> list[Constr]:
        """The linear constraints of the model, in order."""

    def getJSONSolution(self) -> str:
        """The solution of the last solve as a JSON text."""

    def getSOSs(self) -> list[SOS]:
        """The SOS constraints of the model, in order."""

    def getQConstrs(self) -> list[QConstr]:
        """The quadratic constraints of the model, in order."""

    def getGenConstrs(self) -> list[GenConstr]:
        """The general constraints of the model, in order."""

    def getNLConstrs(self) -> list[NLConstr]:
        """The nonlinear constraints of the model, in order."""

    def getVarByName(self, name: str) -> Var | None:
        """The variable of that name, or None."""

    def getConstrByName(self, name: str) -> Constr | None:
        """The linear constraint of that name, or None."""

    def getConcurrentEnv(self, num: int) -> Env:
        """The environment of concurrent solve number `num`."""

    def discardConcurrentEnvs(self) -> None:
        """Drops the environments of the concurrent solves."""

    def getMultiobjEnv(self, num: int) -> Env:
        """The environment of the solve of objective pass `num`."""

    def discardMultiobjEnvs(self) -> None:
        """Drops the environments of the objective passes."""

    def optimize(self, callback: Any = None, wheres: Any = None) -> None:
        """Solves the model, calling `callback` at the given points of the solve."""

    def optimizeAsync(self, callback: Any = None, wheres: Any = None) -> None:
        """Starts solving the model in the background; sync() waits for the end."""

    def sync(self) -> None:
        """Waits for a background solve to end and raises its error, if any."""

    def optimizeBatch(self) -> str:
        """Submits the model as a batch job; returns the job's identifier."""

    def computeIIS(self, callback: Any = None, wheres: Any = None) -> None:
        """Finds an irreducible infeasible subsystem of an infeasible model."""

    def tune(self, callback: Any = None) -> None:
        """Searches for parameter settings that solve the model faster."""

    def getTuneResult(self, i: int) -> None:
        """Loads the parameter settings of tuning result i into the model."""

    def writeTuneResult(self, result: int, filename: str | bytes | os.PathLike[str]) -> None:
        """Writes the parameter settings of a tuning result to a file."""

    def remove(self, items: Any) -> None:
        """Removes variables or constraints (one, or a list, dict or array of them)."""

    def reset(self, clearall: int = 0) -> None:
        """Discards the solution; with clearall=1 also the start values and other solve data."""

    def update(self) -> None:
        """Applies the pending changes of the model."""

    def copy(self, env: Env | None = None) -> Model:
        """An independent copy of the model, in `env` or the model's own environment."""

    def write(self, filename: str | bytes | os.PathLike[str]) -> None:
        """Writes the model, a solution or attributes to a file; the suffix says which."""

    def getParamInfo(self, paramname: str) -> Any:
        """Type, current value, range and default of a parameter."""

    def terminate(self) -> None:
        """Asks a running solve to stop."""

    def cbProceed(self) -> None:
        """From a callback: moves a multi-phase solve on to its next phase."""

    def cbStopOneMultiObj(self, objnum: int) -> None:
        """From a callback: stops the solve of one objective pass."""

    def cbGet(self, what: int) -> Any:
        """From a callback: a piece of progress information."""

    def cbSetParam(self, paramname: str, newval: Any) -> None:
        """From a callback: changes a parameter for the rest of the solve."""

    def cbGetNodeRel(self, vars: Any) -> Any:
        """From a callback: values of the node relaxation."""

    def cbGetSolution(self, vars: Any) -> Any:
        """From a callback: values of the new solution."""

    def cbSetSolution(self, vars: Any, solution: Any) -> None:
        """From a callback: proposes values for a solution."""

    def cbUseSolution(self) -> float:
        """From a callback: tries the proposed solution now; returns its objective value."""

    def cbCut(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None:
        """From a callback: adds a cutting plane."""

    def cbLazy(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None:
        """From a callback: adds a lazy constraint."""

    def addVar(self, lb: float = 0.0, ub: float = 1e+100, obj: float = 0.0, vtype: str = 'C', name: str = '', column: Column | None = None) -> Var:
        """Adds a variable and returns it."""

    def addVars(self, *indices: Any, lb: Any = 0.0, ub: Any = 1e+100, obj: Any = 0.0, vtype: Any = 'C', name: Any = '') -> tupledict:
        """
        Adds one variable per index (or combination of indices); returns them keyed by index.
        """

    def addLConstr(self, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> Constr:
        """Adds a linear constraint and returns it."""

    @overload
    def addConstr(self, lhs: TempConstr[Constr], name: str = '') -> Constr:
        """Adds a constraint of any kind from a constraint expression and returns it."""
    @overload
    def addConstr(self, lhs: TempConstr[QConstr], name: str = '') -> QConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[GenConstr], name: str = '') -> GenConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[NLConstr], name: str = '') -> NLConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MConstr], name: Any = '') -> MConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MQConstr], name: Any = '') -> MQConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MGenConstr], name: Any = '') -> MGenConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr[MNLConstr], name: Any = '') -> MNLConstr: ...
    @overload
    def addConstr(self, lhs: TempConstr, name: Any = '') -> Any: ...

    @overload
    def addQConstr(self, lhs: TempConstr[QConstr] | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr:
        """Adds a quadratic constraint and returns it."""
    @overload
    def addQConstr(self, lhs: float | Var | LinExpr, sense: str, rhs: QuadExpr, name: str = '') -> QConstr: ...
    @overload
    def addQConstr(self, lhs: TempConstr[Constr] | bool, sense: str | None = None, rhs: None = None, name: str = '') -> Constr: ...
    @overload
    def addQConstr(self, lhs: float | Var | LinExpr, sense: str, rhs: float | Var | LinExpr, name: str = '') -> Constr: ...
    @overload
    def addQConstr(self, lhs: TempConstr | bool | float | Var | LinExpr | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr | Constr: ...

    def addRange(self, expr: float | Var | LinExpr, lower: float, upper: float, name: str = '') -> Constr:
        """Adds the constraint lower <= expr <= upper and returns it."""

    def addConstrs(self, constrs: Any, name: str = '') -> tupledict:
        """Adds one constraint per item of a generator; returns them keyed by index."""

    def getCoeff(self, constr: Constr, var: Var) -> float:
        """Coefficient of a variable in a linear constraint."""

    def chgCoeff(self, constr: Constr, var: Var, newvalue: float) -> None:
        """Changes the coefficient of a variable in a linear constraint."""

    def getCol(self, var: Var) -> Column:
        """The coefficients of a variable in the linear constraints."""

    def getRow(self, constr: Constr) -> LinExpr:
        """The left side of a linear constraint."""

    def getQCRow(self, qc: QConstr) -> QuadExpr:
        """The left side of a quadratic constraint."""

    def singularVectors(self) -> tuple[list[float], list[float]]:
        """The two singular vectors of the last basis, one entry per linear constraint each."""

    def basisHead(self) -> list[int]:
        """The basis header of the last solve: one int per linear constraint."""

    def addQPTerms(self, expr: Any) -> None:
        """Adds quadratic terms to the objective."""

    def getQPTerms(self) -> Any:
        """The quadratic terms of the objective."""

    def delQPTerms(self) -> None:
        """Removes the quadratic terms of the objective."""

    def setObjective(self, expr: Any, sense: int | None = None) -> None:
        """Sets the objective, and its sense when given."""

    def setObjectiveN(self, expr: Any, index: int, priority: int = 0, weight: float = 1.0, abstol: float = 1e-06, reltol: float = 0.0, name: str = '') -> None:
        """Sets objective number `index` of a model with several objectives."""

    def getObjective(self, index: int | None = None) -> Any:
        """The objective, or objective number `index`."""

    def setPWLObj(self, var: Var, x: Any, y: Any) -> None:
        """Gives a variable a piecewise-linear objective through the points (x, y)."""

    def getPWLObj(self, var: Var) -> Any:
        """The points of a variable's piecewise-linear objective."""

    def setNLObj(self, nle: Any) -> None:
        """Sets a nonlinear objective."""

    def setNLObjAdv(self, opcode: Any, data: Any, parent: Any) -> None:
        """Sets a nonlinear objective from an expression tree in arrays."""

    def getNLObj(self) -> Any:
        """The nonlinear objective."""

    def getNLObjAdv(self) -> Any:
        """The nonlinear objective as an expression tree in arrays."""

    def delNLObj(self) -> None:
        """Removes the nonlinear objective."""

    def setParam(self, paramname: str, newval: Any) -> None:
        """Sets a parameter of the model."""

    def resetParams(self) -> None:
        """Resets every parameter of the model to its default."""

    def read(self, filename: str | bytes | os.PathLike[str]) -> None:
        """Reads start values, hints, a basis, priorities or parameters from a file."""

    def getAttr(self, attrname: str, objs: Any = None) -> Any:
        """An attribute of the model, or of the elements in `objs`."""

    def setAttr(self, attrname: str, arg1: Any, arg2: Any = None) -> None:
        """Sets an attribute of the model, or of the elements in `arg1` to `arg2`."""

    def prefetchAttr(self, attrname: str) -> None:
        """Reads an attribute of every element ahead of use."""

    def message(self, msg: str) -> None:
        """Writes a line to the model's log."""

    def relax(self) -> Model:
        """A copy with integrality, SOS and general constraints dropped."""

    def fixed(self) -> Model:
        """A copy with the integer variables fixed at their solution values."""

    def convertToFixed(self) -> None:
        """Fixes the integer variables at their solution values in this model."""

    def presolve(self) -> Model:
        """The model the presolve makes of this one."""

    def dualize(self) -> Model:
        """The dual of a linear model."""

    def feasibility(self) -> Model:
        """A copy whose objective is the least violation of the constraints."""

    def linearize(self) -> Model:
        """A linearized copy of the model, made by the solver library."""

    def singleScenarioModel(self) -> Model:
        """The model of one scenario of a model with several scenarios."""

    def feasRelaxS(self, relaxobjtype: int, minrelax: bool, vrelax: bool, crelax: bool) -> float:
        """Turns the model into its feasibility relaxation with uniform penalties."""

    def feasRelax(self, relaxobjtype: int, minrelax: bool, vars: Any, lbpen: Any, ubpen: Any, constrs: Any, rhspen: Any) -> float:
        """Turns the model into its feasibility relaxation with the given penalties."""

    def printAttr(self, attrname: str, filter: str = '*') -> None:
        """Prints an attribute of the elements whose names match `filter`."""

    def printQuality(self) -> None:
        """Prints how well the solution meets the constraints."""

    def printStats(self) -> None:
        """Prints the sizes and coefficient ranges of the model."""

    def addMVar(self, shape: Any, lb: Any = None, ub: Any = None, obj: Any = None, vtype: Any = None, name: Any = None) -> MVar:
        """Adds an array of variables and returns it."""

    def addMConstr(self, A: Any, x: Any, sense: Any, b: Any, name: str = '') -> MConstr:
        """Adds the linear constraints A @ x (sense) b and returns them."""

    def addMQConstr(self, Q: Any, c: Any, sense: str, rhs: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, name: str = '') -> QConstr:
        """Adds the quadratic constraint x'Qx + c'x (sense) rhs and returns its QConstr."""

    def getA(self) -> Any:
        """The matrix of the linear constraints, as a sparse matrix."""

    def getQ(self) -> Any:
        """The matrix of the quadratic objective, as a sparse matrix."""

    def getQCMatrices(self, qc: QConstr) -> Any:
        """The pair (Q, c) of a quadratic constraint x'Qx + c'x: Q a sparse COO matrix and c a sparse column (CSC); its sense and right side are the attributes QCSense and QCRHS."""

    def setMObjective(self, Q: Any, c: Any, constant: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, sense: int | None = None) -> None:
        """Sets the objective x'Qx + c'x + constant from matrices."""

    def addSOS(self, type: int, vars: Any, wts: Any = None) -> SOS:
        """Adds an SOS constraint of type 1 or 2 and returns it."""

    def addGenConstrMax(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr:
        """Adds resvar = max(vars, constant)."""

    def addGenConstrMin(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr:
        """Adds resvar = min(vars, constant)."""

    def addGenConstrAbs(self, resvar: Var, argvar: Var, name: str = '') -> GenConstr:
        """Adds resvar = |argvar|."""

    def addGenConstrAnd(self, resvar: Var, vars: Any, name: str = '') -> GenConstr:
        """Adds resvar = the logical and of binary vars."""

    def addGenConstrOr(self, resvar: Var, vars: Any, name: str = '') -> GenConstr:
        """Adds resvar = the logical or of binary vars."""

    def addGenConstrNorm(self, resvar: Var, vars: Any, which: float, name: str = '') -> GenConstr:
        """Adds resvar = the norm of vars (which is 0, 1, 2 or infinity)."""

    @overload
    def addGenConstrNL(self, resvar: Var, nle: NLExpr | QuadExpr | LinExpr | Var | float, name: str = '') -> GenConstr:
        """Adds resvar = a nonlinear expression."""
    @overload
    def addGenConstrNL(self, resvar: MVar, nle: MNLExpr | MQuadExpr | MLinExpr | MVar, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrNL(self, resvar: Var | MVar, nle: Any, name: Any = '') -> Any: ...

    def addGenConstrNLAdv(self, resvar: Any, opcode: Any, data: Any, parent: Any, name: str = '') -> GenConstr:
        """Adds resvar = a nonlinear expression given as a tree in arrays."""

    def addNLConstr(self, lhs: Any, sense: str, rhs: Any, name: str = '') -> NLConstr:
        """Adds a nonlinear constraint and returns it."""

    def addNLConstrAdv(self, opcode: Any, data: Any, parent: Any, sense: str, rhs: float, name: str = '') -> NLConstr:
        """Adds a nonlinear constraint whose left side is a tree in arrays."""

    def getNLConstrLHS(self, nlc: NLConstr) -> Any:
        """The left side of a nonlinear constraint."""

    def getNLConstrLHSAdv(self, nlc: NLConstr) -> Any:
        """The left side of a nonlinear constraint as a tree in arrays."""

    @overload
    def addGenConstrIndicator(self, binvar: Var, binval: bool | float, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> GenConstr:
        """Adds a constraint that must hold when binvar equals binval."""
    @overload
    def addGenConstrIndicator(self, binvar: Var, binval: bool | float, lhs: TempConstr[MConstr] | MVar | MLinExpr, sense: str | None = None, rhs: Any = None, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrIndicator(self, binvar: MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> MGenConstr: ...
    @overload
    def addGenConstrIndicator(self, binvar: Var | MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> Any: ...

    def addGenConstrPWL(self, xvar: Any, yvar: Any, xpts: Any, ypts: Any, name: str = '') -> GenConstr:
        """Adds yvar = the piecewise-linear function through (xpts, ypts) of xvar."""

    def addGenConstrPoly(self, xvar: Any, yvar: Any, p: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = the polynomial with coefficients p of xvar."""

    def addGenConstrExp(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = exp(xvar)."""

    def addGenConstrLogistic(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = 1 / (1 + exp(-xvar))."""

    def addGenConstrExpA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = a ** xvar."""

    def addGenConstrLog(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = ln(xvar)."""

    def addGenConstrLogA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = the base-a logarithm of xvar."""

    def addGenConstrPow(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = xvar ** a."""

    def addGenConstrSin(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = sin(xvar)."""

    def addGenConstrCos(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = cos(xvar)."""

    def addGenConstrTan(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr:
        """Adds yvar = tan(xvar)."""

    def getSOS(self, sos: SOS) -> tuple[int, list[Var], list[float]]:
        """Type, variables and weights of an SOS constraint."""

    def getGenConstrMax(self, genconstr: GenConstr) -> tuple:
        """Result variable, variables and constant of a max constraint."""

    def getGenConstrMin(self, genconstr: GenConstr) -> tuple:
        """Result variable, variables and constant of a min constraint."""

    def getGenConstrAbs(self, genconstr: GenConstr) -> tuple:
        """Result and argument variables of an absolute-value constraint."""

    def getGenConstrAnd(self, genconstr: GenConstr) -> tuple:
        """Result variable and variables of an and constraint."""

    def getGenConstrOr(self, genconstr: GenConstr) -> tuple:
        """Result variable and variables of an or constraint."""

    def getGenConstrNorm(self, genconstr: GenConstr) -> tuple:
        """Result variable, variables and kind of a norm constraint."""

    def getGenConstrNL(self, genconstr: GenConstr) -> tuple:
        """Result variable and expression of a nonlinear general constraint."""

    def getGenConstrNLAdv(self, genconstr: GenConstr) -> tuple:
        """Result variable and expression tree (in arrays) of a nonlinear general constraint."""

    def getGenConstrIndicator(self, genconstr: GenConstr) -> tuple:
        """Binary variable, its value, left side, sense and right side of an indicator constraint."""

    def getGenConstrPWL(self, genconstr: GenConstr) -> tuple:
        """Variables and points of a piecewise-linear constraint."""

    def getGenConstrPoly(self, genconstr: GenConstr) -> tuple:
        """Variables and coefficients of a polynomial constraint."""

    def getGenConstrExp(self, genconstr: GenConstr) -> tuple:
        """Variables of an exponential constraint."""

    def getGenConstrExpA(self, genconstr: GenConstr) -> tuple:
        """Variables and base of an exponential constraint."""

    def getGenConstrLog(self, genconstr: GenConstr) -> tuple:
        """Variables of a logarithm constraint."""

    def getGenConstrLogA(self, genconstr: GenConstr) -> tuple:
        """Variables and base of a logarithm constraint."""

    def getGenConstrPow(self, genconstr: GenConstr) -> tuple:
        """Variables and exponent of a power constraint."""

    def getGenConstrLogistic(self, genconstr: GenConstr) -> tuple:
        """Variables of a logistic constraint."""

    def getGenConstrSin(self, genconstr: GenConstr) -> tuple:
        """Variables of a sine constraint."""

    def getGenConstrCos(self, genconstr: GenConstr) -> tuple:
        """Variables of a cosine constraint."""

    def getGenConstrTan(self, genconstr: GenConstr) -> tuple:
        """Variables of a tangent constraint."""
