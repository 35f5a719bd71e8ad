"""A misspelt method of an expression built from lists."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

e = ruzadeze.LinExpr([1.0, 2.0], [x, y])
print(e.getValu())  # mistake
