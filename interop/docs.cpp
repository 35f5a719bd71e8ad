// The table of public callables, looked up by the binding helpers, and the
// `__signature__` that nanobind's function objects lack: inspect.signature
// reads it, help() shows it.
#include "docs.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api_docs.hpp"
#include "pyref.hpp"

namespace interop {

using namespace nb::literals;

namespace {

std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

/// Where a scan of a signature's text stands: inside quotes or not, and how
/// deep in brackets (below 0 once a bracket closes that the scan did not
/// see open).
struct Nesting {
    int depth = 0;
    char quote = 0;

    /// Takes `c`; true when it stands outside quotes and brackets and is
    /// neither itself.
    bool at_top(char c) {
        if (quote) {
            if (c == quote) quote = 0;
            return false;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else {
            return depth == 0;
        }
        return false;
    }
};

/// Splits the parameter list of "name(a: T = 1, *, b=2) -> R" at its top-level
/// commas; "/" and "*" stay as entries. False when the list does not close.
bool split_params(std::string_view sig, std::vector<std::string> &parts) {
    size_t open = sig.find('(');
    if (open == std::string_view::npos) return false;
    Nesting n;
    std::string cur;
    for (size_t i = open + 1; i < sig.size(); ++i) {
        const char c = sig[i];
        const bool top = n.at_top(c);
        if (n.depth < 0) {  // the list's own closing bracket
            if (!trimmed(cur).empty()) parts.push_back(trimmed(cur));
            return true;
        }
        if (top && c == ',') {
            parts.push_back(trimmed(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    return false;
}

/// Position of the first `ch` of `s` outside brackets and quotes, or npos.
size_t top_level(std::string_view s, char ch) {
    Nesting n;
    for (size_t i = 0; i < s.size(); ++i)
        if (n.at_top(s[i]) && s[i] == ch) return i;
    return std::string_view::npos;
}

/// The value of a default's text: nanobind's "\N" names entry N of its
/// defaults; other text is a Python literal, or else shown as written.
nb::object default_value(const std::string &text, nb::handle defaults) {
    if (text.size() > 1 && text[0] == '\\' && PyTuple_Check(defaults.ptr())) {
        Py_ssize_t k = std::strtol(text.c_str() + 1, nullptr, 10);
        if (k >= 0 && k < PyTuple_GET_SIZE(defaults.ptr())) return nb::borrow(PyTuple_GET_ITEM(defaults.ptr(), k));
    }
    static PyObject *literal_eval = keep_name("ast", "literal_eval");
    nb::str src(text.c_str());
    PyObject *value = PyObject_CallOneArg(literal_eval, src.ptr());
    if (value) return nb::steal(value);
    PyErr_Clear();
    return src;
}

/// inspect.Signature of one signature text (the first of `__nb_signature__`).
nb::object signature_of(std::string_view sig, nb::handle defaults) {
    static PyObject *param_type = keep_name("inspect", "Parameter");
    static PyObject *sig_type = keep_name("inspect", "Signature");
    nb::handle param(param_type);
    std::vector<std::string> parts;
    if (!split_params(sig, parts)) return nb::none();
    nb::object kind = param.attr("POSITIONAL_OR_KEYWORD");
    nb::list params;
    for (const std::string &part : parts) {
        if (part == "/") {
            // Everything before it is positional-only.
            nb::list before;
            for (nb::handle p : params) before.append(p.attr("replace")("kind"_a = param.attr("POSITIONAL_ONLY")));
            params = before;
            continue;
        }
        if (part == "*") {
            kind = param.attr("KEYWORD_ONLY");
            continue;
        }
        std::string text = part;
        nb::object this_kind = kind;
        if (text.rfind("**", 0) == 0) {
            this_kind = param.attr("VAR_KEYWORD");
            text = text.substr(2);
        } else if (text[0] == '*') {
            this_kind = param.attr("VAR_POSITIONAL");
            kind = param.attr("KEYWORD_ONLY");
            text = text.substr(1);
        }
        size_t eq = top_level(text, '=');
        std::string head = trimmed(std::string_view(text).substr(0, eq));
        std::string name = trimmed(std::string_view(head).substr(0, top_level(head, ':')));
        nb::object p =
            eq == std::string::npos
                ? param(name.c_str(), this_kind)
                : param(name.c_str(), this_kind, "default"_a = default_value(trimmed(text.substr(eq + 1)), defaults));
        params.append(p);
    }
    return nb::handle(sig_type)(params);
}

/// `__signature__` of a nanobind function: from its one signature, None
/// when it has several (inspect then reports that it has none).
PyObject *func_signature(PyObject *self, void *) {
    try {
        nb::object sigs = own(PyObject_GetAttrString(self, "__nb_signature__"));
        if (!PyTuple_Check(sigs.ptr()) || PyTuple_GET_SIZE(sigs.ptr()) != 1) return Py_NewRef(Py_None);
        nb::handle first = PyTuple_GET_ITEM(sigs.ptr(), 0);
        const char *text = PyUnicode_AsUTF8(PyTuple_GET_ITEM(first.ptr(), 0));
        if (!text) return nullptr;
        return signature_of(text, PyTuple_GET_ITEM(first.ptr(), 2)).release().ptr();
    } catch (nb::python_error &e) {
        e.restore();
        return nullptr;
    }
}

/// `__signature__` of a bound nanobind method: its function's without `self`.
PyObject *bound_signature(PyObject *self, void *) {
    try {
        nb::object func = own(PyObject_GetAttrString(self, "__func__"));
        nb::object sig = own(PyObject_GetAttrString(func.ptr(), "__signature__"));
        if (sig.is_none()) return sig.release().ptr();
        nb::object params = own(PySequence_List(sig.attr("parameters").attr("values")().ptr()));
        Py_ssize_t n = PyList_GET_SIZE(params.ptr());
        nb::object rest = own(PyList_GetSlice(params.ptr(), n > 0 ? 1 : 0, n));
        return sig.attr("replace")("parameters"_a = rest).release().ptr();
    } catch (nb::python_error &e) {
        e.restore();
        return nullptr;
    }
}

PyGetSetDef func_signature_def = {"__signature__", func_signature, nullptr, "The function's parameters.", nullptr};
PyGetSetDef bound_signature_def = {"__signature__", bound_signature, nullptr, "The method's parameters.", nullptr};

/// Adds the getter to a type of nanobind's (immutable from Python, so its
/// dictionary is written directly); a second call finds it there.
void add_getter(PyTypeObject *type, PyGetSetDef *def) {
    PyObject *dict = type->tp_dict;
    if (!dict || PyDict_GetItemString(dict, def->name)) return;
    nb::object descr = own(PyDescr_NewGetSet(type, def));
    check(PyDict_SetItemString(dict, def->name, descr.ptr()));
    PyType_Modified(type);
}

}  // namespace

const api::Entry *api_entry(nb::handle scope, const char *name) {
    std::string key = name;
    if (PyType_Check(scope.ptr())) {
        nb::object qualname = own(PyObject_GetAttrString(scope.ptr(), "__qualname__"));
        const char *owner = PyUnicode_AsUTF8(qualname.ptr());
        if (!owner) raise_pending();
        key = std::string(owner) + "." + name;
    }
    const api::Entry *begin = std::begin(api::kEntries), *end = std::end(api::kEntries);
    const api::Entry *it = std::lower_bound(
        begin, end, key, [](const api::Entry &e, const std::string &k) { return std::strcmp(e.key, k.c_str()) < 0; });
    return it != end && key == it->key ? it : nullptr;
}

const char *api_sig(const api::Entry *e) { return e->sig; }
const char *api_doc(const api::Entry *e) { return e->doc; }

const api::Entry *api_required(const char *key) {
    const api::Entry *begin = std::begin(api::kEntries), *end = std::end(api::kEntries);
    const api::Entry *it =
        std::lower_bound(begin, end, key, [](const api::Entry &e, const char *k) { return std::strcmp(e.key, k) < 0; });
    if (it == end || std::strcmp(it->key, key) != 0) raise(PyExc_RuntimeError, "no signature listed for %s", key);
    return it;
}

void expose_signatures() {
    nb::object func = nb::cpp_function([] {});
    nb::object method = nb::cpp_function([](nb::handle) {}, nb::is_method());
    PyTypeObject *method_type = Py_TYPE(method.ptr());
    nb::object instance = nb::int_(0);
    nb::object bound = own(method_type->tp_descr_get(method.ptr(), instance.ptr(), nullptr));
    add_getter(Py_TYPE(func.ptr()), &func_signature_def);
    add_getter(method_type, &func_signature_def);
    add_getter(Py_TYPE(bound.ptr()), &bound_signature_def);
}

}  // namespace interop
