// Environments: creation, log sinks and parameter get/set (parameter files
// are read and written in files/file_params.cpp).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "env/env.hpp"

namespace ztr {

// Envs hold the file through shared pointers, so it closes when the last env or running write lets
// go of it.
LogFile::~LogFile() {
    if (fp) std::fclose(fp);
}

// Gives parameter values the form used in messages. Values at or beyond ZTR_INFINITY in magnitude
// print as inf or -inf, matching words that set_from_text accepts.
static std::string fmt_short(int type, double v) {
    // An integer parameter's value out of the range of int (refused) is
    // shown as given.
    if (type == ZTR_PARAM_INT && v >= INT_MIN && v <= INT_MAX) return format("%d", (int) v);
    // Below 2^53 the digits are written out, as %g keeps only six: 3000000001 would otherwise show
    // as 3e+09.
    if (type == ZTR_PARAM_INT) return format(std::fabs(v) < 0x1p53 ? "%.0f" : "%g", v);
    if (v >= ZTR_INFINITY) return "inf";
    if (v <= -ZTR_INFINITY) return "-inf";
    return format("%g", v);
}

// Writes `line` as it stands to the env's sinks: its log file, then (with
// LogToConsole) the model's log callback, else the env's, else stdout.
// Written by the caller that waits for this thread, if one does.
static void write_to_sinks(ZTRenv *env, std::string line) {
    ZTRlogcallback cb;
    void *ud;
    std::shared_ptr<LogFile> lf;
    bool console;
    {
        // The settings are copied under the lock and the lock is released before any output. A
        // callback may therefore call functions that take env->mu, such as
        // ZTRsetlogcallbackfuncenv, without deadlock.
        std::lock_guard<std::mutex> g(env->mu);
        // This copy of the shared pointer keeps the file open through the write, even if another
        // thread changes LogFile meanwhile.
        lf = env->logfile;
        console = int_param(env, P_LogToConsole) != 0;
        // The callback and its data must come from the same source, so both lines test
        // model_logcb.
        cb = env->model_logcb ? env->model_logcb : env->logcb;
        ud = env->model_logcb ? env->model_logcbdata : env->logcbdata;
    }
    if (lf && lf->fp) {
        // The file has its own lock because a parent env and its children can write to the same
        // LogFile, while each env has a separate env->mu.
        std::lock_guard<std::mutex> g(lf->mu);
        std::fputs(line.c_str(), lf->fp);
        std::fflush(lf->fp);
    }
    if (!console) return;
    // A call out: the callback may need a lock the caller holds while it
    // waits for this thread.
    call_out([&] {
        if (cb) {
            // The callback gets the buffer of a local string, so the pointer is good only during
            // the call.
            cb(line.data(), ud);
        } else {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    });
}

// Drops the text when OutputFlag is 0, and adds a newline only where one is missing; an empty text
// therefore gives a blank line.
void log_line(ZTRenv *env, const char *text) {
    if (!valid(env) || !text) return;
    if (!int_param(env, P_OutputFlag)) return;
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    write_to_sinks(env, std::move(line));
}

void logf(ZTRenv *env, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    // The finished string is passed on as plain text, so a percent sign inside an argument is not
    // read as a format again.
    log_line(env, s.c_str());
}

// The new file is opened before the old one is given up, so a failed open leaves the env logging
// where it did.
static int open_logfile(ZTRenv *env, const std::string &path) {
    if (path.empty()) {
        // An empty path only drops this env's hold on the file; other envs that share it go on
        // writing.
        std::lock_guard<std::mutex> g(env->mu);
        env->logfile.reset();
        return 0;
    }
    // The name is opened exactly as given, for appending.
    FILE *fp = std::fopen(path.c_str(), "a");
    if (!fp)
        return set_error(env, ZTR_ERROR_FILE_WRITE, "Unable to open log file '%s': %s", path.c_str(),
                         std::strerror(errno));
    auto lf = std::make_shared<LogFile>();
    lf->path = path;
    lf->fp = fp;
    std::lock_guard<std::mutex> g(env->mu);
    env->logfile = lf;
    return 0;
}

// Checks and stores a numeric parameter; the int, double and text setters and the reset all end
// here. The stored value changes only after every check has passed, so a refused value leaves the
// old one in force.
int set_num_param(ZTRenv *env, int id, double value) {
    const ParamDef &d = param_def(id);
    if (d.type == ZTR_PARAM_STRING)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Parameter %s is not numeric", d.name);
    // NaN has to be refused explicitly: it compares false with both limits and would pass the
    // range checks of a double parameter.
    if (std::isnan(value))
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value NaN for parameter %s", d.name);
    // Refuses 2.5, for example. An infinite value equals its own floor and is left to the range
    // checks.
    if (d.type == ZTR_PARAM_INT && value != std::floor(value))
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value %s for integer parameter %s",
                         fmt_short(ZTR_PARAM_DOUBLE, value).c_str(), d.name);
    if (d.type == ZTR_PARAM_DOUBLE) {
        // Larger magnitudes, such as the infinity of the C library, are brought to ZTR_INFINITY
        // first, so that a parameter whose limit is ZTR_INFINITY accepts them.
        if (value > ZTR_INFINITY) value = ZTR_INFINITY;
        if (value < -ZTR_INFINITY) value = -ZTR_INFINITY;
    }
    if (value < d.min)
        return set_error(env, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %s (minimum is %s)",
                         d.name, fmt_short(d.type, value).c_str(), fmt_short(d.type, d.min).c_str());
    if (value > d.max)
        return set_error(env, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Unable to set parameter %s to value %s (maximum is %s)",
                         d.name, fmt_short(d.type, value).c_str(), fmt_short(d.type, d.max).c_str());
    double old = env->params.num[id];
    env->params.num[id] = value;
    // Only a real change is logged, and a secret parameter is not logged at all. As the value is
    // already stored, setting OutputFlag to 0 silences its own message as well.
    if (old != value && !d.secret) {
        logf(env, "Set parameter %s to value %s", d.name, fmt_short(d.type, value).c_str());
        if (const char *note = param_effect_note(id, value)) logf(env, "%s", note);
    }
    return 0;
}

// Checks and stores a string parameter. LogFile also switches the open file, and BatchFolder is
// turned into an absolute path before it is stored.
int set_str_param(ZTRenv *env, int id, const char *value) {
    const ParamDef &d = param_def(id);
    if (!value) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No value given for parameter %s", d.name);
    if (d.type != ZTR_PARAM_STRING)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Parameter %s is not a string", d.name);
    // A length equal to ZTR_MAX_STRLEN is refused too, which leaves room for the terminating zero
    // when ZTRgetstrparam copies the value out.
    if (std::strlen(value) >= ZTR_MAX_STRLEN)
        return set_error(env, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Value for parameter %s is too long", d.name);
    std::string v(value);
    if (id == P_BatchFolder && !v.empty() && v[0] != '/') {
        // Resolved once, against the folder the program is in as it sets
        // it: a later change of folder must not lead to another job folder.
        char *cwd = getcwd(nullptr, 0);
        if (!cwd)
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Unable to resolve parameter %s ('%s'): %s", d.name,
                             v.c_str(), std::strerror(errno));
        // From /home/u the value jobs becomes /home/u/jobs. In the root folder cwd is just a
        // slash, so cwd[1] is the terminator and no second slash is added, giving /jobs.
        v = std::string(cwd) + (cwd[1] ? "/" : "") + v;
        std::free(cwd);
        // The length is checked again because the folder in front may push a short value over the
        // limit.
        if (v.size() >= ZTR_MAX_STRLEN)
            return set_error(env, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Value for parameter %s is too long", d.name);
    }
    // Runs before the parameter is stored, so after a failed open both the name and the file are
    // still the old ones. Setting the current name again does not reopen the file.
    if (id == P_LogFile && v != env->params.str[id]) {
        if (int rc = open_logfile(env, v)) return rc;
    }
    bool changed = env->params.str[id] != v;
    env->params.str[id] = v;
    // Logged after the switch, so a change of LogFile is recorded in the new file.
    if (changed && !d.secret) logf(env, "Set parameter %s to value \"%s\"", d.name, v.c_str());
    return 0;
}

// Makes an env that starts with the parameters, log callback and log file of `src`, or with
// defaults if `src` is not valid. The result is null when memory runs out. It is marked as owned
// by the library, so ZTRfreeenv leaves it alone and free_child_env has to release it.
ZTRenv *new_child_env(ZTRenv *src) {
    ZTRenv *e = new (std::nothrow) ZTRenv;
    if (!e) return nullptr;
    e->magic = ENV_MAGIC;
    e->library_owned = true;
    e->started = true;
    e->parent = src;
    if (valid(src)) {
        // The lock on `src` keeps the callback and its data together while they are copied. The
        // new env needs none, as no other thread knows it yet.
        std::lock_guard<std::mutex> g(src->mu);
        e->params = src->params;
        e->logcb = src->logcb;
        e->logcbdata = src->logcbdata;
        // Shares the open file rather than opening it again. A later change of LogFile in either
        // env does not affect the other.
        e->logfile = src->logfile;
    }
    // Registered last, once the env is completely filled in.
    register_handle(H_ENV, e);
    return e;
}

void free_child_env(ZTRenv *env) {
    if (!env) return;
    // If the handle is no longer registered, nothing is deleted, so a repeated call does not free
    // the memory twice.
    if (!unregister_handle(H_ENV, env)) return;
    env->magic = 0;
    delete env;
}

// Common start of the functions that take a parameter name. An invalid env gets a bare error code,
// as there is no env to hold a message. `idP` is written only on success.
static int lookup(ZTRenv *env, const char *name, int *idP) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!name) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No parameter name given");
    int id = find_param(name);
    if (id < 0) return set_error(env, ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter '%s'", name);
    *idP = id;
    return 0;
}

// 0 when parameter `id` has `type`, else INVALID_ARGUMENT naming what it is not.
static int check_type(ZTRenv *env, int id, int type) {
    if (param_def(id).type == type) return 0;
    const char *what = type == ZTR_PARAM_INT ? "an integer" : type == ZTR_PARAM_DOUBLE ? "a double" : "a string";
    return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Parameter %s is not %s parameter", param_def(id).name, what);
}

// Text for a string parameter is passed on unchanged, spaces included. For a numeric one the
// surrounding white space is removed, so " 1e-4 " reads as 0.0001.
int set_from_text(ZTRenv *env, int id, const char *text) {
    const ParamDef &d = param_def(id);
    if (d.type == ZTR_PARAM_STRING) return set_str_param(env, id, text);
    std::string t(text);
    while (!t.empty() && std::isspace((unsigned char) t.back())) t.pop_back();
    size_t b = 0;
    while (b < t.size() && std::isspace((unsigned char) t[b])) ++b;
    t = t.substr(b);
    std::string lt = lower(t);
    double v;
    // The comparison uses the lowercase copy, so Inf and INFINITY are accepted as well.
    if (lt == "inf" || lt == "+inf" || lt == "infinity") {
        v = ZTR_INFINITY;
    } else if (lt == "-inf" || lt == "-infinity") {
        v = -ZTR_INFINITY;
    } else {
        char *end = nullptr;
        errno = 0;
        v = std::strtod(t.c_str(), &end);
        // The whole text must be a number: "5x", an empty text and "nan" are refused. For a secret
        // parameter the message leaves the given text out.
        if (t.empty() || !end || *end != '\0' || std::isnan(v))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value '%s' for parameter %s",
                             d.secret ? "" : t.c_str(), d.name);
    }
    // Limits and whole numbers are checked there, so "2.5" for an integer parameter is parsed here
    // and refused by set_num_param.
    return set_num_param(env, id, v);
}

}  // namespace ztr

using namespace ztr;

extern "C" {

// Creates a registered env that is not started yet, so parameters can be set before ZTRstartenv.
// `envP` is set to null first and stays null if the allocation fails.
ZTR_API int ZTRemptyenv(ZTRenv **envP) {
    if (!envP) return ZTR_ERROR_NULL_ARGUMENT;
    *envP = nullptr;
    ZTRenv *e = new (std::nothrow) ZTRenv;
    if (!e) return ZTR_ERROR_OUT_OF_MEMORY;
    e->magic = ENV_MAGIC;
    register_handle(H_ENV, e);
    *envP = e;
    return 0;
}

ZTR_API int ZTRstartenv(ZTRenv *env) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    env->started = true;
    return 0;
}

// Creates the env, sets the log file if a nonempty name is given, then starts the env. If the log
// file cannot be opened, the env is returned unstarted.
ZTR_API int ZTRloadenv(ZTRenv **envP, const char *logfilename) {
    if (!envP) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = ZTRemptyenv(envP);
    if (rc) return rc;
    if (logfilename && *logfilename) {
        rc = set_str_param(*envP, P_LogFile, logfilename);
        if (rc) return rc;  // the env stays, with the error text, for the caller to free
    }
    return ZTRstartenv(*envP);
}

ZTR_API void ZTRfreeenv(ZTRenv *env) {
    if (!env) return;
    // This test must come before any access to the fields, since `env` may point to memory that
    // has already been freed.
    if (!is_live(H_ENV, env)) {
        count_bad_free(H_ENV);
        return;
    }
    // Environments handed out by the library stay its own.
    if (env->library_owned) return;
    // Only the call that manages to unregister the handle goes on to delete the env.
    if (!unregister_handle(H_ENV, env)) return;
    env->magic = 0;
    delete env;
}

ZTR_API const char *ZTRgeterrormsg(ZTRenv *env) {
    if (!valid(env)) return "Environment is NULL or has already been freed";
    std::lock_guard<std::mutex> g(env->mu);
    // The pointer leads into the env's own string, so it is good only until the message changes or
    // the env is freed. A caller that needs the text longer must copy it.
    return env->errmsg.c_str();
}

// A null callback also clears the user data, and output returns to stdout. While a model callback
// is set, write_to_sinks prefers that one.
ZTR_API int ZTRsetlogcallbackfuncenv(ZTRenv *env, ZTRlogcallback cb, void *usrdata) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    std::lock_guard<std::mutex> g(env->mu);
    env->logcb = cb;
    env->logcbdata = cb ? usrdata : nullptr;
    return 0;
}

ZTR_API int ZTRmsg(ZTRenv *env, const char *message) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!message) return 0;
    // Written verbatim: no newline is added.
    if (!int_param(env, P_OutputFlag)) return 0;
    write_to_sinks(env, message);
    return 0;
}

ZTR_API void ZTRversion(int *major, int *minor, int *technical) {
    if (major) *major = 1;
    if (minor) *minor = 4;
    if (technical) *technical = 0;
}

// The type itself is the return value, so errors are reported as -1 instead of an error code.
ZTR_API int ZTRgetparamtype(ZTRenv *env, const char *name) {
    if (!valid(env)) return -1;
    int id = find_param(name);
    if (id < 0) {
        set_error(env, ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter '%s'", name ? name : "");
        return -1;
    }
    return param_def(id).type;
}

ZTR_API int ZTRgetintparam(ZTRenv *env, const char *name, int *value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (!value) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No result pointer given");
    // The type must match exactly: an integer parameter cannot be read through ZTRgetdblparam, nor
    // a double one here.
    if (int rc = check_type(env, id, ZTR_PARAM_INT)) return rc;
    *value = int_param(env, id);
    return 0;
}

ZTR_API int ZTRgetdblparam(ZTRenv *env, const char *name, double *value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (!value) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No result pointer given");
    if (int rc = check_type(env, id, ZTR_PARAM_DOUBLE)) return rc;
    *value = dbl_param(env, id);
    return 0;
}

ZTR_API int ZTRgetstrparam(ZTRenv *env, const char *name, char *value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (!value) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No result pointer given");
    if (int rc = check_type(env, id, ZTR_PARAM_STRING)) return rc;
    // The caller's buffer must have room for ZTR_MAX_STRLEN bytes, as its real size is not known
    // here.
    std::snprintf(value, ZTR_MAX_STRLEN, "%s", str_param(env, id).c_str());
    return 0;
}

// Works for double parameters too, since the type is not checked here and set_num_param takes both
// kinds.
ZTR_API int ZTRsetintparam(ZTRenv *env, const char *name, int value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    return set_num_param(env, id, (double) value);
}

ZTR_API int ZTRsetdblparam(ZTRenv *env, const char *name, double value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    return set_num_param(env, id, value);
}

ZTR_API int ZTRsetstrparam(ZTRenv *env, const char *name, const char *value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    return set_str_param(env, id, value);
}

ZTR_API int ZTRsetparam(ZTRenv *env, const char *name, const char *value) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    // Checked here because set_from_text builds a std::string from the text of a numeric
    // parameter, which must not be null.
    if (!value) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No value given for parameter %s", param_def(id).name);
    return set_from_text(env, id, value);
}

// Each result pointer may be null to skip that item, unlike in ZTRgetintparam, where a null
// pointer is an error.
ZTR_API int ZTRgetintparaminfo(ZTRenv *env, const char *name, int *value, int *minP, int *maxP, int *defP) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (int rc = check_type(env, id, ZTR_PARAM_INT)) return rc;
    const ParamDef &d = param_def(id);
    if (value) *value = int_param(env, id);
    if (minP) *minP = (int) d.min;
    if (maxP) *maxP = (int) d.max;
    if (defP) *defP = (int) d.dflt;
    return 0;
}

ZTR_API int ZTRgetdblparaminfo(ZTRenv *env, const char *name, double *value, double *minP, double *maxP, double *defP) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (int rc = check_type(env, id, ZTR_PARAM_DOUBLE)) return rc;
    const ParamDef &d = param_def(id);
    if (value) *value = dbl_param(env, id);
    if (minP) *minP = d.min;
    if (maxP) *maxP = d.max;
    if (defP) *defP = d.dflt;
    return 0;
}

// Each buffer that is given needs room for ZTR_MAX_STRLEN bytes; either may be null.
ZTR_API int ZTRgetstrparaminfo(ZTRenv *env, const char *name, char *value, char *defP) {
    int id = -1;
    if (int rc = lookup(env, name, &id)) return rc;
    if (int rc = check_type(env, id, ZTR_PARAM_STRING)) return rc;
    const ParamDef &d = param_def(id);
    if (value) std::snprintf(value, ZTR_MAX_STRLEN, "%s", str_param(env, id).c_str());
    if (defP) std::snprintf(defP, ZTR_MAX_STRLEN, "%s", d.sdflt);
    return 0;
}

// Sends each default through the normal setters, so changes are logged and a changed LogFile
// switches the open file. The first failure ends the loop, leaving the parameters before it reset
// and the later ones as they were.
ZTR_API int ZTRresetparams(ZTRenv *env) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    for (int id = 0; id < P_COUNT; ++id) {
        const ParamDef &d = param_def(id);
        int rc = d.type == ZTR_PARAM_STRING ? set_str_param(env, id, d.sdflt) : set_num_param(env, id, d.dflt);
        if (rc) return rc;
    }
    return 0;
}

ZTR_API int ZTRgetnumparams(ZTRenv *env) {
    if (!valid(env)) return 0;
    return P_COUNT;
}

// Valid indices run from 0 to one below the result of ZTRgetnumparams, so a caller can list all
// names in a loop. The name belongs to the parameter table: despite the non-const type, the caller
// must neither change nor free it.
ZTR_API int ZTRgetparamname(ZTRenv *env, int i, char **nameP) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!nameP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No result pointer given");
    if (i < 0 || i >= P_COUNT)
        return set_error(env, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Parameter index %d out of range", i);
    *nameP = const_cast<char *>(param_def(i).name);
    return 0;
}

}  // extern "C"
