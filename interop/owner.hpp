// The one test of "this handle is an element of that model", which every
// module asks before an element's index addresses a solver model.
#pragma once

#include "core_layout.hpp"
#include "interop.hpp"

namespace interop {

/// A model, known by its capsule, against which element handles are tested.
/// A handle is the model's when the capsule it holds is the model's: the
/// same object, or, compared as `_owns` compares, one equal to it (a handle
/// may hold any object, whose __eq__ then decides); a handle that never had
/// a capsule holds None. An element is owned when it is the model's and
/// numbered: a negative index (pending or removed) addresses nothing.
class ModelOwner {
public:
    enum class Compare {
        equal,  // the same object or an equal one, as `_owns`
        identical,  // the same object only
    };

    explicit ModelOwner(nb::object cmodel, Compare compare = Compare::equal)
        : ours_(std::move(cmodel)), compare_(compare) {}

    /// The model's capsule (borrowed).
    nb::handle capsule() const { return ours_; }

    /// Whether `theirs`, a capsule a handle holds (NULL: never set), is the
    /// model's. The caller keeps `theirs` alive: __eq__ is Python code.
    bool holds(PyObject *theirs) const {
        if (!theirs) theirs = Py_None;
        if (theirs == ours_.ptr()) return true;
        if (compare_ == Compare::identical) return false;
        return check(PyObject_RichCompareBool(theirs, ours_.ptr(), Py_EQ)) == 1;
    }

    /// Whether handle `h` holds the model's capsule: read from the handle's
    /// layout when `h` is exactly of `layout_type` (nullptr: never), else
    /// from its `_cmodel` attribute.
    bool holds(nb::handle h, PyTypeObject *layout_type) const {
        if (layout_type && Py_TYPE(h.ptr()) == layout_type) {
            PyObject *theirs = reinterpret_cast<HandleLayout *>(h.ptr())->cmodel;
            if (theirs == ours_.ptr()) return true;  // the common case, without reference counting
            nb::object held = nb::borrow(theirs);
            return holds(held.ptr());
        }
        nb::object theirs = own(PyObject_GetAttr(h.ptr(), cmodel_name()));
        return holds(theirs.ptr());
    }

    /// Whether handle `h`, of solver index `index`, is an owned element.
    bool owns(nb::handle h, PyTypeObject *layout_type, long long index) const {
        return holds(h, layout_type) && index >= 0;
    }

private:
    static PyObject *cmodel_name() {
        static PyObject *name = intern("_cmodel");
        return name;
    }
    nb::object ours_;
    Compare compare_;
};

}  // namespace interop
