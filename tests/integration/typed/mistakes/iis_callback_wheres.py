"""A single where code given where a collection of them is taken."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

m.computeIIS(wheres=ZTR.Callback.MIPSOL)  # mistake
