"""A misspelt dual of a constraint over a sum of variables."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

xs = [m.addVar() for _ in range(3)]
c = m.addConstr(sum(xs) <= 3)
print(c.Pii)  # mistake
