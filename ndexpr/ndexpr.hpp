// Shared declarations of ruzadeze._ndexpr: the shared helpers (helpers.hpp),
// the class builders the start-up calls, and the attribute protocol of the
// element arrays.
#pragma once

#include "helpers.hpp"

namespace ndexpr {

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
/// NumPy's function and ufunc hooks of an expression-like array class.
void bind_numpy_protocol(nb::handle cls);

// ---- attribute protocol of the element arrays ----

/// What distinguishes one element array class in the attribute protocol.
struct ElementKind {
    int typeenum;  // element kind of the cells
    const char *cells;  // field holding the cell array ("_vararr", ...)
    const char *index_field;  // index field of a cell ("_colno", ...)
    const char *what;  // the element, as the not-in-model error names it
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
