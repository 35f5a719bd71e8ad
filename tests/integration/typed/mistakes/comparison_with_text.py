"""A right-hand side given as text."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addConstr(x + y <= "3")  # mistake
