"""Element registry: building, incremental update, removal and disposal.

Times the registry of a model with 10**6 variables: building it from the
solver's counts (one handle per element), an update that numbers a short
tail, an update after one removal (one pass over the list), and disposal,
which detaches every handle.

    PYTHONPATH=<build>/stage python bench/bench_model_registry.py
"""

import time

from ruzadeze._model import Model

N = 10**6


def timed(label, fn):
    t = time.perf_counter()
    result = fn()
    dt = time.perf_counter() - t
    print(f"{label:40s} {dt * 1e3:8.1f} ms  ({dt / N * 1e9:6.1f} ns per element)")
    return result


def main():
    src = Model()
    src.addVars(N)
    src.update()
    m = timed("copy (no registry yet)", src.copy)
    src.dispose()
    vs = timed("registry build (getVars)", m.getVars)
    for _ in range(10):
        m.addVar()
    timed("update, 10 new variables", m.update)
    m.remove(vs[N // 2])
    timed("update after one removal", m.update)
    timed("dispose (detach every handle)", m.dispose)


if __name__ == "__main__":
    main()
