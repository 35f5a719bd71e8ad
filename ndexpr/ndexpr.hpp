// Shared declarations of ruzadeze._ndexpr: the bound layout types and C
// functions, run-time lookups in the module namespace, the helpers that build
// plain classes, and the attribute protocol of the element arrays.
#pragma once

#include <vector>

#include "interop.hpp"

#include "capi_sigs.hpp"
#include "core_layout.hpp"
#include "errors.hpp"

#include <utility>

namespace ndexpr {

/// The `_core` expression types bound by layout; process lifetime.
extern PyTypeObject *LinExpr_type;
extern PyTypeObject *QuadExpr_type;

/// Remembers the module object whose namespace `global` reads (borrowed; the
/// start-up guard keeps the module alive for the process).
void set_module(PyObject *m);

/// Looks `name` up in the module namespace at call time; new reference.
nb::object global(const char *name);

using interop::numpy;

/// The sense of a comparison, "LESS_EQUAL", "GREATER_EQUAL" or "EQUAL", as
/// the one-character str of the constants header (borrowed, kept).
nb::handle sense_object(const char *name);

/// An np.matrix operand as its two-dimensional ndarray (a view), any other
/// object as given. The array classes' operators combine elements, and an
/// np.matrix would turn NumPy's `*` and `**` into matrix products and keep
/// results two-dimensional.
nb::object plain_operand(nb::handle obj);

/// A binary operator `F(self, other)` that takes np.matrix operands as
/// their ndarray.
template <nb::object (*F)(nb::handle, nb::handle)>
nb::object plain_binary(nb::handle self, nb::handle other) {
    return F(self, plain_operand(other));
}

using interop::as_long;
using interop::as_ssize;
using interop::assert_true;
using interop::assertions_enabled;
using interop::call_kw;
using interop::is_instance;

/// Exactly `n` items of an iterable, with the interpreter's unpacking errors.
std::vector<nb::object> unpack(nb::handle obj, int n);

/// `_axis_to_axeslist(axis, ndim)` for the `sum` of every array class: its
/// IndexError becomes ZoltraError(-1, "Invalid axis specifications: <axis>")
/// with the IndexError as context.
nb::object axes_list(nb::handle axis, nb::handle ndim);

/// A tuple with every item of an iterable; new reference.
nb::object to_tuple(nb::handle iterable);

/// The plain-class namespace with `__doc__` (or none) and the class
/// attributes set by the caller in their order.
nb::dict class_namespace(const char *doc);

/// Remembers an AttributeError raised inside the getter of property `name`,
/// so that the class's `__getattr__` raises it instead of treating the name
/// as one it does not know.
void note_property_error(nb::handle self, const char *name, nb::python_error &e);

/// Called first by the array classes' `__getattr__`: when `name` is a
/// property of the class, its getter has failed; raises that failure.
void reraise_property_error(nb::handle self, nb::handle name);

/// Adds a read-only property whose getter is `f(self)`. An AttributeError
/// raised inside the getter stays the property's own error (see above).
template <class Func>
void def_property(nb::handle cls, const char *name, Func &&f) {
    nb::object fget = nb::cpp_function(
        [f = std::forward<Func>(f), name](nb::handle self) -> nb::object {
            try {
                return nb::object(f(self));
            } catch (nb::python_error &e) {
                if (e.matches(PyExc_AttributeError)) note_property_error(self, name, e);
                throw;
            }
        },
        nb::scope(cls), nb::name(name));
    nb::object prop = interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyProperty_Type), fget.ptr()));
    nb::setattr(cls, name, prop);
}

using interop::for_each_step;

// ---- class builders, in start-up order ----
void bind_mvar(nb::module_ m);
/// `MVar.__init__`: the variable array `arr` and the model of its first cell.
void mvar_init(nb::handle self, nb::handle arr);
void bind_mlinexpr(nb::module_ m);
void bind_mquadexpr(nb::module_ m);
void bind_mconstr(nb::module_ m);
void bind_mqconstr(nb::module_ m);
void bind_mgenconstr(nb::module_ m);
void bind_mfunctions(nb::module_ m);
void bind_mnlexpr(nb::module_ m);
void bind_mnlconstr(nb::module_ m);

// ---- attribute protocol of the element arrays ----

/// What distinguishes one element array class in the attribute protocol.
struct ElementKind {
    int typeenum;  // element kind of the cells
    const char *cells;  // field holding the cell array ("_vararr", ...)
    const char *index_field;  // index field of a cell ("_colno", ...)
    const char *not_in_model;  // message when a cell belongs to another model
    const char *get_head;  // class named by getAttr's wrong-kind message
    const char *set_head;  // class named by setAttr's wrong-kind message
};

/// "_" names are refused, any other name is read as a solver attribute.
nb::object attr_getattr(nb::handle self, nb::handle name);
/// "_" names go to the instance dict, any other name to setAttr.
void attr_setattr(nb::handle self, nb::handle name, nb::handle value);
/// Class members, instance fields and the solver attribute names, sorted.
nb::object attr_dir(nb::handle self, const ElementKind &kind);
/// The same listing with the catalogue asked for `cmodel` (None: no model).
nb::object attr_dir_over(nb::handle self, nb::handle cmodel);
/// The new values of a whole-array write, one per element in row-major
/// order, from the forms a value may take (text, one-element or same-shape
/// ndarray, scalar, iterable); AttributeError for any other. A one-item
/// iterable is repeated as its own sequence when `repeat_own_sequence`,
/// else as the list of its item.
nb::object attr_new_values(nb::handle np, nb::handle self, nb::handle value, bool repeat_own_sequence);
nb::object attr_get(nb::handle self, nb::handle attrname, const ElementKind &kind);
void attr_set(nb::handle self, nb::handle attrname, nb::handle value, const ElementKind &kind);
void attr_prefetch(nb::handle self, nb::handle attrname, const ElementKind &kind);

/// The element indices of every cell in C order, after checking that the
/// cells still belong to the array's model (never a freed one, never another
/// one); new list reference.
nb::object checked_index_list(nb::handle self, const ElementKind &kind);

}  // namespace ndexpr
