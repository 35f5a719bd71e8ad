"""A bound given as text to addVar."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addVar(lb="0")  # mistake
