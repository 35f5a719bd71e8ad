"""A number given as a constraint's name."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addConstr(x <= 1, name=5)  # mistake
