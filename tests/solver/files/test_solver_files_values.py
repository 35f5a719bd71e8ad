"""Values a model file holds come back as the model gave them: coefficients
the engine's reader takes for zero (1e-9 and less) or refuses (1e16),
costs it takes for infinite (1e25), and rows whose right-hand side is
infinite or huge keep their sense, so that a later right-hand side means
what it meant on the model written."""

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._model import Model

INF = float("inf")

# (sense, right-hand side) of rows that hold at the optimum, or of none
ROWS = [("<", -INF), (">", -INF), ("<", INF), (">", INF), ("=", -INF), (">", -1e20), ("<", 1e20), (">", 1e30)]


def _model():
    m = Model("values")
    m.Params.OutputFlag = 0
    x = m.addVar(ub=4, name="x")
    y = m.addVar(ub=4, name="y")
    z = m.addVar(ub=0, obj=1e25, name="z")
    m.addConstr(1e-10 * x + y <= 3, name="tiny")
    m.addConstr(1e-15 * x + 1e16 * z + y <= 3, name="huge")
    for k, (sense, rhs) in enumerate(ROWS):
        m.addLConstr(x + 2 * y, sense, rhs, name=f"r{k}")
    m.addQConstr(x * x + 1e-12 * y * y + y <= 1e30, name="qhuge")
    m.addQConstr(x * x - y >= -INF, name="qfree")
    m.setObjective(1e-12 * x * x + 1e-11 * x * y - x + 1e25 * z, ZTR.MINIMIZE)
    m.update()
    return m


def _facts(m):
    vs = {v.index: v.VarName for v in m.getVars()}

    def lin(e):
        return sorted((vs[e.getVar(k).index], e.getCoeff(k)) for k in range(e.size()))

    def quad(e):
        return sorted((vs[e.getVar1(k).index], vs[e.getVar2(k).index], e.getCoeff(k)) for k in range(e.size()))

    obj = m.getObjective()
    return {
        "cost": [v.Obj for v in m.getVars()],
        "rows": [(c.ConstrName, c.Sense, c.RHS, lin(m.getRow(c))) for c in m.getConstrs()],
        "qrows": [(q.QCName, q.QCSense, q.QCRHS, lin(m.getQCRow(q).getLinExpr()), quad(m.getQCRow(q)))
                  for q in m.getQConstrs()],
        "qobj": quad(obj),
        "lobj": lin(obj.getLinExpr()),
    }


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_values_come_back_as_written(tmp_path, suffix):
    path = str(tmp_path / ("v" + suffix))
    with _model() as m:
        want = _facts(m)
        m.write(path)
    with ruzadeze.read(path) as back:
        assert _facts(back) == want


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_a_new_right_hand_side_means_the_same_after_reading(tmp_path, suffix):
    # Every row of ROWS gets right-hand side 5 (-5 for >=) on the model
    # written and on the one read back: max x + y has the same optimum.
    path = str(tmp_path / ("v" + suffix))
    with Model("rows") as m:
        m.Params.OutputFlag = 0
        x = m.addVar(ub=4, name="x")
        y = m.addVar(ub=4, name="y")
        for k, (sense, rhs) in enumerate(ROWS):
            m.addLConstr(x + 2 * y, sense, rhs, name=f"r{k}")
        m.setObjective(x + y, ZTR.MAXIMIZE)
        m.write(path)
        with ruzadeze.read(path) as back:
            back.Params.OutputFlag = 0
            optima = []
            for model in (m, back):
                for c, (sense, _) in zip(model.getConstrs(), ROWS):
                    c.RHS = -5 if sense == ">" else 5
                model.optimize()
                optima.append(round(model.ObjVal, 6))
            assert optima[0] == optima[1] == 4.5


MPS = """NAME inf
ROWS
 N obj
 L c
COLUMNS
 x obj {cost} c 1
 y obj 1 c {coef}
RHS
 rhs c 1
ENDATA
"""


@pytest.mark.parametrize("cost, coef, why", [
    ("Inf", "1", "the cost of column 'x' is infinite"),
    ("-infinity", "1", "the cost of column 'x' is infinite"),
    ("1", "Infinity", "a coefficient of column 'y' is infinite"),
])
def test_infinite_costs_and_coefficients_are_refused_by_name(tmp_path, cost, coef, why):
    # No engine takes them, and a model refuses them when they are set.
    path = tmp_path / "inf.mps"
    path.write_text(MPS.format(cost=cost, coef=coef))
    with pytest.raises(ruzadeze.ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno == ZTR.ERROR_FILE_READ and e.value.message.endswith(why)
