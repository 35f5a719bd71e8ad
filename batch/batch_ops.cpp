// Batch: the job's attributes (read by name, never written), listing,
// equality and display by the job identifier, the job actions and the JSON
// solution.
#include <cstring>

#include "batch.hpp"
#include "errors.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace batch {
namespace {

[[noreturn]] void raise_internal() { interop::raise_zoltra(ZTR_ERROR_INTERNAL, "Unexpected internal error"); }

/// The instance dictionary's entry `name`, or None; never routed through
/// attribute reading, so a missing field cannot reach the library.
nb::object field(nb::handle self, const char *name) {
    nb::object dict = interop::own(PyObject_GenericGetDict(self.ptr(), nullptr));
    PyObject *v = PyDict_GetItemString(dict.ptr(), name);
    return v ? nb::borrow(v) : nb::none();
}

ZTRbatch *batch_pointer(nb::handle self) { return static_cast<ZTRbatch *>(pointer_of(field(self, "_cbatch"))); }

ZTRenv *env_pointer(nb::handle self) { return static_cast<ZTRenv *>(pointer_of(field(self, "_cenv"))); }

/// The library's name of an attribute: lower-cased, UTF-8, NUL-terminated.
nb::object library_name(nb::handle name) {
    nb::object lower = name.attr("lower")();
    nb::object bytes = nb::handle(statics.stringtobytes)(lower);
    if (!PyBytes_Check(bytes.ptr())) interop::raise(PyExc_TypeError, "attribute name must encode to bytes");
    interop::c_text(bytes);
    return bytes;
}

/// The flags of an attribute; a refusal is an AttributeError with the batch
/// environment's text.
int attribute_flags(nb::handle self, ZTRbatch *b, const char *name) {
    int flags = 0;
    if (ZTRgetbatchattrflags(b, name, &flags) != 0)
        interop::raise_object(PyExc_AttributeError, interop::own(statics.c_get_env_errormsg_string(env_pointer(self))));
    return flags;
}

nb::object text_of(const char *s) {
    nb::bytes copy(s ? s : "");
    return nb::handle(statics.bytestostring)(copy);
}

// ---- Attributes ---------------------------------------------------------------

nb::object batch_getattr(nb::handle self, nb::handle name) {
    if (field(self, "_cbatch").is_none()) interop::raise_zoltra_args(statics.err_freed);
    nb::object lname = library_name(name);
    const char *cname = PyBytes_AS_STRING(lname.ptr());
    ZTRbatch *b = batch_pointer(self);
    int flags = attribute_flags(self, b, cname);
    switch (flags & 0xF) {
        case 1: {
            int value = 0;
            // The flags lookup succeeded; a getter that fails anyway is reported
            // the same way, rather than returning a value it never wrote.
            if (ZTRgetbatchintattr(b, cname, &value) != 0)
                interop::raise_object(PyExc_AttributeError,
                                      interop::own(statics.c_get_env_errormsg_string(env_pointer(self))));
            return nb::int_(value);
        }
        case 3: {
            char *value = nullptr;
            if (ZTRgetbatchstrattr(b, cname, &value) != 0)
                interop::raise_object(PyExc_AttributeError,
                                      interop::own(statics.c_get_env_errormsg_string(env_pointer(self))));
            return text_of(value);
        }
        default: raise_internal();
    }
}

void batch_setattr(nb::handle self, nb::handle name, nb::handle value) {
    if (PyUnicode_Check(name.ptr()) && PyUnicode_GET_LENGTH(name.ptr()) > 0 &&
        PyUnicode_READ_CHAR(name.ptr(), 0) == '_') {
        // Internal names go straight to the instance dictionary.
        interop::dict_setattr(self, name, value);
        return;
    }
    if (PyUnicode_Check(name.ptr()) && PyUnicode_GET_LENGTH(name.ptr()) == 0)
        interop::raise(PyExc_IndexError, "string index out of range");
    if (field(self, "_cbatch").is_none()) interop::raise_zoltra_args(statics.err_freed);
    nb::object lname = library_name(name);
    int flags = attribute_flags(self, batch_pointer(self), PyBytes_AS_STRING(lname.ptr()));
    if (flags & 0x10) interop::raise(PyExc_AttributeError, "Attribute '%U' cannot be set", name.ptr());
    raise_internal();
}

nb::object batch_dir(nb::handle self) {
    nb::list names;
    int n = ZTRgetnumbatchattributes(env_pointer(self));
    for (int i = 0; i < n; ++i) {
        const char *name = nullptr;
        // A name the library cannot produce is left out.
        if (ZTRgetbatchattrname(env_pointer(self), i, &name) != 0 || !name) continue;
        names.append(text_of(name));
    }
    nb::object all = interop::own(
        PySequence_List(interop::own(PyObject_Dir(reinterpret_cast<PyObject *>(Py_TYPE(self.ptr())))).ptr()));
    nb::object dict = interop::own(PyObject_GenericGetDict(self.ptr(), nullptr));
    for (nb::handle key : nb::borrow<nb::dict>(dict).keys()) all.attr("append")(key);
    for (nb::handle n2 : names) all.attr("append")(n2);
    nb::object unique = interop::own(PySequence_List(interop::own(PySet_New(all.ptr())).ptr()));
    interop::check(PyList_Sort(unique.ptr()));
    return unique;
}

nb::object batch_eq(nb::handle self, nb::handle other) {
    int is_batch = interop::check(PyObject_IsInstance(other.ptr(), reinterpret_cast<PyObject *>(Py_TYPE(self.ptr()))));
    if (!is_batch) return nb::bool_(false);
    nb::object mine = self.attr("batchID");
    nb::object theirs = other.attr("batchID");
    return interop::own(PyObject_RichCompare(mine.ptr(), theirs.ptr(), Py_EQ));
}

nb::object batch_repr(nb::handle self) {
    if (field(self, "_cbatch").is_none()) return nb::str("<ruzadeze.Batch, invalid or closed state>");
    return nb::str("<ruzadeze.Batch, ID {}>").attr("format")(self.attr("BatchID"));
}

// ---- Job actions and the JSON solution --------------------------------------------

void batch_abort(nb::handle self) { interop::check_solver(ZTRabortbatch(batch_pointer(self)), self); }
void batch_retry(nb::handle self) { interop::check_solver(ZTRretrybatch(batch_pointer(self)), self); }
void batch_discard(nb::handle self) { interop::check_solver(ZTRdiscardbatch(batch_pointer(self)), self); }
void batch_update(nb::handle self) { interop::check_solver(ZTRupdatebatch(batch_pointer(self)), self); }

/// Releases the library's JSON text on every path out.
struct JsonText {
    char *text = nullptr;
    ~JsonText() {
        if (text) ZTRfree(text);
    }
};

nb::object batch_getJSONSolution(nb::handle self) {
    ZTRbatch *b = batch_pointer(self);
    JsonText json;
    int rc = ZTRgetbatchjsonsolution(b, &json.text);
    if (rc != 0) {
        // Nothing is handed over on failure; whatever the library left in
        // the pointer is not released by us.
        json.text = nullptr;
        interop::raise_zoltra(rc, self);
    }
    if (!json.text) return nb::str("");
    size_t len = std::strlen(json.text);
    if (len == 0) return nb::str("");
    return interop::own(PyUnicode_DecodeUTF8(json.text, static_cast<Py_ssize_t>(len), "strict"));
}

void batch_writeJSONSolution(nb::handle self, nb::handle filename) {
    nb::object name = nb::handle(statics.os).attr("fsencode")(filename);
    interop::check_solver(ZTRwritebatchjsonsolution(batch_pointer(self), interop::c_text(name)), self);
}

}  // namespace

void bind_batch_ops(nb::handle cls) {
    statics.err_freed = nb::make_tuple(0, "Batch has already been freed").release().ptr();
    using interop::def_method;
    def_method(cls, "__getattr__", &batch_getattr, "name"_a.none());
    def_method(cls, "__setattr__", &batch_setattr, "name"_a.none(), "value"_a.none());
    def_method(cls, "__dir__", &batch_dir);
    def_method(cls, "__eq__", &batch_eq, "other"_a.none());
    // Equality by job identifier, and no hash of its own: unhashable.
    nb::setattr(cls, "__hash__", nb::none());
    def_method(cls, "__repr__", &batch_repr);
    def_method(cls, "abort", &batch_abort);
    def_method(cls, "retry", &batch_retry);
    def_method(cls, "discard", &batch_discard);
    def_method(cls, "update", &batch_update);
    def_method(cls, "getJSONSolution", &batch_getJSONSolution);
    def_method(cls, "writeJSONSolution", &batch_writeJSONSolution, "filename"_a.none());
}

}  // namespace batch
