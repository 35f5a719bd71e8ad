"""The check that the solver library's folders are layers
(scripts/check-layers.py), run on a small library of two folders, `low/`
below `high/`, and on the library itself."""

import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-layers.py"

README = """# A library

## Layout

- `solver/`: the library, one folder per feature. From the bottom up:
  `low/` (the ground floor), `high/` (what uses it).

## Building
"""

# A library whose arrows all point down.
CLEAN = {
    "low/low.hpp": "#pragma once\n\nnamespace ztr {\n\nint base(int x);\n\n}  // namespace ztr\n",
    "low/low.cpp": ('#include "low/low.hpp"\n\nnamespace ztr {\n\n'
                    "int base(int x) { return x + 1; }\n\n}  // namespace ztr\n"),
    "high/high.hpp": "#pragma once\n\nnamespace ztr {\n\nint top(int x);\n\n}  // namespace ztr\n",
    "high/high.cpp": ('#include "high/high.hpp"\n#include "low/low.hpp"\n\nnamespace ztr {\n\n'
                      "int top(int x) { return base(x) * 2; }\n\n}  // namespace ztr\n"),
}


def run_check(tmp_path, changes):
    """Runs the check on the clean library with `changes` (file -> text)
    made: its exit code and its output."""
    # The script checks the library and README beside the folder it is in.
    (tmp_path / "scripts").mkdir()
    shutil.copy(SCRIPT, tmp_path / "scripts")
    (tmp_path / "README.md").write_text(README)
    for rel, text in {**CLEAN, **changes}.items():
        path = tmp_path / "solver" / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    done = subprocess.run([sys.executable, str(tmp_path / "scripts" / SCRIPT.name)], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stdout + done.stderr


def test_a_library_of_layers_passes(tmp_path):
    rc, out = run_check(tmp_path, {})
    assert (rc, out.strip()) == (0, "layers: 4 files of 2 folders checked (low high)")


@pytest.mark.parametrize("changes, problem", [
    ({"low/low.cpp": '#include "high/high.hpp"\n' + CLEAN["low/low.cpp"]},
     'solver/low/low.cpp:1: low/ includes "high/high.hpp" of a folder listed after it'),
    ({"low/low.hpp": CLEAN["low/low.hpp"].replace("int base(int x);", "int base(int x);\nint top(int x);")},
     "solver/low/low.hpp: declares top, defined in high/, listed after low/"),
    # A call through a declaration of its own (as the C interface's header gives
    # every folder) still points up.
    ({"low/low.cpp": ('#include "low/low.hpp"\n\nnamespace ztr {\n\nint top(int x);\n\n'
                      "int base(int x) { return x > 0 ? top(x - 1) : 0; }\n\n}  // namespace ztr\n")},
     "solver/low/low.cpp: calls top, defined in high/, listed after low/"),
    ({"low/a.hpp": '#pragma once\n#include "low/b.hpp"\n', "low/b.hpp": '#pragma once\n#include "low/a.hpp"\n'},
     "include circle: solver/low/a.hpp -> solver/low/b.hpp -> solver/low/a.hpp"),
    ({"low/a.cpp": "namespace ztr {\n\nint b(int x);\n\nint a(int x) { return x ? b(x - 1) : 0; }\n\n}  // namespace ztr\n",
      "low/b.cpp": "namespace ztr {\n\nint a(int x);\n\nint b(int x) { return x ? a(x - 1) : 1; }\n\n}  // namespace ztr\n"},
     "call circle: solver/low/a.cpp -> solver/low/b.cpp -> solver/low/a.cpp"),
], ids=["include-up", "declare-up", "call-up", "include-circle", "call-circle"])
def test_an_arrow_up_or_a_circle_fails(tmp_path, changes, problem):
    rc, out = run_check(tmp_path, changes)
    assert rc == 1
    assert problem in out.splitlines()


@pytest.mark.parametrize("call", ["s.top(1)", "s->top(1)", "Other::top(1)"])
def test_a_member_of_the_same_name_is_no_call_up(tmp_path, call):
    low = ('#include "low/low.hpp"\n\nnamespace ztr {\n\n'
           f"template <class S> int base_of(S s) {{ return {call}; }}\n\n"
           "int base(int x) { return x + 1; }\n\n}  // namespace ztr\n")
    rc, out = run_check(tmp_path, {"low/low.cpp": low})
    assert rc == 0, out


def test_the_library_is_layered():
    done = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
