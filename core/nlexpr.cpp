// Nonlinear expressions of ruzadeze._core: the immutable tree node _ExprTree
// with its builders and array form, the general-expression base GenExpr, and
// NLExpr, which holds one tree in its writable `_root`.
#include <vector>

#include "api_docs.hpp"
#include "core_api.hpp"
#include "expr_common.hpp"
#include "ztr_constants.h"

namespace core::expr {

namespace {

/// A tree node: an operation code and its children. A constant node's only
/// child is its float value, a variable node's its Var; every other node's
/// children are trees. Nodes never change after construction.
struct Tree {
    // Set once in tree_node. The code decides how the children are read: for a constant or
    // variable code the children tuple holds a plain value instead of trees.
    PyObject_HEAD int opcode;
    // Owned reference, handed over to tree_node by its caller. Nodes may share subtrees, because a
    // tuple holds references and none of the builders alters a finished node.
    PyObject *children;  // tuple
};

// The mutable handle around immutable nodes. Replacing `root` swaps the whole expression of this
// object, while other objects that share the old tree keep it unchanged.
struct NL {
    // Owned reference. It is NULL between allocation and the first assignment and again after
    // nl_clear, so methods fetch it through nl_root_or_error or test it themselves.
    PyObject_HEAD PyObject *root;  // _ExprTree
};

/// Data value that the array form carries at an operation node.
constexpr double kOperatorData = -1.0;

Tree *as_tree(PyObject *o) { return reinterpret_cast<Tree *>(o); }
bool is_tree(PyObject *o) { return PyObject_TypeCheck(o, statics.ExprTree); }
// Subclasses of NLExpr pass as well. They keep the NL layout at the front, which is what makes the
// cast in as_nl valid for them.
bool is_nlexpr(PyObject *o) { return PyObject_TypeCheck(o, statics.NLExpr); }

// Returns 0 for a tree, or -1 with a TypeError set. Entry points that take trees from Python call
// it before storing them, since the tree code casts children to Tree without a further check.
int check_tree(PyObject *o) {
    if (is_tree(o)) return 0;
    interop::set_error(PyExc_TypeError, "expected an expression tree (_ExprTree), got %.200s", Py_TYPE(o)->tp_name);
    return -1;
}

/// New instance of `cls` (NLExpr or a subclass) over `tree`, which is stolen.
PyObject *nl_of_class(PyObject *cls, PyObject *tree) {
    // A NULL tree means that a builder failed and has set the error already. Letting it through
    // here allows callers to nest the builder call directly in the argument.
    if (!tree) return nullptr;
    // For NLExpr itself the object is built directly. A subclass is called as cls(tree), so its
    // own constructor runs and has to accept a single tree argument.
    PyObject *out =
        (cls == reinterpret_cast<PyObject *>(statics.NLExpr)) ? nlexpr_new(tree) : PyObject_CallOneArg(cls, tree);
    // Neither way of building takes over the caller's reference, so it is dropped here, on success
    // and on failure alike.
    Py_DECREF(tree);
    return out;
}

/// `c * t` as a tree, or `t` itself when c is 1; `t` (NULL after a failed
/// build) is stolen.
PyObject *times_coeff(double c, PyObject *t) {
    // Only an exact 1 is left out. A coefficient of -1 gives `-1.0 * t`, not a unary minus, and 0
    // gives `0.0 * t`, so the term stays in the tree.
    if (!t || c == 1.0) return t;
    PyObject *k = tree_constant(c);
    PyObject *out = k ? tree_binary(ZTR_OPCODE_MULTIPLY, k, t) : nullptr;
    Py_XDECREF(k);
    Py_DECREF(t);
    return out;
}

/// Appends `item` (stolen; NULL after a failed build) to `list`; -1 on failure.
int append_stolen(PyObject *list, PyObject *item) {
    // PyList_Append takes its own reference, so the one passed in is released afterwards in both
    // cases. A NULL item becomes -1 and keeps the error set by the failed build.
    int rc = item ? PyList_Append(list, item) : -1;
    Py_XDECREF(item);
    return rc;
}

/// New list of term trees of a LinExpr: its terms, then its constant.
PyObject *linexpr_terms(PyObject *o) {
    if (!is_linexpr(o)) {
        return interop::set_error(PyExc_TypeError, "expected a LinExpr, got %.200s", Py_TYPE(o)->tp_name);
    }
    Lin *le = reinterpret_cast<Lin *>(o);
    Py_ssize_t n = lin_size(le);
    if (n < 0) return nullptr;
    // The loop below reads `tc` and the local `constant`, not the LinExpr. Creating tree nodes can
    // start a garbage collection, which may run other Python code, so the expression itself is not
    // consulted again once building has begun.
    TermCopy tc;
    if (tc.take(le->coeffs, le->vars, nullptr, n) < 0) return nullptr;
    double constant = le->constant;
    PyObject *terms = PyList_New(0);
    if (!terms) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *v = tree_variable(tc.vars.refs[static_cast<size_t>(i)]);
        if (append_stolen(terms, times_coeff(tc.coeffs[static_cast<size_t>(i)], v)) < 0) goto fail;
    }
    // A zero constant adds no term, so `2*x + 0` gives one term rather than two. A NaN constant
    // compares unequal to 0.0 and is kept.
    if (constant != 0.0 && append_stolen(terms, tree_constant(constant)) < 0) goto fail;
    return terms;
fail:
    Py_DECREF(terms);
    return nullptr;
}

/// New list of term trees of the quadratic terms of a QuadExpr.
PyObject *quadexpr_terms(PyObject *o) {
    if (!is_quadexpr(o)) {
        return interop::set_error(PyExc_TypeError, "expected a QuadExpr, got %.200s", Py_TYPE(o)->tp_name);
    }
    Quad *qe = reinterpret_cast<Quad *>(o);
    Py_ssize_t n = quad_size(qe);
    if (n < 0) return nullptr;
    TermCopy tc;
    // As in linexpr_terms, the terms are taken out first and the nodes are built from `tc`. The
    // linear part is not included here; tree_from_quadexpr adds it.
    if (tc.take(qe->coeffs, qe->vars1, qe->vars2, n) < 0) return nullptr;
    PyObject *terms = PyList_New(0);
    if (!terms) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        double c = tc.coeffs[static_cast<size_t>(i)];
        PyObject *x = tc.vars.refs[static_cast<size_t>(i)], *y = tc.vars2.refs[static_cast<size_t>(i)];
        PyObject *t;
        PyObject *tx = tree_variable(x);
        if (!tx) goto fail;
        // The two variables are compared by object identity. With the same object on both sides,
        // `3*x*x` becomes MULTIPLY(3.0, SQUARE(x)); with different ones, `3*x*y` becomes
        // MULTIPLY(3.0, MULTIPLY(x, y)).
        if (x == y) {
            t = tree_unary(ZTR_OPCODE_SQUARE, tx);
        } else {
            PyObject *ty = tree_variable(y);
            // tree_binary takes its own references to both leaves, so `tx` and `ty` are still
            // released below. If `ty` could not be built, `t` is NULL and append_stolen turns that
            // into the failure exit.
            t = ty ? tree_binary(ZTR_OPCODE_MULTIPLY, tx, ty) : nullptr;
            Py_XDECREF(ty);
        }
        Py_DECREF(tx);
        if (append_stolen(terms, times_coeff(c, t)) < 0) goto fail;
    }
    return terms;
fail:
    Py_DECREF(terms);
    return nullptr;
}

/// One tree for a list of terms: the lone term itself, a plus node over
/// several, the constant 0.0 for none.
PyObject *sum_of_terms(PyObject *terms) {
    // Returns a new reference in each case. Avoiding a plus node over a single term keeps simple
    // expressions small: a LinExpr holding just `x` ends up as the bare variable leaf.
    Py_ssize_t n = PyList_GET_SIZE(terms);
    if (n == 0) return tree_constant(0.0);
    if (n == 1) return Py_NewRef(PyList_GET_ITEM(terms, 0));
    PyObject *tuple = PyList_AsTuple(terms);
    // tree_node takes over the new tuple, also when it fails, so there is nothing to release here.
    return tuple ? tree_node(ZTR_OPCODE_PLUS, tuple) : nullptr;
}

// For example, `2*x + 3` gives the terms [2.0 * x, 3.0] and so PLUS(MULTIPLY(2.0, x), 3.0). A
// LinExpr with no terms and a zero constant gives the constant leaf 0.0.
PyObject *tree_from_linexpr(PyObject *o) {
    PyObject *terms = linexpr_terms(o);
    if (!terms) return nullptr;
    PyObject *t = sum_of_terms(terms);
    Py_DECREF(terms);
    return t;
}

// Joins linear and quadratic terms into one flat sum instead of nesting two sums. For `x*x + 2*y +
// 1` the terms are 2.0 * y, 1.0 and x ** 2, in that order, under a single plus node.
PyObject *tree_from_quadexpr(PyObject *o) {
    if (!is_quadexpr(o)) {
        return interop::set_error(PyExc_TypeError, "expected a QuadExpr, got %.200s", Py_TYPE(o)->tp_name);
    }
    // The result is used as a borrowed reference: it is not released here.
    Lin *lin = quad_lin(reinterpret_cast<Quad *>(o));
    if (!lin) return nullptr;
    PyObject *terms = linexpr_terms(reinterpret_cast<PyObject *>(lin));
    PyObject *quad = terms ? quadexpr_terms(o) : nullptr;
    PyObject *t = nullptr;
    // Assigning to the empty slice at the end of `terms` appends all quadratic terms in one call.
    // When either list is missing, `t` stays NULL with the error already set.
    if (quad && PyList_SetSlice(terms, PyList_GET_SIZE(terms), PyList_GET_SIZE(terms), quad) == 0)
        t = sum_of_terms(terms);
    Py_XDECREF(terms);
    Py_XDECREF(quad);
    return t;
}

// ---- array form ----

/// (opcode list, data list, parent list) in pre-order, the root first with
/// parent -1. Iterative, so deep trees do not exhaust the C stack.
PyObject *tree_to_array_repr(PyObject *root) {
    // For `2*x + y` as a plus node the rows are: opcodes PLUS, MULTIPLY, CONSTANT, VARIABLE,
    // VARIABLE; data -1.0, -1.0, 2.0, x, y; parents -1, 0, 1, 1, 0. tree_from_array_repr reads the
    // same form back.
    PyObject *ops = PyList_New(0), *data = PyList_New(0), *parents = PyList_New(0);
    PyObject *result = nullptr;
    // Each entry is a node and the row number of its parent. The node pointers are borrowed and
    // stay valid through the children tuples as long as the caller keeps `root` alive.
    std::vector<std::pair<PyObject *, long>> stack{{root, -1}};
    if (!ops || !data || !parents) goto done;
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        Tree *t = as_tree(node);
        // The number of rows written so far is the row this node is about to get. It must be read
        // before the appends, as the children pushed below record it as their parent.
        long index = static_cast<long>(PyList_GET_SIZE(ops));
        PyObject *op = PyLong_FromLong(t->opcode);
        PyObject *par = PyLong_FromLong(parent);
        PyObject *d;
        bool leaf = t->opcode == ZTR_OPCODE_CONSTANT || t->opcode == ZTR_OPCODE_VARIABLE;
        // A leaf puts its own child, the float or the Var, in the data column. Operation nodes
        // carry a filler there, so that the three lists stay of equal length.
        if (leaf && PyTuple_GET_SIZE(t->children) == 1) d = Py_NewRef(PyTuple_GET_ITEM(t->children, 0));
        else d = PyFloat_FromDouble(kOperatorData);
        // The `&&` chain stops at the first failure, so a NULL object does not reach
        // PyList_Append. The lists hold their own references, which is why the three local ones
        // are released straight after.
        int rc = (op && par && d && PyList_Append(ops, op) == 0 && PyList_Append(data, d) == 0 &&
                  PyList_Append(parents, par) == 0)
                     ? 0
                     : -1;
        Py_XDECREF(op);
        Py_XDECREF(par);
        Py_XDECREF(d);
        if (rc < 0) goto done;
        // The child of a leaf is a value and not a tree, so it must not be pushed onto the stack
        // of nodes.
        if (leaf) continue;
        // children pushed in reverse so that they come out in order
        for (Py_ssize_t i = PyTuple_GET_SIZE(t->children) - 1; i >= 0; --i)
            stack.emplace_back(PyTuple_GET_ITEM(t->children, i), index);
    }
    // PyTuple_Pack takes its own references, so success falls through to the same releases as
    // failure.
    result = PyTuple_Pack(3, ops, data, parents);
done:
    Py_XDECREF(ops);
    Py_XDECREF(data);
    Py_XDECREF(parents);
    return result;
}

// Reads element `i` of any Python sequence as a C long; returns -1 with an error set when the item
// is missing or is not an integer that fits.
int int_at(PyObject *seq, Py_ssize_t i, long *out) {
    PyObject *item = PySequence_GetItem(seq, i);
    if (!item) return -1;
    long v = PyLong_AsLong(item);
    Py_DECREF(item);
    // -1 is both the error mark of PyLong_AsLong and a valid value, namely the parent of the root,
    // so just the pending error tells them apart.
    if (v == -1 && PyErr_Occurred()) return -1;
    *out = v;
    return 0;
}

/// Rebuilds a tree from its three parallel sequences. The shape is checked
/// (one root, parents in range, every node reachable from the root), since
/// a malformed form would otherwise give a tree that is not one.
PyObject *tree_from_array_repr(PyObject *opcode, PyObject *data, PyObject *parent) {
    Py_ssize_t n = PySequence_Size(opcode);
    if (n < 0) return nullptr;
    Py_ssize_t nd = PySequence_Size(data), nparent = PySequence_Size(parent);
    if (nd < 0 || nparent < 0) return nullptr;
    // Equal lengths are settled before any element is read, because the loops below index all
    // three sequences with the same `i`.
    if (nd != n || nparent != n) {
        return interop::set_error(PyExc_ValueError, "opcode, data and parent must have the same length");
    }
    if (n == 0) {
        return interop::set_error(PyExc_ValueError, "an expression tree needs at least one node");
    }
    std::vector<long> ops(n), par(n);
    // Child row numbers per node, filled in ascending order. That order becomes the order of
    // operands, which matters for minus, divide and pow.
    std::vector<std::vector<Py_ssize_t>> kids(n);
    Py_ssize_t root = -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Parents need not come before their children. The rows are only collected here, and the
        // building order is worked out from the walk below.
        if (int_at(opcode, i, &ops[i]) < 0 || int_at(parent, i, &par[i]) < 0) return nullptr;
        if (par[i] == -1) {
            if (root != -1) {
                return interop::set_error(PyExc_ValueError, "expression tree has more than one root");
            }
            root = i;
        } else if (par[i] < 0 || par[i] >= n || par[i] == i) {
            return interop::set_error(PyExc_ValueError, "invalid parent %ld of expression node %zd", par[i], i);
        }
    }
    if (root < 0) {
        return interop::set_error(PyExc_ValueError, "expression tree has no root");
    }
    // Each row except the root lands in exactly one child list, so the walk cannot reach a row
    // twice and comparing counts is enough to find unreachable rows. With parents -1, 2, 1, rows 1
    // and 2 point at each other, the walk visits row 0 alone, and 1 != 3 raises the error.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (i != root) kids[par[i]].push_back(i);
    // pre-order walk from the root; a node missed lies on a cycle
    std::vector<Py_ssize_t> order, stack{root};
    order.reserve(n);
    while (!stack.empty()) {
        Py_ssize_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        if (static_cast<Py_ssize_t>(order.size()) > n) break;
        for (auto it = kids[i].rbegin(); it != kids[i].rend(); ++it) stack.push_back(*it);
    }
    if (static_cast<Py_ssize_t>(order.size()) != n) {
        return interop::set_error(PyExc_ValueError, "expression tree nodes do not form one tree");
    }
    // One owned reference per finished row. They are all released at `done`, on success too, where
    // the surviving nodes are held by their parents and the root by `result`.
    std::vector<PyObject *> built(n, nullptr);
    PyObject *result = nullptr;
    // children before parents: reverse pre-order
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Py_ssize_t i = *it;
        PyObject *node = nullptr;
        if (ops[i] == ZTR_OPCODE_VARIABLE || ops[i] == ZTR_OPCODE_CONSTANT) {
            // A leaf takes its child from the data column, so rows that name it as their parent
            // would have no place in the tree.
            if (!kids[i].empty()) {
                interop::set_error(PyExc_ValueError, "leaf expression node %zd has children", i);
                goto done;
            }
            PyObject *d = PySequence_GetItem(data, i);
            if (!d) goto done;
            if (ops[i] == ZTR_OPCODE_VARIABLE) {
                node = is_var(d) ? tree_variable(d) : nullptr;
                // tree_variable may have failed with an error of its own, which must not be
                // replaced. The TypeError is set just for data that is not a Var.
                if (!node && !PyErr_Occurred())
                    interop::set_error(PyExc_TypeError, "variable node %zd holds %.200s, not a Var", i,
                                       Py_TYPE(d)->tp_name);
            } else {
                // any value that float() takes, numeric text included
                PyObject *f = PyNumber_Float(d);
                node = f ? tree_constant(PyFloat_AS_DOUBLE(f)) : nullptr;
                Py_XDECREF(f);
            }
            Py_DECREF(d);
        } else {
            // The data value of an operation row is not read. The number of operands is not tied
            // to the opcode either: the tuple gets as many children as rows point here.
            PyObject *children = PyTuple_New(static_cast<Py_ssize_t>(kids[i].size()));
            if (!children) goto done;
            // PyTuple_SET_ITEM steals a reference, while `built` keeps its own until the end,
            // hence the new reference for each child. The children exist already because the walk
            // is run backwards.
            for (size_t k = 0; k < kids[i].size(); ++k) PyTuple_SET_ITEM(children, k, Py_NewRef(built[kids[i][k]]));
            node = tree_node(static_cast<int>(ops[i]), children);
        }
        if (!node) goto done;
        built[i] = node;
    }
    result = Py_NewRef(built[root]);
done:
    for (PyObject *o : built) Py_XDECREF(o);
    return result;
}

// ---- display ----

const char *function_name(int opcode) {
    switch (opcode) {
        case ZTR_OPCODE_SQRT: return "sqrt";
        case ZTR_OPCODE_SIN: return "sin";
        case ZTR_OPCODE_COS: return "cos";
        case ZTR_OPCODE_TAN: return "tan";
        case ZTR_OPCODE_EXP: return "exp";
        case ZTR_OPCODE_LOG: return "log";
        case ZTR_OPCODE_LOG2: return "log2";
        case ZTR_OPCODE_LOG10: return "log10";
        case ZTR_OPCODE_LOGISTIC: return "logistic";
        default: return nullptr;
    }
}

// Joins a list of str objects. Returns a new reference, or NULL with an error set.
PyObject *join(const char *sep, PyObject *items) {
    PyObject *s = PyUnicode_FromString(sep);
    PyObject *out = s ? PyUnicode_Join(s, items) : nullptr;
    Py_XDECREF(s);
    return out;
}

// Builds the text from the bottom up, with sums and binary operators in parentheses so that
// nesting stays visible. The tree of `2*x + 1` gives `((2.0 * x) + 1.0)`. Returns a new str, or
// NULL with an error set.
PyObject *tree_text(PyObject *node) {
    Tree *t = as_tree(node);
    Py_ssize_t n = PyTuple_GET_SIZE(t->children);
    if (t->opcode == ZTR_OPCODE_CONSTANT && n == 1) return PyObject_Repr(PyTuple_GET_ITEM(t->children, 0));
    if (t->opcode == ZTR_OPCODE_VARIABLE && n == 1) {
        PyObject *v = PyTuple_GET_ITEM(t->children, 0);
        // The variable's name is preferred. If the attribute cannot be read or is not a str, the
        // error is cleared and str() of the variable is shown, so display still works for it.
        PyObject *name = PyObject_GetAttrString(v, "VarName");
        if (name && PyUnicode_Check(name)) return name;
        Py_XDECREF(name);
        PyErr_Clear();
        return PyObject_Str(v);
    }
    // Unlike the array form this walk is recursive, so the depth is counted against Python's
    // recursion limit. A very deep tree raises RecursionError instead of overrunning the C stack.
    // Leaves have returned before this point.
    if (Py_EnterRecursiveCall(" while displaying an expression tree")) return nullptr;
    PyObject *parts = PyList_New(n);
    PyObject *out = nullptr;
    for (Py_ssize_t i = 0; parts && i < n; ++i) {
        PyObject *s = tree_text(PyTuple_GET_ITEM(t->children, i));
        if (!s) {
            // Dropping the half-filled list is allowed, as list deallocation skips empty slots. A
            // NULL `parts` then also marks the failure after the recursion counter has been
            // lowered.
            Py_CLEAR(parts);
            break;
        }
        PyList_SET_ITEM(parts, i, s);
    }
    Py_LeaveRecursiveCall();
    if (!parts) return nullptr;
    const char *fn = function_name(t->opcode);
    switch (t->opcode) {
        case ZTR_OPCODE_PLUS: {
            PyObject *body = join(" + ", parts);
            out = body ? PyUnicode_FromFormat("(%U)", body) : nullptr;
            Py_XDECREF(body);
            break;
        }
        case ZTR_OPCODE_MINUS:
        case ZTR_OPCODE_MULTIPLY:
        case ZTR_OPCODE_DIVIDE:
        case ZTR_OPCODE_POW: {
            const char *sep = t->opcode == ZTR_OPCODE_MINUS      ? " - "
                              : t->opcode == ZTR_OPCODE_MULTIPLY ? " * "
                              : t->opcode == ZTR_OPCODE_DIVIDE   ? " / "
                                                                 : " ** ";
            PyObject *body = join(sep, parts);
            out = body ? PyUnicode_FromFormat("(%U)", body) : nullptr;
            Py_XDECREF(body);
            break;
        }
        // With a number of children other than one, `out` stays NULL without an error, and the
        // general call form below is used.
        case ZTR_OPCODE_UMINUS: out = n == 1 ? PyUnicode_FromFormat("-%U", PyList_GET_ITEM(parts, 0)) : nullptr; break;
        case ZTR_OPCODE_SQUARE:
            out = n == 1 ? PyUnicode_FromFormat("%U ** 2", PyList_GET_ITEM(parts, 0)) : nullptr;
            break;
        default: break;
    }
    // Reached by function codes, codes without a case above, and unary codes with an unexpected
    // number of children. The error check keeps a real failure, such as lack of memory, from being
    // hidden by a second attempt.
    if (!out && !PyErr_Occurred()) {
        PyObject *body = join(", ", parts);
        out = body ? (fn ? PyUnicode_FromFormat("%s(%U)", fn, body) : PyUnicode_FromFormat("op%d(%U)", t->opcode, body))
                   : nullptr;
        Py_XDECREF(body);
    }
    Py_DECREF(parts);
    return out;
}

// ---- _ExprTree type ----

int tree_traverse(PyObject *self, visitproc visit, void *arg) {
    // Instances of heap types own a reference to their type, so the collector has to be told about
    // it along with the children.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_tree(self)->children);
    return 0;
}

int tree_clear(PyObject *self) {
    Py_CLEAR(as_tree(self)->children);
    return 0;
}

void tree_dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    // Untracking comes first, so that the collector cannot visit the node while it is being taken
    // apart.
    PyObject_GC_UnTrack(self);
    // long chains of nodes are freed without deep C recursion
    Py_TRASHCAN_BEGIN(self, tree_dealloc) tree_clear(self);
    // The memory is freed before the reference to the type is dropped. `tp` was saved beforehand
    // because `self` can no longer be read at that point.
    tp->tp_free(self);
    Py_DECREF(tp);
    Py_TRASHCAN_END
}

PyObject *tree_get_opcode(PyObject *self, void *) { return PyLong_FromLong(as_tree(self)->opcode); }
PyObject *tree_get_children(PyObject *self, void *) { return Py_NewRef(as_tree(self)->children); }

PyObject *tree_repr(PyObject *self) {
    PyObject *text = tree_text(self);
    if (!text) return nullptr;
    PyObject *out = PyUnicode_FromFormat("<ruzadeze._ExprTree: %U>", text);
    Py_DECREF(text);
    return out;
}

PyObject *tree_to_array_repr_m(PyObject *self, PyObject *) { return tree_to_array_repr(self); }

PyObject *tree_s_from_var(PyObject *, PyObject *v) {
    // tree_variable stores what it is given, so the type has to be checked here, where the object
    // arrives from Python.
    if (!is_var(v)) {
        return interop::set_error(PyExc_TypeError, "expected a Var, got %.200s", Py_TYPE(v)->tp_name);
    }
    return tree_variable(v);
}

PyObject *tree_s_from_constant(PyObject *, PyObject *c) {
    PyObject *f = PyNumber_Float(c);
    if (!f) return nullptr;
    PyObject *t = tree_constant(PyFloat_AS_DOUBLE(f));
    Py_DECREF(f);
    return t;
}

PyObject *tree_s_from_linexpr(PyObject *, PyObject *le) { return tree_from_linexpr(le); }
PyObject *tree_s_linexpr_terms(PyObject *, PyObject *le) { return linexpr_terms(le); }
PyObject *tree_s_quadexpr_terms(PyObject *, PyObject *qe) { return quadexpr_terms(qe); }

PyObject *tree_s_from_plus(PyObject *, PyObject *args) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i)
        if (check_tree(PyTuple_GET_ITEM(args, i)) < 0) return nullptr;
    // The argument tuple itself becomes the children tuple; the extra reference is the one that
    // tree_node takes over. A plus node is made even for one argument or none, unlike in
    // sum_of_terms.
    return tree_node(ZTR_OPCODE_PLUS, Py_NewRef(args));
}

// A method table entry holds a plain function pointer with no room for extra data, so the opcode
// is a template argument and each operator gets its own function.
template <int Opcode>
PyObject *tree_s_binary(PyObject *, PyObject *args) {
    PyObject *a, *b;
    if (!PyArg_UnpackTuple(args, "tree builder", 2, 2, &a, &b)) return nullptr;
    if (check_tree(a) < 0 || check_tree(b) < 0) return nullptr;
    return tree_binary(Opcode, a, b);
}

template <int Opcode>
PyObject *tree_s_unary(PyObject *, PyObject *a) {
    if (check_tree(a) < 0) return nullptr;
    return tree_unary(Opcode, a);
}

PyMethodDef tree_methods[] = {
    {"_to_array_repr", tree_to_array_repr_m, METH_NOARGS, "(opcode, data, parent) lists of the tree."},
    {"_from_var", tree_s_from_var, METH_O | METH_STATIC, "Leaf of one Var."},
    {"_from_constant", tree_s_from_constant, METH_O | METH_STATIC, "Leaf of one number."},
    {"_from_linexpr", tree_s_from_linexpr, METH_O | METH_STATIC, "Tree of a LinExpr."},
    {"_linexpr_terms", tree_s_linexpr_terms, METH_O | METH_STATIC, "Term trees of a LinExpr."},
    {"_quadexpr_terms", tree_s_quadexpr_terms, METH_O | METH_STATIC,
     "Term trees of the quadratic terms of a QuadExpr."},
    {"_from_plus", tree_s_from_plus, METH_VARARGS | METH_STATIC, "Sum node over the trees given."},
    {"_from_minus", tree_s_binary<ZTR_OPCODE_MINUS>, METH_VARARGS | METH_STATIC, "left - right."},
    {"_from_multiply", tree_s_binary<ZTR_OPCODE_MULTIPLY>, METH_VARARGS | METH_STATIC, "left * right."},
    {"_from_divide", tree_s_binary<ZTR_OPCODE_DIVIDE>, METH_VARARGS | METH_STATIC, "left / right."},
    {"_from_pow", tree_s_binary<ZTR_OPCODE_POW>, METH_VARARGS | METH_STATIC, "left ** right."},
    {"_from_square", tree_s_unary<ZTR_OPCODE_SQUARE>, METH_O | METH_STATIC, "arg ** 2."},
    {"_from_uminus", tree_s_unary<ZTR_OPCODE_UMINUS>, METH_O | METH_STATIC, "-arg."},
    {nullptr, nullptr, 0, nullptr}};

// Neither entry has a setter, which keeps nodes read-only from Python.
PyGetSetDef tree_getset[] = {{"opcode", tree_get_opcode, nullptr, "Operation code of the node.", nullptr},
                             {"children", tree_get_children, nullptr, "Children of the node (a tuple).", nullptr},
                             {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot tree_slots[] = {{Py_tp_doc, const_cast<char *>("An immutable node of a nonlinear expression tree.")},
                            {Py_tp_dealloc, reinterpret_cast<void *>(tree_dealloc)},
                            {Py_tp_traverse, reinterpret_cast<void *>(tree_traverse)},
                            {Py_tp_clear, reinterpret_cast<void *>(tree_clear)},
                            {Py_tp_methods, tree_methods},
                            {Py_tp_getset, tree_getset},
                            {Py_tp_repr, reinterpret_cast<void *>(tree_repr)},
                            {0, nullptr}};

// ---- GenExpr ----

PyObject *genexpr_addAsConstr(PyObject *self, PyObject *, PyObject *) {
    return interop::set_error(PyExc_NotImplementedError, "%.200s cannot be added as a constraint",
                              Py_TYPE(self)->tp_name);
}

// The detour through `void (*)()` stores a three-argument function in a PyCFunction field.
// METH_KEYWORDS makes Python call it with all three arguments, so flag and signature must stay in
// step.
PyMethodDef genexpr_methods[] = {
    {"_addAsConstr", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(genexpr_addAsConstr)),
     METH_VARARGS | METH_KEYWORDS, "_addAsConstr(model, var, name=''): adds var == self to the model."},
    {nullptr, nullptr, 0, nullptr}};

// Comparison is taken over by expr_richcompare, and the hash slot makes instances unhashable, so
// they cannot serve as dict keys or set members.
PyType_Slot genexpr_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::GenExpr_doc)},
                               {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
                               {Py_tp_methods, genexpr_methods},
                               {Py_tp_richcompare, reinterpret_cast<void *>(expr_richcompare)},
                               {Py_tp_hash, reinterpret_cast<void *>(PyObject_HashNotImplemented)},
                               {0, nullptr}};

// ---- NLExpr ----

NL *as_nl(PyObject *o) { return reinterpret_cast<NL *>(o); }

int nl_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_nl(self)->root);
    return 0;
}

int nl_clear(PyObject *self) {
    Py_CLEAR(as_nl(self)->root);
    return 0;
}

// The one required argument must be a tree already; conversion from a Var or a number is left to
// the class methods and to coerce_to_tree.
PyObject *nl_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"tree", nullptr};
    PyObject *tree;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O:NLExpr", const_cast<char **>(kwlist), &tree)) return nullptr;
    if (check_tree(tree) < 0) return nullptr;
    PyObject *self = type->tp_alloc(type, 0);
    // tp_alloc returns zeroed memory, so `root` is NULL until this assignment, a state that
    // nl_traverse accepts.
    if (self) as_nl(self)->root = Py_NewRef(tree);
    return self;
}

PyObject *nl_get_root(PyObject *self, void *) {
    PyObject *r = as_nl(self)->root;
    if (!r) {
        return interop::set_error(PyExc_AttributeError, "_root");
    }
    return Py_NewRef(r);
}

int nl_set_root(PyObject *self, PyObject *value, void *) {
    // Python calls a setter with NULL for `del obj._root`. That is refused, so deletion cannot
    // leave the expression without a tree.
    if (!value) {
        interop::set_error(PyExc_AttributeError, "cannot delete _root");
        return -1;
    }
    if (check_tree(value) < 0) return -1;
    // The new tree is stored before the old one is released. Releasing may run other code, which
    // then finds a valid `root` in this object.
    Py_XSETREF(as_nl(self)->root, Py_NewRef(value));
    return 0;
}

// Returns a borrowed reference, or NULL with an AttributeError set, so callers that keep or return
// the tree need a reference of their own.
PyObject *nl_root_or_error(PyObject *self) {
    PyObject *r = as_nl(self)->root;
    if (!r) interop::set_error(PyExc_AttributeError, "_root");
    return r;
}

PyObject *nl_copy(PyObject *self, PyObject *) {
    PyObject *r = nl_root_or_error(self);
    // The copy shares the tree instead of duplicating it. This is enough because nodes do not
    // change and setting `_root` on one object leaves the other alone. The extra reference is
    // consumed by nl_of_class.
    return r ? nl_of_class(reinterpret_cast<PyObject *>(Py_TYPE(self)), Py_NewRef(r)) : nullptr;
}

PyObject *nl_to_array_repr(PyObject *self, PyObject *) {
    PyObject *r = nl_root_or_error(self);
    return r ? tree_to_array_repr(r) : nullptr;
}

// Calls `model.addGenConstrNL(var, self)`, looked up by name on whatever model object is passed.
// Its result is returned as it is.
PyObject *nl_addAsConstr(PyObject *self, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"model", "var", "name", nullptr};
    PyObject *model, *var, *name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|O:_addAsConstr", const_cast<char **>(kwlist), &model, &var, &name))
        return nullptr;
    PyObject *meth = PyObject_GetAttrString(model, "addGenConstrNL");
    if (!meth) return nullptr;
    PyObject *pos = PyTuple_Pack(2, var, self);
    PyObject *kw = pos ? PyDict_New() : nullptr;
    PyObject *out = nullptr;
    // `name` is passed on only if the caller gave it, so otherwise the default of addGenConstrNL
    // applies. A failure in an earlier step leaves `kw` NULL and skips the call.
    if (kw && (!name || PyDict_SetItemString(kw, "name", name) == 0)) out = PyObject_Call(meth, pos, kw);
    Py_DECREF(meth);
    Py_XDECREF(pos);
    Py_XDECREF(kw);
    return out;
}

PyObject *nl_str(PyObject *self) {
    PyObject *r = nl_root_or_error(self);
    return r ? tree_text(r) : nullptr;
}

PyObject *nl_repr(PyObject *self) {
    PyObject *r = nl_root_or_error(self);
    PyObject *text = r ? tree_text(r) : nullptr;
    if (!text) return nullptr;
    PyObject *out = PyUnicode_FromFormat("<ruzadeze.NLExpr: %U>", text);
    Py_DECREF(text);
    return out;
}

// A failed tree build returns NULL, which nl_of_class passes on, so these one-line class methods
// need no error handling of their own.
PyObject *nl_c_from_var(PyObject *cls, PyObject *v) { return nl_of_class(cls, tree_s_from_var(nullptr, v)); }
PyObject *nl_c_from_constant(PyObject *cls, PyObject *c) { return nl_of_class(cls, tree_s_from_constant(nullptr, c)); }
PyObject *nl_c_from_linexpr(PyObject *cls, PyObject *le) { return nl_of_class(cls, tree_from_linexpr(le)); }
PyObject *nl_c_from_quadexpr(PyObject *cls, PyObject *qe) { return nl_of_class(cls, tree_from_quadexpr(qe)); }

// Puts the root of each argument under one new plus node. Sums are not flattened: adding `(x + y)`
// and `z` gives PLUS(PLUS(x, y), z). Vars and numbers are refused here, not converted.
PyObject *nl_c_from_plus(PyObject *cls, PyObject *args) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject *trees = PyTuple_New(n);
    if (!trees) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *e = PyTuple_GET_ITEM(args, i);
        if (!is_nlexpr(e) || !as_nl(e)->root) {
            interop::set_error(PyExc_TypeError, "expected an NLExpr, got %.200s", Py_TYPE(e)->tp_name);
            // Slots not filled yet are NULL, which tuple deallocation accepts, so the partly built
            // tuple can be dropped at any step.
            Py_DECREF(trees);
            return nullptr;
        }
        PyTuple_SET_ITEM(trees, i, Py_NewRef(as_nl(e)->root));
    }
    return nl_of_class(cls, tree_node(ZTR_OPCODE_PLUS, trees));
}

PyObject *nl_c_from_array_repr(PyObject *cls, PyObject *args) {
    PyObject *opcode, *data, *parent;
    if (!PyArg_UnpackTuple(args, "_from_array_repr", 3, 3, &opcode, &data, &parent)) return nullptr;
    return nl_of_class(cls, tree_from_array_repr(opcode, data, parent));
}

PyObject *nl_s_coerce(PyObject *, PyObject *o) { return coerce_to_tree(o); }

PyMethodDef nl_methods[] = {
    {"copy", nl_copy, METH_NOARGS, interop::api::NLExpr_copy},
    {"_to_array_repr", nl_to_array_repr, METH_NOARGS, "(opcode, data, parent) lists of the tree."},
    {"_addAsConstr", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(nl_addAsConstr)),
     METH_VARARGS | METH_KEYWORDS, "_addAsConstr(model, var, name=''): adds var == self to the model."},
    {"_from_var", nl_c_from_var, METH_O | METH_CLASS, "NLExpr of one Var."},
    {"_from_constant", nl_c_from_constant, METH_O | METH_CLASS, "NLExpr of one number."},
    {"_from_linexpr", nl_c_from_linexpr, METH_O | METH_CLASS, "NLExpr of a LinExpr."},
    {"_from_quadexpr", nl_c_from_quadexpr, METH_O | METH_CLASS, "NLExpr of a QuadExpr."},
    {"_from_plus", nl_c_from_plus, METH_VARARGS | METH_CLASS, "NLExpr of the sum of NLExpr objects."},
    {"_from_array_repr", nl_c_from_array_repr, METH_VARARGS | METH_CLASS, "NLExpr of (opcode, data, parent) lists."},
    {"_coerce_to_exprtree", nl_s_coerce, METH_O | METH_STATIC,
     "One tree for a Var, LinExpr, QuadExpr, NLExpr or number."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef nl_getset[] = {{"_root", nl_get_root, nl_set_root, "Root node of the expression tree.", nullptr},
                           {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot nl_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::NLExpr_doc)},
                          {Py_tp_new, reinterpret_cast<void *>(nl_tp_new)},
                          {Py_tp_dealloc, reinterpret_cast<void *>(gc_dealloc<nl_clear>)},
                          {Py_tp_traverse, reinterpret_cast<void *>(nl_traverse)},
                          {Py_tp_clear, reinterpret_cast<void *>(nl_clear)},
                          {Py_tp_methods, nl_methods},
                          {Py_tp_getset, nl_getset},
                          {Py_tp_repr, reinterpret_cast<void *>(nl_repr)},
                          {Py_tp_str, reinterpret_cast<void *>(nl_str)},
                          RUZADEZE_EXPR_ARITHMETIC_SLOTS,
                          {0, nullptr}};

}  // namespace

// ---- builders shared with the arithmetic ----

PyObject *tree_node(int opcode, PyObject *children) {
    if (!children) return nullptr;
    Tree *t = PyObject_GC_New(Tree, statics.ExprTree);
    if (!t) {
        Py_DECREF(children);
        return nullptr;
    }
    t->opcode = opcode;
    t->children = children;
    // Tracking comes last: PyObject_GC_New does not clear the fields, and a collection that
    // visited the node earlier would follow an unset `children` pointer.
    PyObject_GC_Track(t);
    return reinterpret_cast<PyObject *>(t);
}

PyObject *tree_constant(double value) {
    PyObject *v = PyFloat_FromDouble(value);
    if (!v) return nullptr;
    PyObject *children = PyTuple_Pack(1, v);
    // The tuple holds its own reference to the float. If packing failed, `children` is NULL and
    // tree_node passes the failure on.
    Py_DECREF(v);
    return tree_node(ZTR_OPCODE_CONSTANT, children);
}

PyObject *tree_variable(PyObject *var) { return tree_node(ZTR_OPCODE_VARIABLE, PyTuple_Pack(1, var)); }

// Borrows both operands, as the tuple takes its own references; callers still release theirs.
// tree_unary follows the same rule.
PyObject *tree_binary(int opcode, PyObject *left, PyObject *right) {
    return tree_node(opcode, PyTuple_Pack(2, left, right));
}

PyObject *tree_unary(int opcode, PyObject *arg) { return tree_node(opcode, PyTuple_Pack(1, arg)); }

// Returns a new reference to a tree for each accepted kind of operand. An NLExpr or a tree is
// shared, not copied, while the other kinds get new nodes. Anything not recognised goes to
// float(), whose error is the one the caller sees.
PyObject *coerce_to_tree(PyObject *o) {
    if (is_nlexpr(o)) {
        PyObject *r = nl_root_or_error(o);
        return r ? Py_NewRef(r) : nullptr;
    }
    if (is_var(o)) return tree_variable(o);
    if (is_linexpr(o)) return tree_from_linexpr(o);
    if (is_quadexpr(o)) return tree_from_quadexpr(o);
    if (is_tree(o)) return Py_NewRef(o);
    // any value that float() accepts, numeric text included
    PyObject *f = PyNumber_Float(o);
    if (!f) return nullptr;
    PyObject *t = tree_constant(PyFloat_AS_DOUBLE(f));
    Py_DECREF(f);
    return t;
}

// Borrows `tree`, which must not be NULL, and takes its own reference. `root` is set before
// tracking for the same reason as in tree_node.
PyObject *nlexpr_new(PyObject *tree) {
    NL *e = PyObject_GC_New(NL, statics.NLExpr);
    if (!e) return nullptr;
    e->root = Py_NewRef(tree);
    PyObject_GC_Track(e);
    return reinterpret_cast<PyObject *>(e);
}

PyObject *nl_binary(int opcode, PyObject *a, PyObject *b) {
    // The numeric value is not used here, so both calls may share the variable; coerce_to_tree
    // reads a number again when it builds the constant.
    double v;
    Kind ka = classify(a, &v), kb = classify(b, &v);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    // NotImplemented is returned rather than an error, so that Python can try the reflected method
    // of the other operand before it raises TypeError.
    if (ka == Kind::Other || kb == Kind::Other || ka == Kind::Gen || kb == Kind::Gen) Py_RETURN_NOTIMPLEMENTED;
    // Operand order is kept: for `x / 2` the node is DIVIDE(x, 2.0). Each step runs only if the
    // one before succeeded, and both operand trees are released afterwards because the new node
    // holds its own references.
    PyObject *ta = coerce_to_tree(a);
    PyObject *tb = ta ? coerce_to_tree(b) : nullptr;
    PyObject *node = tb ? tree_binary(opcode, ta, tb) : nullptr;
    Py_XDECREF(ta);
    Py_XDECREF(tb);
    PyObject *out = node ? nlexpr_new(node) : nullptr;
    Py_XDECREF(node);
    return out;
}

// The order matters: GenExpr has to be registered before NLExpr, which takes it as its base from
// `statics`. Returns -1 at the first failure.
int register_nlexpr(PyObject *module) {
    PyType_Spec tree_spec = {"ruzadeze._core._ExprTree", sizeof(Tree), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION, tree_slots};
    if (add_type(module, &tree_spec, nullptr, "_ExprTree", &statics.ExprTree) < 0) return -1;

    PyType_Spec gen_spec = {"ruzadeze._core.GenExpr", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
                            genexpr_slots};
    if (add_type(module, &gen_spec, nullptr, "GenExpr", &statics.GenExpr) < 0) return -1;

    PyType_Spec nl_spec = {"ruzadeze._core.NLExpr", sizeof(NL), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, nl_slots};
    PyObject *gen = reinterpret_cast<PyObject *>(statics.GenExpr);
    return add_type(module, &nl_spec, gen, "NLExpr", &statics.NLExpr);
}

}  // namespace core::expr
