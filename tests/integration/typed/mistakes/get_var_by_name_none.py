"""A variable looked up by name used without checking for None."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.update()
print(m.getVarByName("x").X)  # mistake
