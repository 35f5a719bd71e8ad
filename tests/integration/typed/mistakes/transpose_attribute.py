"""A misspelt attribute of a transposed array."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

v = m.addMVar((2, 3))
print(v.T.Xx)  # mistake
