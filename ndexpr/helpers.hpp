// The helpers every file of ruzadeze._ndexpr shares: the bound layout types
// of `_core`'s expressions, run-time lookups in the module namespace, operand
// and unpacking conversions with the interpreter's errors, and the pieces
// that build plain classes and their properties. Defined in helpers.cpp,
// apart from the module's start-up.
#pragma once

#include <vector>

#include "interop.hpp"

#include "capi_sigs.hpp"
#include "core_layout.hpp"
#include "errors.hpp"
#include "owner.hpp"
#include "ztr_constants.h"

#include <utility>

namespace ndexpr {

/// Looks `name` up in the module namespace at call time; new reference.
nb::object global(const char *name);

/// Reads or writes the attribute `name` (an interned str) of `o`.
inline nb::object getf(nb::handle o, PyObject *name) { return interop::own(PyObject_GetAttr(o.ptr(), name)); }
inline void setf(nb::handle o, PyObject *name, nb::handle v) {
    interop::check(PyObject_SetAttr(o.ptr(), name, v.ptr()));
}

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

/// -1.0 times `other`, the negation that subtraction adds. A number other
/// than an array (int, Fraction, Decimal, numeric text: what `_isscalar`
/// takes) is negated as a float, since -1.0 times a Decimal or a text fails.
nb::object times_minus_one(nb::handle other);

/// Exactly `n` items of an iterable, with the interpreter's unpacking errors.
std::vector<nb::object> unpack(nb::handle obj, int n);

/// `_axis_to_axeslist(axis, ndim)` for the `sum` of every array class: its
/// IndexError becomes ZoltraError(-1, "Invalid axis specifications: <axis>")
/// with the IndexError as context. NumPy's rules on top: an axis that is
/// a bool or a list is a TypeError, an axis named twice a ValueError.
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
/// raised inside the getter stays the property's own error (see above). A
/// public property listed in the table of public callables shows the
/// table's type and summary.
template <class Func>
void def_property(nb::handle cls, const char *name, Func &&f) {
    auto getter = [f = std::forward<Func>(f), name](nb::handle self) -> nb::object {
        try {
            return nb::object(f(self));
        } catch (nb::python_error &e) {
            if (e.matches(PyExc_AttributeError)) note_property_error(self, name, e);
            throw;
        }
    };
    const interop::api::Entry *e = interop::api_entry(cls, name);
    nb::object fget = e ? nb::cpp_function(std::move(getter), nb::scope(cls), nb::name(name), nb::is_method(),
                                           nb::sig(interop::api_sig(e)), interop::api_doc(e))
                        : nb::cpp_function(std::move(getter), nb::scope(cls), nb::name(name));
    nb::object prop = interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(&PyProperty_Type), fget.ptr()));
    nb::setattr(cls, name, prop);
}

using interop::for_each_step;

}  // namespace ndexpr
