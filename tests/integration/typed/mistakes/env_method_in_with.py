"""A misspelt method of an environment opened by a with statement."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

with ruzadeze.Env() as env:
    env.setParm("OutputFlag", 0)  # mistake
