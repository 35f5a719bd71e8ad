"""Public test models (Netlib and MIPLIB samples of a Debian package, which
scripts/setup.sh installs) written as LP and MPS and read again keep their
counts and optimum; those with a published optimum reach it."""

import os

import pytest

import ruzadeze
from ruzadeze import ZTR

SAMPLES = "/usr/share/coin/Data/Sample"

# Published optimal objective values.
PUBLISHED = {
    "afiro.mps": -464.7531428571,
    "brandy.mps": 1518.509896,
    "finnis.mps": 172791.0656,
    "p0033.mps": 3089.0,
    "p0548.mps": 8691.0,
    "exmip1.mps": 3.236842105,
}
# Small LPs, MIPs and a QP; ranges (exmip1), an objective constant (e226),
# an infeasible model (galenet), LP-format sources.
MODELS = sorted(PUBLISHED) + ["e226.mps", "galenet.mps", "share2qp.mps", "scOneInt.mps",
                              "nw460.mps", "exmip1.lp", "block_milp.lp"]

pytestmark = pytest.mark.skipif(not os.path.isdir(SAMPLES), reason="sample models not installed")

COUNTS = ("NumVars", "NumConstrs", "NumIntVars", "NumBinVars", "NumNZs", "NumQNZs")


def solved(path):
    m = ruzadeze.read(str(path))
    m.Params.OutputFlag = 0
    m.optimize()
    return m


@pytest.fixture(scope="module", params=MODELS)
def original(request):
    m = solved(os.path.join(SAMPLES, request.param))
    yield request.param, m
    m.dispose()


@pytest.mark.parametrize("name", sorted(PUBLISHED))
def test_published_optimum(name):
    m = solved(os.path.join(SAMPLES, name))
    try:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(PUBLISHED[name], rel=1e-8)
    finally:
        m.dispose()


@pytest.mark.parametrize("suffix", [".lp", ".mps", ".mps.gz"])
def test_round_trip_keeps_counts_and_optimum(original, tmp_path, suffix):
    name, m = original
    path = tmp_path / (name.split(".")[0] + suffix)
    m.write(str(path))
    back = solved(path)
    try:
        assert [back.getAttr(a) for a in COUNTS] == [m.getAttr(a) for a in COUNTS]
        assert (back.Status, back.ObjCon, back.ModelSense) == (m.Status, m.ObjCon, m.ModelSense)
        if m.Status == ZTR.OPTIMAL:
            assert back.ObjVal == pytest.approx(m.ObjVal, rel=1e-9, abs=1e-9)
    finally:
        back.dispose()
