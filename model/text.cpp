// Text output of Model: its printable form, the deprecated listing of the
// whole model or one constraint, and long texts written to the log in
// lines of bounded width.
#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

/// `fmt % args` with the interpreter's own formatting rules.
nb::object format(const char *fmt, nb::handle args) {
    // This is the `%` operator, so callers pass a tuple with one entry per conversion.
    return interop::own(PyUnicode_Format(nb::str(fmt).ptr(), args.ptr()));
}

// `field_or` supplies None when `_cmodel` is missing, so a Model that lost or never got its solver
// model still prints instead of raising. Past that check, names that ordinary lookup misses go
// through `getAttr`, and an error there propagates.
nb::object model_repr(nb::handle self) {
    if (field_or(self, "_cmodel", nb::none()).is_none()) return nb::str("<zoltra.Model empty model>");
    nb::object ismip = self.attr("IsMIP");
    bool mip = interop::check(PyObject_RichCompareBool(ismip.ptr(), nb::int_(1).ptr(), Py_EQ)) == 1;
    nb::object nconstrs = self.attr("NumConstrs");
    nb::object nvars = self.attr("NumVars");
    nb::object name = self.attr("ModelName");
    if (interop::check(PyObject_RichCompareBool(name.ptr(), nb::str("").ptr(), Py_EQ))) name = nb::str("Unnamed");
    nb::object changes = self.attr("Params").attr("_getChangeList")();
    // `%U` below takes its argument as a str without checking it, so the type must be settled
    // first. The name and the two counts use `%S`, which calls str() on them and so takes any
    // object.
    if (!PyUnicode_Check(changes.ptr()))
        interop::raise(PyExc_TypeError, "parameter change list must be str, not %.200s",
                       Py_TYPE(changes.ptr())->tp_name);
    return interop::own(PyUnicode_FromFormat("<zoltra.Model %s instance %S: %S constrs, %S vars, %U>",
                                             mip ? "MIP" : "Continuous", name.ptr(), nconstrs.ptr(), nvars.ptr(),
                                             changes.ptr()));
}

/// Writes `longstring` to the log in pieces of at most about `length`
/// characters, breaking just before a separator. A window without a
/// separator after its first position (a word longer than the width) is cut
/// at the window's end, so every call ends and the text keeps its order.
void model_splitlongmessage(nb::handle self, nb::handle longstring, nb::handle sep, nb::handle length_obj) {
    nb::object message = self.attr("message");
    Py_ssize_t total = interop::check(PyObject_Length(longstring.ptr()));
    // A width that does not fit Py_ssize_t raises OverflowError instead of being clipped.
    Py_ssize_t length = interop::check_value(PyNumber_AsSsize_t(length_obj.ptr(), PyExc_OverflowError));
    nb::object builtin_max = nb::module_::import_("builtins").attr("max");
    nb::object rfind = longstring.attr("rfind");
    // The window is [start, end). With separator " " and width 5, "ab cd ef gh" is cut at 2, 5 and
    // 8: "ab", "cd" and "ef" go out stripped, and the rest, " gh", follows after the loop with its
    // leading blank.
    Py_ssize_t start = 0, end = length;
    while (end < total) {
        nb::list found;
        // `sep` is walked character by character, so "+-" means two searches. `rfind` gives -1 for
        // an absent separator, and the maximum is the latest possible break. An empty `sep` makes
        // `max` raise, but only for a text longer than the width.
        for (nb::handle c : sep) found.append(rfind(c, start, end));
        Py_ssize_t cut = nb::cast<Py_ssize_t>(builtin_max(found));
        // After the first piece, `start` stands on the separator the last cut left in place. A hit
        // there must count as none, or the loop would write empty pieces without end. `start + 1`
        // covers an empty window, as with width 0.
        if (cut <= start) cut = end > start ? end : start + 1;
        nb::object piece = interop::own(PySequence_GetSlice(longstring.ptr(), start, cut));
        message(piece.attr("strip")());
        start = cut;
        end = cut + (length > 0 ? length : 1);
    }
    // A text that fits the width goes out here in one unstripped piece; an empty one writes
    // nothing.
    if (start < total) message(interop::own(PySequence_GetSlice(longstring.ptr(), start, total)));
}

bool compare(nb::handle a, double b, int op) {
    nb::object f = nb::float_(b);
    return interop::check(PyObject_RichCompareBool(a.ptr(), f.ptr(), op)) == 1;
}

// With a constraint, writes its one row; with None, writes the whole model by calling `display`
// again for each constraint. Every such call repeats the deprecation warning, and a filter that
// turns warnings into errors stops the listing there.
void model_display(nb::handle self, nb::handle obj) {
    global("warnings").attr("warn")("Model.display() is deprecated", nb::handle(PyExc_DeprecationWarning));
    nb::handle ZTR = global("ZTR");
    nb::object split = self.attr("_splitlongmessage");
    nb::object message = self.attr("message");
    if (!obj.is_none()) {
        const char *sense_attr, *name_attr, *rhs_attr, *row_method;
        // Linear and quadratic constraints differ only in these four names, so the code after the
        // choice serves both. An object of neither kind returns without output.
        if (interop::check(PyObject_IsInstance(obj.ptr(), global("Constr").ptr()))) {
            sense_attr = "sense", name_attr = "constrName", rhs_attr = "rhs", row_method = "getRow";
        } else if (interop::check(PyObject_IsInstance(obj.ptr(), global("QConstr").ptr()))) {
            sense_attr = "qcsense", name_attr = "qcName", rhs_attr = "qcrhs", row_method = "getQCRow";
        } else {
            return;
        }
        nb::object sense = obj.attr(sense_attr);
        const char *text = py_equal(sense, ZTR.attr("EQUAL"))        ? "="
                           : py_equal(sense, ZTR.attr("LESS_EQUAL")) ? "<="
                                                                     : ">=";
        nb::object name = nb::str(obj.attr(name_attr));
        nb::object row = nb::str(self.attr(row_method)(obj));
        split(format("  %s: %s %s %g", nb::make_tuple(name, row, text, obj.attr(rhs_attr))));
        return;
    }

    message(py_equal(self.attr("modelsense"), ZTR.attr("MAXIMIZE")) ? "Maximize" : "Minimize");
    // Breaks fall before a sign, so a continued line starts with its operator.
    split(format("  %s", nb::make_tuple(nb::str(self.attr("getObjective")()))), "+-");
    message("Subject To");
    // Looked up on the object, so an override in a subclass also receives the rows.
    nb::object display = self.attr("display");
    for (nb::handle c : self.attr("getConstrs")()) display(c);
    for (nb::handle q : self.attr("getQConstrs")()) display(q);

    // Only bounds that differ from a type's default are listed: 0 to 1 for binaries, 0 to at least
    // 1e9 for integers, 0 to at least 1e30 for the rest. An integer variable with bounds 0 and 10
    // is listed, since 10 < 1e9.
    nb::list binaries, integers, bounded;
    for (nb::handle v : self.attr("getVars")()) {
        nb::object vtype = v.attr("vType");
        nb::object lb = v.attr("lb"), ub = v.attr("ub");
        if (py_equal(vtype, ZTR.attr("BINARY"))) {
            binaries.append(nb::str(v.attr("varName")));
            if (!compare(lb, 0.0, Py_EQ) || !compare(ub, 1.0, Py_EQ)) bounded.append(v);
        } else if (py_equal(vtype, ZTR.attr("INTEGER"))) {
            integers.append(nb::str(v.attr("varName")));
            if (!compare(lb, 0.0, Py_EQ) || compare(ub, 1e9, Py_LT)) bounded.append(v);
        } else if (!compare(lb, 0.0, Py_EQ) || compare(ub, 1e30, Py_LT)) {
            bounded.append(v);
        }
    }
    if (nb::len(bounded) > 0) {
        message("Bounds");
        for (nb::handle v : bounded) {
            nb::object lb = v.attr("lb"), ub = v.attr("ub");
            nb::object name = nb::str(v.attr("varName"));
            // Equal bounds are tested first and print as a fixed value. A variable counts as free
            // only when both sides reach 1e30 in size; with one such side it still prints as a
            // range.
            if (py_equal(lb, ub)) message(format("  %s = %g", nb::make_tuple(name, lb)));
            else if (compare(lb, -1e30, Py_LE) && compare(ub, 1e30, Py_GE))
                message(format("  %s free", nb::make_tuple(name)));
            else message(format("  %g <= %s <= %g", nb::make_tuple(lb, name, ub)));
        }
    }
    if (nb::len(binaries) > 0) {
        message("Binaries");
        // The one-entry tuple makes the whole list a single `%s` argument, printed in the
        // interpreter's list form.
        split(format("  %s", nb::make_tuple(binaries)));
    }
    if (nb::len(integers) > 0) {
        message("General Integers");
        split(format("  %s", nb::make_tuple(integers)));
    }
}

}  // namespace

void bind_text(nb::handle cls) {
    interop::def_method(cls, "__repr__", &model_repr);
    // `display` calls the splitter through this attribute, so these defaults set its separator and
    // width unless it passes its own.
    interop::def_method(cls, "_splitlongmessage", &model_splitlongmessage, "longstring"_a.none(), "sep"_a.none() = " ",
                        "length"_a.none() = 90);
    interop::def_method(cls, "display", &model_display, "obj"_a.none() = nb::none());
}

}  // namespace model
