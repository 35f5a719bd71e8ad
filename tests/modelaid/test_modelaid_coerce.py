"""Expression coercion and quadratic term packing."""
import math

import numpy as np
import pytest

from ruzadeze import _modelaid
from ruzadeze._core import LinExpr, NLExpr, QuadExpr, Var, ZoltraError
from ruzadeze._ndexpr import MLinExpr, MNLExpr, MQuadExpr, MVar
from ruzadeze._ztr import ZTR


@pytest.fixture
def xyz():
    cm = object()
    return cm, Var(cm, 0), Var(cm, 1), Var(cm, 2)


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


# ---- _simpleexpr ------------------------------------------------------------------


def test_simpleexpr_number_and_var(xyz):
    _, x, _, _ = xyz
    le = _modelaid._simpleexpr(3)
    assert type(le) is LinExpr and le.getConstant() == 3.0 and le.size() == 0
    le = _modelaid._simpleexpr(arg=x)
    assert type(le) is LinExpr and le.getConstant() == 0.0
    assert terms(le) == [(1.0, x)]


@pytest.mark.parametrize("number", ["2.5", b"2.5", " 2.5 ", np.array(2.5), np.float32(2.5)])
def test_simpleexpr_numbers_in_every_form(number):
    le = _modelaid._simpleexpr(number)
    assert type(le) is LinExpr and le.size() == 0 and le.getConstant() == 2.5


@pytest.mark.parametrize("other", ["abc", b"", np.array([2.5]), [2.5]])
def test_simpleexpr_refuses_what_is_no_number(other):
    with pytest.raises(ZoltraError) as ei:
        _modelaid._simpleexpr(other)
    assert ei.value.message == "Unable to convert argument to an expression"


def test_simpleexpr_linexpr_is_normalized_copy(xyz):
    _, x, y, _ = xyz
    src = LinExpr([1.0, 2.0, 3.0], [x, y, x])
    le = _modelaid._simpleexpr(src)
    assert le is not src
    assert sorted((c, v.__cindex__()) for c, v in terms(le)) == [(2.0, 1), (4.0, 0)]
    assert src.size() == 3


def test_simpleexpr_quadexpr(xyz):
    _, x, y, _ = xyz
    linear_only = QuadExpr(LinExpr([1.0, 1.0], [x, x]))
    linear_only.addConstant(5.0)
    le = _modelaid._simpleexpr(linear_only)
    assert type(le) is LinExpr and le.getConstant() == 5.0 and terms(le) == [(2.0, x)]
    assert linear_only.getLinExpr().size() == 2  # argument unchanged

    q = x * y + x * y + y
    out = _modelaid._simpleexpr(q)
    assert type(out) is QuadExpr and out is not q
    assert out.size() == 1 and out.getCoeff(0) == 2.0
    assert q.size() == 2


def test_simpleexpr_one_element_arrays(xyz):
    _, x, y, _ = xyz
    le = _modelaid._simpleexpr(MVar.fromlist([x]))
    assert type(le) is LinExpr and terms(le) == [(1.0, x)]
    with pytest.raises(ValueError):
        _modelaid._simpleexpr(MVar.fromlist([x, y]))

    class OneCell(MLinExpr):
        def __init__(self, expr):
            self._expr = expr

        def item(self):
            return self._expr

    # Terms the array keeps apart stay apart on this path.
    held = LinExpr([1.0, 2.0], [x, x])
    le = _modelaid._simpleexpr(OneCell(held))
    assert type(le) is LinExpr and le is not held
    assert terms(le) == [(1.0, x), (2.0, x)]


class StandInMQ(MQuadExpr):
    """A quadratic expression array of one cell, compact or full."""

    def __init__(self, q, compact):
        self._q = q
        self._compact = compact

    @property
    def _is_compact(self):
        return self._compact

    def item(self):
        return self._q


def test_simpleexpr_quadratic_array(xyz):
    _, x, y, _ = xyz
    q = x * y + x * y
    out = _modelaid._simpleexpr(StandInMQ(q, False))
    assert out is q and q.size() == 1 and q.getCoeff(0) == 2.0  # normalized in place
    lin = QuadExpr(LinExpr([1.0, 2.0], [y, y]))
    out = _modelaid._simpleexpr(StandInMQ(lin, False))
    assert type(out) is LinExpr and terms(out) == [(3.0, y)]


@pytest.mark.skipif(not __debug__, reason="the check is an assertion, off under -O")
def test_simpleexpr_compact_quadratic_array_asserts(xyz):
    _, x, y, _ = xyz
    with pytest.raises(AssertionError) as info:
        _modelaid._simpleexpr(StandInMQ(x * y, True))
    assert info.value.args == ()


def test_simpleexpr_assertions_off_under_optimize():
    import subprocess
    import sys

    code = """
from ruzadeze import _modelaid
from ruzadeze._core import Var, QuadExpr
from ruzadeze._ndexpr import MQuadExpr
class C(MQuadExpr):
    _is_compact = True
    def __init__(self, q): self._q = q
    def item(self): return self._q
x = Var(None, 0)
print(type(_modelaid._simpleexpr(C(x * x))).__name__)
"""
    proc = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, timeout=60,
                          cwd="/")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "QuadExpr"


@pytest.mark.parametrize("bad", [[1, 2], {"a": 1}, None, object()])
def test_simpleexpr_refuses(bad):
    with pytest.raises(ZoltraError) as info:
        _modelaid._simpleexpr(bad)
    assert info.value.errno == -1
    assert str(info.value) == "Unable to convert argument to an expression"


# ---- _coerce_into_nlexpr ------------------------------------------------------------


def test_coerce_into_nlexpr_scalars(xyz):
    _, x, y, _ = xyz
    nle = _modelaid._coerce_into_nlexpr(2.5)
    assert isinstance(nle, NLExpr) and nle._root.opcode == ZTR.OPCODE_CONSTANT
    assert _modelaid._coerce_into_nlexpr(nle) is nle
    for arg in (x, 2 * x + 1, x * y):
        assert isinstance(_modelaid._coerce_into_nlexpr(nle=arg), NLExpr)


def test_coerce_into_nlexpr_arrays(xyz, monkeypatch):
    _, x, y, _ = xyz
    calls = []
    for name in ("_from_mvar", "_from_mlinexpr", "_from_mquadexpr"):
        monkeypatch.setattr(MNLExpr, name, (lambda n: lambda arg: calls.append((n, arg)) or n)(name),
                            raising=False)

    class Lin(MLinExpr):
        def __init__(self):
            pass

    class Quad(MQuadExpr):
        def __init__(self):
            pass

    class NL(MNLExpr):
        def __init__(self):
            pass

    mv, ml, mq, mn = MVar.fromlist([x, y]), Lin(), Quad(), NL()
    assert _modelaid._coerce_into_nlexpr(mv) == "_from_mvar"
    assert _modelaid._coerce_into_nlexpr(ml) == "_from_mlinexpr"
    assert _modelaid._coerce_into_nlexpr(mq) == "_from_mquadexpr"
    assert _modelaid._coerce_into_nlexpr(mn) is mn
    assert calls == [("_from_mvar", mv), ("_from_mlinexpr", ml), ("_from_mquadexpr", mq)]


@pytest.mark.parametrize("bad", [np.array([1.0, 2.0]), "abc", None, [1]])
def test_coerce_into_nlexpr_refuses(bad):
    with pytest.raises(ValueError) as info:
        _modelaid._coerce_into_nlexpr(bad)
    assert str(info.value) == f"Could not convert {bad} to NLExpr"


# ---- _unpack_minus ---------------------------------------------------------------------


class Node:
    def __init__(self, opcode, children):
        self.opcode = opcode
        self.children = children


class Expr:
    def __init__(self, root):
        self._root = root


def test_unpack_minus_splits_root_minus_constant(xyz):
    _, x, _, _ = xyz
    nle = NLExpr._from_var(x) - 3.0
    assert nle._root.opcode == ZTR.OPCODE_MINUS
    f, const = nle._root.children
    expr, c = _modelaid._unpack_minus(nle)
    assert isinstance(expr, NLExpr) and expr is not nle
    assert expr._root is f and c == 3.0


@pytest.mark.parametrize(
    "root",
    [
        Node(ZTR.OPCODE_MINUS, [Node(ZTR.OPCODE_CONSTANT, [3]), Node(ZTR.OPCODE_VARIABLE, [0])]),
        Node(ZTR.OPCODE_PLUS, [Node(ZTR.OPCODE_VARIABLE, [0]), Node(ZTR.OPCODE_CONSTANT, [3])]),
    ],
)
def test_unpack_minus_other_forms_stay_whole(root):
    nle = Expr(root)
    expr, c = _modelaid._unpack_minus(nle=nle)
    assert expr is nle and c == 0.0 and type(c) is float


@pytest.mark.parametrize(
    "root",
    [
        Node(ZTR.OPCODE_MINUS, [Node(ZTR.OPCODE_VARIABLE, [0])]),
        Node(ZTR.OPCODE_MINUS, [Node(0, []), Node(0, []), Node(0, [])]),
        Node(ZTR.OPCODE_MINUS, [Node(ZTR.OPCODE_VARIABLE, [0]), Node(ZTR.OPCODE_CONSTANT, [1, 2])]),
    ],
)
def test_unpack_minus_bad_arity(root):
    with pytest.raises(ValueError):
        _modelaid._unpack_minus(Expr(root))


def test_unpack_minus_without_tree():
    with pytest.raises(AttributeError):
        _modelaid._unpack_minus(5)


# ---- _convert_mle_to_predvar_predval ---------------------------------------------------


class StandInMLE:
    """What the indicator helper reads of a linear expression array."""

    def __init__(self, cells, compact=False):
        self._cells = cells
        self._compact = compact
        self.converted = 0

    @property
    def _is_compact(self):
        return self._compact

    def _to_full(self):
        self.converted += 1
        return StandInMLE(self._cells)

    @property
    def _learr(self):
        return self._cells

    def getConstant(self):
        return np.vectorize(lambda le: le.getConstant(), otypes=[float])(self._cells)


def cells(*exprs, shape=None):
    arr = np.empty(len(exprs), dtype=object)
    for i, e in enumerate(exprs):
        arr[i] = e
    return arr.reshape(shape) if shape else arr


def test_predvar_predval_accepts_unit_variables(xyz):
    _, x, y, z = xyz
    mle = StandInMLE(cells(x - 1, y + 2, 1.0 * z - 0.5, x - 4, shape=(2, 2)))
    predvar, predval = _modelaid._convert_mle_to_predvar_predval(mle)
    assert isinstance(predvar, MVar) and predvar.shape == (2, 2)
    assert [[v.__cindex__() for v in row] for row in predvar.tolist()] == [[0, 1], [2, 0]]
    assert isinstance(predval, np.ndarray) and predval.tolist() == [[1.0, -2.0], [0.5, 4.0]]


def test_predvar_predval_compact_is_converted_on_a_copy(xyz):
    _, x, y, _ = xyz
    mle = StandInMLE(cells(x + 2, y + 2), compact=True)
    predvar, predval = _modelaid._convert_mle_to_predvar_predval(mle=mle)
    assert predval.tolist() == [-2.0, -2.0]
    assert mle.converted == 1 and mle._is_compact


@pytest.mark.parametrize(
    "coeff, ok",
    [(1 + 1e-7, True), (1 - 5e-7, True), (1 + 2e-6, False), (1 - 2e-6, False), (2.0, False),
     (float("nan"), True)],
)
def test_predvar_predval_coefficient_tolerance(xyz, coeff, ok):
    _, x, y, _ = xyz
    predvar, predval = _modelaid._convert_mle_to_predvar_predval(StandInMLE(cells(y - 1, coeff * x - 1)))
    assert (predvar is not None) == ok
    if not ok:
        assert predval is None


@pytest.mark.parametrize("bad", ["two-terms", "constant-only"])
def test_predvar_predval_refuses_cells(xyz, bad):
    _, x, y, _ = xyz
    cell = x + y if bad == "two-terms" else LinExpr(3.0)
    assert _modelaid._convert_mle_to_predvar_predval(StandInMLE(cells(x - 1, cell))) == (None, None)


def test_predvar_predval_empty_array():
    predvar, predval = _modelaid._convert_mle_to_predvar_predval(StandInMLE(cells(shape=(0, 2))))
    assert predvar.shape == (0, 2) and predval.shape == (0, 2)


def test_predvar_predval_with_array_arithmetic(xyz):
    _, x, y, _ = xyz
    if not hasattr(MLinExpr, "_from_mvar"):
        pytest.skip("linear expression arrays are not built yet")
    predvar, predval = _modelaid._convert_mle_to_predvar_predval(MVar.fromlist([x, y]) - 1)
    assert [v.__cindex__() for v in predvar.tolist()] == [0, 1]
    assert predval.tolist() == [1.0, 1.0]
    assert _modelaid._convert_mle_to_predvar_predval(2 * MVar.fromlist([x]) - 1) == (None, None)


# ---- _quadexpr_to_qarrays --------------------------------------------------------------


class FakeQuad:
    """Only what packing reads: size() and quadTerms()."""

    def __init__(self, triples, n=None):
        self.triples = triples
        self.n = len(triples) if n is None else n

    def size(self):
        return self.n

    def quadTerms(self):
        return iter(self.triples)


def test_qarrays_three_terms(xyz):
    cm, x, y, z = xyz
    n, qrow, qcol, qval = _modelaid._quadexpr_to_qarrays(cm, 2 * x * y + 3 * y * y - z * x)
    assert n == 3
    for arr, fmt, size in ((qrow, "i", 4), (qcol, "i", 4), (qval, "d", 8)):
        mv = memoryview(arr)
        assert mv.format == fmt and mv.itemsize == size and mv.ndim == 1 and mv.c_contiguous
        assert len(mv) == 3
    assert list(qrow) == [0, 1, 2] and list(qcol) == [1, 1, 0]
    assert list(qval) == [2.0, 3.0, -1.0]


def test_qarrays_no_terms_one_cell(xyz):
    cm, x, _, _ = xyz
    n, qrow, qcol, qval = _modelaid._quadexpr_to_qarrays(cmodel=cm, quadexpr=FakeQuad([]))
    assert n == 0
    assert len(memoryview(qrow)) == len(memoryview(qcol)) == len(memoryview(qval)) == 1


def test_qarrays_keeps_order_and_repeats(xyz):
    cm, x, y, _ = xyz
    n, qrow, qcol, qval = _modelaid._quadexpr_to_qarrays(cm, FakeQuad([(1, x, x), (2.5, y, x), (True, x, x)]))
    assert n == 3 and list(qrow) == [0, 1, 0] and list(qcol) == [0, 0, 0]
    assert list(qval) == [1.0, 2.5, 1.0]


@pytest.mark.parametrize("which", ["first", "second"])
@pytest.mark.parametrize("why", ["foreign", "pending", "removed"])
def test_qarrays_refuses_variables(xyz, which, why):
    cm, x, y, _ = xyz
    bad = {"foreign": Var(object(), 0), "pending": Var(cm, -1), "removed": Var(cm, -2)}[why]
    term = (1.0, bad, y) if which == "first" else (1.0, x, bad)
    with pytest.raises(ZoltraError) as info:
        _modelaid._quadexpr_to_qarrays(cm, FakeQuad([(1.0, x, y), term]))
    assert info.value.errno == ZTR.ERROR_NOT_IN_MODEL
    assert str(info.value) == "Variable not in model"


def test_qarrays_capsule_compared_by_identity(xyz):
    _, x, y, _ = xyz

    class Same:
        def __eq__(self, other):
            return True

    with pytest.raises(ZoltraError):
        _modelaid._quadexpr_to_qarrays(Same(), FakeQuad([(1.0, x, y)]))


def test_qarrays_size_limit(xyz, monkeypatch):
    cm, x, y, _ = xyz
    calls = []

    class Huge(FakeQuad):
        def quadTerms(self):
            calls.append(1)
            return iter([])

    with pytest.raises(ZoltraError) as info:
        _modelaid._quadexpr_to_qarrays(cm, Huge([], n=ZTR.MAXINT + 1))
    assert info.value.errno == ZTR.ERROR_EXCEED_2B_NONZEROS
    assert str(info.value) == "Expression has more than 2 billion quadratic terms"
    assert calls == []


@pytest.mark.parametrize(
    "make, n, exc",
    [
        (lambda x: [(1.0, x)], None, ValueError),
        (lambda x: [(1.0, x, x, x)], None, ValueError),
        (lambda x: [("2", x, x)], None, TypeError),
        (lambda x: [(1.0, None, x)], None, AttributeError),
        (lambda x: [(1.0, x, x), (1.0, x, x)], 1, IndexError),
    ],
    ids=["two-values", "four-values", "str-coefficient", "not-a-variable", "more-terms-than-size"],
)
def test_qarrays_bad_terms(xyz, make, n, exc):
    cm, x, _, _ = xyz
    with pytest.raises(exc):
        _modelaid._quadexpr_to_qarrays(cm, FakeQuad(make(x), n=n))


def test_qarrays_index_overflow(xyz):
    cm, _, _, _ = xyz
    big = Var(cm, 2**31)
    with pytest.raises(OverflowError):
        _modelaid._quadexpr_to_qarrays(cm, FakeQuad([(1.0, big, big)]))
