// Parameter files: ZTRreadparams reads "Name value" lines ('#' starting a
// comment, a text value in double quotes where it needs them) and
// ZTRwriteparams writes the settings that differ from their defaults, also
// those of a tuning result (ZTRwritetunelog).
#include <cctype>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "files/file_io.hpp"
#include "solve/solve_state.hpp"
#include "store/store.hpp"

namespace ztr {
namespace {

// A number as a parameter file holds it, exactly.
std::string fmt_num(int type, double v) {
    if (type == ZTR_PARAM_INT) return format("%d", (int) v);
    if (v >= ZTR_INFINITY) return "inf";
    if (v <= -ZTR_INFINITY) return "-inf";
    return format("%.17g", v);
}

// A text value as a parameter file holds it: in double quotes, with '\\'
// before '"' and '\\', where the value would otherwise not come back whole
// (it holds '#', which starts a comment, or starts or ends with a blank or
// with a quote).
std::string param_file_text(const std::string &v) {
    bool plain = v.find('#') == std::string::npos &&
                 (v.empty() || (!std::isspace((unsigned char) v.front()) && !std::isspace((unsigned char) v.back()) &&
                                v.front() != '"'));
    if (plain) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Reads a quoted value (see param_file_text) starting at `text[pos]`, the
// opening quote; what follows it may only be blanks or a comment.
bool unquote_param_text(const std::string &text, size_t pos, std::string &value) {
    value.clear();
    size_t k = pos + 1;
    for (; k < text.size() && text[k] != '"'; ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) ++k;
        value.push_back(text[k]);
    }
    if (k >= text.size()) return false;
    size_t rest = text.find_first_not_of(" \t\r", k + 1);
    return rest == std::string::npos || text[rest] == '#';
}

// One line of a parameter file: "Name value", '#' starting a comment. A
// value refused names the line, as an unknown name does.
int read_param_line(ZTRenv *env, const char *filename, std::string line, size_t lineno) {
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') return 0;
    size_t e = line.find_first_of(" \t\r#", b);
    std::string name = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    int id = find_param(name.c_str());
    if (id < 0)
        return set_error(env, ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter '%s' on line %zu of '%s'", name.c_str(),
                         lineno, filename);
    std::string value;
    size_t vb = e == std::string::npos ? e : line.find_first_not_of(" \t\r", e);
    auto set = [&](const std::string &text) {
        const int rc = set_from_text(env, id, text.c_str());
        if (rc) set_error(env, rc, "%s on line %zu of '%s'", ZTRgeterrormsg(env), lineno, filename);
        return rc;
    };
    if (vb != std::string::npos && line[vb] == '"' && param_def(id).type == ZTR_PARAM_STRING) {
        if (!unquote_param_text(line, vb, value))
            return set_error(env, ZTR_ERROR_FILE_READ, "Invalid quoted value for parameter %s on line %zu of '%s'",
                             param_def(id).name, lineno, filename);
        return set(value);
    }
    if (vb != std::string::npos && line[vb] != '#') {
        value = line.substr(vb, line.find('#', vb) - vb);
        while (!value.empty() && std::isspace((unsigned char) value.back())) value.pop_back();
    }
    if (value.empty() && param_def(id).type != ZTR_PARAM_STRING)
        return set_error(env, ZTR_ERROR_FILE_READ, "Missing value for parameter %s on line %zu of '%s'",
                         param_def(id).name, lineno, filename);
    return set(value);
}

// Applies the lines to a silent copy of the env's settings: 0 when every
// line is taken, else the error (naming its line) set on `env`, which is
// left as it was.
int try_param_lines(ZTRenv *env, const char *filename, const std::vector<std::string> &lines) {
    ZTRenv *trial = new_child_env(env);
    if (!trial) return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    trial->logcb = nullptr;
    trial->logcbdata = nullptr;
    trial->logfile.reset();
    int rc = 0;
    for (size_t k = 0; k < lines.size() && !rc; ++k) {
        // The trial says nothing, whatever the lines set.
        trial->params.num[P_OutputFlag] = 0;
        trial->params.num[P_LogToConsole] = 0;
        if ((rc = read_param_line(trial, filename, lines[k], k + 1))) set_error(env, rc, "%s", ZTRgeterrormsg(trial));
    }
    free_child_env(trial);
    return rc;
}

}  // namespace
}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRreadparams(ZTRenv *env, const char *filename) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!filename) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    // A file is applied whole or not at all: read through, then tried on a
    // copy of the settings, then applied.
    LineReader in;
    std::string line;
    std::vector<std::string> lines;
    if (in.open(filename))
        while (in.next(line)) lines.push_back(line);
    if (!in.error().empty()) return set_error(env, ZTR_ERROR_FILE_READ, "%s", in.error().c_str());
    if (int rc = try_param_lines(env, filename, lines)) return rc;
    for (size_t k = 0; k < lines.size(); ++k)
        if (int rc = read_param_line(env, filename, lines[k], k + 1)) return rc;
    return 0;
}

ZTR_API int ZTRwriteparams(ZTRenv *env, const char *filename) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!filename) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    // One setting per line: a value that holds a line break would be read
    // back as settings of its own.
    for (int id = 0; id < P_COUNT; ++id) {
        const ParamDef &d = param_def(id);
        if (d.type == ZTR_PARAM_STRING && !d.secret && str_param(env, id).find_first_of("\r\n") != std::string::npos)
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT,
                             "Parameter %s holds a line break, which a parameter file cannot carry", d.name);
    }
    // Written beside the file and put in its place once complete.
    OutFile out(env, filename);
    if (!out.is_open()) return out.open_error();
    out.puts("# Parameter settings\n");
    for (int id = 0; id < P_COUNT; ++id) {
        const ParamDef &d = param_def(id);
        if (d.secret) continue;  // credentials are never written out
        if (d.type == ZTR_PARAM_STRING) {
            if (str_param(env, id) != d.sdflt)
                out.printf("%s %s\n", d.name, param_file_text(str_param(env, id)).c_str());
        } else if (env->params.num[id] != d.dflt) {
            out.printf("%s %s\n", d.name, fmt_num(d.type, env->params.num[id]).c_str());
        }
    }
    return out.finish();
}

ZTR_API int ZTRwritetunelog(ZTRmodel *model, int i, const char *filename) {
    if (int rc = check_model(model)) return rc;
    if (!filename) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    SolveState &s = solve_state(model);
    if (i < 0 || i >= (int) s.tune_results.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Tuning result %d does not exist (%zu results)", i,
                         s.tune_results.size());
    ZTRenv *tmp = new_child_env(model->env);
    if (!tmp) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    tmp->params = s.tune_results[(size_t) i];
    tmp->logcb = nullptr;
    tmp->logcbdata = nullptr;
    tmp->logfile.reset();
    int rc = ZTRwriteparams(tmp, filename);
    if (rc) set_error(model, rc, "%s", ZTRgeterrormsg(tmp));
    free_child_env(tmp);
    return rc;
}

}  // extern "C"
