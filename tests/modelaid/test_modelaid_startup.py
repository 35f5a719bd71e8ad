"""Start-up of the model-building helpers: definitions, re-initialisation, and
refusal of mismatched expression types."""
import importlib.util
import os
import subprocess
import sys
import textwrap

import pytest

import ruzadeze
from ruzadeze import _modelaid

DEFINED = [
    "_simpleexpr",
    "_extract_varlike_cindex",
    "_extract_constrlike_cindex",
    "_extract_qconstrlike_cindex",
    "_extract_genconstrlike_cindex",
    "_extract_soslike_cindex",
    "_convert_mle_to_predvar_predval",
    "_indexname",
    "simplify_tuple",
    "_instruction_argvals",
    "_genexpr_key",
    "_nd_indexed_names",
    "_map_coldata_to_vars",
    "_listify",
    "_wheres_bitvector",
    "_coerce_into_nlexpr",
    "_unpack_minus",
    "_quadexpr_to_qarrays",
]
IMPORTED = [
    "dis", "functools", "itertools", "operator", "Iterable",
    "Constr", "ZoltraError", "QConstr", "Var", "SOS", "GenConstr", "NLExpr", "_isscalar", "tupledict",
    "ZTR",
    "MConstr", "MLinExpr", "MQConstr", "MQuadExpr", "MVar", "MGenConstr", "MNLExpr",
    "_isstr",
]


def test_names_in_start_up_order():
    names = [n for n in vars(_modelaid) if not n.startswith("__")]
    assert names == IMPORTED + DEFINED


def test_imported_names_are_the_siblings_objects():
    from ruzadeze import _basics, _core, _ndexpr, _ztr

    assert _modelaid.Var is _core.Var and _modelaid.tupledict is _core.tupledict
    assert _modelaid.MVar is _ndexpr.MVar and _modelaid.ZTR is _ztr.ZTR
    assert _modelaid._isstr is _basics._isstr


def test_listify_is_a_plain_class():
    cls = _modelaid._listify
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__module__ == "ruzadeze._modelaid"


def test_reinitialisation_is_refused():
    spec = importlib.util.find_spec("ruzadeze._modelaid")
    other = importlib.util.module_from_spec(spec)
    with pytest.raises(RuntimeError) as info:
        spec.loader.exec_module(other)
    assert str(info.value) == (
        "Module '_modelaid' has already been imported. Re-initialisation is not supported."
    )
    # The first module object stays usable.
    assert _modelaid.simplify_tuple((1,)) == 1


CORE_STUB = """
class LinExpr:
    __slots__ = {lin}
class QuadExpr:
    __slots__ = {quad}
"""


@pytest.fixture
def stub_package(tmp_path):
    """A package holding the built helper module beside a stand-in `_core`."""
    pkg = tmp_path / "ruzadeze"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    real = os.path.dirname(ruzadeze._modelaid.__file__)
    os.symlink(os.path.join(real, ".libs"), pkg / ".libs")
    os.symlink(_modelaid.__file__, pkg / os.path.basename(_modelaid.__file__))

    def run(core_source):
        (pkg / "_core.py").write_text(textwrap.dedent(core_source))
        env = dict(os.environ, PYTHONPATH=str(tmp_path))
        proc = subprocess.run(
            [sys.executable, "-W", "always", "-c", "import ruzadeze._modelaid"],
            env=env, cwd=str(tmp_path), capture_output=True, text=True, timeout=60,
        )
        return proc.returncode, proc.stderr

    return run


SLOTS4 = ("a", "b", "c", "d")
SLOTS5 = SLOTS4 + ("e",)


@pytest.mark.parametrize(
    "source, last_line",
    [
        ("LinExpr = 5\nclass QuadExpr: pass\n",
         "TypeError: ruzadeze._core.LinExpr is not a type object"),
        (CORE_STUB.format(lin=SLOTS4[:3], quad=SLOTS5),
         "ValueError: ruzadeze._core.LinExpr size changed, may indicate binary incompatibility. "
         "Expected 48 from C header, got 40 from PyObject"),
        (CORE_STUB.format(lin=SLOTS4, quad=SLOTS4),
         "ValueError: ruzadeze._core.QuadExpr size changed, may indicate binary incompatibility. "
         "Expected 56 from C header, got 48 from PyObject"),
        (CORE_STUB.format(lin=SLOTS4, quad=SLOTS5),
         "ImportError: cannot import name 'Constr' from 'ruzadeze._core'"),
    ],
    ids=["not-a-type", "linexpr-smaller", "quadexpr-smaller", "missing-name"],
)
def test_start_up_failures(stub_package, source, last_line):
    rc, err = stub_package(source)
    assert rc != 0
    assert err.strip().splitlines()[-1].startswith(last_line)


def test_larger_layout_warns_and_goes_on(stub_package):
    rc, err = stub_package(CORE_STUB.format(lin=SLOTS5, quad=SLOTS5))
    assert rc != 0
    assert ("RuntimeWarning: ruzadeze._core.LinExpr size changed, may indicate binary "
            "incompatibility. Expected 48 from C header, got 56 from PyObject") in err
    assert "ImportError: cannot import name 'Constr'" in err.strip().splitlines()[-1]
