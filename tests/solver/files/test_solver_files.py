import ctypes as C
import gzip

import pytest

from support.solverlib import dbls, errmsg, ints, lib, merrmsg, new_model

ZTR_ERROR_NULL_ARGUMENT = 7002
ZTR_ERROR_INVALID_ARGUMENT = 7003
ZTR_ERROR_FILE_READ = 7011
ZTR_ERROR_NOT_SUPPORTED = 7019
INF = 1e100


def build(env):
    """max 3x + 2y + x*x - 1  s.t.  c0: x + y <= 4, c1: x - y >= -1, rg: 1 <= x + 3y <= 9; y integer."""
    m = new_model(env)
    assert lib.ZTRaddvar(m, 0, None, None, 3.0, 0.0, 10.0, b"C", b"x") == 0
    assert lib.ZTRaddvar(m, 0, None, None, 2.0, -5.0, INF, b"I", b"y") == 0
    assert lib.ZTRaddconstr(m, 2, ints([0, 1]), dbls([1, 1]), b"<", 4.0, b"c0") == 0
    assert lib.ZTRaddconstr(m, 2, ints([0, 1]), dbls([1, -1]), b">", -1.0, b"c1") == 0
    assert lib.ZTRsetobjective(m, -1, -1.0, 2, ints([0, 1]), dbls([3, 2]), 1, ints([0]), ints([0]), dbls([1.0])) == 0
    assert lib.ZTRupdatemodel(m) == 0
    return m


def read_back(env, path):
    m = C.c_void_p()
    rc = lib.ZTRreadmodel(env, str(path).encode(), C.byref(m))
    assert rc == 0, errmsg(env)
    return m


def rows(m):
    out = []
    i = 0
    nz = C.c_size_t()
    while lib.ZTRXgetconstrs(m, C.byref(nz), None, None, None, i, 1) == 0:
        beg = (C.c_size_t * 1)()
        ind, val = (C.c_int * max(nz.value, 1))(), (C.c_double * max(nz.value, 1))()
        lib.ZTRXgetconstrs(m, C.byref(nz), beg, ind, val, i, 1)
        out.append(sorted(zip(ind[: nz.value], val[: nz.value])))
        i += 1
    return out


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_model_file_round_trip(env, tmp_path, suffix):
    m = build(env)
    path = tmp_path / ("model" + suffix)
    assert lib.ZTRwrite(m, str(path).encode()) == 0, merrmsg(m)
    r = read_back(env, path)
    assert rows(r) == [[(0, 1.0), (1, 1.0)], [(0, 1.0), (1, -1.0)]]
    idx = C.c_int()
    assert lib.ZTRgetvarbyname(r, b"y", C.byref(idx)) == 0 and idx.value == 1
    n = C.c_int()
    assert lib.ZTRgetq(r, C.byref(n), None, None, None) == 0 and n.value == 1
    qr, qc, qv = ints([0]), ints([0]), dbls([0])
    assert lib.ZTRgetq(r, C.byref(n), qr, qc, qv) == 0 and qv[0] == pytest.approx(1.0)
    lib.ZTRfreemodel(r)
    lib.ZTRfreemodel(m)


@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_compressed_model_files(env, tmp_path, suffix):
    m = build(env)
    plain = tmp_path / ("m" + suffix)
    assert lib.ZTRwrite(m, str(plain).encode()) == 0
    gz = tmp_path / ("m" + suffix + ".gz")
    assert lib.ZTRwrite(m, str(gz).encode()) == 0, merrmsg(m)
    assert gzip.decompress(gz.read_bytes()) == plain.read_bytes()
    r = read_back(env, gz)
    assert len(rows(r)) == 2
    lib.ZTRfreemodel(r)
    assert lib.ZTRwrite(m, str(tmp_path / "m.mps.bz2").encode()) == ZTR_ERROR_NOT_SUPPORTED
    lib.ZTRfreemodel(m)


@pytest.mark.parametrize(
    "name,model,attr",
    [("a.mps", 1, 0), ("a.LP", 1, 0), ("a.mps.gz", 1, 0), ("dir.lp/a.sol", 0, 0), ("a.mst", 0, 1),
     ("a.bas", 0, 1), ("a.prm", 0, 0), ("a.json", 0, 0), ("noext", 0, 0)],
)
def test_file_kinds(name, model, attr):
    assert bool(lib.ZTRismodelfile(name.encode())) == bool(model)
    assert bool(lib.ZTRisattrfile(name.encode())) == bool(attr)
    assert lib.ZTRismodelfile(None) == 0 and lib.ZTRisattrfile(None) == 0


def test_write_errors(env, tmp_path):
    m = build(env)
    assert lib.ZTRwrite(m, None) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRwrite(m, str(tmp_path / "x.unknown").encode()) == ZTR_ERROR_INVALID_ARGUMENT
    assert "Unknown file type" in merrmsg(m)
    assert lib.ZTRwrite(m, str(tmp_path / "no" / "such" / "dir.mps").encode()) != 0
    assert lib.ZTRaddgenconstrExp(m, b"e", 0, 1, b"") == 0
    lib.ZTRupdatemodel(m)
    assert lib.ZTRwrite(m, str(tmp_path / "e.lp").encode()) == ZTR_ERROR_NOT_SUPPORTED
    lib.ZTRfreemodel(m)


def test_read_errors(env, tmp_path):
    m = C.c_void_p()
    assert lib.ZTRreadmodel(env, str(tmp_path / "missing.mps").encode(), C.byref(m)) == ZTR_ERROR_FILE_READ
    assert "missing.mps" in errmsg(env) and not m.value
    garbage = tmp_path / "bad.mps"
    garbage.write_text("this is not\nan mps file at all\n")
    assert lib.ZTRreadmodel(env, str(garbage).encode(), C.byref(m)) == ZTR_ERROR_FILE_READ
    assert lib.ZTRreadmodel(env, str(tmp_path / "x.txt").encode(), C.byref(m)) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRreadmodel(None, b"x.mps", C.byref(m)) == ZTR_ERROR_NULL_ARGUMENT


def test_file_name_is_taken_literally(env, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    m = build(env)
    name = "$(touch pwned) ~x*.lp"
    assert lib.ZTRwrite(m, name.encode()) == 0, merrmsg(m)
    assert (tmp_path / name).exists()
    assert not (tmp_path / "pwned").exists()
    lib.ZTRfreemodel(m)


def test_param_file_through_model(env, tmp_path):
    m = build(env)
    menv = lib.ZTRgetenv(m)
    lib.ZTRsetintparam(menv, b"Threads", 6)
    prm = tmp_path / "s.prm"
    assert lib.ZTRwrite(m, str(prm).encode()) == 0
    m2 = new_model(env)
    assert lib.ZTRread(m2, str(prm).encode()) == 0
    v = C.c_int()
    lib.ZTRgetintparam(lib.ZTRgetenv(m2), b"Threads", C.byref(v))
    assert v.value == 6
    lib.ZTRfreemodel(m)
    lib.ZTRfreemodel(m2)


def test_read_start_file(env, tmp_path):
    m = build(env)
    mst = tmp_path / "s.mst"
    mst.write_text("# start\nx 1.5\nunknown 3\n")
    assert lib.ZTRread(m, str(mst).encode()) == 0
    bad = tmp_path / "b.mst"
    bad.write_text("x notanumber\n")
    assert lib.ZTRread(m, str(bad).encode()) == ZTR_ERROR_FILE_READ
    assert lib.ZTRupdatemodel(m) == 0
    lib.ZTRfreemodel(m)
