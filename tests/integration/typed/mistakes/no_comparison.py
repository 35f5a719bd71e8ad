"""An expression given where a constraint is wanted."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addConstr(x + 1)  # mistake
