"""Fixtures of the attribute-engine tests."""

import pytest

from support.attrkit import Solver


@pytest.fixture
def solver():
    s = Solver()
    yield s
    s.close()
