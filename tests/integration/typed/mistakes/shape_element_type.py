"""An element of an array's shape used as text."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

v = m.addMVar((2, 3))
rows: str = v.shape[0]  # mistake
