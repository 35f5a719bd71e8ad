"""A misspelt model attribute."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.optimize()
print(m.ObjVall)  # mistake
