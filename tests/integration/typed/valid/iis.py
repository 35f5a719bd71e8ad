"""An infeasible model's irreducible infeasible subsystem: the rows and
bounds that conflict, and none of the rows that merely look related."""

import ruzadeze
from ruzadeze import ZTR


def main() -> None:
    with ruzadeze.Model("infeasible") as m:
        m.Params.OutputFlag = 0
        x = m.addVar(ub=3, name="x")
        y = m.addVar(name="y")
        at_least = m.addConstr(x + y >= 10, name="at_least")
        y_small = m.addConstr(y <= 2, name="y_small")
        harmless = m.addConstr(x - y <= 8, name="harmless")
        m.optimize()
        assert m.Status == ZTR.INFEASIBLE
        m.computeIIS()
        members = {c.ConstrName for c in m.getConstrs() if c.IISConstr}
        assert members == {"at_least", "y_small"}, members
        assert at_least.IISConstr and y_small.IISConstr and not harmless.IISConstr
        assert x.IISUB and not x.IISLB and not y.IISLB


if __name__ == "__main__":
    main()
