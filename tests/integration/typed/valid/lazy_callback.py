"""Lazy constraints from a callback: choose the most valuable items, where
the rule "no two neighbours" is added only when a candidate breaks it;
checked against enumeration."""

import itertools

import ruzadeze
from ruzadeze import ZTR

VALUES = [4.0, 3.0, 5.0, 2.0, 6.0]


def solve() -> tuple[float, int]:
    m = ruzadeze.Model("lazy")
    added = 0
    try:
        m.Params.OutputFlag = 0
        m.Params.LazyConstraints = 1
        take = [m.addVar(vtype=ZTR.BINARY, obj=v) for v in VALUES]
        m.ModelSense = ZTR.MAXIMIZE

        def neighbours(model: ruzadeze.Model, where: int) -> None:
            nonlocal added
            if where != ZTR.Callback.MIPSOL:
                return
            chosen = model.cbGetSolution(take)
            for i in range(len(VALUES) - 1):
                if chosen[i] > 0.5 and chosen[i + 1] > 0.5:
                    model.cbLazy(take[i] + take[i + 1] <= 1)
                    added += 1

        m.optimize(neighbours)
        assert m.Status == ZTR.OPTIMAL
        return m.ObjVal, added
    finally:
        m.dispose()


def by_enumeration() -> float:
    best = 0.0
    for pick in itertools.product([0, 1], repeat=len(VALUES)):
        if all(not (pick[i] and pick[i + 1]) for i in range(len(VALUES) - 1)):
            best = max(best, sum(p * v for p, v in zip(pick, VALUES)))
    return best


def main() -> None:
    value, added = solve()
    assert abs(value - by_enumeration()) < 1e-6
    assert added >= 1


if __name__ == "__main__":
    main()
