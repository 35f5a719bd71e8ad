"""Count arguments whose comparison methods lie: the loaders check the
integer value the library is handed, never the object's own answers."""

import numpy as np
import pytest

from ruzadeze import _rawload
from ruzadeze._ztr import ZTR
from support.rawload import check_args


class AlwaysEqual(int):
    """An int that claims to equal (and not exceed) everything."""

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    def __gt__(self, other):
        return False

    def __lt__(self, other):
        return False

    __hash__ = int.__hash__


class NeverEqual(int):
    """An int that claims to differ from everything."""

    def __eq__(self, other):
        return False

    def __ne__(self, other):
        return True

    __hash__ = int.__hash__


def load(env, args):
    return _rawload._load_model_memoryview(env=env, **args)


@pytest.mark.parametrize("count,message", [
    ("numvars", "'obj' array must have length 100000"),
    ("numconstrs", "'rhs' array must have length 100000"),
])
@pytest.mark.parametrize("checker", ["load", "check"])
def test_lying_model_counts_are_refused_by_value(env, small, count, message, checker):
    args = dict(small, **{count: AlwaysEqual(100000)})
    with pytest.raises(ValueError) as info:
        if checker == "load":
            load(env, args)
        else:
            _rawload._load_model_check_args(**check_args(args))
    assert str(info.value) == message


@pytest.mark.parametrize("count", ["numvars", "numconstrs"])
def test_lying_model_count_above_maxint_is_refused(env, small, count):
    args = dict(small, **{count: AlwaysEqual(ZTR.MAXINT + 1)})
    with pytest.raises(ValueError, match=f"'{count}' cannot be greater than {ZTR.MAXINT}"):
        load(env, args)


def test_counts_that_deny_equality_still_load(env, small):
    args = dict(small, numvars=NeverEqual(2), numconstrs=NeverEqual(3), objsense=ZTR.MAXIMIZE)
    _rawload._load_model_check_args(**check_args(args))
    m = load(env, args)
    try:
        m.optimize()
        assert (m.NumVars, m.NumConstrs) == (2, 3)
        assert m.ObjVal == pytest.approx(11.0)  # 3x + 2y at x = 3, y = 1
    finally:
        m.dispose()


def test_lying_qp_count_is_refused_by_value(md):
    rows = np.array([0, 1], dtype=np.int32)
    vals = np.ones(2)
    for call in (
        lambda n: _rawload._add_qp_terms_memoryview(model=md, numqnz=n, qrow=rows, qcol=rows, qval=vals),
        lambda n: _rawload._add_qp_terms_check_args(n, rows, rows, vals),
    ):
        with pytest.raises(ValueError) as info:
            call(AlwaysEqual(100000))
        assert str(info.value) == "'qcol' array must have length 100000"
        with pytest.raises(ValueError, match=f"'numqnz' cannot be greater than {ZTR.MAXINT}"):
            call(AlwaysEqual(ZTR.MAXINT + 1))
    _rawload._add_qp_terms_memoryview(model=md, numqnz=NeverEqual(2), qrow=rows, qcol=rows, qval=vals)
    md.update()
    assert md.getObjective().size() == 2
