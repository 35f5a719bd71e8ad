// Batch: opening a job of the remote batch manager by its identifier, and
// the lifetime of the batch handle (dispose, close, with).
#include "batch.hpp"
#include "errors.hpp"
#include "ztr.h"

#include <cstring>

using namespace nb::literals;

namespace batch {

namespace {

const char *const batch_doc =
    "A handle on one job of the remote batch manager.\n"
    "\n"
    "Batch(batchID, env=None) opens the job whose identifier Model.optimizeBatch()\n"
    "returned, in env or in the default environment.\n"
    "\n"
    "Commonly used methods: abort(), discard(), dispose(), getJSONSolution(),\n"
    "update().\n"
    "\n"
    "Attributes of a job: BatchErrorCode (its last error code), BatchErrorMessage\n"
    "(its last error text), BatchID (the identifier of the request) and\n"
    "BatchStatus (the status of the job).";

/// "_" fields live in the instance dictionary, past any attribute routing.
void set_field(nb::handle self, PyObject *name, nb::handle value) { interop::dict_setattr(self, name, value); }

/// `self._cbatch`, or None when the instance has no such attribute.
nb::object cbatch_of(nb::handle self) {
    PyObject *cap = PyObject_GetAttr(self.ptr(), statics.cbatch);
    if (cap) return nb::steal(cap);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
    PyErr_Clear();
    return nb::none();
}

nb::object batch_new(nb::handle cls, nb::args, nb::kwargs) {
    if (!PyType_Check(cls.ptr()))
        interop::raise(PyExc_TypeError, "Batch.__new__(X): X is not a type object (%s)", Py_TYPE(cls.ptr())->tp_name);
    nb::object no_args = interop::own(PyTuple_New(0));
    nb::object self =
        interop::own(PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject *>(cls.ptr()), no_args.ptr(), nullptr));
    // Every instance has _cbatch, even when __init__ fails or never runs.
    set_field(self, statics.cbatch, nb::none());
    return self;
}

void batch_init(nb::handle self, nb::handle batch_id, nb::handle env_arg) {
    nb::object text = interop::own(PyObject_Str(batch_id.ptr()));
    nb::object id = interop::own(PyObject_CallOneArg(statics.stringtobytes, text.ptr()));
    if (!PyBytes_Check(id.ptr())) interop::raise(PyExc_TypeError, "batch identifier must encode to bytes");
    interop::c_text(id);

    nb::object env = nb::borrow(env_arg);
    if (env.is_none()) env = interop::own(PyObject_CallMethodNoArgs(statics.zoltra, statics.getdefaultenv));
    nb::object cenv = interop::own(PyObject_GetAttr(env.ptr(), statics.cenv));
    void *raw_env = pointer_of(cenv);

    // Opening an open Batch again frees the handle it holds first, so that
    // handle is not lost.
    if (!cbatch_of(self).is_none()) interop::own(PyObject_CallMethodNoArgs(self.ptr(), statics.dispose));

    ZTRbatch *handle = nullptr;
    int rc = ZTRgetbatch(static_cast<ZTRenv *>(raw_env), PyBytes_AS_STRING(id.ptr()), &handle);
    interop::check_solver(rc, env);

    PyObject *capsule = statics.c_wrapptr(handle);
    if (!capsule) {
        ZTRfreebatch(handle);
        interop::raise_pending();
    }
    set_field(self, statics.cbatch, nb::steal(capsule));
    void *stored = pointer_of(cbatch_of(self));
    nb::object batch_env = interop::own(statics.c_wrapptr(ZTRgetbatchenv(static_cast<ZTRbatch *>(stored))));
    set_field(self, statics.cenv, batch_env);
    set_field(self, statics.uenv, env);
}

void batch_dispose(nb::handle self) {
    // The batch environment goes first: nothing reads it once its owner,
    // the batch handle, is freed. It belongs to the library and is not freed.
    set_field(self, statics.cenv, nb::none());
    set_field(self, statics.uenv, nb::none());
    nb::object cbatch = cbatch_of(self);
    if (cbatch.is_none()) return;
    void *handle = pointer_of(cbatch);
    int rc = ZTRfreebatch(static_cast<ZTRbatch *>(handle));
    set_field(self, statics.cbatch, nb::none());  // gone, whatever the code
    interop::check_solver(rc, self);
}

nb::object batch_close(nb::handle self) { return interop::own(PyObject_CallMethodNoArgs(self.ptr(), statics.dispose)); }

void batch_del(nb::handle self) { interop::own(PyObject_CallMethodNoArgs(self.ptr(), statics.dispose)); }

nb::object batch_enter(nb::handle self) { return nb::borrow(self); }

// Returns None: an exception raised in the with block goes on.
void batch_exit(nb::handle self, nb::handle, nb::handle, nb::handle) {
    interop::own(PyObject_CallMethodNoArgs(self.ptr(), statics.close));
}

}  // namespace

void bind_batch_handle(nb::module_ m) {
    nb::dict ns;
    ns["__doc__"] = batch_doc;
    nb::object cls = interop::make_plain_class(m, "Batch", ns);
    interop::def_static(cls, "__new__", &batch_new);
    interop::def_method(cls, "__init__", &batch_init, "batchID"_a.none(), "env"_a.none() = nb::none());
    interop::def_method(cls, "dispose", &batch_dispose);
    interop::def_method(cls, "close", &batch_close);
    interop::def_method(cls, "__del__", &batch_del);
    interop::def_method(cls, "__enter__", &batch_enter);
    interop::def_method(cls, "__exit__", &batch_exit, "exc_type"_a.none(), "exc_value"_a.none(), "traceback"_a.none());
    bind_batch_ops(cls);
    m.attr("Batch") = cls;
}

}  // namespace batch
