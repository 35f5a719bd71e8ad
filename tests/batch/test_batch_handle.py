"""Batch: opening a job by its identifier, and the lifetime of the handle."""

import ctypes
import gc

import pytest

from ruzadeze import _basics, _batch, _core, _exception
from ruzadeze._exception import ZoltraError
from support import solverlib
from support.capi import TO_OBJECT, capi_function, capsule_name, capsule_pointer, run_fresh

Batch = _batch.Batch
BATCHES = 2  # handle kind of batches in the library's accounting
wrap = capi_function(_basics, "_wrapptr", TO_OBJECT)
env_text = capi_function(_exception, "_get_env_errormsg_string", TO_OBJECT)

solverlib.lib.ZTRoptimizebatch.restype = ctypes.c_int
solverlib.lib.ZTRoptimizebatch.argtypes = [ctypes.c_void_p, ctypes.c_char_p]


def counts():
    created, freed, _ = solverlib.handle_counts(BATCHES)
    return created, freed


@pytest.fixture(scope="module")
def job_id():
    """The identifier of a job submitted from a small model."""
    env = solverlib.new_env()
    model = solverlib.new_model(env)
    lib = solverlib.lib
    assert lib.ZTRaddvar(model, 0, None, None, 1.0, 0.0, 1.0, b"C", b"x") == 0
    assert lib.ZTRupdatemodel(model) == 0
    buf = ctypes.create_string_buffer(512)
    assert lib.ZTRoptimizebatch(model, buf) == 0, solverlib.merrmsg(model)
    yield buf.value.decode()
    lib.ZTRfreemodel(model)
    lib.ZTRfreeenv(env)


class Id:
    """An identifier object: the job is named by its str()."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text


def test_open_in_default_environment(job_id):
    b = Batch(job_id)
    try:
        default = _core.zoltra._getdefaultenv()
        assert b._uenv is default
        assert capsule_name(b._cbatch) is None and capsule_pointer(b._cbatch)
        assert b._cenv is None or capsule_name(b._cenv) is None
        assert set(vars(b)) == {"_cbatch", "_cenv", "_uenv"}
    finally:
        b.dispose()


def test_identifier_is_str_of_the_object(job_id):
    env = _core.Env()
    b = Batch(batchID=Id(job_id), env=env)
    assert b._uenv is env
    b.dispose()


def test_unknown_identifier_raises_with_environment_text():
    env = _core.zoltra._getdefaultenv()
    before = counts()
    with pytest.raises(ZoltraError) as info:
        Batch("no-such-job")
    assert info.value.errno != 0
    assert info.value.message == env_text(capsule_pointer(env._cenv))
    gc.collect()  # the discarded object frees nothing
    assert counts() == before


def test_embedded_null_byte_is_refused_before_the_library(job_id):
    before = counts()
    with pytest.raises(ValueError) as info:
        Batch(job_id + "\0x")
    assert str(info.value) == "embedded null byte"
    assert counts() == before


def test_dispose_frees_once(job_id):
    created, freed = counts()
    b = Batch(job_id)
    assert counts() == (created + 1, freed)
    assert b.dispose() is None
    assert (b._cbatch, b._cenv, b._uenv) == (None, None, None)
    assert b.dispose() is None and b.close() is None
    del b
    gc.collect()
    assert counts() == (created + 1, freed + 1)


def test_with_block_binds_and_disposes(job_id):
    created, freed = counts()
    with Batch(job_id) as b:
        assert isinstance(b, Batch) and b._cbatch is not None
    assert b._cbatch is None and counts() == (created + 1, freed + 1)
    with pytest.raises(KeyError):
        with Batch(job_id) as b:
            raise KeyError("inside")
    assert b._cbatch is None and counts() == (created + 2, freed + 2)
    # It never swallows an exception: None, as its type says.
    assert Batch.__exit__(b, None, None, None) is None


def test_collection_frees_the_handle(job_id):
    created, freed = counts()
    Batch(job_id)
    gc.collect()
    assert counts() == (created + 1, freed + 1)


def test_opening_again_frees_the_held_handle(job_id):
    created, freed = counts()
    b = Batch(job_id)
    b.__init__(job_id)
    assert counts() == (created + 2, freed + 1)
    b.dispose()
    assert counts() == (created + 2, freed + 2)


def test_new_presets_cbatch_only():
    before = counts()
    b = Batch.__new__(Batch, "ignored", env=None)
    assert vars(b) == {"_cbatch": None}
    b.dispose()
    assert vars(b) == {"_cbatch": None, "_cenv": None, "_uenv": None}
    assert counts() == before


@pytest.mark.parametrize(
    "env, exc",
    [(object(), AttributeError), (type("E", (), {"_cenv": 5})(), ValueError)],
)
def test_bad_environment(job_id, env, exc):
    with pytest.raises(exc):
        Batch(job_id, env)


@pytest.mark.bad_frees
def test_free_failure_raises_and_counts_as_freed():
    b = Batch.__new__(Batch)
    b._cbatch = wrap(0x5150)  # not a handle the library gave out
    with pytest.raises(ZoltraError) as info:
        b.dispose()
    assert info.value.message == "Failed to create batch request"
    assert b._cbatch is None
    b.dispose()


def test_subclass_overrides_are_honoured(job_id):
    seen = []

    class Logged(Batch):
        def dispose(self):
            seen.append("dispose")
            return super().dispose()

    b = Logged(job_id)
    with b:
        pass
    assert seen == ["dispose"]  # __exit__ -> close -> dispose
    b.close()
    assert len(seen) == 2
    del b
    gc.collect()
    assert len(seen) == 3  # __del__


def test_batch_as_error_source(job_id):
    b = Batch(job_id)
    if b._cenv is not None:
        assert ZoltraError(1, b).message == env_text(capsule_pointer(b._cenv))
    b.dispose()
    assert ZoltraError(1, b).message == "Failed to create batch request"


def test_unopened_batch_without_cenv_field_as_error_source():
    # Opening failed: the object has no _cenv field, and reading it goes to
    # the batch's attribute routing, which finds no open batch.
    with pytest.raises(ZoltraError) as e:
        ZoltraError(1, Batch.__new__(Batch))
    assert (e.value.errno, e.value.message) == (0, "Batch has already been freed")


def test_second_initialisation_is_refused():
    out = run_fresh(
        """
        import importlib.util
        from ruzadeze import _batch
        spec = importlib.util.find_spec("ruzadeze._batch")
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        except RuntimeError as e:
            print(e)
        """
    )
    assert out == "Module '_batch' has already been imported. Re-initialisation is not supported."
