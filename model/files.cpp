// Whole-model operations of Model: reset of solution information, copies,
// writing files and parameter descriptions.
#include <climits>

#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

/// `os.fsencode(filename)`; an embedded NUL would name another file, so it
/// is refused with the ValueError of the bytes conversion.
nb::object file_name(nb::handle filename) { return global("os").attr("fsencode")(filename); }

const char *bytes_text(nb::handle b) {
    char *s = nullptr;
    interop::check(PyBytes_AsStringAndSize(b.ptr(), &s, nullptr));
    return s;
}

void model_reset(nb::handle self, nb::handle clearall) {
    bool extra = interop::check(PyObject_RichCompareBool(clearall.ptr(), nb::int_(0).ptr(), Py_NE)) == 1;
    self.attr("message")(extra ? "Discarded solution information including additional information"
                               : "Discarded solution information");
    int value = interop::as_cint(clearall);
    interop::check_solver(ZTRreset(model_pointer(self), value), self);
}

nb::object model_copy(nb::handle self, nb::handle env) {
    // The copy holds the solver model as of its last update, whatever is
    // pending; the source is left as it is (nothing of it is updated or
    // numbered).
    ZTRmodel *p = model_pointer(self);
    ZTRmodel *out = nullptr;
    nb::object uenv;
    int rc;
    if (env.is_none()) {
        uenv = field_or(self, "_uenv", nb::none());
        rc = ZTRcopymodeltoenv(p, nullptr, &out);
    } else {
        nb::object cenv = env.attr("_cenv");
        if (cenv.is_none()) interop::raise_zoltra_args(error_tuple(ERR_ENV_CLOSED));
        uenv = nb::borrow(env);
        rc = ZTRcopymodeltoenv(p, static_cast<ZTRenv *>(pointer_of(cenv)), &out);
    }
    interop::check_solver(rc, self);
    PyObject *capsule = statics.c_wrapptr(out);
    if (!capsule) {
        (void) ZTRfreemodel(out);
        interop::raise_pending();
    }
    // The new Model owns the copy from here on, also when its creation fails.
    return nb::handle(statics.Model_type)("cmodel"_a = nb::steal(capsule), "env"_a = uenv);
}

void model_write(nb::handle self, nb::handle filename) {
    nb::object name = file_name(filename);
    const char *text = bytes_text(name);
    if (ZTRismodelfile(text) || ZTRisattrfile(text)) self.attr("update")();
    // Ctrl-C stops a long write (the old file stays), as it stops a solve.
    nb::object env = field(self, "_env");
    bool signals = nb::cast<bool>(env.attr("_setup_nosignals")());
    int rc = ZTRwrite(model_pointer(self), text);
    if (signals) env.attr("_reset_nosignals")();
    interop::check_solver(rc, self);
}

nb::object model_getparaminfo(nb::handle self, nb::handle paramname) {
    nb::object env = field(self, "_env");
    nb::object names = env.attr("_paramlist")(paramname);
    Py_ssize_t n = interop::check(PyObject_Length(names.ptr()));
    if (n >= 2) {
        self.attr("_splitlongmessage")(nb::str("Matching parameters:") + nb::str(names));
        return nb::none();
    }
    if (n == 0) {
        nb::object text = interop::own(PyNumber_Add(nb::str("No parameters matching '").ptr(), paramname.ptr()));
        text = interop::own(PyNumber_Add(text.ptr(), nb::str("' found").ptr()));
        self.attr("message")(text);
        return nb::none();
    }
    nb::object only = interop::own(PySequence_GetItem(names.ptr(), 0));
    nb::object info = env.attr("_getParamInfo")(only);
    return interop::own(PySequence_GetSlice(info.ptr(), 0, 6));
}

}  // namespace

void bind_files(nb::handle cls) {
    interop::def_method(cls, "reset", &model_reset, "clearall"_a.none() = 0);
    interop::def_method(cls, "copy", &model_copy, "env"_a.none() = nb::none());
    interop::def_method(cls, "write", &model_write, "filename"_a.none());
    interop::def_method(cls, "getParamInfo", &model_getparaminfo, "paramname"_a.none());
}

}  // namespace model
