// Internal declarations shared by the two files of MQuadExpr: the element
// helpers (QuadExpr term lists, cell lists of object arrays, operand tests)
// and the binders of its members.
#pragma once

#include "arrays.hpp"
#include "mlinexpr.hpp"
#include "ndexpr.hpp"
#include "state.hpp"

#include <string>
#include <vector>

namespace ndexpr::mq {

/// `scipy.sparse`, imported at call time; new reference.
nb::object scipy_sparse();

/// `v == 1`, with the interpreter's comparison (1.0 and True pass).
bool equals_one(nb::handle v);
/// The class's `_keep_compact` equals 1.
bool keep_compact(nb::handle cls);
/// `MQuadExpr._keep_compact` equals 1, read from the module's class now.
bool class_keeps_compact();
/// The `_is_compact` property (with its checks).
bool is_compact(nb::handle self);

/// Operand tests of the dispatch tables.
bool isscalar(nb::handle v);
bool issparse(nb::handle v);
bool is_ndarray(nb::handle v);
bool is_quadexpr(nb::handle v);

/// The bound QuadExpr layout of `obj`; TypeError for any other object.
interop::QuadExprLayout *quad_layout(PyObject *obj);
nb::object new_quadexpr();
/// An independent copy of a QuadExpr (its copy constructor).
nb::object copy_quadexpr(PyObject *qe);
/// Replaces the three term lists of a QuadExpr.
void set_term_lists(PyObject *qe, nb::object coeffs, nb::object vars1, nb::object vars2);

/// Exactly `n` items of an iterable (shared by the whole module).
using ndexpr::unpack;

/// A new object array of `shape` holding the objects of a list in C order.
nb::object object_array(nb::handle cells, nb::handle shape);
/// A new 0-d object array holding `obj` itself.
nb::object zero_d(nb::handle obj);

nb::object make_full(nb::handle cls, nb::handle qearr, nb::handle ndle);
nb::object make_compact(nb::handle cls, nb::handle quadparts, nb::handle ndle);

/// `str` of an object as UTF-8.
std::string text_of(nb::handle obj);
Py_ssize_t length(nb::handle obj);
nb::object inplace_add(nb::handle a, nb::handle b);
nb::object inplace_mul(nb::handle a, nb::handle b);
nb::object add(nb::handle a, nb::handle b);
nb::object mul(nb::handle a, nb::handle b);
nb::object matmul(nb::handle a, nb::handle b);
bool shapes_equal(nb::handle a, nb::handle b);
std::vector<Py_ssize_t> shape_vector(nb::handle shape);

/// For every cell of an array of `shape` in C order, the C-order index of
/// the cell of the reduced array it adds into; `axes` holds -1 for a summed
/// axis and the result axis otherwise.
std::vector<Py_ssize_t> reduction_targets(const std::vector<Py_ssize_t> &shape, const std::vector<long> &axes,
                                          const std::vector<Py_ssize_t> &result_shape);

/// True when the two cell vectors hold a common object.
bool shares_cells(const std::vector<nb::object> &cells_a, const std::vector<nb::object> &cells_b);

void bind_data_model(nb::handle cls);
void bind_operators(nb::handle cls);

}  // namespace ndexpr::mq
