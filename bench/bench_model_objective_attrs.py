"""Objectives and the attribute front door of a model with many variables.

Goals: setObjective and setObjectiveN make one library call whatever the
number of terms, at well under a microsecond of model-side work per term;
getAttr and setAttr over all variables, a list or a dict make one list call,
with the per-element cost dominated by the element checks.

    PYTHONPATH=<build>/stage python bench/bench_model_objective_attrs.py
"""

import time

from ruzadeze._core import LinExpr
from ruzadeze._model import Model

N = 2 * 10**5


def timed(label, fn, repeat=3):
    best = min(_once(fn) for _ in range(repeat))
    print(f"{label:40s} {best * 1e3:8.1f} ms  ({best / N * 1e9:6.1f} ns per element)")


def _once(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    m = Model()
    m.params.OutputFlag = 0
    xs = [m.addVar() for _ in range(N)]
    m.update()
    lin = LinExpr([1.0] * N, xs)
    quad = lin * 0.0 + xs[0] * xs[1]
    for k in range(1, N):
        quad += 0.5 * xs[k - 1] * xs[k] if k < 1000 else 0.0

    timed("setObjective(linear)", lambda: m.setObjective(lin))
    timed("setObjective(quadratic, 1000 terms)", lambda: m.setObjective(quad))
    timed("setObjectiveN(linear)", lambda: m.setObjectiveN(lin, 1))
    m.update()
    timed("getObjective()", lambda: m.getObjective())
    timed("getAttr('LB') all", lambda: m.getAttr("LB"))
    timed("getAttr('LB', list)", lambda: m.getAttr("LB", xs))
    d = {k: v for k, v in enumerate(xs)}
    timed("getAttr('LB', dict)", lambda: m.getAttr("LB", d))
    timed("setAttr('UB', scalar) all", lambda: m.setAttr("UB", 10.0))
    vals = [5.0] * N
    timed("setAttr('UB', list, list)", lambda: m.setAttr("UB", xs, vals))
    m.dispose()


if __name__ == "__main__":
    main()
