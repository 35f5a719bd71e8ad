"""Builds and solves a small model: maximize x + 2y subject to x + y <= 1 and
x - y <= 0.5, with x integer, then prints the optimum and the solution."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model("typical")
x = m.addVar(ub=10.0, vtype=ZTR.INTEGER, name="x")
y = m.addVar(ub=10.0, name="y")
m.addConstr(x + y <= 1, name="c0")
m.addConstr(x - y <= 0.5, name="c1")
m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
m.optimize()

print(f"Status: {m.Status} (optimal is {ZTR.OPTIMAL})")
print(f"ObjVal: {m.ObjVal:g}")
for v in m.getVars():
    print(f"{v.VarName} = {v.X:g}")
m.dispose()
