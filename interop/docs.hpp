// What help(), inspect.signature and __doc__ show of the package's public
// callables: the table of their signatures and summaries (api_docs.hpp, made
// from scripts/api.toml), and signatures for inspect made from nanobind's.
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace interop {

namespace api {
struct Entry;
}

/// The table's entry for `name` defined in `scope` (a class: "Class.name";
/// a module: "name"), or nullptr when the table has none.
const api::Entry *api_entry(nb::handle scope, const char *name);

/// Signature text and summary of an entry, for `nb::sig` and the docstring.
const char *api_sig(const api::Entry *e);
const char *api_doc(const api::Entry *e);

/// The entry of "Class.name", which the table must hold (else RuntimeError).
const api::Entry *api_required(const char *key);

/// Gives nanobind's function objects a `__signature__`, made from the one
/// signature each shows, so that inspect.signature (and help) see their
/// parameters; done once per process, before the first binding.
void expose_signatures();

}  // namespace interop

/// The table's signature and summary of `key` ("Class.name") as the extras
/// of a nanobind class's `.def`.
#define INTEROP_API_DOC(key) \
    nb::sig(interop::api_sig(interop::api_required(key))), interop::api_doc(interop::api_required(key))
