// What help(), inspect.signature and __doc__ show of each public callable:
// made by scripts/gen-stubs.py from scripts/api.toml (edit the table, not
// this file; scripts/check-stubs.py checks that they agree).
#pragma once

// clang-format off
namespace interop::api {

/// A callable's signature (for nanobind's `nb::sig`) and summary.
struct Entry {
    // Keys are ordered by byte value, not alphabetically without regard to case: capitals come
    // before the underscore and the underscore before small letters. So "Model.addGenConstrPWL"
    // precedes "Model.addGenConstrPoly", "Batch.__init__" precedes "Batch.abort", and
    // "concatenate" comes after "ZoltraError.__init__". An entry placed by a case-blind sort would
    // break the order that the table promises.
    const char *key;  // "Class.method", or the name of a module function
    // Holds a whole def statement without the closing colon, which is the form `nb::sig` takes. It
    // is display text: nanobind shows it in place of the signature it would derive from the C++
    // types, and it has no effect on which arguments a call accepts, so names and defaults must be
    // kept equal to those of the binding. The receiver is spelled out as self or cls;
    // MVar.fromlist and MVar.fromvar have neither.
    const char *sig;
    // Begins with a one-sentence summary; Parameters and Returns sections follow after blank lines
    // when there is something to list, and self and cls are left out of them. The signature is not
    // repeated here because `sig` carries it, unlike the C API strings further down, which hold
    // both in one text. A string literal lives as long as the process, so the pointer may be kept.
    const char *doc;
};

/// Every entry of the table, sorted by key.
inline constexpr Entry kEntries[] = {
    {"Batch.__init__", "def __init__(self, batchID: Any, env: Env | None = None) -> None", "A handle on the batch job `batchID`, through `env` or the default environment.\n\nParameters:\n    batchID (Any)\n    env (Env | None, default None)"},
    {"Batch.__new__", "def __new__(cls, batchID: Any, env: Env | None = None) -> Batch", "Makes a Batch; __init__ connects it to the job.\n\nParameters:\n    batchID (Any)\n    env (Env | None, default None)\n\nReturns:\n    Batch"},
    {"Batch.abort", "def abort(self) -> None", "Stops the job."},
    {"Batch.close", "def close(self) -> None", "Frees the handle on the job (the same as dispose)."},
    {"Batch.discard", "def discard(self) -> None", "Removes the job and its results from the batch manager."},
    {"Batch.dispose", "def dispose(self) -> None", "Frees the handle on the job."},
    {"Batch.getJSONSolution", "def getJSONSolution(self) -> str", "The job's solution as a JSON text.\n\nReturns:\n    str"},
    {"Batch.retry", "def retry(self) -> None", "Submits the job again."},
    {"Batch.update", "def update(self) -> None", "Brings the job's attributes up to date."},
    {"Batch.writeJSONSolution", "def writeJSONSolution(self, filename: str | bytes | os.PathLike[str]) -> None", "Writes the job's solution to a JSON file.\n\nParameters:\n    filename (str | bytes | os.PathLike[str])"},
    {"Env.__init__", "def __init__(self, logfilename: str | None = None, empty: bool = False) -> None", "Creates an environment, started unless `empty` is true, logging to `logfilename` when given.\n\nParameters:\n    logfilename (str | None, default None): file the log is also written to\n    empty (bool, default False): true to set parameters first and call start() after"},
    {"Env.close", "def close(self) -> None", "Frees the environment (the same as dispose)."},
    {"Env.dispose", "def dispose(self) -> None", "Frees the environment."},
    {"Env.getParam", "def getParam(self, paramname: str) -> Any", "Current value of a parameter of the environment.\n\nParameters:\n    paramname (str): the parameter's name\n\nReturns:\n    Any"},
    {"Env.readParams", "def readParams(self, filename: str) -> None", "Reads parameter settings from a file.\n\nParameters:\n    filename (str)"},
    {"Env.resetParams", "def resetParams(self) -> None", "Resets every parameter of the environment to its default."},
    {"Env.setParam", "def setParam(self, paramname: str, newval: Any) -> None", "Sets a parameter of the environment.\n\nParameters:\n    paramname (str): the parameter's name\n    newval (Any): its new value"},
    {"Env.start", "def start(self) -> Env", "Starts an environment made with empty=True; returns it.\n\nReturns:\n    Env"},
    {"Env.writeParams", "def writeParams(self, filename: str) -> None", "Writes the parameters that differ from their defaults to a file.\n\nParameters:\n    filename (str)"},
    {"MConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of linear constraints.\n\nParameters:\n    constrarr (Any)"},
    {"MConstr.fromlist", "def fromlist(cls, constrlist: Any) -> MConstr", "An array of the constraints in a (nested) list.\n\nParameters:\n    constrlist (Any)\n\nReturns:\n    MConstr"},
    {"MConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array.\n\nParameters:\n    attrname (str)\n\nReturns:\n    Any"},
    {"MConstr.item", "def item(self) -> Constr", "The constraint of a one-element array.\n\nReturns:\n    Constr"},
    {"MConstr.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every constraint ahead of use.\n\nParameters:\n    attrname (str)"},
    {"MConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array.\n\nParameters:\n    attrname (str)\n    value (Any)"},
    {"MConstr.tolist", "def tolist(self) -> list[Constr]", "The constraints as a flat list.\n\nReturns:\n    list[Constr]"},
    {"MGenConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of general constraints.\n\nParameters:\n    constrarr (Any)"},
    {"MGenConstr.fromlist", "def fromlist(cls, genconstrlist: Any) -> MGenConstr", "An array of the constraints in a (nested) list.\n\nParameters:\n    genconstrlist (Any)\n\nReturns:\n    MGenConstr"},
    {"MGenConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array.\n\nParameters:\n    attrname (str)\n\nReturns:\n    Any"},
    {"MGenConstr.item", "def item(self) -> GenConstr", "The constraint of a one-element array.\n\nReturns:\n    GenConstr"},
    {"MGenConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array.\n\nParameters:\n    attrname (str)\n    value (Any)"},
    {"MGenConstr.tolist", "def tolist(self) -> list[GenConstr]", "The constraints as a flat list.\n\nReturns:\n    list[GenConstr]"},
    {"MLinExpr.__init__", "def __init__(self, wraponly: Any = None, matmulparts: Any = None, b: Any = None) -> None", "An array of linear expressions.\n\nParameters:\n    wraponly (Any, default None)\n    matmulparts (Any, default None)\n    b (Any, default None)"},
    {"MLinExpr.clear", "def clear(self) -> None", "Removes every term and constant."},
    {"MLinExpr.copy", "def copy(self) -> MLinExpr", "An independent copy.\n\nReturns:\n    MLinExpr"},
    {"MLinExpr.getConstant", "def getConstant(self) -> Any", "The constants, as an array.\n\nReturns:\n    Any"},
    {"MLinExpr.getValue", "def getValue(self) -> Any", "Values at the current solution, as an array.\n\nReturns:\n    Any"},
    {"MLinExpr.item", "def item(self) -> LinExpr", "The expression of a one-element array.\n\nReturns:\n    LinExpr"},
    {"MLinExpr.sum", "def sum(self, axis: int | None = None) -> MLinExpr", "Sum of the expressions, in all or along one axis.\n\nParameters:\n    axis (int | None, default None)\n\nReturns:\n    MLinExpr"},
    {"MLinExpr.zeros", "def zeros(cls, shape: Any) -> MLinExpr", "An array of empty linear expressions of the given shape.\n\nParameters:\n    shape (Any)\n\nReturns:\n    MLinExpr"},
    {"MNLConstr.__init__", "def __init__(self, constrarr: Any) -> None", "An array of nonlinear constraints.\n\nParameters:\n    constrarr (Any)"},
    {"MNLConstr.fromlist", "def fromlist(cls, nlconstrlist: Any) -> MNLConstr", "An array of the constraints in a (nested) list.\n\nParameters:\n    nlconstrlist (Any)\n\nReturns:\n    MNLConstr"},
    {"MNLConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array.\n\nParameters:\n    attrname (str)\n\nReturns:\n    Any"},
    {"MNLConstr.item", "def item(self) -> NLConstr", "The constraint of a one-element array.\n\nReturns:\n    NLConstr"},
    {"MNLConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array.\n\nParameters:\n    attrname (str)\n    value (Any)"},
    {"MNLConstr.tolist", "def tolist(self) -> list[NLConstr]", "The constraints as a flat list.\n\nReturns:\n    list[NLConstr]"},
    {"MNLExpr.__init__", "def __init__(self, nlearr: Any) -> None", "An array of nonlinear expressions.\n\nParameters:\n    nlearr (Any)"},
    {"MNLExpr.item", "def item(self) -> NLExpr", "The expression of a one-element array.\n\nReturns:\n    NLExpr"},
    {"MNLExpr.sum", "def sum(self, axis: int | None = None) -> MNLExpr", "Sum of the expressions, in all or along one axis.\n\nParameters:\n    axis (int | None, default None)\n\nReturns:\n    MNLExpr"},
    {"MQConstr.__init__", "def __init__(self, qconstrarr: Any) -> None", "An array of quadratic constraints.\n\nParameters:\n    qconstrarr (Any)"},
    {"MQConstr.fromlist", "def fromlist(cls, qconstrlist: Any) -> MQConstr", "An array of the constraints in a (nested) list.\n\nParameters:\n    qconstrlist (Any)\n\nReturns:\n    MQConstr"},
    {"MQConstr.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every constraint, as an array.\n\nParameters:\n    attrname (str)\n\nReturns:\n    Any"},
    {"MQConstr.item", "def item(self) -> QConstr", "The constraint of a one-element array.\n\nReturns:\n    QConstr"},
    {"MQConstr.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every constraint ahead of use.\n\nParameters:\n    attrname (str)"},
    {"MQConstr.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every constraint from a value or an array.\n\nParameters:\n    attrname (str)\n    value (Any)"},
    {"MQConstr.tolist", "def tolist(self) -> list[QConstr]", "The constraints as a flat list.\n\nReturns:\n    list[QConstr]"},
    {"MQuadExpr.__init__", "def __init__(self, qearr: Any = None, quadparts: Any = None, ndle: Any = None) -> None", "An array of quadratic expressions.\n\nParameters:\n    qearr (Any, default None)\n    quadparts (Any, default None)\n    ndle (Any, default None)"},
    {"MQuadExpr.clear", "def clear(self) -> None", "Removes every term and constant."},
    {"MQuadExpr.copy", "def copy(self) -> MQuadExpr", "An independent copy.\n\nReturns:\n    MQuadExpr"},
    {"MQuadExpr.getValue", "def getValue(self) -> Any", "Values at the current solution, as an array.\n\nReturns:\n    Any"},
    {"MQuadExpr.item", "def item(self) -> QuadExpr", "The expression of a one-element array.\n\nReturns:\n    QuadExpr"},
    {"MQuadExpr.sum", "def sum(self, axis: int | None = None) -> MQuadExpr", "Sum of the expressions, in all or along one axis.\n\nParameters:\n    axis (int | None, default None)\n\nReturns:\n    MQuadExpr"},
    {"MQuadExpr.zeros", "def zeros(cls, shape: Any) -> MQuadExpr", "An array of empty quadratic expressions of the given shape.\n\nParameters:\n    shape (Any)\n\nReturns:\n    MQuadExpr"},
    {"MVar.__init__", "def __init__(self, arr: Any) -> None", "An array of variables over an array of Var handles.\n\nParameters:\n    arr (Any)"},
    {"MVar.copy", "def copy(self) -> MVar", "A copy of the array (the same variables).\n\nReturns:\n    MVar"},
    {"MVar.diagonal", "def diagonal(self, offset: int = 0, axis1: int = 0, axis2: int = 1) -> MVar", "The variables on a diagonal.\n\nParameters:\n    offset (int, default 0)\n    axis1 (int, default 0)\n    axis2 (int, default 1)\n\nReturns:\n    MVar"},
    {"MVar.fromlist", "def fromlist(varlist: Any) -> MVar", "An array of the variables in a (nested) list.\n\nParameters:\n    varlist (Any)\n\nReturns:\n    MVar"},
    {"MVar.fromvar", "def fromvar(var: Var) -> MVar", "A zero-dimensional array of one variable.\n\nParameters:\n    var (Var)\n\nReturns:\n    MVar"},
    {"MVar.getAttr", "def getAttr(self, attrname: str) -> Any", "An attribute of every variable, as an array.\n\nParameters:\n    attrname (str)\n\nReturns:\n    Any"},
    {"MVar.item", "def item(self) -> Var", "The variable of a one-element array.\n\nReturns:\n    Var"},
    {"MVar.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every variable ahead of use.\n\nParameters:\n    attrname (str)"},
    {"MVar.reshape", "def reshape(self, *shape: Any, order: str = 'C') -> MVar", "The same variables in another shape.\n\nParameters:\n    *shape (Any)\n    order (str, default 'C')\n\nReturns:\n    MVar"},
    {"MVar.setAttr", "def setAttr(self, attrname: str, value: Any) -> None", "Sets an attribute of every variable from a value or an array.\n\nParameters:\n    attrname (str)\n    value (Any)"},
    {"MVar.sum", "def sum(self, axis: int | None = None) -> MLinExpr", "Sum of the variables, in all or along one axis.\n\nParameters:\n    axis (int | None, default None)\n\nReturns:\n    MLinExpr"},
    {"MVar.tolist", "def tolist(self) -> list[Var]", "The variables as a flat list.\n\nReturns:\n    list[Var]"},
    {"MVar.transpose", "def transpose(self) -> MVar", "The array with its axes reversed.\n\nReturns:\n    MVar"},
    {"Model.__dir__", "def __dir__(self) -> list[str]", "The model's methods and attributes, its solver attributes included.\n\nReturns:\n    list[str]"},
    {"Model.__enter__", "def __enter__(self) -> Model", "The model itself, disposed of at the end of the with block.\n\nReturns:\n    Model"},
    {"Model.__init__", "def __init__(self, name: str = '', env: Env | None = None, cmodel: Any = None) -> None", "Creates an empty model named `name` in `env`, the default environment when None.\n\nParameters:\n    name (str, default ''): the model's name\n    env (Env | None, default None): the environment it takes its parameters from\n    cmodel (Any, default None)"},
    {"Model.__new__", "def __new__(cls, name: str = '', env: Env | None = None, cmodel: Any = None) -> Model", "Makes a Model; __init__ creates its solver model.\n\nParameters:\n    name (str, default '')\n    env (Env | None, default None)\n    cmodel (Any, default None)\n\nReturns:\n    Model"},
    {"Model.__repr__", "def __repr__(self) -> str", "A short description: the model's kind, name, size and parameter changes.\n\nReturns:\n    str"},
    {"Model.addConstr", "def addConstr(self, lhs: TempConstr, name: Any = '') -> Constr | QConstr | GenConstr | NLConstr | MConstr | MQConstr | MGenConstr | MNLConstr", "Adds a constraint of any kind from a constraint expression and returns it.\n\nParameters:\n    lhs (TempConstr): a comparison: linear (x + y <= 1), quadratic, nonlinear, with a general expression, an implication ((b == 1) >> (x <= 2)), or of arrays\n    name (Any, default ''): the constraint's name; for arrays also an array of names\n\nReturns:\n    Constr | QConstr | GenConstr | NLConstr | MConstr | MQConstr | MGenConstr | MNLConstr: a Constr, QConstr, GenConstr or NLConstr for a scalar comparison, an MConstr, MQConstr, MGenConstr or MNLConstr for arrays"},
    {"Model.addConstrs", "def addConstrs(self, constrs: Any, name: str = '') -> tupledict", "Adds one constraint per item of a generator; returns them keyed by index.\n\nParameters:\n    constrs (Any): a generator expression of comparisons, such as (x[i] <= 1 for i in I)\n    name (str, default ''): base name, followed by each key\n\nReturns:\n    tupledict: the new constraints keyed by the generator's loop values"},
    {"Model.addGenConstrAbs", "def addGenConstrAbs(self, resvar: Var, argvar: Var, name: str = '') -> GenConstr", "Adds resvar = |argvar|.\n\nParameters:\n    resvar (Var)\n    argvar (Var)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrAnd", "def addGenConstrAnd(self, resvar: Var, vars: Any, name: str = '') -> GenConstr", "Adds resvar = the logical and of binary vars.\n\nParameters:\n    resvar (Var)\n    vars (Any)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrCos", "def addGenConstrCos(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = cos(xvar).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrExp", "def addGenConstrExp(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = exp(xvar).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrExpA", "def addGenConstrExpA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = a ** xvar.\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    a (float)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrIndicator", "def addGenConstrIndicator(self, binvar: Var | MVar, binval: Any, lhs: Any, sense: str | None = None, rhs: Any = None, name: Any = '') -> GenConstr | MGenConstr", "Adds a constraint that must hold when binvar equals binval.\n\nParameters:\n    binvar (Var | MVar): the binary variable that triggers the constraint (an MVar for arrays)\n    binval (Any): the value of binvar at which the constraint must hold\n    lhs (Any): the implied linear comparison, or its left side\n    sense (str | None, default None): '<', '>' or '=' when lhs is the left side\n    rhs (Any, default None): the right side when lhs is the left side\n    name (Any, default ''): the constraint's name\n\nReturns:\n    GenConstr | MGenConstr: a GenConstr, or an MGenConstr for arrays"},
    {"Model.addGenConstrLog", "def addGenConstrLog(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = ln(xvar).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrLogA", "def addGenConstrLogA(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = the base-a logarithm of xvar.\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    a (float)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrLogistic", "def addGenConstrLogistic(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = 1 / (1 + exp(-xvar)).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrMax", "def addGenConstrMax(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr", "Adds resvar = max(vars, constant).\n\nParameters:\n    resvar (Var): the result variable\n    vars (Any): the variables\n    constant (float | None, default None): a constant among them, or None\n    name (str, default ''): the constraint's name\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrMin", "def addGenConstrMin(self, resvar: Var, vars: Any, constant: float | None = None, name: str = '') -> GenConstr", "Adds resvar = min(vars, constant).\n\nParameters:\n    resvar (Var): the result variable\n    vars (Any): the variables\n    constant (float | None, default None): a constant among them, or None\n    name (str, default ''): the constraint's name\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrNL", "def addGenConstrNL(self, resvar: Var | MVar, nle: Any, name: Any = '') -> GenConstr | MGenConstr", "Adds resvar = a nonlinear expression.\n\nParameters:\n    resvar (Var | MVar): the result variable (an MVar for arrays)\n    nle (Any): the expression\n    name (Any, default ''): the constraint's name\n\nReturns:\n    GenConstr | MGenConstr: a GenConstr, or an MGenConstr for arrays"},
    {"Model.addGenConstrNLAdv", "def addGenConstrNLAdv(self, resvar: Any, opcode: Any, data: Any, parent: Any, name: str = '') -> GenConstr", "Adds resvar = a nonlinear expression given as a tree in arrays.\n\nParameters:\n    resvar (Any)\n    opcode (Any)\n    data (Any)\n    parent (Any)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrNorm", "def addGenConstrNorm(self, resvar: Var, vars: Any, which: float, name: str = '') -> GenConstr", "Adds resvar = the norm of vars (which is 0, 1, 2 or infinity).\n\nParameters:\n    resvar (Var)\n    vars (Any)\n    which (float)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrOr", "def addGenConstrOr(self, resvar: Var, vars: Any, name: str = '') -> GenConstr", "Adds resvar = the logical or of binary vars.\n\nParameters:\n    resvar (Var)\n    vars (Any)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrPWL", "def addGenConstrPWL(self, xvar: Any, yvar: Any, xpts: Any, ypts: Any, name: str = '') -> GenConstr", "Adds yvar = the piecewise-linear function through (xpts, ypts) of xvar.\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    xpts (Any)\n    ypts (Any)\n    name (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrPoly", "def addGenConstrPoly(self, xvar: Any, yvar: Any, p: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = the polynomial with coefficients p of xvar.\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    p (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrPow", "def addGenConstrPow(self, xvar: Any, yvar: Any, a: float, name: str = '', options: str = '') -> GenConstr", "Adds yvar = xvar ** a.\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    a (float)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrSin", "def addGenConstrSin(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = sin(xvar).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addGenConstrTan", "def addGenConstrTan(self, xvar: Any, yvar: Any, name: str = '', options: str = '') -> GenConstr", "Adds yvar = tan(xvar).\n\nParameters:\n    xvar (Any)\n    yvar (Any)\n    name (str, default '')\n    options (str, default '')\n\nReturns:\n    GenConstr"},
    {"Model.addLConstr", "def addLConstr(self, lhs: TempConstr[Constr] | float | Var | LinExpr, sense: str | None = None, rhs: float | Var | LinExpr | None = None, name: str = '') -> Constr", "Adds a linear constraint and returns it.\n\nParameters:\n    lhs (TempConstr[Constr] | float | Var | LinExpr): a linear comparison (x + y <= 1), or its left side\n    sense (str | None, default None): '<', '>' or '=' when lhs is the left side; else taken as the name\n    rhs (float | Var | LinExpr | None, default None): the right side when lhs is the left side\n    name (str, default ''): the constraint's name\n\nReturns:\n    Constr: the new linear constraint"},
    {"Model.addMConstr", "def addMConstr(self, A: Any, x: Any, sense: Any, b: Any, name: str = '') -> MConstr", "Adds the linear constraints A @ x (sense) b and returns them.\n\nParameters:\n    A (Any): the coefficient matrix (a NumPy array or a SciPy sparse matrix)\n    x (Any): the variables of A's columns (an MVar or a list); the model's variables when None\n    sense (Any): one sense for all rows, or one per row\n    b (Any): the right sides\n    name (str, default ''): the constraints' names\n\nReturns:\n    MConstr: one linear constraint per row of A"},
    {"Model.addMQConstr", "def addMQConstr(self, Q: Any, c: Any, sense: str, rhs: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, name: str = '') -> QConstr", "Adds the quadratic constraint x'Qx + c'x (sense) rhs and returns its QConstr.\n\nParameters:\n    Q (Any): the matrix of the quadratic part\n    c (Any): the coefficients of the linear part, or None\n    sense (str): '<', '>' or '='\n    rhs (float): the right side\n    xQ_L (Any, default None): the variables on the left of Q\n    xQ_R (Any, default None): the variables on the right of Q\n    xc (Any, default None): the variables of c\n    name (str, default ''): the constraint's name\n\nReturns:\n    QConstr: the new quadratic constraint"},
    {"Model.addMVar", "def addMVar(self, shape: Any, lb: Any = None, ub: Any = None, obj: Any = None, vtype: Any = None, name: Any = None) -> MVar", "Adds an array of variables and returns it.\n\nParameters:\n    shape (Any): the array's shape (an int or a tuple)\n    lb (Any, default None): lower bounds: one for all, or an array of the shape\n    ub (Any, default None): upper bounds, given as lb\n    obj (Any, default None): objective coefficients, given as lb\n    vtype (Any, default None): types, given as lb\n    name (Any, default None): base name, or an array of names\n\nReturns:\n    MVar: the new variables"},
    {"Model.addNLConstr", "def addNLConstr(self, lhs: Any, sense: str, rhs: Any, name: str = '') -> NLConstr", "Adds a nonlinear constraint and returns it.\n\nParameters:\n    lhs (Any): the nonlinear left side\n    sense (str): '<', '>' or '='\n    rhs (Any): the right side\n    name (str, default ''): the constraint's name\n\nReturns:\n    NLConstr"},
    {"Model.addNLConstrAdv", "def addNLConstrAdv(self, opcode: Any, data: Any, parent: Any, sense: str, rhs: float, name: str = '') -> NLConstr", "Adds a nonlinear constraint whose left side is a tree in arrays.\n\nParameters:\n    opcode (Any)\n    data (Any)\n    parent (Any)\n    sense (str)\n    rhs (float)\n    name (str, default '')\n\nReturns:\n    NLConstr"},
    {"Model.addQConstr", "def addQConstr(self, lhs: TempConstr | bool | float | Var | LinExpr | QuadExpr, sense: str | None = None, rhs: float | Var | LinExpr | QuadExpr | None = None, name: str = '') -> QConstr | Constr", "Adds a quadratic constraint and returns it.\n\nParameters:\n    lhs (TempConstr | bool | float | Var | LinExpr | QuadExpr): a comparison, or its left side\n    sense (str | None, default None): '<', '>' or '=' when lhs is the left side; else taken as the name\n    rhs (float | Var | LinExpr | QuadExpr | None, default None): the right side when lhs is the left side\n    name (str, default ''): the constraint's name\n\nReturns:\n    QConstr | Constr: a QConstr, or a Constr when the constraint is linear"},
    {"Model.addQPTerms", "def addQPTerms(self, expr: Any) -> None", "Adds quadratic terms to the objective.\n\nParameters:\n    expr (Any)"},
    {"Model.addRange", "def addRange(self, expr: float | Var | LinExpr, lower: float, upper: float, name: str = '') -> Constr", "Adds the constraint lower <= expr <= upper and returns it.\n\nParameters:\n    expr (float | Var | LinExpr): the linear expression bounded\n    lower (float): its lower bound\n    upper (float): its upper bound\n    name (str, default ''): the constraint's name\n\nReturns:\n    Constr: the new linear constraint"},
    {"Model.addSOS", "def addSOS(self, type: int, vars: Any, wts: Any = None) -> SOS", "Adds an SOS constraint of type 1 or 2 and returns it.\n\nParameters:\n    type (int): ZTR.SOS_TYPE1 or ZTR.SOS_TYPE2\n    vars (Any): the variables of the set\n    wts (Any, default None): their weights, which order them\n\nReturns:\n    SOS: the new SOS constraint"},
    {"Model.addVar", "def addVar(self, lb: float = 0.0, ub: float = 1e+100, obj: float = 0.0, vtype: str = 'C', name: str = '', column: Column | None = None) -> Var", "Adds a variable and returns it.\n\nParameters:\n    lb (float, default 0.0): lower bound (-ZTR.INFINITY for none)\n    ub (float, default 1e+100): upper bound (ZTR.INFINITY for none)\n    obj (float, default 0.0): objective coefficient\n    vtype (str, default 'C'): type: 'C' continuous, 'B' binary, 'I' integer, 'S' semi-continuous, 'N' semi-integer\n    name (str, default ''): the variable's name\n    column (Column | None, default None): its coefficients in existing linear constraints\n\nReturns:\n    Var: the new variable"},
    {"Model.addVars", "def addVars(self, *indices: Any, lb: Any = 0.0, ub: Any = 1e+100, obj: Any = 0.0, vtype: Any = 'C', name: Any = '') -> tupledict", "Adds one variable per index (or combination of indices); returns them keyed by index.\n\nParameters:\n    *indices (Any): counts or lists of keys; a variable per combination of them\n    lb (Any, default 0.0): lower bound: one for all, or one per variable (a list, or a dict keyed by index)\n    ub (Any, default 1e+100): upper bound, given as lb\n    obj (Any, default 0.0): objective coefficient, given as lb\n    vtype (Any, default 'C'): type, given as lb\n    name (Any, default ''): base name, followed by each variable's index\n\nReturns:\n    tupledict: the new variables keyed by index"},
    {"Model.basisHead", "def basisHead(self) -> list[int]", "The basis header of the last solve: one int per linear constraint.\n\nReturns:\n    list[int]"},
    {"Model.cbCut", "def cbCut(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None", "From a callback: adds a cutting plane.\n\nParameters:\n    lhs (Any)\n    sense (str | None, default None)\n    rhs (Any, default None)"},
    {"Model.cbGet", "def cbGet(self, what: int) -> Any", "From a callback: a piece of progress information.\n\nParameters:\n    what (int)\n\nReturns:\n    Any"},
    {"Model.cbGetNodeRel", "def cbGetNodeRel(self, vars: Any) -> Any", "From a callback: values of the node relaxation.\n\nParameters:\n    vars (Any)\n\nReturns:\n    Any"},
    {"Model.cbGetSolution", "def cbGetSolution(self, vars: Any) -> Any", "From a callback: values of the new solution.\n\nParameters:\n    vars (Any)\n\nReturns:\n    Any"},
    {"Model.cbLazy", "def cbLazy(self, lhs: Any, sense: str | None = None, rhs: Any = None) -> None", "From a callback: adds a lazy constraint.\n\nParameters:\n    lhs (Any)\n    sense (str | None, default None)\n    rhs (Any, default None)"},
    {"Model.cbProceed", "def cbProceed(self) -> None", "From a callback: moves a multi-phase solve on to its next phase."},
    {"Model.cbSetParam", "def cbSetParam(self, paramname: str, newval: Any) -> None", "From a callback: changes a parameter for the rest of the solve.\n\nParameters:\n    paramname (str)\n    newval (Any)"},
    {"Model.cbSetSolution", "def cbSetSolution(self, vars: Any, solution: Any) -> None", "From a callback: proposes values for a solution.\n\nParameters:\n    vars (Any)\n    solution (Any)"},
    {"Model.cbStopOneMultiObj", "def cbStopOneMultiObj(self, objnum: int) -> None", "From a callback: stops the solve of one objective pass.\n\nParameters:\n    objnum (int)"},
    {"Model.cbUseSolution", "def cbUseSolution(self) -> float", "From a callback: tries the proposed solution now; returns its objective value.\n\nReturns:\n    float"},
    {"Model.chgCoeff", "def chgCoeff(self, constr: Constr, var: Var, newvalue: float) -> None", "Changes the coefficient of a variable in a linear constraint.\n\nParameters:\n    constr (Constr)\n    var (Var)\n    newvalue (float)"},
    {"Model.close", "def close(self) -> None", "Frees the model (the same as dispose)."},
    {"Model.computeIIS", "def computeIIS(self, callback: Any = None, wheres: Any = None) -> None", "Finds an irreducible infeasible subsystem of an infeasible model.\n\nParameters:\n    callback (Any, default None)\n    wheres (Any, default None)"},
    {"Model.convertToFixed", "def convertToFixed(self) -> None", "Fixes the integer variables at their solution values in this model."},
    {"Model.copy", "def copy(self, env: Env | None = None) -> Model", "An independent copy of the model, in `env` or the model's own environment.\n\nParameters:\n    env (Env | None, default None): the environment of the copy\n\nReturns:\n    Model: the new model"},
    {"Model.delNLObj", "def delNLObj(self) -> None", "Removes the nonlinear objective."},
    {"Model.delQPTerms", "def delQPTerms(self) -> None", "Removes the quadratic terms of the objective."},
    {"Model.discardConcurrentEnvs", "def discardConcurrentEnvs(self) -> None", "Drops the environments of the concurrent solves."},
    {"Model.discardMultiobjEnvs", "def discardMultiobjEnvs(self) -> None", "Drops the environments of the objective passes."},
    {"Model.display", "def display(self, obj: Any = None) -> None", "Prints the model, or one of its elements, in a readable form.\n\nParameters:\n    obj (Any, default None)"},
    {"Model.dispose", "def dispose(self) -> None", "Frees the model; its handles stop working."},
    {"Model.dualize", "def dualize(self) -> Model", "The dual of a linear model.\n\nReturns:\n    Model"},
    {"Model.feasRelax", "def feasRelax(self, relaxobjtype: int, minrelax: bool, vars: Any, lbpen: Any, ubpen: Any, constrs: Any, rhspen: Any) -> float", "Turns the model into its feasibility relaxation with the given penalties.\n\nParameters:\n    relaxobjtype (int)\n    minrelax (bool)\n    vars (Any)\n    lbpen (Any)\n    ubpen (Any)\n    constrs (Any)\n    rhspen (Any)\n\nReturns:\n    float"},
    {"Model.feasRelaxS", "def feasRelaxS(self, relaxobjtype: int, minrelax: bool, vrelax: bool, crelax: bool) -> float", "Turns the model into its feasibility relaxation with uniform penalties.\n\nParameters:\n    relaxobjtype (int)\n    minrelax (bool)\n    vrelax (bool)\n    crelax (bool)\n\nReturns:\n    float"},
    {"Model.feasibility", "def feasibility(self) -> Model", "A copy whose objective is the least violation of the constraints.\n\nReturns:\n    Model"},
    {"Model.fixed", "def fixed(self) -> Model", "A copy with the integer variables fixed at their solution values.\n\nReturns:\n    Model"},
    {"Model.getA", "def getA(self) -> Any", "The matrix of the linear constraints, as a sparse matrix.\n\nReturns:\n    Any"},
    {"Model.getAttr", "def getAttr(self, attrname: str, objs: Any = None) -> Any", "An attribute of the model, or of the elements in `objs`.\n\nParameters:\n    attrname (str): the attribute's name\n    objs (Any, default None): the elements (a list, dict or array) whose values to read; the model's own attribute when None\n\nReturns:\n    Any: the value, or the elements' values in the form of objs"},
    {"Model.getCoeff", "def getCoeff(self, constr: Constr, var: Var) -> float", "Coefficient of a variable in a linear constraint.\n\nParameters:\n    constr (Constr)\n    var (Var)\n\nReturns:\n    float"},
    {"Model.getCol", "def getCol(self, var: Var) -> Column", "The coefficients of a variable in the linear constraints.\n\nParameters:\n    var (Var)\n\nReturns:\n    Column"},
    {"Model.getConcurrentEnv", "def getConcurrentEnv(self, num: int) -> Env", "The environment of concurrent solve number `num`.\n\nParameters:\n    num (int)\n\nReturns:\n    Env"},
    {"Model.getConstrByName", "def getConstrByName(self, name: str) -> Constr | None", "The linear constraint of that name, or None.\n\nParameters:\n    name (str): the constraint's name\n\nReturns:\n    Constr | None"},
    {"Model.getConstrs", "def getConstrs(self) -> list[Constr]", "The linear constraints of the model, in order.\n\nReturns:\n    list[Constr]"},
    {"Model.getGenConstrAbs", "def getGenConstrAbs(self, genconstr: GenConstr) -> tuple", "Result and argument variables of an absolute-value constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrAnd", "def getGenConstrAnd(self, genconstr: GenConstr) -> tuple", "Result variable and variables of an and constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrCos", "def getGenConstrCos(self, genconstr: GenConstr) -> tuple", "Variables of a cosine constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrExp", "def getGenConstrExp(self, genconstr: GenConstr) -> tuple", "Variables of an exponential constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrExpA", "def getGenConstrExpA(self, genconstr: GenConstr) -> tuple", "Variables and base of an exponential constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrIndicator", "def getGenConstrIndicator(self, genconstr: GenConstr) -> tuple", "Binary variable, its value, left side, sense and right side of an indicator constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrLog", "def getGenConstrLog(self, genconstr: GenConstr) -> tuple", "Variables of a logarithm constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrLogA", "def getGenConstrLogA(self, genconstr: GenConstr) -> tuple", "Variables and base of a logarithm constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrLogistic", "def getGenConstrLogistic(self, genconstr: GenConstr) -> tuple", "Variables of a logistic constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrMax", "def getGenConstrMax(self, genconstr: GenConstr) -> tuple", "Result variable, variables and constant of a max constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrMin", "def getGenConstrMin(self, genconstr: GenConstr) -> tuple", "Result variable, variables and constant of a min constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrNL", "def getGenConstrNL(self, genconstr: GenConstr) -> tuple", "Result variable and expression of a nonlinear general constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrNLAdv", "def getGenConstrNLAdv(self, genconstr: GenConstr) -> tuple", "Result variable and expression tree (in arrays) of a nonlinear general constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrNorm", "def getGenConstrNorm(self, genconstr: GenConstr) -> tuple", "Result variable, variables and kind of a norm constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrOr", "def getGenConstrOr(self, genconstr: GenConstr) -> tuple", "Result variable and variables of an or constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrPWL", "def getGenConstrPWL(self, genconstr: GenConstr) -> tuple", "Variables and points of a piecewise-linear constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrPoly", "def getGenConstrPoly(self, genconstr: GenConstr) -> tuple", "Variables and coefficients of a polynomial constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrPow", "def getGenConstrPow(self, genconstr: GenConstr) -> tuple", "Variables and exponent of a power constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrSin", "def getGenConstrSin(self, genconstr: GenConstr) -> tuple", "Variables of a sine constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrTan", "def getGenConstrTan(self, genconstr: GenConstr) -> tuple", "Variables of a tangent constraint.\n\nParameters:\n    genconstr (GenConstr)\n\nReturns:\n    tuple"},
    {"Model.getGenConstrs", "def getGenConstrs(self) -> list[GenConstr]", "The general constraints of the model, in order.\n\nReturns:\n    list[GenConstr]"},
    {"Model.getJSONSolution", "def getJSONSolution(self) -> str", "The solution of the last solve as a JSON text.\n\nReturns:\n    str"},
    {"Model.getMultiobjEnv", "def getMultiobjEnv(self, num: int) -> Env", "The environment of the solve of objective pass `num`.\n\nParameters:\n    num (int)\n\nReturns:\n    Env"},
    {"Model.getNLConstrLHS", "def getNLConstrLHS(self, nlc: NLConstr) -> Any", "The left side of a nonlinear constraint.\n\nParameters:\n    nlc (NLConstr)\n\nReturns:\n    Any"},
    {"Model.getNLConstrLHSAdv", "def getNLConstrLHSAdv(self, nlc: NLConstr) -> Any", "The left side of a nonlinear constraint as a tree in arrays.\n\nParameters:\n    nlc (NLConstr)\n\nReturns:\n    Any"},
    {"Model.getNLConstrs", "def getNLConstrs(self) -> list[NLConstr]", "The nonlinear constraints of the model, in order.\n\nReturns:\n    list[NLConstr]"},
    {"Model.getNLObj", "def getNLObj(self) -> Any", "The nonlinear objective.\n\nReturns:\n    Any"},
    {"Model.getNLObjAdv", "def getNLObjAdv(self) -> Any", "The nonlinear objective as an expression tree in arrays.\n\nReturns:\n    Any"},
    {"Model.getObjective", "def getObjective(self, index: int | None = None) -> Any", "The objective, or objective number `index`.\n\nParameters:\n    index (int | None, default None)\n\nReturns:\n    Any"},
    {"Model.getPWLObj", "def getPWLObj(self, var: Var) -> Any", "The points of a variable's piecewise-linear objective.\n\nParameters:\n    var (Var)\n\nReturns:\n    Any"},
    {"Model.getParamInfo", "def getParamInfo(self, paramname: str) -> Any", "Type, current value, range and default of a parameter.\n\nParameters:\n    paramname (str)\n\nReturns:\n    Any"},
    {"Model.getQ", "def getQ(self) -> Any", "The matrix of the quadratic objective, as a sparse matrix.\n\nReturns:\n    Any"},
    {"Model.getQCMatrices", "def getQCMatrices(self, qc: QConstr) -> Any", "The pair (Q, c) of a quadratic constraint x'Qx + c'x: Q a sparse COO matrix and c a sparse column (CSC); its sense and right side are the attributes QCSense and QCRHS.\n\nParameters:\n    qc (QConstr)\n\nReturns:\n    Any"},
    {"Model.getQCRow", "def getQCRow(self, qc: QConstr) -> QuadExpr", "The left side of a quadratic constraint.\n\nParameters:\n    qc (QConstr)\n\nReturns:\n    QuadExpr"},
    {"Model.getQConstrs", "def getQConstrs(self) -> list[QConstr]", "The quadratic constraints of the model, in order.\n\nReturns:\n    list[QConstr]"},
    {"Model.getQPTerms", "def getQPTerms(self) -> Any", "The quadratic terms of the objective.\n\nReturns:\n    Any"},
    {"Model.getRow", "def getRow(self, constr: Constr) -> LinExpr", "The left side of a linear constraint.\n\nParameters:\n    constr (Constr)\n\nReturns:\n    LinExpr"},
    {"Model.getSOS", "def getSOS(self, sos: SOS) -> tuple[int, list[Var], list[float]]", "Type, variables and weights of an SOS constraint.\n\nParameters:\n    sos (SOS)\n\nReturns:\n    tuple[int, list[Var], list[float]]"},
    {"Model.getSOSs", "def getSOSs(self) -> list[SOS]", "The SOS constraints of the model, in order.\n\nReturns:\n    list[SOS]"},
    {"Model.getTuneResult", "def getTuneResult(self, i: int) -> None", "Loads the parameter settings of tuning result i into the model.\n\nParameters:\n    i (int)"},
    {"Model.getVarByName", "def getVarByName(self, name: str) -> Var | None", "The variable of that name, or None.\n\nParameters:\n    name (str): the variable's name\n\nReturns:\n    Var | None"},
    {"Model.getVars", "def getVars(self) -> list[Var]", "The variables of the model, in order.\n\nReturns:\n    list[Var]"},
    {"Model.linearize", "def linearize(self) -> Model", "A linearized copy of the model, made by the solver library.\n\nReturns:\n    Model"},
    {"Model.message", "def message(self, msg: str) -> None", "Writes a line to the model's log.\n\nParameters:\n    msg (str)"},
    {"Model.optimize", "def optimize(self, callback: Any = None, wheres: Any = None) -> None", "Solves the model, calling `callback` at the given points of the solve.\n\nParameters:\n    callback (Any, default None): function(model, where) called during the solve\n    wheres (Any, default None): the points of the solve (ZTR.Callback codes) at which to call it; every point when None"},
    {"Model.optimizeAsync", "def optimizeAsync(self, callback: Any = None, wheres: Any = None) -> None", "Starts solving the model in the background; sync() waits for the end.\n\nParameters:\n    callback (Any, default None)\n    wheres (Any, default None)"},
    {"Model.optimizeBatch", "def optimizeBatch(self) -> str", "Submits the model as a batch job; returns the job's identifier.\n\nReturns:\n    str"},
    {"Model.prefetchAttr", "def prefetchAttr(self, attrname: str) -> None", "Reads an attribute of every element ahead of use.\n\nParameters:\n    attrname (str)"},
    {"Model.presolve", "def presolve(self) -> Model", "The model the presolve makes of this one.\n\nReturns:\n    Model"},
    {"Model.printAttr", "def printAttr(self, attrname: str, filter: str = '*') -> None", "Prints an attribute of the elements whose names match `filter`.\n\nParameters:\n    attrname (str)\n    filter (str, default '*')"},
    {"Model.printQuality", "def printQuality(self) -> None", "Prints how well the solution meets the constraints."},
    {"Model.printStats", "def printStats(self) -> None", "Prints the sizes and coefficient ranges of the model."},
    {"Model.read", "def read(self, filename: str | bytes | os.PathLike[str]) -> None", "Reads start values, hints, a basis, priorities or parameters from a file.\n\nParameters:\n    filename (str | bytes | os.PathLike[str]): the file; its suffix says what is read (.sol, .mst, .hnt, .ord, .bas, .attr, .prm)"},
    {"Model.relax", "def relax(self) -> Model", "A copy with integrality, SOS and general constraints dropped.\n\nReturns:\n    Model"},
    {"Model.remove", "def remove(self, items: Any) -> None", "Removes variables or constraints (one, or a list, dict or array of them).\n\nParameters:\n    items (Any): the elements to remove"},
    {"Model.reset", "def reset(self, clearall: int = 0) -> None", "Discards the solution; with clearall=1 also the start values and other solve data.\n\nParameters:\n    clearall (int, default 0)"},
    {"Model.resetParams", "def resetParams(self) -> None", "Resets every parameter of the model to its default."},
    {"Model.setAttr", "def setAttr(self, attrname: str, arg1: Any, arg2: Any = None) -> None", "Sets an attribute of the model, or of the elements in `arg1` to `arg2`.\n\nParameters:\n    attrname (str): the attribute's name\n    arg1 (Any): the new value of a model attribute, or the elements to set\n    arg2 (Any, default None): the elements' new values"},
    {"Model.setMObjective", "def setMObjective(self, Q: Any, c: Any, constant: float, xQ_L: Any = None, xQ_R: Any = None, xc: Any = None, sense: int | None = None) -> None", "Sets the objective x'Qx + c'x + constant from matrices.\n\nParameters:\n    Q (Any)\n    c (Any)\n    constant (float)\n    xQ_L (Any, default None)\n    xQ_R (Any, default None)\n    xc (Any, default None)\n    sense (int | None, default None)"},
    {"Model.setNLObj", "def setNLObj(self, nle: Any) -> None", "Sets a nonlinear objective.\n\nParameters:\n    nle (Any)"},
    {"Model.setNLObjAdv", "def setNLObjAdv(self, opcode: Any, data: Any, parent: Any) -> None", "Sets a nonlinear objective from an expression tree in arrays.\n\nParameters:\n    opcode (Any)\n    data (Any)\n    parent (Any)"},
    {"Model.setObjective", "def setObjective(self, expr: Any, sense: int | None = None) -> None", "Sets the objective, and its sense when given.\n\nParameters:\n    expr (Any): a linear or quadratic expression\n    sense (int | None, default None): ZTR.MINIMIZE or ZTR.MAXIMIZE; the model's sense stays when None"},
    {"Model.setObjectiveN", "def setObjectiveN(self, expr: Any, index: int, priority: int = 0, weight: float = 1.0, abstol: float = 1e-06, reltol: float = 0.0, name: str = '') -> None", "Sets objective number `index` of a model with several objectives.\n\nParameters:\n    expr (Any): a linear expression\n    index (int): the objective's number\n    priority (int, default 0): objectives of higher priority are optimized first\n    weight (float, default 1.0): its weight among the objectives of its priority\n    abstol (float, default 1e-06): how far later objectives may worsen it, absolutely\n    reltol (float, default 0.0): how far later objectives may worsen it, relative to its value\n    name (str, default ''): the objective's name"},
    {"Model.setPWLObj", "def setPWLObj(self, var: Var, x: Any, y: Any) -> None", "Gives a variable a piecewise-linear objective through the points (x, y).\n\nParameters:\n    var (Var)\n    x (Any)\n    y (Any)"},
    {"Model.setParam", "def setParam(self, paramname: str, newval: Any) -> None", "Sets a parameter of the model.\n\nParameters:\n    paramname (str): the parameter's name\n    newval (Any): its new value"},
    {"Model.singleScenarioModel", "def singleScenarioModel(self) -> Model", "The model of one scenario of a model with several scenarios.\n\nReturns:\n    Model"},
    {"Model.singularVectors", "def singularVectors(self) -> tuple[list[float], list[float]]", "The two singular vectors of the last basis, one entry per linear constraint each.\n\nReturns:\n    tuple[list[float], list[float]]"},
    {"Model.sync", "def sync(self) -> None", "Waits for a background solve to end and raises its error, if any."},
    {"Model.terminate", "def terminate(self) -> None", "Asks a running solve to stop."},
    {"Model.tune", "def tune(self, callback: Any = None) -> None", "Searches for parameter settings that solve the model faster.\n\nParameters:\n    callback (Any, default None)"},
    {"Model.update", "def update(self) -> None", "Applies the pending changes of the model."},
    {"Model.write", "def write(self, filename: str | bytes | os.PathLike[str]) -> None", "Writes the model, a solution or attributes to a file; the suffix says which.\n\nParameters:\n    filename (str | bytes | os.PathLike[str]): the file; its suffix says what is written (.mps, .lp, .sol, .json, .mst, .hnt, .ord, .bas, .attr, .prm; .mps and .lp also as .gz)"},
    {"Model.writeTuneResult", "def writeTuneResult(self, result: int, filename: str | bytes | os.PathLike[str]) -> None", "Writes the parameter settings of a tuning result to a file.\n\nParameters:\n    result (int)\n    filename (str | bytes | os.PathLike[str])"},
    {"ParamClass.__init__", "def __init__(self, env: Env) -> None", "Parameters of `env`, read and set as attributes.\n\nParameters:\n    env (Env)"},
    {"ZoltraError.__init__", "def __init__(self, errno: int, argument: Any) -> None", "An error of the solver library with its code and message.\n\nParameters:\n    errno (int)\n    argument (Any)"},
    {"concatenate", "def concatenate(tup: Any, axis: int = 0) -> Any", "Joins a sequence of arrays of variables or expressions along an existing axis.\n\nParameters:\n    tup (Any)\n    axis (int, default 0)\n\nReturns:\n    Any"},
    {"hstack", "def hstack(tup: Any) -> Any", "Stacks arrays of variables or expressions column-wise.\n\nParameters:\n    tup (Any)\n\nReturns:\n    Any"},
    {"vstack", "def vstack(tup: Any) -> Any", "Stacks arrays of variables or expressions row-wise.\n\nParameters:\n    tup (Any)\n\nReturns:\n    Any"},
};

// Docstrings of the methods written against the C API, each with its text
// signature.

inline constexpr char Column_doc[] = "Column(coeffs=None, constrs=None)\n--\n\nCoefficients of one variable in linear constraints.\n\nParameters:\n    coeffs (Any, default None)\n    constrs (Any, default None)";
// CPython splits such a string at the first closing parenthesis that is followed by a line of two
// dashes and a blank line: the part before becomes `__text_signature__`, the part after becomes
// `__doc__`. The split also needs the text to start with the method's own name and an opening
// parenthesis. If either is off, the signature line shows up inside the help text and
// inspect.signature has nothing to parse.
inline constexpr char Column_addTerms[] = "addTerms($self, coeffs, constrs, /)\n--\n\nAppends terms: one coefficient and constraint, or lists of them.\n\nParameters:\n    coeffs (Any)\n    constrs (Any)";
// The dollar sign marks the receiver for inspect, which drops it when the method is looked up on
// an instance: `column.clear` shows as () while `Column.clear` shows as (self, /). Without the
// sign, self would appear as an argument the caller has to pass. A Column has no constant, so its
// terms are all there is to remove.
inline constexpr char Column_clear[] = "clear($self, /)\n--\n\nRemoves every term.";
// Independent means that later calls of addTerms, remove or clear on one of the two objects leave
// the other as it was. The terms of the copy still refer to the constraints that exist in the
// model; copying a Column adds nothing to the model.
inline constexpr char Column_copy[] = "copy($self, /)\n--\n\nAn independent copy.\n\nReturns:\n    Column";
// The number i selects a term, not a constraint, and is the same number that getConstr takes, so
// the two calls together read one term. Model.getCoeff is a different lookup: it takes a
// constraint and a variable and reads the model's matrix, where this one reads only the Column.
inline constexpr char Column_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of term i.\n\nParameters:\n    i (int)\n\nReturns:\n    float";
// Gives the other half of the term whose coefficient getCoeff returns. For a Column built from
// [2.0, 1.0] and [c1, c2], the term with coefficient 2.0 belongs to c1 and the term with 1.0 to
// c2. The result is a handle, so its own attributes, such as RHS, can be read from it.
inline constexpr char Column_getConstr[] = "getConstr($self, i, /)\n--\n\nConstraint of term i.\n\nParameters:\n    i (int)\n\nReturns:\n    Constr";
// The parameter is called item and typed Any because it takes two kinds of value: a term number
// drops a single term, a constraint drops each term that names it. With terms 2.0 on c1, 1.0 on c2
// and 4.0 on c1, passing c1 leaves only the term on c2.
inline constexpr char Column_remove[] = "remove($self, item, /)\n--\n\nRemoves term i, or every term of a constraint.\n\nParameters:\n    item (Any)";
// Counts terms rather than distinct constraints. Since addTerms appends, giving it [2.0, 3.0] with
// [c, c] adds two terms on the same constraint and the size grows by 2, not by 1. This is the
// count to use when walking the terms with getCoeff and getConstr.
inline constexpr char Column_size[] = "size($self, /)\n--\n\nNumber of terms.\n\nReturns:\n    int";
// The split into signature and help text happens at the first marker, so the blank lines and
// parentheses in the attribute list further on do no harm; a blank line before the marker would
// make CPython give up on the signature. Both attribute routes reach the same value: `c.RHS = 2.0`
// does for one constraint what Model.setAttr does with "RHS" for a list of them.
inline constexpr char Constr_doc[] = "Constr(cmodel, index)\n--\n\nA linear constraint of a model.\n\nIts attributes are read and set as members (c.Pi, c.RHS = 2.0) or with\nModel.getAttr and Model.setAttr:\n  RHS, Sense, ConstrName: right-hand side, sense and name\n  Pi, Slack, CBasis, FarkasDual: dual value, slack, basis status, certificate\n  DStart, Lazy: dual start and lazy flag\n  SARHSLow, SARHSUp: sensitivity range of the right-hand side\n  IISConstr, IISConstrForce: membership in an IIS\n  ScenNRHS: right-hand side in a scenario\n\nParameters:\n    cmodel (Any)\n    index (int)";
// Handles are separate Python objects, so one obtained from Model.getConstrs and one from
// Model.getConstrByName may fail an `is` test although they stand for the same row of the model.
// This comparison looks at what the handles name instead of at the objects themselves.
inline constexpr char Constr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// The line starting with FuncNonlinear is wrapped, and its continuation is indented by four spaces
// instead of two to show that it belongs to the same group. That layout survives in help():
// inspect removes only the smallest indentation found after the first line, which is zero here
// because the other paragraphs start at the margin.
inline constexpr char GenConstr_doc[] = "GenConstr(cmodel, index)\n--\n\nA general constraint of a model.\n\nIts attributes are read and set as members (g.GenConstrName) or with\nModel.getAttr and Model.setAttr:\n  GenConstrName, GenConstrType: name and kind\n  FuncNonlinear, FuncPieces, FuncPieceLength, FuncPieceError, FuncPieceRatio:\n    how a function constraint is handled\n  IISGenConstr, IISGenConstrForce: membership in an IIS\n\nParameters:\n    cmodel (Any)\n    index (int)";
// Both halves of the condition count. Handles for index 3 of one model and index 3 of another give
// False, since the model differs; so do handles for index 3 and index 4 of one model. A constraint
// and its counterpart in a Model.copy result therefore do not match, because the copy is a model
// of its own.
inline constexpr char GenConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// The empty parentheses are still needed: they give inspect a signature with no parameters, shown
// as (), where leaving them out would give no signature at all. The summary describes the path to
// a constraint: a comparison such as `y == expression` with one variable on the other side is
// handed to Model.addConstr, which returns a GenConstr for it.
inline constexpr char GenExpr_doc[] = "GenExpr()\n--\n\nA general expression, which becomes a general constraint when a single variable is set equal to it.";
// The slash makes both parameters positional-only, so arg1 and arg2 are labels for the reader and
// not keywords a caller can use. Defaults in a text signature have to be plain Python literals, as
// 0.0 and None are, because inspect evaluates them as literals. With no arguments the result is
// the expression 0, ready to be filled by add or addTerms.
inline constexpr char LinExpr_doc[] = "LinExpr(arg1=0.0, arg2=None, /)\n--\n\nA linear expression: constant + sum of coefficient * Var.\n\nParameters:\n    arg1 (Any, default 0.0)\n    arg2 (Any, default None)";
// No slash follows the parameters, so mult may be passed by keyword, and the C function has to be
// registered to take keywords for this text to hold. The factor applies to the whole of expr, its
// constant included: adding x + 4 with mult=2.0 to the expression y gives y + 2x + 8.
inline constexpr char LinExpr_add[] = "add($self, expr, mult=1.0)\n--\n\nAdds mult times expr in place.\n\nParameters:\n    expr (Any)\n    mult (float, default 1.0)";
// Accumulates and does not replace: an expression with constant 5.0 has constant 3.0 after
// addConstant(-2.0). The terms are not touched, so size() stays the same. To set the constant to a
// given value, the current one from getConstant has to be taken into account.
inline constexpr char LinExpr_addConstant[] = "addConstant($self, c, /)\n--\n\nAdds a number to the constant.\n\nParameters:\n    c (float)";
// Coefficients and variables are matched by position, so [2.0, 3.0] with [x, y] adds 2x + 3y.
// Appending does not merge: adding 3x to an expression that already holds 2x leaves two terms for
// x, which is why the other methods speak of term numbers and of every term of a Var.
inline constexpr char LinExpr_addTerms[] = "addTerms($self, coeffs, vars, /)\n--\n\nAppends terms: one coefficient and variable, or lists of them.\n\nParameters:\n    coeffs (Any)\n    vars (Any)";
// The constant goes as well, so 2x + 5 becomes 0, the same state as a new LinExpr(). Code that
// means to drop only the terms has to read getConstant first and add the value back. The change is
// made in place and is seen through each name bound to the object.
inline constexpr char LinExpr_clear[] = "clear($self, /)\n--\n\nRemoves every term and the constant.";
// Needed because add, addTerms, addConstant, remove and clear work in place. A plain assignment `f
// = e` in Python only binds a second name to the same object, so a later f.add(x) would change e
// too; after `f = e.copy()` it does not.
inline constexpr char LinExpr_copy[] = "copy($self, /)\n--\n\nAn independent copy.\n\nReturns:\n    LinExpr";
// Answers for one term, not for a variable in total. If the expression holds the terms 2x and 3x,
// each has its own number and its own coefficient, and the full coefficient of x, here 5, is the
// sum over the terms whose getVar names x.
inline constexpr char LinExpr_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of term i.\n\nParameters:\n    i (int)\n\nReturns:\n    float";
// The constant lies outside the numbered terms: for 2x + 5, size() is 1 and the 5 is reachable
// only from here. Code that rebuilds or prints an expression by walking its terms has to add this
// value separately, or the result is off by the constant.
inline constexpr char LinExpr_getConstant[] = "getConstant($self, /)\n--\n\nThe constant.\n\nReturns:\n    float";
// The result depends on the state of the model and not on the expression alone, so the same object
// can give another value after another solve. The constant takes part: with x = 3 in the solution,
// 2x + 1 has the value 7.
inline constexpr char LinExpr_getValue[] = "getValue($self, /)\n--\n\nValue at the current solution.\n\nReturns:\n    float";
// Takes the same term number as getCoeff, so coefficient and variable of one term are read with
// one i. Where a variable occurs in several terms, different numbers give handles for the same
// variable; Var.sameAs tells such handles to be equal, whereas == between variables forms a
// constraint.
inline constexpr char LinExpr_getVar[] = "getVar($self, i, /)\n--\n\nVariable of term i.\n\nParameters:\n    i (int)\n\nReturns:\n    Var";
// A number removes one term and a Var removes all of its terms: from 2x + 3y + 4x, remove(x)
// leaves 3y. Term numbers read before a removal should not be used after it, since the expression
// is shorter and the highest old number no longer names a term.
inline constexpr char LinExpr_remove[] = "remove($self, item, /)\n--\n\nRemoves term i, or every term of a Var.\n\nParameters:\n    item (Any)";
// Duplicates count separately and the constant does not count: 2x + 3x + 7 held as appended terms
// has size 2. An expression of size 0 can therefore still have a value other than zero, so this is
// no test for an empty expression unless getConstant is looked at too.
inline constexpr char LinExpr_size[] = "size($self, /)\n--\n\nNumber of terms.\n\nReturns:\n    int";
// Unlike the linear and quadratic kinds, the text lists the name as the one attribute. The left
// side given to Model.addNLConstr is read back from the model, with Model.getNLConstrLHS as an
// expression or Model.getNLConstrLHSAdv as a tree in arrays. In the signature cmodel comes before
// index because an index means nothing without its model.
inline constexpr char NLConstr_doc[] = "NLConstr(cmodel, index)\n--\n\nA nonlinear constraint of a model.\n\nIts name is the attribute NLConstrName, read and set as a member or with\nModel.getAttr and Model.setAttr.\n\nParameters:\n    cmodel (Any)\n    index (int)";
// The wording is the same as for the other handle classes, yet each class has its own constant,
// named after the class and the method. That keeps the link between a method and its text simple
// and lets the help of one class change without touching the rest.
inline constexpr char NLConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// The parameter has no default, so the signature shows that an NLExpr cannot be made empty and
// filled later, as a LinExpr can. There are no methods here for adding terms either: the
// expression is its tree. The array form of such a tree, as opcode, data and parent, belongs to
// the Model methods whose names end in Adv.
inline constexpr char NLExpr_doc[] = "NLExpr(tree)\n--\n\nA nonlinear expression: one expression tree.\n\nParameters:\n    tree (Any)";
// The wording differs from "An independent copy" used for Column, LinExpr and QuadExpr, and the
// difference matters: the new object wraps the same tree instead of a duplicate of it. Keep this
// distinction if the text is edited, since a reader would otherwise expect two separate trees.
inline constexpr char NLExpr_copy[] = "copy($self, /)\n--\n\nA new NLExpr with the same tree.\n\nReturns:\n    NLExpr";
// The attribute names carry the prefix QC, so the right side is QCRHS here and RHS on a Constr.
// This matters to callers of Model.addQConstr, which returns a Constr when the constraint turns
// out to be linear: code that then reads QCRHS from the result is using the name of the other
// class.
inline constexpr char QConstr_doc[] = "QConstr(cmodel, index)\n--\n\nA quadratic constraint of a model.\n\nIts attributes are read and set as members (q.QCPi, q.QCRHS = 2.0) or with\nModel.getAttr and Model.setAttr:\n  QCRHS, QCSense, QCName: right-hand side, sense and name\n  QCPi, QCSlack: dual value and slack\n  IISQConstr, IISQConstrForce: membership in an IIS\n\nParameters:\n    cmodel (Any)\n    index (int)";
// The slash after other makes the argument positional-only, so the text offers `q.sameAs(p)` and
// not `q.sameAs(other=p)`. The name still appears in help() and is what the Parameters section
// refers to, so the two have to be spelled alike.
inline constexpr char QConstr_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// The linear part includes the constant, so one object describes, for example, 2xy + 3x + 5: one
// quadratic term, one linear term and the constant 5. Several methods below refer only to the
// quadratic terms, and their texts say so. Called without an argument, the constructor starts from
// 0.0, that is from an expression without terms.
inline constexpr char QuadExpr_doc[] = "QuadExpr(expr=0.0, /)\n--\n\nA quadratic expression: a linear part plus coefficient * Var * Var terms.\n\nParameters:\n    expr (Any, default 0.0)";
// The factor scales quadratic terms, linear terms and constant alike: adding xy + 3x + 1 with
// mult=2.0 contributes 2xy + 6x + 2. A negative factor subtracts, so mult=-1.0 takes expr away in
// place. As in LinExpr.add, expr and mult may be given by keyword.
inline constexpr char QuadExpr_add[] = "add($self, expr, mult=1.0)\n--\n\nAdds mult times expr in place.\n\nParameters:\n    expr (Any)\n    mult (float, default 1.0)";
// The number goes to the constant that getConstant reports, which belongs to the linear part;
// there is no second constant for the quadratic part. From 2xy + 5, addConstant(1.5) makes 2xy +
// 6.5, and the number of quadratic terms is unchanged.
inline constexpr char QuadExpr_addConstant[] = "addConstant($self, c, /)\n--\n\nAdds a number to the constant.\n\nParameters:\n    c (float)";
// The third argument decides the kind of term. [2.0] with [x] appends the linear term 2x, while
// [2.0] with [x] and [y] appends the quadratic term 2xy; giving [x] for both lists makes 2x
// squared. Since vars2 is None by default, calls written for LinExpr.addTerms keep their meaning
// here, and only calls with vars2 raise size().
inline constexpr char QuadExpr_addTerms[] = "addTerms($self, coeffs, vars, vars2=None, /)\n--\n\nAppends linear terms, or quadratic terms when a second list of variables is given.\n\nParameters:\n    coeffs (Any)\n    vars (Any)\n    vars2 (Any, default None)";
// Empties the linear and the quadratic part together with the constant, so 2xy + 3x + 5 becomes 0.
// Nothing of the old expression can be read afterwards; take a copy() first if it is still needed.
inline constexpr char QuadExpr_clear[] = "clear($self, /)\n--\n\nRemoves every term and the constant.";
// Covers the linear part too, so changing either part of the copy leaves the original alone.
// getLinExpr is no substitute for this call when a separate object is wanted, because it hands
// back the expression itself.
inline constexpr char QuadExpr_copy[] = "copy($self, /)\n--\n\nAn independent copy.\n\nReturns:\n    QuadExpr";
// The numbering covers the quadratic terms alone. In 2xy + 3x there is one such term, with
// coefficient 2, and the 3 of the linear term cannot be reached by this i. The same number selects
// the two variables through getVar1 and getVar2.
inline constexpr char QuadExpr_getCoeff[] = "getCoeff($self, i, /)\n--\n\nCoefficient of quadratic term i.\n\nParameters:\n    i (int)\n\nReturns:\n    float";
// Reads the single constant of the whole expression, which is kept with the linear part: for 2xy +
// 3x + 5 the result is 5. Walking the quadratic terms does not meet it, so a sum built from
// quadTerms has to add both the linear terms and this value.
inline constexpr char QuadExpr_getConstant[] = "getConstant($self, /)\n--\n\nThe constant of the linear part.\n\nReturns:\n    float";
// Nothing is copied: because the result is the object itself, a change made through it, such as
// addConstant(1.0), is a change of the quadratic expression. Call copy() on the expression first
// when the original has to stay as it is.
inline constexpr char QuadExpr_getLinExpr[] = "getLinExpr($self, /)\n--\n\nThe linear part (the object itself).\n\nReturns:\n    LinExpr";
// Adds up quadratic terms, linear terms and constant. With x = 3 and y = 4 in the solution, 2xy +
// x + 1 gives 24 + 3 + 1 = 28. The values come from the model's solution at the time of the call
// and not from the time when the expression was built.
inline constexpr char QuadExpr_getValue[] = "getValue($self, /)\n--\n\nValue at the current solution.\n\nReturns:\n    float";
// The two factors of a term are read by two methods because a quadratic term has two variables
// where a linear one has one. For a term appended by addTerms with [2.0], [x] and [y], the factors
// are x and y; in a squared term both methods give the same variable.
inline constexpr char QuadExpr_getVar1[] = "getVar1($self, i, /)\n--\n\nFirst variable of quadratic term i.\n\nParameters:\n    i (int)\n\nReturns:\n    Var";
// Uses the same i as getVar1 and getCoeff, and all three are needed to describe one term. For its
// contribution to the value, the coefficient is multiplied by both variables: coefficient 2 with x
// = 3 and y = 4 contributes 24.
inline constexpr char QuadExpr_getVar2[] = "getVar2($self, i, /)\n--\n\nSecond variable of quadratic term i.\n\nParameters:\n    i (int)\n\nReturns:\n    Var";
// Gathers in one list what getCoeff, getVar1 and getVar2 give term by term, so a loop can unpack
// `for c, a, b in q.quadTerms()` without handling numbers. Linear terms and the constant are not
// in it: 2xy + 3x + 5 yields a single triple with coefficient 2.
inline constexpr char QuadExpr_quadTerms[] = "quadTerms($self, /)\n--\n\nThe quadratic terms as (coefficient, var1, var2) triples.\n\nReturns:\n    list[tuple[float, Var, Var]]";
// A number refers to the quadratic terms, in the numbering of getCoeff, and drops one of them; a
// Var works without knowing any number. From 2xy + 4yz, remove(x) takes away 2xy and keeps 4yz,
// since x is a factor of the first term only.
inline constexpr char QuadExpr_remove[] = "remove($self, item, /)\n--\n\nRemoves quadratic term i, or every term of a Var.\n\nParameters:\n    item (Any)";
// A result of 0 does not mean that the expression is zero: 3x + 5 held in a QuadExpr has no
// quadratic term but still has a linear term and a constant. It bounds the numbers that getCoeff,
// getVar1 and getVar2 accept, not those of linear terms.
inline constexpr char QuadExpr_size[] = "size($self, /)\n--\n\nNumber of quadratic terms.\n\nReturns:\n    int";
// No attributes are listed, in contrast to the other handle classes of a model. What defines the
// set, namely its type, its variables and the weights that order them, is read with Model.getSOS,
// and Model.addSOS creates it. A handle made directly from cmodel and index only names an existing
// set.
inline constexpr char SOS_doc[] = "SOS(cmodel, index)\n--\n\nA special ordered set constraint of a model.\n\nParameters:\n    cmodel (Any)\n    index (int)";
// The result type stands in the Returns section because a text signature has no room for it: an
// arrow and a type between the closing parenthesis and the dashes would keep CPython from finding
// the marker, and the signature would be lost. The argument type is in the Parameters section for
// the sake of the same plain form.
inline constexpr char SOS_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// Carries a comparison from the expression that forms it to the call that uses it: in
// `model.addConstr(x + y <= 1)`, Python evaluates the comparison first and addConstr receives the
// finished triple of left side, sense and right side. By itself it adds nothing to a model. None
// of the three parameters has a default, as a comparison is incomplete without each of them.
inline constexpr char TempConstr_doc[] = "TempConstr(lhs, sense, rhs)\n--\n\nA constraint temporary: left side, sense and right side of a comparison.\n\nParameters:\n    lhs (Any)\n    sense (str)\n    rhs (Any)";
// The longest of these texts, since a variable has the most groups of attributes. Some can be set,
// such as bounds and start values (`x.UB = 4.0`), while others, such as X and RC, are results of a
// solve. The list is help text only: adding a name here makes no attribute available, and the
// signature above the marker is independent of it.
inline constexpr char Var_doc[] = "Var(cmodel, index)\n--\n\nA variable of a model.\n\nIts attributes are read and set as members (x.X, x.UB = 4.0) or with\nModel.getAttr and Model.setAttr:\n  LB, UB, Obj, VType, VarName: bounds, cost, type and name\n  X, Xn, RC, VBasis, UnbdRay: value, pool values, reduced cost, basis status, ray\n  Start, VarHintVal, VarHintPri, BranchPriority, Partition: starts and hints\n  SAObjLow, SAObjUp, SALBLow, SALBUp, SAUBLow, SAUBUp: sensitivity ranges\n  IISLB, IISUB, IISLBForce, IISUBForce: membership in an IIS\n  ObjN, PWLObjCvx, ScenNLB, ScenNUB, ScenNObj: further objectives and scenarios\n\nParameters:\n    cmodel (Any)\n    index (int)";
// For variables this method is needed because == has another job: `x == y` forms an equality
// constraint, just as `b == 1` does in the implication example of Model.addConstr, and does not
// answer whether x and y are the same variable. Use sameAs when searching a list of variables for
// a given one.
inline constexpr char Var_sameAs[] = "sameAs($self, other, /)\n--\n\nTrue when both handles name the same element of the same model.\n\nParameters:\n    other (Any)\n\nReturns:\n    bool";
// The name is in small letters because CPython compares the start of the text with the type's name
// exactly, and a capital would lose the signature. The slash after items keeps that word free as a
// key: `tupledict(items=3)` goes to kwargs and stands for the key "items", as with dict. Keys
// given by keyword are strings, so index tuples such as (1, 2) have to come through the first
// argument.
inline constexpr char tupledict_doc[] = "tupledict(items=(), /, **kwargs)\n--\n\nA dict built from (key, value) pairs or a mapping, keyed by index tuples.\n\nParameters:\n    items (Any, default ())\n    **kwargs (Any)";
// A Python dict lists its keys in the order of insertion; this call puts a chosen order in its
// place for listing. It is about order and not about content, so lookups such as d[1, 2] do not
// depend on it. The argument is positional-only and holds the keys in the wanted order.
inline constexpr char tupledict_setord[] = "setord($self, keys, /)\n--\n\nFixes the order in which the keys are listed.\n\nParameters:\n    keys (Any)";

}  // namespace interop::api
// clang-format on
