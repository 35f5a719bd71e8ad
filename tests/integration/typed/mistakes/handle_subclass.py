"""A subclass of a variable handle (the handle classes take none)."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")


class NamedVar(ruzadeze.Var):  # mistake
    pass
