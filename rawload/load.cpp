// ruzadeze._rawload: a whole model loaded from column-wise buffers in one
// call of the solver library, and the strict check of its arguments.
#include <cstring>
#include <string>

#include "extent.hpp"
#include "rawload.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace rawload {

namespace {

/// The model arguments, as given (borrowed for the call).
struct LoadArgs {
    // The handles own nothing: numvars and numconstrs point at the results of count_value, so the
    // caller's local objects must outlive this struct. It is filled by position and its fields
    // share one type, so a swapped pair still compiles. check_load does not read modelname,
    // objsense or objcon.
    nb::handle numvars, numconstrs, sense, rhs, vbeg, vlen, vind, vval, modelname, objsense, objcon, obj, lb, ub, vtype;
};

/// The buffer exports of one load, held until the solver call returns.
struct LoadBuffers {
    // An unheld view stands for an argument that is None or not taken yet; held() is how
    // load_model tells which buffers check_load has already acquired.
    interop::BufferView obj, lb, ub, vtype, rhs, vbeg, vlen, sense, vind, vval;
};

/// Whether every column stays inside `vind`/`vval` (held, of `entries` items).
bool extent_ok(const LoadBuffers &b, Py_ssize_t entries) {
    // The number of columns is the item count of 'vbeg', not numvars, so columns_within cannot
    // read past that buffer. With entries = 5 and vbeg = {0, 3}, vlen = {3, 2} passes because 3 <=
    // 5 - 2, and vlen = {3, 3} fails because 3 > 5 - 3. A model without columns passes.
    Py_ssize_t ncols = b.vbeg.view().shape[0];
    // columns_within reads vlen[i] for each start, so a shorter 'vlen' has to be refused before
    // the call; surplus items would just be ignored.
    if (b.vlen.view().shape[0] < ncols) interop::raise(PyExc_IndexError, "'vlen' has fewer items than 'vbeg'");
    return columns_within(b.vbeg.data<const std::uint64_t>(), b.vlen.data<const std::int32_t>(),
                          static_cast<std::size_t>(ncols), entries);
}

// Shared by check_load and the repeated test in load_model, so both refuse with the same exception
// and text.
[[noreturn]] void out_of_bounds() { interop::raise(PyExc_ValueError, "Out of bounds access on 'vind' and/or 'vval'"); }

/// The checks of every model argument, in their fixed order; the exports
/// they take stay in `b` for the load.
void check_load(const LoadArgs &a, LoadBuffers &b) {
    // check_count sets only an upper bound. A count of -1 passes here and is refused at the first
    // length comparison, since no buffer holds -1 items.
    check_count("numvars", a.numvars);
    check_count("numconstrs", a.numconstrs);
    // None skips the optional obj, lb, ub and vtype. The remaining buffers have no such test, so
    // None there ends in a TypeError.
    if (!a.obj.is_none()) take_view("obj", a.obj, Elem::Float64, a.numvars, b.obj);
    if (!a.lb.is_none()) take_view("lb", a.lb, Elem::Float64, a.numvars, b.lb);
    if (!a.ub.is_none()) take_view("ub", a.ub, Elem::Float64, a.numvars, b.ub);
    if (!a.vtype.is_none()) take_bytes("vtype", a.vtype, a.numvars, b.vtype);
    take_view("rhs", a.rhs, Elem::Float64, a.numconstrs, b.rhs);
    take_view("vbeg", a.vbeg, Elem::UInt64, a.numvars, b.vbeg);
    take_view("vlen", a.vlen, Elem::Int32, a.numvars, b.vlen);
    take_bytes("sense", a.sense, a.numconstrs, b.sense);
    // The empty handle switches the length test off: no argument gives the number of coefficients,
    // so the two lengths are compared with each other instead.
    Py_ssize_t vind_length = take_view("vind", a.vind, Elem::Int32, nb::handle(), b.vind);
    Py_ssize_t vval_length = take_view("vval", a.vval, Elem::Float64, nb::handle(), b.vval);
    if (vind_length != vval_length) interop::raise(PyExc_ValueError, "'vind' and 'vval' must be the same length");
    // Has to come last: it reads the held 'vbeg' and 'vlen', and one bound covers both 'vind' and
    // 'vval' only once their lengths are known to be equal.
    if (!extent_ok(b, vind_length)) out_of_bounds();
}

// The held() test keeps the export that check_load examined, so a checked buffer is not taken a
// second time. None leaves the view unheld.
void take_numeric(const char *name, nb::handle obj, Elem elem, interop::BufferView &out) {
    if (!obj.is_none() && !out.held()) take_view(name, obj, elem, nb::handle(), out);
}

void load_model_check_args(nb::handle numvars, nb::handle numconstrs, nb::handle sense, nb::handle rhs, nb::handle vbeg,
                           nb::handle vlen, nb::handle vind, nb::handle vval, nb::handle modelname, nb::handle objsense,
                           nb::handle objcon, nb::handle obj, nb::handle lb, nb::handle ub, nb::handle vtype) {
    // These locals keep the converted counts alive while LoadArgs borrows them. The views taken
    // below end with this call, so load_model has to run the checks again for itself.
    nb::object nvars = count_value(numvars), nconstrs = count_value(numconstrs);
    LoadArgs a{nvars, nconstrs, sense, rhs, vbeg, vlen, vind, vval, modelname, objsense, objcon, obj, lb, ub, vtype};
    LoadBuffers b;
    check_load(a, b);
}

// Works in stages whose order matters: convert the counts, run the optional checks, take the
// buffers still missing, convert the scalars, test the extent again, call the library, then wrap
// the result. Code that can run Python belongs before the second extent test.
nb::object load_model(nb::handle env, nb::handle numvars, nb::handle numconstrs, nb::handle sense, nb::handle rhs,
                      nb::handle vbeg, nb::handle vlen, nb::handle vind, nb::handle vval, nb::handle modelname,
                      nb::handle objsense, nb::handle objcon, nb::handle obj, nb::handle lb, nb::handle ub,
                      nb::handle vtype, nb::handle check) {
    // Comes before field_pointer reads the cenv field, which is later cast to ZTRenv without a
    // further test.
    if (!interop::is_instance(env, statics.Env)) interop::raise(PyExc_TypeError, "'env' must be an Env object");
    // The counts are converted once: the checks and the library see the same
    // integers.
    nb::object nvars_value = count_value(numvars), nconstrs_value = count_value(numconstrs);
    LoadArgs a{nvars_value, nconstrs_value, sense,  rhs, vbeg, vlen, vind, vval,
               modelname,   objsense,       objcon, obj, lb,   ub,   vtype};
    LoadBuffers b;
    // The truth value of whatever object was given decides, and finding it can fail with an
    // exception of its own.
    const bool checked = interop::check(PyObject_IsTrue(check.ptr())) == 1;
    if (checked) check_load(a, b);
    void *cenv = interop::field_pointer(env, statics.cenv);

    // Without the check the caller vouches for the lengths; the element
    // type, dimensions and layout are still required, so that the library
    // never reads a buffer as something it is not.
    take_numeric("obj", obj, Elem::Float64, b.obj);
    take_numeric("lb", lb, Elem::Float64, b.lb);
    take_numeric("ub", ub, Elem::Float64, b.ub);
    take_numeric("rhs", rhs, Elem::Float64, b.rhs);
    take_numeric("vbeg", vbeg, Elem::UInt64, b.vbeg);
    take_numeric("vlen", vlen, Elem::Int32, b.vlen);
    take_numeric("vind", vind, Elem::Int32, b.vind);
    take_numeric("vval", vval, Elem::Float64, b.vval);
    // There is no None test here, unlike for vtype: 'sense' is required even without the check,
    // and None raises the TypeError of take_bytes.
    if (!b.sense.held()) take_bytes("sense", sense, nb::handle(), b.sense);
    std::string name;
    // The bytes are copied because the view ends with this block while the library needs the name
    // later. A NUL inside must be refused, as c_str() would appear to end there.
    if (!modelname.is_none()) {
        interop::BufferView text;
        take_bytes("modelname", modelname, nb::handle(), text);
        name.assign(static_cast<const char *>(text.view().buf), static_cast<size_t>(text.view().len));
        interop::refuse_nul(name.data(), name.size());
    }
    if (!vtype.is_none() && !b.vtype.held()) take_bytes("vtype", vtype, nb::handle(), b.vtype);

    // After a check the counts are at most ZTR.MAXINT, 2000000000, which fits a 32-bit int
    // (largest value 2147483647). Without it, this conversion is the first range test they meet.
    int nvars = interop::as_cint(nvars_value);
    int nconstrs = interop::as_cint(nconstrs_value);
    int osense = interop::as_cint(objsense);
    // PyFloat_AsDouble returns -1.0 both for an error and for a genuine -1.0, so the value alone
    // cannot show a failure.
    double constant = interop::check_value(PyFloat_AsDouble(objcon.ptr()));
    // The conversions above may run Python code that rewrites the checked
    // column starts and lengths in place: the extent is tested once more on
    // what the library is about to read.
    if (checked && !extent_ok(b, b.vind.view().shape[0])) out_of_bounds();

    ZTRmodel *model = nullptr;
    // A modelname of None goes out as a null pointer, while b'' goes out as an empty string. The
    // starts were accepted as 8-byte unsigned items and are passed as size_t, which relies on the
    // size that check_platform tests.
    int rc = ZTRXloadmodel(static_cast<ZTRenv *>(cenv), &model, modelname.is_none() ? nullptr : name.c_str(), nvars,
                           nconstrs, osense, constant, b.obj.data<const double>(), b.sense.data<const char>(),
                           b.rhs.data<const double>(), b.vbeg.data<const size_t>(), b.vlen.data<const int>(),
                           b.vind.data<const int>(), b.vval.data<const double>(), b.lb.data<const double>(),
                           b.ub.data<const double>(), b.vtype.data<const char>(), nullptr, nullptr);
    if (rc != 0) {
        nb::object text = interop::own(statics.get_env_errormsg_string(cenv));
        interop::raise_zoltra(rc, text);
    }
    PyObject *capsule = statics.wrapptr(model);
    // No Python object owns the solver model yet, so it must be freed here before the exception
    // leaves.
    if (!capsule) {
        (void) ZTRfreemodel(model);
        interop::raise_pending();
    }
    // From here on the Model owns the solver model, also when its set-up fails.
    nb::object cmodel = nb::steal(capsule);
    return nb::handle(statics.Model)("cmodel"_a = cmodel, "env"_a = env);
}

}  // namespace

void bind_load(nb::module_ m) {
    // Each .none() lets None through the binding layer, so that the function's own checks decide
    // whether it is allowed and word the error.
    interop::def_function(m, "_load_model_check_args", &load_model_check_args,
                          nb::sig("def _load_model_check_args(*, numvars: int, numconstrs: int, sense: Any, rhs: "
                                  "Any, vbeg: Any, vlen: Any, vind: Any, vval: Any, modelname: bytes | None, objsense: "
                                  "int, objcon: float, obj: Any, lb: Any, ub: Any, vtype: Any) -> None"),
                          nb::kw_only(), "numvars"_a.none(), "numconstrs"_a.none(), "sense"_a.none(), "rhs"_a.none(),
                          "vbeg"_a.none(), "vlen"_a.none(), "vind"_a.none(), "vval"_a.none(), "modelname"_a.none(),
                          "objsense"_a.none(), "objcon"_a.none(), "obj"_a.none(), "lb"_a.none(), "ub"_a.none(),
                          "vtype"_a.none(),
                          "Checks the arguments of _load_model_memoryview: counts, the element type, dimensions, "
                          "layout and length of every buffer, and that every column lies inside 'vind' and 'vval'.");
    // Needs statics.ZTR and statics.MINIMIZE filled in beforehand. The one object serves as the
    // real default of objsense and as the text in the signature, so the two cannot drift apart.
    nb::object minimize = interop::own(PyObject_GetAttr(statics.ZTR, statics.MINIMIZE));
    // Being static, the text stays valid after bind_load returns and is built on the first call
    // only. With MINIMIZE equal to 1 it reads "objsense: int = 1".
    static const std::string signature =
        "def _load_model_memoryview(*, env: ruzadeze._core.Env, numvars: int, numconstrs: int, sense: Any, rhs: "
        "Any, vbeg: Any, vlen: Any, vind: Any, vval: Any, modelname: bytes | None = None, objsense: int = " +
        std::string(nb::repr(minimize).c_str()) +
        ", objcon: float = 0.0, obj: Any = None, lb: Any = None, ub: Any = None, vtype: Any = None, check: bool = "
        "True) -> ruzadeze._model.Model";
    interop::def_function(
        m, "_load_model_memoryview", &load_model, nb::sig(signature.c_str()), nb::kw_only(), "env"_a.none(),
        "numvars"_a.none(), "numconstrs"_a.none(), "sense"_a.none(), "rhs"_a.none(), "vbeg"_a.none(), "vlen"_a.none(),
        "vind"_a.none(), "vval"_a.none(), "modelname"_a.none() = nb::none(), "objsense"_a.none() = minimize,
        "objcon"_a.none() = nb::float_(0.0), "obj"_a.none() = nb::none(), "lb"_a.none() = nb::none(),
        "ub"_a.none() = nb::none(), "vtype"_a.none() = nb::none(), "check"_a.none() = true,
        "Loads a whole model from typed buffers in column-wise form (column starts 'vbeg' and lengths 'vlen' into "
        "the constraint indices 'vind' and coefficients 'vval') in one call of the solver library, and returns it "
        "as a new Model of 'env'. The buffers are read in place. With 'check' true every buffer is checked first; "
        "with 'check' false the caller vouches for every buffer holding as many entries as the library reads.");
}

}  // namespace rawload
