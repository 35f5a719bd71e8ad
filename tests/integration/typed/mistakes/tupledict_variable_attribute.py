"""A misspelt attribute of a variable taken from addVars' tupledict."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

t = m.addVars(2, 3)
print(t[0, 1].Xx)  # mistake
