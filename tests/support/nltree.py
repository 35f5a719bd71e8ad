"""Evaluation of nonlinear expression trees from their array form
(opcode, data, parent lists), independently of the package: a variable node
takes the solution value of its variable, every other node applies its
operation to its children's values."""

import math

import numpy as np

from ruzadeze import _core
from ruzadeze._ztr import ZTR

_OPS = {
    ZTR.OPCODE_PLUS: lambda a: math.fsum(a),
    ZTR.OPCODE_MINUS: lambda a: a[0] - a[1],
    ZTR.OPCODE_MULTIPLY: lambda a: math.prod(a),
    ZTR.OPCODE_DIVIDE: lambda a: a[0] / a[1],
    ZTR.OPCODE_UMINUS: lambda a: -a[0],
    ZTR.OPCODE_SQUARE: lambda a: a[0] ** 2,
    ZTR.OPCODE_SQRT: lambda a: math.sqrt(a[0]),
    ZTR.OPCODE_SIN: lambda a: math.sin(a[0]),
    ZTR.OPCODE_COS: lambda a: math.cos(a[0]),
    ZTR.OPCODE_TAN: lambda a: math.tan(a[0]),
    ZTR.OPCODE_POW: lambda a: a[0] ** a[1],
    ZTR.OPCODE_EXP: lambda a: math.exp(a[0]),
    ZTR.OPCODE_LOG: lambda a: math.log(a[0]),
    ZTR.OPCODE_LOG2: lambda a: math.log2(a[0]),
    ZTR.OPCODE_LOG10: lambda a: math.log10(a[0]),
    ZTR.OPCODE_LOGISTIC: lambda a: 1.0 / (1.0 + math.exp(-a[0])),
}


def evaluate(expr, value):
    """Value of an NLExpr or tree; `value(var)` gives a variable's value."""
    opcode, data, parent = (list(a) for a in expr._to_array_repr())
    n = len(opcode)
    children = [[] for _ in range(n)]
    for i in range(1, n):
        children[parent[i]].append(i)
    vals = [0.0] * n
    # the array form is in pre-order: children stand after their parent
    for i in range(n - 1, -1, -1):
        op = opcode[i]
        if op == ZTR.OPCODE_CONSTANT:
            vals[i] = float(data[i])
        elif op == ZTR.OPCODE_VARIABLE:
            vals[i] = value(data[i])
        else:
            vals[i] = _OPS[op]([vals[c] for c in children[i]])
    return vals[0]


def evaluate_array(m, value):
    """Element-wise values of an MNLExpr as a float ndarray of its shape."""
    cells = m._nlearr
    out = np.empty(cells.shape)
    for idx in np.ndindex(cells.shape):
        out[idx] = evaluate(cells[idx], value)
    return out


def apply(opcode, m):
    """A new MNLExpr whose cells are `opcode` applied to the cells of m (a
    one-argument function node over each cell's tree)."""
    cells = m._nlearr
    out = np.empty(cells.shape, dtype=object)
    for idx in np.ndindex(cells.shape):
        ops, data, par = (list(a) for a in cells[idx]._to_array_repr())
        out[idx] = _core.NLExpr._from_array_repr(
            [opcode] + ops, [-1.0] + data, [-1] + [p + 1 if p >= 0 else 0 for p in par])
    return type(m)(out)
