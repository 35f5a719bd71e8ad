"""Models of max, min and SOS constraints over small integer boxes whose
rows are moved by a hair (a side of 4 - 1e-9), on the nonlinear engine,
against enumeration: the rows held exactly (4 - 1e-9 keeps integer points
at 3 or less) or within the feasibility tolerance (at 4) give the two
ends an answer may lie between."""
import random

import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.genenum import best, build, satisfied

pytestmark = needs_nl_engine

HAIR = 1e-9
WINDOW = 10  # beyond every box here


def ends(desc):
    """(exact, loose): the optima (minimisation form) with the rows held
    exactly and within the tolerance; None where there is no point."""
    return best(desc, WINDOW, 0.0), best(desc, WINDOW)


def solved(m, desc):
    m.setParam("NonlinearEngine", 1)
    xs = build(m, desc)
    m.optimize()
    return xs


def assert_between_ends(m, xs, desc):
    exact, loose = ends(desc)
    if exact is None and loose is None:
        assert m.Status == ZTR.INFEASIBLE
        return
    if exact is None:  # only points within the tolerance: either answer
        assert m.Status in (ZTR.INFEASIBLE, ZTR.OPTIMAL)
        if m.Status == ZTR.INFEASIBLE:
            return
    assert m.Status == ZTR.OPTIMAL
    v = desc["sense"] * m.ObjVal
    assert loose - 1e-6 <= v <= (loose if exact is None else exact) + 1e-6, (v, exact, loose)
    assert satisfied(desc, [x.X for x in xs]) == ""


def min_of_three(hair):
    """Five integer columns, r = min(x0, x3, x4, 2), min cost.x + 3 r, a
    row of the integer columns <= 4 - hair."""
    vars = [(0, 2, "I"), (-2, 0, "I"), (-2, 0, "I"), (-3, 0, "I"), (0, 4, "I"), (-5, 6, "C")]
    return dict(vars=vars, gens=[("min", 5, [0, 3, 4], 2)], rows=[([-2, -3, 3, 0, 1, 0], "<", 4 - hair)],
                obj=[3, 0, -4, -5, -5, 3], sense=1)


def sos1_of_three():
    """An SOS1 set over three of five integer columns, rows <= 2 - 1e-9 and
    >= 5 + 1e-9: enumeration gives -2 with the rows held exactly (-3 within
    the tolerance); the engine called -1 optimal."""
    vars = [(-1, 1, "I"), (1, 4, "I"), (-1, 0, "I"), (0, 3, "I"), (-2, 1, "I")]
    rows = [([-2, 1, 1, 1, -2], "<", 2 - HAIR), ([1, 2, 2, 2, 1], ">", 5 + HAIR)]
    return dict(vars=vars, gens=[("sos", None, [0, 1, 2], 1)], rows=rows, obj=[-1, -1, 2, 0, 1], sense=1)


@pytest.mark.parametrize("hair, exact, loose", [(0.0, -20, -20), (HAIR, -17, -20), (1e-7, -17, -20)])
def test_a_min_beside_a_row_moved_by_a_hair(m, hair, exact, loose):
    """The engine's rounding of the side 4 - 1e-9 lost the optimum: -8
    called optimal (its presolve; without it, -20)."""
    desc = min_of_three(hair)
    assert ends(desc) == (exact, loose)
    xs = solved(m, desc)
    assert_between_ends(m, xs, desc)


def test_an_sos1_set_beside_rows_moved_by_a_hair(m):
    desc = sos1_of_three()
    assert ends(desc) == (-2, -3)
    xs = solved(m, desc)
    assert_between_ends(m, xs, desc)


@pytest.mark.parametrize("kind, boxes, members, want", [
    # x1 and x3 are nonzero at every point: no point keeps the set
    (1, [(1, 2), (1, 2), (-1, 1), (-2, -1)], [1, 2, 3], None),
    # x0 is nonzero: x1 and x2 are zero
    (1, [(1, 2), (-2, 2), (-1, 3), (0, 3)], [0, 1, 2], -8),
    # x1 is nonzero in an SOS2 set: x3 is zero, x0 or x2 may not be
    (2, [(-2, 2), (-3, -1), (-1, 3), (0, 3)], [0, 1, 2, 3], -18),
])
def test_sos_members_whose_range_leaves_out_zero(m, kind, boxes, members, want):
    """The engine's SOS sets take every member's range to hold zero: over
    the first set it called a point with x1 = 0 (outside [1, 2]) optimal."""
    desc = dict(vars=[(lo, hi, "I") for lo, hi in boxes], gens=[("sos", None, members, kind)],
                rows=[([3, -3, 0, -1], ">", -3)], obj=[-1, 3, -3, -2], sense=1)
    assert best(desc, WINDOW, 0.0) == want
    xs = solved(m, desc)
    assert_between_ends(m, xs, desc)


def test_an_infeasible_max_is_infeasible(m):
    """r = max(x0, x1, x2) in [-1, 1] over integers, rows 2 x2 + r >=
    -4 + 1e-6 and -3 x0 - 3 x1 + 2 x2 + 2 r <= -10 - 1e-6: no point. The
    engine's presolve ended at a point that broke the second row by 2, the
    run with a tighter tolerance found none, and the end was NUMERIC."""
    vars = [(-1, 3, "I"), (0, 3, "I"), (-3, -2, "I"), (-1, 1, "C")]
    rows = [([0, 0, 2, 1], ">", -4 + 1e-6), ([-3, -3, 2, 2], "<", -10 - 1e-6)]
    desc = dict(vars=vars, gens=[("max", 3, [0, 1, 2], None)], rows=rows, obj=[0, 0, 0, 0], sense=1)
    assert ends(desc) == (None, None)
    solved(m, desc)
    assert m.Status == ZTR.INFEASIBLE


def moved_model(rng):
    """Three to five integer columns in small boxes, a max or min of two or
    three of them (an integer constant beside them at times) or an SOS set
    of three, one or two rows of small integer coefficients whose sides lie
    a hair off an integer."""
    vars = []
    for _ in range(rng.randint(3, 5)):
        lb = rng.randint(-3, 1)
        vars.append((lb, lb + rng.randint(1, 4), "I"))
    ni = len(vars)
    kind = rng.choice(["min", "max", "sos1", "sos2"])
    gens = []
    if kind in ("min", "max"):
        gens.append((kind, ni, rng.sample(range(ni), rng.randint(2, 3)), rng.choice([None, rng.randint(-2, 2)])))
        vars.append((rng.randint(-5, -1), rng.randint(1, 6), "C"))
    else:
        gens.append(("sos", None, rng.sample(range(ni), 3), 1 if kind == "sos1" else 2))
    rows = []
    for _ in range(rng.randint(1, 2)):
        coef = [rng.choice([-3, -2, -1, 0, 1, 2, 3]) for _ in range(ni)] + [0] * (len(vars) - ni)
        rows.append((coef, rng.choice("<>"), rng.randint(-4, 6) + rng.choice([-HAIR, HAIR])))
    return dict(vars=vars, gens=gens, rows=rows, obj=[rng.randint(-5, 5) for _ in vars], sense=rng.choice([1, -1]))


@pytest.mark.parametrize("seed", range(8))
def test_random_models_with_rows_moved_by_a_hair(seed):
    from ruzadeze._model import Model

    rng = random.Random(4190 + seed)
    for _ in range(40):
        desc = moved_model(rng)
        with Model() as md:
            md.setParam("OutputFlag", 0)
            xs = solved(md, desc)
            assert_between_ends(md, xs, desc)
