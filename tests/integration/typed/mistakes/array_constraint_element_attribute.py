"""A misspelt dual of an element of an array of constraints."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

v = m.addMVar(3)
c = m.addConstr(v <= 1)
print(c[0].Pii)  # mistake
