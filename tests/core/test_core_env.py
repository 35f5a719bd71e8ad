"""Env, ParamClass and the default environment of ruzadeze._core."""

import ctypes
import math

import numpy as np
import pytest

from support import solverlib
from support.core import capsule, pointer
from ruzadeze._core import Env, ParamClass, zoltra
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

ENVS = 0  # handle kind of environments in the library's accounting


def freed_envs():
    return solverlib.handle_counts(ENVS)[1]


def test_new_env_fields(env):
    assert pointer(env._cenv)
    assert env._async_in_progress is False
    env._async_in_progress = True
    assert env._async_in_progress is True
    assert env._logcbdata.cmodel is None
    env._logcbdata.cmodel = "m"
    assert env._logcbdata.cmodel == "m"
    assert env._logcbdata.sync() is None
    # The SIGINT set-up depends on the runner's own handler; it is tested
    # in a child interpreter in test_core_signals.py.
    assert env._setup_nosignals() in (True, False)
    assert env._reset_nosignals() is None


def test_close_frees_own_env_once():
    before = freed_envs()
    e = Env()
    e.close()
    assert e._cenv is None and freed_envs() == before + 1
    e.close()
    e.dispose()
    assert freed_envs() == before + 1
    # The log record stays after close: the library may still hold its address.
    assert e._logcbdata is not None


def test_with_block_and_collection_free_the_env():
    before = freed_envs()
    with Env() as e:
        assert e._cenv is not None
    assert e._cenv is None
    Env()  # dropped at once
    assert freed_envs() == before + 2


def test_wrapped_env_is_never_freed():
    own = solverlib.new_env()
    before = freed_envs()
    w = Env(cenv=capsule(own.value))
    assert pointer(w._cenv) == own.value
    w.setParam("TimeLimit", 7)
    w.close()
    del w
    assert freed_envs() == before
    out = ctypes.c_double()
    assert solverlib.lib.ZTRgetdblparam(own, b"TimeLimit", ctypes.byref(out)) == 0 and out.value == 7
    solverlib.lib.ZTRfreeenv(own)


def test_wrapping_none_and_bad_capsules():
    assert Env(cenv=None)._cenv is None
    with pytest.raises(ValueError):
        Env(cenv=5)
    with pytest.raises(TypeError):
        Env(foo=1)


def test_empty_env_starts_later():
    e = Env(empty=True)
    e.setParam("OutputFlag", 0)
    assert e.start() is e
    e.close()


def test_log_file(tmp_path):
    path = tmp_path / "run.log"
    e = Env(str(path))
    e.setParam("TimeLimit", 3)
    e.close()
    assert "TimeLimit" in path.read_text()


def test_log_lines_reach_python_stdout(capsys):
    e = Env()
    e.setParam("TimeLimit", 12)
    e.close()
    assert "Set parameter TimeLimit to value 12" in capsys.readouterr().out


@pytest.mark.parametrize(
    "name, value, expected",
    [
        ("TimeLimit", 10, 10.0),
        ("timelimit", 2.5, 2.5),
        ("TimeLimit", float("inf"), 1e100),
        ("TimeLimit", "4.5", 4.5),
        ("Threads", 3, 3),
        ("Threads", 4.0, 4),
        ("threads", "2", 2),
        ("Threads", True, 1),
        ("OutputFlag", np.bool_(False), 0),
        ("OutputFlag", np.bool_(True), 1),
        ("LogFile", "", ""),
    ],
)
def test_set_and_get_param(env, name, value, expected):
    env.setParam(name, value)
    got = env.getParam(name)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize(
    "name, value, exc, text",
    [
        ("Threads", 2.5, TypeError, "Parameter Threads takes an integer value"),
        ("Threads", None, TypeError, "Parameter Threads takes an integer value"),
        ("TimeLimit", [1], TypeError, "Parameter TimeLimit takes a numeric value"),
        ("LogFile", 5, TypeError, "Parameter LogFile takes a string value"),
        (5, 1, TypeError, "Parameter name must be a string"),
    ],
)
def test_set_param_refuses_bad_values(env, name, value, exc, text):
    with pytest.raises(exc) as e:
        env.setParam(name, value)
    assert type(e.value) is exc and str(e.value) == text


def test_unknown_and_out_of_range_params(env):
    with pytest.raises(ZoltraError) as e:
        env.setParam("NoSuchParam", 1)
    assert e.value.errno == ZTR.Error.UNKNOWN_PARAMETER
    assert e.value.message == "Unknown parameter 'NoSuchParam'"
    with pytest.raises(ZoltraError) as e:
        env.setParam("TimeLimit", -1.0)
    assert e.value.errno != 0 and e.value.message  # the library's code and text
    with pytest.raises(ZoltraError) as e:
        env.setParam("Threads", 2**40)
    assert e.value.errno == ZTR.ERROR_VALUE_OUT_OF_RANGE


@pytest.mark.parametrize("name, value, text", [
    ("Threads", 2**63, "Value 9223372036854775808 out of range for parameter Threads"),
    ("Threads", -2**70, f"Value {-2**70} out of range for parameter Threads"),
    ("TimeLimit", 10**400, "Value out of range for parameter TimeLimit (beyond the largest double)"),
], ids=["2**63", "-2**70", "10**400"])
def test_values_beyond_the_machine_are_out_of_range(env, name, value, text):
    before = env.getParam(name)
    with pytest.raises(ZoltraError) as e:
        env.setParam(name, value)
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_VALUE_OUT_OF_RANGE, text)
    assert env.getParam(name) == before


def test_closed_env_refuses_parameter_work(env):
    env.close()
    for call in (lambda: env.setParam("TimeLimit", 1), env.resetParams, lambda: env.getParam("TimeLimit")):
        with pytest.raises(ZoltraError) as e:
            call()
        assert (e.value.errno, e.value.message) == (-1, "Environment is in invalid or closed state")


def test_reset_params(env):
    env.setParam("TimeLimit", 5)
    env.resetParams()
    assert env.getParam("TimeLimit") == 1e100


def test_paramlist_and_info(env):
    assert env._paramlist("timelimit") == ["TimeLimit"]
    assert "TimeLimit" in env._paramlist("*Limit")
    assert env._paramlist("Time?imit") == ["TimeLimit"]
    assert env._paramlist("nothing*") == []
    env.setParam("Threads", 2)
    info = env._getParamInfo("threads")
    assert info[0] == "Threads" and info[1] is int and info[2] == 2
    assert info[3] <= info[5] <= info[4]
    name, typ, value, lo, hi, dflt = env._getParamInfo("LogFile")
    assert (name, typ, value, lo, hi, dflt) == ("LogFile", str, "", None, None, "")
    with pytest.raises(ZoltraError):
        env._getParamInfo("Nope")


def test_read_and_write_params(env, tmp_path):
    path = tmp_path / "p.prm"
    env.setParam("TimeLimit", 9)
    env.writeParams(path)
    env.resetParams()
    env.readParams(str(path))
    assert env.getParam("TimeLimit") == 9
    with pytest.raises(ZoltraError):
        env.readParams(tmp_path / "missing.prm")
    with pytest.raises(ValueError):
        env.readParams("a\0b")


def test_paramclass_attribute_access(env):
    p = ParamClass(env)
    p.TimeLimit = 11
    assert p.timeLimit == 11.0 and env.getParam("TimeLimit") == 11.0
    assert p.updatemode == env.getParam("UpdateMode")
    p._mine = 3
    assert p._mine == 3 and p.__dict__["_mine"] == 3
    with pytest.raises(AttributeError) as e:
        p.NoSuchParam
    assert str(e.value) == "Unknown parameter 'NoSuchParam'"
    assert not hasattr(p, "_missing")
    with pytest.raises(ZoltraError):
        p.NoSuchParam = 1
    assert "TimeLimit" in dir(p)


def test_change_list_masks_credentials(env):
    p = ParamClass(env)
    env.resetParams()
    assert p._getChangeList() == "No parameter changes"
    env.setParam("TimeLimit", 10)
    env.setParam("ServerPassword", "hunter2")
    text = p._getChangeList()
    assert text.startswith("Parameter changes: ") and "TimeLimit=10.0" in text
    assert "ServerPassword=***" in text and "hunter2" not in text


def test_default_env_is_made_once():
    e = zoltra._getdefaultenv()
    assert isinstance(e, Env) and e is zoltra._getdefaultenv()
    assert e._cenv is not None


def test_closed_default_env_is_made_anew():
    old = zoltra._getdefaultenv()
    old.close()
    new = zoltra._getdefaultenv()
    assert new is not old and new._cenv is not None and new is zoltra._getdefaultenv()


def test_env_is_a_zoltra_error_source(env):
    with pytest.raises(ZoltraError) as e:
        env.readParams("/nonexistent/dir/p.prm")
    assert e.value.message == solverlib.errmsg(pointer(env._cenv))
    assert not math.isnan(e.value.errno)
