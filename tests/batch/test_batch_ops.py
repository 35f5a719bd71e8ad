"""Batch attributes, equality, display, job actions and the JSON solution."""

import gzip
import json
import os

import pytest

from ruzadeze import _batch, _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.batchwork import wait_until_done

Batch = _batch.Batch
FREED = "Batch has already been freed"


def submitted(done=False):
    """A job submitted to the local store of the tests' data folder; with
    `done`, once a worker has completed it."""
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(obj=-1.0, name="x")
    y = m.addVar(obj=-2.0, name="y")
    m.addConstr(x + y <= 4)
    m.addConstr(y <= 3)
    bid = m.optimizeBatch()
    if done:
        with Batch(bid) as b:
            assert wait_until_done(b) == ZTR.BATCH_COMPLETED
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


def test_refused_actions_raise_with_the_batch_text():
    m, bid = submitted(done=True)
    with Batch(bid) as b:
        for action in (b.retry, b.abort):  # neither failed nor aborted; not in progress
            with pytest.raises(ZoltraError) as e:
                action()
            assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT and bid in e.value.message
    m.dispose()


def test_attribute_names_are_case_insensitive(job):
    m, bid, b = job
    assert b.BatchStatus == b.batchstatus == b.BATCHSTATUS  # the handle's copy, until update
    assert b.BatchStatus in (ZTR.BATCH_SUBMITTED, ZTR.BATCH_COMPLETED)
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
    m, bid = submitted(done=True)
    with Batch(bid) as b:
        assert b.BatchStatus == ZTR.BATCH_COMPLETED
        assert b.getJSONSolution()
        assert b.discard() is None
        for action in (b.getJSONSolution, b.update, b.abort, b.retry):
            with pytest.raises(ZoltraError) as e:
                action()
            assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
        # The job's status and error went with its data; its id stays.
        for name in ("BatchStatus", "BatchErrorCode", "BatchErrorMessage"):
            with pytest.raises(AttributeError, match=f"Batch {bid} has been discarded"):
                getattr(b, name)
        assert b.BatchID == bid
    with pytest.raises(ZoltraError) as e:
        Batch(bid)
    assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    m.dispose()


def test_a_handle_finds_its_job_discarded_by_another():
    m, bid = submitted(done=True)
    with Batch(bid) as b, Batch(bid) as other:
        other.discard()
        assert b.BatchStatus == ZTR.BATCH_COMPLETED  # as last read
        with pytest.raises(ZoltraError) as e:
            b.update()
        assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
        with pytest.raises(AttributeError, match="has been discarded"):
            b.BatchStatus
    m.dispose()


@pytest.mark.parametrize("kind", ["str", "bytes", "pathlike"])
def test_write_json_solution(tmp_path, kind):
    m, bid = submitted(done=True)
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


def test_write_json_solution_compressed(tmp_path):
    m, bid = submitted(done=True)
    with Batch(bid) as b:
        b.writeJSONSolution(str(tmp_path / "sol.json.gz"))
        with gzip.open(tmp_path / "sol.json.gz", "rt") as f:
            assert f.read() == b.getJSONSolution()
        with pytest.raises(ZoltraError) as e:
            b.writeJSONSolution(str(tmp_path / "sol.json.bz2"))
        assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert not (tmp_path / "sol.json.bz2").exists()
    m.dispose()
