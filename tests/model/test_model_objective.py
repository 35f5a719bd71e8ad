"""Model objectives: setObjective on every scalar road, multiple objectives and
reading the objective back, piecewise-linear objectives."""

import ctypes

import pytest

from support import solverlib
from support.capi import capsule_pointer
from ruzadeze._core import GenExpr, LinExpr, NLExpr, QuadExpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._modelaid import _coerce_into_nlexpr
from ruzadeze._ztr import ZTR


@pytest.fixture
def xy(md):
    x = md.addVar(ub=4.0, name="x")
    y = md.addVar(ub=3.0, name="y")
    md.update()
    return x, y


def optimize(m):
    """Solves through the library directly; the model's own solve is not needed."""
    rc = solverlib.lib.ZTRoptimize(ctypes.c_void_p(capsule_pointer(m._cmodel)))
    assert rc == 0


def nl_of(v):
    return _coerce_into_nlexpr(v)


# ---- setObjective ----

def test_constant_objective(md, xy):
    assert md.setObjective(3) is None
    md.update()
    assert md.getAttr("ObjCon") == 3.0
    assert md.getAttr("Obj") == [0.0, 0.0]
    assert md.ModelSense == 1


def test_linear_objective_with_sense(md, xy):
    x, y = xy
    md.setObjective(x + 2 * y + 5, ZTR.MAXIMIZE)
    md.update()
    assert md.getAttr("Obj") == [1.0, 2.0]
    assert md.ObjCon == 5.0
    assert md.ModelSense == ZTR.MAXIMIZE
    optimize(md)
    assert md.ObjVal == pytest.approx(15.0)


INF = float("inf")


@pytest.mark.parametrize("build, message", [
    (lambda x, y: INF * x + y, "Invalid coefficient inf for Variable 0"),
    (lambda x, y: x - INF * y, "Invalid coefficient -inf for Variable 1"),
    (lambda x, y: INF * x * y + x, "Invalid quadratic coefficient inf"),
    (lambda x, y: LinExpr([(1.0, x), (-INF, y)]), "Invalid coefficient -inf for Variable 1"),
])
@pytest.mark.parametrize("sense", [ZTR.MAXIMIZE, ZTR.MINIMIZE])
def test_infinite_objective_coefficients_refused(md, xy, build, message, sense):
    x, y = xy
    md.setObjective(x + 2 * y, ZTR.MAXIMIZE)
    with pytest.raises(ZoltraError) as e:
        md.setObjective(build(x, y), sense)
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_INVALID_ARGUMENT, message)
    md.update()
    assert md.getAttr("Obj") == [1.0, 2.0] and md.ModelSense == ZTR.MAXIMIZE
    optimize(md)
    assert md.ObjVal == pytest.approx(10.0)


def test_infinite_multi_objective_coefficients_refused(md, xy):
    x, y = xy
    with pytest.raises(ZoltraError) as e:
        md.setObjectiveN(x + INF * y, 0)
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_INVALID_ARGUMENT, "Invalid coefficient inf for Variable 1")
    # a NaN met first is the library's to report
    with pytest.raises(ZoltraError) as e:
        md.setObjective(float("nan") * x + INF * y)
    assert e.value.message == "Invalid coefficient NaN for Variable 0"


@pytest.mark.parametrize("change, text", [
    (lambda md, x, y: setattr(md, "ObjCon", INF), "Invalid objective constant inf"),
    (lambda md, x, y: md.setAttr("ObjCon", -INF), "Invalid objective constant -inf"),
    (lambda md, x, y: setattr(md, "ObjNCon", INF), "Invalid objective constant inf"),
    (lambda md, x, y: md.setObjective(x + y + INF), "Invalid objective constant inf"),
    (lambda md, x, y: md.setObjective(x * y - INF), "Invalid objective constant -inf"),
    (lambda md, x, y: md.setObjective(x + y + 1e100), "Invalid objective constant inf"),
    # the constant is the first value judged
    (lambda md, x, y: md.setObjective(INF * x + INF), "Invalid objective constant inf"),
    (lambda md, x, y: md.setObjectiveN(x + INF, 0), "Invalid objective constant inf"),
], ids=["ObjCon", "setAttr", "ObjNCon", "setObjective", "quadratic", "at the library's infinity", "before a coefficient",
        "setObjectiveN"])
def test_infinite_objective_constant_refused(md, xy, change, text):
    x, y = xy
    md.setObjective(x + 2 * y + 1, ZTR.MAXIMIZE)
    md.update()
    with pytest.raises((ZoltraError, AttributeError)) as e:
        change(md, x, y)
    assert str(e.value).endswith(text)
    md.update()
    assert md.ObjCon == 1.0 and md.NumObj == 1
    optimize(md)
    assert md.ObjVal == pytest.approx(11.0)


def test_quadratic_objective_splits_terms(md, xy):
    x, y = xy
    md.setObjective(x * x + y)
    md.update()
    assert md.getAttr("Obj") == [0.0, 1.0]
    assert md.NumQNZs == 1
    # A quadratic expression without quadratic terms passes none.
    md.setObjective(QuadExpr(x + 1))
    md.update()
    assert md.NumQNZs == 0
    assert md.getAttr("Obj") == [1.0, 0.0]


class SubLinExpr(LinExpr):
    pass


def summed(x, y):
    e = LinExpr()
    for _ in range(3):
        e += x
    e += 2 * y
    return e


@pytest.mark.parametrize("build, expected", [
    (lambda x, y: LinExpr([1.0, 1.0], [x, x]), [2.0, 0.0]),   # repeated terms add up
    (summed, [3.0, 2.0]),
    (lambda x, y: SubLinExpr([3.0], [y]), [0.0, 3.0]),
    (lambda x, y: x, [1.0, 0.0]),
    (lambda x, y: 1.5 * y + 2, [0.0, 1.5]),
])
def test_linear_forms(md, xy, build, expected):
    md.setObjective(build(*xy))
    md.update()
    assert md.getAttr("Obj") == expected


@pytest.mark.parametrize("sense, expected", [(None, 1), (-1.0, -1), (ZTR.MAXIMIZE, -1)])
def test_sense_conversion(md, xy, sense, expected):
    md.setObjective(xy[0], sense)
    md.update()
    assert md.ModelSense == expected


def test_bad_sense_changes_nothing(md, xy):
    x, y = xy
    md.setObjective(x)
    md.setNLObj(nl_of(y))
    md.update()
    with pytest.raises(ValueError):
        md.setObjective(y, "up")
    md.update()
    assert md.getAttr("Obj") == [1.0, 0.0]
    assert md.getNLObj() is not None


def test_foreign_and_pending_variables_refused(md, xy, foreign_and_pending):
    x, y = xy
    z, pending = foreign_and_pending
    for bad in (x + z, x + pending, x * pending, pending * x):
        with pytest.raises(ZoltraError) as e:
            md.setObjective(bad)
        assert e.value.errno == ZTR.ERROR_NOT_IN_MODEL
        assert e.value.message == "Variable not in model"


def test_general_expression_refused_nl_objective_stays(md, xy):
    md.setNLObj(nl_of(xy[0]))
    md.update()
    with pytest.raises(ZoltraError) as e:
        md.setObjective(GenExpr())
    assert (e.value.errno, e.value.message) == (-1, "Objective cannot be a general expression")
    md.update()
    assert md.getNLObj() is not None


def test_nonlinear_road_then_linear_road(md, xy):
    x, y = xy
    md.setObjective(x + 7, ZTR.MAXIMIZE)
    md.update()
    md.setObjective(nl_of(x * y), ZTR.MINIMIZE)
    md.update()
    assert md.getNLObj() is not None
    # The linear part is reset to the constant 0 with the given sense.
    assert md.getAttr("Obj") == [0.0, 0.0]
    assert md.ObjCon == 0.0
    assert md.ModelSense == ZTR.MINIMIZE
    md.setObjective(y)
    md.update()
    assert md.getNLObj() is None
    assert md.getAttr("Obj") == [0.0, 1.0]


def test_refused_objective_keeps_nl_objective(md, xy):
    x, _ = xy
    md.setNLObj(nl_of(x))
    md.update()
    md.params.updatemode = 0
    pending = md.addVar()
    with pytest.raises(ZoltraError):
        md.setObjective(x + pending)
    md.update()
    assert md.getNLObj() is not None


def test_unconvertible_objective(md, xy):
    with pytest.raises(ZoltraError) as e:
        md.setObjective("abc")
    assert (e.value.errno, e.value.message) == (-1, "Unable to convert argument to an expression")


class Item:
    """A one-element array part: `item()` gives its single cell."""

    def __init__(self, cell, compact=False):
        self.cell, self._is_compact = cell, compact

    def item(self):
        return self.cell


class RecordingModel(Model):
    def setMObjective(self, *args, **kwargs):
        self.__dict__.setdefault("_mcalls", []).append((args, kwargs))


@pytest.fixture
def rm():
    m = RecordingModel()
    yield m
    m.dispose()


def compact_mlinexpr(A, x, b):
    from ruzadeze._ndexpr import MLinExpr

    class Compact(MLinExpr):
        _is_compact = True

        def _extract_Axb(self):
            return A, x, b

    return Compact.__new__(Compact)


def test_compact_linear_array_goes_to_matrix_setter(rm):
    import numpy as np
    import scipy.sparse as sp
    from ruzadeze._ndexpr import MVar
    x, y = rm.addVar(), rm.addVar()
    rm.update()
    rm.setNLObj(nl_of(x))
    rm.update()
    mv = MVar.fromlist([x, y])
    expr = compact_mlinexpr(sp.csr_matrix([[1.0, 2.0]]), mv, np.array([3.0]))
    assert rm.setObjective(expr, ZTR.MAXIMIZE) is None
    (args, kwargs), = rm._mcalls
    assert args[0] is None and list(args[1]) == [1.0, 2.0]
    assert args[2] == 3.0 and type(args[2]) is float
    assert kwargs == {"xc": mv, "sense": ZTR.MAXIMIZE}
    rm.update()
    assert rm.getNLObj() is None            # the nonlinear objective is gone
    rm.setObjective(compact_mlinexpr(None, None, np.array([[5]])))
    assert rm._mcalls[1] == ((None, None, 5.0), {"xc": None, "sense": None})


def test_compact_quadratic_array_goes_to_matrix_setter(rm):
    import numpy as np
    import scipy.sparse as sp
    from ruzadeze._ndexpr import MQuadExpr, MVar
    x, y = rm.addVar(), rm.addVar()
    rm.update()
    mv = MVar.fromlist([x, y])
    Q = sp.eye(2)

    class Compact(MQuadExpr):
        _is_compact = True

        def _extract_xQy(self):
            return mv, Q, mv

    expr = Compact.__new__(Compact)
    expr._ndle = compact_mlinexpr(sp.csr_matrix([[0.0, 4.0]]), mv, np.array([2.0]))
    rm.setObjective(expr)
    args, kwargs = rm._mcalls[-1]
    assert (args[0] is Q, list(args[1]), args[2], args[3] is mv, args[4] is mv, args[5] is mv, args[6]) == \
        (True, [0.0, 4.0], 2.0, True, True, True, None)
    assert kwargs == {}
    # A full-state linear part is read from its single LinExpr.
    expr._ndle = Item(2 * y + x + 1 + x)
    rm.setObjective(expr, -1)
    args, _ = rm._mcalls[-1]
    assert list(args[1]) == [2.0, 2.0] and args[1].dtype == np.float64
    assert [v is w for v, w in zip(args[5]._vararr.flat, (y, x))] == [True, True]
    assert (args[2], args[6]) == (1.0, -1)
    expr._ndle = Item(x * x)
    with pytest.raises(TypeError):
        rm.setObjective(expr)


def test_full_quadratic_array_takes_general_road(md, xy):
    from ruzadeze._ndexpr import MQuadExpr
    x, y = xy

    class Full(MQuadExpr):
        _is_compact = False

    expr = Full.__new__(Full)
    expr._ndle = Item(x + 2)
    expr._qearr = Item(3 * x * y)
    md.setObjective(expr)
    md.update()
    assert md.getAttr("Obj") == [1.0, 0.0]
    assert (md.ObjCon, md.NumQNZs) == (2.0, 1)


# ---- multiple objectives ----

def test_set_objective_n_and_read_back(md, xy):
    x, y = xy
    md.setObjectiveN(x + y, 0, priority=2, name="first")
    md.setObjectiveN(2 * x - y + 1, 1, 1, 0.5, 0.1, 0.2, "second")
    md.update()
    md.params.objNumber = 1
    assert (md.ObjNPriority, md.ObjNWeight, md.ObjNAbsTol, md.ObjNRelTol, md.ObjNName) == \
        (1, 0.5, 0.1, 0.2, "second")
    md.params.objNumber = 0
    assert (md.ObjNPriority, md.ObjNWeight, md.ObjNAbsTol, md.ObjNRelTol, md.ObjNName) == \
        (2, 1.0, 1e-6, 0.0, "first")
    e1 = md.getObjective(1)
    assert type(e1) is LinExpr
    assert e1.getConstant() == 1.0
    assert [(e1.getVar(i).VarName, e1.getCoeff(i)) for i in range(e1.size())] == [("x", 2.0), ("y", -1.0)]
    assert md.params.objNumber == 0
    e0 = md.getObjective(0)
    assert [e0.getCoeff(i) for i in range(e0.size())] == [1.0, 1.0]


def test_set_objective_n_refuses_nonlinear_kinds(md, xy):
    x, y = xy
    for bad in (x * y, nl_of(x), GenExpr()):
        with pytest.raises(ZoltraError) as e:
            md.setObjectiveN(bad, 0)
        assert (e.value.errno, e.value.message) == (-1, "Objective must be linear for multi-objective model")


def test_set_objective_n_constant_and_library_errors(md, xy):
    md.setObjectiveN(4, 0)
    md.update()
    md.params.objNumber = 0
    assert md.ObjNCon == 4.0
    with pytest.raises(ZoltraError) as e:
        md.setObjectiveN(xy[0], -1)
    assert e.value.errno != 0
    with pytest.raises(TypeError):
        md.setObjectiveN(xy[0], "one")


@pytest.mark.parametrize("priorities, expected", [
    ((1, 2), (4.0, 4.0)),   # objective 1 first: x - 0.5y at 4 pins y to 0
    ((0, 0), (7.0, 2.5)),   # one weighted sum: 2x + 0.5y
])
def test_two_objectives_solve(md, xy, priorities, expected):
    x, y = xy
    md.ModelSense = ZTR.MAXIMIZE
    md.setObjectiveN(x + y, 0, priority=priorities[0], abstol=0.0)
    md.setObjectiveN(x - 0.5 * y, 1, priority=priorities[1], abstol=0.0)
    md.update()
    optimize(md)
    vals = []
    for k in (0, 1):
        md.params.objNumber = k
        vals.append(md.ObjNVal)
    assert vals == pytest.approx(expected)


def test_get_objective_index_restores_parameter_on_failure(md, xy):
    md.params.objNumber = 0
    with pytest.raises(AttributeError) as e:
        md.getObjective(5)                     # read of ObjNCon fails after the switch
    assert "ObjNumber 5 is out of range" in str(e.value)
    assert md.params.objNumber == 0


def test_get_objective_kinds(md, xy):
    x, y = xy
    md.setObjective(3 * y + 2)
    md.update()
    obj = md.getObjective()
    assert type(obj) is LinExpr
    assert (obj.getConstant(), obj.size(), obj.getVar(0) is y, obj.getCoeff(0)) == (2.0, 1, True, 3.0)

    md.setObjective(x * y + x)
    md.update()
    obj = md.getObjective()
    assert type(obj) is QuadExpr
    assert (obj.size(), obj.getVar1(0) is x, obj.getVar2(0) is y, obj.getCoeff(0)) == (1, True, True, 1.0)
    assert obj.getLinExpr().size() == 1

    md.setObjective(nl_of(x * y))
    md.update()
    obj = md.getObjective()                       # nonlinear only: the expression itself
    assert type(obj) is NLExpr
    assert obj._to_array_repr() == md.getNLObj()._to_array_repr()
    md.ObjCon = 1.5                               # plus a constant: their sum
    md.update()
    op, data, parent = md.getObjective()._to_array_repr()
    assert (op[0], data[-1], parent[-1]) == (ZTR.OPCODE_PLUS, 1.5, 0)
    md.setObjective(x * x)
    md.setNLObj(nl_of(y))
    md.update()
    op, data, parent = md.getObjective()._to_array_repr()
    assert op[0] == ZTR.OPCODE_PLUS and data[1] is y  # the nonlinear part comes first


# ---- piecewise-linear objectives ----

def test_pwl_roundtrip(md, xy):
    x, y = xy
    md.setPWLObj(x, [1, 2, 3], [1, 2, 4])
    md.update()
    assert md.getPWLObj(x) == [(1.0, 1.0), (2.0, 2.0), (3.0, 4.0)]
    assert md.getPWLObj(y) == []


def test_pwl_numpy_and_errors(md, xy):
    import numpy as np
    x, y = xy
    md.setPWLObj(y, np.array([0.0, 1.0]), np.array([0, 5]))
    md.update()
    assert md.getPWLObj(y) == [(0.0, 0.0), (1.0, 5.0)]
    with pytest.raises(ZoltraError) as e:
        md.setPWLObj(x, [1, 2, 3], [1, 2])
    assert (e.value.errno, e.value.message) == (-1, "Arguments x and y must have the same length")
    with pytest.raises(TypeError):
        md.setPWLObj(x, [1, "2"], [1, 2])
    with pytest.raises(TypeError) as e:
        md.setPWLObj("x", [1, 2, 3], [1, 2])  # the variable is checked first
    assert str(e.value) == "x is not a variable"
    with pytest.raises(ZoltraError) as e:
        md.setPWLObj(x, [2, 1], [0, 0])       # the library's rule for breakpoints
    assert e.value.errno != 0


def test_pwl_pending_variable(md, xy):
    md.params.updatemode = 1
    z = md.addVar()
    md.setPWLObj(z, [0, 1], [0, 1])           # predicted index goes to the library
    with pytest.raises(ZoltraError) as e:
        md.getPWLObj(z)
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    md.update()
    assert md.getPWLObj(z) == [(0.0, 0.0), (1.0, 1.0)]


@pytest.mark.parametrize("call", [
    lambda m, x: m.setObjective(1),
    lambda m, x: m.setObjectiveN(1, 0),
    lambda m, x: m.getObjective(),
    lambda m, x: m.setNLObjAdv([], [], []),
])
def test_freed_model_refused(call):
    m = Model()
    x = m.addVar()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        call(m, x)
    assert (e.value.errno, e.value.message) == (0, "Model has already been freed")


def test_freed_model_pwl(xy, md):
    x, _ = xy
    md.dispose()
    for call in (lambda: md.setPWLObj(x, [0], [0]), lambda: md.getPWLObj(x)):
        with pytest.raises(ZoltraError) as e:
            call()
        assert (e.value.errno, e.value.message) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")


def test_one_element_variable_arrays(md, xy):
    from ruzadeze._ndexpr import MVar
    x, y = xy
    one, two = MVar.fromlist([y]), MVar.fromlist([x, y])
    md.setObjective(one)
    md.setObjectiveN(one, 1)
    md.setPWLObj(MVar.fromlist([x]), [0, 1], [0, 2])
    md.update()
    assert md.getAttr("Obj") == [0.0, 1.0]
    assert md.getObjective(1).getVar(0) is y
    assert md.getPWLObj(MVar.fromlist([x])) == [(0.0, 0.0), (1.0, 2.0)]
    for call in (lambda: md.setObjective(two), lambda: md.setObjectiveN(two, 0),
                 lambda: md.setPWLObj(two, [0], [0])):
        with pytest.raises(ValueError):
            call()
