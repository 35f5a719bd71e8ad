"""Fixtures of the model file tests."""

import pytest

# min x + 2y + z  s.t.  c1: x + y >= 1,  c2: y - z <= 3,  y integer in
# [0, 5], z in [-1, 1]: a small model with a line of each common kind.
SMALL_MPS = """NAME small
ROWS
 N obj
 G c1
 L c2
COLUMNS
    x obj 1 c1 1
    MARKER 'MARKER' 'INTORG'
    y obj 2 c1 1
    y c2 1
    MARKER 'MARKER' 'INTEND'
    z obj 1 c2 -1
RHS
    rhs c1 1 c2 3
BOUNDS
 UP bnd y 5
 LO bnd z -1
 UP bnd z 1
ENDATA
"""


@pytest.fixture
def small_mps():
    """The text of a small MPS file: min x + 2y + z s.t. c1: x + y >= 1,
    c2: y - z <= 3, y integer in [0, 5], z in [-1, 1]."""
    return SMALL_MPS
