// Element registry of Model: building it, the list getters and name lookups,
// removal marks, and update, which brings the handles and the solver model
// into step.
#include <climits>
#include <cstring>

#include "construct.hpp"
#include "core_layout.hpp"
#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

using DelFn = int (*)(ZTRmodel *, int, int *);

/// One element kind: its registry list, index attribute, counters and the
/// solver call that deletes one element.
struct Kind {
    // The model attribute that holds the Python list of handles. update_registry skips the kind
    // while this attribute is None and raises TypeError when it holds something other than a list.
    const char *list;
    const char *index;
    const char *live;  // NULL: no live counter
    // Set for the same kinds as live. The code tests only live before it uses either name, so a
    // kind must have both or neither.
    const char *pending;  // NULL: no pending-removal flag
    // Called with a count of 1 and the address of one index, so elements go one at a time.
    DelFn del;
    // Looked up through global(), both to create handles in model_setup and for the isinstance
    // tests in model_removeone.
    const char *handle_class;
    Err missing;  // removing a handle that is not numbered
    // Model attribute that model_setup reads to learn how many handles to create.
    const char *count_attr;
};

// In solver order; also the order in which removal tests the handle classes.
const Kind kKinds[6] = {
    {"_internal_vars", "_colno", "_livevars", "_delvars", ZTRdelvars, "Var", ERR_REMOVE_VAR, "NumVars"},
    {"_constrs", "_rowno", "_liveconstrs", "_delconstrs", ZTRdelconstrs, "Constr", ERR_REMOVE_CONSTR, "NumConstrs"},
    {"_sos", "_sosno", nullptr, nullptr, ZTRdelsos, "SOS", ERR_REMOVE_SOS, "NumSOS"},
    {"_qconstrs", "_qconstrno", nullptr, nullptr, ZTRdelqconstrs, "QConstr", ERR_REMOVE_QCONSTR, "NumQConstrs"},
    {"_nlconstrs", "_nlconstrno", nullptr, nullptr, ZTRdelnlconstrs, "NLConstr", ERR_REMOVE_NLCONSTR, "NumNLConstrs"},
    {"_genconstrs", "_genconstrno", nullptr, nullptr, ZTRdelgenconstrs, "GenConstr", ERR_REMOVE_GENCONSTR,
     "NumGenConstrs"},
};

/// True when the handle registry exists: the check every adder makes first,
/// so it reads the field by its interned name.
bool registry_ready(nb::handle self) {
    PyObject *v = PyObject_GenericGetAttr(self.ptr(), statics.s_internal_vars);
    if (!v) {
        // Only a missing attribute means that there is no registry yet; any other error is passed
        // on instead of being taken for "not built".
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
        PyErr_Clear();
        return false;
    }
    bool ready = v != Py_None;
    Py_DECREF(v);
    return ready;
}

/// The handle type of a kind when its index field may be read and written in
/// place (the handle types cannot be subclassed), else NULL.
PyTypeObject *plain_type(int kind) {
    // The numbers are positions in kKinds, so reordering that table means changing this line too,
    // along with the literal kinds in model_setup, by_name and bind_registry. Kinds 2, 4 and 5
    // give NULL and go through the attribute.
    return kind == 0 ? statics.Var : kind == 1 ? statics.Constr : kind == 3 ? statics.QConstr : nullptr;
}

// The index doubles as the handle's state. Zero or more is the position, -1 means not numbered
// yet, -2 means deleted, and -3 or less is a pending removal that still carries the old position
// as -3 - position.
long get_index(PyObject *h, int kind) {
    PyTypeObject *t = plain_type(kind);
    if (t && Py_TYPE(h) == t) return (long) reinterpret_cast<interop::HandleLayout *>(h)->index;
    // The interned names in s_index are filled by bind_registry, which therefore has to run before
    // the first handle of a kind without a plain type is read.
    nb::object v = interop::own(PyObject_GetAttr(h, statics.s_index[kind]));
    // PyLong_AsLong returns -1 both for an error and for a genuine -1, which is a normal index
    // here, so the result goes through check_value before use.
    long i = interop::check_value(PyLong_AsLong(v.ptr()));
    return i;
}

// Takes the same two paths as get_index, so a value written here is read back from the same place.
// It stores markers as well as positions and checks neither.
void set_index(PyObject *h, int kind, long i) {
    PyTypeObject *t = plain_type(kind);
    if (t && Py_TYPE(h) == t) {
        reinterpret_cast<interop::HandleLayout *>(h)->index = i;
        return;
    }
    nb::object v = interop::own(PyLong_FromLong(i));
    interop::check(PyObject_SetAttr(h, statics.s_index[kind], v.ptr()));
}

long field_long(nb::handle self, const char *name) {
    nb::object v = field(self, name);
    long i = interop::check_value(PyLong_AsLong(v.ptr()));
    return i;
}

// A field that is absent counts as false, so a flag need not exist before it is first set.
bool field_true(nb::handle self, const char *name) {
    nb::object v = field_or(self, name, Py_False);
    return interop::truth(v);
}

/// Deletes the elements whose removal is pending, one solver call each, and
/// returns the surviving handles numbered by position. The deletions all
/// happen before any survivor is renumbered, so that a failing delete call
/// leaves every kept handle with the index the solver still gives it.
nb::object rebuild(nb::handle self, ZTRmodel *p, nb::handle list, int kind) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
        PyObject *h = PyList_GET_ITEM(list.ptr(), i);
        long idx = get_index(h, kind);
        if (idx < -2) {
            // Undoes the marker from model_removeone: position 4 was stored as -7, and -(-7 + 3)
            // gives 4 again. The position is the one held when the handle was marked, with no
            // adjustment for elements deleted earlier in this loop.
            int k = (int) -(idx + 3);
            interop::check_solver(kKinds[kind].del(p, 1, &k), self);
            // Written only after the solver call succeeded. Since -2 is not below -2, another pass
            // of this loop over the same list does not delete the element a second time.
            set_index(h, kind, -2);
            // Detaches the handle, so a later remove of it no longer matches the _cmodel of its
            // former model.
            interop::check(PyObject_SetAttr(h, statics.s_cmodel, Py_None));
        }
    }
    nb::list kept;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
        PyObject *h = PyList_GET_ITEM(list.ptr(), i);
        if (get_index(h, kind) >= -1) {
            // The size is read before the append, so it is the position the handle is about to
            // take. With indexes 0, -4, 2 the element at 1 is deleted, and the handle that had 2
            // becomes 1.
            set_index(h, kind, (long) PyList_GET_SIZE(kept.ptr()));
            kept.append(nb::handle(h));
        }
    }
    return kept;
}

// Gives None both before the registry is built and after an interrupted build was undone; callers
// test for it before touching the list.
nb::object registry_list(nb::handle self, int kind) { return field_or(self, kKinds[kind].list, nb::none()); }

/// Numbering and deletions of every kind; the part of update that may fail
/// half-way.
void update_registry(nb::handle self, ZTRmodel *p) {
    for (int kind = 0; kind < 6; ++kind) {
        const Kind &K = kKinds[kind];
        nb::object list = registry_list(self, kind);
        // Without a registry there are no handles to number and none that could have been marked.
        if (list.is_none()) continue;
        if (!PyList_Check(list.ptr())) interop::raise(PyExc_TypeError, "%s must be a list", K.list);
        if (K.live) {
            // Number the tail appended since the last update; marked handles
            // keep their marker.
            long live = field_long(self, K.live);
            // Handles below the live count already have their numbers, so an update costs only as
            // much as was added. With live 3 and five handles in the list, positions 3 and 4 are
            // numbered.
            for (Py_ssize_t i = live < 0 ? 0 : live; i < PyList_GET_SIZE(list.ptr()); ++i) {
                PyObject *h = PyList_GET_ITEM(list.ptr(), i);
                if (get_index(h, kind) >= -2) set_index(h, kind, (long) i);
            }
            // The flag spares a scan of the whole list when nothing was removed. It is cleared
            // only after rebuild has returned and the new list is stored, so a failed delete
            // leaves the removal pending for the next update.
            if (field_true(self, K.pending)) {
                list = rebuild(self, p, list, kind);
                set_field(self, K.list, list);
                // Done at once, not only at the end of model_update: a failure in a later kind
                // would otherwise leave the finalizer holding the list that was just replaced.
                remake_object_finalizer(self);
                set_field(self, K.pending, nb::bool_(false));
            }
            // Counts the survivors, because list may have been replaced by rebuild above. From
            // here on live_slice shows the handles that were added.
            set_field(self, K.live, nb::int_(PyList_GET_SIZE(list.ptr())));
        } else {
            bool marked = false;
            // These kinds have no flag, so the markers themselves are searched. A plain -2 counts
            // too: an earlier update may have deleted that element and then failed before the
            // shortened list was stored.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()) && !marked; ++i)
                marked = get_index(PyList_GET_ITEM(list.ptr(), i), kind) <= -2;
            if (marked) {
                list = rebuild(self, p, list, kind);
                set_field(self, K.list, list);
                remake_object_finalizer(self);
            }
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i)
                set_index(PyList_GET_ITEM(list.ptr(), i), kind, (long) i);
        }
    }
}

// Brings the handles in line first and calls ZTRupdatemodel last, so the solver model is updated
// only when every list was renumbered without error.
void model_update(nb::handle self) {
    raise_if_async_running(self);
    nb::object cmodel = field_or(self, "_cmodel", nb::none());
    if (cmodel.is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    ZTRmodel *p = static_cast<ZTRmodel *>(pointer_of(cmodel));

    // Range slacks get their handles once: the count is consumed as soon as
    // they are appended, so a failed update never appends them twice.
    long newranges = field_long(self, "_newranges");
    nb::object vars = registry_list(self, 0);
    if (newranges > 0 && !vars.is_none()) {
        nb::handle var = global("Var");
        // Appended with -1 behind the live count, so update_registry, which runs next, numbers
        // them as part of the tail. Without a registry no handles are made and the count is simply
        // cleared further down.
        for (long i = 0; i < newranges; ++i) vars.attr("append")(var(cmodel, -1));
        set_field(self, "_newranges", nb::int_(0));
    }

    update_registry(self, p);

    set_field(self, "_newranges", nb::int_(0));
    set_field(self, "_updatemode", nb::int_(-1));
    remake_object_finalizer(self);
    interop::check_solver(ZTRupdatemodel(p), self);
}

/// Builds the registry from the solver's counts (or empty). An interrupted
/// build is undone: the lists go back to None, handles already made are
/// detached, and the collector threshold is restored, so that the next call
/// builds again instead of accepting a half-made registry.
void model_setup(nb::handle self, nb::handle empty) {
    // Makes repeated calls cheap, which matters because the getters go through ensure_setup each
    // time.
    if (registry_ready(self)) return;
    if (field_true(self, "_nosetup"))
        interop::raise(PyExc_RuntimeError, "Attempted an operation requiring object handles");

    // The counts are all read before the first list is stored, so an error here leaves the model
    // without a registry and with nothing to undo.
    long counts[6] = {0, 0, 0, 0, 0, 0};
    if (!interop::truth(empty)) {
        for (int k = 0; k < 6; ++k) {
            nb::object v = self.attr(kKinds[k].count_attr);
            counts[k] = PyLong_AsLong(v.ptr());
            interop::check_value(counts[k]);
            if (counts[k] < 0) counts[k] = 0;
        }
    }

    nb::handle gc = global("gc");
    nb::object saved = nb::borrow(gc.attr("get_threshold")()[0]);
    long total = 0;
    for (long c : counts) total += c;
    // Raising the first threshold to the number of handles keeps their creation from setting off
    // repeated collections. With a saved value of 700 and 5000 elements it becomes 5000 until the
    // build ends; with 100 elements it stays at 700.
    if (nb::cast<long>(saved) < total) gc.attr("set_threshold")(total);
    else gc.attr("set_threshold")(saved);

    try {
        nb::object cmodel = field(self, "_cmodel");
        for (int k = 0; k < 6; ++k) {
            nb::object cls = nb::borrow(global(kKinds[k].handle_class));
            // The slots start as NULL and are filled one by one. The list is stored on the model
            // only when full, so an error in a handle's constructor drops the list and the handles
            // in it.
            nb::object list = interop::own(PyList_New(counts[k]));
            for (long i = 0; i < counts[k]; ++i) {
                // Variables and linear constraints are numbered here because update numbers only
                // what lies beyond the live count, which is set to the full count below. The other
                // kinds start at -1 and update numbers their whole list.
                long index = k < 2 ? i : -1;
                // PyList_SET_ITEM takes over the reference, hence the release().
                PyList_SET_ITEM(list.ptr(), i, cls(cmodel, index).release().ptr());
            }
            // Storing the first list already makes registry_ready return true. That is why a
            // failure from here on has to be undone and not just reported.
            set_field(self, kKinds[k].list, list);
            if (kKinds[k].live) {
                set_field(self, kKinds[k].live, nb::int_(counts[k]));
                set_field(self, kKinds[k].pending, nb::bool_(false));
            }
        }
        self.attr("update")();
    } catch (...) {
        try {
            for (int k = 0; k < 6; ++k) {
                nb::object list = registry_list(self, k);
                if (list.is_none() || !PyList_Check(list.ptr())) continue;
                for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
                    PyObject *h = PyList_GET_ITEM(list.ptr(), i);
                    if (!h) continue;
                    // A caller may still hold such a handle. Without the model and with index -1
                    // it cannot pass for a member of the registry that a later call builds.
                    interop::check(PyObject_SetAttr(h, statics.s_cmodel, Py_None));
                    set_index(h, k, -1);
                }
            }
            for (int k = 5; k >= 0; --k) set_field(self, kKinds[k].list, nb::none());
            remake_object_finalizer(self);
            gc.attr("set_threshold")(saved);
        } catch (nb::python_error &inner) {
            // An error during the undo is only reported, so that it does not replace the one that
            // interrupted the build.
            inner.discard_as_unraisable("while undoing an interrupted registry build");
        }
        // The inner handler has ended by now, so the bare throw raises the original exception
        // again.
        throw;
    }
    gc.attr("set_threshold")(saved);
}

// Indexes the full list, so it also reaches handles added since the last update, which getVars
// leaves out. With Python's item lookup, negative positions and slices work as on any list.
nb::object model_getvar(nb::handle self, nb::handle j) {
    ensure_setup(self);
    return interop::own(PyObject_GetItem(field(self, "_internal_vars").ptr(), j.ptr()));
}

nb::object model_getconstr(nb::handle self, nb::handle i) {
    ensure_setup(self);
    return interop::own(PyObject_GetItem(field(self, "_constrs").ptr(), i.ptr()));
}

nb::object model_owns(nb::handle self, nb::handle object) {
    nb::object theirs = object.attr("_cmodel");
    nb::object ours = field_or(self, "_cmodel", nb::none());
    return interop::own(PyObject_RichCompare(theirs.ptr(), ours.ptr(), Py_EQ));
}

// Returns a new list, so the caller can change it without touching the registry. Handles added
// since the last update lie beyond the live count and are left out; those marked for removal stay
// until update drops them.
nb::object live_slice(nb::handle self, int kind) {
    ensure_setup(self);
    nb::object list = field(self, kKinds[kind].list);
    long live = field_long(self, kKinds[kind].live);
    return interop::own(PySequence_GetSlice(list.ptr(), 0, live));
}

// The counterpart of live_slice for kinds without a live count: each handle is asked for its
// index, and those that answer with a negative one are skipped.
nb::object numbered(nb::handle self, int kind) {
    ensure_setup(self);
    nb::object list = field(self, kKinds[kind].list);
    nb::list out;
    for (nb::handle h : list) {
        nb::object idx = h.attr("__cindex__")();
        long i = interop::check_value(PyLong_AsLong(idx.ptr()));
        if (i >= 0) out.append(h);
    }
    return out;
}

nb::object by_name(nb::handle self, nb::handle name, int kind) {
    ensure_setup(self);
    nb::object bytes = global("_stringtobytes")(name);
    // text is taken from bytes, so that object stays in scope until the lookup has used the
    // pointer.
    const char *text = construct::name_cstr(bytes);
    int index = -1;
    ZTRmodel *p = model_pointer(self);
    int rc = kind == 0 ? ZTRgetvarbyname(p, text, &index) : ZTRgetconstrbyname(p, text, &index);
    interop::check_solver(rc, self);
    // A name that is not found gives None instead of an error.
    if (index < 0) return nb::none();
    nb::object list = field(self, kKinds[kind].list);
    return interop::own(PySequence_GetItem(list.ptr(), index));
}

nb::object model_getjsonsolution(nb::handle self) {
    char *buf = nullptr;
    int rc = ZTRgetjsonsolution(model_pointer(self), &buf);
    interop::check_solver(rc, self);
    PyObject *text =
        buf ? PyUnicode_DecodeUTF8(buf, (Py_ssize_t) std::strlen(buf), "strict") : PyUnicode_FromString("");
    // Freed before the result is checked by own, so the buffer is released even when decoding
    // fails and text is NULL.
    ZTRfree(buf);
    return interop::own(text);
}

// Unpacks containers and matrix objects and hands single handles to _removeone. Each item goes
// through remove again, so nested lists work. Items are handled one by one: when one raises, those
// before it stay marked.
void model_remove(nb::handle self, nb::handle items) {
    PyObject *o = items.ptr();
    if (PyList_Check(o) || PyTuple_Check(o)) {
        for (nb::handle item : items) self.attr("remove")(item);
        return;
    }
    if (PyDict_Check(o)) {
        // For a plain dict PyDict_Values makes a separate list; a subclass is asked through its
        // own values(), which it may have overridden.
        nb::object values = PyDict_CheckExact(o) ? interop::own(PyDict_Values(o)) : items.attr("values")();
        for (nb::handle item : values) self.attr("remove")(item);
        return;
    }
    static const char *const arrays[][2] = {{"MConstr", "_constrarr"},
                                            {"MQConstr", "_qconstrarr"},
                                            {"MVar", "_vararr"},
                                            {"MGenConstr", "_constrarr"},
                                            {"MNLConstr", "_constrarr"}};
    for (auto &a : arrays) {
        if (interop::check(PyObject_IsInstance(o, global(a[0]).ptr()))) {
            nb::object flat = items.attr(a[1]).attr("flat");
            for (nb::handle item : flat) self.attr("remove")(item);
            return;
        }
    }
    self.attr("_removeone")(items);
}

// Only marks the handle; the solver's delete call and the renumbering follow in update. Until then
// the other handles keep their positions.
void model_removeone(nb::handle self, nb::handle item) {
    int kind = -1;
    for (int k = 0; k < 6 && kind < 0; ++k)
        if (interop::check(PyObject_IsInstance(item.ptr(), global(kKinds[k].handle_class).ptr()))) kind = k;
    if (kind < 0) interop::raise_zoltra_args(error_tuple(ERR_REMOVE_KIND));
    nb::object theirs = interop::own(PyObject_GetAttr(item.ptr(), statics.s_cmodel));
    nb::object ours = field_or(self, "_cmodel", nb::none());
    if (!interop::check(PyObject_RichCompareBool(theirs.ptr(), ours.ptr(), Py_EQ)))
        interop::raise_zoltra_args(error_tuple(ERR_REMOVE_NOT_IN_MODEL));
    long idx = get_index(item.ptr(), kind);
    interop::narrow_cint(idx);
    // The handle was added but no update has numbered it, so there is no position that a marker
    // could carry.
    if (idx == -1) interop::raise_zoltra_args(error_tuple(kKinds[kind].missing));
    // Already marked or deleted: removing the same handle twice before an update does nothing the
    // second time.
    if (idx < -1) return;
    // The shift by 3 keeps position 0 clear of the states -1 and -2: 0 becomes -3 and 4 becomes
    // -7. rebuild turns it back.
    set_index(item.ptr(), kind, -3 - idx);
    if (kKinds[kind].pending) set_field(self, kKinds[kind].pending, nb::bool_(true));
}

}  // namespace

// Goes through the Python attribute with the default empty=False, so a missing registry is filled
// from the solver's counts.
void ensure_setup(nb::handle self) { self.attr("_setup")(); }

// Counts the whole list, including handles not yet numbered and those marked for removal, so it is
// the position that the next appended handle will take.
Py_ssize_t registered_count(nb::handle self, const char *list_name) {
    nb::object lst = field_or(self, list_name, nb::none());
    if (lst.is_none()) {
        ensure_setup(self);
        lst = field(self, list_name);
    }
    return length(lst);
}

void take_back_adds(nb::handle self, int kind, const char *list_name, Py_ssize_t first) {
    // The error that ends the add stays the one raised.
    PyObject *type, *value, *tb;
    // Fetching also clears the error indicator, so the Python calls below do not run with an
    // exception pending.
    PyErr_Fetch(&type, &value, &tb);
    try {
        nb::object lst = field(self, list_name);
        ZTRmodel *m = open_model(self);
        // The solver goes first and the list is cut only if it reports 0, so both keep the same
        // elements. The bounds make sure that first is a position in the list, or its end, and
        // fits the int the solver takes.
        if (m && PyList_Check(lst.ptr()) && first >= 0 && first <= PyList_GET_SIZE(lst.ptr()) && first <= INT_MAX &&
            ZTRundoadds(m, kind, (int) first) == 0)
            interop::check(PyList_SetSlice(lst.ptr(), first, PyList_GET_SIZE(lst.ptr()), nullptr));
    } catch (nb::python_error &) {
        // Nothing more can be done: the add's own error is the one to see.
    }
    PyErr_Restore(type, value, tb);
}

// weakref.finalize keeps the six list objects themselves, not their attribute names. Appending to
// a list needs no new finalizer, but replacing one does. The old finalizer is detached first so
// that it never runs on outdated lists.
void remake_object_finalizer(nb::handle self) {
    nb::object old = field_or(self, "_object_finalizer", nb::none());
    if (!old.is_none()) old.attr("detach")();
    nb::list call;
    // finalize holds its first argument only weakly, so the finalizer does not keep the model
    // alive; the tuple's own reference ends with this function.
    call.append(self);
    call.append(global("_finalize_objects"));
    for (int k = 0; k < 6; ++k) call.append(registry_list(self, k));
    nb::object finalize = global("weakref").attr("finalize");
    set_field(self, "_object_finalizer", interop::own(PyObject_CallObject(finalize.ptr(), nb::tuple(call).ptr())));
}

void bind_registry(nb::handle cls) {
    // get_index and set_index use these names for handles without a plain type, so they are
    // interned before any method can be called.
    for (int k = 0; k < 6; ++k) statics.s_index[k] = interop::intern(kKinds[k].index);
    interop::def_method(cls, "_setup", &model_setup, "empty"_a.none() = false);
    interop::def_method(cls, "_getVar", &model_getvar, "j"_a.none());
    interop::def_method(cls, "_getConstr", &model_getconstr, "i"_a.none());
    interop::def_method(cls, "_owns", &model_owns, "object"_a.none());
    interop::def_method(cls, "getVars", [](nb::handle self) { return live_slice(self, 0); });
    interop::def_method(cls, "getConstrs", [](nb::handle self) { return live_slice(self, 1); });
    interop::def_method(cls, "getJSONSolution", &model_getjsonsolution);
    interop::def_method(cls, "getSOSs", [](nb::handle self) { return numbered(self, 2); });
    interop::def_method(cls, "getQConstrs", [](nb::handle self) { return numbered(self, 3); });
    interop::def_method(cls, "getGenConstrs", [](nb::handle self) { return numbered(self, 5); });
    interop::def_method(cls, "getNLConstrs", [](nb::handle self) { return numbered(self, 4); });
    interop::def_method(
        cls, "getVarByName", [](nb::handle self, nb::handle name) { return by_name(self, name, 0); }, "name"_a.none());
    interop::def_method(
        cls, "getConstrByName", [](nb::handle self, nb::handle name) { return by_name(self, name, 1); },
        "name"_a.none());
    interop::def_method(cls, "remove", &model_remove, "items"_a.none());
    interop::def_method(cls, "_removeone", &model_removeone, "item"_a.none());
    interop::def_method(cls, "update", &model_update);
}

}  // namespace model
