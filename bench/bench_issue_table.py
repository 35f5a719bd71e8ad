"""Model building on the scalar road against the engine's own Python package.

Run from the repository root with PYTHONPATH=<Release build>/stage
    python bench/bench_issue_table.py [--repeat 3] [--rows nqueens,...] [--queens 300]

Rows:
- nqueens: the n-queens MIP (n^2 binaries, one row per rank, file and
  diagonal), rows built with `LinExpr(coeffs, vars)`;
- nqueens-sum: the same rows built with `sum()` of the variables;
- transport: the transportation LP of bench_engine_overhead.py, one row per
  source and per sink, rows built with `LinExpr(coeffs, vars)`;
- facility: the facility-location MIP of bench_engine_overhead.py, rows
  built with `LinExpr(coeffs, vars)` from its matrix;
- sparse-1e6: a random LP of 10^5 rows and columns with 10 nonzeros per row
  (10^6 nonzeros), rows built with `LinExpr(coeffs, vars)`;
- transport-solve: the cold solve of the transportation LP (the model built
  first in a fresh process, then solved for the first time): this package's
  `optimize()` against `run()` of the engine's package (for its array column
  `passModel` + `run`, as bench_engine_overhead.py times it).

Columns (wall time, median of `--repeat` runs, each in a process of its own):
this package (variables by `addVars`, rows by `addConstr`, then `update()`),
`highspy` built through its API (`addVar` per column, `addRow` per row) and
`highspy` given all arrays in one call (`passModel`; the time includes making
the CSR arrays from the same per-row data, the `passModel` call alone is shown
beside it). Building is timed from the first call to a model ready to solve;
making the input data is not timed. For this package the engine's own model is made when `optimize()`
runs: that hand-over is in the transport-solve row. The share of the build
spent in the solver library's row store (`ZTRaddconstr` and the update) is
printed beside this package's time.

`highspy` is not a dependency of this package: without it the two columns
are skipped and the table says so.

Targets: sparse-1e6 within 2x of the arrays-in-one-call time, nqueens within
1.5x.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.abspath(__file__)
sys.path.insert(0, os.path.dirname(HERE))

from bench_engine_overhead import facility, has_highspy, transport  # noqa: E402

ROWS = ["nqueens", "nqueens-sum", "transport", "facility", "sparse-1e6", "transport-solve"]
BUILDS = ["ours", "highspy-api", "highspy-arrays"]


# ---- the models, as rows of (indices, coefficients, lower, upper) ----------


def queens_rows(n):
    """Column j * n + k is the square (j, k); at most one queen per rank, file
    and diagonal, n queens in all (the objective)."""
    rows = []
    for j in range(n):
        rows.append([j * n + k for k in range(n)])
        rows.append([k * n + j for k in range(n)])
    for d in range(-(n - 2), n - 1):  # diagonals with at least two squares
        rows.append([j * n + (j - d) for j in range(n) if 0 <= j - d < n])
    for s in range(1, 2 * n - 2):
        rows.append([j * n + (s - j) for j in range(n) if 0 <= s - j < n])
    return [(r, [1.0] * len(r), -float("inf"), 1.0) for r in rows]


def model_data(name, queens):
    """(number of columns, cost, lower, upper, integer, rows)."""
    import numpy as np

    inf = float("inf")
    if name.startswith("nqueens"):
        n = queens
        return n * n, [-1.0] * (n * n), [0.0] * (n * n), [1.0] * (n * n), True, queens_rows(n)
    if name.startswith("transport") or name == "facility":
        cost, lb, ub, A, lo, hi, integ = (transport if name.startswith("transport") else facility)()
        R = A.tocsr()
        rows = [(R.indices[R.indptr[i]:R.indptr[i + 1]].tolist(), R.data[R.indptr[i]:R.indptr[i + 1]].tolist(),
                 float(lo[i]), float(hi[i])) for i in range(R.shape[0])]
        return A.shape[1], cost.tolist(), lb.tolist(), ub.tolist(), bool(integ.any()), rows
    if name == "sparse-1e6":
        rng = np.random.default_rng(3)
        m = n = 100_000
        cols = rng.integers(0, n, (m, 10))
        vals = rng.uniform(1, 10, (m, 10))
        rows = []
        for i in range(m):
            c, k = np.unique(cols[i], return_index=True)
            rows.append((c.tolist(), vals[i][k].tolist(), -inf, 10.0 * len(c)))
        return n, (-rng.uniform(0, 1, n)).tolist(), [0.0] * n, [1.0] * n, False, rows
    raise ValueError(name)


# ---- one measurement (in a child process) -----------------------------------


def build_ours(data, use_sum):
    import ruzadeze
    from ruzadeze import LinExpr

    ncols, cost, lb, ub, integer, rows = data
    library = 0.0
    t0 = time.perf_counter()
    m = ruzadeze.Model()
    m.Params.OutputFlag = 0
    x = m.addVars(ncols, lb=lb, ub=ub, obj=cost, vtype="B" if integer else "C")
    xs = [x[j] for j in range(ncols)]
    add = m.addConstr
    inf = float("inf")
    for idx, val, lo, hi in rows:
        vs = [xs[j] for j in idx]
        e = sum(vs) if use_sum else LinExpr(val, vs)
        if lo == hi:
            add(e == hi)
        elif lo == -inf:
            add(e <= hi)
        elif hi == inf:
            add(e >= lo)
        else:
            m.addRange(e, lo, hi)
    t1 = time.perf_counter()
    m.update()
    t2 = time.perf_counter()
    library += t2 - t1
    return m, t2 - t0, library


def build_highspy_api(data):
    import highspy
    import numpy as np

    ncols, cost, lb, ub, integer, rows = data
    inf = highspy.kHighsInf
    t0 = time.perf_counter()
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    for j in range(ncols):
        h.addVar(lb[j], min(ub[j], inf))
    h.changeColsCost(ncols, np.arange(ncols, dtype=np.int32), np.asarray(cost))
    if integer:
        h.changeColsIntegrality(ncols, np.arange(ncols, dtype=np.int32),
                                np.full(ncols, highspy.HighsVarType.kInteger))
    for idx, val, lo, hi in rows:
        h.addRow(max(lo, -inf), min(hi, inf), len(idx), np.asarray(idx, dtype=np.int32), np.asarray(val))
    return h, time.perf_counter() - t0


def build_highspy_arrays(data):
    """The arrays made from the same per-row data, then handed over in one
    `passModel`; returns the total and the `passModel` time alone."""
    import highspy
    import numpy as np

    ncols, cost, lb, ub, integer, rows = data
    inf = highspy.kHighsInf
    t0 = time.perf_counter()
    starts = np.zeros(len(rows) + 1, dtype=np.int32)
    starts[1:] = np.cumsum([len(r[0]) for r in rows])
    index = np.fromiter((j for r in rows for j in r[0]), dtype=np.int32, count=int(starts[-1]))
    value = np.fromiter((v for r in rows for v in r[1]), dtype=float, count=int(starts[-1]))
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = ncols, len(rows)
    lp.col_cost_ = np.asarray(cost)
    lp.col_lower_ = np.asarray(lb)
    lp.col_upper_ = np.clip(ub, -inf, inf)
    lp.row_lower_ = np.clip([r[2] for r in rows], -inf, inf)
    lp.row_upper_ = np.clip([r[3] for r in rows], -inf, inf)
    a = lp.a_matrix_
    a.format_ = highspy.MatrixFormat.kRowwise
    a.num_col_, a.num_row_ = ncols, len(rows)
    a.start_, a.index_, a.value_ = starts, index, value
    lp.a_matrix_ = a
    if integer:
        lp.integrality_ = [highspy.HighsVarType.kInteger] * ncols
    t1 = time.perf_counter()
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.passModel(lp)
    t2 = time.perf_counter()
    return h, t2 - t0, t2 - t1


def child(build, row, queens):
    data = model_data(row, queens)
    solve = row == "transport-solve"
    out = {}
    if build == "ours":
        m, out["build"], out["library"] = build_ours(data, row == "nqueens-sum")
        if solve:
            t = time.perf_counter()
            m.optimize()
            out["solve"] = time.perf_counter() - t
            out["obj"] = m.ObjVal
        m.dispose()
    else:
        if build == "highspy-api":
            h, out["build"] = build_highspy_api(data)
        else:
            h, out["build"], out["pass"] = build_highspy_arrays(data)
        if solve:
            t = time.perf_counter()
            h.run()
            out["solve"] = time.perf_counter() - t
            if build == "highspy-arrays":
                out["solve"] += out["pass"]  # passModel + run, the engine-overhead comparison
            out["obj"] = h.getInfo().objective_function_value
    print(json.dumps(out))


# ---- the table ----------------------------------------------------------------


def run_child(build, row, queens):
    cmd = [sys.executable, HERE, "--child", build, "--row", row, "--queens", str(queens)]
    # NumPy's BLAS threads would spin beside the measured code.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode:
        sys.stderr.write(p.stderr)
        return None
    return json.loads(p.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--child")
    ap.add_argument("--row")
    ap.add_argument("--queens", type=int, default=300)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--rows", default=",".join(ROWS))
    args = ap.parse_args()
    if args.child:
        child(args.child, args.row, args.queens)
        return
    builds = BUILDS if has_highspy() else BUILDS[:1]
    if len(builds) == 1:
        print("highspy is not installed: its two columns are skipped")
    print(f"{'row':16s} | {'ours':>24s} | {'highspy API':>11s} | {'highspy arrays':>24s} | ours/API "
          f"| ours/arrays | ours/passModel")
    for row in args.rows.split(","):
        res = {}
        for _ in range(args.repeat):
            for b in builds:  # interleaved, so that load changes hit every column
                r = run_child(b, row, args.queens)
                if r:
                    res.setdefault(b, []).append(r)
        key = "solve" if row == "transport-solve" else "build"
        med = {b: statistics.median(r[key] for r in rs) for b, rs in res.items()}
        cell = {b: f"{med[b]:9.3f} s" if b in med else "failed" for b in BUILDS}
        if key == "build" and "ours" in res:
            share = statistics.median(r["library"] for r in res["ours"]) / med["ours"]
            cell["ours"] += f" (update {share:4.0%})"
        passed = None
        if key == "build" and "highspy-arrays" in res:
            passed = statistics.median(r["pass"] for r in res["highspy-arrays"])
            cell["highspy-arrays"] += f" (pass {passed:6.3f})"
        line = f"{row:16s} | {cell['ours']:>24s}"
        if len(builds) > 1:
            line += f" | {cell['highspy-api']:>11s} | {cell['highspy-arrays']:>24s}"
            for b in BUILDS[1:]:
                line += f" | {med['ours'] / med[b]:7.2f}x" if "ours" in med and b in med else " |       -"
            line += f" | {med['ours'] / passed:7.2f}x" if passed and "ours" in med else " |       -"
        print(line, flush=True)


if __name__ == "__main__":
    main()
