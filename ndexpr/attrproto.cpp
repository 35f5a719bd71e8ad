// Attribute protocol of the element arrays (variables and constraints): the
// solver attributes of all elements move as one array in one library call.
#include "ndexpr.hpp"

namespace ndexpr {

namespace {

bool starts_with_underscore(nb::handle name) {
    // Indexing, as the interpreter does: an empty name raises IndexError.
    nb::object first = interop::own(PySequence_GetItem(name.ptr(), 0));
    return PyUnicode_Check(first.ptr()) && PyUnicode_CompareWithASCIIString(first.ptr(), "_") == 0;
}

[[noreturn]] void raise_no_attribute(const char *cls, nb::handle name) {
    interop::raise(PyExc_AttributeError, "'ruzadeze.%s' object has no attribute '%U'", cls, name.ptr());
}

[[noreturn]] void raise_freed() { interop::raise_zoltra(0, "Model has already been freed"); }

/// Raw model pointer of a handle capsule (NULL for None).
void *model_pointer(nb::handle capsule) { return interop::pointer_of(capsule); }

/// A cell whose handle was detached from its model (model disposed or
/// collected) has no capsule and index -1.
bool is_detached(nb::handle cell, const char *index_field) {
    return cell.attr("_cmodel").is_none() && as_long(cell.attr(index_field)) == -1;
}

/// True when some cell was detached from a model that is gone.
bool model_gone(nb::handle self, const ElementKind &kind) {
    nb::object it = interop::own(PyObject_GetIter(self.attr(kind.cells).attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        if (is_detached(cell, kind.index_field)) return true;
    }
    interop::check_pending();
    return false;
}

void attr_info(nb::handle self, nb::handle attrname, int &attrtype, int &attrsize, int &settable) {
    nb::object info = global("_getattrinfo")(self, attrname);
    nb::object t = to_tuple(info);
    if (PyTuple_GET_SIZE(t.ptr()) != 3)
        interop::raise(PyExc_ValueError, "attribute description must have three members");
    attrtype = static_cast<int>(as_long(PyTuple_GET_ITEM(t.ptr(), 0)));
    attrsize = static_cast<int>(as_long(PyTuple_GET_ITEM(t.ptr(), 1)));
    settable = static_cast<int>(as_long(PyTuple_GET_ITEM(t.ptr(), 2)));
}

/// A cell removed from its model (index -2) or awaiting removal (below
/// -2) answers with its own error, as the element does on its own.
[[noreturn]] void raise_removed(nb::handle cell) {
    nb::object tn = cell.attr("_typename");
    interop::raise_zoltra(0, nb::str("{} was removed from the model").format(tn).c_str());
}

/// The first removed cell of the array raises its error.
void check_no_removed(nb::handle self, const ElementKind &kind) {
    nb::object it = interop::own(PyObject_GetIter(self.attr(kind.cells).attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        if (as_long(cell.attr(kind.index_field)) < -1) raise_removed(cell);
    }
    interop::check_pending();
}

bool has_cells(nb::handle self) {
    Py_ssize_t size = PyLong_AsSsize_t(self.attr("size").ptr());
    if (size < 0) interop::check_pending();
    return size > 0;
}

bool has_cells_exactly_one(nb::handle arr) {
    Py_ssize_t size = PyLong_AsSsize_t(arr.attr("size").ptr());
    if (size < 0) interop::check_pending();
    return size == 1;
}

}  // namespace

nb::object attr_getattr(nb::handle self, nb::handle name) {
    reraise_property_error(self, name);
    if (starts_with_underscore(name)) {
        nb::object cls_name = nb::handle(reinterpret_cast<PyObject *>(Py_TYPE(self.ptr()))).attr("__name__");
        interop::raise(PyExc_AttributeError, "'ruzadeze.%U' object has no attribute '%U'", cls_name.ptr(), name.ptr());
    }
    return self.attr("getAttr")(name);
}

void attr_setattr(nb::handle self, nb::handle name, nb::handle value) {
    // "_" names go straight to the instance dict, past getter-only properties;
    // every other name is a solver attribute and is never stored here.
    if (starts_with_underscore(name)) interop::dict_setattr(self, name, value);
    else self.attr("setAttr")(name, value);
}

nb::object attr_dir(nb::handle self, const ElementKind &kind) {
    nb::object cmodel = self.attr("_cmodel");
    // A model that is gone is not handed to the library: list no names.
    if (!cmodel.is_none() && model_gone(self, kind)) cmodel = nb::none();
    return attr_dir_over(self, cmodel);
}

nb::object attr_dir_over(nb::handle self, nb::handle cmodel) {
    nb::object names = global("_attrlist")(cmodel, self.attr("_typeenum"));
    nb::object all = interop::own(PyObject_Dir(reinterpret_cast<PyObject *>(Py_TYPE(self.ptr()))));
    nb::object dict = interop::own(PyObject_GenericGetDict(self.ptr(), nullptr));
    nb::object keys = interop::own(PySequence_List(dict.ptr()));
    all = interop::own(PySequence_InPlaceConcat(all.ptr(), keys.ptr()));
    nb::object name_list = interop::own(PySequence_List(names.ptr()));
    all = interop::own(PySequence_InPlaceConcat(all.ptr(), name_list.ptr()));
    nb::object unique = interop::own(PySet_New(all.ptr()));
    nb::object result = interop::own(PySequence_List(unique.ptr()));
    interop::check(PyList_Sort(result.ptr()));
    return result;
}

nb::object checked_index_list(nb::handle self, const ElementKind &kind) {
    void *own_model = model_pointer(self.attr("_cmodel"));
    nb::object indices = interop::own(PyList_New(0));
    nb::object it = interop::own(PyObject_GetIter(self.attr(kind.cells).attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        nb::object index = cell.attr(kind.index_field);
        // The element's own checks, in their order: removed, model gone.
        if (as_long(index) < -1) raise_removed(cell);
        nb::object cmodel = cell.attr("_cmodel");
        if (cmodel.is_none()) {
            raise_freed();
        } else if (model_pointer(cmodel) != own_model) {
            // The indices of another model's elements would address the
            // wrong elements of this one.
            interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, kind.what);
        }
        interop::check(PyList_Append(indices.ptr(), index.ptr()));
    }
    interop::check_pending();
    return indices;
}

nb::object attr_get(nb::handle self, nb::handle attrname, const ElementKind &kind) {
    nb::object np = numpy();
    if (self.attr("_cmodel").is_none()) {
        // Cells without a model cannot be read: refuse instead of answering
        // with an array of the wrong size. The array takes its model from its
        // first cell, which may have been removed from a model still alive.
        if (has_cells(self)) {
            check_no_removed(self, kind);
            raise_freed();
        }
        nb::object empty = np.attr("array")(nb::list());
        return empty.attr("reshape")(self.attr("shape"));
    }
    nb::object indices = checked_index_list(self, kind);
    int attrtype, attrsize, settable;
    attr_info(self, attrname, attrtype, attrsize, settable);
    if (attrsize != kind.typeenum) raise_no_attribute(kind.get_head, attrname);
    nb::object values = global("_gettypedattrlist")(self, attrname, attrtype, indices);
    nb::object dtype;
    switch (attrtype) {
        case 0: dtype = nb::str("U1"); break;
        case 1: dtype = np.attr("int32"); break;
        case 2: dtype = np.attr("float64"); break;
        default: dtype = nb::str("object"); break;
    }
    nb::dict kw;
    kw["dtype"] = dtype;
    nb::object arr = interop::own(PyObject_Call(np.attr("array").ptr(), nb::make_tuple(values).ptr(), kw.ptr()));
    return arr.attr("reshape")(self.attr("shape"));
}

nb::object attr_new_values(nb::handle np, nb::handle self, nb::handle value, bool repeat_own_sequence) {
    nb::object shape = self.attr("shape");
    nb::dict prod_kw;
    prod_kw["dtype"] = "i";
    nb::object n_i32 = interop::own(PyObject_Call(np.attr("prod").ptr(), nb::make_tuple(shape).ptr(), prod_kw.ptr()));
    // A plain int: NumPy's integer would broadcast a list instead of repeating it.
    nb::object n = interop::own(PyNumber_Long(n_i32.ptr()));
    Py_ssize_t count = PyLong_AsSsize_t(n.ptr());
    interop::check_pending();

    auto repeat = [&](nb::handle v) {
        nb::object one = interop::own(PyList_New(1));
        PyList_SET_ITEM(one.ptr(), 0, nb::borrow(v).release().ptr());
        return interop::own(PySequence_Repeat(one.ptr(), count));
    };

    nb::object newvals;
    nb::object ndarray = np.attr("ndarray");
    if (interop::truth(global("_isstr")(value))) {
        newvals = repeat(value);
    } else if (is_instance(value, ndarray) && has_cells_exactly_one(value)) {
        nb::object f = interop::own(PyNumber_Float(value.attr("item")().ptr()));
        newvals = repeat(f);
    } else if (is_instance(value, ndarray)) {
        if (interop::truth(interop::own(PyObject_RichCompare(value.attr("shape").ptr(), shape.ptr(), Py_NE))))
            interop::raise(PyExc_AttributeError, "Shape mismatch");
        newvals = interop::own(PySequence_List(value.attr("flat").ptr()));
    } else if (interop::truth(global("_isscalar")(value))) {
        nb::object f = interop::own(PyNumber_Float(value.ptr()));
        newvals = repeat(f);
    } else if (is_instance(value, global("Iterable"))) {
        nb::object items = interop::own(PySequence_List(value.ptr()));
        Py_ssize_t len = PyList_GET_SIZE(items.ptr());
        if (len == 1 && repeat_own_sequence) {
            // The value's own sequence repetition: a list stays a list, a
            // tuple a tuple; other iterables raise the interpreter's TypeError.
            newvals = interop::own(PyNumber_Multiply(value.ptr(), n.ptr()));
        } else if (len == 1) {
            // The one item read from any iterable (generator, set, ...).
            newvals = interop::own(PySequence_Repeat(items.ptr(), count));
        } else {
            long ndim = as_long(self.attr("ndim"));
            if (ndim != 1 || PyLong_AsSsize_t(interop::own(PySequence_GetItem(shape.ptr(), 0)).ptr()) != len)
                interop::raise(PyExc_AttributeError, "Shape mismatch");
            newvals = items;
        }
    } else {
        interop::raise(PyExc_AttributeError, "Use scalar or ndarray to set attribute");
    }
    return newvals;
}

void attr_set(nb::handle self, nb::handle attrname, nb::handle value, const ElementKind &kind) {
    nb::object np = numpy();
    if (self.attr("_cmodel").is_none()) {
        // Setting on cells without a model must not report success.
        if (has_cells(self)) {
            check_no_removed(self, kind);
            raise_freed();
        }
        return;
    }
    nb::object indices = checked_index_list(self, kind);
    int attrtype, attrsize, settable;
    attr_info(self, attrname, attrtype, attrsize, settable);
    if (attrsize != kind.typeenum) raise_no_attribute(kind.set_head, attrname);
    if (settable == 0) interop::raise(PyExc_AttributeError, "Attribute '%U' cannot be set", attrname.ptr());

    nb::object newvals = attr_new_values(np, self, value, true);
    global("_settypedattrlist")(self, attrname, attrtype, indices, newvals);
}

void attr_prefetch(nb::handle self, nb::handle attrname, const ElementKind &kind) {
    if (self.attr("_cmodel").is_none()) return;
    if (model_gone(self, kind)) raise_freed();
    global("_prefetchattr")(self, attrname);
}

}  // namespace ndexpr
