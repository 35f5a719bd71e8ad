"""The other handle of sameAs given by keyword (it is positional only)."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

print(x.sameAs(other=y))  # mistake
