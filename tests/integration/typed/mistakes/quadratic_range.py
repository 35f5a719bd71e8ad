"""A quadratic expression given to a range, which is linear."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addRange(x * x, 0, 1)  # mistake
