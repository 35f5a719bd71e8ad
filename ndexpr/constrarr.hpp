// The constraint-array classes (linear, quadratic, general, nonlinear): one
// implementation over a table of what tells the four apart.
#pragma once

#include "ndexpr.hpp"

namespace ndexpr {

/// What distinguishes one constraint-array class from the others.
struct ConstrArrayKind {
    const char *cls_name;  // "MConstr"
    const char *doc;  // class docstring
    const char *handle_name;  // handle class of the cells, a module global ("Constr")
    const char *field;  // instance field of the cell array ("_constrarr")
    const char *ctor_param;  // constructor parameter name
    const char *fromlist_param;  // fromlist parameter name
    const char *fromlist_plural;  // "Constrs" in the fromlist message
    const char *index_field;  // index field of a cell ("_rowno")
    const char *count_method;  // "_numrows", or nullptr for none
    const char *count_attr;  // solver attribute read by the count method
    int typeenum;  // element kind of the cells; 0: the object's `_attrtype`
    int class_attrtype;  // value of the class attribute `_attrtype`, 0 for none
    bool general;  // refuse elements awaiting numbering or removed
    const char *get_head;  // class named by getAttr's wrong-kind message
    const char *set_head;  // class named by setAttr's wrong-kind message
    const char *awaiting_text;  // general: refusal of an element awaiting numbering
    const char *removed_text;  // general: refusal of a removed element
    bool prefetch;  // has prefetchAttr
};

/// Creates the class described by `kind` in `m` and binds it under its name.
void bind_constr_array(nb::module_ m, const ConstrArrayKind &kind);

}  // namespace ndexpr
