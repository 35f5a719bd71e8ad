"""A misspelt attribute of a constraint taken from addConstrs' tupledict."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

t = m.addVars(3)
c = m.addConstrs(t[i] <= i for i in range(3))
print(c[1].Pii)  # mistake
