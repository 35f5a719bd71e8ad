"""Start, hint, priority, solution and basis files meet the model read back
from its own LP or MPS file: elements with names the formats cannot carry as
they are (brackets, '-', blanks, '#', words of the formats, names that meet
once made legal) keep one file name in every file, and entries that name
nothing are counted in the log."""

import random

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._model import Model

HOSTILE = [
    "x[0]", "x(0)", "flow-a", "flow_a", "a b", "has#hash", "NAME", "name", "bounds", "QCMATRIX",
    "010106", "1e5x", "inf", "é", "", "C15", "x[0]", "*", "'MARKER'", "x_1", "RgSlack0", ".5",
]
ROWS = ["c[0]", "c-1", "NAME", "bounds", "12", "12", "'MARKER'", "r#1", "", "R9", "c(0)", "Bounds"]


def _hostile_model():
    """A small integer model whose columns and rows carry HOSTILE and ROWS."""
    m = Model("hostile")
    m.Params.OutputFlag = 0
    xs = [
        m.addVar(ub=3 + j % 4, obj=(j % 5) - 2, vtype=ZTR.INTEGER if j % 3 else ZTR.CONTINUOUS, name=n)
        for j, n in enumerate(HOSTILE)
    ]
    for i, n in enumerate(ROWS):
        m.addConstr(sum(xs[(i + k) % len(xs)] for k in range(4)) <= 5 + i, name=n)
    m.setObjective(sum(((j % 5) - 2) * x for j, x in enumerate(xs)), ZTR.MAXIMIZE)
    return m, xs


@pytest.mark.parametrize("fmt", [".lp", ".mps", ".mps.gz"])
def test_attribute_files_land_in_the_model_read_back(tmp_path, fmt):
    m, xs = _hostile_model()
    n = len(xs)
    starts = [float(j % 3) for j in range(n)]
    hints = [(float(j % 2), j + 1) for j in range(n)]
    prios = [10 + j for j in range(n)]
    for x, s, (hv, hp), p in zip(xs, starts, hints, prios):
        x.Start, x.VarHintVal, x.VarHintPri, x.BranchPriority = s, hv, hp, p
    m.update()
    model_file = tmp_path / ("m" + fmt)
    m.write(str(model_file))
    for suffix in (".mst", ".hnt", ".ord"):
        m.write(str(tmp_path / ("m" + suffix)))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    m.write(str(tmp_path / "m.sol"))
    best, solution = m.ObjVal, [x.X for x in xs]
    m.dispose()

    with ruzadeze.read(str(model_file)) as back:
        back.Params.OutputFlag = 0
        assert back.NumVars == n
        names = [v.VarName for v in back.getVars()]
        assert len(set(names)) == n
        vs = back.getVars()
        for suffix in (".mst", ".hnt", ".ord"):
            back.read(str(tmp_path / ("m" + suffix)))
        back.update()
        assert back.getAttr("Start", vs) == starts
        assert back.getAttr("VarHintVal", vs) == [h[0] for h in hints]
        assert back.getAttr("VarHintPri", vs) == [h[1] for h in hints]
        assert back.getAttr("BranchPriority", vs) == prios
        # The files of the model read back name its elements as before.
        for suffix in (".mst", ".hnt", ".ord"):
            again = tmp_path / ("again" + suffix)
            back.write(str(again))
            assert again.read_text().split("\n", 1)[1] == (tmp_path / ("m" + suffix)).read_text().split("\n", 1)[1]
        back.read(str(tmp_path / "m.sol"))
        back.update()
        assert back.getAttr("Start", vs) == solution
        back.optimize()
        assert back.ObjVal == pytest.approx(best)


def test_basis_lands_in_the_model_read_back(tmp_path):
    # A basis written from the optimum starts the model read back at it.
    m = Model("b")
    m.Params.OutputFlag = 0
    xs = [m.addVar(ub=4, name=n) for n in ["x[0]", "x(0)", "a b", "#", "NAME"]]
    for i, n in enumerate(["r[0]", "r(0)", "12", "12"]):
        m.addConstr(xs[i] + 2 * xs[i + 1] - xs[(i + 2) % 5] <= 3 + i, name=n)
    m.setObjective(sum((j + 1) * x for j, x in enumerate(xs)), ZTR.MAXIMIZE)
    m.optimize()
    m.write(str(tmp_path / "m.bas"))
    for fmt in (".lp", ".mps"):
        m.write(str(tmp_path / ("m" + fmt)))
    best = m.ObjVal
    m.dispose()
    for fmt in (".lp", ".mps"):
        with ruzadeze.read(str(tmp_path / ("m" + fmt))) as back:
            back.Params.OutputFlag = 0
            back.Params.Presolve = 0
            back.read(str(tmp_path / "m.bas"))
            back.optimize()
            assert back.ObjVal == pytest.approx(best)
            assert back.IterCount == 0


def test_unplaced_names_are_counted_in_the_log(tmp_path, capfd):
    m = Model("u")
    x = m.addVar(name="x[0]")
    m.addVar(name="y")
    m.update()
    (tmp_path / "a.mst").write_text("x(0) 1\nnobody 2\nx[0] 3\nghost 4\n")
    (tmp_path / "a.hnt").write_text("y 1 2\nnobody 1\n")
    capfd.readouterr()
    m.read(str(tmp_path / "a.mst"))
    m.read(str(tmp_path / "a.hnt"))
    m.update()
    out = capfd.readouterr().out
    assert f"2 entries in '{tmp_path / 'a.mst'}' named no variable of the model" in out
    assert f"1 entry in '{tmp_path / 'a.hnt'}' named no variable of the model" in out
    # The file name and, for files of earlier versions, the own name: the
    # later line wins.
    assert x.Start == 3
    m.dispose()


ALPHABET = "xyNAMEbounds01.5e-+[]()#*:' _éinf"
SWEEP_SEED, SWEEP_MODELS = 46, 60


def test_random_names_keep_their_values(tmp_path):
    # Random names drawn from the characters and words the formats treat
    # specially; every start, hint and priority must land through LP and MPS.
    rng = random.Random(SWEEP_SEED)
    lost = []
    for case in range(SWEEP_MODELS):
        m = Model()
        m.Params.OutputFlag = 0
        n = rng.randint(2, 8)
        words = ["NAME", "bounds", "inf", "x[0]", "x(0)", "010106", ""]
        names = [
            rng.choice(words) if rng.random() < 0.3 else "".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 4)))
            for _ in range(n)
        ]
        xs = [m.addVar(ub=5, vtype=ZTR.INTEGER, name=nm) for nm in names]
        m.addConstr(sum(xs) <= 10, name=rng.choice(words))
        vals = [rng.randint(-50, 50) for _ in range(n)]
        for x, v in zip(xs, vals):
            x.Start, x.VarHintVal, x.BranchPriority = v, v + 0.5, v
        m.update()
        for suffix in (".lp", ".mps", ".mst", ".hnt", ".ord"):
            m.write(str(tmp_path / ("r" + suffix)))
        m.dispose()
        for fmt in (".lp", ".mps"):
            with ruzadeze.read(str(tmp_path / ("r" + fmt))) as back:
                back.Params.OutputFlag = 0
                for suffix in (".mst", ".hnt", ".ord"):
                    back.read(str(tmp_path / ("r" + suffix)))
                back.update()
                vs = back.getVars()
                got = (back.getAttr("Start", vs), back.getAttr("VarHintVal", vs), back.getAttr("BranchPriority", vs))
                if got != (vals, [v + 0.5 for v in vals], vals):
                    lost.append((case, fmt, names))
    assert lost == []
