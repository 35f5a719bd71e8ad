"""ZoltraError: construction, message resolution, and the error-text functions."""

import copy
import pickle
import sys

import pytest

from ruzadeze import _basics, _exception
from ruzadeze._exception import ZoltraError

from support import solverlib
from support.capi import TO_OBJECT, capi_function, capsule_name, run_fresh

env_text = capi_function(_exception, "_get_env_errormsg_string", TO_OBJECT)
model_text = capi_function(_exception, "_get_model_errormsg_string", TO_OBJECT)


def test_class_shape():
    assert ZoltraError.__bases__ == (Exception,)
    assert ZoltraError.__module__ == "ruzadeze._exception"
    assert ZoltraError.__doc__ == "Zoltra exception class"
    own = [n for n in vars(ZoltraError) if n in ("_get_message", "_set_message", "message", "__init__", "__str__")]
    assert own == ["_get_message", "_set_message", "message", "__init__", "__str__"]
    assert isinstance(vars(ZoltraError)["message"], property)


def test_table_order_and_signature_texts():
    assert list(_exception.__capi__) == ["_get_env_errormsg_string", "_get_model_errormsg_string"]
    assert {capsule_name(c) for c in _exception.__capi__.values()} == {b"PyObject *(void *)"}


def test_second_initialisation_is_refused():
    out = run_fresh(
        """
        import importlib.util
        from ruzadeze import _basics, _exception
        spec = importlib.util.find_spec("ruzadeze._exception")
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        except RuntimeError as e:
            print(e)
        """
    )
    assert out == "Module '_exception' has already been imported. Re-initialisation is not supported."


def test_from_text():
    e = ZoltraError(5, "some text")
    assert (e.errno, e.message, str(e), e.args) == (5, "some text", "some text", (5, "some text"))
    assert repr(e) == "ZoltraError(5, 'some text')"
    assert vars(e) == {"errno": 5, "_message": "some text"}
    e = ZoltraError(errno="any", argument="kw")
    assert (e.errno, e.args) == ("any", ("any", "kw"))


class Text(str):
    pass


def test_str_subclass_is_kept_as_is():
    t = Text("sub")
    assert ZoltraError(1, t).message is t


@pytest.mark.parametrize("argument", [42, None, 2.5, object(), b"bytes"])
def test_other_arguments_give_empty_message(argument):
    e = ZoltraError(-1, argument)
    assert e.message == "" and e.args == (-1, "")


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((1, "a", 2), {}), ((1,), {"message": "a"})])
def test_exactly_two_arguments(args, kwargs):
    with pytest.raises(TypeError):
        ZoltraError(*args, **kwargs)


def test_message_property():
    e = ZoltraError(3, "a")
    e.message = "b"
    assert (str(e), e._message, e.args) == ("b", "b", (3, "a"))
    assert e._get_message() == "b"
    assert e._set_message("c") is None and str(e) == "c"
    e.message = 7
    with pytest.raises(TypeError):
        str(e)
    with pytest.raises(AttributeError):
        del e.message


@pytest.mark.parametrize("clone", [copy.copy, copy.deepcopy, lambda e: pickle.loads(pickle.dumps(e))])
def test_copy_and_pickle_rebuild_from_args(clone):
    e = ZoltraError(10001, "out of memory")
    c = clone(e)
    assert type(c) is ZoltraError
    assert (c.errno, c.message, c.args) == (10001, "out of memory", e.args)


def test_raise_and_catch():
    with pytest.raises(ZoltraError) as info:
        raise ZoltraError(7, "x")
    assert info.value.errno == 7


def test_resolver_is_looked_up_at_each_construction(monkeypatch):
    monkeypatch.setattr(_exception, "_errormsg_from_object", lambda argument: "patched " + str(argument))
    assert ZoltraError(1, 5).message == "patched 5"


def test_resolver_takes_one_argument():
    assert _exception._errormsg_from_object(argument="t") == "t"
    with pytest.raises(TypeError):
        _exception._errormsg_from_object()


# ---- model sources -------------------------------------------------------------

class Handle:
    """Any object with a model capsule in `_cmodel`."""

    def __init__(self, cmodel):
        self._cmodel = cmodel


wrap = capi_function(_basics, "_wrapptr", TO_OBJECT)


@pytest.fixture
def env():
    e = solverlib.new_env()
    yield e
    solverlib.lib.ZTRfreeenv(e)


@pytest.fixture
def failed_model(env):
    """A model whose last solver call failed, so it has an error text."""
    m = solverlib.new_model(env)
    assert solverlib.lib.ZTRdelvars(m, 1, solverlib.ints([5])) != 0
    yield m
    solverlib.lib.ZTRfreemodel(m)


def test_model_source_gives_model_error_text(failed_model):
    text = solverlib.merrmsg(failed_model)
    assert text
    e = ZoltraError(9, Handle(wrap(failed_model.value)))
    assert e.message == text and e.args == (9, text)
    assert model_text(failed_model.value) == text


def test_freed_model_source_still_gets_a_message():
    text = solverlib.lib.ZTRgetmerrormsg(None).decode()
    assert ZoltraError(1, Handle(None)).message == text
    assert model_text(None) == text


def test_cmodel_not_a_capsule_raises_value_error():
    with pytest.raises(ValueError):
        ZoltraError(1, Handle(5))


class Raising:
    def __init__(self, exc):
        self.exc = exc

    @property
    def _cmodel(self):
        raise self.exc


def test_cmodel_lookup_errors():
    assert ZoltraError(1, Raising(AttributeError("no"))).message == ""
    with pytest.raises(KeyError):
        ZoltraError(1, Raising(KeyError("boom")))


def test_env_text_replaces_invalid_utf8(env):
    assert solverlib.lib.ZTRsetintparam(env, b"No\xffSuchParam", 1) != 0
    raw = solverlib.lib.ZTRgeterrormsg(env)
    assert env_text(env.value) == raw.decode("utf-8", "replace")
    assert b"\xff" in raw and "\ufffd" in env_text(env.value)


# ---- an unimportable sibling must not replace the error ---------------------------

@pytest.mark.parametrize("blocked", ["ruzadeze._batch", "ruzadeze._core"])
def test_unimportable_sibling_does_not_replace_the_error(monkeypatch, blocked):
    monkeypatch.setitem(sys.modules, blocked, None)  # import raises ImportError
    e = ZoltraError(3, "the real error")
    assert (e.errno, e.message) == (3, "the real error")
    assert ZoltraError(4, Handle(None)).errno == 4
    assert ZoltraError(5, 42).message == ""


# ---- environment sources ---------------------------------------------------------

@pytest.fixture
def core():
    from ruzadeze import _core

    return _core


def test_environment_without_handle(core):
    assert ZoltraError(2, core.Env(cenv=None)).message == "Failed to create environment"


def test_environment_source_gives_its_error_text(core, env):
    source = core.Env(cenv=wrap(env.value))
    assert solverlib.lib.ZTRsetintparam(env, b"NoSuchParam", 1) != 0
    assert ZoltraError(7, source).message == solverlib.errmsg(env)


def test_environment_handle_not_a_capsule(core):
    source = core.Env(cenv=None)
    source._cenv = 5
    with pytest.raises(ValueError):
        ZoltraError(1, source)
