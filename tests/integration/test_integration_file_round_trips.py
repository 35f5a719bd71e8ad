"""Models through MPS and LP files: random models of every kind the formats
carry come back with the same counts, column types, bounds, costs, rows,
values and optimum, and SCIP's reader reaches the same optimum; names never
change the structure of a file."""

import random

import pytest
from scipy.optimize import minimize

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._model import Model
from support.engines import HAVE_NL_ENGINE
from support.modelfiles import scip_read

INF = float("inf")


def _model(seed):
    """A small random model; its kinds (integers, fixed binaries and binaries
    with bounds beyond [0, 1], empty columns, quadratic objective and rows,
    SOS beside them, general constraints) and its values (tiny and huge
    coefficients and costs, infinite and huge right-hand sides, names
    starting with '$') are drawn from the seed. Returns the model and the
    formats that carry it."""
    rnd = random.Random(seed)
    kind = seed % 6
    m = Model(f"rt{seed}")
    m.Params.OutputFlag = 0
    dollar = "$" if rnd.random() < 0.25 else ""
    xs = []
    for j in range(rnd.randint(2, 6)):
        t = rnd.choice([ZTR.CONTINUOUS, ZTR.CONTINUOUS, ZTR.INTEGER, ZTR.BINARY]) if kind else ZTR.CONTINUOUS
        if t == ZTR.BINARY:
            lb, ub = rnd.choice([(0, 1), (0, 1), (1, 1), (0, 0), (0, 2), (-4, 4)])
        elif t == ZTR.INTEGER:
            lb, ub = rnd.choice([(0, 1), (-2, 3), (0, INF), (1, 1)])
        else:
            lb, ub = rnd.choice([(0, 4), (0.2, 0.8), (-1.5, 2.5), (-INF, 3), (2, 2)])
        xs.append(m.addVar(lb=lb, ub=ub, vtype=t, obj=rnd.choice([0, 0, 1, -1, 2.5]), name=f"{dollar}x{j}"))
    # Columns in no row, some of them with a zero cost.
    for j in range(rnd.randint(0, 2)):
        t = rnd.choice([ZTR.CONTINUOUS, ZTR.INTEGER, ZTR.BINARY, ZTR.SEMICONT, ZTR.SEMIINT])
        ub = 1 if t == ZTR.BINARY else rnd.choice([0.8, 5])
        lb = rnd.choice([0, 0.2]) if t in (ZTR.CONTINUOUS, ZTR.SEMICONT) else 0
        xs.append(m.addVar(lb=lb, ub=ub, vtype=t, obj=rnd.choice([0, 0, 1, -1]), name=f"e{j}"))
    n = len(xs)
    for i in range(rnd.randint(1, 3)):
        expr = sum(rnd.choice([1, 2, -1]) * v for v in rnd.sample(xs, min(n, 3)))
        m.addConstr(expr <= rnd.choice([3, 4.5, 6]), name=f"{dollar}c{i}")
    m.addConstr(sum(xs) >= -10, name="floor")
    # Tiny coefficients, which the engines take for zero, and huge ones and
    # a huge cost on a column fixed at 0.
    if rnd.random() < 0.5:
        a, b = rnd.sample(xs, 2)
        m.addConstr(rnd.choice([1e-10, 1e-12, 1e-15]) * a + b <= 7, name="tiny")
    if rnd.random() < 0.3:
        h = m.addVar(lb=0, ub=0, obj=rnd.choice([1e19, -1e18]), name="huge")
        m.addConstr(rnd.choice([1e12, -1e14]) * h + xs[0] <= 8, name="hugerow")
    # Rows that bind nothing, with infinite or huge right-hand sides.
    for k in range(rnd.randint(0, 2)):
        sense, rhs = rnd.choice([("<", INF), (">", -INF), (">", -1e20), ("<", 1e30), (">", -1e25)])
        m.addLConstr(xs[k % n] + xs[(k + 1) % n], sense, rhs, name=f"side{k}")
    formats = [".mps", ".lp"]
    obj = sum(rnd.choice([1, -1]) * v for v in xs[:3])
    if kind == 2:
        # Convex quadratic objective.
        obj = obj + sum(rnd.choice([0.5, 1]) * v * v for v in xs[:3]) + 0.5 * xs[0] * xs[1]
        if rnd.random() < 0.5:
            obj = obj + 1e-12 * xs[0] * xs[0]
    obj = obj + rnd.choice([0, 0, 1.5])
    # A quadratic objective stays convex: it is minimized.
    m.setObjective(obj, ZTR.MAXIMIZE if kind != 2 and rnd.random() < 0.3 else ZTR.MINIMIZE)
    if kind == 3:
        m.addConstr(xs[0] * xs[0] + xs[1] * xs[1] + 0.5 * xs[0] * xs[1] + xs[-1] <= 9, name="qc")
        if rnd.random() < 0.5:
            m.addConstr(xs[0] * xs[0] + xs[1] <= 1e30, name="qhuge")
    if kind == 4 or (kind in (2, 3) and rnd.random() < 0.5):
        m.addSOS(ZTR.SOS_TYPE1, xs[:2], [1, 2])
    if kind == 5:
        b = m.addVar(vtype=ZTR.BINARY, lb=rnd.choice([0, 1]), ub=1, name="b")
        r = m.addVar(lb=-INF, ub=20, name="r")
        g = m.addVar(lb=-INF, ub=20, name="g")
        m.addGenConstrIndicator(b, True, xs[0] + xs[1] <= 1, name="ind")
        m.addGenConstrMax(r, xs[:2], name="mx")
        m.addGenConstrAbs(g, xs[0], name="ab")
        m.setObjective(obj + r + g - b, ZTR.MINIMIZE)
    m.update()
    return m, formats


def _written(name):
    """A name as the files write it: one starting with '$' gets a leading
    underscore."""
    return "_" + name if name.startswith("$") else name


def _summary(m, written=False):
    """The model's columns, rows and objective; `written`: as a model file
    carries them (names by the file rule, a binary's bounds within [0, 1])."""
    m.update()
    vs = m.getVars()
    binary = [written and v.VType == ZTR.BINARY for v in vs]
    name = _written if written else str

    def lin(e):
        return sorted((e.getVar(k).index, e.getCoeff(k)) for k in range(e.size()))

    def quad(e):
        return sorted((e.getVar1(k).index, e.getVar2(k).index, e.getCoeff(k)) for k in range(e.size()))

    obj = m.getObjective()
    return {
        "counts": (m.NumVars, m.NumConstrs, m.NumQConstrs, m.NumSOS, m.NumGenConstrs),
        "types": [v.VType for v in vs],
        "lb": [max(v.LB, 0) if b else v.LB for v, b in zip(vs, binary)],
        "ub": [min(v.UB, 1) if b else v.UB for v, b in zip(vs, binary)],
        "obj": [v.Obj for v in vs],
        "names": [name(v.VarName) for v in vs],
        "rows": [(name(c.ConstrName), c.Sense, c.RHS, lin(m.getRow(c))) for c in m.getConstrs()],
        "qrows": [(q.QCSense, q.QCRHS, lin(m.getQCRow(q).getLinExpr()), quad(m.getQCRow(q))) for q in m.getQConstrs()],
        "qobj": quad(obj) if isinstance(obj, ruzadeze.QuadExpr) else [],
        "sense": (m.ModelSense, m.ObjCon),
    }


def _optimum(m):
    m.optimize()
    if m.Status == ZTR.OPTIMAL:
        return round(m.ObjVal, 5)
    return m.Status


# What SCIP says of a file whose model has no optimum of ours.
SCIP_STATUS = {ZTR.INFEASIBLE: "infeasible", ZTR.UNBOUNDED: "unbounded"}


@pytest.mark.long
@pytest.mark.parametrize("block", range(4))
def test_random_models_survive_every_format(tmp_path, block):
    # Each file is read back by our reader, which keeps the model, and by
    # SCIP's (in a child process), which reaches its optimum; a file with
    # the library's own sections (general constraints) SCIP may refuse,
    # but not fail on.
    files = []
    for seed in range(block * 60, block * 60 + 60):
        m, formats = _model(seed)
        want = _summary(m, written=True)
        best = _optimum(m)
        for suffix in formats:
            path = tmp_path / f"m{seed}{suffix}"
            m.write(str(path))
            files.append((str(path), seed, best, m.NumGenConstrs > 0))
            with ruzadeze.read(str(path), env=m._uenv) as back:
                back.Params.OutputFlag = 0
                got = _summary(back)
                assert got == want, (seed, suffix)
                opt = _optimum(back)
                assert opt == pytest.approx(best, abs=1e-4) if isinstance(best, float) else opt == best, (seed, suffix)
        m.dispose()
    if not HAVE_NL_ENGINE:
        return
    scip = scip_read([f[0] for f in files])
    bad = []
    for path, seed, best, general in files:
        status, obj = scip[path]
        if general and status == "refused":
            continue
        if isinstance(best, float):
            ok = status == "optimal" and obj == pytest.approx(best, abs=1e-4)
        else:
            ok = status in (SCIP_STATUS.get(best), "infeasible" if best == ZTR.INF_OR_UNBD else None)
        if not ok:
            bad.append((seed, path, status, obj, best))
    assert not bad


def _round_trip(m, suffix, tmp_path):
    path = tmp_path / ("m" + suffix)
    m.write(str(path))
    back = ruzadeze.read(str(path), env=m._uenv)
    back.Params.OutputFlag = 0
    return back


def test_empty_column_among_integers_stays_continuous(tmp_path):
    # y has no row entry and no cost and comes after an integer column.
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(vtype=ZTR.INTEGER, ub=5, name="x")
    m.addVar(lb=0.2, ub=0.8, name="y")
    m.addConstr(x <= 3.5)
    m.setObjective(x, ZTR.MAXIMIZE)
    with _round_trip(m, ".mps", tmp_path) as back:
        assert [v.VType for v in back.getVars()] == ["I", "C"]
        back.optimize()
        assert back.Status == ZTR.OPTIMAL and back.ObjVal == pytest.approx(3)


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_fixed_binary_and_zero_one_integer_keep_their_types(tmp_path, suffix):
    m = Model()
    m.Params.OutputFlag = 0
    b = m.addVar(vtype=ZTR.BINARY, lb=1, ub=1, name="b")
    n = m.addVar(vtype=ZTR.INTEGER, lb=0, ub=1, name="n")
    x = m.addVar(ub=10, name="x")
    m.addGenConstrIndicator(b, True, x + n <= 3, name="ind")
    m.setObjective(x + n, ZTR.MAXIMIZE)
    with _round_trip(m, suffix, tmp_path) as back:
        assert [(v.VType, v.LB, v.UB) for v in back.getVars()] == [("B", 1, 1), ("I", 0, 1), ("C", 0, 10)]
        back.optimize()
        assert back.ObjVal == pytest.approx(3)


def test_names_equal_to_the_files_own_words(tmp_path):
    # Rows and columns named like the sets and sections of an MPS file: the
    # set names avoid them; names a reader would take for a section header
    # get a leading underscore, and the quotes of 'MARKER' become '_'.
    m = Model()
    m.Params.OutputFlag = 0
    names = ["OBJ", "RHS", "BND", "RNG", "MARKER0", "x", "name", "QCMATRIX", "'MARKER'", "ENDATA"]
    v = [m.addVar(ub=2, vtype=ZTR.INTEGER if i % 2 else ZTR.CONTINUOUS, name=n) for i, n in enumerate(names)]
    for i, n in enumerate(names):
        m.addRange(v[i] + v[(i + 1) % len(v)], 0.5, 3, name=n)
    m.setObjective(sum((i + 1) * x for i, x in enumerate(v)), ZTR.MAXIMIZE)
    m.optimize()
    best = m.ObjVal
    with _round_trip(m, ".mps", tmp_path) as back:
        cols = [n if n not in ("name", "QCMATRIX") else "_" + n for n in names]
        cols[cols.index("'MARKER'")] = "_MARKER_"
        rows = [n if n != "'MARKER'" else "_MARKER_" for n in names]
        assert [x.VarName for x in back.getVars()][: len(names)] == cols
        assert [c.ConstrName for c in back.getConstrs()] == rows
        assert [x.VType for x in back.getVars()][: len(names)] == [x.VType for x in v]
        back.optimize()
        assert back.ObjVal == pytest.approx(best)


def test_quadratic_constraints_round_trip(tmp_path):
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(lb=-5, ub=5, name="x")
    y = m.addVar(lb=-5, ub=5, name="y")
    m.addConstr(x + y >= -10, name="lin")
    m.addConstr(x * x + 2 * x * y + 3 * y * y - x <= 4, name="q1")
    m.addConstr(y * y <= 1 + x, name="q2")
    m.setObjective(x + 2 * y, ZTR.MINIMIZE)
    m.optimize()
    best = m.ObjVal
    text_path = tmp_path / "m.mps"
    m.write(str(text_path))
    text = text_path.read_text()
    # The full symmetric matrix of x'Qx: the cross term is split in halves.
    assert "QCMATRIX q1\n    x x 1\n    x y 1\n    y x 1\n    y y 3\n" in text
    with ruzadeze.read(str(text_path), env=m._uenv) as back:
        back.Params.OutputFlag = 0
        assert (back.NumConstrs, back.NumQConstrs) == (1, 2)
        q = back.getQConstrs()[0]
        assert q.QCName == "q1" and q.QCSense == "<" and q.QCRHS == 4
        row = back.getQCRow(q)
        terms = sorted((row.getVar1(k).VarName, row.getVar2(k).VarName, row.getCoeff(k)) for k in range(row.size()))
        merged = {}
        for a, b, c in terms:
            merged[tuple(sorted((a, b)))] = merged.get(tuple(sorted((a, b))), 0) + c
        assert merged == {("x", "x"): 1, ("x", "y"): 2, ("y", "y"): 3}
        back.optimize()
        assert back.ObjVal == pytest.approx(best, abs=1e-5)


def _name_injections():
    return [
        "m\nZTRSOS\n    1 2 x 1 y 2",
        "m\nROWS\n N obj\nCOLUMNS\nENDATA",
        "m\r\nRHS",
    ]


@pytest.mark.parametrize("name", _name_injections())
@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_model_name_cannot_change_the_model(tmp_path, name, suffix):
    m = Model(name)
    m.Params.OutputFlag = 0
    x = m.addVar(ub=1, name="x")
    y = m.addVar(ub=1, name="y")
    m.setObjective(x + y, ZTR.MAXIMIZE)
    with _round_trip(m, suffix, tmp_path) as back:
        assert (back.NumVars, back.NumConstrs, back.NumSOS) == (2, 0, 0)
        back.optimize()
        assert back.ObjVal == pytest.approx(2)


def test_parameter_values_cannot_inject_settings(tmp_path):
    m = Model()
    m.Params.OutputFlag = 0
    path = tmp_path / "settings.prm"
    path.write_text("# kept\n")
    m.Params.LogFile = str(tmp_path / "a.log") + "\nThreads 3"
    with pytest.raises(ruzadeze.ZoltraError) as e:
        m.write(str(path))
    assert e.value.errno == ZTR.Error.INVALID_ARGUMENT and "line break" in e.value.message
    assert path.read_text() == "# kept\n"
    m.Params.LogFile = ""
    m.Params.Threads = 2
    m.write(str(path))
    other = Model()
    other.read(str(path))
    assert (other.Params.Threads, other.Params.LogFile) == (2, "")
    m.dispose()
    other.dispose()


@pytest.mark.parametrize("suffix", [".mst", ".sol", ".hnt", ".ord"])
def test_variable_names_cannot_inject_values(tmp_path, suffix):
    m = Model("a\nb")
    m.Params.OutputFlag = 0
    x = m.addVar(ub=10, vtype=ZTR.INTEGER, name="x")
    y = m.addVar(ub=10, vtype=ZTR.INTEGER, name="y 5\nx")
    z = m.addVar(ub=10, vtype=ZTR.INTEGER, name="z#1")
    w = m.addVar(ub=10, vtype=ZTR.INTEGER, name="y_5_x")
    m.addConstr(x + y + z + w <= 100)
    m.setObjective(x + 2 * y + 3 * z + 4 * w, ZTR.MAXIMIZE)
    vals = {x: 1, y: 2, z: 3, w: 4}
    if suffix == ".sol":
        m.addConstr(x == 1)
        m.addConstr(y == 2)
        m.addConstr(z == 3)
        m.addConstr(w == 4)
        m.optimize()
    for v, val in vals.items():
        if suffix in (".mst", ".sol"):
            v.Start = val
        elif suffix == ".hnt":
            v.VarHintVal = val
        else:
            v.BranchPriority = val
    path = tmp_path / ("f" + suffix)
    m.write(str(path))
    lines = [ln for ln in path.read_text().splitlines() if ln and not ln.startswith("#")]
    assert len(lines) == 4
    for v in vals:
        v.Start = ZTR.UNDEFINED
    m.update()
    m2 = m.copy()
    m2.read(str(path))
    m2.update()
    attr = {".mst": "Start", ".sol": "Start", ".hnt": "VarHintVal", ".ord": "BranchPriority"}[suffix]
    assert m2.getAttr(attr, m2.getVars()) == [1, 2, 3, 4]
    m2.dispose()
    m.dispose()


LP_GENERAL = """\\ general constraints written by hand
max
 obj: 2 x + 3 y - r + s + a + u + v + 0 b + 0 c
st
 c1: x + y <= 4
 b = 1 -> x - 2 y >= -1
 ind2: c = 0 -> + 1 y <= 1.5
General Constraints
 mx: r = MAX ( x , y , 2.5 )
 s = min ( x , y )
 ab: a = ABS ( y )
 an: u = AND ( b , c )
 o: v = OR ( b , c )
bounds
 x <= 3
 -2 <= y <= 3
 r <= 10
binary
 b
 c
 u
 v
end
"""


def test_lp_general_constraints_read_and_write(tmp_path):
    path = tmp_path / "g.lp"
    path.write_text(LP_GENERAL)
    # The same model built directly.
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(ub=3, name="x")
    y = m.addVar(lb=-2, ub=3, name="y")
    r = m.addVar(ub=10, name="r")
    s, a = m.addVar(name="s"), m.addVar(name="a")
    u, v = m.addVar(vtype=ZTR.BINARY, name="u"), m.addVar(vtype=ZTR.BINARY, name="v")
    b, c = m.addVar(vtype=ZTR.BINARY, name="b"), m.addVar(vtype=ZTR.BINARY, name="c")
    m.addConstr(x + y <= 4)
    m.addGenConstrIndicator(b, True, x - 2 * y >= -1)
    m.addGenConstrIndicator(c, False, y <= 1.5)
    m.addGenConstrMax(r, [x, y], constant=2.5)
    m.addGenConstrMin(s, [x, y])
    m.addGenConstrAbs(a, y)
    m.addGenConstrAnd(u, [b, c])
    m.addGenConstrOr(v, [b, c])
    m.setObjective(2 * x + 3 * y - r + s + a + u + v, ZTR.MAXIMIZE)
    m.optimize()
    best = m.ObjVal
    with ruzadeze.read(str(path), env=m._uenv) as back:
        back.Params.OutputFlag = 0
        assert (back.NumConstrs, back.NumGenConstrs) == (1, 7)
        res, xs, const = back.getGenConstrMax(back.getGenConstrs()[2])
        assert (res.VarName, [q.VarName for q in xs], const) == ("r", ["x", "y"], 2.5)
        back.optimize()
        assert back.ObjVal == pytest.approx(best)
        # and through a file written by the library
        again = _round_trip(back, ".lp", tmp_path)
        assert again.NumGenConstrs == 7
        again.optimize()
        assert again.ObjVal == pytest.approx(best)
        again.dispose()
    m.dispose()


@pytest.mark.parametrize("line, lineno", [
    (" mx: r = MAX ( x , nosuch )", 6),
    (" r = FOO ( x )", 6),
    (" r = MAX ( x , 1 , 2 )", 6),
    (" r = ABS ( x , y )", 6),
    (" r = MAX x , y", 6),
])
def test_lp_general_constraint_errors(tmp_path, line, lineno):
    text = "min\n obj: x + y + r + b\nst\n c: x + y >= 1\nGeneral Constraints\n" + line + "\nbinary\n b\nend\n"
    path = tmp_path / "bad.lp"
    path.write_text(text)
    with pytest.raises(ruzadeze.ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno == ZTR.ERROR_FILE_READ
    assert f"line {lineno} of '{path}'" in e.value.message


@pytest.mark.parametrize("line", [" b = 2 -> x <= 1", " b = 1 -> x + <= 1", " b = 1 -> x <= y"])
def test_lp_indicator_errors(tmp_path, line):
    text = "min\n obj: x + y + b\nst\n c: x + y >= 1\n" + line + "\nbinary\n b\nend\n"
    path = tmp_path / "bad.lp"
    path.write_text(text)
    with pytest.raises(ruzadeze.ZoltraError) as e:
        ruzadeze.read(str(path))
    assert "line 5 of" in e.value.message


def test_basis_file_names_are_tokens(tmp_path):
    m = Model("two\nlines")
    m.Params.OutputFlag = 0
    x = m.addVar(name="x y")
    z = m.addVar(name="z\nUL w")
    m.addConstr(x + z >= 1, name="row one")
    m.addConstr(x - z <= 3, name="r#2")
    m.setObjective(x + 2 * z)
    m.optimize()
    path = tmp_path / "b.bas"
    m.write(str(path))
    text = path.read_text()
    assert text.splitlines()[0] == "NAME two_lines"
    assert all(len(ln.split()) in (2, 3) for ln in text.splitlines()[1:-1])
    m2 = m.copy()
    m2.read(str(path))
    m2.optimize()
    assert m2.IterCount == 0 and m2.ObjVal == pytest.approx(m.ObjVal)
    m2.dispose()
    m.dispose()


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_objectives_set_by_index_are_refused(tmp_path, suffix):
    # The formats hold one objective, the costs; these would be lost.
    with Model() as m:
        x = m.addVar(ub=1, name="x")
        y = m.addVar(ub=1, name="y")
        m.setObjectiveN(x + 2 * y, 0, priority=1)
        m.setObjectiveN(y, 1)
        m.update()
        with pytest.raises(ruzadeze.ZoltraError) as e:
            m.write(str(tmp_path / ("m" + suffix)))
        assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
        assert not (tmp_path / ("m" + suffix)).exists()


QC_MPS = """NAME qc
ROWS
 N obj
 L q
COLUMNS
 x obj -1 q 1
 y obj -1
RHS
 rhs q 4
BOUNDS
 UP bnd x 10
 UP bnd y 10
QCMATRIX q
 x x 1 y 0.5
 y x 0.5
 y y 1
ENDATA
"""


@pytest.mark.parametrize("edit, error", [
    (lambda t: t, None),
    (lambda t: t.replace("QCMATRIX q", "QCMATRIX nosuch"), "names no row"),
    (lambda t: t.replace(" y x 0.5", " y x"), "Invalid QCMATRIX record on line 15"),
    (lambda t: t.replace(" y x 0.5", " y z 0.5"), "Invalid QCMATRIX record on line 15"),
    (lambda t: t.replace("BOUNDS", "RANGES\n rng q 2\nBOUNDS"), "one right-hand side, not a range"),
])
def test_qcmatrix_written_by_hand(tmp_path, edit, error):
    # max x + y  s.t.  x + x^2 + xy + y^2 <= 4 (SciPy's SLSQP agrees)
    path = tmp_path / "qc.mps"
    path.write_text(edit(QC_MPS))
    if error:
        with pytest.raises(ruzadeze.ZoltraError) as e:
            ruzadeze.read(str(path))
        assert e.value.errno == ZTR.ERROR_FILE_READ and error in e.value.message
        return
    with ruzadeze.read(str(path)) as m:
        m.Params.OutputFlag = 0
        assert (m.NumConstrs, m.NumQConstrs) == (0, 1)
        m.optimize()
        best = minimize(lambda v: -(v[0] + v[1]), [0, 0], method="SLSQP", bounds=[(0, 10), (0, 10)],
                        constraints=[{"type": "ineq", "fun": lambda v: 4 - (v[0] + v[0] ** 2 + v[0] * v[1] + v[1] ** 2)}],
                        options={"ftol": 1e-12})
        assert m.ObjVal == pytest.approx(best.fun, abs=1e-5)
