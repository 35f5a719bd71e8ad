// Keys of generator expressions: the values that the loop variables of a
// running generator expression hold, read from its frame after each item.
#include "modelaid.hpp"

namespace modelaid {
namespace {

nb::object iter_next_or_stop(nb::handle it) {
    PyObject *item = PyIter_Next(it.ptr());
    if (!item) {
        interop::check_pending();
        throw nb::stop_iteration();
    }
    return nb::steal(item);
}

/// Next argument value: members of tuple arguments one by one, str arguments
/// as they are, nothing for any other argument and for "MAKE_CELL".
/// The instructions are only requested on the first call.
nb::object argvals_next(nb::handle self) {
    for (;;) {
        nb::object pending = self.attr("_pending");
        if (!pending.is_none()) {
            Py_ssize_t pos = nb::cast<Py_ssize_t>(self.attr("_pos"));
            if (pos < PyTuple_GET_SIZE(pending.ptr())) {
                nb::setattr(self, "_pos", nb::int_(pos + 1));
                return nb::borrow(PyTuple_GET_ITEM(pending.ptr(), pos));
            }
            nb::setattr(self, "_pending", nb::none());
        }
        nb::object instrs = self.attr("_instrs");
        if (instrs.is_none()) {
            nb::object listed = nb::handle(statics.dis).attr("get_instructions")(self.attr("_code"));
            instrs = interop::own(PyObject_GetIter(listed.ptr()));
            nb::setattr(self, "_instrs", instrs);
        }
        nb::object instr = iter_next_or_stop(instrs);
        nb::object opname = instr.attr("opname");
        if (PyUnicode_Check(opname.ptr()) && PyUnicode_CompareWithASCIIString(opname.ptr(), "MAKE_CELL") == 0) continue;
        nb::object argval = instr.attr("argval");
        if (PyTuple_Check(argval.ptr())) {
            // Combined instructions carry two local names in one tuple.
            nb::setattr(self, "_pending", interop::own(PySequence_Tuple(argval.ptr())));
            nb::setattr(self, "_pos", nb::int_(0));
            continue;
        }
        if (PyUnicode_Check(argval.ptr())) return argval;
    }
}

nb::object argvals_iter(nb::handle self) { return nb::borrow(self); }

}  // namespace

void make_argvals_class(nb::module_ m) {
    nb::dict ns;
    ns["__qualname__"] = "_instruction_argvals";
    nb::object cls = interop::make_plain_class(m, "_instruction_argvals", ns);
    interop::def_method(cls, "__iter__", &argvals_iter);
    interop::def_method(cls, "__next__", &argvals_next);
    statics.argvals_class = cls.release().ptr();
}

nb::object simplify_tuple(nb::handle tup) {
    Py_ssize_t n = interop::check(PyObject_Length(tup.ptr()));
    if (n == 1) {
        nb::object zero = nb::int_(0);
        return interop::own(PyObject_GetItem(tup.ptr(), zero.ptr()));
    }
    return nb::borrow(tup);
}

nb::object instruction_argvals(nb::handle c) {
    nb::object it = interop::own(PyObject_CallNoArgs(statics.argvals_class));
    nb::setattr(it, "_code", c);
    nb::setattr(it, "_instrs", nb::none());
    nb::setattr(it, "_pending", nb::none());
    nb::setattr(it, "_pos", nb::int_(0));
    return it;
}

namespace {

/// `f_locals` of a frame object (the C API's reading of the same attribute
/// for a real frame, without the attribute lookup: the key functions call it
/// once per constraint of a bulk add).
nb::object frame_locals(nb::handle frame) {
    if (PyFrame_Check(frame.ptr()))
        return interop::own(PyFrame_GetLocals(reinterpret_cast<PyFrameObject *>(frame.ptr())));
    return frame.attr("f_locals");
}

}  // namespace

nb::object genexpr_key(nb::handle x) {
    nb::object frame = x.attr("gi_frame");
    nb::object code = frame.attr("f_code");
    nb::object cellvars = interop::own(PySequence_Tuple(code.attr("co_cellvars").ptr()));
    nb::object varnames = code.attr("co_varnames");
    // The first local of a generator expression is the hidden outermost iterator.
    nb::object rest = interop::own(PySequence_GetSlice(varnames.ptr(), 1, PY_SSIZE_T_MAX));
    nb::object myvars = interop::own(PySequence_Concat(cellvars.ptr(), rest.ptr()));

    if (PyObject_Length(myvars.ptr()) <= 1) {
        // The one name, read once; with no name every call fails as the
        // lookup of item 0 of the empty tuple does.
        nb::object name;
        if (PyObject_Length(myvars.ptr()) == 1) name = interop::own(PySequence_GetItem(myvars.ptr(), 0));
        return nb::cpp_function([frame, myvars, name]() -> nb::object {
            nb::object locals = frame_locals(frame);
            if (!name.is_valid()) interop::own(PySequence_GetItem(myvars.ptr(), 0));
            return interop::own(PyObject_GetItem(locals.ptr(), name.ptr()));
        });
    }

    // Loop variables in the order of their first mention in the body.
    nb::object remaining = interop::own(PySet_New(myvars.ptr()));
    nb::list varorder;
    nb::object vals = instruction_argvals(code);
    nb::object it = interop::own(PyObject_GetIter(vals.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object v = nb::steal(raw);
        if (interop::check(PySet_Contains(remaining.ptr(), v.ptr())) == 1) {
            varorder.append(v);
            interop::check(PySet_Discard(remaining.ptr(), v.ptr()));
        }
    }
    interop::check_pending();

    return nb::cpp_function([frame, varorder]() -> nb::object {
        nb::object locals = frame_locals(frame);
        nb::list values;
        for (nb::handle name : varorder) {
            if (interop::check(PySequence_Contains(locals.ptr(), name.ptr())) == 1)
                values.append(interop::own(PyObject_GetItem(locals.ptr(), name.ptr())));
        }
        return simplify_tuple(interop::own(PyList_AsTuple(values.ptr())));
    });
}

}  // namespace modelaid
