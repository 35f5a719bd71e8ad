"""An objective sense given as text."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.setObjective(x + y, sense="max")  # mistake
