"""Production planning LP: how much of each product to make with three
plants' hours, and what an extra hour of each plant is worth (the duals)."""

import ruzadeze
from ruzadeze import ZTR

PROFIT = {"doors": 3.0, "windows": 5.0}
HOURS = {"plant1": {"doors": 1.0}, "plant2": {"windows": 2.0}, "plant3": {"doors": 3.0, "windows": 2.0}}
CAPACITY = {"plant1": 4.0, "plant2": 12.0, "plant3": 18.0}


def solve() -> tuple[float, dict[str, float], dict[str, float]]:
    with ruzadeze.Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        with ruzadeze.Model("production", env=env) as m:
            make = m.addVars(PROFIT.keys(), name="make")
            m.setObjective(sum(PROFIT[p] * make[p] for p in PROFIT), ZTR.MAXIMIZE)
            rows: dict[str, ruzadeze.Constr] = {}
            for plant, use in HOURS.items():
                rows[plant] = m.addConstr(sum(h * make[p] for p, h in use.items()) <= CAPACITY[plant], name=plant)
            m.optimize()
            assert m.Status == ZTR.OPTIMAL
            plan = {p: v.X for p, v in make.items()}
            duals = {plant: c.Pi for plant, c in rows.items()}
            return m.ObjVal, plan, duals


def main() -> None:
    value, plan, duals = solve()
    # The optimum and its duals by hand: plants 2 and 3 bind.
    assert abs(value - 36.0) < 1e-6
    assert abs(plan["doors"] - 2.0) < 1e-6 and abs(plan["windows"] - 6.0) < 1e-6
    assert abs(duals["plant1"]) < 1e-6 and abs(duals["plant2"] - 1.5) < 1e-6 and abs(duals["plant3"] - 1.0) < 1e-6


if __name__ == "__main__":
    main()
