"""Least-risk portfolio QP with matrix variables: minimize x' Sigma x over
weights that sum to one (short sales allowed), checked against the closed
form Sigma^-1 1 / (1' Sigma^-1 1)."""

import numpy as np
from numpy.typing import NDArray

import ruzadeze
from ruzadeze import ZTR

SIGMA = np.array([[0.10, 0.02, 0.04], [0.02, 0.08, 0.01], [0.04, 0.01, 0.12]])


def solve(sigma: NDArray[np.float64]) -> NDArray[np.float64]:
    n = sigma.shape[0]
    with ruzadeze.Model("portfolio") as m:
        m.Params.OutputFlag = 0
        x = m.addMVar(n, lb=-ZTR.INFINITY, name="weight")
        assert x.shape[0] == n and x.ndim == 1 and x.size == n
        m.setObjective(x @ sigma @ x, ZTR.MINIMIZE)
        budget = m.addConstr(x.sum() == 1, name="budget")
        first_two = m.addConstr(x[0] + x[1] <= 1.5)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert abs(float(budget.Pi.sum())) > 0 and float(first_two.Slack.sum()) > 0
        weights: NDArray[np.float64] = x.X
        return weights


def main() -> None:
    inv = np.linalg.solve(SIGMA, np.ones(3))
    expected = inv / inv.sum()
    assert np.allclose(solve(SIGMA), expected, atol=1e-5)


if __name__ == "__main__":
    main()
