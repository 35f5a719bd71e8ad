"""A bound given as text to addMVar."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.addMVar(3, lb="zero")  # mistake
