// Model: the printed reports written to the model's log, one message() call
// per line: the attribute table, the statistics block and the solution
// quality report. Every number goes through Python's own formatting, so
// widths count characters and special values print as inf and nan.
#include <vector>

#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

// Identical objects count as equal without their comparison being called, as
// PyObject_RichCompareBool defines it. An error raised by a comparison is passed on, not read as
// an answer.
bool differ(nb::handle a, nb::handle b) {
    return interop::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_NE)) == 1;
}

/// `fmt % (value,)`; a new str.
nb::object percent(const char *fmt, nb::handle value) {
    nb::object f = nb::str(fmt);
    // The one-element tuple matters when value is itself a tuple: passed bare, the % operator
    // would spread it over several placeholders.
    nb::object args = nb::make_tuple(value);
    return interop::own(PyUnicode_Format(f.ptr(), args.ptr()));
}

/// `format(value, spec)`; a new str.
nb::object fmt(nb::handle value, const char *spec) {
    nb::object s = nb::str(spec);
    return interop::own(PyObject_Format(value.ptr(), s.ptr()));
}

nb::object concat(nb::handle a, nb::handle b) { return interop::own(PyNumber_Add(a.ptr(), b.ptr())); }

void write(nb::handle self, nb::handle line) { self.attr("message")(line); }

// ---- Attribute table -----------------------------------------------------------

struct KindInfo {
    const char *label;
    const char *getter;
    const char *name_attr;  // NULL: SOS rows are named from their index
};

// Indexed by the second item that _getattrinfo returns. Row 0 stands for attributes of the model
// itself, which have no elements, so its NULL entries are not read. The numbering differs from
// that of the handle registry: variables are 1 here and quadratic constraints 4.
const KindInfo kKinds[6] = {
    {nullptr, nullptr, nullptr},
    {"Variable", "getVars", "VarName"},
    {"Constraint", "getConstrs", "ConstrName"},
    {"SOS", "getSOSs", nullptr},
    {"QConstraint", "getQConstrs", "QCName"},
    {"GenConstr", "getGenConstrs", "GenConstrName"},
};

// Prints one column per attribute and one row per element, or a single row of values for model
// attributes. All names must belong to the same kind, since the rows are shared. The filter
// applies to row names and so has no effect on model attributes.
void model_print_attr(nb::handle self, nb::handle attrname, nb::handle filter) {
    nb::object names;
    if (PyUnicode_Check(attrname.ptr())) {
        nb::list one;
        one.append(attrname);
        names = one;
    } else if (interop::check(PyObject_IsInstance(attrname.ptr(), global("Iterable").ptr())) == 1) {
        names = nb::borrow(attrname);
    } else {
        interop::raise_zoltra_args(error_tuple(ERR_PRINTATTR_ARG));
    }

    // Classify every name before anything is written.
    nb::dict numeric;
    // With an empty list of names kind stays 0, and the table comes out as a model table without
    // columns.
    nb::object kind = nb::int_(0), prev;
    // From here the names are read by length and position, and more than once, so they have to
    // form a sequence and not merely something iterable.
    Py_ssize_t count = interop::check(PyObject_Length(names.ptr()));
    nb::handle getattrinfo = global("_getattrinfo");
    for (Py_ssize_t i = 0; i < count; ++i) {
        nb::object name = interop::own(PySequence_GetItem(names.ptr(), i));
        nb::object info = getattrinfo(self, name);
        nb::object vtype = info[0];
        // These two type codes print with %12g; any other prints as text with %12s and also
        // switches off the hiding of near-zero rows further down.
        bool is_num = !differ(vtype, nb::int_(1)) || !differ(vtype, nb::int_(2));
        interop::check(PyDict_SetItem(numeric.ptr(), name.ptr(), is_num ? Py_True : Py_False));
        kind = info[1];
        // Comparing with the previous name is enough: if each neighbouring pair agrees, all of
        // them do.
        if (i > 0 && differ(kind, prev)) interop::raise_zoltra_args(error_tuple(ERR_PRINTATTR_TYPES));
        prev = kind;
    }
    long k = interop::as_long(kind);
    // The table has no element list for nonlinear constraints: refused
    // before anything is written.
    if (k < 0 || k > 5) interop::raise_zoltra(0, "Attributes of nonlinear constraints cannot be printed");

    auto is_numeric = [&](nb::handle name) {
        PyObject *v = PyDict_GetItemWithError(numeric.ptr(), name.ptr());
        // A NULL without an error set only means that the key is missing, so the two cases are
        // told apart here.
        if (!v && PyErr_Occurred()) interop::raise_pending();
        return v == Py_True;
    };

    write(self, nb::str(""));
    nb::object header = k > 0 ? percent("%12s ", nb::str(kKinds[k].label)) : nb::object(nb::str(""));
    for (Py_ssize_t i = 0; i < count; ++i)
        header = concat(header, percent("%12s ", interop::own(PySequence_GetItem(names.ptr(), i))));
    write(self, header);
    // Each column takes 12 characters and a space, and the final space gets no dash. Two
    // attributes of variables give 13 * 2 - 1 + 13 = 38 dashes. Without names the sum is -1, which
    // the next line turns into an empty rule.
    Py_ssize_t rule = 13 * count - 1 + (k > 0 ? 13 : 0);
    write(self, nb::str(std::string(rule > 0 ? (size_t) rule : 0, '-').c_str()));

    if (k == 0) {
        nb::object line = nb::str("");
        for (Py_ssize_t i = 0; i < count; ++i) {
            nb::object name = interop::own(PySequence_GetItem(names.ptr(), i));
            nb::object value = self.attr("getAttr")(name);
            line = concat(line, percent(is_numeric(name) ? "%12g " : "%12s ", value));
        }
        write(self, line);
        return;
    }

    nb::object elems = self.attr(kKinds[k].getter)();
    nb::object rownames;
    if (kKinds[k].name_attr) {
        // The names are fetched for all elements in one call and come back in the order of elems,
        // which is what lets row r be looked up by position.
        rownames = self.attr("getAttr")(kKinds[k].name_attr, elems);
    } else {
        nb::list l;
        for (nb::handle h : elems) {
            // SOS rows have no name attribute here, so index 2 shows as SOS2. The filter is
            // matched against this made-up name.
            nb::object idx = interop::own(PyObject_Str(h.attr("__cindex__")().ptr()));
            l.append(concat(nb::str("SOS"), idx));
        }
        rownames = l;
    }
    // Whole columns are read before the first row is written, so an attribute that cannot be read
    // raises before any row appears.
    std::vector<nb::object> columns;
    std::vector<bool> col_numeric;
    for (Py_ssize_t i = 0; i < count; ++i) {
        nb::object name = interop::own(PySequence_GetItem(names.ptr(), i));
        columns.push_back(self.attr("getAttr")(name, elems));
        col_numeric.push_back(is_numeric(name));
    }
    bool any_text = false;
    for (bool b : col_numeric) any_text = any_text || !b;

    nb::handle fnmatch = global("fnmatch").attr("fnmatch");
    nb::object threshold = nb::float_(1e-6);
    Py_ssize_t nrows = interop::check(PyObject_Length(elems.ptr()));
    for (Py_ssize_t r = 0; r < nrows; ++r) {
        nb::object rowname = interop::own(PySequence_GetItem(rownames.ptr(), r));
        // Shell-style matching, so x* selects the names that begin with x. The pattern has to
        // cover the whole name, not just a part of it.
        if (!truth(fnmatch(rowname, filter))) continue;
        std::vector<nb::object> values;
        for (auto &col : columns) values.push_back(interop::own(PySequence_GetItem(col.ptr(), r)));
        // A text column makes each row that passes the filter appear. With numbers only, a row
        // needs at least one value whose size is above 1e-6: 0 and 3 is printed, 0 and 1e-6 is
        // not.
        bool show = any_text;
        for (size_t c = 0; c < values.size() && !show; ++c) {
            nb::object a = interop::own(PyNumber_Absolute(values[c].ptr()));
            // A comparison with nan is false, so a row of nothing but nan and near-zero values
            // stays hidden.
            show = interop::check(PyObject_RichCompareBool(a.ptr(), threshold.ptr(), Py_GT)) == 1;
        }
        if (!show) continue;
        nb::object line = percent("%12s ", rowname);
        for (size_t c = 0; c < values.size(); ++c)
            line = concat(line, percent(col_numeric[c] ? "%12g " : "%12s ", values[c]));
        write(self, line);
    }
}

/// The name of a constraint at a position of the combined numbering:
/// linear, then quadratic, then SOS, then general constraints.
nb::object model_get_constr_name(nb::handle self, nb::handle index_in) {
    // Held as an owned object because minus replaces it with the result of each subtraction.
    nb::object index = nb::borrow(index_in);
    auto below = [&](const char *count) {
        nb::object n = self.attr(count);
        return interop::check(PyObject_RichCompareBool(index.ptr(), n.ptr(), Py_LT)) == 1;
    };
    auto minus = [&](const char *count) {
        nb::object n = self.attr(count);
        index = interop::own(PyNumber_Subtract(index.ptr(), n.ptr()));
    };
    // Looks up the element at what is left of index. An empty name is replaced by the prefix and
    // the position within its own kind, not the combined one.
    auto named = [&](const char *getter, const char *attr, const char *prefix) {
        nb::object list = self.attr(getter)();
        nb::object h = interop::own(PyObject_GetItem(list.ptr(), index.ptr()));
        nb::object name = nb::getattr(h, attr);
        if (PyUnicode_Check(name.ptr()) && PyUnicode_GetLength(name.ptr()) > 0) return name;
        return concat(nb::str(prefix), interop::own(PyObject_Str(index.ptr())));
    };
    // With 3 linear, 2 quadratic and 1 SOS constraint, index 4 becomes 1 after the first
    // subtraction and names the second quadratic constraint, or QC1 if it is unnamed. Index 5
    // becomes 0 and gives SOS0.
    if (below("NumConstrs")) return named("getConstrs", "ConstrName", "R");
    minus("NumConstrs");
    if (below("NumQConstrs")) return named("getQConstrs", "QCName", "QC");
    minus("NumQConstrs");
    if (below("NumSOS")) return concat(nb::str("SOS"), interop::own(PyObject_Str(index.ptr())));
    minus("NumSOS");
    // The last kind has no count test of its own: a position past the end raises from the item
    // lookup in named.
    return named("getGenConstrs", "GenConstrName", "GC");
}

// ---- Statistics and quality ----------------------------------------------------

/// "  " + format(label, "<28") + ": " + value.
nb::object stat_line(const char *label, nb::handle value) {
    // Two spaces, 28 for the label and two for the colon put the values 32 characters in. A longer
    // label is not cut but pushes its value to the right.
    nb::object head = concat(nb::str("  "), fmt(nb::str(label), "<28"));
    return concat(concat(head, nb::str(": ")), value);
}

// The format keeps one significant digit, enough to show orders of magnitude: 0.5 and 1200 give
// [5e-01, 1e+03].
nb::object range_text(nb::handle self, const char *lo, const char *hi) {
    nb::object a = fmt(self.attr(lo), "1.0e"), b = fmt(self.attr(hi), "1.0e");
    return concat(concat(concat(concat(nb::str("["), a), nb::str(", ")), b), nb::str("]"));
}

// The handles in the list own nothing. Callers may pass temporaries because these live until the
// end of the full expression that holds the call; a list stored for later would not keep them
// alive.
nb::object join(std::initializer_list<nb::handle> parts) {
    nb::object out = nb::str("");
    for (nb::handle p : parts) out = concat(out, p);
    return out;
}

void model_print_stats(nb::handle self) {
    // Applies pending additions and removals first, so the counts read below describe the model as
    // it now stands.
    self.attr("update")();
    nb::object name = self.attr("ModelName");
    nb::object nconstrs = self.attr("NumConstrs");
    nb::object nvars = self.attr("NumVars");
    nb::object nbin = self.attr("NumBinVars");
    nb::object nint = self.attr("NumIntVars");
    // The binaries are taken as part of the integer count, so only that count is subtracted. With
    // 10 variables, 4 integer and 3 of them binary, the line reads 6 continuous, 4 integer (3
    // binary).
    nb::object ncont = interop::own(PyNumber_Subtract(nvars.ptr(), nint.ptr()));
    nb::object npwl = self.attr("NumPWLObjVars");
    nb::object nsos = self.attr("NumSOS");
    nb::object nqc = self.attr("NumQConstrs");
    nb::object ngen = self.attr("NumGenConstrs");
    const char *type;
    // isQCP is tested before isQP: a model with both is a QCP.
    if (truth(self.attr("isMIP"))) {
        if (truth(self.attr("isQCP"))) type = "MIQCP";
        else if (truth(self.attr("isQP"))) type = "MIQP";
        else if (truth(self.attr("isNLP"))) type = "MINLP";
        else type = "MIP";
    } else {
        if (truth(self.attr("isQCP"))) type = "QCP";
        else if (truth(self.attr("isQP"))) type = "QP";
        else if (truth(self.attr("isNLP"))) type = "NLP";
        else type = "LP";
    }

    nb::object empty = nb::str("");
    if (!differ(name, empty)) write(self, nb::str("Statistics for unnamed model:"));
    else write(self, join({nb::str("Statistics for model '"), name, nb::str("':")}));
    write(self, stat_line("Problem type", nb::str(type)));
    {
        // Converted to an int because the "d" format used below refuses a float.
        nb::object nz = interop::own(PyNumber_Long(self.attr("DNumNZs").ptr()));
        write(self,
              stat_line("Linear constraint matrix", join({fmt(nconstrs, "d"), nb::str(" rows, "), fmt(nvars, "d"),
                                                          nb::str(" columns, "), fmt(nz, "d"), nb::str(" nonzeros")})));
    }
    write(self, stat_line("Variable types", join({fmt(ncont, "d"), nb::str(" continuous, "), fmt(nint, "d"),
                                                  nb::str(" integer ("), fmt(nbin, "d"), nb::str(" binary)")})));
    nb::object zero = nb::int_(0);
    // Used for the lines that appear only when the model has such elements; a count of zero leaves
    // the line out instead of printing a zero.
    auto positive = [&](nb::handle v) {
        return interop::check(PyObject_RichCompareBool(v.ptr(), zero.ptr(), Py_GT)) == 1;
    };
    if (positive(npwl)) write(self, stat_line("PWL Objective variables", fmt(npwl, "d")));
    if (positive(nsos)) write(self, stat_line("SOS constraints", fmt(nsos, "d")));
    if (positive(nqc)) {
        nb::object qcnz = interop::own(PyObject_Str(self.attr("NumQCNZs").ptr()));
        write(self, stat_line("Quadratic constraints",
                              join({fmt(nqc, "d"), nb::str(" constrs, "), qcnz, nb::str(" nonzeros")})));
    }
    if (positive(ngen)) write(self, stat_line("General constraints", join({fmt(ngen, "d"), nb::str(" constrs")})));
    write(self, stat_line("Matrix range", range_text(self, "MinCoeff", "MaxCoeff")));
    // The same count guards both this line and the QRHS range, so the two appear together or not
    // at all.
    if (positive(nqc)) write(self, stat_line("QMatrix range", range_text(self, "MinQCCoeff", "MaxQCCoeff")));
    write(self, stat_line("Objective range", range_text(self, "MinObjCoeff", "MaxObjCoeff")));
    if (positive(self.attr("NumQNZs")))
        write(self, stat_line("QObjective range", range_text(self, "MinQObjCoeff", "MaxQObjCoeff")));
    write(self, stat_line("Bounds range", range_text(self, "MinBound", "MaxBound")));
    write(self, stat_line("RHS range", range_text(self, "MinRHS", "MaxRHS")));
    if (positive(nqc)) write(self, stat_line("QRHS range", range_text(self, "MinQCRHS", "MaxQCRHS")));
}

// Unlike the other reports, this text is not put together here: the solver call produces it, and
// only its return code is handled.
void model_print_quality(nb::handle self) {
    ZTRmodel *p = model_pointer(self);
    int rc = ZTRprintquality(p);
    if (rc != 0) interop::raise_zoltra(rc, self);
}

}  // namespace

void bind_reports(nb::handle cls) {
    // The default filter * matches every row name, so a call without a filter leaves the choice of
    // rows to the near-zero test alone.
    interop::def_method(cls, "printAttr", &model_print_attr, "attrname"_a.none(), "filter"_a.none() = "*");
    interop::def_method(cls, "_getConstrName", &model_get_constr_name, "index"_a.none());
    interop::def_method(cls, "printQuality", &model_print_quality);
    interop::def_method(cls, "printStats", &model_print_stats);
}

}  // namespace model
