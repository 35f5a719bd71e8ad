"""A misspelt attribute of an element of an array of variables."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

v = m.addMVar(3)
m.optimize()
print(v[0].Xx)  # mistake
