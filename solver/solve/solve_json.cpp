// The solution of the last solve as a JSON text (ZTRgetjsonsolution).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "solve/solve_run.hpp"

using namespace ztr;

namespace {

// Appends `s` to `out` as a JSON string.
void json_string(std::string &out, const std::string &s) {
    out += '"';
    // Reading bytes as unsigned keeps those from 0x80 up, such as parts of UTF-8 characters, out
    // of the `c < 0x20` case, so they pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += (char) c;
                }
        }
    }
    out += '"';
}

// Appends `v` as a JSON number, clamped to plus or minus ZTR_INFINITY. NaN has no JSON form
// either: it fails `v < 0` and so comes out as the positive value.
void json_number(std::string &out, double v) {
    if (!std::isfinite(v) || std::fabs(v) >= ZTR_INFINITY) {
        // JSON has no infinity; the library's infinity value stands for it.
        v = v < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    }
    char buf[32];
    // 17 significant digits let a reader recover the same double: 0.1 is written as
    // 0.10000000000000001. The longest result, with sign, point and exponent, is 24 characters.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

}  // namespace

extern "C" {

// Builds the whole text in a string, then hands the caller a malloc'd, null-terminated copy that
// the caller owns. Once the two argument checks pass, `*bufferP` stays null on every error return.
ZTR_API int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP) {
    if (int rc = check_model(model)) return rc;
    if (!bufferP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output argument is NULL");
    *bufferP = nullptr;
    if (int rc = check_not_busy(model)) return rc;
    // Must precede the lines below, which dereference `model->solve` without testing it.
    if (!has_result(model)) return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "No solution available");
    const EngineResult &r = model->solve->res;
    const bool detail = int_param(model->env, P_JSONSolDetail) > 0;
    // Has to run before the "Constrs" loop reads `s.slack`.
    if (detail) measure_result(model);  // the slacks
    std::string out = "{\"SolutionInfo\": {\"Status\": " + std::to_string(r.status);
    out += ", \"Runtime\": ";
    json_number(out, r.runtime);
    out += ", \"SolCount\": " + std::to_string(r.solcount);
    if (r.has_solution) {
        out += ", \"ObjVal\": ";
        json_number(out, r.objval);
        if (r.is_mip) {
            out += ", \"ObjBound\": ";
            json_number(out, r.objbound);
            out += ", \"MIPGap\": ";
            json_number(out, r.mipgap);
        }
    }
    out += "}";
    // Without a solution the text ends after "SolutionInfo", with no "Vars" or "Constrs" key.
    if (r.has_solution) {
        out += ", \"Vars\": [";
        const auto &names = model->data.vars.name;
        for (size_t j = 0; j < r.x.size(); j++) {
            if (j) out += ", ";
            out += "{\"VarName\": ";
            // An unnamed column is called by its zero-based index, so the third one becomes C2.
            std::string nm =
                j < names.size() && !names[j].empty() ? names[j] : std::string("C").append(std::to_string(j));
            json_string(out, nm);
            out += ", \"X\": ";
            json_number(out, r.x[j]);
            if (detail && r.has_duals && j < r.rc.size()) {
                out += ", \"RC\": ";
                json_number(out, r.rc[j]);
            }
            out += "}";
        }
        out += "]";
        // With JSONSolDetail the linear constraints come too.
        if (detail) {
            const SolveState &s = *model->solve;
            const auto &cn = model->data.constrs.name;
            out += ", \"Constrs\": [";
            for (size_t i = 0; i < model->data.constrs.size(); i++) {
                if (i) out += ", ";
                out += "{\"ConstrName\": ";
                json_string(out, i < cn.size() && !cn[i].empty() ? cn[i] : std::string("R").append(std::to_string(i)));
                // Slack and Pi are tested row by row: a row past the end of either array loses
                // that key but keeps its entry.
                if (i < s.slack.size()) {
                    out += ", \"Slack\": ";
                    json_number(out, s.slack[i]);
                }
                if (r.has_duals && i < r.pi.size()) {
                    out += ", \"Pi\": ";
                    json_number(out, r.pi[i]);
                }
                out += "}";
            }
            out += "]";
        }
    }
    out += "}";
    // The extra byte holds the terminator, which the memcpy takes along from `c_str()`.
    char *buf = static_cast<char *>(std::malloc(out.size() + 1));
    if (!buf) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(buf, out.c_str(), out.size() + 1);
    *bufferP = buf;
    return 0;
}

}  // extern "C"
