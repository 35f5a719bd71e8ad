"""A misspelt method of the objective."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.setObjective(x + y)
m.optimize()
print(m.getObjective().getValu())  # mistake
