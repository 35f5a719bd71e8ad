// Attribute engine: reading and writing one attribute of a model or of one
// element.
#include "attrkit.hpp"
#include "values.hpp"

namespace attrkit {

namespace {

/// Element checks shared by reads and writes, in their fixed order: removed,
/// model freed, not yet added. Returns the element index.
int checked_element_index(nb::handle obj) {
    // The index also encodes the element's state: 0 and up is a position in the model, -1 an
    // element not yet added, anything lower a removed one.
    nb::object ci = interop::own(PyObject_CallMethodNoArgs(obj.ptr(), statics.cindex));
    long long cindex = index_value(ci.ptr());
    // An index of -2 raises at once, without looking at the model. An index of -1 waits until
    // after the freed check, so a pending element of a freed model reports the freed model.
    if (cindex < -1) {
        nb::object tn = interop::own(PyObject_GetAttr(obj.ptr(), statics.typename_));
        interop::raise_zoltra(0, interop::own(PyUnicode_FromFormat("%S was removed from the model", tn.ptr())));
    }
    nb::object cm = interop::own(PyObject_GetAttr(obj.ptr(), statics.cmodel));
    if (cm.is_none()) interop::raise_zoltra_args(statics.err_freed);
    if (cindex == -1) {
        nb::object tn = interop::own(PyObject_GetAttr(obj.ptr(), statics.typename_));
        interop::raise_zoltra(0,
                              interop::own(PyUnicode_FromFormat("%S has not yet been added to the model", tn.ptr())));
    }
    // An index that index_value had to clamp is still outside the 32-bit range, so it is refused
    // here and not cut down to another element's index.
    return interop::narrow_cint(cindex);
}

/// The attribute's element kind must be the one of the object's elements.
void check_kind(nb::handle obj, nb::handle attrname, const Descriptor &d) {
    nb::object kind = interop::own(PyLong_FromLong(d.kind));
    nb::object typeenum = interop::own(PyObject_GetAttr(obj.ptr(), statics.typeenum));
    // A mismatch raises the same error as an unknown name, so an attribute of another element kind
    // looks absent on this object.
    if (interop::check(PyObject_RichCompareBool(kind.ptr(), typeenum.ptr(), Py_NE))) raise_no_attribute(obj, attrname);
}

// A descriptor with a value type that has no getter or setter in this form
// is refused: there is no value to return, and nothing may be reported as
// written when nothing was.
[[noreturn]] void raise_unreadable(nb::handle attrname, int type) {
    interop::raise(PyExc_AttributeError, "Attribute '%S' has value type %d, which cannot be read", attrname.ptr(),
                   type);
}
[[noreturn]] void raise_unwritable(nb::handle attrname, int type) {
    interop::raise(PyExc_AttributeError, "Attribute '%S' has value type %d, which cannot be written", attrname.ptr(),
                   type);
}

// `what` completes the message: "integer" gives "Attribute 'X' takes integer value".
[[noreturn]] void raise_takes(nb::handle attrname, const char *what) {
    interop::raise(PyExc_AttributeError, "Attribute '%S' takes %s value", attrname.ptr(), what);
}

// Both constants are read on each call, so a changed ZTR value counts from the next read. Each
// conversion is checked, since -1.0 may also mean failure.
nb::object read_mapped_double(double d) {
    double infinity = PyFloat_AsDouble(ztr_const("INFINITY").ptr());
    interop::check_pending();
    double undefined = PyFloat_AsDouble(ztr_const("UNDEFINED").ptr());
    interop::check_pending();
    return interop::own(PyFloat_FromDouble(map_read(d, infinity, undefined)));
}

/// After a read: the running-optimization code has its own text, any other
/// nonzero code carries the solver's text.
void check_read(int rc, nb::handle obj, nb::handle attrname) {
    if (rc == 0) return;
    // The constant is looked up only after a failure, so a successful read returns without
    // touching ZTR.Error.
    nb::object busy = interop::own(PyObject_GetAttrString(ztr_const("Error").ptr(), "OPTIMIZATION_IN_PROGRESS"));
    nb::object code = interop::own(PyLong_FromLong(rc));
    if (interop::check(PyObject_RichCompareBool(code.ptr(), busy.ptr(), Py_EQ)))
        interop::raise(PyExc_AttributeError, "Attribute '%S' cannot be queried while optimization is in progress",
                       attrname.ptr());
    raise_solver_text(obj);
}

/// The double written for `newval`: the infinities become +-ZTR.INFINITY.
double write_mapped_double(nb::handle newval) {
    // `newval` may be any object that compares and converts to a float: -inf gives -ZTR.INFINITY,
    // the int 5 gives 5.0, and NaN stays NaN.
    nb::object inf = interop::own(PyFloat_FromDouble(Py_HUGE_VAL));
    nb::object ninf = interop::own(PyFloat_FromDouble(-Py_HUGE_VAL));
    nb::object value = nb::borrow(newval);
    if (interop::check(PyObject_RichCompareBool(newval.ptr(), inf.ptr(), Py_EQ))) value = ztr_const("INFINITY");
    else if (interop::check(PyObject_RichCompareBool(newval.ptr(), ninf.ptr(), Py_EQ)))
        value = interop::own(PyNumber_Negative(ztr_const("INFINITY").ptr()));
    // A result of -1.0 is ambiguous; check_pending separates a failed conversion from a genuine
    // -1.0.
    double d = PyFloat_AsDouble(value.ptr());
    interop::check_pending();
    return d;
}

}  // namespace

nb::object py_getattr(nb::handle obj, nb::handle attrname, nb::handle is_model) {
    nb::object uattrname = name_bytes(attrname);
    // The model form needs no element index and makes no kind check. None of its branches takes
    // character attributes, so these end in raise_unreadable.
    if (interop::truth(is_model)) {
        Descriptor d = lookup_descriptor(obj, attrname, uattrname);
        const char *name = c_text(uattrname);
        nb::object value;
        int rc;
        if (d.type == ZTR_TYPE_INT) {
            int i = 0;
            rc = ZTRgetintattr(model_of(obj), name, &i);
            // The Python value is built before `rc` is tested. After a failed call it holds no
            // result, and check_read throws before it can be returned.
            value = interop::own(PyLong_FromLong(i));
        } else if (d.type == ZTR_TYPE_DOUBLE) {
            double x = 0.0;
            rc = ZTRgetdblattr(model_of(obj), name, &x);
            value = read_mapped_double(x);
        } else if (d.type == ZTR_TYPE_STRING) {
            char *s = nullptr;
            rc = ZTRgetstrattr(model_of(obj), name, &s);
            // After a failed call `s` is not relied on; null is converted instead, and check_read
            // then raises.
            value = text_to_str(global("_bytestostring"), rc == 0 ? s : nullptr);
        } else {
            raise_unreadable(attrname, d.type);
        }
        check_read(rc, obj, attrname);
        return value;
    }

    // The state checks come before the name lookup, so a removed element reports its removal even
    // when the attribute name is unknown as well.
    int cindex = checked_element_index(obj);
    Descriptor d = lookup_descriptor(obj, attrname, uattrname);
    check_kind(obj, attrname, d);
    const char *name = c_text(uattrname);
    nb::object value;
    int rc;
    switch (d.type) {
        case ZTR_TYPE_CHAR: {
            char c = 0;
            rc = ZTRgetcharattrelement(model_of(obj), name, cindex, &c);
            value = byte_to_str(c);
            break;
        }
        case ZTR_TYPE_INT: {
            int i = 0;
            rc = ZTRgetintattrelement(model_of(obj), name, cindex, &i);
            value = interop::own(PyLong_FromLong(i));
            break;
        }
        case ZTR_TYPE_DOUBLE: {
            double x = 0.0;
            rc = ZTRgetdblattrelement(model_of(obj), name, cindex, &x);
            value = read_mapped_double(x);
            break;
        }
        case ZTR_TYPE_STRING: {
            char *s = nullptr;
            rc = ZTRgetstrattrelement(model_of(obj), name, cindex, &s);
            value = text_to_str(global("_bytestostring"), rc == 0 ? s : nullptr);
            break;
        }
        default: raise_unreadable(attrname, d.type);
    }
    check_read(rc, obj, attrname);
    return value;
}

// Every path through the switch either sets `rc` or throws, so the one test at the end serves both
// forms. The value is checked and converted before the setter call, so a refused value leaves the
// attribute as it was.
nb::object py_setattr(nb::handle obj, nb::handle attrname, nb::handle newval, nb::handle is_model) {
    nb::object uattrname = name_bytes(attrname);
    bool model_form = interop::truth(is_model);
    // This -1 does not reach the solver: the model form refuses character attributes and otherwise
    // calls setters that take no index.
    int cindex = -1;
    Descriptor d;
    if (model_form) {
        d = lookup_descriptor(obj, attrname, uattrname);
    } else {
        cindex = checked_element_index(obj);
        d = lookup_descriptor(obj, attrname, uattrname);
        check_kind(obj, attrname, d);
        // Tested after the kind, so an attribute of another kind is reported as absent and not as
        // read-only. The model form has no such test; a refusal there comes from the setter's
        // return code.
        if (d.settable == 0) interop::raise(PyExc_AttributeError, "Attribute '%S' cannot be set", attrname.ptr());
    }
    const char *name = c_text(uattrname);
    int rc;
    switch (d.type) {
        case ZTR_TYPE_CHAR: {
            // The model has no character attributes of its own to write.
            if (model_form) raise_unwritable(attrname, d.type);
            if (!PyUnicode_Check(newval.ptr())) raise_takes(attrname, "character");
            // The first character of the text itself, whatever indexing a
            // str subclass may do.
            if (PyUnicode_GetLength(newval.ptr()) == 0) interop::raise(PyExc_IndexError, "string index out of range");
            // A longer text is accepted and only its first character written, so 'abc' writes 'a';
            // char_item, used for lists, refuses such a text.
            Py_UCS4 code = interop::check_value(PyUnicode_ReadChar(newval.ptr(), 0));
            nb::object first = interop::own(PyUnicode_FromOrdinal(code));
            char c = char_to_byte(code, first.ptr());
            rc = ZTRsetcharattrelement(model_of(obj), name, cindex, c);
            break;
        }
        case ZTR_TYPE_INT: {
            // A float is refused even when integral, so 3.0 raises here although the list form
            // would convert it. bool is a subclass of int, so True is written as 1.
            if (!PyLong_Check(newval.ptr())) raise_takes(attrname, "integer");
            int i = long_to_int32(newval.ptr());
            rc = model_form ? ZTRsetintattr(model_of(obj), name, i)
                            : ZTRsetintattrelement(model_of(obj), name, cindex, i);
            break;
        }
        case ZTR_TYPE_DOUBLE: {
            if (!interop::truth(global("_isscalar")(newval))) raise_takes(attrname, "double");
            double x = write_mapped_double(newval);
            rc = model_form ? ZTRsetdblattr(model_of(obj), name, x)
                            : ZTRsetdblattrelement(model_of(obj), name, cindex, x);
            break;
        }
        case ZTR_TYPE_STRING: {
            if (!PyUnicode_Check(newval.ptr())) raise_takes(attrname, "string");
            // `b` owns the bytes that `s` points into, so it must stay alive until the setter has
            // returned.
            nb::object b = global("_stringtobytes")(newval);
            const char *s = c_text(b);
            rc = model_form ? ZTRsetstrattr(model_of(obj), name, s)
                            : ZTRsetstrattrelement(model_of(obj), name, cindex, s);
            break;
        }
        default: raise_unwritable(attrname, d.type);
    }
    if (rc != 0) raise_solver_text(obj);
    return nb::none();
}

}  // namespace attrkit
