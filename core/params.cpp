// Solver parameters by name: Env's parameter methods and ParamClass, the
// attribute-style view `model.Params.TimeLimit`.
#include "params.hpp"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include <nanobind/stl/string.h>

using namespace nb::literals;

namespace core {

namespace {

/// The UTF-8 text of a str for the library, which reads it up to its first
/// NUL: a text with one inside is refused, never cut short.
const char *utf8_text(PyObject *v) {
    Py_ssize_t size = 0;
    // The pointer refers to text cached inside the str object, so it is valid only while that
    // object lives. Callers use it within the same call or copy it at once, as name_text does.
    const char *s = PyUnicode_AsUTF8AndSize(v, &size);
    if (!s) interop::raise_pending();
    interop::refuse_nul(s, static_cast<size_t>(size));
    return s;
}

/// Credentials are never shown: their values are masked in change lists.
bool is_secret(const std::string &name) {
    // The test looks for the words anywhere in the lowercased name, so "ServerPassword" counts as
    // secret just as "password" does.
    std::string low;
    for (char c : name) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low.find("password") != std::string::npos || low.find("token") != std::string::npos ||
           low.find("secret") != std::string::npos;
}

std::string name_text(nb::handle paramname) {
    if (!PyUnicode_Check(paramname.ptr())) interop::raise(PyExc_TypeError, "Parameter name must be a string");
    return utf8_text(paramname.ptr());
}

bool equal_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    // The loop stops at the end of the shorter text, so both must end together: "ab" against "abc"
    // compares NUL with 'c' and gives false.
    return *a == *b;
}

/// Glob match with '*' and '?', ignoring case.
bool glob_nocase(const char *p, const char *s) {
    // star remembers the last '*' seen and resume the text position from which that star's match
    // is retried. On a mismatch the star swallows one more character. With "*it" against "Limit",
    // the 'i' at index 1 matches but 'm' does not match 't', so matching restarts at index 2, then
    // at index 3, where "it" fits to the end. Only the latest star needs retrying, so no recursion
    // is required.
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && std::tolower(static_cast<unsigned char>(*p)) ==
                                           std::tolower(static_cast<unsigned char>(*s)))) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Stars left over match the empty text. Any other remaining pattern character means the text
    // ended too early.
    return *p == 0;
}

std::vector<std::string> all_names(ZTRenv *env) {
    std::vector<std::string> names;
    // A count of zero or below gives an empty list, and a name the library fails to deliver is
    // skipped without an error.
    int n = ZTRgetnumparams(env);
    for (int i = 0; i < n; ++i) {
        char *name = nullptr;
        if (ZTRgetparamname(env, i, &name) == 0 && name) names.emplace_back(name);
    }
    return names;
}

/// The type of a parameter; an unknown name raises ZoltraError.
int param_type(ZTRenv *env, const std::string &name) {
    int type = ZTRgetparamtype(env, name.c_str());
    if (type < 0) interop::raise_zoltra_format(ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter '%s'", name.c_str());
    return type;
}

// Finds the library's own spelling of a name typed in any case, for messages and results. It scans
// the whole parameter list and returns the name unchanged when nothing matches, so it never fails
// on an unknown name itself.
std::string canonical(ZTRenv *env, const std::string &name) {
    for (const std::string &n : all_names(env))
        if (equal_nocase(n.c_str(), name.c_str())) return n;
    return name;
}

// Reads through the getter that fits the type; every type other than int and double is read as a
// string. The source object serves only to raise the library's error.
nb::object read_value(ZTRenv *env, nb::handle source, const std::string &name, int type) {
    int rc;
    switch (type) {
        case ZTR_PARAM_INT: {
            int v = 0;
            rc = ZTRgetintparam(env, name.c_str(), &v);
            if (rc == 0) return nb::int_(v);
            break;
        }
        case ZTR_PARAM_DOUBLE: {
            double v = 0.0;
            rc = ZTRgetdblparam(env, name.c_str(), &v);
            if (rc == 0) return nb::float_(v);
            break;
        }
        default: {
            char buf[ZTR_MAX_STRLEN + 1] = {0};
            rc = ZTRgetstrparam(env, name.c_str(), buf);
            // Keeps the text terminated even if the library filled the whole buffer.
            buf[ZTR_MAX_STRLEN] = 0;
            if (rc == 0) return text_from_library(buf);
            break;
        }
    }
    // Reached only with a nonzero rc, since each successful read has already returned.
    interop::raise_zoltra(rc, source);
}

// Python's repr gives the shortest text that reads back as the same double. change_list compares
// these texts, so small differences must survive: std::to_string would turn both 1e-9 and 2e-9
// into "0.000000" and hide the change.
std::string format_double(double v) {
    nb::object r = interop::own(PyObject_Repr(nb::float_(v).ptr()));
    return nb::cast<std::string>(r);
}

/// The value and default of one parameter as texts; false when unreadable.
bool value_and_default(ZTRenv *env, const std::string &name, int type, std::string *value, std::string *dflt) {
    switch (type) {
        case ZTR_PARAM_INT: {
            int v, lo, hi, d;
            if (ZTRgetintparaminfo(env, name.c_str(), &v, &lo, &hi, &d)) return false;
            *value = std::to_string(v);
            *dflt = std::to_string(d);
            return true;
        }
        case ZTR_PARAM_DOUBLE: {
            double v, lo, hi, d;
            if (ZTRgetdblparaminfo(env, name.c_str(), &v, &lo, &hi, &d)) return false;
            *value = format_double(v);
            *dflt = format_double(d);
            return true;
        }
        case ZTR_PARAM_STRING: {
            char v[ZTR_MAX_STRLEN + 1] = {0}, d[ZTR_MAX_STRLEN + 1] = {0};
            if (ZTRgetstrparaminfo(env, name.c_str(), v, d)) return false;
            *value = v;
            *dflt = d;
            return true;
        }
        default: return false;
    }
}

// ---- ParamClass ----------------------------------------------------------------

void paramclass_init(nb::handle self, nb::handle env) { interop::dict_setattr(self, nb::str("_env"), env); }

// Python calls __getattr__ only after normal lookup has failed. Names starting with an underscore
// are refused before _env is read, because on an object that has no _env yet, reading it would
// come back here without end.
nb::object paramclass_getattr(nb::handle self, nb::str name) {
    std::string n = name.c_str();
    if (n.empty() || n[0] == '_')
        interop::raise(PyExc_AttributeError, "'ParamClass' object has no attribute '%s'", n.c_str());
    nb::object env = self.attr("_env");
    ZTRenv *p = env_pointer(env);
    // The type is asked for directly rather than through param_type, because an unknown name must
    // raise AttributeError here for hasattr and getattr with a default to work.
    int type = ZTRgetparamtype(p, n.c_str());
    if (type < 0) interop::raise(PyExc_AttributeError, "Unknown parameter '%s'", n.c_str());
    return read_value(p, env, n, type);
}

void paramclass_setattr(nb::handle self, nb::str name, nb::handle value) {
    std::string n = name.c_str();
    // Same error and text that Python gives for indexing an empty string; the check must come
    // before n[0] is examined.
    if (n.empty()) interop::raise(PyExc_IndexError, "string index out of range");
    // Underscore names are kept as attributes of the object and never reach the library; all other
    // names are set as parameters.
    if (n[0] == '_') {
        interop::dict_setattr(self, name, value);
        return;
    }
    env_setparam(self.attr("_env"), name, value);
}

nb::list paramclass_dir(nb::handle self) {
    nb::list out;
    for (const std::string &n : all_names(env_pointer(self.attr("_env")))) out.append(nb::str(n.c_str()));
    return out;
}

nb::str paramclass_changelist(nb::handle self) { return nb::str(change_list(env_pointer(self.attr("_env"))).c_str()); }

}  // namespace

std::string fs_path(nb::handle filename) {
    // os.fsencode accepts str, bytes and path-like objects and yields bytes in the file system
    // encoding.
    nb::object b = nb::module_::import_("os").attr("fsencode")(filename);
    char *data = nullptr;
    Py_ssize_t size = 0;
    // With a size pointer given, this call accepts bytes that contain a NUL, hence the separate
    // refusal below. The data belongs to b, so it is copied before b goes away.
    interop::check(PyBytes_AsStringAndSize(b.ptr(), &data, &size));
    std::string s(data, static_cast<size_t>(size));
    interop::refuse_nul(s.data(), s.size());
    return s;
}

/// Whether `v` is one of NumPy's boolean scalars, which have no integer
/// conversion of their own (np.bool_ is no int).
bool is_numpy_bool(PyObject *v) {
    nb::handle type((PyObject *) Py_TYPE(v));
    auto text_is = [](nb::handle o, const char *text) {
        return PyUnicode_Check(o.ptr()) && PyUnicode_CompareWithASCIIString(o.ptr(), text) == 0;
    };
    // The type is recognised by module and name, so NumPy need not be imported. Two names are
    // accepted because NumPy releases differ in what they call this type.
    nb::object module = nb::getattr(type, "__module__", nb::none());
    if (!text_is(module, "numpy")) return false;
    nb::object tname = nb::getattr(type, "__name__");
    return text_is(tname, "bool") || text_is(tname, "bool_");
}

/// An integer parameter's value as a long; a Python integer beyond a long
/// is refused as out of range like any value beyond 32 bits.
long int_param_value(ZTRenv *env, const std::string &name, PyObject *i) {
    // On overflow the conversion returns -1 without setting a Python error, so this flag is the
    // only sign of it. Without the test, a huge integer would be taken as -1.
    int overflow = 0;
    long value = interop::check_value(PyLong_AsLongAndOverflow(i, &overflow));
    if (overflow)
        interop::raise_zoltra_format(ZTR_ERROR_VALUE_OUT_OF_RANGE, "Value %S out of range for parameter %s", i,
                                     canonical(env, name).c_str());
    return value;
}

void env_setparam(nb::handle self, nb::handle paramname, nb::handle newval) {
    // The parameter's type, looked up first, decides how the value is converted. An unknown name
    // therefore raises before the value is looked at.
    std::string name = name_text(paramname);
    ZTRenv *env = env_pointer(self);
    int type = param_type(env, name);
    PyObject *v = newval.ptr();
    int rc;
    if (PyUnicode_Check(v) && type != ZTR_PARAM_STRING) {
        // Numbers given as text are parsed by the library.
        rc = ZTRsetparam(env, name.c_str(), utf8_text(v));
    } else if (type == ZTR_PARAM_INT) {
        long value;
        // Python's bool is a subclass of int, so True and False take this branch as 1 and 0.
        if (PyLong_Check(v)) {
            value = int_param_value(env, name, v);
        } else if (is_numpy_bool(v)) {
            value = interop::truth(newval) ? 1 : 0;
        } else if (PyFloat_Check(v) && std::isfinite(PyFloat_AS_DOUBLE(v)) &&
                   PyFloat_AS_DOUBLE(v) == std::floor(PyFloat_AS_DOUBLE(v)) && std::fabs(PyFloat_AS_DOUBLE(v)) < 4e9) {
            // Only whole, finite floats get here: 10.0 becomes 10, while 10.5 falls through to the
            // TypeError, as a float offers no index conversion.
            value = static_cast<long>(PyFloat_AS_DOUBLE(v));
        } else if (PyIndex_Check(v)) {
            // Covers other integer-like objects, such as NumPy integers, through their __index__
            // method.
            nb::object i = interop::own(PyNumber_Index(v));
            value = int_param_value(env, name, i.ptr());
        } else {
            interop::raise(PyExc_TypeError, "Parameter %s takes an integer value", canonical(env, name).c_str());
        }
        // The setter takes an int, so the range is tested before the narrowing cast: 2147483648 is
        // refused here instead of wrapping to another value.
        if (value < INT32_MIN || value > INT32_MAX)
            interop::raise_zoltra_format(ZTR_ERROR_VALUE_OUT_OF_RANGE, "Value %ld out of range for parameter %s", value,
                                         canonical(env, name).c_str());
        rc = ZTRsetintparam(env, name.c_str(), static_cast<int>(value));
    } else if (type == ZTR_PARAM_DOUBLE) {
        double value = PyFloat_AsDouble(v);
        // -1.0 is also a legitimate value, so only a pending Python error tells a failed
        // conversion apart.
        if (value == -1.0 && PyErr_Occurred()) {
            if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
                // An integer beyond the largest double.
                PyErr_Clear();
                interop::raise_zoltra_format(ZTR_ERROR_VALUE_OUT_OF_RANGE,
                                             "Value out of range for parameter %s (beyond the largest double)",
                                             canonical(env, name).c_str());
            }
            // Whatever error the conversion raised is replaced by a TypeError that names the
            // parameter.
            PyErr_Clear();
            interop::raise(PyExc_TypeError, "Parameter %s takes a numeric value", canonical(env, name).c_str());
        }
        // Python's inf and -inf become the library's own infinity constants.
        if (std::isinf(value)) value = value > 0 ? ZTR_INFINITY : -ZTR_INFINITY;
        rc = ZTRsetdblparam(env, name.c_str(), value);
    } else {
        if (!PyUnicode_Check(v))
            interop::raise(PyExc_TypeError, "Parameter %s takes a string value", canonical(env, name).c_str());
        rc = ZTRsetstrparam(env, name.c_str(), utf8_text(v));
    }
    if (rc != 0) interop::raise_zoltra(rc, self);
}

nb::object env_getparam(nb::handle self, nb::handle paramname) {
    std::string name = name_text(paramname);
    ZTRenv *env = env_pointer(self);
    return read_value(env, self, name, param_type(env, name));
}

void env_resetparams(nb::handle self) {
    int rc = ZTRresetparams(env_pointer(self));
    if (rc != 0) interop::raise_zoltra(rc, self);
}

void env_readparams(nb::handle self, nb::handle filename) {
    std::string path = fs_path(filename);
    // Ctrl-C stops a read that does not end (a device, a pipe).
    bool signals = nb::cast<bool>(self.attr("_setup_nosignals")());
    // The path is converted before the signal setup, so a bad file name raises with nothing to
    // undo.
    int rc = ZTRreadparams(env_pointer(self), path.c_str());
    // Runs before rc is tested, so a failed read also undoes the setup, and only when the setup
    // reported true.
    if (signals) self.attr("_reset_nosignals")();
    if (rc != 0) interop::raise_zoltra(rc, self);
}

void env_writeparams(nb::handle self, nb::handle filename) {
    std::string path = fs_path(filename);
    int rc = ZTRwriteparams(env_pointer(self), path.c_str());
    if (rc != 0) interop::raise_zoltra(rc, self);
}

nb::list env_paramlist(nb::handle self, nb::handle paramname) {
    // The pattern must cover the whole name: "*limit" finds "TimeLimit" but "limit" does not. No
    // match gives an empty list.
    std::string pattern = name_text(paramname);
    nb::list out;
    for (const std::string &n : all_names(env_pointer(self)))
        if (glob_nocase(pattern.c_str(), n.c_str())) out.append(nb::str(n.c_str()));
    return out;
}

nb::tuple env_getparaminfo(nb::handle self, nb::handle paramname) {
    std::string name = name_text(paramname);
    ZTRenv *env = env_pointer(self);
    int type = param_type(env, name);
    // The result carries the library's spelling, whatever case the caller typed.
    nb::str cname(canonical(env, name).c_str());
    int rc;
    // Each branch returns a tuple of name, Python type, value, lower bound, upper bound and
    // default. Strings have no bounds and give None in those two places, so the tuple has six
    // items for every type.
    if (type == ZTR_PARAM_INT) {
        int v, lo, hi, d;
        rc = ZTRgetintparaminfo(env, name.c_str(), &v, &lo, &hi, &d);
        if (rc == 0) return nb::make_tuple(cname, nb::handle(reinterpret_cast<PyObject *>(&PyLong_Type)), v, lo, hi, d);
    } else if (type == ZTR_PARAM_DOUBLE) {
        double v, lo, hi, d;
        rc = ZTRgetdblparaminfo(env, name.c_str(), &v, &lo, &hi, &d);
        if (rc == 0)
            return nb::make_tuple(cname, nb::handle(reinterpret_cast<PyObject *>(&PyFloat_Type)), v, lo, hi, d);
    } else {
        char v[ZTR_MAX_STRLEN + 1] = {0}, d[ZTR_MAX_STRLEN + 1] = {0};
        rc = ZTRgetstrparaminfo(env, name.c_str(), v, d);
        if (rc == 0)
            return nb::make_tuple(cname, nb::handle(reinterpret_cast<PyObject *>(&PyUnicode_Type)),
                                  text_from_library(v), nb::none(), nb::none(), text_from_library(d));
    }
    interop::raise_zoltra(rc, self);
}

std::string change_list(ZTRenv *env) {
    std::string out;
    for (const std::string &name : all_names(env)) {
        int type = ZTRgetparamtype(env, name.c_str());
        std::string value, dflt;
        // Parameters that cannot be read are left out rather than failing the whole list; a
        // negative type from the lookup above ends up here too.
        if (!value_and_default(env, name, type, &value, &dflt) || value == dflt) continue;
        // The first change gets the heading and later ones a comma, as in "Parameter changes:
        // TimeLimit=10.0, Threads=4".
        out += out.empty() ? "Parameter changes: " : ", ";
        // A changed credential still appears by name, with only its value replaced.
        out += name + "=" + (is_secret(name) ? std::string("***") : value);
    }
    return out.empty() ? "No parameter changes" : out;
}

void register_params(nb::module_ m) {
    nb::dict ns;
    ns["__doc__"] = "Solver parameters of an environment as attributes: Params.TimeLimit = 10.";
    nb::object cls = interop::make_plain_class(m, "ParamClass", ns);
    interop::def_method(cls, "__init__", &paramclass_init, "env"_a);
    interop::def_method(cls, "__getattr__", &paramclass_getattr, "name"_a);
    // None is let through as a value so that env_setparam can refuse it with a TypeError that
    // names the parameter.
    interop::def_method(cls, "__setattr__", &paramclass_setattr, "name"_a, "value"_a.none());
    interop::def_method(cls, "__dir__", &paramclass_dir);
    interop::def_method(cls, "_getChangeList", &paramclass_changelist);
    m.attr("ParamClass") = cls;
}

}  // namespace core
