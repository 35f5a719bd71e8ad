"""An MPS round trip: a model written to a file and read back solves to the
same optimum with the same names."""

import os
import tempfile

import ruzadeze
from ruzadeze import ZTR


def build(env: ruzadeze.Env) -> ruzadeze.Model:
    m = ruzadeze.Model("roundtrip", env=env)
    x = m.addVars(["a", "b", "c"], lb=[0.0, 1.0, 0.0], ub=4.0, vtype=[ZTR.CONTINUOUS, ZTR.INTEGER, ZTR.CONTINUOUS])
    for key, var in x.items():
        var.VarName = key
    m.addConstr(x["a"] + 2 * x["b"] + 3 * x["c"] <= 12, name="cap")
    m.addRange(x["a"] - x["c"], -1.0, 2.0, name="band")
    m.setObjective(x["a"] + 3 * x["b"] + 2 * x["c"], ZTR.MAXIMIZE)
    return m


def main() -> None:
    with ruzadeze.Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        with build(env) as original, tempfile.TemporaryDirectory() as folder:
            original.optimize()
            path = os.path.join(folder, "model.mps")
            original.write(path)
            with ruzadeze.read(path, env) as copy:
                copy.optimize()
                assert copy.Status == original.Status == ZTR.OPTIMAL
                assert abs(copy.ObjVal - original.ObjVal) < 1e-6
                names = [v.VarName for v in copy.getVars()]
                assert names[:3] == ["a", "b", "c"]
                cap = copy.getConstrByName("cap")
                assert cap is not None and cap.Sense == ZTR.LESS_EQUAL


if __name__ == "__main__":
    main()
