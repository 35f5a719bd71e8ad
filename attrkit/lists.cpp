// Attribute engine: reading and writing one attribute for a list of
// elements, with one solver call per list.
#include "attrkit.hpp"
#include "values.hpp"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace attrkit {

namespace {

/// The value type, compared with 0, 1, 2 and 3 by Python equality. Any other
/// value is refused before anything is read or written.
int value_type_of(nb::handle attrtype) {
    // The loop walks from ZTR_TYPE_CHAR up to ZTR_TYPE_STRING, so it relies on the codes being
    // consecutive. Equality instead of a type test lets 2.0 match code 2 and True match code 1.
    for (int t = ZTR_TYPE_CHAR; t <= ZTR_TYPE_STRING; ++t) {
        nb::object code = interop::own(PyLong_FromLong(t));
        if (interop::check(PyObject_RichCompareBool(attrtype.ptr(), code.ptr(), Py_EQ))) return t;
    }
    interop::raise(PyExc_ValueError, "attribute value type must be 0, 1, 2 or 3, not %R", attrtype.ptr());
}

/// The number of items as a 32-bit count.
int count_of(nb::handle seq) {
    Py_ssize_t n = interop::check(PyObject_Size(seq.ptr()));
    if (n > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    return static_cast<int>(n);
}

using interop::item;  // seq[i]

/// The buffer of a one-dimensional NumPy array of integers or doubles, read
/// straight from memory; its items are the ones indexing would give.
class ArrayView {
public:
    // After construction `kind_` is 'i', 'u' or 'd' for a readable buffer and 0 otherwise; 0 is no
    // error but tells the caller to take items one by one. Only exact ndarrays qualify, as a
    // subclass may define its own indexing.
    explicit ArrayView(nb::handle obj) {
        if (!interop::exact_ndarray(obj)) return;
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_RECORDS_RO) < 0) {
            PyErr_Clear();  // no usable buffer: items are taken one by one
            return;
        }
        // Set before the format checks, so that the destructor also releases a buffer whose layout
        // is refused below.
        held_ = true;
        const char *f = view_.format ? view_.format : "B";
        // Only a prefix that means native byte order is skipped. On a little-endian machine "<i"
        // becomes "i" and is accepted, while ">i" keeps two characters and fails the next test, so
        // swapped bytes are not misread.
        if (*f == '@' || *f == '=' || (*f == '<' && std::endian::native == std::endian::little)) ++f;
        if (view_.ndim != 1 || f[0] == 0 || f[1] != 0) return;
        // f[0] is known to be nonzero here; strchr would otherwise match the terminating NUL and
        // accept an empty format.
        if (std::strchr("bhilqn", f[0])) kind_ = 'i';
        else if (std::strchr("BHILQN", f[0])) kind_ = 'u';
        else if (f[0] == 'd' && view_.itemsize == sizeof(double)) kind_ = 'd';
        // Integers are read by item size and not by letter, because a C long takes 4 or 8 bytes
        // depending on the platform.
        if (kind_ != 'd' && view_.itemsize != 1 && view_.itemsize != 2 && view_.itemsize != 4 && view_.itemsize != 8)
            kind_ = 0;
    }
    ~ArrayView() {
        if (held_) PyBuffer_Release(&view_);
    }
    // A copy would release the same buffer a second time.
    ArrayView(const ArrayView &) = delete;
    ArrayView &operator=(const ArrayView &) = delete;

    bool integers() const { return kind_ == 'i' || kind_ == 'u'; }
    bool doubles() const { return kind_ == 'd'; }
    Py_ssize_t size() const { return kind_ ? view_.shape[0] : 0; }

    /// Integer item i, clamped to the 64-bit range (beyond 32 bits fails anyway).
    long long integer(Py_ssize_t i) const {
        // Stepping by the stride covers slices: for every second item of a 4-byte array the stride
        // is 8, so item 3 sits at byte 24. A reversed array has a negative stride, and `buf` then
        // points at its first logical item.
        const char *p = static_cast<const char *>(view_.buf) + i * view_.strides[0];
        if (kind_ == 'i') {
            switch (view_.itemsize) {
                case 1: return *reinterpret_cast<const int8_t *>(p);
                case 2: {
                    // Copied with memcpy because an array's items need not be aligned for their
                    // type.
                    int16_t v;
                    std::memcpy(&v, p, 2);
                    return v;
                }
                case 4: {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    return v;
                }
                default: {
                    int64_t v;
                    std::memcpy(&v, p, 8);
                    return v;
                }
            }
        }
        switch (view_.itemsize) {
            case 1: return *reinterpret_cast<const uint8_t *>(p);
            case 2: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: {
                uint64_t v;
                std::memcpy(&v, p, 8);
                // A plain cast would wrap 2**64 - 1 to -1, which fits in 32 bits and would pass as
                // a valid number; clamping keeps it out of range.
                return v > static_cast<uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(v);
            }
        }
    }

    double real(Py_ssize_t i) const {
        double v;
        std::memcpy(&v, static_cast<const char *>(view_.buf) + i * view_.strides[0], sizeof v);
        return v;
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    char kind_ = 0;
};

std::vector<int> index_buffer(nb::handle seq, int n) {
    std::vector<int> ind(static_cast<size_t>(n));
    ArrayView a(seq);
    // An array of floats, or of more than one dimension, goes on to the item loop below, where
    // index_to_int32 judges each item.
    if (a.integers() && a.size() == n) {
        for (int i = 0; i < n; ++i) ind[i] = interop::narrow_cint(a.integer(i));
        return ind;
    }
    for (int i = 0; i < n; ++i) ind[i] = index_to_int32(item(seq, i).ptr());
    return ind;
}

/// One list item of a character attribute: a one-character str, or a bytes
/// or bytearray of length 1.
char char_item(PyObject *o) {
    // The accepted forms differ in their errors: 'ab' raises ValueError, while b'ab' and a
    // two-byte bytearray raise TypeError. A byte from bytes or bytearray is passed on unchanged,
    // also above 127; a str goes through char_to_byte.
    if (PyUnicode_Check(o)) {
        Py_ssize_t len = PyUnicode_GetLength(o);
        if (len != 1) interop::raise(PyExc_ValueError, "expected a single character, got a str of length %zd", len);
        Py_UCS4 code = interop::check_value(PyUnicode_ReadChar(o, 0));
        return char_to_byte(code, o);
    }
    if (PyBytes_Check(o)) {
        if (PyBytes_GET_SIZE(o) != 1)
            interop::raise(PyExc_TypeError, "expected a single byte, got a bytes object of length %zd",
                           PyBytes_GET_SIZE(o));
        return PyBytes_AS_STRING(o)[0];
    }
    if (PyByteArray_Check(o)) {
        if (PyByteArray_GET_SIZE(o) != 1)
            interop::raise(PyExc_TypeError, "expected a single byte, got a bytearray of length %zd",
                           PyByteArray_GET_SIZE(o));
        return PyByteArray_AS_STRING(o)[0];
    }
    interop::raise(PyExc_TypeError, "expected a single character, got %.200s", Py_TYPE(o)->tp_name);
}

}  // namespace

// Name, indices and type code are converted before the solver is called, so bad input raises
// without reaching it. No descriptor is looked up: the caller's type code alone picks the getter.
nb::object py_gettypedattrlist(nb::handle obj, nb::handle attrname, nb::handle attrtype, nb::handle inputlist) {
    nb::object uattrname = name_bytes(attrname);
    int n = count_of(inputlist);
    std::vector<int> ind = index_buffer(inputlist, n);
    int type = value_type_of(attrtype);
    const char *name = c_text(uattrname);
    nb::list result;
    switch (type) {
        case ZTR_TYPE_CHAR: {
            std::vector<char> values(static_cast<size_t>(n));
            int rc = ZTRgetcharattrlist(model_of(obj), name, n, ind.data(), values.data());
            interop::check_solver(rc, obj);
            for (char c : values) result.append(byte_to_str(c));
            break;
        }
        case ZTR_TYPE_INT: {
            std::vector<int> values(static_cast<size_t>(n));
            int rc = ZTRgetintattrlist(model_of(obj), name, n, ind.data(), values.data());
            interop::check_solver(rc, obj);
            for (int v : values) result.append(interop::own(PyLong_FromLong(v)));
            break;
        }
        case ZTR_TYPE_DOUBLE: {
            std::vector<double> values(static_cast<size_t>(n));
            int rc = ZTRgetdblattrlist(model_of(obj), name, n, ind.data(), values.data());
            interop::check_solver(rc, obj);
            // PyFloat_AsDouble reports failure as -1.0 with an error set, so check_pending must
            // follow each conversion. The constants are read once per list, after the solver call
            // has succeeded.
            double infinity = PyFloat_AsDouble(ztr_const("INFINITY").ptr());
            interop::check_pending();
            double undefined = PyFloat_AsDouble(ztr_const("UNDEFINED").ptr());
            interop::check_pending();
            for (double v : values) result.append(interop::own(PyFloat_FromDouble(map_read(v, infinity, undefined))));
            break;
        }
        // value_type_of returns only 0 to 3, so this branch is the string type. The pointers start
        // as null, are turned into Python text at once and are not freed here.
        default: {
            std::vector<char *> values(static_cast<size_t>(n), nullptr);
            int rc = ZTRgetstrattrlist(model_of(obj), name, n, ind.data(), values.data());
            interop::check_solver(rc, obj);
            nb::object bytestostring = global("_bytestostring");
            for (char *s : values) result.append(text_to_str(bytestostring, s));
            break;
        }
    }
    return result;
}

// Each case builds the complete array of n converted values before its one setter call, so an item
// that cannot be converted raises before anything is written.
nb::object py_settypedattrlist(nb::handle obj, nb::handle attrname, nb::handle attrtype, nb::handle indlist,
                               nb::handle newval) {
    nb::object uattrname = name_bytes(attrname);
    int n = count_of(indlist);
    std::vector<int> ind = index_buffer(indlist, n);
    int type = value_type_of(attrtype);
    const char *name = c_text(uattrname);
    int rc;
    switch (type) {
        case ZTR_TYPE_CHAR: {
            std::vector<char> values(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) values[i] = char_item(item(newval, i).ptr());
            rc = ZTRsetcharattrlist(model_of(obj), name, n, ind.data(), values.data());
            break;
        }
        case ZTR_TYPE_INT: {
            std::vector<int> values(static_cast<size_t>(n));
            ArrayView a(newval);
            // The test is `>=` where the index list needs `==`, because surplus values are
            // ignored. A shorter array takes the item loop, so that indexing past its end raises
            // the error.
            if (a.integers() && a.size() >= n) {
                for (int i = 0; i < n; ++i) values[i] = interop::narrow_cint(a.integer(i));
            } else {
                // value_to_int32 truncates floats, so 2.7 is written as 2, whereas an index of 2.7
                // is refused.
                for (int i = 0; i < n; ++i) values[i] = value_to_int32(item(newval, i).ptr());
            }
            rc = ZTRsetintattrlist(model_of(obj), name, n, ind.data(), values.data());
            break;
        }
        case ZTR_TYPE_DOUBLE: {
            std::vector<double> values(static_cast<size_t>(n));
            ArrayView a(newval);
            if (a.doubles() && a.size() >= n) {
                for (int i = 0; i < n; ++i) {
                    double v = a.real(i);
                    // The list [1.0, -inf] becomes 1.0 and -ZTR.INFINITY. A NaN equals neither
                    // infinity and passes through unchanged. The constant is looked up only when
                    // an infinite value turns up.
                    if (v == Py_HUGE_VAL || v == -Py_HUGE_VAL) {
                        double infinity = PyFloat_AsDouble(ztr_const("INFINITY").ptr());
                        interop::check_pending();
                        v = v > 0 ? infinity : -infinity;
                    }
                    values[i] = v;
                }
            } else {
                nb::object inf = interop::own(PyFloat_FromDouble(Py_HUGE_VAL));
                nb::object ninf = interop::own(PyFloat_FromDouble(-Py_HUGE_VAL));
                for (int i = 0; i < n; ++i) {
                    nb::object v = item(newval, i);
                    // Compared by Python equality, so an object that is not a float but equals
                    // infinity, such as a NumPy scalar, is mapped too.
                    if (interop::check(PyObject_RichCompareBool(v.ptr(), inf.ptr(), Py_EQ))) v = ztr_const("INFINITY");
                    else if (interop::check(PyObject_RichCompareBool(v.ptr(), ninf.ptr(), Py_EQ)))
                        v = interop::own(PyNumber_Negative(ztr_const("INFINITY").ptr()));
                    values[i] = PyFloat_AsDouble(v.ptr());
                    interop::check_pending();
                }
            }
            rc = ZTRsetdblattrlist(model_of(obj), name, n, ind.data(), values.data());
            break;
        }
        default: {
            // Every item is converted, also those beyond the n-th; the byte
            // strings live in `texts` until the solver call has returned.
            nb::list texts;
            nb::object stringtobytes = global("_stringtobytes");
            nb::object it = interop::own(PyObject_GetIter(newval.ptr()));
            // PyIter_Next returns NULL both at the end and on an error; the check_pending after
            // the loop tells the two apart.
            while (PyObject *s = PyIter_Next(it.ptr())) {
                nb::object text = nb::steal(s);
                if (!PyUnicode_Check(s) && !PyBytes_Check(s))
                    interop::raise(PyExc_AttributeError, "Attribute '%S' takes string value", attrname.ptr());
                texts.append(stringtobytes(text));
            }
            interop::check_pending();
            // With n = 3, two texts raise here, before `texts[i]` is read below; with five, the
            // last two are converted but not written.
            if (nb::len(texts) < static_cast<size_t>(n)) interop::raise(PyExc_IndexError, "list index out of range");
            std::vector<char *> values(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) values[i] = const_cast<char *>(c_text(texts[i]));
            rc = ZTRsetstrattrlist(model_of(obj), name, n, ind.data(), values.data());
            break;
        }
    }
    if (rc != 0) raise_solver_text(obj);
    return nb::none();
}

}  // namespace attrkit
