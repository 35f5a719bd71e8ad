"""The linearized model over semi-continuous and semi-integer operands: its
rows must let such an operand be zero as well as in its range. Seeded
random models (max, min, abs and indicator constraints over semi-integer,
integer and binary operands) against enumeration, and the small cases by
hand over a semi-continuous operand."""

import random

import pytest

from ruzadeze._ztr import ZTR
from support.genenum import check, expected


def random_model(rng):
    vars = []
    for _ in range(rng.randint(1, 2)):
        lb = rng.choice([1, 2, 3, -3, -2])
        vars.append((lb, lb + rng.randint(0, 2), "N"))
    if rng.random() < 0.6:
        lb = rng.randint(-3, 1)
        vars.append((lb, lb + rng.randint(0, 4), "I"))
    vars.append((0, 1, "B"))
    binary = len(vars) - 1
    operands = list(range(binary))
    gens = []
    for _ in range(rng.randint(1, 2)):
        kind = rng.choice(["max", "min", "abs", "indicator"])
        if kind == "indicator":
            coef = [0] * len(vars)
            for j in rng.sample(operands, rng.randint(1, len(operands))):
                coef[j] = rng.choice([-2, -1, 1, 2])
            gens.append(("indicator", binary, coef, (rng.randint(0, 1), rng.choice("<>="), rng.randint(-3, 4))))
            continue
        args = rng.sample(operands, 1 if kind == "abs" else rng.randint(1, len(operands)))
        extra = rng.choice([None, rng.randint(-3, 4)]) if kind != "abs" else None
        gens.append((kind, len(vars), args, extra))
        vars.append((-10, 10, "C"))
    rows = []
    if rng.random() < 0.4:
        rows.append(([rng.choice([-1, 0, 1]) for _ in vars], rng.choice("<>"), rng.randint(-2, 4)))
    obj = [rng.choice([-2, -1, 0, 1, 2]) for _ in vars]
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]))


@pytest.mark.parametrize("seed", range(4))
def test_linearized_semi_integer_operands_match_enumeration(seed):
    rng = random.Random(6100 + seed)
    bad, zero_used = [], 0
    for _ in range(60):
        d = random_model(rng)
        want = expected(d)
        why = check(d, linearized=True)
        if why:
            bad.append((why, d))
        # How many optima need a semi-integer operand at zero while its
        # range excludes it: the family must reach them.
        zero_used += want[0] == "optimal" and any(v[2] == "N" and v[0] > 0 for v in d["vars"])
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"
    assert zero_used > 10


@pytest.mark.parametrize("kind, const, sense, want", [
    ("min", 5.0, ZTR.MINIMIZE, 0.0),     # min(s, 5) at s = 0
    ("max", -1.0, ZTR.MINIMIZE, 0.0),    # max(s, -1) at s = 0
    ("min", 2.5, ZTR.MAXIMIZE, 2.5),     # min(s, 2.5) with s in [2, 3]
    ("max", 3.0, ZTR.MAXIMIZE, 3.0),
    ("indicator", None, ZTR.MINIMIZE, 0.0),  # b = 1 -> s >= 2.5, b free: s = 0
])
def test_linearized_semicontinuous_operand_may_be_zero(md, kind, const, sense, want):
    s = md.addVar(lb=2.0, ub=3.0, vtype=ZTR.SEMICONT, name="s")
    y = md.addVar(lb=-10.0, ub=10.0, name="y")
    if kind == "min":
        md.addGenConstrMin(y, [s], const)
    elif kind == "max":
        md.addGenConstrMax(y, [s], const)
    else:
        b = md.addVar(vtype=ZTR.BINARY, name="b")
        md.addGenConstrIndicator(b, 1, s >= 2.5)
        md.addConstr(y == s)
    md.setObjective(1.0 * y, sense)
    md.update()
    lin = md.linearize()
    try:
        lin.optimize()
        assert lin.Status == ZTR.OPTIMAL
        assert lin.ObjVal == pytest.approx(want, abs=1e-7)
    finally:
        lin.dispose()
