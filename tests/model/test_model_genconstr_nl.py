"""Nonlinear general constraints and nonlinear constraints: the adders from
expressions and from the arrays (opcode, data, parent), the data rules, and
the getters of the left-hand sides."""

import warnings

import pytest

from support.model import code_and_message as err
from ruzadeze._core import GenConstr, NLConstr, NLExpr
from ruzadeze._exception import ZoltraError
from ruzadeze._modelaid import _coerce_into_nlexpr
from ruzadeze._ndexpr import MVar
from ruzadeze._ztr import ZTR

V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT


@pytest.fixture
def xyz(md):
    v = [md.addVar(name=n) for n in "xyz"]
    md.update()
    return v


@pytest.fixture(autouse=True)
def _quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        yield


def sin_of_sum(x, y):
    return [ZTR.OPCODE_SIN, ZTR.OPCODE_PLUS, V, V], [-1, -1, x, y], [-1, 0, 1, 1]


def same(a, b):
    """Equal arrays, with the very same Var objects at variable nodes."""
    return a == b and all(p is q for p, q in zip(a[1], b[1]) if not isinstance(p, float))


# ---- Adders from arrays ------------------------------------------------------------


def test_genconstr_nl_adv_roundtrip(md, xyz):
    x, y, z = xyz
    op, data, parent = sin_of_sum(x, y)
    g = md.addGenConstrNLAdv(z, op, data, parent, name="g")
    assert type(g) is GenConstr and md._genconstrs[-1] is g and g.__cindex__() == -1
    md.update()
    got = md.getGenConstrNLAdv(g)
    assert got[0] is z
    assert same(got[1:], (op, [-1.0, -1.0, x, y], parent))
    assert [type(v) for v in got[1] + got[3]] == [int] * 8
    # What the getter returns is valid input again.
    g2 = md.addGenConstrNLAdv(*got)
    md.update()
    assert same(md.getGenConstrNLAdv(g2)[1:], got[1:])
    assert md.getAttr("GenConstrName", [g, g2]) == ["g", ""]


def test_nlconstr_adv_roundtrip(md, xyz):
    x, y, z = xyz
    op, data, parent = sin_of_sum(x, y)
    c = md.addNLConstrAdv(op, data, parent, ZTR.LESS_EQUAL, 0.5, name="c")
    assert type(c) is NLConstr and md._nlconstrs[-1] is c
    md.update()
    got = md.getNLConstrLHSAdv(c)
    assert same(got, (op, [-1.0, -1.0, x, y], parent))
    c2 = md.addNLConstrAdv(*got, ">=", "2")   # sense by its first character, text rhs
    md.update()
    assert same(md.getNLConstrLHSAdv(c2), got)
    assert md.getAttr("NLConstrName", [c, c2]) == ["c", ""]
    lhs = md.getNLConstrLHS(c)
    assert type(lhs) is NLExpr
    assert same(lhs._to_array_repr(), got)


@pytest.mark.parametrize("adder", ["gen", "nl"])
def test_array_rules(md, xyz, adder):
    x, y, z = xyz

    def add(op, data, parent):
        if adder == "gen":
            return md.addGenConstrNLAdv(z, op, data, parent)
        return md.addNLConstrAdv(op, data, parent, "<", 0)

    op, data, parent = sin_of_sum(x, y)
    for lengths in [(4, 4, 3), (4, 3, 4), (3, 4, 4)]:
        with pytest.raises(ValueError) as e:
            add(op[:lengths[0]], ["junk"] * lengths[1], parent[:lengths[2]])
        assert str(e.value) == "Expression arrays have inconsistent length"
    for pos, entry in [(2, 0), (2, "x"), (3, 1.5)]:
        d = list(data)
        d[pos] = entry
        with pytest.raises(ValueError) as e:
            add(op, d, parent)
        assert str(e.value) == f"unexpected entry in data[{pos}]"
    with pytest.raises(ValueError) as e:
        add([ZTR.OPCODE_PLUS, V, C], [-1, x, x], [-1, 0, 0])   # a Var at a constant node
    assert str(e.value) == "unexpected entry in data[2]"
    with pytest.raises(TypeError) as e:
        add(["2", V], [0, x], [-1, 0])
    assert str(e.value) == "an integer is required"
    with pytest.raises(OverflowError) as e:
        add([ZTR.OPCODE_UMINUS, V], [0, x], [-1, 2**31])
    assert str(e.value) == "value too large to convert to int"
    with pytest.raises(ValueError):
        add([ZTR.OPCODE_SIN, V], [0, MVar.fromlist([x, y])], [-1, 0])
    with pytest.raises(ValueError):
        add([ZTR.OPCODE_SIN, ZTR.OPCODE_PLUS], ["abc", 0], [-1, 0])   # float() refuses at an operation node
    # A tree the library cannot read comes back with its code.
    with pytest.raises(ZoltraError) as e:
        add([ZTR.OPCODE_SIN, V], [0, x], [-1, 5])
    assert e.value.errno != 0
    assert md._genconstrs == [] and md._nlconstrs == []


@pytest.mark.parametrize("adder", ["gen", "nl"])
def test_array_conversions(md, xyz, adder):
    x, y, z = xyz
    op = [float(ZTR.OPCODE_PLUS) + 0.7, V, C, ZTR.OPCODE_UMINUS, V]
    data = iter([-1, MVar.fromlist([y]), "7", -1, x])   # data is walked by iteration
    parent = [-1.9, 0, 0, 0, 3]

    class Sized:
        def __iter__(self):
            return data

        def __len__(self):
            return 5

    if adder == "gen":
        h = md.addGenConstrNLAdv(z, op, Sized(), parent)
        md.update()
        got = md.getGenConstrNLAdv(h)[1:]
    else:
        h = md.addNLConstrAdv(op, Sized(), parent, "=", 1)
        md.update()
        got = md.getNLConstrLHSAdv(h)
    assert got == ([ZTR.OPCODE_PLUS, V, C, ZTR.OPCODE_UMINUS, V], [-1.0, y, 7.0, -1.0, x], [-1, 0, 0, 0, 3])


class Lying:
    """A sequence whose length query disagrees with its iteration."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __iter__(self):
        return iter(self.items)

    def __len__(self):
        return self.length


@pytest.mark.parametrize("items", [[-1, "X", "Y", 0.0], [-1, "X"]])
def test_data_that_lies_about_its_length(md, xyz, items):
    x, y, z = xyz
    d = Lying([{"X": x, "Y": y}.get(i, i) for i in items], 3)
    with pytest.raises(ValueError) as e:
        md.addNLConstrAdv([ZTR.OPCODE_PLUS, V, V], d, [-1, 0, 0], "<", 0)
    assert str(e.value) == "Expression arrays have inconsistent length"
    assert md._nlconstrs == []


def test_foreign_and_pending(md, xyz, foreign_and_pending):
    x, y, z = xyz
    for bad in foreign_and_pending:
        op, data, parent = sin_of_sum(x, bad)
        for call in (lambda: md.addGenConstrNLAdv(z, op, data, parent),
                     lambda: md.addGenConstrNLAdv(bad, *sin_of_sum(x, y)),
                     lambda: md.addNLConstrAdv(op, data, parent, "<", 0)):
            with pytest.raises(ZoltraError) as e:
                call()
            assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")


def test_nlconstr_sense_and_rhs_checks(md, xyz):
    x, y, z = xyz
    op, data, parent = sin_of_sum(x, y)
    # The arrays are tested first.
    with pytest.raises(ValueError):
        md.addNLConstrAdv(op[:2], data, parent, b"<", None)
    for sense in (b"<", None, 1):
        with pytest.raises(TypeError) as e:
            md.addNLConstrAdv(op, data, parent, sense, 0)
        assert str(e.value) == "Sense must be a string"
    with pytest.raises(IndexError):
        md.addNLConstrAdv(op, data, parent, "", 0)
    for rhs in (None, x, "abc"):
        with pytest.raises(TypeError) as e:
            md.addNLConstrAdv(op, data, parent, "<", rhs)
        assert str(e.value) == "RHS must be numeric"
    with pytest.raises(ZoltraError):
        md.addNLConstrAdv(op, data, parent, "x", 0)    # the library judges the sense
    c = md.addNLConstrAdv(op, data, parent, "<=", 1, name=None)
    md.update()
    assert md.getAttr("NLConstrName", [c]) == [""]
    assert len(md._nlconstrs) == 1


# ---- Adders from expressions --------------------------------------------------------


def test_add_nlconstr_from_expressions(md, xyz):
    x, y, z = xyz
    c = md.addNLConstr(x * y, "<", 3)
    md.update()
    assert same(md.getNLConstrLHSAdv(c), _coerce_into_nlexpr(x * y)._root._to_array_repr())
    with pytest.raises(TypeError) as e:
        md.addNLConstr(x * y, "<", y)
    assert str(e.value) == "RHS must be numeric"
    with pytest.raises(ValueError) as e:
        md.addNLConstr("abc", "<", 1)
    assert str(e.value) == "Could not convert abc to NLExpr"


def test_add_one_nlconstr(md, xyz):
    x, y, z = xyz
    a = md._add_one_nlconstr(x * y, "<", "3", "a")        # numeric text counts as a number
    b = md._add_one_nlconstr(x * y, "<", y, "b")          # lhs - rhs against 0.0
    md.update()
    assert same(md.getNLConstrLHSAdv(a), _coerce_into_nlexpr(x * y)._root._to_array_repr())
    assert same(md.getNLConstrLHSAdv(b), _coerce_into_nlexpr(x * y - y)._root._to_array_repr())


def test_add_constr_hands_nlexpr_over(md, xyz):
    x, y, z = xyz
    nl = _coerce_into_nlexpr(x) * y
    c = md.addConstr(nl <= 2, name="c")
    assert type(c) is NLConstr
    md.update()
    assert md.getAttr("NLConstrName", [c]) == ["c"]


def test_genconstr_nl_scalar_form(md, xyz):
    x, y, z = xyz
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        g = md.addGenConstrNL(z, x * y, name=None)
    assert [str(i.message) for i in w] == [
        "Model.addGenConstrNL() is deprecated. Please use Model.addNLConstr() instead."]
    md.update()
    got = md.getGenConstrNL(g)
    assert got[0] is z and type(got[1]) is NLExpr
    assert same(got[1]._to_array_repr(), md.getGenConstrNLAdv(g)[1:])
    # A refused expression fails before the warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError):
            md.addGenConstrNL(z, "abc")
        with pytest.raises(DeprecationWarning):
            md.addGenConstrNL(z, x)


@pytest.mark.parametrize("method, text", [
    ("addGenConstrNLAdv", "Model.addGenConstrNLAdv() is deprecated. Please use Model.addNLConstrAdv() instead."),
    ("getGenConstrNLAdv", "Model.getGenConstrNLAdv() is deprecated. Please use Model.getNLConstrLHSAdv() instead."),
    ("getGenConstrNL", "Model.getGenConstrNL() is deprecated. Please use Model.getNLConstrLHS() instead."),
])
def test_deprecations_come_first(md, xyz, method, text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning) as e:
            args = (None,) * (5 if method == "addGenConstrNLAdv" else 1)
            getattr(md, method)(*args)
    assert str(e.value) == text


# ---- Getters -------------------------------------------------------------------------


def test_getters_refuse(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrNLAdv(z, *sin_of_sum(x, y))
    c = md.addNLConstrAdv(*sin_of_sum(x, y), "<", 1)
    with pytest.raises(ZoltraError) as e:
        md.getGenConstrNLAdv(g)
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "General constraint not in model")
    with pytest.raises(ZoltraError) as e:
        md.getNLConstrLHSAdv(c)   # index -1 goes to the library
    assert e.value.errno != 0
    md.update()
    a = md.addGenConstrAbs(z, x)
    md.update()
    with pytest.raises(ZoltraError):
        md.getGenConstrNL(a)
    with pytest.raises(AttributeError):
        md.getNLConstrLHSAdv(5)
    with pytest.raises(TypeError):
        md.getGenConstrNLAdv(x)


def test_removed_variable_node_is_not_read_as_another(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrNLAdv(z, *sin_of_sum(x, y))
    c = md.addNLConstrAdv(*sin_of_sum(x, y), "<", 1)
    md.update()
    md.remove(y)
    md.update()
    with pytest.raises(ZoltraError, match="uses a variable that was removed"):
        md.getGenConstrNLAdv(g)
    with pytest.raises(ZoltraError, match="uses a variable that was removed"):
        md.getNLConstrLHSAdv(c)


@pytest.mark.parametrize("getter", ["getNLConstrLHSAdv", "getNLConstrLHS"])
def test_lhs_getters_refuse_foreign_and_other_kind_handles(md, xyz, getter):
    # Each of these handles carries index 0, which names md's own first
    # nonlinear constraint: answering with it would be the wrong constraint.
    from ruzadeze._model import Model
    x, y, z = xyz
    md.addNLConstrAdv(*sin_of_sum(x, y), "<", 1)
    g = md.addGenConstrNLAdv(z, *sin_of_sum(x, y))
    other = Model()
    try:
        u = other.addVar()
        other.update()
        foreign = other.addNLConstr(u * u, "<", 4)
        other.update()
        md.update()
        assert foreign.__cindex__() == 0 and g.__cindex__() == 0
        for h in (foreign, g, NLConstr(None, 0)):
            with pytest.raises(ZoltraError) as e:
                getattr(md, getter)(h)
            assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Constraint not in model")
        assert same(other.getNLConstrLHSAdv(foreign), _coerce_into_nlexpr(u * u)._root._to_array_repr())
    finally:
        other.dispose()
