"""Long sums of scalar linear expressions: `+` and `-` keep the terms of long
results pending and later sums extend them. These tests hold such results
to the plain term-by-term sum (values, term order, operands unchanged) and
check that every reader of the expression sees all of its terms."""

import gc

import numpy as np
import pytest

from ruzadeze import _core
from ruzadeze._core import LinExpr, QuadExpr, Var
from ruzadeze._model import Model
from ruzadeze._modelaid import _simpleexpr
from ruzadeze._ndexpr import MLinExpr

N = 60  # well past the length from which sums keep their terms pending


@pytest.fixture
def xs():
    return [Var(None, i) for i in range(N)]


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def expect(pairs):
    return [(float(c), v) for c, v in pairs]


# ---- values and term order ----

def test_sum_keeps_every_term_in_order(xs):
    s = sum(xs)
    assert terms(s) == expect((1, x) for x in xs) and s.getConstant() == 0.0
    cs = [float(i % 5 - 2) for i in range(N)]
    t = sum(c * x for c, x in zip(cs, xs))
    assert terms(t) == expect(zip(cs, xs))
    u = sum(xs, 2.5) - 1.0
    assert terms(u) == expect((1, x) for x in xs) and u.getConstant() == 1.5


@pytest.mark.parametrize("build, pairs, const", [
    (lambda a, b, x: a + x, lambda A, B, x: A + [(1, x)], 3.0),
    (lambda a, b, x: a - x, lambda A, B, x: A + [(-1, x)], 3.0),
    (lambda a, b, x: x + a, lambda A, B, x: [(1, x)] + A, 3.0),
    (lambda a, b, x: x - a, lambda A, B, x: [(1, x)] + [(-c, v) for c, v in A], -3.0),
    (lambda a, b, x: a + b, lambda A, B, x: A + B, 8.0),
    (lambda a, b, x: b - a, lambda A, B, x: B + [(-c, v) for c, v in A], 2.0),
    (lambda a, b, x: a + a, lambda A, B, x: A + A, 6.0),
    (lambda a, b, x: a - a, lambda A, B, x: A + [(-c, v) for c, v in A], 0.0),
    (lambda a, b, x: 2 + a, lambda A, B, x: A, 5.0),
    (lambda a, b, x: a + 2, lambda A, B, x: A, 5.0),
    (lambda a, b, x: 2 - a, lambda A, B, x: [(-c, v) for c, v in A], -1.0),
    (lambda a, b, x: (a + 1) + (b + x), lambda A, B, x: A + B + [(1, x)], 9.0),
])
def test_sums_with_pending_operands(xs, build, pairs, const):
    a = sum(2.0 * x for x in xs[:30]) + 3.0
    b = sum(xs[30:]) + 5.0
    A, B = terms(a), terms(b)
    # a fresh pair, so that each case starts from pending operands
    a = sum(2.0 * x for x in xs[:30]) + 3.0
    b = sum(xs[30:]) + 5.0
    r = build(a, b, xs[0])
    assert r is not a and r is not b
    assert terms(r) == expect(pairs(A, B, xs[0])) and r.getConstant() == const
    assert terms(a) == A and a.getConstant() == 3.0
    assert terms(b) == B and b.getConstant() == 5.0


def test_branches_from_one_partial_sum_stay_apart(xs):
    base = sum(xs[:40])
    left = base + xs[40]
    right = base + xs[41]  # base's terms no longer end where they are kept
    further = left + xs[42]
    again = base - xs[43]
    assert [v for _, v in terms(left)] == xs[:40] + [xs[40]]
    assert [v for _, v in terms(right)] == xs[:40] + [xs[41]]
    assert [v for _, v in terms(further)] == xs[:40] + [xs[40], xs[42]]
    assert terms(again)[-1] == (-1.0, xs[43]) and again.size() == 41
    assert base.size() == 40


def test_changing_an_operand_later_leaves_results_alone(xs):
    a = sum(xs[:30])
    r = a + xs[30]
    s = a + 0.0
    a += xs[31]
    a *= 2.0
    a.addTerms(5.0, xs[32])
    assert terms(r) == expect((1, x) for x in xs[:31])
    assert terms(s) == expect((1, x) for x in xs[:30])
    assert terms(a) == expect([(2, x) for x in xs[:30]] + [(2, xs[31]), (5, xs[32])])
    r.remove(0)
    r.clear()
    assert s.size() == 30 and a.size() == 32


def test_in_place_updates_of_pending_results(xs):
    a = sum(xs[:20])
    a += xs[20]
    a += sum(xs[21:40])
    a -= 1.5
    a.add(sum(xs[40:]), 2.0)
    assert terms(a) == expect([(1, x) for x in xs[:40]] + [(2, x) for x in xs[40:]])
    assert a.getConstant() == -1.5
    b = sum(xs[:20])
    b /= 4.0
    assert terms(b) == expect((0.25, x) for x in xs[:20])


# ---- readers of the terms ----

def test_methods_and_conversions_see_pending_terms(xs):
    cs = [float(i % 3 + 1) for i in range(N)]

    def make():
        return sum(c * x for c, x in zip(cs, xs)) + 1.0

    want = expect(zip(cs, xs))
    assert make().size() == N
    assert make().getVar(N - 1) is xs[-1] and make().getCoeff(N - 1) == cs[-1]
    assert terms(make().copy()) == want
    assert terms(LinExpr(make())) == want
    assert terms(-make()) == [(-c, v) for c, v in want]
    assert terms(make() * 2) == [(2 * c, v) for c, v in want]
    e = make()
    e._flatten()
    assert terms(e) == want and e.getConstant() == 1.0
    n = make() + make()
    n._normalize()
    assert terms(n) == [(2 * c, v) for c, v in want]
    assert str(sum(xs[:20])).count(" + ") == 19
    q = make() * xs[0]
    assert isinstance(q, QuadExpr) and q.size() == N and q.getLinExpr().size() == 1
    sq = sum(xs[:20]) * sum(xs[:20])
    assert sq.size() == 400
    qq = QuadExpr() + make()
    assert terms(qq.getLinExpr()) == want
    assert terms(_simpleexpr(make() + make())) == [(2 * c, v) for c, v in want]
    tc = make() <= 3.0
    assert isinstance(tc, _core.TempConstr)


def test_numpy_object_loops_leave_operands_alone(xs):
    arr = np.empty(N, dtype=object)
    arr[:] = xs
    s = arr.sum()
    assert terms(s) == expect((1, x) for x in xs)
    parts = np.empty(3, dtype=object)
    parts[:] = [sum(xs[:20]), sum(xs[20:40]), sum(xs[40:])]
    before = [terms(p) for p in parts]
    total = parts.sum()
    assert terms(total) == before[0] + before[1] + before[2]
    assert [terms(p) for p in parts] == before
    d = np.dot(np.arange(1.0, N + 1), arr)
    assert terms(d) == expect(zip(range(1, N + 1), xs))


def test_array_expressions_see_pending_terms(xs):
    a, b = sum(xs[:30]) + 1.0, sum(xs[30:]) + 2.0
    A, B = terms(a), terms(b)
    mle = MLinExpr._from_linexprs([a, b])
    assert [terms(mle[i].item()) for i in range(2)] == [A, B]
    assert list(mle.getConstant()) == [1.0, 2.0]
    total = mle.sum().item()
    assert terms(total) == A + B and total.getConstant() == 3.0
    one = MLinExpr._from_linexpr(sum(xs))
    assert terms(one.item()) == expect((1, x) for x in xs)
    full = MLinExpr._from_linexprs([xs[0] + 0.0, xs[1] + 0.0])
    full += MLinExpr._from_linexprs([a, b])
    assert [terms(full[i].item()) for i in range(2)] == [[(1.0, xs[0])] + A, [(1.0, xs[1])] + B]
    full[0] = sum(xs[:25])
    assert terms(full[0].item()) == expect((1, x) for x in xs[:25])


def test_subclass_operands(xs):
    class Sub(LinExpr):
        pass

    s = Sub(sum(xs))
    r = s + xs[0]
    assert type(r) is LinExpr and terms(r) == expect([(1, x) for x in xs] + [(1, xs[0])])
    assert type(s) is Sub and s.size() == N
    del s
    gc.collect()


# ---- the model's readers ----

@pytest.fixture
def model():
    m = Model()
    m.params.OutputFlag = 0
    yield m
    m.dispose()


def test_model_reads_every_pending_term(model):
    vals = np.arange(1.0, N + 1)
    vs = [model.addVar(lb=v, ub=v, obj=0.0) for v in vals]
    model.update()
    cs = np.array([float(i % 4) - 1.5 for i in range(N)])

    def make():
        return sum(float(c) * v for c, v in zip(cs, vs)) + 2.0

    c1 = model.addConstr(make() <= 1e6)
    c2 = model.addLConstr(make(), "<", 1e6)
    c3 = model.addRange(make(), -1e6, 1e6)
    model.setObjective(make())
    model.update()
    for c in (c1, c2, c3):
        row = model.getRow(c)
        got = {row.getVar(k).__cindex__(): row.getCoeff(k) for k in range(row.size())}
        got.pop(N, None)  # the slack column of the range
        assert got == {j: float(c) for j, c in enumerate(cs)}
    obj = model.getObjective()
    assert sorted((obj.getVar(k).__cindex__(), obj.getCoeff(k)) for k in range(obj.size())) == [
        (j, float(c)) for j, c in enumerate(cs)]
    assert obj.getConstant() == 2.0
    model.optimize()
    assert make().getValue() == pytest.approx(float(cs @ vals) + 2.0)


# ---- in-place changes of one branch, and an expression added to itself ----

def test_linear_branches_and_self_sums(xs):
    ones = lambda vs, c=1.0: [(c, v) for v in vs]  # noqa: E731
    base = sum(xs[:20])
    a = base + xs[20]
    a2 = a + xs[21]
    a.addTerms([3.0], [xs[40]])
    a3 = a2 + xs[22]
    assert terms(a) == ones(xs[:21]) + [(3.0, xs[40])]
    assert terms(a2) == ones(xs[:22]) and terms(a3) == ones(xs[:23]) and terms(base) == ones(xs[:20])
    s = sum(xs[:20])
    s += s
    assert terms(s) == ones(xs[:20]) * 2
    s = sum(xs[:20])
    s.add(s, 2.0)
    assert terms(s) == ones(xs[:20]) + ones(xs[:20], 2.0)
