"""Facility location MILP: which depots to open and which depot serves each
shop, checked against every choice of open depots."""

import itertools

import ruzadeze
from ruzadeze import ZTR

OPEN_COST = [12.0, 9.0, 14.0]
SERVE_COST = [[4.0, 7.0, 3.0], [6.0, 2.0, 8.0], [5.0, 6.0, 2.0], [9.0, 3.0, 4.0]]


def solve() -> float:
    depots, shops = range(len(OPEN_COST)), range(len(SERVE_COST))
    m = ruzadeze.Model("facility")
    try:
        m.Params.OutputFlag = 0
        is_open = m.addVars(depots, vtype=ZTR.BINARY, obj=OPEN_COST, name="open")
        serve = m.addVars(shops, depots, obj={(s, d): SERVE_COST[s][d] for s in shops for d in depots}, name="serve")
        m.addConstrs((sum(serve[s, d] for d in depots) == 1 for s in shops), name="shop")
        links = m.addConstrs((serve[s, d] <= is_open[d] for s in shops for d in depots), name="link")
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert all(abs(c.Slack) < 1e-6 or c.Slack > 0 for c in links.values())
        return m.ObjVal
    finally:
        m.dispose()


def by_enumeration() -> float:
    best = float("inf")
    for k in range(1, len(OPEN_COST) + 1):
        for chosen in itertools.combinations(range(len(OPEN_COST)), k):
            cost = sum(OPEN_COST[d] for d in chosen) + sum(min(row[d] for d in chosen) for row in SERVE_COST)
            best = min(best, cost)
    return best


def main() -> None:
    assert abs(solve() - by_enumeration()) < 1e-6


if __name__ == "__main__":
    main()
