"""A knapsack written against a star import: the weight and the value are
summed up in place (`+=` on a LinExpr and on a QuadExpr), the variables
are keys of a dict and members of a set, and the optimum is checked against
every choice enumerated."""

from itertools import product

from ruzadeze import *  # pyright: ignore[reportWildcardImportFromLibrary]

VALUE = [10.0, 13.0, 7.0, 8.0]
WEIGHT = [3.0, 4.0, 2.0, 3.0]
CAPACITY = 7.0


def solve() -> tuple[float, list[int], float]:
    with Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        with Model("knapsack", env=env) as m:
            take = [m.addVar(vtype=ZTR.BINARY, name=f"take{i}") for i in range(len(VALUE))]
            weight = LinExpr()
            value = LinExpr()
            for w, c, v in zip(WEIGHT, VALUE, take):
                weight += w * v
                value += c * v
            m.addConstr(weight <= CAPACITY, name="capacity")
            m.setObjective(value, ZTR.MAXIMIZE)
            m.optimize()
            if m.Status != ZTR.OPTIMAL:
                raise AssertionError(m.Status)
            position: dict[Var, int] = {v: i for i, v in enumerate(take)}
            chosen: set[Var] = {v for v in take if v.X > 0.5}
            # The number of items taken, as a sum of squares of binaries.
            squares = QuadExpr()
            for v in take:
                squares += v * v
            return m.ObjVal, sorted(position[v] for v in chosen), squares.getValue()


def main() -> None:
    value, chosen, count = solve()
    best = max((sum(c for c, t in zip(VALUE, pick) if t), [i for i, t in enumerate(pick) if t])
               for pick in product((0, 1), repeat=len(VALUE))
               if sum(w for w, t in zip(WEIGHT, pick) if t) <= CAPACITY)
    if abs(value - best[0]) > 1e-6 or chosen != best[1] or abs(count - len(chosen)) > 1e-6:
        raise AssertionError((value, chosen, count, best))


if __name__ == "__main__":
    main()
