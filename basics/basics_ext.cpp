// ruzadeze._basics: start-up of the module carrying solver handles in
// capsules, text conversion, scalar tests, shape helpers and product kernels.
#include "basics.hpp"
#include "capi_sigs.hpp"
#include "capsules.hpp"

using namespace nb::literals;

namespace basics {

// Fills the table of interned names and registers the module's functions under their Python names.
// The names come first because the text, shape and kernel functions read them from the shared
// statics without checking. The two C functions for handle capsules are published separately from
// the ordinary Python functions.
Statics statics;

void make_names() {
    using interop::intern;
    // Initialised by position, so the order must follow the members of Statics; all of them are
    // PyObject pointers, and a swapped pair would compile and then look up the wrong attribute.
    statics = Statics{intern("shape"), intern("ndim"),      intern("encode"),  intern("decode"),  intern("UTF-8"),
                      intern("empty"), intern("broadcast"), intern("nditer"),  intern("newaxis"), intern("tocsc"),
                      intern("tocsr"), intern("data"),      intern("indices"), intern("indptr")};
}

}  // namespace basics

INTEROP_MODULE(_basics, m) {
    basics::make_names();

    interop::publish_capi(m, "_wrapptr", &basics::wrapptr, interop::SIG_WRAPPTR);
    interop::publish_capi(m, "_ptr", &basics::ptr, interop::SIG_PTR);

    interop::def_function(m, "_stringtobytes", &basics::stringtobytes, "string_in"_a.none());
    interop::def_function(m, "_bytestostring", &basics::bytestostring, "bytes_in"_a.none());
    interop::def_function(m, "_isstr", &basics::isstr, "x"_a.none());
    interop::def_function(m, "_isscalar", &basics::isscalar, "value"_a.none());
    interop::def_function(m, "_axis_to_axeslist", &basics::axis_to_axeslist, "axis"_a.none(), "ndim"_a.none());
    // From Python a mismatch gives None by default, while the kernels pass Py_True and get a
    // ValueError.
    interop::def_function(m, "_matmul_shape", &basics::matmul_shape, "shape_left"_a.none(), "shape_right"_a.none(),
                          "do_raise"_a.none() = false);
    // Takes any number of shapes as positional arguments, hence no argument names.
    interop::def_function(m, "_broadcast_shapes", &basics::broadcast_shapes);
    interop::def_function(m, "_all_refs_match", &basics::all_refs_match, "left"_a.none(), "right"_a.none());
    interop::def_function(m, "_dense_matmul_kernel", &basics::dense_matmul_kernel, "left_arr"_a.none(),
                          "right_arr"_a.none(), "f_multiply"_a.none(), "f_sum"_a.none());
    interop::def_function(m, "_sparse_right_matmul_kernel", &basics::sparse_right_matmul_kernel, "left_arr"_a.none(),
                          "right_sparse"_a.none(), "f_multiply"_a.none(), "f_sum"_a.none());
    interop::def_function(m, "_sparse_left_matmul_kernel", &basics::sparse_left_matmul_kernel, "left_sparse"_a.none(),
                          "right_arr"_a.none(), "f_multiply"_a.none(), "f_sum"_a.none());
}
