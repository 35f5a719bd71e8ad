"""The cross-read table: models of every kind the formats carry (linear,
integer with binaries, [0, 1] integers and binaries fixed by their bounds,
quadratic objectives and rows, SOS) are written as MPS and LP files, and
each file is read by the engine's own reader alone (a test program staged
beside the library), by SCIP's reader (pyscipopt, in a child process, so
that a crash of its reader fails the test instead of ending the session)
and by ours. Every reader that takes a file reaches the optimum of the
model written; the engine's reader may refuse only what its models cannot
hold (quadratic rows, SOS). Names the formats cannot carry as they are
are written so that every reader takes the file."""

import os
import random
import subprocess

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._model import Model
from support.engines import HAVE_NL_ENGINE
from support.modelfiles import other_reader_env, scip_read

HIGHS_READ = os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "_test_highs_read")
SEED = 46
RANDOM_MODELS = 10
FORMATS = (".mps", ".lp")


def _linear(m):
    x = m.addVar(lb=-2, ub=7.5, name="x")
    y = m.addVar(lb=-1e100, name="y")
    z = m.addVar(lb=1, ub=1e100, name="z")
    m.addConstr(x + 2 * y - z >= -4, name="ge")
    m.addConstr(3 * x - y + z <= 11.25, name="le")
    m.addConstr(x + y + z == 6, name="eq")
    m.addRange(x - y, -3, 8, name="rg")
    m.setObjective(2 * x - y + 3 * z - 1.5, ZTR.MAXIMIZE)


def _integer(m):
    x = m.addVar(ub=10, name="x")
    b = m.addVar(vtype="B", name="b")
    i01 = m.addVar(vtype="I", ub=1, name="i01")
    one = m.addVar(vtype="B", lb=1, name="one")
    zero = m.addVar(vtype="B", ub=0, name="zero")
    n = m.addVar(vtype="I", lb=-3, ub=9, name="n")
    m.addConstr(x + 3 * b + 2 * i01 + one + zero + n <= 12.5, name="cap")
    m.addConstr(x - 4 * b - n >= -6, name="link")
    m.setObjective(x + 5 * b + 3 * i01 + 2 * one + zero + 1.5 * n, ZTR.MAXIMIZE)


def _quadratic_objective(m):
    u = m.addVar(lb=-5, ub=5, name="u")
    v = m.addVar(lb=-5, ub=5, name="v")
    w = m.addVar(ub=3, name="w")
    m.addConstr(u + v + w >= 1, name="c")
    m.setObjective(u * u + u * v + 2 * v * v - u + 0.5 * w * w + 1)


def _quadratic_rows(m):
    u = m.addVar(lb=-5, ub=5, name="u")
    v = m.addVar(lb=-5, ub=5, name="v")
    m.addQConstr(u * u + v * v + u <= 4, name="disc")
    m.addConstr(u - v <= 1, name="lin")
    m.setObjective(u + 2 * v, ZTR.MAXIMIZE)


def _sos(m):
    p = [m.addVar(ub=4, name="p%d" % k) for k in range(4)]
    q = [m.addVar(ub=3, name="q%d" % k) for k in range(3)]
    m.addSOS(ZTR.SOS_TYPE1, p, [1, 2, 3, 4])
    m.addSOS(ZTR.SOS_TYPE2, q, [1, 2, 3])
    m.addConstr(p[0] + 2 * p[1] + q[0] <= 7, name="c")
    m.setObjective(p[0] + 2 * p[1] + 3 * p[2] + 0.5 * p[3] + q[0] + 2 * q[1] + 3 * q[2], ZTR.MAXIMIZE)


def _sos_beside_quadratic_parts(m):
    """SOS sets beside a quadratic objective and a quadratic row: other
    readers take the SOS section only before the quadratic ones."""
    p = [m.addVar(ub=3, name="p%d" % k) for k in range(3)]
    u = m.addVar(lb=-2, ub=2, name="u")
    m.addSOS(ZTR.SOS_TYPE1, p, [1, 2, 3])
    m.addQConstr(u * u + p[0] + p[1] <= 3, name="q")
    m.setObjective(u * u - u - p[0] - 2 * p[1] - 1.5 * p[2])


def _dollar_names(m):
    """Names starting with '$', which other MPS readers refuse (a column)
    or fail on (a row)."""
    x = m.addVar(ub=4, vtype="I", name="$x")
    y = m.addVar(ub=3, name="$")
    m.addConstr(x + 2 * y <= 7.5, name="$y")
    m.addConstr(x - y >= -1, name="$$")
    m.setObjective(2 * x + 3 * y, ZTR.MAXIMIZE)


def _hostile_names(m):
    """A MILP whose names the formats cannot carry as they are: brackets,
    '-', blanks, '#', words of either format, numbers, and names that meet
    once made legal."""
    names = ["x[0]", "x(0)", "flow-a", "a b", "h#1", "NAME", "bounds", "010106", "1e5x", "inf", "é", "", "*", "x_1"]
    xs = [m.addVar(ub=2 + j % 3, vtype="I" if j % 2 else "C", name=n) for j, n in enumerate(names)]
    for i, n in enumerate(["c[0]", "c-1", "12", "12", "'MARKER'", "Bounds", ""]):
        m.addConstr(sum(xs[(i + k) % len(xs)] for k in range(3)) <= 4 + i, name=n)
    m.setObjective(sum((1 + j % 4) * x for j, x in enumerate(xs)), ZTR.MAXIMIZE)


def _random(seed):
    """A bounded MILP whose rows hold at a point of its integer lattice."""

    def build(m):
        rng = random.Random(seed)
        n = rng.randint(3, 7)
        vs, point = [], []
        for j in range(n):
            t = rng.choice("CCIB")
            lb = 0 if t == "B" else rng.choice([0, -2, 1])
            ub = 1 if t == "B" else rng.choice([1, 5, 9.5])
            vs.append(m.addVar(vtype=t, lb=lb, ub=ub, name="v%d" % j))
            point.append(rng.randint(lb, 1))
        for i in range(rng.randint(1, 4)):
            cols = rng.sample(range(n), rng.randint(1, n))
            coef = [rng.choice([-3, -1, 1, 2, 4]) for _ in cols]
            at = sum(a * point[j] for a, j in zip(coef, cols))
            m.addConstr(sum(a * vs[j] for a, j in zip(coef, cols)) <= at + rng.randint(0, 6), name="r%d" % i)
        m.setObjective(sum(rng.choice([-2, -1, 1, 3]) * v for v in vs), rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE]))

    return build


# name -> (builder, whether the engine's reader can hold the model)
MODELS = {
    "linear": (_linear, True),
    "integer": (_integer, True),
    "quadobj": (_quadratic_objective, True),
    "quadrows": (_quadratic_rows, False),
    "sos": (_sos, False),
    "names": (_hostile_names, True),
    "sosquad": (_sos_beside_quadratic_parts, False),
    "dollar": (_dollar_names, True),
}
MODELS.update({"random%d" % k: (_random(SEED + k), True) for k in range(RANDOM_MODELS)})

# Public models (scripts/setup.sh installs them): an LP, MILPs (one with
# ranges, one from an LP file), a QP.
SAMPLE_DIR = "/usr/share/coin/Data/Sample"
SAMPLES = ["afiro.mps", "exmip1.mps", "p0033.mps", "share2qp.mps", "block_milp.lp"]
if os.path.isdir(SAMPLE_DIR):
    MODELS.update({s: (os.path.join(SAMPLE_DIR, s), True) for s in SAMPLES})

def highs_read(path):
    out = subprocess.run([HIGHS_READ, path], capture_output=True, text=True, timeout=60, check=True,
                         env=other_reader_env()).stdout.split()
    return ("refused", None) if out == ["refused"] else (out[0], float(out[1]))


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    """Per (model, format): the optimum of the model written, its column
    types, and what each reader made of the file."""
    root = tmp_path_factory.mktemp("crossread")
    rows = {}
    for name, (build, _) in MODELS.items():
        with ruzadeze.read(build) if isinstance(build, str) else Model(name) as m:
            m.Params.OutputFlag = 0
            if not isinstance(build, str):
                build(m)
            m.optimize()
            assert m.Status == ZTR.OPTIMAL, name
            for fmt in FORMATS:
                path = str(root / (name.replace(".", "-") + fmt))
                m.write(path)
                rows[name, fmt] = {"path": path, "opt": m.ObjVal, "types": [v.VType for v in m.getVars()]}
    for row in rows.values():
        back = ruzadeze.read(row["path"])
        back.Params.OutputFlag = 0
        back.optimize()
        row["ours"] = (back.Status, back.ObjVal, [v.VType for v in back.getVars()])
        back.dispose()
        if os.path.exists(HIGHS_READ):
            row["highs"] = highs_read(row["path"])
    if HAVE_NL_ENGINE:
        scip = scip_read([row["path"] for row in rows.values()])
        for row in rows.values():
            row["scip"] = scip[row["path"]]
    return rows


def close(a, b):
    return a is not None and a == pytest.approx(b, rel=1e-6, abs=1e-6)


@pytest.mark.long
def test_our_reader_keeps_optimum_and_types(table):
    bad = []
    for (name, fmt), row in table.items():
        status, obj, types = row["ours"]
        if status != ZTR.OPTIMAL or obj != pytest.approx(row["opt"], rel=1e-7, abs=1e-7) or types != row["types"]:
            bad.append((name, fmt, row["ours"], row["opt"], row["types"]))
    assert not bad


@pytest.mark.skipif(not HAVE_NL_ENGINE, reason="pyscipopt is not installed")
def test_scip_reads_every_file_to_the_optimum(table):
    bad = [(name, fmt, row["scip"]) for (name, fmt), row in table.items()
           if row["scip"][0] != "optimal" or not close(row["scip"][1], row["opt"])]
    assert not bad


@pytest.mark.skipif(not os.path.exists(HIGHS_READ), reason="the engine's reader program is not built")
def test_engine_reads_every_file_it_can_hold_to_the_optimum(table):
    bad, refused = [], 0
    for (name, fmt), row in table.items():
        status, obj = row["highs"]
        if status == "refused" and not MODELS[name][1]:
            refused += 1
        elif status != "Optimal" or not close(obj, row["opt"]):
            bad.append((name, fmt, row["highs"]))
    assert not bad
    # Each format of the models with quadratic rows or SOS.
    assert refused <= 2 * sum(not holds for _, holds in MODELS.values())
    print("engine's reader: %d files optimal, %d refused" % (len(table) - refused, refused))


def test_mps_data_lines_follow_the_fixed_column_layout(table):
    # Field 1 (a row or bound type) in columns 2-3, names from column 5.
    for (name, fmt), row in table.items():
        if fmt != ".mps":
            continue
        with open(row["path"]) as f:
            for line in f:
                if line[0] == " ":
                    assert line[1:4].strip() == line[1:3].strip() and line[3] == " " and line[4] != " ", (name, line)


# Crossed bounds, a lower bound 0 and a negative upper bound, on an integer
# and a continuous column: an infeasible model every reader must read as
# such. The bounds section held only the upper bound, which SCIP's reader
# refused on the integer column ("invalid bounds [-0,-1] for binary variable").
@pytest.mark.parametrize("vtype", ["I", "C"])
def test_a_negative_upper_bound_over_zero_reads_alike(tmp_path, vtype):
    path = str(tmp_path / "crossed.mps")
    with Model("crossed") as m:
        m.Params.OutputFlag = 0
        x = m.addVar(vtype="I", ub=10, name="x")
        m.addVar(vtype=vtype, lb=0, ub=-0.5, name="y")
        m.addConstr(x <= 5.5, name="c")
        m.setObjective(x, ZTR.MAXIMIZE)
        m.write(path)
    with ruzadeze.read(path) as back:
        back.Params.OutputFlag = 0
        back.optimize()
        assert back.Status == ZTR.INFEASIBLE
        assert back.getVarByName("y").LB == 0.0
    if HAVE_NL_ENGINE:
        assert scip_read([path])[path][0] == "infeasible"
    if os.path.exists(HIGHS_READ):
        assert highs_read(path)[0] == "Infeasible"
