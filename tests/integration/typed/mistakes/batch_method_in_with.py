"""A misspelt method of a batch handle opened by a with statement."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

with ruzadeze.Batch("job-1") as batch:
    batch.updat()  # mistake
