"""addTerms without its variables."""

import ruzadeze
from ruzadeze import ZTR

m = ruzadeze.Model()
x = m.addVar(name="x")
y = m.addVar(name="y")

e = ruzadeze.LinExpr()
e.addTerms(1.0)  # mistake
