"""Badly scaled models (coefficients and row ends spanning many decades):
the optimum an engine claims must be the optimum, and its point must meet
the rows as X gives them. References: exact rational vertex enumeration
(fractions) and SciPy's linprog."""

import itertools
from fractions import Fraction as F

import numpy as np
import pytest
from scipy.optimize import linprog

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

INF = float("inf")
ENGINES = [0, pytest.param(1, marks=needs_nl_engine)]


def build(m, lb, ub, rows, cost, sense, engine=0, kinds=None):
    """Columns in [lb, ub] (of `kinds`, continuous by default); rows as
    (columns, coefficients, lo, hi)."""
    m.params.NonlinearEngine = engine
    xs = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, kinds or "C" * len(lb))]
    for cols, coef, lo, hi in rows:
        expr = sum(a * xs[j] for j, a in zip(cols, coef))
        if lo == hi:
            m.addConstr(expr == lo)
        elif hi == INF:
            m.addConstr(expr >= lo)
        elif lo == -INF:
            m.addConstr(expr <= hi)
        else:
            m.addRange(expr, lo, hi)
    m.setObjective(sum(c * x for c, x in zip(cost, xs)), sense)
    return xs


def exact_violation(rows, x):
    """The largest violation of the rows at `x`, in exact arithmetic."""
    worst = F(0)
    for cols, coef, lo, hi in rows:
        act = sum(F(a) * F(x[j]) for j, a in zip(cols, coef))
        if lo > -INF:
            worst = max(worst, F(lo) - act)
        if hi < INF:
            worst = max(worst, act - F(hi))
    return float(worst)


def exact_optimum(lb, ub, rows, cost, sense):
    """The best vertex of a small LP, enumerated in exact arithmetic."""
    n = len(cost)
    halves = []  # a.x >= b
    for cols, coef, lo, hi in rows:
        a = [F(0)] * n
        for j, v in zip(cols, coef):
            a[j] = F(v)
        if lo > -INF:
            halves.append((a, F(lo)))
        if hi < INF:
            halves.append(([-v for v in a], F(-hi)))
    for j in range(n):
        e = [F(int(k == j)) for k in range(n)]
        halves.append((e, F(lb[j])))
        halves.append(([-v for v in e], F(-ub[j])))
    best = None
    for pick in itertools.combinations(halves, n):
        mat = [list(a) + [b] for a, b in pick]
        for col in range(n):  # Gauss-Jordan over the rationals
            piv = next((r for r in range(col, n) if mat[r][col] != 0), None)
            if piv is None:
                break
            mat[col], mat[piv] = mat[piv], mat[col]
            mat[col] = [v / mat[col][col] for v in mat[col]]
            for r in range(n):
                if r != col:
                    mat[r] = [a - mat[r][col] * b for a, b in zip(mat[r], mat[col])]
        else:
            x = [mat[r][n] for r in range(n)]
            if all(sum(a * v for a, v in zip(h, x)) >= b for h, b in halves):
                val = sum(F(c) * v for c, v in zip(cost, x))
                if best is None or (val > best if sense == ZTR.MAXIMIZE else val < best):
                    best = val
    return float(best)


# An LP whose rows carry coefficients from 0.1 to 8e7 and ends near 1e9
# (HiGHS: 30.437, with dual infeasibilities below its tolerance worth 3.6).
WIDE = dict(
    lb=[0.0, 0.0, 0.0], ub=[34.0, 37.0, 37.0],
    rows=[([0, 1, 2], [-6943.683928172873, 5606138.106364583, 63722256.00706759], 618610699.2648119, INF),
          ([0, 1], [2724.8850613218856, -2841.613785213882], 5394.277433591171, INF),
          ([0, 1, 2], [-0.10541784170248258, 4073.827259686178, 82903295.05611557], -INF, 790905012.8876256)],
    cost=[-0.37265352013609854, 1.8473286460959815, -1.4273620576838564], sense=ZTR.MAXIMIZE)

# An LP with rows scaled by 1e3 and 1e-3 (HiGHS: the point after its
# presolve broke the equality row by 4.5e-5 while MaxVio read 0).
EQUALITY = dict(
    lb=[-3.0, -7.0, -9.0, 0.0], ub=[63.0, 55.0, 15.0, 94.0],
    rows=[([0, 1, 2], [-75960.3480954008, -0.00013530174234476373, -25771.518995881932], -2681993.3242294947, INF),
          ([0, 2, 3], [0.0002930161704073931, 1.2033559744603884e-07, 67.42078905522663], 5925.1436468274605, INF),
          ([0, 1], [1.9824467353272492, -1.1210000813464014], 59.85380926290799, 60.12474768721464),
          ([0, 1, 2, 3], [6470.122509274878, 1465.2847337786131, -9858.2116970489, -2628.4219685748058],
           88447.57951568364, 88447.57951568364),
          ([0, 2, 3], [-8.500763369766354, 2.4108196420411856, 7.852258890239487], 364.54320302357286,
           366.4122508147535),
          ([0, 1, 2, 3], [3.4002056071488362, 3.0072890444516194, -4.778165843741708, 8.364547379064604],
           900.9695655045124, INF)],
    cost=[-118.44753053384295, 0.7554545318434315, -0.009139313328913257, -14.440530542447528],
    sense=ZTR.MAXIMIZE)


def linprog_optimum(lb, ub, rows, cost, sense):
    n = len(cost)
    a_ub, b_ub, a_eq, b_eq = [], [], [], []
    for cols, coef, lo, hi in rows:
        a = np.zeros(n)
        a[list(cols)] = coef
        if lo == hi:
            a_eq.append(a)
            b_eq.append(lo)
            continue
        if hi < INF:
            a_ub.append(a)
            b_ub.append(hi)
        if lo > -INF:
            a_ub.append(-a)
            b_ub.append(-lo)
    s = -1 if sense == ZTR.MAXIMIZE else 1
    res = linprog(s * np.array(cost), A_ub=a_ub or None, b_ub=b_ub or None, A_eq=a_eq or None,
                  b_eq=b_eq or None, bounds=list(zip(lb, ub)), method="highs")
    assert res.status == 0
    return s * res.fun


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("case,reference", [(WIDE, exact_optimum), (EQUALITY, linprog_optimum)],
                         ids=["wide", "equality"])
def test_an_lp_over_badly_scaled_rows_ends_at_its_optimum(m, engine, case, reference):
    xs = build(m, engine=engine, **case)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(reference(**case), rel=1e-7)
    x = [v.X for v in xs]
    vio = exact_violation(case["rows"], x)
    assert vio <= 1e-6
    assert m.MaxVio == pytest.approx(vio, abs=1e-7)  # within the rounding of sums near 1e9


def integer_equality_violated(m):
    """min -17x - 2y + 0.001z over 13x + 997y + 99991z = 83774127865,
    3x + 2y <= 1920: SCIP's tolerance grows with the row's sides, and its
    point broke the row by 8. Returns the enumerated optimum."""
    b = 83774127865
    x = m.addVar(ub=844, vtype="I")
    y = m.addVar(ub=483, vtype="I")
    z = m.addVar(ub=858153, vtype="I")
    m.addConstr(13 * x + 997 * y + 99991 * z == b)
    m.addConstr(3 * x + 2 * y <= 1920)
    m.setObjective(-17 * x - 2 * y + 0.001 * z, ZTR.MINIMIZE)
    xs, ys = np.meshgrid(np.arange(845), np.arange(484), indexing="ij")
    rest = b - 13 * xs - 997 * ys
    ok = (rest % 99991 == 0) & (3 * xs + 2 * ys <= 1920) & (rest >= 0) & (rest // 99991 <= 858153)
    return float(np.min(np.where(ok, -17 * xs - 2 * ys + 0.001 * (rest // 99991), np.inf)))


def integer_equality_scaled(m):
    """An integer equality row multiplied by 1e-3: SCIP found a point off
    by 0.036, then, with a tighter tolerance, none, where (69, 17, 411018)
    meets the row to 1e-9. Returns the enumerated optimum."""
    a, b = [0.017, 1.0090000000000001, 9.973], 4099100.8400000003
    x = m.addVar(ub=258, vtype="I")
    y = m.addVar(ub=486, vtype="I")
    z = m.addVar(ub=774374, vtype="I")
    m.addConstr(a[0] * x + a[1] * y + a[2] * z == b)
    m.addConstr(-5000.0 * x - 5000.0 * y <= -417000.0)
    m.addRange(0.005 * x + 0.004 * y, 0.399, 0.42)
    m.setObjective(-9 * x + 7 * y + 14 * z, ZTR.MINIMIZE)
    # In integers: 17x + 1009y + 9973z = 4099100840.
    xs, ys = np.meshgrid(np.arange(259), np.arange(487), indexing="ij")
    rest = 4099100840 - 17 * xs - 1009 * ys
    ok = ((rest % 9973 == 0) & (xs + ys >= 83.4) & (0.399 <= 0.005 * xs + 0.004 * ys)
          & (0.005 * xs + 0.004 * ys <= 0.42) & (rest >= 0) & (rest // 9973 <= 774374))
    return float(np.min(np.where(ok, -9 * xs + 7 * ys + 14 * (rest // 9973), np.inf)))


def wide_rows(m):
    """A mixed-integer model whose rows carry coefficients from 1e-3 to 5e7:
    SCIP's point broke a row by 81 (1.5e-6 of the row's norm) and the run
    with a tighter tolerance failed. Returns SciPy's optimum."""
    from scipy.optimize import LinearConstraint, milp

    lb, ub = [0.0, -4.0, 0.0, 0.0, 0.0, 0.0], [47.0, 5.0, 59.0, 17.0, 71.0, 59.0]
    kinds = "CCCCIC"
    cost = [-0.2835526165862996, 161.18656503281042, 0.15699714595259914, 4.197772957282242, -0.8027970287168607,
            -54.34206740719059]
    rows = [([0, 1, 3, 5], [-63841.284741321266, 76.26185748044772, -604.6474262836663, -8135.572616662237],
             -1126096.4055874834, -1115426.6297116466),
            ([0, 1, 2, 3, 4, 5], [-50768699.22131288, -15303152.35680851, -116346.66239362338, -0.1388149467540822,
                                  57.969094082255026, 998.2754385992836], -679909666.5619215, INF),
            ([2, 3, 4, 5], [-0.007705867145770985, 0.004635714060800187, 0.009920825633198266, -0.00925980608778384],
             -0.04336124129348269, -0.04336124129348269)]
    build(m, lb, ub, rows, cost, ZTR.MAXIMIZE, kinds=kinds)
    dense = []
    for cols, coef, lo, hi in rows:
        row = np.zeros(6)
        row[cols] = coef
        dense.append((row, lo, hi))
    m.params.MIPGap = 1e-9
    res = milp(-np.array(cost), integrality=[k == "I" for k in kinds], bounds=(lb, ub),
               constraints=LinearConstraint([r for r, _, _ in dense], [lo for _, lo, _ in dense],
                                            [hi for _, _, hi in dense]), options={"mip_rel_gap": 1e-9})
    assert res.status == 0
    return -res.fun


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("make", [integer_equality_violated, integer_equality_scaled, wide_rows])
def test_a_linear_model_with_large_sides(m, engine, make):
    """The reference optimum at a point that meets the rows on both routes:
    where SCIP, whose tolerances grow with a row's sides, proves nothing on
    such a linear model, HiGHS solves it."""
    best = make(m)
    assert np.isfinite(best)
    m.params.NonlinearEngine = engine
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-9, abs=1e-6)
    assert m.MaxVio <= 1e-6


@needs_nl_engine
@pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning")
def test_an_integer_equality_with_large_sides_beside_a_function(m):
    """With a function constraint the model stays on SCIP: the enumerated
    optimum at a point that meets the equality, or NUMERIC, never another
    optimum (SCIP's point broke the row by 8 at -8940.2)."""
    best = integer_equality_violated(m)
    u = m.addVar(ub=2)
    w = m.addVar(ub=10)
    m.addGenConstrExp(u, w)
    m.optimize()
    assert m.Status in (ZTR.OPTIMAL, ZTR.NUMERIC)
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best, abs=1e-6)
        assert m.MaxVio <= 1e-6


# Feasible MIPs of range rows (added with their slack columns) that the
# engine's presolve called infeasible: one row [-2.3e-6, 1.03e6] that every
# column at 0 meets, and a row of width 1.7e-7 beside two others. Columns
# as (lb, ub, type), rows as (columns, coefficients, lo, hi), costs, sense.
PRESOLVE_INFEASIBLE = {
    "tiny-lower-end": ([(0, 5, "I"), (0, 29, "C"), (0, 17652.289285585433, "C")],
                       [([1, 2], [9.000943980616743, -8.649658130616462], -2.2757920974117015e-06, 1025727.7328882226)],
                       [-47.77282341399161, 0.019239314035328033, 0.04005998058316523], ZTR.MINIMIZE),
    "narrow-range": ([(0, 23, "I"), (0, 177.66604348592912, "C"), (0, 90, "I")],
                     [([0, 2], [-6.3945828999633285, -4.332328136866926], -270.0445104649949, -270.0431367329295),
                      ([1, 2], [-3.671445592392102, -8.851158364939781], -759.1878673379408, 12843.299671246128),
                      ([0, 1, 2], [-0.0007728848801047168, -0.002021032961550488, -0.009060852817202236],
                       -0.6411262384206139, -0.6411260711010348)],
                     [0.08302568479836743, -175.67088021384083, -82.75413675034507], ZTR.MAXIMIZE),
}


def milp_optimum(cols, rows, cost, sense):
    from scipy.optimize import LinearConstraint, milp

    dense = np.zeros((len(rows), len(cols)))
    for i, (idx, coef, _, _) in enumerate(rows):
        dense[i, idx] = coef
    s = -1 if sense == ZTR.MAXIMIZE else 1
    res = milp(s * np.array(cost), integrality=[t == "I" for _, _, t in cols],
               bounds=([lo for lo, _, _ in cols], [hi for _, hi, _ in cols]),
               constraints=LinearConstraint(dense, [r[2] for r in rows], [r[3] for r in rows]),
               options={"mip_rel_gap": 1e-9})
    assert res.status == 0
    return s * res.fun


@pytest.mark.parametrize("case", sorted(PRESOLVE_INFEASIBLE))
def test_range_rows_the_presolve_called_infeasible(m, case):
    cols, rows, cost, sense = PRESOLVE_INFEASIBLE[case]
    m.params.UpdateMode = 1
    xs = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in cols]
    m.update()
    for idx, coef, lo, hi in rows:
        m.addRange(sum(a * xs[j] for j, a in zip(idx, coef)), lo, hi)
    m.setObjective(sum(c * x for c, x in zip(cost, xs)), sense)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(milp_optimum(cols, rows, cost, sense), rel=1e-7)


# Badly scaled MIPs the engines' presolves ended far from their optimum, as
# (columns as (lb, ub, type), rows as (columns, coefficients, lo, hi),
# costs, sense): HiGHS's presolve removed rows and claimed -3193.4, 3516.9
# and -1309.0, with nothing in its log; SCIP's dual presolve fixed the
# integer of "one-row" at -17 (-792.2) where -16 is optimal. A search of
# HiGHS without presolve took the binary of "big-m" at 5e-8 (5.00005), and
# the integer of "tiny-side" at 4e-7 as meeting its row (-1246.0): such
# points refute no optimum.
BADLY_SCALED_MIPS = {
    "big-m": ([(0, 1, "I"), (0, INF, "C")], [([0, 1], [-1e8, 1.0], -INF, 0.0), ([1], [1.0], 5.0, INF)],
              [1000.0, 1.0], ZTR.MINIMIZE),
    "tiny-side": (
        [(0, 7, "I"), (-15, 53, "I"), (0, 3171.2608046828154, "C"), (0, 171.03562761184634, "C"), (0, 14, "I"),
         (0, 99, "I"), (-14, 502.12595561110095, "C"), (-12, 80, "I")],
        [([0, 2, 6], [6113.655785301563, -2554.5299834297907, 8013.003607103706], -INF, 1978998.5219573106),
         ([1], [2.4759007361790113], 1.0496187136433671e-06, INF),
         ([1, 3], [-0.007754545362953868, -0.0026768432328979574], -0.12407272595719179, -0.12407272595719179)],
        [-0.3259454178843686, 2.1374304885041333, 0.012860346094792162, -15.824801628810668, 0.5248241809955524,
         736.0333398803978, -1.0365690264898586, 0.02468995097320114], ZTR.MINIMIZE),
    "one-row": (
        [(0, 19, "C"), (0, 33, "C"), (-20, -16, "I")],
        [([1, 2], [-89294.50525072457, 0.00010171122191664022], -INF, -1033009.8525151402)],
        [-3.1059486846502535, -0.03630232996330833, 46.577308834715616], ZTR.MAXIMIZE),
    "wide-matrix": (
        [(0, 1, "C"), (0, 6, "I"), (-19, 16, "C"), (0, 91, "I"), (0, 61, "C")],
        [([0, 1, 4], [86505.1965441544, -0.00012607169939128835, -4477.050731685435], -INF, -47750.25187946315),
         ([1, 3, 4], [4.260900582908909, 2.5291615618295733, -8.720157534627948], -100.46869338465586, INF),
         ([0, 2, 4], [1097.7369153980712, -63278.05802829264, -0.00010007903982046043], -INF, 949749.6612217822),
         ([0, 1, 3, 4], [3.6695488179613545, 6.737179018348587, -9.725215441757888, 5.250187606984817], -INF,
          19.584615695316728),
         ([0, 1, 2, 3, 4], [0.6682062643171747, 3.09118159352734, 8.811348218083586, 5.628056760480667,
                            -4.9749411955494836], -INF, -55.45319841664832)],
        [3.440170619173837, -0.18942259844550927, -0.04854392167416866, -137.75401646409873, 7.321951202983282],
        ZTR.MINIMIZE),
    "scaled-ranges": (
        [(0, 63, "C"), (0, 24, "C"), (0, 54, "C"), (0, 88, "C"), (0, 59, "C"), (0, 67, "C"), (0, 47, "C"),
         (0, 4, "C"), (0, 62, "I"), (0, 46, "C"), (0, 88, "I"), (-12, -5, "I")],
        [(list(range(12)), [1.381097416655793, 1.9803051941044714e-07, 4.277743969993338, 0.103091433353545,
                            0.45272233194871037, -81.22693147853023, -0.04265952498598806, 0.35191964761054506,
                            3.705279614339001, 0.12795005231519188, 0.0012630706228308644,
                            -4.715300062840628e-07], -INF, 297.1877194533479),
         ([1, 3, 4, 5, 6, 7, 8, 9, 10, 11], [-4.909379871272782, -1.225694820603137, 210.8907880883215,
                                             0.3811287753140162, 566513.0021459253, 66.45889389023242,
                                             -0.18978892307968803, 9317965.199046612, 9.555509873019396,
                                             -51549943.779894575], 823552282.8212302, 830872678.8880135),
         ([2, 11], [-79705.54785352678, 0.00019249229195249115], -1636270.476130898, -1612222.4639424614)],
        [11.486972991407121, -0.03720535861519973, 8.866649537057805, -0.07185351545903274, 41.92126717812491,
         0.43379127301421133, 0.7234315508521028, 2.1582431229412324, -1.8809870882356796, 1.1866474715671602,
         0.16032523128961923, -0.38684329457681726],
        ZTR.MAXIMIZE),
    "maximised-equalities": (
        [(0, 25, "I"), (0, 96, "C"), (0, 68, "C"), (0, 11, "C"), (0, 65, "C")],
        [([0, 1, 3, 4], [-0.00017114497872250267, 735.301013280715, 84848.1444005044, -8.133567582054999], -INF,
          96810.32617214727),
         ([1, 3], [69745.4242546711, -0.00012010642303144797], -INF, 1167669.7115086352),
         ([0, 4], [0.00017434282546641695, 58480.76563629068], 160872.70652970558, 160872.70652970558),
         ([0, 1, 2, 3, 4], [-0.5416943590795837, -24123.60364011124, 68926.64271897676, -0.00014702551926436226,
                            -15.676916606992132], -INF, 4037613.740570227),
         ([2, 3], [-7.865212377934695, 3.1883617364808936], -504.2374813745036, INF),
         ([0, 4], [5.054690293871488, 6.204734388020389], 72.15131645427314, INF),
         ([1, 3, 4], [0.0001941722855722268, -72658.66130221583, -1.1372926322238182], -63746.95794043036,
          -63746.95794043036)],
        [-3.5603099572588457, -3.365268937236977, -0.11690529442034744, 0.22359094190908624, -0.13380925059369017],
        ZTR.MAXIMIZE),
    "equality-side-6e7": (
        [(0, 37, "I"), (0, 98, "I"), (0, 11, "I"), (0, 69887, "I")],
        [([0, 1, 2, 3], [31.0, 19.0, 23.0, 997.0], 63293676.0, 63293676.0),
         ([0, 1, 2], [3.0, 4.0, -4.0], -INF, 348.0),
         ([0, 1, 2], [5.0, -3.0, -2.0], -INF, -115.0)],
        [1.0, 16.0, -18.0, -2.0], ZTR.MINIMIZE),
    "integer-equality": (
        [(0, 28, "I"), (0, 29, "I"), (0, 96, "I"), (0, 791964, "I")],
        [([0, 1, 2, 3], [19.0, 37.0, 7.0, 1009.0], 785964680.0, 785964680.0),
         ([1, 2], [-4.0, 5.0], -INF, 354.0),
         ([0, 1, 2], [1.0, -1.0, 1.0], -INF, 111.0)],
        [-2.0, -20.0, -17.0, 0.001], ZTR.MINIMIZE),
}


def equality_enumerated(cols, rows, cost, sense):
    """The optimum of an integer model whose first row is an equality over
    every column: the columns but the last enumerated, the last one left
    by the equality."""
    (idx, coef, side, _), rest = rows[0], rows[1:]
    assert list(idx) == list(range(len(cols))) and all(t == "I" for _, _, t in cols)
    grids = np.meshgrid(*[np.arange(lo, hi + 1) for lo, hi, _ in cols[:-1]], indexing="ij")
    left = round(side) - sum(round(a) * g for a, g in zip(coef, grids))
    last, k = left // round(coef[-1]), round(coef[-1])
    ok = (left % k == 0) & (last >= cols[-1][0]) & (last <= cols[-1][1])
    values = list(grids) + [last]
    for ridx, rcoef, lo, hi in rest:
        act = sum(a * values[j] for j, a in zip(ridx, rcoef))
        ok &= (act >= lo) & (act <= hi)
    obj = sum(c * v for c, v in zip(cost, values))
    s = -1 if sense == ZTR.MAXIMIZE else 1
    return s * float(np.min(np.where(ok, s * obj, np.inf)))


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("case", sorted(BADLY_SCALED_MIPS))
def test_a_badly_scaled_mip_ends_at_its_optimum(m, case, engine):
    cols, rows, cost, sense = BADLY_SCALED_MIPS[case]
    enumerable = all(t == "I" for _, _, t in cols)
    best = (equality_enumerated if enumerable else milp_optimum)(cols, rows, cost, sense)
    m.params.MIPGap = 1e-9
    xs = build(m, [c[0] for c in cols], [c[1] for c in cols], rows, cost, sense, engine,
               kinds="".join(c[2] for c in cols))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-7)
    assert exact_violation(rows, [x.X for x in xs]) <= 1e-6
