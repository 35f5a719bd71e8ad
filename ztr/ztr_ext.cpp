// ruzadeze._ztr: the constants namespace ZTR, built from the solver library's
// own constant lists so the two can never disagree.
#include <cmath>

#include "interop.hpp"
#include "ztr.h"

namespace {

/// A plain namespace class `type(name, (object,), ns)` whose __module__ and
/// __qualname__ name where it lives, with the docstring `doc`.
nb::object make_namespace(nb::handle module, const char *name, const char *qualname, const char *doc, nb::dict ns) {
    // nb::dict is a reference to a Python dict, so these three writes land in the caller's own
    // dict. Each call therefore needs a dict of its own. The qualified name must be given for
    // nested classes, because type() would otherwise fall back to the bare name, "Error" instead
    // of "ZTR.Error".
    ns["__qualname__"] = qualname;
    ns["__doc__"] = doc;
    // Empty slots keep instances from getting a __dict__ of their own.
    ns["__slots__"] = nb::tuple();
    return interop::make_plain_class(module, name, ns);
}

}  // namespace

// Fills plain dicts first and turns them into classes at the end. Most constants go into `top`
// under a flat name, and the grouped ones also into a nested dict under the short name.
INTEROP_MODULE(_ztr, m) {
    nb::dict top, error, status, callback, batch, opcode, genconstr;

// The list macro expands this once per entry, with #name turning the entry's name into the key. An
// entry (FOO, 7) would give top["ERROR_FOO"] = 7 and error["FOO"] = 7.
#define ZTR_ADD_ERROR(name, value)    \
    top["ERROR_" #name] = int(value); \
    error[#name] = int(value);
    ZTR_ERROR_LIST(ZTR_ADD_ERROR)
#undef ZTR_ADD_ERROR
    // The internal-error code also goes by its short name.
    top["INTERNAL"] = int(ZTR_ERROR_INTERNAL);

// Status names enter `top` without a prefix, so they share one flat space with names such as
// INTERNAL or BASIC. On a clash the later assignment silently replaces the earlier one.
#define ZTR_ADD_STATUS(name, value) \
    top[#name] = int(value);        \
    status[#name] = int(value);
    ZTR_STATUS_LIST(ZTR_ADD_STATUS)
#undef ZTR_ADD_STATUS

#define ZTR_ADD_BATCH(name, value)    \
    top["BATCH_" #name] = int(value); \
    batch[#name] = int(value);
    ZTR_BATCH_LIST(ZTR_ADD_BATCH)
#undef ZTR_ADD_BATCH

#define ZTR_ADD_CALLBACK(name, value) callback[#name] = int(value);
    ZTR_WHERE_LIST(ZTR_ADD_CALLBACK)
    ZTR_WHAT_LIST(ZTR_ADD_CALLBACK)
#undef ZTR_ADD_CALLBACK

#define ZTR_ADD_OPCODE(name, value)    \
    top["OPCODE_" #name] = int(value); \
    opcode[#name] = int(value);
    ZTR_OPCODE_LIST(ZTR_ADD_OPCODE)
#undef ZTR_ADD_OPCODE

#define ZTR_ADD_GENCONSTR(name, value)    \
    top["GENCONSTR_" #name] = int(value); \
    genconstr[#name] = int(value);
    ZTR_GENCONSTR_LIST(ZTR_ADD_GENCONSTR)
#undef ZTR_ADD_GENCONSTR

    const char senses[] = {ZTR_LESS_EQUAL, ZTR_GREATER_EQUAL, ZTR_EQUAL};
    // The array has no terminating null, so the length 1 must be passed. The indices follow the
    // order of the initializer, and both must change together.
    top["LESS_EQUAL"] = nb::str(&senses[0], 1);
    top["GREATER_EQUAL"] = nb::str(&senses[1], 1);
    top["EQUAL"] = nb::str(&senses[2], 1);
    const char vtypes[] = {ZTR_CONTINUOUS, ZTR_BINARY, ZTR_INTEGER, ZTR_SEMICONT, ZTR_SEMIINT};
    top["CONTINUOUS"] = nb::str(&vtypes[0], 1);
    top["BINARY"] = nb::str(&vtypes[1], 1);
    top["INTEGER"] = nb::str(&vtypes[2], 1);
    top["SEMICONT"] = nb::str(&vtypes[3], 1);
    top["SEMIINT"] = nb::str(&vtypes[4], 1);
    top["MINIMIZE"] = int(ZTR_MINIMIZE);
    top["MAXIMIZE"] = int(ZTR_MAXIMIZE);
    // The cast makes this a Python float even if the macro is written as an integer.
    top["INFINITY"] = double(ZTR_INFINITY);
    top["UNDEFINED"] = double(ZTR_UNDEFINED);
    top["MAXINT"] = int(ZTR_MAXINT);
    top["SOS_TYPE1"] = int(ZTR_SOS_TYPE1);
    top["SOS_TYPE2"] = int(ZTR_SOS_TYPE2);
    top["BASIC"] = int(ZTR_BASIC);
    top["NONBASIC_LOWER"] = int(ZTR_NONBASIC_LOWER);
    top["NONBASIC_UPPER"] = int(ZTR_NONBASIC_UPPER);
    top["SUPERBASIC"] = int(ZTR_SUPERBASIC);

    top["Error"] = make_namespace(m, "Error", "ZTR.Error",
                                  "Error codes of the solver library (ZoltraError.errno), as ZTR.ERROR_* without "
                                  "the prefix.",
                                  error);
    top["Status"] = make_namespace(m, "Status", "ZTR.Status",
                                   "Optimization status codes (the model's Status attribute): OPTIMAL, "
                                   "INFEASIBLE, TIME_LIMIT, ...",
                                   status);
    // The where and what codes share this one dict, and are reachable only through this class,
    // since their macro adds nothing to `top`.
    top["Callback"] = make_namespace(m, "Callback", "ZTR.Callback",
                                     "Callback codes: the points of a solve where a callback is called (the `where` "
                                     "argument: MIPSOL, MIPNODE, MIP, SIMPLEX, MESSAGE, ...) and what Model.cbGet "
                                     "reads at each (MIPSOL_OBJ, MIP_NODCNT, ...).",
                                     callback);
    top["Batch"] =
        make_namespace(m, "Batch", "ZTR.Batch",
                       "Batch job status codes (a Batch's BatchStatus), as ZTR.BATCH_* without the prefix.", batch);
    top["Opcode"] = make_namespace(m, "Opcode", "ZTR.Opcode",
                                   "Opcodes of the nodes of a nonlinear expression tree (Model.addNLConstrAdv), as "
                                   "ZTR.OPCODE_* without the prefix.",
                                   opcode);
    top["GenConstr"] = make_namespace(m, "GenConstr", "ZTR.GenConstr",
                                      "Kinds of general constraints (a GenConstr's GenConstrType), as "
                                      "ZTR.GENCONSTR_* without the prefix.",
                                      genconstr);
    // This must come last: type() copies the namespace it is given, so an entry added to `top`
    // afterwards would not show up in the class. By now `top` also holds the six nested classes,
    // which makes their "ZTR.…" qualified names resolve from the module.
    m.attr("ZTR") = make_namespace(m, "ZTR", "ZTR",
                                   "Constants of the solver library: error codes, status codes, callback codes, "
                                   "senses, variable types and limits.",
                                   top);
}
