"""A misspelt attribute while walking a tupledict's items."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

t = m.addVars(2)
for key, var in t.items():
    print(key, var.Xn0)  # mistake
