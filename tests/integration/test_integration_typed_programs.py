"""Typed programs as users write them, checked by mypy --strict and by
pyright in its strict mode against the package's stubs: the valid ones
(typed/valid/: an LP with duals, a facility MILP, a portfolio QP, indicator
scheduling, two objectives, a lazy-constraint callback, an MPS round trip,
an IIS, a knapsack written against a star import) pass both checks and run
to the answers they check themselves against, and each planted mistake
(typed/mistakes/, one a file, on the line marked "# mistake") is flagged
there by both, and nowhere else by mypy. One run of each checker covers
every file; mypy's cache lives in the test's own temporary folder."""

import json
import os
import re
import runpy
import subprocess
import sys
from pathlib import Path

import pytest

import ruzadeze

pytest.importorskip("mypy")
pytest.importorskip("pyright")

HERE = Path(__file__).parent / "typed"
VALID = sorted((HERE / "valid").glob("*.py"))
MISTAKES = sorted((HERE / "mistakes").glob("*.py"))


def checker_env():
    # The checkers read the stubs of the package these tests import; they
    # load none of its code, so a sanitized run's preloaded runtime stays out.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    # pyright's package runs its bundled checker on the machine's node,
    # without looking for a newer release.
    env.update(PYRIGHT_PYTHON_GLOBAL_NODE="1", PYRIGHT_PYTHON_IGNORE_WARNINGS="1")
    return env


def checker_errors(paths, cache):
    """{file name: [line of each error]} of one mypy --strict run over
    `paths`."""
    env = checker_env()
    out = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), "--no-error-summary",
                          "--python-executable", sys.executable, *map(str, paths)], capture_output=True, text=True,
                         cwd=HERE, env=env, timeout=900)
    errors = {}
    for path, line in re.findall(r"^(\S+\.py):(\d+): error: ", out.stdout, re.M):
        errors.setdefault(Path(path).name, []).append(int(line))
    # 1 is the checker's verdict on errors found; anything else is its own failure.
    assert out.returncode in (0, 1), out.stdout + out.stderr
    return errors, out.stdout


def pyright_errors(paths, folder):
    """{file name: [(line, rule) of each error]} of one run of pyright in
    its strict mode over `paths`."""
    config = folder / "pyrightconfig.json"
    config.write_text(json.dumps({"typeCheckingMode": "strict"}))
    out = subprocess.run([sys.executable, "-m", "pyright", "--outputjson", "--pythonpath", sys.executable, "-p",
                          str(config), *map(str, paths)], capture_output=True, text=True, cwd=HERE, env=checker_env(),
                         timeout=900)
    # 1 is the checker's verdict on errors found; anything else is its own failure.
    assert out.returncode in (0, 1), out.stdout + out.stderr
    errors = {}
    for d in json.loads(out.stdout)["generalDiagnostics"]:
        if d["severity"] == "error":
            errors.setdefault(Path(d["file"]).name, []).append((d["range"]["start"]["line"] + 1, d.get("rule")))
    return errors, out.stdout


def marked_line(path):
    lines = [n for n, text in enumerate(path.read_text().splitlines(), 1) if text.rstrip().endswith("# mistake")]
    assert len(lines) == 1, path
    return lines[0]


@pytest.mark.long
@pytest.mark.static_types
def test_valid_programs_pass_and_each_planted_mistake_is_flagged(tmp_path):
    assert len(VALID) >= 9 and len(MISTAKES) >= 35
    errors, text = checker_errors(VALID + MISTAKES, tmp_path / "mypy-cache")
    false_alarms = {p.name: errors[p.name] for p in VALID if p.name in errors}
    assert false_alarms == {}, text
    missed = [p.name for p in MISTAKES if marked_line(p) not in errors.get(p.name, [])]
    assert missed == [], text
    elsewhere = {p.name: sorted(set(errors[p.name]) - {marked_line(p)}) for p in MISTAKES}
    assert {name: lines for name, lines in elsewhere.items() if lines} == {}, text


@pytest.mark.long
@pytest.mark.static_types
def test_pyright_strict_passes_the_valid_programs_and_flags_each_planted_mistake(tmp_path):
    errors, text = pyright_errors(VALID + MISTAKES, tmp_path)
    false_alarms = {p.name: errors[p.name] for p in VALID if p.name in errors}
    assert false_alarms == {}, text
    missed = [p.name for p in MISTAKES if marked_line(p) not in {line for line, _ in errors.get(p.name, [])}]
    # pyright types `sum(xs) <= 3` as a comparison or the truth value of
    # `0 <= 3`, and addConstr of a truth value as Any: it checks no attribute
    # of the result (mypy does, on the Constr it may be).
    assert missed == ["sum_constraint_attribute.py"], text


@pytest.mark.parametrize("path", VALID, ids=[p.stem for p in VALID])
def test_valid_programs_run_to_their_answers(path):
    # Each program checks its answer against an independent one (enumeration,
    # a closed form, or the same model solved another way).
    runpy.run_path(str(path), run_name="__main__")
