"""Pending changes that replace earlier pending ones (objective replacements,
attribute writes to the same element, interleaved with additions and
coefficient changes): after the update the model equals a fresh model built
directly from the final values."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze._model import Model
from ruzadeze._ndexpr import MConstr, MVar
from ruzadeze._ztr import ZTR


class Reference:
    """The final values, kept in plain Python as the calls are made."""

    def __init__(self):
        self.obj, self.lb, self.ub, self.names = [], [], [], []
        self.rows, self.rhs = [], []  # rows: dict column -> coefficient
        self.q = {}  # (i, j) with i <= j -> coefficient
        self.objcon, self.sense = 0.0, ZTR.MINIMIZE

    def add_q(self, i, j, v):
        key = (min(i, j), max(i, j))
        self.q[key] = self.q.get(key, 0.0) + v


def q_dict(Q):
    Q = Q.tocoo()
    out = {}
    for i, j, v in zip(Q.row.tolist(), Q.col.tolist(), Q.data.tolist()):
        key = (min(i, j), max(i, j))
        out[key] = out.get(key, 0.0) + v
    return {k: v for k, v in out.items() if v != 0.0}


def snapshot(m):
    m.update()
    vs, cs = m.getVars(), m.getConstrs()
    return dict(obj=m.getAttr("Obj", vs), lb=m.getAttr("LB", vs), ub=m.getAttr("UB", vs),
                names=m.getAttr("VarName", vs), rhs=m.getAttr("RHS", cs), objcon=m.ObjCon,
                sense=m.ModelSense, A=m.getA().toarray().tolist(), q=q_dict(m.getQ()))


def build_directly(ref):
    m = Model()
    m.params.OutputFlag = 0
    vs = [m.addVar(lb=lb, ub=ub, obj=o, name=nm) for o, lb, ub, nm in zip(ref.obj, ref.lb, ref.ub, ref.names)]
    for row, r in zip(ref.rows, ref.rhs):
        m.addLConstr(sum((c * vs[j] for j, c in row.items()), 0.0 * vs[0]), "<", r)
    if ref.q:
        m.addQPTerms(sum(v * vs[i] * vs[j] for (i, j), v in ref.q.items()))
    m.ObjCon = ref.objcon
    m.ModelSense = ref.sense
    return m


def drive(m, ref, rng, calls):
    vs, cs = m.getVars(), m.getConstrs()
    small = lambda: float(rng.integers(-4, 5))  # noqa: E731  (exact in binary)
    for _ in range(calls):
        op = rng.integers(14)
        n = len(vs)
        if op == 0:  # replace the whole objective
            Q = sp.random(n, n, density=0.3, random_state=rng, data_rvs=lambda k: rng.integers(-3, 4, k))
            c = rng.integers(-3, 4, n).astype(float)
            k = small()
            sense = [None, ZTR.MINIMIZE, ZTR.MAXIMIZE][rng.integers(3)]
            x = MVar.fromlist(vs)
            m.setMObjective(Q, c, k, x, x, x, sense=sense)
            ref.obj, ref.objcon, ref.q = c.tolist(), k, {}
            Q = Q.tocoo()
            for i, j, v in zip(Q.row.tolist(), Q.col.tolist(), Q.data.tolist()):
                ref.add_q(i, j, v)
            if sense is not None:
                ref.sense = sense
        elif op == 1:
            i, j, v = rng.integers(n), rng.integers(n), small()
            m.addQPTerms(v * vs[i] * vs[j])
            ref.add_q(i, j, v)
        elif op == 2 and rng.integers(4) == 0:
            m.delQPTerms()
            ref.q = {}
        elif op == 3:
            j, v = rng.integers(n), small()
            vs[j].Obj = v
            ref.obj[j] = v
        elif op == 4:
            ref.objcon = m.ObjCon = small()
        elif op == 5:
            ref.sense = m.ModelSense = [ZTR.MINIMIZE, ZTR.MAXIMIZE][rng.integers(2)]
        elif op == 6:
            r = rng.integers(-4, 5, len(cs)).astype(float)
            MConstr.fromlist(cs).setAttr("RHS", r)
            ref.rhs = r.tolist()
        elif op == 7:
            i, v = rng.integers(len(cs)), small()
            cs[i].RHS = v
            ref.rhs[i] = v
        elif op == 8:
            which = ["LB", "UB"][rng.integers(2)]
            vals = rng.integers(-5, 5, n).astype(float) + (0.0 if which == "LB" else 10.0)
            MVar.fromlist(vs).setAttr(which, vals)
            setattr(ref, which.lower(), vals.tolist())
        elif op == 9:
            j = rng.integers(n)
            vs[j].VarName = ref.names[j] = f"v{j}_{rng.integers(1000)}"
        elif op == 10:
            i, j, v = rng.integers(len(cs)), rng.integers(n), small()
            m.chgCoeff(cs[i], vs[j], v)
            ref.rows[i][j] = v
        elif op == 11 and n < 12:
            o = small()
            vs.append(m.addVar(lb=0.0, ub=10.0, obj=o, name=f"v{n}"))
            ref.obj.append(o), ref.lb.append(0.0), ref.ub.append(10.0), ref.names.append(f"v{n}")
        elif op == 12 and len(cs) < 8:
            j, v = rng.integers(n), small()
            cs.append(m.addLConstr(v * vs[j], "<", 1.0))
            ref.rows.append({j: v})
            ref.rhs.append(1.0)
        elif op == 13 and rng.integers(20) == 0:
            m.update()


def expected(ref):
    A = [[row.get(j, 0.0) for j in range(len(ref.obj))] for row in ref.rows]
    return dict(obj=ref.obj, lb=ref.lb, ub=ref.ub, names=ref.names, rhs=ref.rhs, objcon=ref.objcon,
                sense=ref.sense, A=A, q={k: v for k, v in ref.q.items() if v != 0.0})


@pytest.mark.parametrize("seed", range(4))
def test_superseded_changes_leave_the_final_values(seed):
    rng = np.random.default_rng(seed)
    m = Model()
    m.params.OutputFlag = 0
    ref = Reference()
    vs = [m.addVar(lb=0.0, ub=10.0, name=f"v{j}") for j in range(4)]
    ref.obj, ref.lb, ref.ub, ref.names = [0.0] * 4, [0.0] * 4, [10.0] * 4, [f"v{j}" for j in range(4)]
    for i in range(3):
        m.addLConstr(vs[i] + vs[i + 1], "<", 5.0)
        ref.rows.append({i: 1.0, i + 1: 1.0})
        ref.rhs.append(5.0)
    m.update()
    try:
        # Many rounds, each ending in an update, so that many orders of the
        # last writes are checked; one long round makes the log compact.
        for calls in [1500] + [60] * 40:
            drive(m, ref, rng, calls)
            got = snapshot(m)
            assert got == expected(ref)
        fresh = build_directly(ref)
        try:
            assert snapshot(fresh) == got
        finally:
            fresh.dispose()
    finally:
        m.dispose()
