// Environments: parameters and their values, log sinks, error texts, and
// the registry of live handles that every folder of the library relies on.
// Nothing here is part of the C interface; ztr.h is.
#pragma once

#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "env/param_list.hpp"
#include "env/relay.hpp"
#include "ztr.h"

namespace ztr {

// ---- Parameters --------------------------------------------------------

// Identifiers of the parameters, in table order (env/param_list.hpp). Use
// them with int_param()/dbl_param()/str_param() for fast access.
enum ParamId : int {
#define ZTR_PARAM_ID(name, ...) P_##name,
    ZTR_PARAM_LIST(ZTR_PARAM_ID)
#undef ZTR_PARAM_ID
        P_COUNT
};

struct ParamDef {
    const char *name;  // canonical upper camel case name
    int type;  // ZTR_PARAM_INT / _DOUBLE / _STRING
    double dflt;  // numeric default
    double min;
    double max;
    const char *sdflt;  // string default (string parameters)
    bool secret;  // never shown in logs, change lists or error texts
};

const ParamDef &param_def(int id);
// What the log says when parameter `id` is set to `value` and that value
// does not take effect in every solve (NULL: it does).
const char *param_effect_note(int id, double value);
// Index of a parameter by name (case-insensitive), or -1.
int find_param(const char *name);

struct ParamValues {
    std::vector<double> num;  // by ParamId; unused for strings
    std::vector<std::string> str;  // by ParamId; unused for numbers
    ParamValues();  // defaults
};

// ---- Logging -----------------------------------------------------------

// An open log file, shared by an environment and the model environments
// copied from it.
struct LogFile {
    std::string path;
    FILE *fp = nullptr;
    std::mutex mu;
    ~LogFile();
};

}  // namespace ztr

struct ZTRenv {
    std::uint32_t magic = 0;
    ztr::ParamValues params;
    bool started = false;
    bool library_owned = false;  // model, batch, concurrent and multi-objective envs
    ZTRenv *parent = nullptr;  // for a library-owned env: the user env it came from
    ZTRmodel *model = nullptr;  // for a model env: its model
    // Log sinks. `logcb` is the environment's own callback; `model_logcb` is
    // the callback registered on the model (model envs only) and wins.
    ZTRlogcallback logcb = nullptr;
    void *logcbdata = nullptr;
    ZTRlogcallback model_logcb = nullptr;
    void *model_logcbdata = nullptr;
    std::shared_ptr<ztr::LogFile> logfile;
    std::mutex mu;  // guards errmsg and log output
    std::string errmsg;
};

namespace ztr {

// ---- Handles -------------------------------------------------------------

constexpr std::uint32_t ENV_MAGIC = 0x5a54456e;
constexpr std::uint32_t MODEL_MAGIC = 0x5a544d6f;
constexpr std::uint32_t BATCH_MAGIC = 0x5a544261;

enum HandleKind { H_ENV = 0, H_MODEL = 1, H_BATCH = 2 };

// Registry of live handles: NULL and freed handles are refused instead of
// being dereferenced.
void register_handle(int kind, void *p);
bool unregister_handle(int kind, void *p);  // false: not live (counted as a bad free)
bool is_live(int kind, const void *p);
inline bool valid(const ZTRenv *e) { return e && is_live(H_ENV, e); }
void count_bad_free(int kind);

// A step run under the registry's lock, taken by reference: no copy, no
// allocation. The call guard of models reads and changes a model's calls
// together with its liveness through the three functions below.
class LockedStep {
public:
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, LockedStep>)
    LockedStep(F &&f) : ctx_((void *) &f), run_([](void *c) { (*static_cast<std::remove_reference_t<F> *>(c))(); }) {}
    void operator()() const { run_(ctx_); }

private:
    void *ctx_;
    void (*run_)(void *);
};
// Runs `step` with the registry locked.
void with_registry_locked(LockedStep step);
// Runs `step` with the registry locked when `p` is a live handle of `kind`;
// false (nothing run) when it is not.
bool with_live_handle(int kind, const void *p, LockedStep step);
// Unregisters `p` and runs `step` under the same lock; false (nothing run,
// counted as a bad free) when `p` is not live.
bool unregister_then(int kind, void *p, LockedStep step);

// ---- Errors ----------------------------------------------------------------
//
// How the functions of every folder report a failure, as the C interface
// does: they return an int, 0 or a ZTR_ERROR_* code, and say why in one of
// two places. A function handed the model or environment it works for
// stores the text there with set_error (so that a ZTR... function returns
// its code as it stands); one beneath them (the engines, the file parsers,
// the batch stores and worker) puts the text in its last parameter,
// `std::string &err`, which its caller hands on. Apart from a failed
// allocation (std::bad_alloc), nothing is thrown. Kept apart, as what they
// are rather than failures:
// - questions answered yes or no, with `err` saying why not
//   (engine_nonlinear_available);
// - makers that return the thing made or null, with `err` saying why
//   (the nonlinear engine's entry points and callback plugins);
// - the steps of one engine run or one parse, which return bool and leave
//   the text in their object, whose single entry point turns a false into
//   the code (the nonlinear engine's run with set_params, the LP parser's
//   Parser, TextStream::read, which returns -1 as read(2) does);
// - notes for the log that stop nothing (search_best_solutions).

// Store the text as the last error of `env` and return `code`.
int set_error(ZTRenv *env, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
std::string vformat(const char *fmt, va_list ap);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Names -------------------------------------------------------------

bool ieq(const char *a, const char *b);
std::string lower(const std::string &s);

// ---- Parameters and logging on an env ---------------------------------------

inline int int_param(const ZTRenv *e, int id) { return (int) e->params.num[id]; }
inline double dbl_param(const ZTRenv *e, int id) { return e->params.num[id]; }
inline const std::string &str_param(const ZTRenv *e, int id) { return e->params.str[id]; }
// Set a parameter by id after range checks, logging the change when the
// value differs ("Set parameter <Name> to value <v>"; never for secrets).
int set_num_param(ZTRenv *env, int id, double value);
int set_str_param(ZTRenv *env, int id, const char *value);
// Parses a parameter value in text form (a number, "inf", "-inf", or the
// text of a string parameter) and sets parameter `id` of `env` to it:
// 0, or the error on the env.
int set_from_text(ZTRenv *env, int id, const char *text);

// One log line (a newline is added when missing) through the env's sinks.
void log_line(ZTRenv *env, const char *text);
void logf(ZTRenv *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A new library-owned copy of `src` (parameters, log sinks), e.g. for a
// model, batch or multi-objective solve.
ZTRenv *new_child_env(ZTRenv *src);
void free_child_env(ZTRenv *env);

}  // namespace ztr
