// Attribute engine: module state, handle opening, name/index/value
// conversions and the engine's errors.
#include "attrkit.hpp"

#include <climits>
#include <cstring>

namespace attrkit {

// Carries values between Python objects and the solver library's C types, raising Python
// exceptions for what does not fit. Integer arguments pass through long_value and then
// narrow_cint; index_value and value_to_int32 differ in how they treat non-integers. Names and
// text are read as pointers into bytes objects, and a character maps to one byte in each
// direction. Lookups read the shared statics, which must be filled before the first call.
nb::object global(const char *name) {
    PyObject *v = PyDict_GetItemString(statics.module_dict, name);  // borrowed
    if (!v) interop::raise(PyExc_NameError, "name '%s' is not defined", name);
    return nb::borrow(v);
}

nb::object ztr_const(const char *name) { return interop::own(PyObject_GetAttrString(global("ZTR").ptr(), name)); }

ZTRmodel *open_model(nb::handle cmodel) { return static_cast<ZTRmodel *>(interop::pointer_of(cmodel)); }

ZTRmodel *model_of(nb::handle obj) {
    nb::object cm = interop::own(PyObject_GetAttr(obj.ptr(), statics.cmodel));
    return open_model(cm);
}

nb::object name_bytes(nb::handle attrname) { return global("_stringtobytes")(attrname); }

const char *c_text(nb::handle b) {
    char *s = nullptr;
    interop::check(PyBytes_AsStringAndSize(b.ptr(), &s, nullptr));  // ValueError on a NUL byte
    return s;
}

// An embedded NUL gives nullptr with no exception set, so the caller has to handle it, whereas
// c_text raises. The pointer belongs to the bytes object and is valid only while that object
// lives.
const char *c_name(nb::handle b) {
    char *s = nullptr;
    Py_ssize_t len = 0;
    interop::check(PyBytes_AsStringAndSize(b.ptr(), &s, &len));
    if (std::strlen(s) != static_cast<size_t>(len)) return nullptr;
    return s;
}

namespace {
// Saturates instead of raising on overflow: 2**70 comes back as LLONG_MAX and -2**70 as LLONG_MIN.
long long long_value(PyObject *o) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    interop::check_value(v);
    if (overflow > 0) return LLONG_MAX;
    if (overflow < 0) return LLONG_MIN;
    return v;
}
}  // namespace

int long_to_int32(PyObject *o) { return interop::narrow_cint(long_value(o)); }

namespace {
bool has_int_conversion(PyObject *o) {
    PyNumberMethods *nm = Py_TYPE(o)->tp_as_number;
    return nm && nm->nb_int;
}
}  // namespace

long long index_value(PyObject *o) {
    if (PyLong_Check(o)) return long_value(o);
    if (PyIndex_Check(o)) return long_value(interop::own(PyNumber_Index(o)).ptr());
    if (!has_int_conversion(o))
        interop::raise(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer", Py_TYPE(o)->tp_name);
    // A float index is taken only when it names an element exactly: 2.7
    // must not quietly address element 2.
    nb::object v = interop::own(PyNumber_Long(o));
    // 2.0 becomes 2, compares equal and is accepted.
    int same = interop::check(PyObject_RichCompareBool(o, v.ptr(), Py_EQ));
    if (!same) interop::raise(PyExc_TypeError, "element index %R is not an integer", o);
    return long_value(v.ptr());
}

int index_to_int32(PyObject *o) { return interop::narrow_cint(index_value(o)); }

int value_to_int32(PyObject *o) {
    if (PyLong_Check(o)) return long_to_int32(o);
    // PyNumber_Long would also parse text such as "12", so types without an integer conversion are
    // refused first. Fractions are cut here, 2.7 giving 2, unlike in index_value.
    if (!PyIndex_Check(o) && !has_int_conversion(o))
        interop::raise(PyExc_TypeError, "an integer is required (got type %.200s)", Py_TYPE(o)->tp_name);
    return long_to_int32(interop::own(PyNumber_Long(o)).ptr());
}

char char_to_byte(Py_UCS4 code, PyObject *ch) {
    // Character values are single bytes; a wider character would lose its
    // high bits and write another character.
    if (code > 255) interop::raise(PyExc_ValueError, "character %R does not fit in one byte", ch);
    return static_cast<char>(static_cast<unsigned char>(code));
}

// Without the unsigned cast, byte 0xE9 would be negative where char is signed, and
// PyUnicode_FromOrdinal would refuse it; with the cast it gives character 233.
nb::object byte_to_str(char c) { return interop::own(PyUnicode_FromOrdinal(static_cast<unsigned char>(c))); }

nb::object text_to_str(nb::handle bytestostring, const char *s) {
    if (!s) return interop::own(PyUnicode_FromStringAndSize("", 0));
    nb::object b = interop::own(PyBytes_FromString(s));  // copied; the library keeps its text
    return bytestostring(b);
}

void raise_no_attribute(nb::handle obj, nb::handle attrname) {
    nb::object tn = interop::own(PyObject_GetAttr(obj.ptr(), statics.typename_));
    interop::raise(PyExc_AttributeError, "'ruzadeze.%S' object has no attribute '%S'", tn.ptr(), attrname.ptr());
}

void raise_solver_text(nb::handle obj) { interop::raise_object(PyExc_AttributeError, geterrormsg(obj)); }

}  // namespace attrkit
