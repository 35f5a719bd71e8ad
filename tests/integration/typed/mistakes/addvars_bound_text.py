"""A bound given as text to addVars."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addVars(3, lb="zero")  # mistake
