"""Two objectives by priority: first the least cost, then, among the cheapest
plans, the most output; checked by solving the two stages by hand."""

import ruzadeze
from ruzadeze import ZTR


def lexicographic() -> tuple[float, float]:
    with ruzadeze.Model("two objectives") as m:
        m.Params.OutputFlag = 0
        x = m.addVar(ub=10, name="x")
        y = m.addVar(ub=10, name="y")
        m.addConstr(x + y >= 6, name="need")
        m.ModelSense = ZTR.MINIMIZE
        m.setObjectiveN(2 * x + 2 * y, index=0, priority=2, name="cost")
        m.setObjectiveN(-x, index=1, priority=1, name="output")
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        cost = m.getObjective(0).getValue()
        return cost, x.X


def by_stages() -> tuple[float, float]:
    with ruzadeze.Model() as first:
        first.Params.OutputFlag = 0
        x, y = first.addVar(ub=10), first.addVar(ub=10)
        first.addConstr(x + y >= 6)
        first.setObjective(2 * x + 2 * y)
        first.optimize()
        best = first.ObjVal
        first.addConstr(2 * x + 2 * y <= best + 1e-9)
        first.setObjective(x, ZTR.MAXIMIZE)
        first.optimize()
        return best, x.X


def main() -> None:
    got, want = lexicographic(), by_stages()
    assert abs(got[0] - want[0]) < 1e-6 and abs(got[1] - want[1]) < 1e-6


if __name__ == "__main__":
    main()
