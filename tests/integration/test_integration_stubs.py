"""What a type checker makes of the package's stubs: the attributes of the
library's catalogue are typed on the model, the element handles and their
arrays, so that a misspelt attribute, a value read as the wrong type and a
write to a result all fail the check, while the right uses pass."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import ruzadeze

pytest.importorskip("mypy")

PROGRAM = textwrap.dedent("""\
    import ruzadeze

    m = ruzadeze.Model()
    x = m.addVar(name="x")
    c = m.addLConstr(x, "<", 1.0)
    q = m.addQConstr(x * x <= 1)
    X = m.addMVar(3)
    m.optimize()
    value: float = x.X + m.ObjVal + c.Pi + q.QCSlack
    count: int = m.NumVars + m.Status + x.VBasis
    name: str = x.VarName + c.Sense + m.ModelName
    x.UB = 4.0
    c.RHS = 2.0
    m.ModelSense = -1
    X.LB = 0.0
    total = X.X.sum()
    bad_name = x.Xx                # line 17
    bad_type: str = m.ObjVal       # line 18
    c.Foo = 3                      # line 19
    x.X = 2.0                      # line 20
    m.Foo = 1                      # line 21
    X.Foo = 1                      # line 22
""")


def test_catalogue_attributes_are_typed(tmp_path):
    path = tmp_path / "program.py"
    path.write_text(PROGRAM)
    # The checker reads the stubs of the package these tests import; it loads
    # none of its code, so a sanitized run's preloaded runtime stays out.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.endswith("SAN_OPTIONS")}
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    out = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--python-executable",
                          sys.executable, str(path)], capture_output=True, text=True, cwd=tmp_path, env=env,
                         timeout=300)
    lines = sorted({int(n) for n in re.findall(r"program\.py:(\d+): error", out.stdout)})
    assert lines == [17, 18, 19, 20, 21, 22], out.stdout + out.stderr
    assert '"Var" has no attribute "Xx"' in out.stdout
    assert 'Property "X" defined in "Var" is read-only' in out.stdout
