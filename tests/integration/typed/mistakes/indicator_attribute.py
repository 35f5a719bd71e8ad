"""A misspelt attribute of an indicator constraint."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

b = m.addVar(vtype=ZTR.BINARY)
g = m.addGenConstrIndicator(b, True, x + y <= 2)
print(g.GenConstrNam)  # mistake
