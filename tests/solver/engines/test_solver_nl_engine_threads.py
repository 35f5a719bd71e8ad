"""The nonlinear engine run from threads the program starts, in the
background, and from several threads at once. Its expression interpreter
numbers every thread that evaluates an expression and has room for 64
numbers, so many solves, each from a new thread, show whether its runs stay
on a few threads. Each model's optimum is known in closed form."""

import math
import threading

import pytest

from ruzadeze import _core
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

SOLVES = 150  # well past the interpreter's 64 threads
WAIT = 60  # seconds; only reached when something is wrong


def cone(c, env=None):
    """min t s.t. x^2 + y^2 <= t^2, x + y = c: a row no linear engine takes,
    solved with the engine's sub-NLP heuristic; the optimum is |c|/sqrt(2)
    at x = y = c/2."""
    m = Model(env=env)
    m.setParam("OutputFlag", 0)
    x = m.addVar(lb=-10, name="x")
    y = m.addVar(lb=-10, name="y")
    t = m.addVar(name="t")
    m.addConstr(x * x + y * y <= t * t)
    m.addConstr(x + y == c)
    m.setObjective(t)
    return m, x, y


def check_cone(m, x, y, c):
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(abs(c) / math.sqrt(2), abs=1e-5)
    assert (x.X, y.X) == pytest.approx((c / 2, c / 2), abs=1e-3)


def on_new_thread(m):
    errors = []

    def run():
        try:
            m.optimize()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            errors.append(e)

    t = threading.Thread(target=run)
    t.start()
    t.join(WAIT)
    assert not t.is_alive()
    assert not errors, errors


def in_background(m):
    m.optimizeAsync()
    m.sync()


@pytest.mark.long
@pytest.mark.parametrize("solve", [in_background, on_new_thread], ids=["optimizeAsync", "new thread"])
def test_many_solves_each_from_a_new_thread(solve):
    for i in range(SOLVES):
        c = 1 + i % 5 - 0.5 * (i % 3)
        m, x, y = cone(c)
        solve(m)
        check_cone(m, x, y, c)
        m.dispose()


@pytest.mark.long
def test_solves_from_several_threads_at_once():
    # Eight threads at a time, each its own right-hand side, more of them
    # than the engine keeps threads for at once in the last round.
    failures = []

    def solve_cones(k):
        try:
            for _ in range(2):
                m, x, y = cone(k)
                m.optimize()
                check_cone(m, x, y, k)
                m.dispose()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            failures.append((k, e))

    for width in (8, 8, 24):
        threads = [threading.Thread(target=solve_cones, args=(k - width / 2,)) for k in range(width)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT)
        assert not any(t.is_alive() for t in threads)
    assert not failures, failures[:3]


@pytest.mark.parametrize("outer", ["optimize", "optimizeAsync"])
def test_solve_inside_a_callback_of_a_solve(outer):
    # A callback of a run on the engine's thread solving another model on
    # the engine: it runs there, without waiting for a thread. (A model of
    # an environment with a background solve cannot be made.)
    m, x, y = cone(3)
    env = _core.Env()
    inner = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL and not inner:
            n, nx, ny = cone(-2, env)
            n.optimize()
            inner.append((n.Status, n.ObjVal, nx.X, ny.X))
            n.dispose()

    if outer == "optimize":
        m.optimize(cb)
    else:
        m.optimizeAsync(cb)
        m.sync()
    check_cone(m, x, y, 3)
    assert len(inner) == 1
    status, obj, ix, iy = inner[0]
    assert status == ZTR.OPTIMAL
    assert (obj, ix, iy) == pytest.approx((2 / math.sqrt(2), -1, -1), abs=1e-3)
    m.dispose()
    env.close()
