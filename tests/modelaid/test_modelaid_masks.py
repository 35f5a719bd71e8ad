"""Where masks of the advanced callback registration."""
import pytest

from ruzadeze import _modelaid


@pytest.mark.parametrize(
    "wheres, mask",
    [([1, 3], 10), ([3, 3], 8), ([], 0), ((0,), 1), (iter([2, 5]), 36), ([40], 1 << 40)],
)
def test_wheres_bitvector(wheres, mask):
    assert _modelaid._wheres_bitvector(wheres=wheres) == mask


@pytest.mark.parametrize("wheres, exc", [([-1], ValueError), ([1.5], TypeError), (["1"], TypeError), (3, TypeError)])
def test_wheres_bitvector_errors(wheres, exc):
    with pytest.raises(exc):
        _modelaid._wheres_bitvector(wheres)
