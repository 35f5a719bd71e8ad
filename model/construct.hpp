// Model construction, shared by its two source files: the names and types it
// takes from sibling modules, and small helpers around solver calls.
#pragma once

#include <vector>

#include "model.hpp"
#include "errors.hpp"
#include "ztr.h"

namespace model::construct {

/// Calls self._setup().
void call_setup(nb::handle self);

/// The cached update mode; Model._getupdatemode.
nb::object getupdatemode(nb::handle self);

/// True when the update mode says new handles carry their future index.
bool predicts_index(nb::handle self);

/// The character code ord() gives for `item`, low 8 bits.
char ord_byte(nb::handle item);

/// The UTF-8 bytes of a name (bytes pass unchanged); new reference. A name
/// with an embedded NUL raises ValueError("embedded null byte").
nb::object name_bytes(nb::handle name);

/// The text of a name's bytes object for the library; an embedded NUL
/// raises ValueError("embedded null byte"), as the name lookups do.
char *name_cstr(nb::handle bytes);

/// Appends a new handle of `type` over the model's capsule to the registry
/// list `list_name` and returns it; its index is its future position when
/// `predict`, else -1.
nb::object register_handle(nb::handle self, PyTypeObject *type, PyObject *list_name, bool predict);

// Members defined in construct_queries.cpp, bound in order by bind_construct.
nb::object model_getCoeff(nb::handle self, nb::handle constr, nb::handle var);
nb::object model_chgCoeff(nb::handle self, nb::handle constr, nb::handle var, nb::handle newvalue);
nb::object model_getCol(nb::handle self, nb::handle var);
nb::object model_getRow(nb::handle self, nb::handle constr);
nb::object model_getQCRow(nb::handle self, nb::handle qc);
nb::object model_singularVectors(nb::handle self);
nb::object model_basisHead(nb::handle self);
nb::object model_addQPTerms(nb::handle self, nb::handle expr);
nb::object model_getQPTerms(nb::handle self);
nb::object model_delQPTerms(nb::handle self);

}  // namespace model::construct
