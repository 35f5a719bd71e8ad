"""A callback that forgets the `where` argument."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

def cb(model: ruzadeze.Model) -> None:
    pass


m.optimize(callback=cb)  # mistake
