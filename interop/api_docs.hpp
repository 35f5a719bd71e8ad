// What help(), inspect.signature and __doc__ show of each public callable:
// made by scripts/gen-stubs.py from scripts/api.toml (edit the table, not
// this file; scripts/check-stubs.py checks that they agree).
#pragma once

// clang-format off
namespace interop::api {

/// A callable's signature (for nanobind's `nb::sig`) and summary.
struct Entry {
    const char *key;  // "Class.method", or the name of a module function
    const char *sig;
    const char *doc;
};

/// Every entry of the table, sorted by key.
inline constexpr Entry kEntries[] = {
    {"Batch.__init__", "def __init__(self, batchID: Any, env: Env | None = None) -> None", "A handle on the batch job `batchID`, through `env` or the default environment."},
    {"Batch.__new__", "def __new__(cls, batchID: Any, env: Env | None = None) -> Batch", "Makes a Batch; __init__ connects it to the job."},
    {"Batch.abort", "def abort(self) -> None", "Stops the job."},
    {"Batch.close", "def close(self) -> None", "Frees the handle on the job (the same as dispose)."},
    {"Batch.discard", "def discard(self) -> None", "Removes the job and its results from the batch manager."},
    {"Batch.dispose", "def dispose(self) -> None", "Frees the handle on the job."},
    {"Batch.getJSONSolution", "def getJSONSolution(self) -> str", "The job's solution as a JSON text."},
    {"Batch.retry", "def retry(self) -> None", "Submits the job again."},
    {"Batch.update", "def update(self) -> None", "Brings the job's attributes up to date."},
    {"Batch.writeJSONSolution", "def writeJSONSolution(self, filename: str | bytes | os.PathLike[str]) -> None", "Writes the job's solution to a JSON file."},
    {"Env.__init__", "def __init__(self, logfilename: str | None = None, empty: bool = False) -> None", "Creates an environment, started unless `empty` is true, logging to `logfilename` when given."},
    {"Env.close", "def close(self) -> None", "Frees the environment (the same as dispose)."},
    {"Env.dispose", "def dispose(self) -> None", "Frees the environment."},
    {"Env.getParam", "def getParam(self, paramname: str) -> Any", "Current value of a parameter of the environment."},
    {"Env.readParams", "def readParams(self, filename: str) -> None", "Reads parameter settings from a file."},
    {"Env.resetParams", "def resetParams(self) -> None", "Resets every parameter of the environment to its default."},
    {"Env.setParam", "def setParam(self, paramname: str, newval: Any) -> None", "Sets a parameter of the environment."},
    {"Env.start", "def start(self) -> Env", "Starts an environment made with empty=True; returns it."},
    {"Env.writeParams", "def writeParams(self, filename: str) -> None", "Writes the parameters that differ from their defaults to a file."},
    {"MConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of linear constraints."},
    {"MConstr.fromlist", "def fromlist(cls, constrlist: Any) -> MConstr", "An array of the constraints in a (nested) list."},
    {"MConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array."},
    {"MConstr.item", "def item(self) -> Constr", "The constraint of a one-element array."},
    {"MConstr.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every constraint ahead of use."},
    {"MConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array."},
    {"MConstr.tolist", "def tolist(self) -> list[Constr]", "The constraints as a flat list."},
    {"MGenConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of general constraints."},
    {"MGenConstr.fromlist", "def fromlist(cls, genconstrlist: Any) -> MGenConstr", "An array of the constraints in a (nested) list."},
    {"MGenConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array."},
    {"MGenConstr.item", "def item(self) -> GenConstr", "The constraint of a one-element array."},
    {"MGenConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array."},
    {"MGenConstr.tolist", "def tolist(self) -> list[GenConstr]", "The constraints as a flat list."},
    {"MLinExpr.__init__", "def __init__(self, wraponly: Any = None, matmulparts: Any = None, b: Any = None) -> None", "An array of linear expressions."},
    {"MLinExpr.clear", "def clear(self) -> None", "Removes every term and constant."},
    {"MLinExpr.copy", "def copy(self) -> MLinExpr", "An independent copy."},
    {"MLinExpr.getConstant", "def getConstant(self) -> Any", "The constants, as an array."},
    {"MLinExpr.getValue", "def getValue(self) -> Any", "Values at the current solution, as an array."},
    {"MLinExpr.item", "def item(self) -> LinExpr", "The expression of a one-element array."},
    {"MLinExpr.sum", "def sum(self, axis: int | None = None) -> MLinExpr", "Sum of the expressions, in all or along one axis."},
    {"MLinExpr.zeros", "def zeros(cls, shape: Any) -> MLinExpr", "An array of empty linear expressions of the given shape."},
    {"MNLConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of nonlinear constraints."},
    {"MNLConstr.fromlist", "def fromlist(cls, nlconstrlist: Any) -> MNLConstr", "An array of the constraints in a (nested) list."},
    {"MNLConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array."},
    {"MNLConstr.item", "def item(self) -> NLConstr", "The constraint of a one-element array."},
    {"MNLConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array."},
    {"MNLConstr.tolist", "def tolist(self) -> list[NLConstr]", "The constraints as a flat list."},
    {"MNLExpr.__init__", "def __init__(self, nlearr: Any) -> None", "An array of nonlinear expressions."},
    {"MNLExpr.item", "def item(self) -> NLExpr", "The expression of a one-element array."},
    {"MNLExpr.sum", "def sum(self, axis: int | None = None) -> MNLExpr", "Sum of the expressions, in all or along one axis."},
    {"MQConstr.__init__", "def __init__(self, qconstrarr: Any) -> None", "An array of quadratic constraints."},
    {"MQConstr.fromlist", "def fromlist(cls, qconstrlist: Any) -> MQConstr", "An array of the constraints in a (nested) list."},
    {"MQConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array."},
    {"MQConstr.item", "def item(self) -> QConstr", "The constraint of a one-element array."},
    {"MQConstr.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every constraint ahead of use."},
    {"MQConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array."},
    {"MQConstr.tolist", "def tolist(self) -> list[QConstr]", "The constraints as a flat list."},
    {"MQuadExpr.__init__", "def __init__(self, qearr: Any = None, quadparts: Any = None, ndle: Any = None) -> None", "An array of quadratic expressions."},
    {"MQuadExpr.clear", "def clear(self) -> None", "Removes every term and constant."},
    {"MQuadExpr.copy", "def copy(self) -> MQuadExpr", "An independent copy."},
    {"MQuadExpr.getValue", "def getValue(self) -> Any", "Values at the current solution, as an array."},
    {"MQuadExpr.item", "def item(self) -> QuadExpr", "The expression of a one-element array."},
    {"MQuadExpr.sum", "def sum(self, axis: int | None = None) -> MQuadExpr", "Sum of the expressions, in all or along one axis."},
    {"MQuadExpr.zeros", "def zeros(cls, shape: Any) -> MQuadExpr", "An array of empty quadratic expressions of the given shape."},
    {"MVar.__init__", "def __init__(self, arr: Any) -> None", "An array of variables over an array of Var handles."},
    {"MVar.copy", "def copy(self) -> MVar", "A copy of the array (the same variables)."},
    {"MVar.diagonal", "def diagonal(self, offset: int = 0, axis1: int = 0, axis2: int = 1) -> MVar", "The variables on a diagonal."},
    {"MVar.fromlist", "def fromlist(varlist: Any) -> MVar", "An array of the variables in a (nested) list."},
    {"MVar.fromvar", "def fromvar(var: Var) -> MVar", "A zero-dimensional array of one variable."},
    {"MVar.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every variable, as an array."},
    {"MVar.item", "def item(self) -> Var", "The variable of a one-element array."},
    {"MVar.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every variable ahead of use."},
    {"MVar.reshape", "def reshape(self, *shape: Any, order: str = 'C') -> MVar", "The same variables in another shape."},
    {"MVar.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every variable from a value or an array."},
    {"MVar.sum", "def sum(self, axis: int | None = None) -> MLinExpr", "Sum of the variables, in all or along one axis."},
    {"MVar.tolist", "def tolist(self) -> list[Var]", "The variables as a flat list."},
    {"MVar.transpose", "def transpose(self) -> MVar", "The array with its axes reversed."},
    {"Model.__dir__", "def __dir__(self) -> list[str]", "The model's methods and attributes, its solver attributes included."},
    {"Model.__enter__", "def __enter__(self) -> Model", "The model itself, disposed of at the end of the with block."},
    {"Model.__init__", "def __init__(self, name: str = '', env: Env | None = None, cmodel: Any = None) -> None", "Creates an empty model named `name` in `env`, the default environment when None."},
    {"Model.__new__", "def __new__(cls, name: str = '', env: Env | None = None, cmodel: Any = None) -> Model", "Makes a Model; __init__ creates its solver model."},
    {"Model.__repr__", "def __repr__(self) -> str", "A short description: the model's kind, name, size and parameter changes."},
    {"Model.addConstr", "def addConstr(self, lhs: TempConstr, name: Any = '') -> Constr | QConstr | GenConstr | NLConstr | MConstr | MQConstr | MGenConstr | MNLConstr", "Adds a constraint of any kind from a constraint expression and returns it."},
    {"Model.addConstrs", "def addConstrs(self, constrs: Any, name: str = '') -> tupledict", "Adds one constraint per item of a generator; returns them keyed by index."},
    {"Model.addGenConstrAbs", "def addGenConstrAbs(self, resvar: Var, argvar: Var, name: str = '') -> GenConstr", "Adds resvar = |argvar|."},
    {"Model.addGenConstrAnd", "def addGenConstrAnd(self, resvar: Var, vars: Any, name: str = '') -> GenConstr", "Adds resvar = the logical and of binary vars."},
    {"Model.addGenConstrCos", "def addGenConstrCos(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = cos(xvar)."},
    {"Model.addGenConstrExp", "def addGenConstrExp(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = exp(xvar)."},
    {"Model.addGenConstrExpA", "def addGenConstrExpA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = a ** xvar."},
    {"Model.addGenConstrIndicator", "def addGenConstrIndicator(self, binvar: Var | MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> GenConstr | MGenConstr", "Adds a constraint that must hold when binvar equals binval."},
    {"Model.addGenConstrLog", "def addGenConstrLog(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = ln(xvar)."},
    {"Model.addGenConstrLogA", "def addGenConstrLogA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = the base-a logarithm of xvar."},
    {"Model.addGenConstrLogistic", "def addGenConstrLogistic(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = 1 / (1 + exp(-xvar))."},
    {"Model.addGenConstrMax", "def addGenConstrMax(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr", "Adds resvar = max(vars, constant)."},
    {"Model.addGenConstrMin", "def addGenConstrMin(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr", "Adds resvar = min(vars, constant)."},
    {"Model.addGenConstrNL", "def addGenConstrNL(self, resvar: Var | MVar, nle: Any, name: Any = '') -> GenConstr | MGenConstr", "Adds resvar = a nonlinear expression."},
    {"Model.addGenConstrNLAdv", "def addGenConstrNLAdv(self, resvar: Any, opcode: Any, data: Any, parent: Any, name: str = '') -> GenConstr", "Adds resvar = a nonlinear expression given as a tree in arrays."},
    {"Model.addGenConstrNorm", "def addGenConstrNorm(self, resvar: Var, vars: Any, which: float, name: str = '') -> GenConstr", "Adds resvar = the norm of vars (which is 0, 1, 2 or infinity)."},
    {"Model.addGenConstrOr", "def addGenConstrOr(self, resvar: Var, vars: Any, name: str = '') -> GenConstr", "Adds resvar = the logical or of binary vars."},
    {"Model.addGenConstrPWL", "def addGenConstrPWL(self, xvar: Any, yvar: Any, xpts: Any, ypts: Any, name: str = '') -> GenConstr", "Adds yvar = the piecewise-linear function through (xpts, ypts) of xvar."},
    {"Model.addGenConstrPoly", "def addGenConstrPoly(self, xvar: Any, yvar: Any, p: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = the polynomial with coefficients p of xvar."},
    {"Model.addGenConstrPow", "def addGenConstrPow(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = xvar ** a."},
    {"Model.addGenConstrSin", "def addGenConstrSin(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = sin(xvar)."},
    {"Model.addGenConstrTan", "def addGenConstrTan(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = tan(xvar)."},
    {"Model.addLConstr", "def addLConstr(self, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> Constr", "Adds a linear constraint and returns it."},
    {"Model.addMConstr", "def addMConstr(self, A: Any, x: Any, sense: Any, b: Any, name: str = '') -> MConstr", "Adds the linear constraints A @ x (sense) b and returns them."},
    {"Model.addMQConstr", "def addMQConstr(self, Q: Any, c: Any, sense: str, rhs: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, name: str = '') -> QConstr", "Adds the quadratic constraint x'Qx + c'x (sense) rhs and returns its QConstr."},
    {"Model.addMVar", "def addMVar(self, shape: Any, lb: Any = None, ub: Any = None, obj: Any = None, vtype: Any = None, name: Any = None) -> MVar", "Adds an array of variables and returns it."},
    {"Model.addNLConstr", "def addNLConstr(self, lhs: Any, sense: str, rhs: Any, name: str = '') -> NLConstr", "Adds a nonlinear constraint and returns it."},
    {"Model.addNLConstrAdv", "def addNLConstrAdv(self, opcode: Any, data: Any, parent: Any, sense: str, rhs: float, name: str = '') -> NLConstr", "Adds a nonlinear constraint whose left side is a tree in arrays."},
    {"Model.addQConstr", "def addQConstr(self, lhs: TempConstr | bool | float | Var | LinExpr | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr | Constr", "Adds a quadratic constraint and returns it."},
    {"Model.addQPTerms", "def addQPTerms(self, expr: Any) -> None", "Adds quadratic terms to the objective."},
    {"Model.addRange", "def addRange(self, expr: float | Var | LinExpr, lower: float, upper: float, name: str = '') -> Constr", "Adds the constraint lower <= expr <= upper and returns it."},
    {"Model.addSOS", "def addSOS(self, type: int, vars: Any, wts: Any = None) -> SOS", "Adds an SOS constraint of type 1 or 2 and returns it."},
    {"Model.addVar", "def addVar(self, lb: float = 0.0, ub: float = 1e+100, obj: float = 0.0, vtype: str = 'C', name: str = '', column: Column | None = None) -> Var", "Adds a variable and returns it."},
    {"Model.addVars", "def addVars(self, *indices: Any, lb: Any = 0.0, ub: Any = 1e+100, obj: Any = 0.0, vtype: Any = 'C', name: Any = '') -> tupledict", "Adds one variable per index (or combination of indices); returns them keyed by index."},
    {"Model.basisHead", "def basisHead(self) -> list[int]", "The basis header of the last solve: one int per linear constraint."},
    {"Model.cbCut", "def cbCut(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None", "From a callback: adds a cutting plane."},
    {"Model.cbGet", "def cbGet(self, what: int) -> Any", "From a callback: a piece of progress information."},
    {"Model.cbGetNodeRel", "def cbGetNodeRel(self, vars: Any) -> Any", "From a callback: values of the node relaxation."},
    {"Model.cbGetSolution", "def cbGetSolution(self, vars: Any) -> Any", "From a callback: values of the new solution."},
    {"Model.cbLazy", "def cbLazy(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None", "From a callback: adds a lazy constraint."},
    {"Model.cbProceed", "def cbProceed(self) -> None", "From a callback: moves a multi-phase solve on to its next phase."},
    {"Model.cbSetParam", "def cbSetParam(self, paramname: str, newval: Any) -> None", "From a callback: changes a parameter for the rest of the solve."},
    {"Model.cbSetSolution", "def cbSetSolution(self, vars: Any, solution: Any) -> None", "From a callback: proposes values for a solution."},
    {"Model.cbStopOneMultiObj", "def cbStopOneMultiObj(self, objnum: int) -> None", "From a callback: stops the solve of one objective pass."},
    {"Model.cbUseSolution", "def cbUseSolution(self) -> float", "From a callback: tries the proposed solution now; returns its objective value."},
    {"Model.chgCoeff", "def chgCoeff(self, constr: Constr, var: Var, newvalue: float) -> None", "Changes the coefficient of a variable in a linear constraint."},
    {"Model.close", "def close(self) -> None", "Frees the model (the same as dispose)."},
    {"Model.computeIIS", "def computeIIS(self, callback: Any = None, wheres: Any = None) -> None", "Finds an irreducible infeasible subsystem of an infeasible model."},
    {"Model.convertToFixed", "def convertToFixed(self) -> None", "Fixes the integer variables at their solution values in this model."},
    {"Model.copy", "def copy(self, env: Env | None = None) -> Model", "An independent copy of the model, in `env` or the model's own environment."},
    {"Model.delNLObj", "def delNLObj(self) -> None", "Removes the nonlinear objective."},
    {"Model.delQPTerms", "def delQPTerms(self) -> None", "Removes the quadratic terms of the objective."},
    {"Model.discardConcurrentEnvs", "def discardConcurrentEnvs(self) -> None", "Drops the environments of the concurrent solves."},
    {"Model.discardMultiobjEnvs", "def discardMultiobjEnvs(self) -> None", "Drops the environments of the objective passes."},
    {"Model.display", "def display(self, obj: Any = None) -> None", "Prints the model, or one of its elements, in a readable form."},
    {"Model.dispose", "def dispose(self) -> None", "Frees the model; its handles stop working."},
    {"Model.dualize", "def dualize(self) -> Model", "The dual of a linear model."},
    {"Model.feasRelax", "def feasRelax(self, relaxobjtype: int, minrelax: bool, vars: Any, lbpen: Any, ubpen: Any, constrs: Any, rhspen: Any) -> float", "Turns the model into its feasibility relaxation with the given penalties."},
    {"Model.feasRelaxS", "def feasRelaxS(self, relaxobjtype: int, minrelax: bool, vrelax: bool, crelax: bool) -> float", "Turns the model into its feasibility relaxation with uniform penalties."},
    {"Model.feasibility", "def feasibility(self) -> Model", "A copy whose objective is the least violation of the constraints."},
    {"Model.fixed", "def fixed(self) -> Model", "A copy with the integer variables fixed at their solution values."},
    {"Model.getA", "def getA(self) -> Any", "The matrix of the linear constraints, as a sparse matrix."},
    {"Model.getAttr", "def getAttr(self, attrname: str, objs: Any = None) -> Any", "An attribute of the model, or of the elements in `objs`."},
    {"Model.getCoeff", "def getCoeff(self, constr: Constr, var: Var) -> float", "Coefficient of a variable in a linear constraint."},
    {"Model.getCol", "def getCol(self, var: Var) -> Column", "The coefficients of a variable in the linear constraints."},
    {"Model.getConcurrentEnv", "def getConcurrentEnv(self, num: int) -> Env", "The environment of concurrent solve number `num`."},
    {"Model.getConstrByName", "def getConstrByName(self, name: str) -> Constr | None", "The linear constraint of that name, or None."},
    {"Model.getConstrs", "def getConstrs(self) -> list[Constr]", "The linear constraints of the model, in order."},
    {"Model.getGenConstrAbs", "def getGenConstrAbs(self, genconstr: GenConstr) -> tuple", "Result and argument variables of an absolute-value constraint."},
    {"Model.getGenConstrAnd", "def getGenConstrAnd(self, genconstr: GenConstr) -> tuple", "Result variable and variables of an and constraint."},
    {"Model.getGenConstrCos", "def getGenConstrCos(self, genconstr: GenConstr) -> tuple", "Variables of a cosine constraint."},
    {"Model.getGenConstrExp", "def getGenConstrExp(self, genconstr: GenConstr) -> tuple", "Variables of an exponential constraint."},
    {"Model.getGenConstrExpA", "def getGenConstrExpA(self, genconstr: GenConstr) -> tuple", "Variables and base of an exponential constraint."},
    {"Model.getGenConstrIndicator", "def getGenConstrIndicator(self, genconstr: GenConstr) -> tuple", "Binary variable, its value, left side, sense and right side of an indicator constraint."},
    {"Model.getGenConstrLog", "def getGenConstrLog(self, genconstr: GenConstr) -> tuple", "Variables of a logarithm constraint."},
    {"Model.getGenConstrLogA", "def getGenConstrLogA(self, genconstr: GenConstr) -> tuple", "Variables and base of a logarithm constraint."},
    {"Model.getGenConstrLogistic", "def getGenConstrLogistic(self, genconstr: GenConstr) -> tuple", "Variables of a logistic constraint."},
    {"Model.getGenConstrMax", "def getGenConstrMax(self, genconstr: GenConstr) -> tuple", "Result variable, variables and constant of a max constraint."},
    {"Model.getGenConstrMin", "def getGenConstrMin(self, genconstr: GenConstr) -> tuple", "Result variable, variables and constant of a min constraint."},
    {"Model.getGenConstrNL", "def getGenConstrNL(self, genconstr: GenConstr) -> tuple", "Result variable and expression of a nonlinear general constraint."},
    {"Model.getGenConstrNLAdv", "def getGenConstrNLAdv(self, genconstr: GenConstr) -> tuple", "Result variable and expression tree (in arrays) of a nonlinear general constraint."},
    {"Model.getGenConstrNorm", "def getGenConstrNorm(self, genconstr: GenConstr) -> tuple", "Result variable, variables and kind of a norm constraint."},
    {"Model.getGenConstrOr", "def getGenConstrOr(self, genconstr: GenConstr) -> tuple", "Result variable and variables of an or constraint."},
    {"Model.getGenConstrPWL", "def getGenConstrPWL(self, genconstr: GenConstr) -> tuple", "Variables and points of a piecewise-linear constraint."},
    {"Model.getGenConstrPoly", "def getGenConstrPoly(self, genconstr: GenConstr) -> tuple", "Variables and coefficients of a polynomial constraint."},
    {"Model.getGenConstrPow", "def getGenConstrPow(self, genconstr: GenConstr) -> tuple", "Variables and exponent of a power constraint."},
    {"Model.getGenConstrSin", "def getGenConstrSin(self, genconstr: GenConstr) -> tuple", "Variables of a sine constraint."},
    {"Model.getGenConstrTan", "def getGenConstrTan(self, genconstr: GenConstr) -> tuple", "Variables of a tangent constraint."},
    {"Model.getGenConstrs", "def getGenConstrs(self) -> list[GenConstr]", "The general constraints of the model, in order."},
    {"Model.getJSONSolution", "def getJSONSolution(self) -> str", "The solution of the last solve as a JSON text."},
    {"Model.getMultiobjEnv", "def getMultiobjEnv(self, num: int) -> Env", "The environment of the solve of objective pass `num`."},
    {"Model.getNLConstrLHS", "def getNLConstrLHS(self, nlc: NLConstr) -> Any", "The left side of a nonlinear constraint."},
    {"Model.getNLConstrLHSAdv", "def getNLConstrLHSAdv(self, nlc: NLConstr) -> Any", "The left side of a nonlinear constraint as a tree in arrays."},
    {"Model.getNLConstrs", "def getNLConstrs(self) -> list[NLConstr]", "The nonlinear constraints of the model, in order."},
    {"Model.getNLObj", "def getNLObj(self) -> Any", "The nonlinear objective."},
    {"Model.getNLObjAdv", "def getNLObjAdv(self) -> Any", "The nonlinear objective as an expression tree in arrays."},
    {"Model.getObjective", "def getObjective(self, index: int | None = None) -> Any", "The objective, or objective number `index`."},
    {"Model.getPWLObj", "def getPWLObj(self, var: Var) -> Any", "The points of a variable's piecewise-linear objective."},
    {"Model.getParamInfo", "def getParamInfo(self, paramname: str) -> Any", "Type, current value, range and default of a parameter."},
    {"Model.getQ", "def getQ(self) -> Any", "The matrix of the quadratic objective, as a sparse matrix."},
    {"Model.getQCMatrices", "def getQCMatrices(self, qc: QConstr) -> Any", "The pair (Q, c) of a quadratic constraint x'Qx + c'x: Q a sparse COO matrix and c a sparse column (CSC); its sense and right side are the attributes QCSense and QCRHS."},
    {"Model.getQCRow", "def getQCRow(self, qc: QConstr) -> QuadExpr", "The left side of a quadratic constraint."},
    {"Model.getQConstrs", "def getQConstrs(self) -> list[QConstr]", "The quadratic constraints of the model, in order."},
    {"Model.getQPTerms", "def getQPTerms(self) -> Any", "The quadratic terms of the objective."},
    {"Model.getRow", "def getRow(self, constr: Constr) -> LinExpr", "The left side of a linear constraint."},
    {"Model.getSOS", "def getSOS(self, sos: SOS) -> tuple[int, list[Var], list[float]]", "Type, variables and weights of an SOS constraint."},
    {"Model.getSOSs", "def getSOSs(self) -> list[SOS]", "The SOS constraints of the model, in order."},
    {"Model.getTuneResult", "def getTuneResult(self, i: int) -> None", "Loads the parameter settings of tuning result i into the model."},
    {"Model.getVarByName", "def getVarByName(self, name: str) -> Var | None", "The variable of that name, or None."},
    {"Model.getVars", "def getVars(self) -> list[Var]", "The variables of the model, in order."},
    {"Model.linearize", "def linearize(self) -> Model", "A linearized copy of the model, made by the solver library."},
    {"Model.message", "def message(self, msg: str) -> None", "Writes a line to the model's log."},
    {"Model.optimize", "def optimize(self, callback: Any = None, wheres: Any = None) -> None", "Solves the model, calling `callback` at the given points of the solve."},
    {"Model.optimizeAsync", "def optimizeAsync(self, callback: Any = None, wheres: Any = None) -> None", "Starts solving the model in the background; sync() waits for the end."},
    {"Model.optimizeBatch", "def optimizeBatch(self) -> str", "Submits the model as a batch job; returns the job's identifier."},
    {"Model.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every element ahead of use."},
    {"Model.presolve", "def presolve(self) -> Model", "The model the presolve makes of this one."},
    {"Model.printAttr", "def printAttr(self, attrname: str, filter: str = '*') -> None", "Prints an attribute of the elements whose names match `filter`."},
    {"Model.printQuality", "def printQuality(self) -> None", "Prints how well the solution meets the constraints."},
    {"Model.printStats", "def printStats(self) -> None", "Prints the sizes and coefficient ranges of the model."},
    {"Model.read", "def read(self, filename: str | bytes | os.PathLike[str]) -> None", "Reads start values, hints, a basis, priorities or parameters from a file."},
    {"Model.relax", "def relax(self) -> Model", "A copy with integrality, SOS and general constraints dropped."},
    {"Model.remove", "def remove(self, items: Any) -> None", "Removes variables or constraints (one, or a list, dict or array of them)."},
    {"Model.reset", "def reset(self, clearall: int = 0) -> None", "Discards the solution; with clearall=1 also the start values and other solve data."},
    {"Model.resetParams", "def resetParams(self) -> None", "Resets every parameter of the model to its default."},
    {"Model.setAttr", "def setAttr(self, attrname: str, arg1: Any, arg2: Any = None) -> None", "Sets an attribute of the model, or of the elements in `arg1` to `arg2`."},
    {"Model.setMObjective", "def setMObjective(self, Q: Any, c: Any, constant: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, sense: int | None = None) -> None", "Sets the objective x'Qx + c'x + constant from matrices."},
    {"Model.setNLObj", "def setNLObj(self, nle: Any) -> None", "Sets a nonlinear objective."},
    {"Model.setNLObjAdv", "def setNLObjAdv(self, opcode: Any, data: Any, parent: Any) -> None", "Sets a nonlinear objective from an expression tree in arrays."},
    {"Model.setObjective", "def setObjective(self, expr: Any, sense: int | None = None) -> None", "Sets the objective, and its sense when given."},
    {"Model.setObjectiveN", "def setObjectiveN(self, expr: Any, index: int, priority: int = 0, weight: float = 1.0, abstol: float = 1e-06, reltol: float = 0.0, name: str = '') -> None", "Sets objective number `index` of a model with several objectives."},
    {"Model.setPWLObj", "def setPWLObj(self, var: Var, x: Any, y: Any) -> None", "Gives a variable a piecewise-linear objective through the points (x, y)."},
    {"Model.setParam", "def setParam(self, paramname: str, newval: Any) -> None", "Sets a parameter of the model."},
    {"Model.singleScenarioModel", "def singleScenarioModel(self) -> Model", "The model of one scenario of a model with several scenarios."},
    {"Model.singularVectors", "def singularVectors(self) -> tuple[list[float], list[float]]", "The two singular vectors of the last basis, one entry per linear constraint each."},
    {"Model.sync", "def sync(self) -> None", "Waits for a background solve to end and raises its error, if any."},
    {"Model.terminate", "def terminate(self) -> None", "Asks a running solve to stop."},
    {"Model.tune", "def tune(self, callback: Any = None) -> None", "Searches for parameter settings that solve the model faster."},
    {"Model.update", "def update(self) -> None", "Applies the pending changes of the model."},
    {"Model.write", "def write(self, filename: str | bytes | os.PathLike[str]) -> None", "Writes the model, a solution or attributes to a file; the suffix says which."},
    {"Model.writeTuneResult", "def writeTuneResult(self, result: int, filename: str | bytes | os.PathLike[str]) -> None", "Writes the parameter settings of a tuning result to a file."},
    {"ParamClass.__init__", "def __init__(self, env: Env) -> None", "Parameters of `env`, read and set as attributes."},
    {"ZoltraError.__init__", "def __init__(self, errno: int, argument: Any) -> None", "An error of the solver library with its code and message."},
    {"concatenate", "def concatenate(tup: Any, axis: int = 0) -> Any", "Joins a sequence of arrays of variables or expressions along an existing axis."},
    {"hstack", "def hstack(tup: Any) -> Any", "Stacks arrays of variables or expressions column-wise."},
    {"vstack", "def vstack(tup: Any) -> Any", "Stacks arrays of variables or expressions row-wise."},
};

// Docstrings of the methods written against the C API, each with its text
// signature.

inline constexpr char Column_doc[] = "Column(coeffs=None, constrs=None)\n--\n\nCoefficients of one variable in linear constraints.";
inline constexpr char Column_addTerms[] = "addTerms($self, coeffs, constrs, /)\n--\n\nAppends terms: one coefficient and constraint, or lists of them.";
inline constexpr char Column_clear[] = "clear($self, /)\n--\n\nRemoves every term.";
inline constexpr char Column_copy[] = "copy($self, /)\n--\n\nAn independent copy.";
inline constexpr char Column_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of term i.";
inline constexpr char Column_getConstr[] = "getConstr($self, i, /)\n--\n\nConstraint of term i.";
inline constexpr char Column_remove[] = "remove($self, item, /)\n--\n\nRemoves term i, or every term of a constraint.";
inline constexpr char Column_size[] = "size($self, /)\n--\n\nNumber of terms.";
inline constexpr char Constr_doc[] = "Constr(cmodel, index)\n--\n\nA linear constraint of a model.\n\nIts attributes are read and set as members (c.Pi, c.RHS = 2.0) or with\nModel.getAttr and Model.setAttr:\n  RHS, Sense, ConstrName: right-hand side, sense and name\n  Pi, Slack, CBasis, FarkasDual: dual value, slack, basis status, certificate\n  DStart, Lazy: dual start and lazy flag\n  SARHSLow, SARHSUp: sensitivity range of the right-hand side\n  IISConstr, IISConstrForce: membership in an IIS\n  ScenNRHS: right-hand side in a scenario";
inline constexpr char Constr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char GenConstr_doc[] = "GenConstr(cmodel, index)\n--\n\nA general constraint of a model.\n\nIts attributes are read and set as members (g.GenConstrName) or with\nModel.getAttr and Model.setAttr:\n  GenConstrName, GenConstrType: name and kind\n  FuncNonlinear, FuncPieces, FuncPieceLength, FuncPieceError, FuncPieceRatio:\n    how a function constraint is handled\n  IISGenConstr, IISGenConstrForce: membership in an IIS";
inline constexpr char GenConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char GenExpr_doc[] = "GenExpr()\n--\n\nA general expression, which becomes a general constraint when a single variable is set equal to it.";
inline constexpr char LinExpr_doc[] = "LinExpr(arg1=0.0, arg2=None, /)\n--\n\nA linear expression: constant + sum of coefficient * Var.";
inline constexpr char LinExpr_add[] = "add($self, expr, mult=1.0)\n--\n\nAdds mult times expr in place.";
inline constexpr char LinExpr_addConstant[] = "addConstant($self, c, /)\n--\n\nAdds a number to the constant.";
inline constexpr char LinExpr_addTerms[] = "addTerms($self, coeffs, vars, /)\n--\n\nAppends terms: one coefficient and variable, or lists of them.";
inline constexpr char LinExpr_clear[] = "clear($self, /)\n--\n\nRemoves every term and the constant.";
inline constexpr char LinExpr_copy[] = "copy($self, /)\n--\n\nAn independent copy.";
inline constexpr char LinExpr_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of term i.";
inline constexpr char LinExpr_getConstant[] = "getConstant($self, /)\n--\n\nThe constant.";
inline constexpr char LinExpr_getValue[] = "getValue($self, /)\n--\n\nValue at the current solution.";
inline constexpr char LinExpr_getVar[] = "getVar($self, i, /)\n--\n\nVariable of term i.";
inline constexpr char LinExpr_remove[] = "remove($self, item, /)\n--\n\nRemoves term i, or every term of a Var.";
inline constexpr char LinExpr_size[] = "size($self, /)\n--\n\nNumber of terms.";
inline constexpr char NLConstr_doc[] = "NLConstr(cmodel, index)\n--\n\nA nonlinear constraint of a model.\n\nIts name is the attribute NLConstrName, read and set as a member or with\nModel.getAttr and Model.setAttr.";
inline constexpr char NLConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char NLExpr_doc[] = "NLExpr(tree)\n--\n\nA nonlinear expression: one expression tree.";
inline constexpr char NLExpr_copy[] = "copy($self, /)\n--\n\nA new NLExpr with the same tree.";
inline constexpr char QConstr_doc[] = "QConstr(cmodel, index)\n--\n\nA quadratic constraint of a model.\n\nIts attributes are read and set as members (q.QCPi, q.QCRHS = 2.0) or with\nModel.getAttr and Model.setAttr:\n  QCRHS, QCSense, QCName: right-hand side, sense and name\n  QCPi, QCSlack: dual value and slack\n  IISQConstr, IISQConstrForce: membership in an IIS";
inline constexpr char QConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char QuadExpr_doc[] = "QuadExpr(expr=0.0, /)\n--\n\nA quadratic expression: a linear part plus coefficient * Var * Var terms.";
inline constexpr char QuadExpr_add[] = "add($self, expr, mult=1.0)\n--\n\nAdds mult times expr in place.";
inline constexpr char QuadExpr_addConstant[] = "addConstant($self, c, /)\n--\n\nAdds a number to the constant.";
inline constexpr char QuadExpr_addTerms[] = "addTerms($self, coeffs, vars, vars2=None, /)\n--\n\nAppends linear terms, or quadratic terms when a second list of variables is given.";
inline constexpr char QuadExpr_clear[] = "clear($self, /)\n--\n\nRemoves every term and the constant.";
inline constexpr char QuadExpr_copy[] = "copy($self, /)\n--\n\nAn independent copy.";
inline constexpr char QuadExpr_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of quadratic term i.";
inline constexpr char QuadExpr_getConstant[] = "getConstant($self, /)\n--\n\nThe constant of the linear part.";
inline constexpr char QuadExpr_getLinExpr[] = "getLinExpr($self, /)\n--\n\nThe linear part (the object itself).";
inline constexpr char QuadExpr_getValue[] = "getValue($self, /)\n--\n\nValue at the current solution.";
inline constexpr char QuadExpr_getVar1[] = "getVar1($self, i, /)\n--\n\nFirst variable of quadratic term i.";
inline constexpr char QuadExpr_getVar2[] = "getVar2($self, i, /)\n--\n\nSecond variable of quadratic term i.";
inline constexpr char QuadExpr_quadTerms[] = "quadTerms($self, /)\n--\n\nThe quadratic terms as (coefficient, var1, var2) triples.";
inline constexpr char QuadExpr_remove[] = "remove($self, item, /)\n--\n\nRemoves quadratic term i, or every term of a Var.";
inline constexpr char QuadExpr_size[] = "size($self, /)\n--\n\nNumber of quadratic terms.";
inline constexpr char SOS_doc[] = "SOS(cmodel, index)\n--\n\nA special ordered set constraint of a model.";
inline constexpr char SOS_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char TempConstr_doc[] = "TempConstr(lhs, sense, rhs)\n--\n\nA constraint temporary: left side, sense and right side of a comparison.";
inline constexpr char Var_doc[] = "Var(cmodel, index)\n--\n\nA variable of a model.\n\nIts attributes are read and set as members (x.X, x.UB = 4.0) or with\nModel.getAttr and Model.setAttr:\n  LB, UB, Obj, VType, VarName: bounds, cost, type and name\n  X, Xn, RC, VBasis, UnbdRay: value, pool values, reduced cost, basis status, ray\n  Start, VarHintVal, VarHintPri, BranchPriority, Partition: starts and hints\n  SAObjLow, SAObjUp, SALBLow, SALBUp, SAUBLow, SAUBUp: sensitivity ranges\n  IISLB, IISUB, IISLBForce, IISUBForce: membership in an IIS\n  ObjN, PWLObjCvx, ScenNLB, ScenNUB, ScenNObj: further objectives and scenarios";
inline constexpr char Var_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.";
inline constexpr char tupledict_doc[] = "tupledict(items=(), /, **kwargs)\n--\n\nA dict built from (key, value) pairs or a mapping, keyed by index tuples.";
inline constexpr char tupledict_setord[] = "setord($self, keys, /)\n--\n\nFixes the order in which the keys are listed.";

}  // namespace interop::api
// clang-format on
