"""A misspelt method of a model opened by a with statement."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

with ruzadeze.Model() as model:
    model.optimise()  # mistake
