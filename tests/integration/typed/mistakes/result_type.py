"""A number read as text."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.optimize()
label: str = m.ObjVal  # mistake
