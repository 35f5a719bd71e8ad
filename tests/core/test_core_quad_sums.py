"""Long sums of scalar quadratic expressions: `+` and `-` keep the quadratic
terms of long results pending and later sums extend them. These tests hold
such results to the plain term-by-term sum (values, term order, operands
unchanged) and check that every reader of the expression sees all of its
terms."""

import numpy as np
import pytest

from ruzadeze._core import LinExpr, NLExpr, QuadExpr, Var
from ruzadeze._model import Model
from ruzadeze._ndexpr import MQuadExpr

N = 60  # well past the length from which sums keep their terms pending


@pytest.fixture
def xs():
    return [Var(None, i) for i in range(N)]


def qterms(q):
    return [(q.getCoeff(i), q.getVar1(i), q.getVar2(i)) for i in range(q.size())]


def lterms(q):
    le = q.getLinExpr()
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def squares(xs, cs=None):
    cs = cs if cs is not None else [1.0] * len(xs)
    return [(float(c), x, x) for c, x in zip(cs, xs)]


def neg(ts):
    return [(-t[0],) + tuple(t[1:]) for t in ts]


# ---- values and term order ----

def test_sum_keeps_every_term_in_order(xs):
    s = sum(x * x for x in xs)
    assert qterms(s) == squares(xs) and lterms(s) == [] and s.getConstant() == 0.0
    cs = [float(i % 5 - 2) for i in range(N)]
    t = sum(c * xs[i] * xs[-1 - i] for i, c in enumerate(cs))
    assert qterms(t) == [(c, xs[i], xs[-1 - i]) for i, c in enumerate(cs)]
    # quadratic and linear terms mixed, with constants
    u = sum((x * x + 2.0 * x + 1.0 for x in xs), 0.5) - 1.0
    assert qterms(u) == squares(xs)
    assert lterms(u) == [(2.0, x) for x in xs] and u.getConstant() == N - 0.5


@pytest.mark.parametrize("build, quad, lin, const", [
    (lambda a, b, x: a + x, lambda A, B, x: A, lambda LA, LB, x: LA + [(1.0, x)], 3.0),
    (lambda a, b, x: a - x * x, lambda A, B, x: A + [(-1.0, x, x)], lambda LA, LB, x: LA, 3.0),
    (lambda a, b, x: x + a, lambda A, B, x: A, lambda LA, LB, x: [(1.0, x)] + LA, 3.0),
    (lambda a, b, x: x - a, lambda A, B, x: neg(A), lambda LA, LB, x: [(1.0, x)] + neg(LA), -3.0),
    (lambda a, b, x: a + b, lambda A, B, x: A + B, lambda LA, LB, x: LA + LB, 8.0),
    (lambda a, b, x: b - a, lambda A, B, x: B + neg(A), lambda LA, LB, x: LB + neg(LA), 2.0),
    (lambda a, b, x: a + a, lambda A, B, x: A + A, lambda LA, LB, x: LA + LA, 6.0),
    (lambda a, b, x: a - a, lambda A, B, x: A + neg(A), lambda LA, LB, x: LA + neg(LA), 0.0),
    (lambda a, b, x: 2 + a, lambda A, B, x: A, lambda LA, LB, x: LA, 5.0),
    (lambda a, b, x: a + 2, lambda A, B, x: A, lambda LA, LB, x: LA, 5.0),
    (lambda a, b, x: 2 - a, lambda A, B, x: neg(A), lambda LA, LB, x: neg(LA), -1.0),
    (lambda a, b, x: -a, lambda A, B, x: neg(A), lambda LA, LB, x: neg(LA), -3.0),
    (lambda a, b, x: (a + x) + (b + 1), lambda A, B, x: A + B, lambda LA, LB, x: LA + [(1.0, x)] + LB, 9.0),
    (lambda a, b, x: (1.0 * x + 0.0) + b, lambda A, B, x: B, lambda LA, LB, x: [(1.0, x)] + LB, 5.0),
    (lambda a, b, x: a + (x * x + 0.0), lambda A, B, x: A + [(1.0, x, x)], lambda LA, LB, x: LA, 3.0),
])
def test_sums_with_pending_operands(xs, build, quad, lin, const):
    def fresh():
        a = sum(2.0 * x * x for x in xs[:30]) + sum(xs[:20]) + 3.0
        b = sum(x * xs[0] for x in xs[30:]) + 5.0
        return a, b

    a, b = fresh()
    A, B, LA, LB = qterms(a), qterms(b), lterms(a), lterms(b)
    a, b = fresh()  # so that each case starts from pending operands
    r = build(a, b, xs[1])
    assert type(r) is QuadExpr and r is not a and r is not b
    assert qterms(r) == quad(A, B, xs[1]) and lterms(r) == lin(LA, LB, xs[1])
    assert r.getConstant() == const
    assert qterms(a) == A and lterms(a) == LA and a.getConstant() == 3.0
    assert qterms(b) == B and lterms(b) == LB and b.getConstant() == 5.0


def test_branches_from_one_partial_sum_stay_apart(xs):
    base = sum(x * x for x in xs[:40])
    left = base + xs[40] * xs[40]
    right = base + xs[41] * xs[41]  # base's terms no longer end where they are kept
    further = left + xs[42] * xs[42]
    again = base - xs[43] * xs[43]
    shared = base + xs[44]  # a linear right operand: the quadratic terms are shared
    grown = base + xs[45] * xs[45]
    assert qterms(left) == squares(xs[:41])
    assert qterms(right) == squares(xs[:40] + [xs[41]])
    assert qterms(further) == squares(xs[:40] + [xs[40], xs[42]])
    assert qterms(again) == squares(xs[:40]) + [(-1.0, xs[43], xs[43])]
    assert qterms(shared) == squares(xs[:40]) and lterms(shared) == [(1.0, xs[44])]
    assert qterms(grown) == squares(xs[:40] + [xs[45]])
    assert qterms(base) == squares(xs[:40])


def test_changing_an_operand_later_leaves_results_alone(xs):
    a = sum(x * x for x in xs[:30])
    r = a + xs[30] * xs[30]
    s = a + 0.0
    a += xs[31] * xs[31]
    a *= 2.0
    a.addTerms(5.0, xs[32], xs[33])
    assert qterms(r) == squares(xs[:31])
    assert qterms(s) == squares(xs[:30])
    assert qterms(a) == squares(xs[:30] + [xs[31]], [2.0] * 31) + [(5.0, xs[32], xs[33])]
    r.remove(0)
    r.clear()
    assert r.size() == 0 and qterms(r + xs[0] * xs[0]) == squares(xs[:1])
    assert s.size() == 30 and a.size() == 32


def test_in_place_updates_of_pending_results(xs):
    a = sum(x * x for x in xs[:20])
    a += xs[20] * xs[20]
    a += sum(x * x for x in xs[21:40])
    a -= 1.5
    a.add(sum(x * x for x in xs[40:]), 2.0)
    assert qterms(a) == squares(xs[:40]) + squares(xs[40:], [2.0] * 20)
    assert a.getConstant() == -1.5
    b = sum(x * x for x in xs[:20])
    b /= 4.0
    assert qterms(b) == squares(xs[:20], [0.25] * 20)
    c = sum(x * x for x in xs[:20])
    c.remove(xs[3])
    assert qterms(c) == squares(xs[:3] + xs[4:20])
    d = sum(x * x for x in xs[:20])
    d.clear()
    assert d.size() == 0 and qterms(d + xs[0] * xs[1]) == [(1.0, xs[0], xs[1])]


# ---- readers of the terms ----

def test_methods_and_conversions_see_pending_terms(xs):
    cs = [float(i % 3 + 1) for i in range(N)]

    def make():
        return sum(c * x * x for c, x in zip(cs, xs)) + 1.0

    want = squares(xs, cs)
    assert make().size() == N
    assert make().getVar2(N - 1) is xs[-1] and make().getCoeff(N - 1) == cs[-1]
    assert make().quadTerms() == want
    assert qterms(make().copy()) == want
    assert qterms(QuadExpr(make())) == want
    assert qterms(make() * 2) == [(2 * c, v, w) for c, v, w in want]
    e = make()
    e._flatten()
    assert qterms(e) == want and e.getConstant() == 1.0
    n = make() + make()
    n._normalize()
    assert qterms(n) == [(2 * c, v, w) for c, v, w in want]
    assert str(sum(x * x for x in xs[:20])).count(" ^ 2") == 20
    # a sum without quadratic terms is linear enough to multiply
    lin_only = sum(QuadExpr(x) for x in xs[:20])
    assert (lin_only * xs[0]).size() == 20
    t = NLExpr._from_quadexpr(make())
    assert isinstance(t, NLExpr)
    lo = LinExpr(1.0, xs[0])
    assert qterms(lo + make()) == want and lterms(lo + make()) == [(1.0, xs[0])]


def test_numpy_object_loops_leave_operands_alone(xs):
    parts = np.empty(3, dtype=object)
    parts[:] = [sum(x * x for x in xs[:20]), sum(x * x for x in xs[20:40]), sum(x * x for x in xs[40:])]
    before = [qterms(p) for p in parts]
    total = parts.sum()
    assert qterms(total) == before[0] + before[1] + before[2]
    assert [qterms(p) for p in parts] == before
    sq = np.empty(N, dtype=object)
    sq[:] = [x * x for x in xs]
    assert qterms(sq.sum()) == squares(xs)


def test_array_expressions_see_pending_terms(xs):
    mq = MQuadExpr._from_quad_expr(sum(x * x for x in xs[:30]) + 1.0)
    assert qterms(mq.item()) == squares(xs[:30]) and mq.item().getConstant() == 1.0
    parts = np.empty(2, dtype=object)
    parts[:] = [sum(x * x for x in xs[:30]), sum(x * x for x in xs[30:])]
    total = sum(MQuadExpr._from_quad_expr(p) for p in parts)
    assert qterms(total.item()) == squares(xs)
    arr = MQuadExpr._from_quad_expr(sum(x * x for x in xs[:2]))
    arr[()] = sum(x * x for x in xs[10:40])
    assert qterms(arr.item()) == squares(xs[10:40])
    assert qterms(arr.sum().item()) == squares(xs[10:40])


# ---- the model's readers ----

@pytest.fixture
def model():
    m = Model()
    m.params.OutputFlag = 0
    yield m
    m.dispose()


def test_model_reads_every_pending_term(model):
    vals = np.arange(1.0, N + 1) / N
    vs = [model.addVar(lb=v, ub=v) for v in vals]
    model.update()
    cs = np.array([float(i % 4) + 0.5 for i in range(N)])

    def make():
        return sum(float(c) * v * v for c, v in zip(cs, vs)) + sum(vs[:20]) + 2.0

    q = model.addQConstr(make() <= 1e6)
    model.setObjective(make())
    model.update()
    row = model.getQCRow(q)
    assert sorted((row.getVar1(k).__cindex__(), row.getCoeff(k)) for k in range(row.size())) == [
        (j, float(c)) for j, c in enumerate(cs)]
    assert row.getLinExpr().size() == 20
    Q = model.getQ().toarray()
    assert np.allclose(np.diag(Q), cs) and np.count_nonzero(Q) == N
    model.optimize()
    want = float(cs @ (vals * vals)) + float(vals[:20].sum()) + 2.0
    assert model.ObjVal == pytest.approx(want)
    assert make().getValue() == pytest.approx(want)


# ---- in-place changes of one branch, and an expression added to itself ----

def _grow(q, xs):
    q += xs[50] * xs[50]


def _add_terms(q, xs):
    q.addTerms(2.0, xs[51], xs[52])


@pytest.mark.parametrize("change, effect", [
    (_grow, lambda A, xs: A + squares([xs[50]])),
    (_add_terms, lambda A, xs: A + [(2.0, xs[51], xs[52])]),
    (lambda q, xs: q.remove(0), lambda A, xs: A[1:]),
    (lambda q, xs: q.remove(xs[3]), lambda A, xs: A[:3] + A[4:]),
    (lambda q, xs: q.__imul__(3.0), lambda A, xs: [(3 * c, v, w) for c, v, w in A]),
    (lambda q, xs: q.clear(), lambda A, xs: []),
    (lambda q, xs: q._normalize(), lambda A, xs: A),
    (lambda q, xs: q.__iadd__(q), lambda A, xs: A + A),
    (lambda q, xs: q.add(q, -1.0), lambda A, xs: A + neg(A)),
])
def test_changing_one_branch_leaves_the_others_alone(xs, change, effect):
    base = sum(x * x for x in xs[:20])
    a = base + xs[20] * xs[20]
    A = squares(xs[:21])
    a2 = a + xs[21] * xs[21]  # grows the run that a covers
    change(a, xs)
    a3 = a2 + xs[22] * xs[22]
    b = base + xs[23] * xs[23]
    assert qterms(a) == effect(A, xs)
    assert qterms(a2) == squares(xs[:22]) and qterms(a3) == squares(xs[:23])
    assert qterms(b) == squares(xs[:20] + [xs[23]]) and qterms(base) == squares(xs[:20])


def test_model_reads_pending_sums_on_both_sides_and_in_arrays(model):
    """Rows from two pending sums sharing a run, and an array of quadratic
    expressions whose cells took a pending sum, against NumPy on the same
    numbers."""
    n = 40
    x = model.addVars(n)
    xs = [x[i] for i in range(n)]
    X = model.addMVar(3)
    model.update()
    s = sum(xs[:30])
    left, right = s + 2.0 * xs[30], s + 3.0 * xs[31]
    c = model.addLConstr(left, "<", right)
    q = sum(float(i + 1) * v * v for i, v in enumerate(xs[:30]))
    mq = X * X
    mq += q
    W = np.array([[1.0, 2.0, 4.0], [0.5, 0.0, -1.0]])
    prod = W @ mq
    rows = model.addConstr(prod <= 100.0)
    model.setObjective(mq.sum())
    model.update()
    row = model.getRow(c)
    assert {row.getVar(k).index: row.getCoeff(k) for k in range(row.size())} == {30: 2.0, 31: -3.0}
    # the quadratic part of W @ mq as a dense matrix per row
    per_cell = np.zeros((3, n + 3))
    per_cell[:, :30] = np.arange(1.0, 31.0)
    per_cell[np.arange(3), n + np.arange(3)] += 1.0
    want = W @ per_cell
    for k, con in enumerate(rows.tolist()):
        r = model.getQCRow(con)
        got = np.zeros(n + 3)
        for t in range(r.size()):
            assert r.getVar1(t).index == r.getVar2(t).index
            got[r.getVar1(t).index] += r.getCoeff(t)
        np.testing.assert_allclose(got, want[k])
    np.testing.assert_allclose(np.diag(model.getQ().toarray()), per_cell.sum(axis=0))


# ---- a collection inside a method, whose finalizer changes the expression ----

def _call_with_collection_that_clears(target, call):
    """Runs `call()` with the collector set to run at the first allocation
    inside it, when a finalizer empties `target`."""
    import gc

    class Clears:
        def __del__(self):
            target.clear()

    set_threshold = gc.set_threshold
    old = gc.get_threshold()
    gc.collect()
    c = Clears()
    c.cycle = c
    del c
    set_threshold(1)
    try:
        return call()
    finally:
        set_threshold(*old)


@pytest.mark.parametrize("kind, method", [
    ("lin", "_normalize"), ("quad", "_normalize"), ("quad", "terms"), ("lin", "product"), ("lin", "tree"),
    ("quad", "tree"),
])
def test_methods_survive_a_finalizer_that_empties_the_expression(xs, kind, method):
    """The finalizer may run before the method reads the terms (it then sees
    none) or after (it works on those it read); either way it must not read
    past the end of the emptied lists."""
    if kind == "lin":
        e = sum(xs[:30]) + xs[0] + 1.0
        terms_now = [(1.0, x) for x in xs[:30]] + [(1.0, xs[0])]
        merged = [(2.0, xs[0])] + [(1.0, x) for x in xs[1:30]]
    else:
        e = sum(x * x for x in xs[:30]) + xs[0] * xs[0]
        terms_now = squares(xs[:30]) + squares(xs[:1])
        merged = [(2.0, xs[0], xs[0])] + squares(xs[1:30])
    e.size()  # every term in the lists: the method's first allocation is its own
    if method == "_normalize":
        f = e._normalize
        _call_with_collection_that_clears(e, f)
        got = qterms(e) if kind == "quad" else [(e.getCoeff(i), e.getVar(i)) for i in range(e.size())]
        assert got in (merged, [])
    elif method == "terms":
        f = e.quadTerms
        assert _call_with_collection_that_clears(e, f) in (terms_now, [])
    elif method == "product":
        other = sum(xs[30:40]) + 2.0
        f = e.__mul__
        got = _call_with_collection_that_clears(e, lambda: f(other))
        assert (got.size(), got.getLinExpr().size()) in ((31 * 10, 31 + 10), (0, 0))
    else:
        f = NLExpr._from_quadexpr if kind == "quad" else NLExpr._from_linexpr
        assert isinstance(_call_with_collection_that_clears(e, lambda: f(e)), NLExpr)
