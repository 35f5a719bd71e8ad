// The static data of ruzadeze._ndexpr: the interned names and constants
// filled at start-up, and the NumPy and scipy.sparse objects fetched on first
// use (see state.hpp).
#include "state.hpp"

#include "ztr_constants.h"

namespace ndexpr {

Statics statics;

void init_state() {
    Statics &s = statics;
    auto intern = [](const char *text) {
        PyObject *o = PyUnicode_InternFromString(text);
        if (!o) interop::raise_pending();
        return o;
    };
    s.s_matmulparts = intern("_matmulparts");
    s.s_const = intern("_const");
    s.s_learr = intern("_learr");
    s.s_vararr = intern("_vararr");
    s.s_shape = intern("shape");
    s.s_size = intern("size");
    s.s_root = intern("_root");
    s.s_nlearr = intern("_nlearr");
    s.s_ndim = intern("ndim");
    s.s_data = intern("data");
    s.s_indptr = intern("indptr");
    s.s_indices = intern("indices");
    s.s_copy = intern("copy");
    s.s_toarray = intern("toarray");
    s.s_keep_compact = intern("_keep_compact");
    s.s_X = intern("X");
    s.s_quadparts = intern("_quadparts");
    s.s_qearr = intern("_qearr");
    s.s_ndle = intern("_ndle");
    s.s_cmodel = intern("_cmodel");
    s.s_reshape = intern("reshape");
    s.s_shape_field = intern("_shape");
    s.s_maxprint = intern("maxprint");
    s.s_coords = intern("coords");
    s.s_canonical = intern("has_canonical_format");
    s.s_base = intern("base");
    s.s_dtype = intern("dtype");
    s.minus_one = interop::own(PyLong_FromLong(-1)).release().ptr();
    const char senses[] = {ZTR_LESS_EQUAL, ZTR_GREATER_EQUAL, ZTR_EQUAL};
    s.sense_le = interop::own(PyUnicode_FromStringAndSize(&senses[0], 1)).release().ptr();
    s.sense_ge = interop::own(PyUnicode_FromStringAndSize(&senses[1], 1)).release().ptr();
    s.sense_eq = interop::own(PyUnicode_FromStringAndSize(&senses[2], 1)).release().ptr();
}

namespace {

/// Keeps `o` for the process and hands back its handle.
nb::handle kept(nb::object o) { return o.release(); }

}  // namespace

Statics &statics_with_numpy() {
    Statics &s = statics;
    // int64 is fetched last: a start cut short by an error starts again.
    if (!s.int64.is_valid()) {
        nb::object np = interop::numpy();
        s.ndarray = kept(np.attr("ndarray"));
        s.matrix = kept(np.attr("matrix"));
        s.float64 = kept(np.attr("dtype")("float64"));
        s.zeros = kept(np.attr("zeros"));
        s.empty = kept(np.attr("empty"));
        s.int32 = kept(np.attr("dtype")("int32"));
        s.int64 = kept(np.attr("dtype")("int64"));
    }
    return s;
}

Statics &statics_with_scipy() {
    Statics &s = statics_with_numpy();
    // sp_kron is fetched last: a start cut short by an error starts again.
    if (!s.sp_kron.is_valid()) {
        nb::object sp = interop::scipy_sparse();
        s.csr_matrix = kept(sp.attr("csr_matrix"));
        s.coo_matrix = kept(sp.attr("coo_matrix"));
        s.issparse = kept(sp.attr("issparse"));
        s.sp_hstack = kept(sp.attr("hstack"));
        s.sp_kron = kept(sp.attr("kron"));
    }
    return s;
}

}  // namespace ndexpr
