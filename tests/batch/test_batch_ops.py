"""Batch attributes, equality, display, job actions and the JSON solution."""

import json
import os

import pytest

from ruzadeze import _batch, _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

Batch = _batch.Batch
FREED = "Batch has already been freed"


def submitted(hook=2):
    """A submitted job: hook 2 keeps it submitted, 0 solves it at the next refresh."""
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("BatchTestHook", hook)
    x = m.addVar(obj=-1.0, name="x")
    y = m.addVar(obj=-2.0, name="y")
    m.addConstr(x + y <= 4)
    m.addConstr(y <= 3)
    bid = m.optimizeBatch()
    return m, bid


@pytest.fixture
def job():
    m, bid = submitted()
    b = Batch(bid)
    yield m, bid, b
    b.dispose()
    m.dispose()


def zoltra(excinfo, code, message=None):
    assert type(excinfo.value) is ZoltraError
    assert excinfo.value.errno == code
    if message is not None:
        assert excinfo.value.message == message


def solution_of(text):
    data = json.loads(text)
    data["SolutionInfo"].pop("Runtime", None)
    return data


def test_job_goes_from_submitted_to_completed_and_matches_the_model():
    m, bid = submitted()
    with Batch(bid) as b:
        assert b.BatchStatus == ZTR.BATCH_SUBMITTED
        assert b.BatchID == bid
        with pytest.raises(ZoltraError) as e:
            b.getJSONSolution()  # nothing stored before completion
        assert e.value.errno != 0
        assert b.abort() is None
        assert b.BatchStatus == ZTR.BATCH_SUBMITTED  # the local copy waits for update
        assert b.update() is None
        assert b.BatchStatus == ZTR.BATCH_ABORTED
        assert b.retry() is None
        b.update()
        assert b.BatchStatus == ZTR.BATCH_COMPLETED
        text = b.getJSONSolution()
    m.optimize()
    assert solution_of(text) == solution_of(m.getJSONSolution())
    assert solution_of(text)["SolutionInfo"]["ObjVal"] == -7.0
    m.dispose()


def test_refused_actions_raise_with_the_batch_text(job):
    m, bid, b = job
    with pytest.raises(ZoltraError) as e:
        b.retry()  # not aborted or failed
    assert e.value.errno != 0 and bid in e.value.message


def test_attribute_names_are_case_insensitive(job):
    m, bid, b = job
    assert b.BatchStatus == b.batchstatus == b.BATCHSTATUS == ZTR.BATCH_SUBMITTED
    assert type(b.BatchErrorCode) is int and b.BatchErrorMessage == ""
    with pytest.raises(AttributeError) as e:
        b.NoSuchThing
    assert "nosuchthing" in str(e.value).lower()
    with pytest.raises(AttributeError):
        b._unknown  # "_" names are not exempt from the library lookup


def test_assignment(job):
    m, bid, b = job
    with pytest.raises(AttributeError) as e:
        b.BatchID = "x"
    assert type(e.value) is AttributeError and str(e.value) == "Attribute 'BatchID' cannot be set"
    with pytest.raises(AttributeError) as e:
        b.batchStatus = 1
    assert str(e.value) == "Attribute 'batchStatus' cannot be set"
    with pytest.raises(AttributeError):
        b.Unknown = 1
    b._mine = 1
    assert b._mine == 1 and b.__dict__["_mine"] == 1
    assert "BatchID" not in b.__dict__
    with pytest.raises(IndexError):
        setattr(b, "", 1)


def test_disposed_batch(job):
    m, bid, b = job
    b.dispose()
    for read in (lambda: b.BatchStatus, lambda: hasattr(b, "BatchStatus")):
        with pytest.raises(ZoltraError) as e:
            read()
        zoltra(e, 0, FREED)
    with pytest.raises(ZoltraError) as e:
        b.BatchID = "x"
    zoltra(e, 0, FREED)
    b._later = 1
    assert b._later == 1
    assert repr(b) == "<ruzadeze.Batch, invalid or closed state>"
    for action in (b.abort, b.retry, b.discard, b.update, b.getJSONSolution):
        with pytest.raises(ZoltraError) as e:
            action()
        assert e.value.errno != 0 and e.value.message == "Failed to create batch request"
    with pytest.raises(TypeError):
        b.writeJSONSolution(5)  # before the library is reached
    names = dir(b)
    assert "abort" in names and "_cbatch" in names and "BatchID" not in names


def test_dir_eq_repr_hash(job):
    m, bid, b = job
    names = dir(b)
    assert names == sorted(set(names))
    for n in ("BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus", "abort", "dispose",
              "getJSONSolution", "__init__", "_cbatch", "_cenv", "_uenv"):
        assert n in names
    assert repr(b) == f"<ruzadeze.Batch, ID {bid}>"
    with Batch(bid) as b2:
        assert (b == b2) is True and (b != b2) is False
    assert (b == 5) is False
    with pytest.raises(TypeError):
        hash(b)
    other_m, other_bid = submitted()
    with Batch(other_bid) as b3:
        assert b != b3
        b3.dispose()
        with pytest.raises(ZoltraError) as e:
            b == b3
        zoltra(e, 0, FREED)
    other_m.dispose()


def test_discard_drops_the_solution():
    m, bid = submitted(hook=0)
    with Batch(bid) as b:
        assert b.BatchStatus == ZTR.BATCH_COMPLETED
        assert b.getJSONSolution()
        assert b.discard() is None
        with pytest.raises(ZoltraError) as e:
            b.getJSONSolution()
        assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    with pytest.raises(ZoltraError) as e:
        Batch(bid)
    assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    m.dispose()


@pytest.mark.parametrize("kind", ["str", "bytes", "pathlike"])
def test_write_json_solution(tmp_path, kind):
    m, bid = submitted(hook=0)
    target = tmp_path / "sol.json"
    name = {"str": str(target), "bytes": os.fsencode(target), "pathlike": target}[kind]
    with Batch(bid) as b:
        b.writeJSONSolution(name)
        assert target.read_text() == b.getJSONSolution()
        with pytest.raises(ValueError):
            b.writeJSONSolution(str(tmp_path / "a.json\0b"))
        with pytest.raises(ZoltraError) as e:
            b.writeJSONSolution(str(tmp_path / "missing" / "x.json"))
        assert e.value.errno != 0
    assert not (tmp_path / "a.json").exists()
    m.dispose()
