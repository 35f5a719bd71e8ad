"""Scheduling with indicator constraints: a machine that runs a job must be
switched on and pays its start-up cost; checked by enumerating the on/off
choices."""

import itertools

import ruzadeze
from ruzadeze import ZTR

START_COST = [5.0, 8.0, 6.0]
CAPACITY = [4.0, 7.0, 5.0]
UNIT_COST = [2.0, 1.0, 1.5]
DEMAND = 9.0


def solve() -> float:
    m = ruzadeze.Model("scheduling")
    try:
        m.Params.OutputFlag = 0
        on = [m.addVar(vtype=ZTR.BINARY, obj=c, name=f"on{i}") for i, c in enumerate(START_COST)]
        work = [m.addVar(ub=cap, obj=u, name=f"work{i}") for i, (cap, u) in enumerate(zip(CAPACITY, UNIT_COST))]
        m.addConstr(sum(work) >= DEMAND, name="demand")
        for i in range(len(on)):
            m.addGenConstrIndicator(on[i], False, work[i] <= 0)
        m.addConstr((on[0] == 1) >> (work[0] >= 1))
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        return m.ObjVal
    finally:
        m.dispose()


def by_enumeration() -> float:
    best = float("inf")
    for choice in itertools.product([0, 1], repeat=3):
        if sum(c * cap for c, cap in zip(choice, CAPACITY)) < DEMAND:
            continue
        cost = sum(c * s for c, s in zip(choice, START_COST))
        left = DEMAND
        if choice[0]:
            cost += UNIT_COST[0]
            left -= 1.0
        for i in sorted((i for i in range(3) if choice[i]), key=lambda i: UNIT_COST[i]):
            room = CAPACITY[i] - (1.0 if i == 0 else 0.0)
            used = min(room, max(left, 0.0))
            cost += used * UNIT_COST[i]
            left -= used
        best = min(best, cost)
    return best


def main() -> None:
    assert abs(solve() - by_enumeration()) < 1e-6


if __name__ == "__main__":
    main()
