"""A binary column takes 0 or 1 within its bounds on both engines: bounds
that hold neither value leave the model infeasible (the nonlinear engine
once refused such a column with an error), bounds that hold one of them fix
it there. Checked against enumeration of the binary's values, with the
rest of each model solved by hand: min x - 2 b over x in [0, 4] with
x + b >= 1 (the linear model) and also x^2 >= 0.25 (a row only the
nonlinear engine takes)."""

import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import ENGINES, needs_nl_engine

# The optimum for each value of the binary: b = 1 leaves x >= 0 (x >= 0.5
# with the quadratic row), b = 0 needs x >= 1.
OPTIMUM = {False: {0: 1.0, 1: -2.0}, True: {0: 1.0, 1: -1.5}}

BOUNDS = [(-3, -3), (2, 3), (0.3, 0.6), (-6, -1), (1.5, 1.5), (-3, 0.5), (0.5, 7), (-1, 1), (1, 1)]


def reference(lb, ub, quadratic):
    values = [b for b in (0, 1) if lb - 1e-6 <= b <= ub + 1e-6]
    return min((OPTIMUM[quadratic][b], b) for b in values) if values else None


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("quadratic", [pytest.param(False, id="linear"),
                                       pytest.param(True, id="quadratic", marks=needs_nl_engine)])
@pytest.mark.parametrize("lb, ub", BOUNDS, ids=str)
def test_a_binary_takes_zero_or_one_within_its_bounds(lb, ub, quadratic, engine):
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.NonlinearEngine = engine
    b = m.addVar(lb=lb, ub=ub, vtype=ZTR.BINARY, name="b")
    x = m.addVar(ub=4, name="x")
    m.addConstr(x + b >= 1)
    if quadratic:
        m.addConstr(x * x >= 0.25)
    m.setObjective(x - 2 * b)
    m.optimize()   # raised 7103 on the nonlinear engine before
    want = reference(lb, ub, quadratic)
    if want is None:
        assert m.Status == ZTR.INFEASIBLE and m.SolCount == 0
    else:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(want[0], abs=1e-6)
        assert b.X == want[1]
    m.dispose()
