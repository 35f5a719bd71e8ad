"""A linear constraint's attribute read from a quadratic one."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

q = m.addQConstr(x * x <= 1)
print(q.RHS)  # mistake
