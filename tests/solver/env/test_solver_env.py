import ctypes as C

import pytest

from support.solverlib import LOGCB, errmsg, handle_counts, lib, new_env, new_model

ZTR_ERROR_NULL_ARGUMENT = 7002
ZTR_ERROR_INVALID_ARGUMENT = 7003
ZTR_ERROR_UNKNOWN_PARAMETER = 7007
ZTR_ERROR_VALUE_OUT_OF_RANGE = 7008
ZTR_ERROR_FILE_READ = 7011


@pytest.fixture
def env():
    e = new_env()
    yield e
    lib.ZTRfreeenv(e)


class Lines:
    """A log callback collecting the lines it receives."""

    def __init__(self):
        self.lines = []
        self.cb = LOGCB(self._receive)

    def _receive(self, msg, usrdata):
        self.lines.append(msg.decode())
        return 0


def test_null_and_freed_handles_give_codes_and_texts():
    assert lib.ZTRgeterrormsg(None)  # never NULL
    assert lib.ZTRgetmerrormsg(None)
    assert lib.ZTRstartenv(None) == ZTR_ERROR_NULL_ARGUMENT
    v = C.c_int()
    assert lib.ZTRgetintparam(None, b"OutputFlag", C.byref(v)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRmsg(None, b"x\n") == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRemptyenv(None) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgetenv(None) is None
    m = C.c_void_p()
    assert lib.ZTRnewmodel(None, C.byref(m), b"", 0, None, None, None, None, None) == ZTR_ERROR_NULL_ARGUMENT
    assert not m.value
    e = new_env()
    lib.ZTRfreeenv(e)
    # A freed handle is refused, not dereferenced.
    assert lib.ZTRgetintparam(e, b"OutputFlag", C.byref(v)) == ZTR_ERROR_NULL_ARGUMENT
    assert lib.ZTRgeterrormsg(e)


@pytest.mark.bad_frees
def test_handle_counts_balance():
    c0, f0, b0 = handle_counts(0)
    mc0, mf0, mb0 = handle_counts(1)
    e = new_env()
    m = new_model(e)
    lib.ZTRfreemodel(m)
    lib.ZTRfreeenv(e)
    lib.ZTRfreeenv(e)  # second free: unknown handle
    c1, f1, b1 = handle_counts(0)
    mc1, mf1, mb1 = handle_counts(1)
    # the model's own env is made and freed with it
    assert (c1 - c0, f1 - f0, b1 - b0) == (2, 2, 1)
    assert (mc1 - mc0, mf1 - mf0, mb1 - mb0) == (1, 1, 0)


def test_unstarted_env_refuses_models():
    e = C.c_void_p()
    assert lib.ZTRemptyenv(C.byref(e)) == 0
    m = C.c_void_p()
    assert lib.ZTRnewmodel(e, C.byref(m), b"", 0, None, None, None, None, None) != 0
    assert "not started" in errmsg(e)
    lib.ZTRfreeenv(e)


@pytest.mark.parametrize(
    "name,value,code",
    [
        ("NoSuchParam", "1", ZTR_ERROR_UNKNOWN_PARAMETER),
        ("OutputFlag", "2", ZTR_ERROR_VALUE_OUT_OF_RANGE),
        ("Threads", "1.5", ZTR_ERROR_INVALID_ARGUMENT),
        ("TimeLimit", "abc", ZTR_ERROR_INVALID_ARGUMENT),
        ("TimeLimit", "-1", ZTR_ERROR_VALUE_OUT_OF_RANGE),
        ("MIPGap", "nan", ZTR_ERROR_INVALID_ARGUMENT),
    ],
)
def test_setparam_refusals(env, name, value, code):
    assert lib.ZTRsetparam(env, name.encode(), value.encode()) == code
    assert errmsg(env)


def test_params_by_type_case_insensitive_and_info(env):
    assert lib.ZTRgetparamtype(env, b"timelimit") == 2
    assert lib.ZTRgetparamtype(env, b"THREADS") == 1
    assert lib.ZTRgetparamtype(env, b"logfile") == 3
    assert lib.ZTRgetparamtype(env, b"bogus") == -1
    assert lib.ZTRsetparam(env, b"timelimit", b"inf") == 0
    assert lib.ZTRsetparam(env, b"mipgap", b" 0.25 ") == 0
    d = C.c_double()
    assert lib.ZTRgetdblparam(env, b"MIPGap", C.byref(d)) == 0 and d.value == 0.25
    assert lib.ZTRsetintparam(env, b"TimeLimit", 5) == 0  # ints go into doubles
    val, lo, hi, dflt = (C.c_double() for _ in range(4))
    assert lib.ZTRgetdblparaminfo(env, b"TimeLimit", C.byref(val), C.byref(lo), C.byref(hi), C.byref(dflt)) == 0
    assert (val.value, lo.value, hi.value, dflt.value) == (5.0, 0.0, 1e100, 1e100)
    iv, ilo, ihi, idf = (C.c_int() for _ in range(4))
    assert lib.ZTRgetintparaminfo(env, b"UpdateMode", C.byref(iv), C.byref(ilo), C.byref(ihi), C.byref(idf)) == 0
    assert (iv.value, ilo.value, ihi.value, idf.value) == (1, 0, 1, 1)
    # wrong typed getter
    assert lib.ZTRgetintparam(env, b"TimeLimit", C.byref(iv)) == ZTR_ERROR_INVALID_ARGUMENT
    assert lib.ZTRresetparams(env) == 0
    assert lib.ZTRgetdblparam(env, b"MIPGap", C.byref(d)) == 0 and d.value == 1e-4
    n = lib.ZTRgetnumparams(env)
    assert n > 40
    nm = C.c_char_p()
    names = set()
    for i in range(n):
        assert lib.ZTRgetparamname(env, i, C.byref(nm)) == 0
        names.add(nm.value.decode())
    assert {"OutputFlag", "CSAuthToken", "ServerPassword", "UpdateMode"} <= names
    assert lib.ZTRgetparamname(env, n, C.byref(nm)) != 0


_TYPED_READERS = {
    "int": lambda env, name: lib.ZTRgetintparam(env, name, C.byref(C.c_int())),
    "dbl": lambda env, name: lib.ZTRgetdblparam(env, name, C.byref(C.c_double())),
    "str": lambda env, name: lib.ZTRgetstrparam(env, name, C.create_string_buffer(512)),
    "intinfo": lambda env, name: lib.ZTRgetintparaminfo(env, name, None, None, None, None),
    "dblinfo": lambda env, name: lib.ZTRgetdblparaminfo(env, name, None, None, None, None),
    "strinfo": lambda env, name: lib.ZTRgetstrparaminfo(env, name, None, None),
}


@pytest.mark.parametrize("reader,name,text", [
    ("int", b"TimeLimit", "Parameter TimeLimit is not an integer parameter"),
    ("intinfo", b"logfile", "Parameter LogFile is not an integer parameter"),
    ("dbl", b"Threads", "Parameter Threads is not a double parameter"),
    ("dblinfo", b"LogFile", "Parameter LogFile is not a double parameter"),
    ("str", b"TimeLimit", "Parameter TimeLimit is not a string parameter"),
    ("strinfo", b"threads", "Parameter Threads is not a string parameter"),
])
def test_typed_readers_refuse_another_type(env, reader, name, text):
    assert _TYPED_READERS[reader](env, name) == ZTR_ERROR_INVALID_ARGUMENT
    assert errmsg(env) == text


@pytest.mark.parametrize("getter,name", [
    (lib.ZTRgetintparam, b"LogFile"), (lib.ZTRgetdblparam, b"Threads"), (lib.ZTRgetstrparam, b"Threads"),
])
def test_typed_getters_check_the_result_pointer_before_the_type(env, getter, name):
    assert getter(env, name, None) == ZTR_ERROR_NULL_ARGUMENT
    assert errmsg(env) == "No result pointer given"


def test_model_env_is_a_copy(env):
    assert lib.ZTRsetintparam(env, b"Threads", 3) == 0
    m = new_model(env)
    menv = lib.ZTRgetenv(m)
    v = C.c_int()
    assert lib.ZTRgetintparam(menv, b"Threads", C.byref(v)) == 0 and v.value == 3
    assert lib.ZTRsetintparam(menv, b"Threads", 7) == 0
    assert lib.ZTRgetintparam(env, b"Threads", C.byref(v)) == 0 and v.value == 3
    # freeing a library-owned env does nothing
    lib.ZTRfreeenv(menv)
    assert lib.ZTRgetintparam(menv, b"Threads", C.byref(v)) == 0 and v.value == 7
    lib.ZTRfreemodel(m)


def test_log_rule_callbacks_and_set_parameter_lines(env, capfd):
    env_lines, model_lines = Lines(), Lines()
    assert lib.ZTRsetlogcallbackfuncenv(env, env_lines.cb, None) == 0
    assert lib.ZTRsetintparam(env, b"Threads", 2) == 0
    assert env_lines.lines == ["Set parameter Threads to value 2\n"]
    assert lib.ZTRsetintparam(env, b"Threads", 2) == 0  # unchanged: no line
    assert len(env_lines.lines) == 1
    m = new_model(env)
    menv = lib.ZTRgetenv(m)
    lib.ZTRmsg(menv, b"via env cb\n")
    assert env_lines.lines[-1] == "via env cb\n"
    assert lib.ZTRsetlogcallbackfunc(m, model_lines.cb, None) == 0
    lib.ZTRmsg(menv, b"hello\n")
    assert model_lines.lines == ["hello\n"]
    assert env_lines.lines[-1] == "via env cb\n"
    lib.ZTRsetintparam(menv, b"LogToConsole", 0)
    lib.ZTRmsg(menv, b"hidden\n")
    assert "hidden\n" not in model_lines.lines
    lib.ZTRfreemodel(m)
    # With a callback nothing reaches stdout.
    out = capfd.readouterr().out
    assert "hello" not in out and "Threads" not in out


def test_log_without_callback_goes_to_stdout_and_output_flag_silences(env, capfd):
    lib.ZTRmsg(env, b"to stdout\n")
    assert "to stdout" in capfd.readouterr().out
    lib.ZTRsetintparam(env, b"OutputFlag", 0)
    lib.ZTRmsg(env, b"silent\n")
    assert "silent" not in capfd.readouterr().out


def test_logfile_receives_lines(tmp_path, capfd):
    path = tmp_path / "run.log"
    e = C.c_void_p()
    assert lib.ZTRloadenv(C.byref(e), str(path).encode()) == 0
    lib.ZTRsetintparam(e, b"LogToConsole", 0)
    lib.ZTRmsg(e, b"into file\n")
    lib.ZTRfreeenv(e)
    text = path.read_text()
    assert "into file\n" in text
    assert "into file" not in capfd.readouterr().out


def test_secrets_never_logged_or_written(env, tmp_path):
    lines = Lines()
    lib.ZTRsetlogcallbackfuncenv(env, lines.cb, None)
    assert lib.ZTRsetstrparam(env, b"CSAuthToken", b"s3cret-token") == 0
    assert lib.ZTRsetstrparam(env, b"serverpassword", b"pw-123") == 0
    assert lib.ZTRsetstrparam(env, b"CSManager", b"http://mgr") == 0
    assert not any("s3cret" in l or "pw-123" in l for l in lines.lines)
    assert any("CSManager" in l for l in lines.lines)
    prm = tmp_path / "p.prm"
    assert lib.ZTRwriteparams(env, str(prm).encode()) == 0
    text = prm.read_text()
    assert "CSManager" in text and "s3cret" not in text and "pw-123" not in text
    # a bad value for a secret does not echo it
    assert lib.ZTRsetparam(env, b"CSAuthToken", b"x" * 600) != 0
    assert "x" * 20 not in errmsg(env)


def test_param_file_round_trip_and_errors(env, tmp_path):
    lib.ZTRsetdblparam(env, b"TimeLimit", 12.5)
    lib.ZTRsetintparam(env, b"Threads", 4)
    lib.ZTRsetstrparam(env, b"ResultFile", b"out.sol")
    prm = tmp_path / "a.prm"
    assert lib.ZTRwriteparams(env, str(prm).encode()) == 0
    e2 = new_env()
    try:
        assert lib.ZTRreadparams(e2, str(prm).encode()) == 0
        d, i, s = C.c_double(), C.c_int(), C.create_string_buffer(512)
        lib.ZTRgetdblparam(e2, b"TimeLimit", C.byref(d))
        lib.ZTRgetintparam(e2, b"Threads", C.byref(i))
        lib.ZTRgetstrparam(e2, b"ResultFile", s)
        assert (d.value, i.value, s.value) == (12.5, 4, b"out.sol")
        bad = tmp_path / "bad.prm"
        bad.write_text("# comment\n\nthreads 2  # trailing\nNoSuch 1\n")
        assert lib.ZTRreadparams(e2, str(bad).encode()) == ZTR_ERROR_UNKNOWN_PARAMETER
        assert "line 4" in errmsg(e2)
        # A file is applied whole or not at all: line 3 was not applied.
        lib.ZTRgetintparam(e2, b"Threads", C.byref(i))
        assert i.value == 4
        assert lib.ZTRreadparams(e2, str(tmp_path / "missing.prm").encode()) == ZTR_ERROR_FILE_READ
    finally:
        lib.ZTRfreeenv(e2)
