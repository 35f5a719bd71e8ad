// Constraint arrays: construction, indexing, listing, the one-line text
// form, the index array and the element attributes of whole arrays, shared
// by MConstr, MQConstr, MGenConstr and MNLConstr.
#include "constrarr.hpp"

#include <cstring>
#include <vector>

#include "arrays.hpp"

#include "ztr.h"

namespace ndexpr {

using namespace nb::literals;

namespace {

/// A kind with what is bound for it at start-up (process lifetime).
struct BoundKind {
    const ConstrArrayKind *k;
    PyTypeObject *handle_type;  // the `_core` handle class, for its layout
    PyObject *s_field;  // interned names
    PyObject *s_index;
    PyObject *s_cmodel;
};

nb::object cells_array(const BoundKind &b, nb::handle self) {
    return interop::own(PyObject_GetAttr(self.ptr(), b.s_field));
}

using Cells = std::vector<nb::object>;

/// Every cell in row-major order (the handles are shared).
Cells cell_list(nb::handle arr) { return object_cells(arr); }

/// The index field of a cell: read from the layout of an exact handle,
/// through attribute access for anything else.
long long cell_index(const BoundKind &b, PyObject *cell) {
    if (Py_TYPE(cell) == b.handle_type) return reinterpret_cast<interop::HandleLayout *>(cell)->index;
    nb::object v = interop::own(PyObject_GetAttr(cell, b.s_index));
    long long i = PyLong_AsLongLong(v.ptr());
    if (i == -1) interop::check_pending();
    return i;
}

/// The model capsule of a cell (borrowed from an exact handle, else owned
/// by `keep`); None for a detached handle.
PyObject *cell_cmodel(const BoundKind &b, PyObject *cell, nb::object &keep) {
    if (Py_TYPE(cell) == b.handle_type) {
        PyObject *c = reinterpret_cast<interop::HandleLayout *>(cell)->cmodel;
        return c ? c : Py_None;
    }
    keep = interop::own(PyObject_GetAttr(cell, b.s_cmodel));
    return keep.ptr();
}

std::vector<long long> indices_of(const BoundKind &b, const Cells &cells) {
    std::vector<long long> out(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) out[i] = cell_index(b, cells[i].ptr());
    return out;
}

/// The array's model is alive only while one of its cells still holds the
/// very capsule the array copied: freeing a model detaches every handle it
/// registered, and the capsule then names freed memory.
bool model_alive(const BoundKind &b, nb::handle cmodel, const Cells &cells) {
    for (const nb::object &cell : cells) {
        nb::object keep;
        if (cell_cmodel(b, cell.ptr(), keep) == cmodel.ptr()) return true;
    }
    return false;
}

[[noreturn]] void raise_freed() { interop::raise_zoltra(0, "Model has already been freed"); }

nb::object py_list_of(const std::vector<long long> &v) {
    nb::object list = interop::own(PyList_New((Py_ssize_t) v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        PyList_SET_ITEM(list.ptr(), (Py_ssize_t) i, interop::own(PyLong_FromLongLong(v[i])).release().ptr());
    return list;
}

int required_kind(const BoundKind &b, nb::handle self) {
    if (b.k->typeenum) return b.k->typeenum;
    return (int) as_long(self.attr("_attrtype"));
}

/// General arrays refuse the whole request for one element awaiting
/// numbering (tested first) or one removed.
void refuse_unnumbered(const BoundKind &b, const std::vector<long long> &idx) {
    if (!b.k->general) return;
    bool awaiting = false, removed = false;
    for (long long i : idx) {
        awaiting |= i == -1;
        removed |= i < -1;
    }
    if (!awaiting && !removed) return;
    interop::raise_zoltra(ZTR_ERROR_NOT_IN_MODEL, awaiting ? b.k->awaiting_text : b.k->removed_text);
}

/// An array that has cells but took no model from its first one (that cell
/// was removed, or its model is gone) can neither be read nor written:
/// answering with nothing would report success. The refusal is the one the
/// elements give: general arrays their own texts, the linear ones the
/// element's removed text, then the freed-model text.
[[noreturn]] void refuse_without_model(const BoundKind &b, const Cells &cells) {
    refuse_unnumbered(b, indices_of(b, cells));
    for (const nb::object &cell : cells) {
        if (cell_index(b, cell.ptr()) < -1) {
            nb::object tn = cell.attr("_typename");
            interop::raise_zoltra(0, nb::str("{} was removed from the model").format(tn).c_str());
        }
    }
    raise_freed();
}

/// Refuses an array holding a cell of another model: its index would
/// stand for this model's element of the same number. Cells without a
/// model (removed or detached) are left to the refusals that follow.
void refuse_foreign_cells(const BoundKind &b, nb::handle cmodel, const Cells &cells) {
    for (const nb::object &cell : cells) {
        nb::object keep;
        PyObject *owner = cell_cmodel(b, cell.ptr(), keep);
        if (owner == Py_None || owner == cmodel.ptr()) continue;
        const char *what = std::strcmp(b.k->handle_name, "GenConstr") == 0 ? "General constraint" : "Constraint";
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, what);
    }
}

void attr_info(nb::handle self, nb::handle attrname, int &attrtype, int &attrsize, int &settable) {
    nb::object t = to_tuple(global("_getattrinfo")(self, attrname));
    if (PyTuple_GET_SIZE(t.ptr()) != 3)
        interop::raise(PyExc_ValueError, "attribute description must have three members");
    attrtype = (int) as_long(PyTuple_GET_ITEM(t.ptr(), 0));
    attrsize = (int) as_long(PyTuple_GET_ITEM(t.ptr(), 1));
    settable = (int) as_long(PyTuple_GET_ITEM(t.ptr(), 2));
}

// ---- members -----------------------------------------------------------------

void ca_init(const BoundKind &b, nb::handle self, nb::handle arr) {
    nb::object np = numpy();
    assert_true(is_instance(arr, np.attr("ndarray")));
    nb::object cmodel = nb::none();
    if (as_ssize(arr.attr("size")) > 0) {
        nb::object key = interop::own(PyLong_FromLong(0));
        nb::object first = interop::own(PyObject_GetItem(arr.attr("flat").ptr(), key.ptr()));
        cmodel = interop::own(PyObject_GetAttr(first.ptr(), b.s_cmodel));
    }
    // The stores go through the class's own assignment, which keeps "_"
    // names in the instance dictionary.
    interop::check(PyObject_SetAttr(self.ptr(), b.s_cmodel, cmodel.ptr()));
    interop::check(PyObject_SetAttr(self.ptr(), b.s_field, arr.ptr()));
}

nb::object ca_numrows(const BoundKind &b, nb::handle self) {
    nb::object cmodel = self.attr("_cmodel");
    if (cmodel.is_none()) return nb::none();
    if (!model_alive(b, cmodel, cell_list(cells_array(b, self)))) return nb::none();
    void *model = interop::pointer_of(cmodel);
    int value = 0;
    // The count as of the last update; a refused read leaves the 0.
    (void) ZTRgetintattr(static_cast<ZTRmodel *>(model), b.k->count_attr, &value);
    return nb::int_(value);
}

nb::object ca_repr(const BoundKind &b, nb::handle self) {
    nb::object head = interop::own(PyUnicode_FromFormat("%s {}", b.k->cls_name)).attr("format")(self.attr("shape"));
    const char *awaiting = "", *removed = "";
    nb::object cmodel = self.attr("_cmodel");
    if (!cmodel.is_none()) {
        long long count = -1;
        bool detached = false;
        if (b.k->count_method) {
            nb::object c = self.attr(b.k->count_method)();
            // No count when no cell is attached to the model any more (it
            // was freed, or every cell removed): a cell at -1 is then a
            // handle detached from a freed model, which no update numbers.
            detached = c.is_none();
            if (!detached) count = as_long(c);
        }
        std::vector<long long> idx = indices_of(b, cell_list(cells_array(b, self)));
        bool minus_one = false, beyond = false, gone = false;
        for (long long i : idx) {
            minus_one |= i == -1;
            beyond |= count >= 0 && i >= count;
            gone |= i <= -2;
        }
        if ((minus_one && !detached) || beyond) awaiting = " *awaiting model update*";
        if (gone) removed = " (some removed)";
    }
    return interop::own(PyUnicode_FromFormat("<%U%s%s>", head.ptr(), awaiting, removed));
}

nb::object ca_getitem(const BoundKind &b, nb::handle self, nb::handle obj) {
    nb::object sel = interop::own(PyObject_GetItem(cells_array(b, self).ptr(), obj.ptr()));
    // One selected cell comes back as the bare handle: wrap it 0-d.
    if (is_instance(sel, global(b.k->handle_name))) sel = numpy().attr("array")(sel);
    return global(b.k->cls_name)(sel);
}

nb::object ca_idxarr(const BoundKind &b, nb::handle self) {
    nb::object np = numpy();
    nb::object arr = cells_array(b, self);
    std::vector<long long> idx = indices_of(b, cell_list(arr));
    nb::dict kw;
    kw["dtype"] = np.attr("int32");
    // Sized by the cells' buffer, which the indices were read from.
    nb::object out = call_kw(np.attr("empty"), nb::make_tuple(cells_shape(arr)), kw);
    for (long long i : idx)
        if (i > INT32_MAX || i < INT32_MIN)
            interop::raise(PyExc_OverflowError, "Python int too large to convert to C int");
    ArrayView ov(out, true);
    require_cells(ov, idx.size());
    size_t k = 0;
    ov.for_each([&](char *p) {
        int32_t v = static_cast<int32_t>(idx[k++]);
        std::memcpy(p, &v, sizeof v);
    });
    return out;
}

nb::object ca_fromlist(const BoundKind &b, nb::handle cls, nb::handle items) {
    nb::object np = numpy();
    nb::dict kw;
    kw["dtype"] = "O";
    nb::object arr = call_kw(np.attr("array"), nb::make_tuple(items), kw);
    nb::object handle_cls = global(b.k->handle_name);
    for (const nb::object &cell : cell_list(arr)) {
        if (!is_instance(cell, handle_cls)) {
            nb::object text = interop::own(PyObject_Format(cell.ptr(), nullptr));
            interop::raise(PyExc_ValueError, "%s.fromlist expects a list of %s, '%U' is not valid input", b.k->cls_name,
                           b.k->fromlist_plural, text.ptr());
        }
    }
    return cls(arr);
}

nb::object ca_getAttr(const BoundKind &b, nb::handle self, nb::handle attrname) {
    nb::object np = numpy();
    nb::object cmodel = self.attr("_cmodel");
    if (cmodel.is_none()) {
        Cells cells = cell_list(cells_array(b, self));
        if (!cells.empty()) refuse_without_model(b, cells);
        return np.attr("array")(nb::list()).attr("reshape")(self.attr("shape"));
    }
    Cells cells = cell_list(cells_array(b, self));
    if (!model_alive(b, cmodel, cells)) raise_freed();
    refuse_foreign_cells(b, cmodel, cells);
    int attrtype, attrsize, settable;
    attr_info(self, attrname, attrtype, attrsize, settable);
    if (attrsize != required_kind(b, self))
        interop::raise(PyExc_AttributeError, "'ruzadeze.%s' object has no attribute '%U'", b.k->get_head,
                       attrname.ptr());
    nb::object dtype;
    switch (attrtype) {
        case 0: dtype = nb::str("U1"); break;
        case 1: dtype = np.attr("int32"); break;
        case 2: dtype = np.attr("float64"); break;
        default: dtype = nb::str("object"); break;
    }
    std::vector<long long> idx = indices_of(b, cells);
    refuse_unnumbered(b, idx);
    nb::object values = global("_gettypedattrlist")(self, attrname, attrtype, py_list_of(idx));
    nb::dict kw;
    kw["dtype"] = dtype;
    nb::object arr = call_kw(np.attr("array"), nb::make_tuple(values), kw);
    return arr.attr("reshape")(self.attr("shape"));
}

void ca_setAttr(const BoundKind &b, nb::handle self, nb::handle attrname, nb::handle value) {
    nb::object np = numpy();
    nb::object cmodel = self.attr("_cmodel");
    if (cmodel.is_none()) {
        // Only an array without cells has nothing to write.
        Cells cells = cell_list(cells_array(b, self));
        if (!cells.empty()) refuse_without_model(b, cells);
        return;
    }
    Cells cells = cell_list(cells_array(b, self));
    if (!model_alive(b, cmodel, cells)) raise_freed();
    refuse_foreign_cells(b, cmodel, cells);
    int attrtype, attrsize, settable;
    attr_info(self, attrname, attrtype, attrsize, settable);
    if (attrsize != required_kind(b, self))
        interop::raise(PyExc_AttributeError, "'ruzadeze.%s' object has no attribute '%U'", b.k->set_head,
                       attrname.ptr());
    if (settable == 0) interop::raise(PyExc_AttributeError, "Attribute '%U' cannot be set", attrname.ptr());
    nb::object newvals = attr_new_values(np, self, value, false);
    std::vector<long long> idx = indices_of(b, cells);
    refuse_unnumbered(b, idx);
    global("_settypedattrlist")(self, attrname, attrtype, py_list_of(idx), newvals);
}

void ca_prefetchAttr(const BoundKind &b, nb::handle self, nb::handle attrname) {
    nb::object cmodel = self.attr("_cmodel");
    if (cmodel.is_none()) return;
    if (!model_alive(b, cmodel, cell_list(cells_array(b, self)))) raise_freed();
    global("_prefetchattr")(self, attrname);
}

nb::object ca_dir(const BoundKind &b, nb::handle self) {
    nb::object cmodel = self.attr("_cmodel");
    // A model that is gone is not handed to the catalogue.
    if (!cmodel.is_none() && !model_alive(b, cmodel, cell_list(cells_array(b, self)))) cmodel = nb::none();
    return attr_dir_over(self, cmodel);
}

}  // namespace

void bind_constr_array(nb::module_ m, const ConstrArrayKind &kind) {
    using interop::def_method;
    auto *b = new BoundKind{&kind, nullptr, PyUnicode_InternFromString(kind.field),
                            PyUnicode_InternFromString(kind.index_field), PyUnicode_InternFromString("_cmodel")};
    // The real handle class, kept for reading its layout; the members look
    // the class up in the module namespace for their isinstance tests.
    nb::object htype = global(kind.handle_name);
    if (!PyType_Check(htype.ptr())) interop::raise(PyExc_TypeError, "%s is not a type object", kind.handle_name);
    b->handle_type = reinterpret_cast<PyTypeObject *>(htype.release().ptr());

    nb::dict ns = class_namespace(kind.doc);
    if (kind.class_attrtype) ns["_attrtype"] = kind.class_attrtype;
    nb::object cls = interop::make_plain_class(m, kind.cls_name, ns);

    def_method(
        cls, "__init__", [b](nb::handle self, nb::handle arr) { ca_init(*b, self, arr); },
        nb::arg(kind.ctor_param).none());
    def_method(cls, "__dir__", [b](nb::handle self) { return ca_dir(*b, self); });
    def_method(cls, "__repr__", [b](nb::handle self) { return ca_repr(*b, self); });
    def_method(
        cls, "__getitem__", [b](nb::handle self, nb::handle obj) { return ca_getitem(*b, self, obj); }, "obj"_a.none());
    def_method(cls, "__getattr__", &attr_getattr, "name"_a.none());
    def_method(cls, "__setattr__", &attr_setattr, "name"_a.none(), "value"_a.none());
    def_method(cls, "item", [b](nb::handle self) { return cells_array(*b, self).attr("item")(); });
    def_method(cls, "_idxarr", [b](nb::handle self) { return ca_idxarr(*b, self); });
    if (kind.count_method) def_method(cls, kind.count_method, [b](nb::handle self) { return ca_numrows(*b, self); });
    def_method(cls, "tolist", [b](nb::handle self) { return cells_array(*b, self).attr("tolist")(); });
    interop::def_classmethod(
        cls, "fromlist", [b](nb::handle c, nb::handle items) { return ca_fromlist(*b, c, items); }, "cls"_a,
        nb::arg(kind.fromlist_param).none());
    def_method(
        cls, "getAttr", [b](nb::handle self, nb::handle n) { return ca_getAttr(*b, self, n); }, "attrname"_a.none());
    def_method(
        cls, "setAttr", [b](nb::handle self, nb::handle n, nb::handle v) { ca_setAttr(*b, self, n, v); },
        "attrname"_a.none(), "value"_a.none());
    if (kind.prefetch)
        def_method(
            cls, "prefetchAttr", [b](nb::handle self, nb::handle n) { ca_prefetchAttr(*b, self, n); },
            "attrname"_a.none());
    def_property(cls, "shape", [b](nb::handle self) { return cells_array(*b, self).attr("shape"); });
    def_property(cls, "size", [b](nb::handle self) { return cells_array(*b, self).attr("size"); });
    def_property(cls, "ndim", [b](nb::handle self) { return cells_array(*b, self).attr("ndim"); });
    def_property(cls, "_typename", [b](nb::handle) { return nb::str(b->k->cls_name); });
    def_property(cls, "_typeenum", [b](nb::handle self) -> nb::object {
        if (b->k->typeenum) return nb::int_(b->k->typeenum);
        return self.attr("_attrtype");
    });
    // Calls that do not bind get the interpreter's own texts.
    interop::python_binding_errors(cls);

    nb::setattr(m, kind.cls_name, cls);
}

}  // namespace ndexpr
