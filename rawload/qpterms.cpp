// ruzadeze._rawload: quadratic objective terms added to a Model from three
// coordinate buffers in one call of the solver library.
#include "rawload.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace rawload {

namespace {

// Item k of the three views together describes one term, so they are only meaningful at equal
// lengths. They stay held until the library call has returned.
struct QBuffers {
    interop::BufferView qrow, qcol, qval;
};

// 'qcol' is tested before 'qrow', so when both are wrong the error names 'qcol'. Comparing each
// length with numqnz also makes the three equal. None is not let through here, and the index
// values themselves are not looked at.
void check_qp(nb::handle numqnz, nb::handle qrow, nb::handle qcol, nb::handle qval, QBuffers &b) {
    check_count("numqnz", numqnz);
    take_view("qcol", qcol, Elem::Int32, numqnz, b.qcol);
    take_view("qrow", qrow, Elem::Int32, numqnz, b.qrow);
    take_view("qval", qval, Elem::Float64, numqnz, b.qval);
}

// Fills in what check_qp has not taken: type and layout are tested, the length is not.
void take_numeric(const char *name, nb::handle obj, Elem elem, interop::BufferView &out) {
    if (!obj.is_none() && !out.held()) take_view(name, obj, elem, nb::handle(), out);
}

void add_qp_terms_check_args(nb::handle numqnz, nb::handle qrow, nb::handle qcol, nb::handle qval) {
    QBuffers b;
    // The temporary from count_value lives until the end of this full expression, so the borrowed
    // handle stays valid throughout check_qp.
    check_qp(count_value(numqnz), qrow, qcol, qval, b);
}

void add_qp_terms(nb::handle model, nb::handle numqnz, nb::handle qrow, nb::handle qcol, nb::handle qval,
                  nb::handle check) {
    // Must precede the read of the cmodel field, whose pointer is cast to ZTRmodel unseen.
    if (!interop::is_instance(model, statics.Model)) interop::raise(PyExc_TypeError, "'model' must be an Model object");
    // The count is converted once: the check and the library see the same
    // integer.
    nb::object count_obj = count_value(numqnz);
    QBuffers b;
    // With numqnz = 3 and buffers of 4 items, the check raises a ValueError; without it the call
    // goes on and the library is told 3.
    if (interop::check(PyObject_IsTrue(check.ptr())) == 1) check_qp(count_obj, qrow, qcol, qval, b);
    void *cmodel = interop::field_pointer(model, statics.cmodel);
    take_numeric("qrow", qrow, Elem::Int32, b.qrow);
    take_numeric("qcol", qcol, Elem::Int32, b.qcol);
    take_numeric("qval", qval, Elem::Float64, b.qval);
    int count = interop::as_cint(count_obj);
    int rc = ZTRaddqpterms(static_cast<ZTRmodel *>(cmodel), count, b.qrow.data<const int>(), b.qcol.data<const int>(),
                           b.qval.data<const double>());
    if (rc != 0) {
        // The message is fetched from the model the call worked on, whereas load_model asks the
        // environment.
        nb::object text = interop::own(statics.get_model_errormsg_string(cmodel));
        interop::raise_zoltra(rc, text);
    }
}

}  // namespace

void bind_qpterms(nb::module_ m) {
    interop::def_function(m, "_add_qp_terms_check_args", &add_qp_terms_check_args,
                          nb::sig("def _add_qp_terms_check_args(numqnz: int, qrow: Any, qcol: Any, qval: Any) -> None"),
                          "numqnz"_a.none(), "qrow"_a.none(), "qcol"_a.none(), "qval"_a.none(),
                          "Checks the arguments of _add_qp_terms_memoryview: the count, and the element type, "
                          "dimensions, layout and length of the three buffers.");
    // Keyword-only, unlike _add_qp_terms_check_args, which also takes its arguments by position.
    interop::def_function(m, "_add_qp_terms_memoryview", &add_qp_terms,
                          nb::sig("def _add_qp_terms_memoryview(*, model: ruzadeze._model.Model, numqnz: int, "
                                  "qrow: Any, qcol: Any, qval: Any, check: bool = True) -> None"),
                          nb::kw_only(), "model"_a.none(), "numqnz"_a.none(), "qrow"_a.none(), "qcol"_a.none(),
                          "qval"_a.none(), "check"_a.none() = true,
                          "Adds the quadratic objective terms qval[k] * x[qrow[k]] * x[qcol[k]] to a Model in one "
                          "call of the solver library, reading the buffers in place. With 'check' true the "
                          "buffers are checked first; with 'check' false the caller vouches for each holding at "
                          "least 'numqnz' entries.");
}

}  // namespace rawload
