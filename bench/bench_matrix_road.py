"""The matrix road: building one LP three ways.

    addMConstr    addMVar, then addMConstr(A, x, "<", b) with a random CSR A
    matmul        addMVar, then addConstr(A @ x <= b)
    floor         one ZTRXloadmodel call of the solver library from arrays

Each road runs in a fresh process and is timed from the arrays to an updated
model (NumConstrs readable). Peak memory is the growth of the process's
high-water mark over the road, next to the size of the data itself (CSR
arrays plus bounds). Goals: both matrix roads within 2x of the floor in time,
and their memory within 2x of the data.

    PYTHONPATH=<build>/stage python bench/bench_matrix_road.py [--sizes 1e6,1e7] [--solve]

--solve also solves the 10**6 model built through A @ x <= b and compares
its optimum with scipy.optimize.linprog(method="highs") on the same arrays.
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time

M = N = 10**5


def make_data(nnz, seed=0):
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    rows = rng.integers(0, M, nnz, dtype=np.int64)
    cols = rng.integers(0, N, nnz, dtype=np.int64)
    vals = rng.uniform(0.1, 1.0, nnz)
    A = sp.csr_matrix((vals, (rows, cols)), shape=(M, N))
    A.sum_duplicates()
    b = rng.uniform(1.0, 10.0, M)
    cost = -rng.uniform(0.5, 1.5, N)
    lb = np.zeros(N)
    ub = np.ones(N)
    return A, b, cost, lb, ub


def reset_peak():
    """Resets the high-water mark of the process (Linux); False if it cannot."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def peak_kb():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def current_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return peak_kb()


def road_addmconstr(A, b, cost, lb, ub):
    from ruzadeze._model import Model

    m = Model()
    m.params.OutputFlag = 0
    x = m.addMVar(N, lb=lb, ub=ub, obj=cost)
    m.addMConstr(A, x, "<", b)
    m.update()
    return m, x


def road_matmul(A, b, cost, lb, ub):
    from ruzadeze._model import Model

    m = Model()
    m.params.OutputFlag = 0
    x = m.addMVar(N, lb=lb, ub=ub, obj=cost)
    m.addConstr(A @ x <= b)
    m.update()
    return m, x


def floor_prep(A):
    """The column arrays of the load call, made before the road is measured."""
    import numpy as np

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
    from support import solverlib

    env = solverlib.new_env(OutputFlag=0)
    csc = A.tocsc()
    vbeg = np.ascontiguousarray(csc.indptr[:-1], dtype=np.uintp)
    vlen = np.ascontiguousarray(np.diff(csc.indptr), dtype=np.int32)
    vind = np.ascontiguousarray(csc.indices, dtype=np.int32)
    vval = np.ascontiguousarray(csc.data, dtype=np.float64)
    return solverlib, env, vbeg, vlen, vind, vval


def road_floor(A, b, cost, lb, ub, prep):
    import ctypes as C

    import numpy as np

    solverlib, env, vbeg, vlen, vind, vval = prep
    sense = np.full(M, ord("<"), dtype=np.uint8)

    def ptr(a, t):
        return a.ctypes.data_as(C.POINTER(t))

    t = time.perf_counter()
    model = C.c_void_p()
    rc = solverlib.lib.ZTRXloadmodel(env, C.byref(model), b"floor", N, M, 1, 0.0, ptr(cost, C.c_double),
                                     C.cast(sense.ctypes.data, C.c_char_p), ptr(b, C.c_double),
                                     ptr(vbeg, C.c_size_t), ptr(vlen, C.c_int), ptr(vind, C.c_int),
                                     ptr(vval, C.c_double), ptr(lb, C.c_double), ptr(ub, C.c_double),
                                     None, None, None)
    assert rc == 0, solverlib.errmsg(env)
    return time.perf_counter() - t, (model, env)


def child(road, nnz):
    A, b, cost, lb, ub = make_data(nnz)
    data_bytes = A.indptr.nbytes + A.indices.nbytes + A.data.nbytes + lb.nbytes + ub.nbytes
    # The floor is measured over its own (column) arrays.
    import gc

    import ruzadeze._model  # noqa: F401  (imports are not part of a road)

    prep = floor_prep(A) if road == "floor" else None
    gc.collect()
    # The road's growth over what the process holds now (the data included).
    base = current_kb() if reset_peak() else peak_kb()
    if road == "floor":
        seconds, keep = road_floor(A, b, cost, lb, ub, prep)
    else:
        fn = road_addmconstr if road == "addMConstr" else road_matmul
        t = time.perf_counter()
        keep = fn(A, b, cost, lb, ub)
        seconds = time.perf_counter() - t
    grown = (peak_kb() - base) * 1024
    print(json.dumps({"road": road, "nnz": A.nnz, "seconds": seconds, "peak_bytes": grown,
                      "data_bytes": data_bytes}))
    del keep


def solve_check():
    import numpy as np
    from scipy.optimize import linprog

    A, b, cost, lb, ub = make_data(10**6)
    m, x = road_matmul(A, b, cost, lb, ub)
    t = time.perf_counter()
    m.optimize()
    ours = m.ObjVal
    t_ours = time.perf_counter() - t
    t = time.perf_counter()
    ref = linprog(cost, A_ub=A, b_ub=b, bounds=(0, 1), method="highs")
    t_ref = time.perf_counter() - t
    print(f"solve 10**5 x 10**5, {A.nnz} nonzeros: ours {ours:.9g} ({t_ours:.1f} s), "
          f"linprog {ref.fun:.9g} ({t_ref:.1f} s), |diff| {abs(ours - ref.fun):.3g}")
    assert np.isclose(ours, ref.fun, rtol=1e-7, atol=1e-6)
    m.dispose()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child", nargs=2)
    ap.add_argument("--sizes", default="1e6,1e7")
    ap.add_argument("--solve", action="store_true")
    args = ap.parse_args()
    if args.child:
        child(args.child[0], int(float(args.child[1])))
        return
    for size in args.sizes.split(","):
        results = {}
        for road in ("floor", "addMConstr", "matmul"):
            out = subprocess.run([sys.executable, __file__, "--child", road, size], capture_output=True, text=True)
            if out.returncode != 0:
                last = (out.stderr.strip().splitlines() or ["?"])[-1]
                print(f"{road:11s} nnz {float(size):.0e}: failed ({last})")
                continue
            r = json.loads(out.stdout.strip().splitlines()[-1])
            results[road] = r
            print(f"{road:11s} nnz {r['nnz']:>9d}: {r['seconds']:7.2f} s   peak +{r['peak_bytes'] / 2**20:7.1f} MiB"
                  f"   data {r['data_bytes'] / 2**20:6.1f} MiB   memory/data {r['peak_bytes'] / r['data_bytes']:4.2f}")
        if "floor" in results:
            for road in ("addMConstr", "matmul"):
                if road in results:
                    print(f"  {road} / floor time: {results[road]['seconds'] / results['floor']['seconds']:.2f}")
    if args.solve:
        solve_check()


if __name__ == "__main__":
    main()
