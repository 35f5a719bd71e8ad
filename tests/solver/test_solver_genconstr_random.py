"""Random models over general constraints (max, min, abs, and, or, the 0-,
1-, 2- and infinity-norms, indicator, piecewise-linear; results feeding
later constraints), feasible, infeasible and unbounded, minimised and
maximised, on the default route (exact rewrites where there are some) and
forced onto the nonlinear engine, checked against enumeration."""

import random

import pytest

from support.engines import needs_nl_engine
from support.genenum import GAVE_UP, INF, UNBOUNDED_AS_OPTIMAL, check, expected, infinite_operand

PWL_X = range(-4, 5)


def random_model(rng, nl):
    vars = []
    nint, nbin = rng.randint(1, 3), rng.randint(0, 2)
    unbounded = rng.random() < 0.4  # at most one operand with an infinite bound
    for k in range(nint):
        if unbounded and k == 0:
            lb, ub = rng.choice([(-INF, rng.randint(-2, 2)), (rng.randint(-2, 2), INF), (-INF, INF)])
        else:
            lb = rng.randint(-3, 2)
            ub = lb + rng.randint(0, 4)
        vars.append((lb, ub, "I"))
    for _ in range(nbin):
        vars.append((*rng.choice([(0, 1), (0, 1), (0, 1), (0, 0), (1, 1)]), "B"))
    bins = [j for j, v in enumerate(vars) if v[2] == "B"]
    gens = []
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(["max", "min", "abs", "and", "or", "norm", "indicator", "pwl"])
        if kind in ("and", "or", "indicator") and not bins:
            kind = "abs"
        numeric = [j for j, v in enumerate(vars) if v[2] != "B"]
        if kind == "indicator":
            coef = [0] * len(vars)
            for j in rng.sample(numeric, rng.randint(1, min(2, len(numeric)))):
                coef[j] = rng.choice([-2, -1, 1, 2])
            gens.append(("indicator", rng.choice(bins), coef,
                         (rng.randint(0, 1), rng.choice("<>="), rng.randint(-3, 4))))
            continue
        if kind in ("and", "or"):
            args = rng.sample(bins, rng.randint(1, len(bins)))
            box = rng.choice([(0, 1), (0, 1), (0, 0), (1, 1)])
            gens.append((kind, len(vars), args, None))
            vars.append((*box, "B"))
            continue
        args = rng.sample(numeric, rng.randint(1, min(3, len(numeric))))
        extra = None
        if kind in ("max", "min"):
            extra = rng.choice([None, rng.randint(-3, 3)])
        elif kind in ("abs", "pwl"):
            args = args[:1]
            if kind == "pwl":
                xs = sorted(rng.sample(PWL_X, rng.randint(2, 4)))
                if rng.random() < 0.3:  # a jump
                    k = rng.randrange(len(xs))
                    xs.insert(k, xs[k])
                extra = (xs, [rng.randint(-4, 4) for _ in xs])
        else:
            extra = rng.choice([1, INF, 1, INF, 0, 2])
        lb = rng.choice([-INF, -INF, -INF, -3, -1, 0, 1])
        ub = rng.choice([INF, INF, INF, 3, 1, 0, -1])
        if ub < lb:
            lb, ub = ub, lb
        gens.append((kind, len(vars), args, extra))
        vars.append((lb, ub, "C"))
    rows = []
    for _ in range(rng.randint(0, 2)):
        rows.append(([rng.choice([-2, -1, 0, 0, 1, 2]) for _ in vars], rng.choice("<<>>="), rng.randint(-3, 6)))
    obj = [rng.choice([-2, -1, 0, 1, 2]) for _ in vars]
    if unbounded:  # the unbounded operand in the objective
        obj[0] = rng.choice([-2, -1, 1, 2])
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]), nl=nl)


@pytest.mark.parametrize("route", ["default", pytest.param("nl", marks=needs_nl_engine)])
@pytest.mark.parametrize("seed", range(4))
def test_random_models_match_enumeration(route, seed):
    rng = random.Random(1000 * seed + (route == "nl"))
    seen, bad, gave_up = set(), [], []
    n = 0
    while n < 60:
        d = random_model(rng, route == "nl")
        want = expected(d)[0]
        if want == "unknown":
            continue
        n += 1
        seen.add(want)
        why = check(d, time_limit=5)
        if why.startswith((GAVE_UP, UNBOUNDED_AS_OPTIMAL)) and infinite_operand(d):
            # No exact linear form over an unbounded operand: the nonlinear
            # engine may stop at the limit or misreport an unbounded model.
            gave_up.append((why, d))
        elif why:
            bad.append((why, d))
    assert not bad, f"{len(bad)} wrong, first: {bad[:3]}"
    assert len(gave_up) <= 12, gave_up
    assert seen == {"optimal", "infeasible", "unbounded"}, seen
