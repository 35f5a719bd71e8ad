// Static data of ruzadeze._ndexpr, one struct for the module: interned
// attribute names, the module object, the bound types, the module's own
// classes and the NumPy and scipy.sparse objects the array classes call.
// NumPy and SciPy are fetched on first use, never at module start-up.
#pragma once

#include "interop.hpp"

namespace ndexpr {

struct Statics {
    // ---- interned names (fields and methods read on every call) ----
    PyObject *s_matmulparts;  // MLinExpr fields: every MLinExpr method, MQuadExpr's linear part, adders
    PyObject *s_const;
    PyObject *s_learr;
    PyObject *s_vararr;  // MVar cells: builders, conversions, sums
    PyObject *s_shape;  // shape of arrays and array classes: shape math everywhere
    PyObject *s_size;
    PyObject *s_ndim;
    PyObject *s_data;  // CSR arrays: compact walks and scalings
    PyObject *s_indptr;
    PyObject *s_indices;
    PyObject *s_copy;  // copies of arrays, matrices and elements
    PyObject *s_toarray;  // dense form of sparse operands
    PyObject *s_keep_compact;  // class switch read by builders and operators
    PyObject *s_X;  // solution values read by getValue
    PyObject *s_root;  // tree of an NLExpr cell: every MNLExpr operation
    PyObject *s_nlearr;  // MNLExpr cells
    PyObject *s_quadparts;  // MQuadExpr fields: compact products, sums and copies
    PyObject *s_qearr;
    PyObject *s_ndle;
    PyObject *s_cmodel;  // model of an MVar, read from its first cell
    PyObject *s_reshape;  // one-dimensional views of variable arrays
    PyObject *s_shape_field;  // sparse matrices' own fields: matrices assembled without their constructor
    PyObject *s_maxprint;
    PyObject *s_coords;
    PyObject *s_canonical;
    PyObject *s_base;
    PyObject *s_dtype;
    PyObject *minus_one;  // the int -1 (reshape to one dimension)
    // ---- the three senses as one-character str, from the constants header ----
    PyObject *sense_le;  // comparisons of every array class
    PyObject *sense_ge;
    PyObject *sense_eq;

    // ---- the module and the `_core` types bound by layout, set at start-up ----
    PyObject *module = nullptr;  // borrowed (the start-up guard keeps it): the namespace `global` reads
    PyTypeObject *LinExpr_type = nullptr;  // expression cells: tests and new cells everywhere
    PyTypeObject *QuadExpr_type = nullptr;

    // ---- classes of this module, set when each is bound ----
    PyObject *MVar = nullptr;  // element arrays: builders, operand tests
    PyObject *MLinExpr = nullptr;  // results of every linear operation
    PyObject *MQuadExpr = nullptr;  // results of products of linear operands
    PyObject *mnl_cell_text = nullptr;  // MNLExpr display: formatter of one cell
    // `_core` builders the matrix-product callbacks of MNLExpr call per term
    PyObject *NLExpr = nullptr;
    PyObject *tree_plus = nullptr;
    PyObject *tree_multiply = nullptr;
    PyObject *tree_constant = nullptr;

    // ---- NumPy objects, fetched by statics_with_numpy (handles of references
    // kept for the process) ----
    nb::handle ndarray;  // operand tests of every operator
    nb::handle matrix;  // operands taken as plain arrays (helpers)
    nb::handle float64;  // dtype of constants and coefficients
    nb::handle zeros;  // constants of new compact expressions
    nb::handle empty;  // index and value arrays filled natively
    nb::handle int32;  // index arrays of new sparse matrices
    nb::handle int64;

    // ---- scipy.sparse objects, fetched by statics_with_scipy ----
    nb::handle csr_matrix;  // parts of the compact state
    nb::handle coo_matrix;  // matrices of the quadratic triples
    nb::handle issparse;  // operand tests
    nb::handle sp_hstack;  // merging of parts
    nb::handle sp_kron;  // repetition of one-row parts
    // Matrices assembled field by field as their constructors leave them:
    // 1 where the constructor's layout was found to be the one known, 0
    // where it was not (every matrix of that class is then constructed),
    // -1 until the first matrix; the print limit the constructor sets.
    int csr_assembled = -1;
    int coo_assembled = -1;
    nb::handle maxprint;
};

/// The module's static data (filled at start-up; never freed).
extern Statics statics;

/// Fills the interned names; called once at start-up.
void init_state();

/// The static data with its NumPy objects (imports NumPy on the first call).
Statics &statics_with_numpy();
/// The static data with its NumPy and scipy.sparse objects (imports both on
/// the first call).
Statics &statics_with_scipy();

}  // namespace ndexpr
