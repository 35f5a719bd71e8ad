"""Edges of the nonlinear engine: models without an optimum, objectives
valued at the reported point, exponents the engine cannot handle, failed
solves that must not leak, attributes the engine does not produce, and an
engine that stays silent unless the log is on."""

import itertools
import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest
from scipy.optimize import minimize

import ruzadeze
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = [
    needs_nl_engine,
    pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning"),
]

INF = float("inf")
# The guard against a search without end counts nodes, which a loaded machine
# reaches no sooner than a quiet one (a time limit it reaches first fails a
# test that a quiet machine passes): these models take a few hundred at most.
NODE_GUARD = 10_000


def quad_objective(xs, Q, c):
    """x'Qx + c'x over the variables `xs`, every entry of Q as a term."""
    n = len(xs)
    obj = sum(float(c[k]) * xs[k] for k in range(n))
    for i in range(n):
        for j in range(n):
            obj += float(Q[i, j]) * xs[i] * xs[j]
    return obj


def inverse_objective(m, x):
    """min 1/x as an expression-tree objective."""
    m.setObjective(0)
    m.setNLObjAdv([ZTR.OPCODE_DIVIDE, ZTR.OPCODE_CONSTANT, ZTR.OPCODE_VARIABLE], [-1.0, 1.0, x], [-1, 0, 0])

# ---- models without an optimum ----------------------------------------------------------


def _qc_ray(m):
    # max x s.t. x^2 - y <= 0, both free: (t, t^2) is feasible for every t.
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addQConstr(x * x - y <= 0)
    m.setObjective(x + 0, ZTR.MAXIMIZE)


def _bilinear(m, vtype="C"):
    # min -xy over x, y >= 0: (t, t) gives -t^2.
    x, y = m.addVar(vtype=vtype), m.addVar()
    m.setObjective(-x * y)


def _pwl_objective(m):
    # min f(x), x free, f falling with slope -2 beyond its last point.
    x = m.addVar(lb=-INF)
    z = m.addVar(lb=-1, ub=1)
    m.addQConstr(z * z <= 1)
    m.setPWLObj(x, [0, 1, 2], [0, -1, -3])


def _inverse(m):
    # min 1/x on [-1, 1]: 1/x -> -inf as x -> 0 from below.
    x = m.addVar(lb=-1, ub=1)
    inverse_objective(m, x)


def _inverse_constraint(m):
    # The same through y = x^-1 and min y.
    x, y = m.addVar(lb=-1, ub=1), m.addVar(lb=-INF)
    m.addGenConstrPow(x, y, -1.0)
    m.setObjective(y + 0)


@pytest.mark.long
@pytest.mark.parametrize("build", [_qc_ray, _bilinear, lambda m: _bilinear(m, "I"), _pwl_objective, _inverse,
                                   _inverse_constraint],
                         ids=["quadratic-row", "bilinear", "miqp", "pwl-objective", "inverse", "inverse-pow"])
def test_unbounded_models_have_no_optimum(m, build):
    build(m)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0
    with pytest.raises(AttributeError, match="Unable to retrieve attribute 'ObjVal'"):
        m.ObjVal
    with pytest.raises(AttributeError, match="Unable to retrieve attribute 'X'"):
        m.getVars()[0].X


@pytest.mark.parametrize("sense, best", [(ZTR.MINIMIZE, -1.0), (ZTR.MAXIMIZE, 0.0)])
def test_flat_objective_along_a_free_direction_keeps_its_optimum(m, sense, best):
    # The objective is constant beyond the last point (min) or peaks at x = 0 (max): the optimum exists
    # although x has no bounds.
    x = m.addVar(lb=-INF)
    z = m.addVar(lb=-1, ub=1)
    m.addQConstr(z * z <= 1)
    if sense == ZTR.MINIMIZE:
        m.setPWLObj(x, [0, 1, 2], [0, -1, -1])
    else:
        m.setPWLObj(x, [-1, 0, 1], [-1, 0, -1])
    m.ModelSense = sense
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert abs(x.X) < 1e6


def test_bounded_inverse_is_solved(m):
    # min 1/x on [0.5, 4] stays an ordinary optimum: 1/4 at x = 4.
    x = m.addVar(lb=0.5, ub=4)
    inverse_objective(m, x)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(0.25, abs=1e-6) and x.X == pytest.approx(4, abs=1e-6)


# ---- objectives valued at the reported point -------------------------------------------


def _enumerated_optimum(Q, c, ni, lo, hi):
    """min x'Qx + c'x over integers x[:ni] in [lo, hi] and reals x[ni:] in [lo, hi] (Q PSD)."""
    n = len(c)
    best = math.inf
    for ints in itertools.product(range(lo, hi + 1), repeat=ni):
        fixed = np.array(ints, dtype=float)

        def f(y):
            x = np.concatenate([fixed, y])
            return x @ Q @ x + c @ x

        def g(y):
            x = np.concatenate([fixed, y])
            return ((Q + Q.T) @ x + c)[ni:]
        r = minimize(f, np.zeros(n - ni), jac=g, bounds=[(lo, hi)] * (n - ni), method="L-BFGS-B",
                     options={"ftol": 1e-15, "gtol": 1e-12})
        best = min(best, r.fun)
    return best


@pytest.mark.parametrize("seed", range(12))
def test_miqp_objective_is_the_value_at_x(m, seed):
    rng = np.random.default_rng(seed)
    ni, n = 2, 4
    a = rng.normal(size=(n, n))
    Q = a.T @ a / 4
    c = rng.normal(size=n) * 3
    xs = [m.addVar(lb=-3, ub=3, vtype="I" if k < ni else "C") for k in range(n)]
    m.setObjective(quad_objective(xs, Q, c))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    x = np.array([v.X for v in xs])
    at_x = x @ Q @ x + c @ x
    assert m.ObjVal == pytest.approx(at_x, rel=1e-9, abs=1e-9)
    best = _enumerated_optimum(Q, c, ni, -3, 3)
    assert best - 1e-6 <= m.ObjVal <= best + 1e-4 * max(1.0, abs(best)) + 1e-6
    assert m.ObjBound <= m.ObjVal
    assert m.MIPGap == pytest.approx(
        0.0 if m.ObjVal == m.ObjBound else abs(m.ObjVal - m.ObjBound) / min(abs(m.ObjVal), abs(m.ObjBound)))
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        xn = np.array([v.Xn for v in xs])
        assert m.PoolObjVal == pytest.approx(xn @ Q @ xn + c @ xn, rel=1e-9, abs=1e-9)


def test_incumbent_objective_is_the_value_at_its_point(m):
    # Seed 9 has incumbents whose epigraph value lies 0.27 above their objective.
    rng = np.random.default_rng(9)
    n = 4
    a = rng.normal(size=(n, n))
    Q = a.T @ a / 4
    c = rng.normal(size=n) * 3
    xs = [m.addVar(lb=-3, ub=3, vtype="I" if k < 2 else "C") for k in range(n)]
    m.setObjective(quad_objective(xs, Q, c))
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            x = np.array(model.cbGetSolution(xs))
            seen.append((model.cbGet(ZTR.Callback.MIPSOL_OBJ), x @ Q @ x + c @ x))
    m.optimize(cb)
    assert seen
    for got, at_x in seen:
        assert got == pytest.approx(at_x, rel=1e-9, abs=1e-9)


def test_convex_qp_objective_is_the_value_at_x(m):
    # The linear engine solves this one; its value is the objective at X too.
    rng = np.random.default_rng(7)
    n = 5
    a = rng.normal(size=(n, n))
    Q = a.T @ a
    c = rng.normal(size=n)
    xs = [m.addVar(lb=-2, ub=2) for _ in range(n)]
    m.setObjective(quad_objective(xs, Q, c))
    m.optimize()
    x = np.array([v.X for v in xs])
    assert m.ObjVal == pytest.approx(x @ Q @ x + c @ x, rel=1e-9, abs=1e-9)
    ref = minimize(lambda y: y @ Q @ y + c @ y, np.zeros(n), jac=lambda y: (Q + Q.T) @ y + c,
                   bounds=[(-2, 2)] * n, method="L-BFGS-B", options={"ftol": 1e-15, "gtol": 1e-12})
    assert m.ObjVal == pytest.approx(ref.fun, abs=1e-6)


# ---- exponents ----------------------------------------------------------------------------


LIMIT = 2147483647.0


@pytest.mark.parametrize("a", [INF, -INF])
def test_infinite_exponents_are_refused_when_added(m, a):
    x, y = m.addVar(ub=2), m.addVar(lb=-INF)
    with pytest.raises(ZoltraError, match="Function parameter is infinite") as e:
        m.addGenConstrPow(x, y, a)
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT
    v = m.addMVar(1, ub=2)
    with pytest.raises(ZoltraError, match="Invalid exponent -?inf at node") as e:
        m.addConstr(v ** a <= 3)
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT


@pytest.mark.parametrize("a", [1e20, -1e20, LIMIT + 1, -(LIMIT + 1)])
@pytest.mark.parametrize("how", ["pow", "tree"])
def test_exponents_beyond_the_limit_are_refused_at_solve(m, a, how):
    x = m.addMVar(1, ub=2)
    if how == "pow":
        y = m.addVar(lb=-INF)
        m.addGenConstrPow(x[0].item(), y, a)
    else:
        m.addConstr(x ** a <= 3)
    m.setObjective(x.sum(), ZTR.MAXIMIZE)
    with pytest.raises(ZoltraError, match=r"exponents beyond \+-2147483647 are not supported") as e:
        m.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED


@pytest.mark.parametrize("a", [LIMIT, -LIMIT])
def test_exponents_at_the_limit_are_solved(m, a):
    # max x (min x for a < 0) s.t. x^a <= 3 on [0, 2]: x = 3^(1/a), 1 +- 5e-10.
    x = m.addMVar(1, ub=2)
    m.addConstr(x ** a <= 3)
    m.setObjective(x.sum(), ZTR.MAXIMIZE if a > 0 else ZTR.MINIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert x.X[0] == pytest.approx(3 ** (1 / a), abs=1e-6)


# ---- failed solves free the engine -------------------------------------------------------


def _indicator_on_integer(m):
    b = m.addVar(ub=3, vtype="I")
    x, z = m.addVar(ub=5), m.addVar(lb=-1, ub=1)
    m.addGenConstrIndicator(b, 1, x, "<", 2)
    m.addQConstr(z * z <= 1)  # the model goes to the nonlinear engine
    m.setObjective(x + 0, ZTR.MAXIMIZE)
    return "Indicator constraint 'GC0' needs binary variables, and C0 is not binary"


def _or_on_continuous(m, name="y0"):
    y = m.addVar(ub=1, name=name)
    a, b = m.addVar(vtype="B"), m.addVar(vtype="B")
    z = m.addVar(lb=-1, ub=1)
    m.addGenConstrOr(y, [a, b])
    m.addQConstr(z * z <= 1)
    m.setObjective(y + 0, ZTR.MAXIMIZE)
    return "Or constraint 'GC0' needs binary variables, and y0 is not binary"


def _and_operand_integer(m):
    r, a = m.addVar(vtype="B"), m.addVar(vtype="B")
    k = m.addVar(lb=0, ub=2, vtype="I", name="k")
    z = m.addVar(lb=-1, ub=1)
    m.addGenConstrAnd(r, [a, k])
    m.addQConstr(z * z <= 1)
    return "And constraint 'GC0' needs binary variables, and k is not binary"


@pytest.mark.parametrize("build", [_indicator_on_integer, _or_on_continuous, _and_operand_integer])
def test_non_binary_variables_are_refused_before_the_engine(m, build, capfd):
    text = build(m)
    capfd.readouterr()
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT and e.value.message == text
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_or_message_matches_the_linear_engine(m):
    # Without a quadratic row the linear rewrite refuses it with the same words.
    y = m.addVar(ub=1, name="y0")
    a, b = m.addVar(vtype="B"), m.addVar(vtype="B")
    m.addGenConstrOr(y, [a, b])
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert e.value.message == "Or constraint 'GC0' needs binary variables, and y0 is not binary"


def _failing_in_the_engine(m):
    # y = logistic(x) over x in [1e-9, 1e16]: the engine fails while solving.
    x, y = m.addVar(lb=1e-9, ub=1e16), m.addVar(lb=-1e9, ub=1e9)
    m.addGenConstrNLAdv(y, [ZTR.OPCODE_LOGISTIC, ZTR.OPCODE_VARIABLE], [-1.0, x], [-1, 0])
    m.setObjective(y + 0.5 * x, ZTR.MAXIMIZE)


def test_engine_errors_stay_out_of_the_console(m, capfd):
    x = m.addVar(lb=-1, ub=1)
    m.addQConstr(x * x <= 0.5)
    m.setObjective(x + 0, ZTR.MAXIMIZE)
    capfd.readouterr()
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and capfd.readouterr() == ("", "")
    _failing_in_the_engine(m)
    with pytest.raises(ZoltraError, match="The nonlinear engine failed"):
        m.optimize()
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_engine_errors_reach_the_log(m, tmp_path, capfd):
    _failing_in_the_engine(m)
    log = tmp_path / "run.log"
    m.params.LogFile = str(log)
    m.params.LogToConsole = 0
    m.params.OutputFlag = 1
    capfd.readouterr()
    with pytest.raises(ZoltraError):
        m.optimize()
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    assert "ERROR" in log.read_text()


LEAK = """
import sys, warnings
warnings.simplefilter("ignore")
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096

def one(kind):
    m = Model()
    m.params.OutputFlag = 0
    x, z = m.addVar(ub=3, vtype="I"), m.addVar(lb=-1, ub=1)
    y = m.addVar(lb=-float("inf"), ub=5)
    m.addQConstr(z * z <= 1)
    if kind == 0:
        m.addGenConstrIndicator(x, 1, y, "<", 2)
    elif kind == 1:
        m.addGenConstrOr(x, [x])
    else:
        w = m.addVar(lb=0.5, ub=2)
        m.addGenConstrPow(w, y, -100.0)
    m.setObjective(y + 0, ZTR.MAXIMIZE)
    try:
        m.optimize()
        raise SystemExit("solved")
    except Exception as e:
        if "solved" in str(e):
            raise
    m.dispose()

for kind in range(3):
    for _ in range(3):
        one(kind)
start = rss()
for _ in range(30):
    for kind in range(3):
        one(kind)
print((rss() - start) / 1e6)
"""


@pytest.mark.long
def test_failed_solves_do_not_leak():
    # A failed solve that left the engine's problem behind kept about 1.5 MB each time.
    stage = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    out = subprocess.run([sys.executable, "-c", LEAK], capture_output=True, text=True, cwd=stage, timeout=300,
                         env=dict(os.environ, PYTHONPATH=stage))
    # Under the sanitizers the leak check at the child's exit fails it on a leak; their quarantine of freed
    # memory makes its size meaningless there.
    assert out.returncode == 0, out.stderr
    assert out.stderr == ""
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert float(out.stdout.strip().splitlines()[-1]) < 20.0


FREED_LATER = r"""
import os, ruzadeze

def solve(n):
    m = ruzadeze.Model()
    m.Params.OutputFlag = 0
    x = m.addMVar(n, ub=1.0, obj=-1.0)
    m.addConstr(x[:2] @ x[:2] <= 1.0)
    m.addConstr(x.sum() <= n - 1.5)
    m.optimize()
    return m.Status, m.ObjVal

print(*solve(20000))
# Right after a solve: a fork (its child solves too), another solve, then exit.
pid = os.fork()
if pid == 0:
    status, obj = solve(50)
    os._exit(0 if status == 2 and abs(obj + 48.5) <= 1e-4 * 48.5 else 3)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
print(*solve(20000))
"""


def test_engine_is_freed_after_the_solve_returns():
    # The engine's instance is freed while the caller goes on: a fork, a next solve and the process's exit
    # come right after a solve of a large model.
    stage = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", FREED_LATER], capture_output=True, text=True,
                         cwd=stage, timeout=300, env=dict(os.environ, PYTHONPATH=stage))
    assert out.returncode == 0, out.stderr
    assert out.stderr == ""
    first, child, second = out.stdout.strip().splitlines()
    assert child == "0"
    for line in (first, second):
        status, obj = line.split()
        # The sum row binds: 19998.5 with x0 and x1 inside the circle; SCIP stops within the default gap.
        assert int(status) == ZTR.OPTIMAL and abs(float(obj) + 19998.5) <= 1e-4 * 19998.5


# ---- attributes the engine does not produce ----------------------------------------------


def test_missing_duals_say_which_engine_solved(m):
    x, y = m.addVar(lb=-1, ub=1), m.addVar(lb=-1, ub=1)
    c = m.addConstr(x + y <= 1)
    q = m.addQConstr(x * x + y * y <= 1)
    m.setObjective(x * y)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    why = "the model was solved by the nonlinear engine (SCIP), which gives no"
    for obj, name, what in [(c, "Pi", "dual values"), (q, "QCPi", "dual values"), (x, "RC", "dual values"),
                            (x, "VBasis", "basis"), (c, "CBasis", "basis")]:
        with pytest.raises(AttributeError) as e:
            getattr(obj, name)
        assert str(e.value) == f"Unable to retrieve attribute '{name}': {why} {what}"
    with pytest.raises(ZoltraError, match=re.escape(f"'Pi': {why} dual values")):
        m.getAttr("Pi", [c])


def test_missing_duals_of_an_unsolved_model_keep_the_plain_text(m):
    x = m.addVar()
    c = m.addConstr(x <= 1)
    m.update()
    with pytest.raises(AttributeError) as e:
        c.Pi
    assert str(e.value) == "Unable to retrieve attribute 'Pi'"


# A concave objective over two convex quadratic rows and columns without a
# bound: SCIP solved its LP thousands of times at one node without an
# iteration, and the search stopped as stalled ended in an error.
def stalled_qcqp(m, vtype):
    inf = ZTR.INFINITY
    x0 = m.addVar(lb=-5, ub=2)
    x1 = m.addVar(lb=-inf, ub=5, vtype=vtype)
    x2 = m.addVar(lb=-inf)
    x3 = m.addVar(lb=-inf)
    x4 = m.addVar(lb=-5)
    m.addQConstr(-5 * x1 * x1 + x2 + x4 >= -8)
    m.addQConstr(-2 * x0 * x0 - 6 * x0 * x1 - 2 * x0 * x2 + 8 * x0 * x3 - 8 * x0 * x4 - 5 * x1 * x1 - 4 * x1 * x2
                 + 12 * x1 * x3 - 12 * x1 * x4 - x2 * x2 + 4 * x2 * x3 - 4 * x2 * x4 - 8 * x3 * x3 + 16 * x3 * x4
                 - 8 * x4 * x4 - x1 + 3 * x4 >= -17)
    m.setObjective(2 * x0 - 3 * x1 + 2 * x3 - 2 * x4 - x0 * x0 - 2 * x3 * x3 - 1, ZTR.MAXIMIZE)


def stalled_qcqp_reference(x1_fixed=None):
    """The convex problem's optimum by SLSQP from several starts (x1 fixed
    when given)."""
    def g1(x):
        x0, x1, x2, x3, x4 = x
        return -5 * x1 * x1 + x2 + x4 + 8

    def g2(x):
        x0, x1, x2, x3, x4 = x
        return (-2 * x0 * x0 - 6 * x0 * x1 - 2 * x0 * x2 + 8 * x0 * x3 - 8 * x0 * x4 - 5 * x1 * x1 - 4 * x1 * x2
                + 12 * x1 * x3 - 12 * x1 * x4 - x2 * x2 + 4 * x2 * x3 - 4 * x2 * x4 - 8 * x3 * x3 + 16 * x3 * x4
                - 8 * x4 * x4 - x1 + 3 * x4 + 17)

    def neg_obj(x):
        return -(2 * x[0] - 3 * x[1] + 2 * x[3] - 2 * x[4] - x[0] ** 2 - 2 * x[3] ** 2 - 1)

    cons = [{"type": "ineq", "fun": g1}, {"type": "ineq", "fun": g2}]
    bounds = [(-5, 2), (x1_fixed, x1_fixed) if x1_fixed is not None else (None, 5), (None, None), (None, None),
              (-5, None)]
    best = -np.inf
    rng = np.random.default_rng(0)
    for _ in range(8):
        start = rng.uniform(-2, 2, 5)
        if x1_fixed is not None:
            start[1] = x1_fixed
        res = minimize(neg_obj, start, method="SLSQP", bounds=bounds, constraints=cons,
                       options={"maxiter": 1000, "ftol": 1e-12})
        if res.success and min(g1(res.x), g2(res.x)) >= -1e-7:
            best = max(best, -res.fun)
    return best


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("vtype", ["C", "I"])
def test_a_stalled_search_over_free_columns_is_decided_by_the_boxes(m, vtype):
    stalled_qcqp(m, vtype)
    m.params.NodeLimit = NODE_GUARD
    m.optimize()
    if vtype == "C":
        best = stalled_qcqp_reference()
    else:
        best = max(stalled_qcqp_reference(k) for k in range(-16, 6))
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-5)


# Two free columns held only by an ellipse, whose part of the objective is
# -0.8348 y - 0.3632 z there: its least value, by SciPy.
ELLIPSE = (0.4382, -0.5214, 0.5635, 3.585605, -2.9573504, -6.7506568043)


def ellipse_row(m):
    y, z = m.addVar(lb=-ZTR.INFINITY), m.addVar(lb=-ZTR.INFINITY)
    a, b, c, d, e, f = ELLIPSE
    m.addQConstr(a * y * y + b * y * z + c * z * z + d * y + e * z <= f)
    return y, z


def ellipse_least(wy, wz):
    a, b, c, d, e, f = ELLIPSE
    inside = {"type": "ineq", "fun": lambda v: f - (a * v[0] ** 2 + b * v[0] * v[1] + c * v[1] ** 2 + d * v[0]
                                                    + e * v[1])}
    res = minimize(lambda v: wy * v[0] + wz * v[1], [-1.78, 2.15], constraints=[inside], method="SLSQP",
                   options={"ftol": 1e-14, "maxiter": 1000})
    assert res.success
    return res.fun


@needs_nl_engine
def test_an_optimum_that_moves_with_the_boxes_within_the_gap_is_none(m):
    """min 6e5 x b2 - 2e11 b1 b2 - 5e5 x - 0.4 z - 1e13, x free, beside the
    ellipse: unbounded (b2 = 0, x up). Boxes of 5,000 and 10,000 gave
    optima 5e8 apart, within the gap of 1e13; the smaller box's was called
    optimal."""
    x = m.addVar(lb=-ZTR.INFINITY)
    b1, b2 = m.addVar(vtype="B"), m.addVar(vtype="B")
    y, z = ellipse_row(m)
    m.setObjective(6e5 * x * b2 - 2e11 * b1 * b2 - 5e5 * x - 0.4 * z - 1e13)
    m.params.NodeLimit = NODE_GUARD
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED


@pytest.mark.long
@needs_nl_engine
def test_the_bound_of_a_box_is_not_the_models(m):
    """A free x under 0.031 x^2 with products of binaries beside the
    ellipse, constant -1e13; the optimum lies at x = 1.2e7. The boxes'
    optima moved along no ray, and the larger box's point came back with
    that box's bound, -1.019e13, above the optimum, -1.478e13."""
    x = m.addVar(lb=-ZTR.INFINITY)
    b = [m.addVar(vtype="I", ub=1) for _ in range(3)]
    y, z = ellipse_row(m)
    Q = np.array([[-64573825774.043, -198735581110.021, -6323305477.014], [0, 71157292992.648, 69369176286.5],
                  [0, 0, 77006334727.537]])
    xb = np.array([-287431.37, 582630.569, 256699.919])
    c = np.array([-453059.018, -399965.308, 1525118.442])
    q, cx, const = 0.031173, -479460.889, -1e13
    m.setObjective(q * x * x + sum(xb[i] * x * b[i] for i in range(3)) + cx * x
                   + sum(Q[i, j] * b[i] * b[j] for i in range(3) for j in range(i, 3) if Q[i, j])
                   + sum(c[i] * b[i] for i in range(3)) - 0.8348 * y - 0.3632 * z + const)
    m.params.NodeLimit = NODE_GUARD
    m.optimize()
    # Each choice of the binaries leaves a parabola in x and the ellipse.
    best = min(float(s @ Q @ s + c @ s) - (cx + xb @ s) ** 2 / (4 * q)
               for s in map(np.array, itertools.product((0, 1), repeat=3))) + ellipse_least(-0.8348, -0.3632) + const
    assert m.ObjBound <= best + 1e-6 * abs(best)
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal <= best + 1e-4 * abs(best)


def rotated_cone_with_a_difference(m):
    """max x over x^2 <= uv, u - v = 5, u <= 1e6: x = sqrt(1e6 (1e6 - 5))."""
    x = m.addVar(lb=-ZTR.INFINITY)
    u = m.addVar()
    v = m.addVar()
    m.addQConstr(x * x - u * v <= 0)
    m.addConstr(u - v == 5)
    m.addConstr(u <= 1e6)
    m.setObjective(1.0 * x, ZTR.MAXIMIZE)
    return math.sqrt(1e6 * (1e6 - 5))


def cone_in_a_box_of_rows(m):
    """max 3t - 3w over w^2 + y^2 + x^2 <= t^2, t <= 3e6, w in [-6e6, 6e6]
    and rows holding x and y near 1.5e6: t = 3e6, w = -3e6 and x = y = 0
    give 1.8e7, and 3t - 3w <= 3t + 3t."""
    x, y, t = m.addVar(lb=-ZTR.INFINITY), m.addVar(lb=-ZTR.INFINITY), m.addVar()
    w = m.addVar(lb=-6e6, ub=6e6)
    m.addQConstr(w * w + y * y + x * x - t * t <= 0)
    for e, r in ((y + x, 1500007), (y - x, 1499997), (-y + x, 1500002), (-y - x, 1500001)):
        m.addConstr(e <= r)
    m.addConstr(x <= 3e6)
    m.addConstr(x >= -3e6)
    m.addConstr(t <= 3e6)
    m.setObjective(3 * t - 3 * w, ZTR.MAXIMIZE)
    return 1.8e7


def rotated_cone_far_bounds(m):
    """max -2x0 - 2x1 - 3u - 3v over x0^2 + x1^2 - uv <= -4, x1 - u = 1,
    bounds to 8e9; pyscipopt's own optimum."""
    bounds = [(-4e9, 4e9), (-4e9, 4e9), (0, 1.2e9), (0, 8e9)]
    x0, x1, u, v = (m.addVar(lb=lo, ub=hi) for lo, hi in bounds)
    m.addQConstr(x1 * x1 + x0 * x0 - v * u <= -4)
    m.addConstr(x1 - u == 1)
    m.setObjective(-2 * x0 - 2 * x1 - 3 * u - 3 * v, ZTR.MAXIMIZE)
    pyscipopt = pytest.importorskip("pyscipopt")
    s = pyscipopt.Model()
    s.hideOutput()
    a0, a1, b, c = (s.addVar(lb=lo, ub=hi) for lo, hi in bounds)
    s.addCons(a1 * a1 + a0 * a0 - c * b <= -4)
    s.addCons(a1 - b == 1)
    s.setObjective(-2 * a0 - 2 * a1 - 3 * b - 3 * c, "maximize")
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("make", [rotated_cone_with_a_difference, cone_in_a_box_of_rows, rotated_cone_far_bounds])
def test_cones_with_optima_far_out_end_at_them(m, make):
    """With a dual tolerance of 1e-6 SCIP called 500436, 1.35e7 and
    -7.6e7 optimal; its own 1e-7 finds the optima."""
    best = make(m)
    m.setParam("NodeLimit", 90_000)  # the guard counts nodes: the far bounds take 4,393
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-4)  # within MIPGap
