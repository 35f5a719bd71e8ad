"""Parameters of a model (setParam, resetParams) and reading files into it."""

import pathlib

import pytest

from support import solverlib
from ruzadeze._core import Env
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model


class Recorder:
    """Stands in for an environment wrapper or a log record; notes each call."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        return lambda *args: self.calls.append((name, args))


def test_set_and_reset_params(md):
    assert md.setParam("NodeLimit", 100) is None
    assert md.params.NodeLimit == 100
    assert md.resetParams() is None
    assert md.params.NodeLimit != 100


def test_params_reach_the_models_own_environment():
    env = Env()
    try:
        m = Model(env=env)
        try:
            m.setParam("NodeLimit", 100)
            fresh = Model(env=env)
            try:
                assert fresh.params.NodeLimit != 100   # the user's environment is untouched
            finally:
                fresh.dispose()
        finally:
            m.dispose()
    finally:
        env.dispose()


def test_params_forwarded_unchanged(md):
    real = md._env
    rec = Recorder()
    md._env = rec
    try:
        md.setParam("NodeLimit", 100)
        md.resetParams()
        md.setParam(paramname="Anything", newval=None)
    finally:
        md._env = real
    assert rec.calls == [("setParam", ("NodeLimit", 100)), ("resetParams", ()),
                         ("setParam", ("Anything", None))]


def test_param_errors_pass_through(md):
    with pytest.raises(ZoltraError) as e:
        md.setParam("NoSuchParameter", 1)
    assert "NoSuchParameter" in e.value.message


@pytest.fixture
def param_file(tmp_path):
    env = solverlib.new_env(NodeLimit=42.0)
    try:
        path = tmp_path / "settings.prm"
        assert solverlib.lib.ZTRwriteparams(env, str(path).encode()) == 0
    finally:
        solverlib.lib.ZTRfreeenv(env)
    return path


@pytest.mark.parametrize("as_type", [str, pathlib.Path, lambda p: str(p).encode()])
def test_read_parameter_file(md, param_file, as_type):
    real = md._env._logcbdata
    rec = Recorder()
    md._env._logcbdata = rec
    try:
        assert md.read(as_type(param_file)) is None
    finally:
        md._env._logcbdata = real
    assert md.params.NodeLimit == 42
    assert rec.calls == [("sync", ())]


def test_read_failures(md, tmp_path):
    real = md._env._logcbdata
    rec = Recorder()
    md._env._logcbdata = rec
    try:
        with pytest.raises(TypeError):
            md.read(5)
        with pytest.raises(ZoltraError) as e:
            md.read(str(tmp_path / "missing.prm"))
        assert e.value.errno != 0
        assert e.value.message
        with pytest.raises(ZoltraError):
            md.read(str(tmp_path / "whatever.unknownsuffix"))
        with pytest.raises(ValueError) as e:
            md.read(str(tmp_path / "settings.prm") + "\0.mst")
        assert str(e.value) == "embedded null byte"
    finally:
        md._env._logcbdata = real
    assert rec.calls == []          # no resynchronisation after a failed read


def test_read_on_freed_model(param_file):
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.read(str(param_file))
    assert e.value.errno != 0


# The library reads texts up to their first NUL: a value, name or path with
# one inside must be refused, never cut short to another value or file.
@pytest.mark.parametrize("call", [
    lambda m: m.setParam("LogFile", "kept\0lost.log"),
    lambda m: setattr(m.Params, "LogFile", "kept\0lost.log"),
    lambda m: m.setParam("LogFile\0Junk", "kept.log"),
    lambda m: m.setParam("TimeLimit", "5\0junk"),
    lambda m: m.writeTuneResult(0, "kept\0lost.prm"),
], ids=["value", "params-attribute", "name", "number-as-text", "tune-result-path"])
def test_texts_with_nul_are_refused(call):
    with Model() as m:
        m.Params.OutputFlag = 0
        with pytest.raises(ValueError, match="^embedded null byte$"):
            call(m)
        assert m.Params.LogFile == ""
        assert m.Params.TimeLimit == 1e100


def test_read_model_path_with_nul_is_refused(tmp_path):
    import ruzadeze
    path = tmp_path / "kept.lp"
    path.write_text("Minimize\n obj: x\nEnd\n")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        ruzadeze.read(str(path) + "\0.mps")
