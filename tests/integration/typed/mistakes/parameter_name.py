"""A misspelt parameter."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.Params.TimeLimt = 10  # mistake
