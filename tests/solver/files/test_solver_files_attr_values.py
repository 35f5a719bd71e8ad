"""Values of start, solution, hint and parameter files: a start value that
is not finite is refused with its line, as NaN is, and nothing of the file
is applied; a parameter file is applied whole or not at all, and a value it
gives out of range is reported as given, with its line."""

import pytest

from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model


@pytest.fixture
def model():
    m = Model()
    m.Params.OutputFlag = 0
    m.addVar(name="x")
    m.addVar(name="y")
    m.update()
    yield m
    m.dispose()


HUGE = "9" * 70000


@pytest.mark.parametrize("kind, tail", [("mst", ""), ("sol", ""), ("hnt", " 1")])
@pytest.mark.parametrize("value", ["nan", "1e400", "-1e400", "inf", "-Infinity", HUGE, "-" + HUGE + ".5"])
def test_start_value_that_is_not_finite_is_refused_with_its_line(model, tmp_path, kind, tail, value):
    path = tmp_path / ("s." + kind)
    path.write_text("# values\ny 2%s\nx %s%s\n" % (tail, value, tail))
    with pytest.raises(ZoltraError) as e:
        model.read(str(path))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert "line 3 of" in e.value.message
    model.update()
    attr = "VarHintVal" if kind == "hnt" else "Start"
    # Nothing of the file was applied, y's line neither.
    assert model.getAttr(attr, model.getVars()) == [ZTR.UNDEFINED] * 2


@pytest.mark.parametrize("kind, tail", [("mst", ""), ("sol", ""), ("hnt", " 1")])
def test_large_finite_start_values_read(model, tmp_path, kind, tail):
    path = tmp_path / ("s." + kind)
    path.write_text("x 1e99%s\ny -12345.5e-3%s\n" % (tail, tail))
    model.read(str(path))
    model.update()
    attr = "VarHintVal" if kind == "hnt" else "Start"
    assert model.getAttr(attr, model.getVars()) == [1e99, -12.3455]


@pytest.mark.parametrize("text, lineno, said", [
    ("Threads 3e9", 1, "value 3000000000 (maximum is 1024)"),
    ("Seed 4294967297", 1, "value 4294967297 (maximum is 2000000000)"),
    ("Threads -1e10", 1, "value -10000000000 (minimum is 0)"),
    ("# comment\nThreads 1e300", 2, "value 1e+300 (maximum is 1024)"),
    ("Threads 2.5", 1, "Invalid value 2.5 for integer parameter Threads"),
    ("Threads abc", 1, "Invalid value 'abc' for parameter Threads"),
    ("Threads", 1, "Missing value for parameter Threads"),
])
def test_parameter_value_refused_is_said_as_given_with_its_line(model, tmp_path, text, lineno, said):
    path = tmp_path / "p.prm"
    path.write_text(text + "\n")
    with pytest.raises(ZoltraError) as e:
        model.read(str(path))
    assert said in e.value.message
    assert "line %d of" % lineno in e.value.message
    assert model.Params.Threads == 0


@pytest.mark.parametrize("bad", ["Nonesuch 1", "Threads 3e9", "MIPGap -1", "Seed"])
def test_parameter_file_failing_on_a_later_line_applies_nothing(model, tmp_path, bad):
    path = tmp_path / "p.prm"
    path.write_text("Threads 2\nMIPGap 0.25\nLogToConsole 0\n%s\nSeed 7\n" % bad)
    with pytest.raises(ZoltraError) as e:
        model.read(str(path))
    assert "line 4 of" in e.value.message
    assert (model.Params.Threads, model.Params.MIPGap, model.Params.Seed, model.Params.LogToConsole) == \
        (0, 1e-4, 0, 1)
    # The same lines without the bad one are applied whole.
    path.write_text("Threads 2\nMIPGap 0.25\nLogToConsole 0\nSeed 7\n")
    model.read(str(path))
    assert (model.Params.Threads, model.Params.MIPGap, model.Params.Seed, model.Params.LogToConsole) == \
        (2, 0.25, 7, 0)


def test_parameter_file_trial_says_nothing(model, tmp_path, capfd):
    """The settings are tried on a silent copy before they are applied: the
    log says each setting once."""
    model.Params.OutputFlag = 1
    path = tmp_path / "p.prm"
    path.write_text("LogToConsole 1\nOutputFlag 1\nThreads 3\n")
    capfd.readouterr()
    model.read(str(path))
    out = capfd.readouterr().out
    assert out.count("Set parameter Threads to value 3") == 1, out
