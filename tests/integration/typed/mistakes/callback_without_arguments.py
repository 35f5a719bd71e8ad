"""A callback that takes no arguments."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

def cb() -> None:
    pass


m.optimize(cb)  # mistake
