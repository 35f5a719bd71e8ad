// The MPS writer, and the titles written into every text file the library
// makes (model, start, hint, priority, basis and solution files).
//
// Every column keeps its type, bounds and cost whatever rows it is in: each
// column is written with at least one entry, integer markers enclose only
// integer columns, and an integer column always has a bound line (a reader
// takes an integer column without one as binary). Where the standard
// sections cannot tell a binary column from an integer one (a binary fixed
// by its bounds, an integer column in [0, 1]), a comment line "*ZTRTYPES
// <column> <B|I>" says which it is, so that the file stays one every MPS
// reader takes. Data lines follow the fixed-column layout (field 1 in
// columns 2-3, names from column 5). Quadratic constraints are rows of the
// ROWS section with their linear part in COLUMNS and their quadratic part
// in a QCMATRIX section: the full symmetric matrix Q of x'Qx, without a
// factor 1/2. SOS constraints have the standard SOS section
// (genconstr_files.cpp).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/HighsModel.h"
#include "files/file_io.hpp"
#include "files/file_names.hpp"
#include "store/internal.hpp"

namespace ztr {

std::string file_title(const std::string &s) {
    std::string t = s;
    for (char &c : t)
        if ((unsigned char) c < ' ' || (unsigned char) c == 127) c = '_';
    return t;
}

namespace {

std::string mps_num(double v) {
    if (v >= kHighsInf) return "1e+100";
    if (v <= -kHighsInf) return "-1e+100";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A name for a set (objective row, RHS, bounds, markers) that is none of the
// given names: a reader may take a set name for a row or column name.
std::string unused_name(const std::string &base, const std::unordered_set<std::string> &names) {
    std::string n = base;
    for (int k = 1; names.count(n); ++k) n = base + std::to_string(k);
    return n;
}

}  // namespace

int write_mps(ZTRmodel *m, const HighsModel &hm, const char *filename, bool gzip) {
    const ModelData &d = m->data;
    const HighsLp &lp = hm.lp_;
    const QConstrData &qc = d.qconstrs;
    size_t nv = (size_t) lp.num_col_, nc = (size_t) lp.num_row_, nq = qc.size();

    // Names by the rule of every file (file_names.hpp); the quadratic rows
    // are rows of the file too, after the linear ones.
    std::vector<std::string> cn = file_names(d, false), rn = file_names(d, true), qn;
    for (size_t k = 0; k < nq; ++k)
        qn.push_back(k < qc.name.size() && !qc.name[k].empty() ? qc.name[k] : "QC" + std::to_string(k));
    std::unordered_set<std::string> row_taken(rn.begin(), rn.end());
    legalize_names(qn, NameKind::row, row_taken);
    rn.insert(rn.end(), qn.begin(), qn.end());
    std::unordered_set<std::string> all(cn.begin(), cn.end());
    all.insert(rn.begin(), rn.end());
    const std::string obj = unused_name("OBJ", all), rhs = unused_name("RHS", all), rng = unused_name("RNG", all),
                      bnd = unused_name("BND", all), mark = unused_name("MARKER", all);

    // The sections of general constraints are made first: a model they
    // cannot be written for leaves the target alone.
    std::string sections;
    if (!model_sections_text(d, cn, sections))
        return set_error(m, ZTR_ERROR_FILE_WRITE,
                         "A general or nonlinear constraint refers to a removed variable; file '%s' is not written",
                         filename);
    // A reader keeps no longer line of these sections: a constraint that
    // needs one is not written rather than written unreadable.
    for (size_t at = 0, end; at < sections.size(); at = end + 1) {
        end = sections.find('\n', at);
        if (end == std::string::npos) end = sections.size();
        if (end - at > kMaxSectionLine)
            return set_error(m, ZTR_ERROR_FILE_WRITE,
                             "A general or nonlinear constraint takes more than %zu bytes in one line; file '%s' is "
                             "not written",
                             kMaxSectionLine, filename);
    }
    OutFile out(m, filename, gzip);
    if (!out.is_open()) return out.open_error();

    std::string text;
    // One data line: field 1 (a row or bound type, or none) in columns 2-3,
    // the other fields from column 5 on.
    auto field_line = [&](const char *type, std::initializer_list<std::string> words) {
        text += ' ';
        text += type;
        text.append(3 - std::strlen(type), ' ');
        bool first = true;
        for (const auto &w : words) {
            if (!first) text += ' ';
            first = false;
            text += w;
        }
        text += '\n';
        if (text.size() >= (1u << 16)) {
            out.puts(text);
            text.clear();
        }
    };
    auto line = [&](std::initializer_list<std::string> words) { field_line("", words); };

    text += "NAME " + file_title(d.name) + "\n";
    if (lp.sense_ == ObjSense::kMaximize) text += "OBJSENSE\n    MAX\n";
    text += "ROWS\n";
    field_line("N", {obj});
    for (size_t i = 0; i < nc; ++i) {
        double lo = lp.row_lower_[i], hi = lp.row_upper_[i];
        field_line(lo == hi ? "E" : (lo > -kHighsInf && hi >= kHighsInf) ? "G" : "L", {rn[i]});
    }
    for (size_t k = 0; k < nq; ++k)
        field_line(qc.sense[k] == ZTR_EQUAL ? "E" : qc.sense[k] == ZTR_GREATER_EQUAL ? "G" : "L", {rn[nc + k]});

    // Linear parts of the quadratic rows, by column.
    std::vector<std::vector<std::pair<size_t, double>>> qlin(nv);
    for (size_t k = 0; k < nq; ++k) {
        std::map<int, double> sum;
        for (size_t e = 0; e < qc.lin[k].size(); ++e) sum[qc.lin[k].ind[e]] += qc.lin[k].val[e];
        for (auto &p : sum)
            if (p.second != 0.0 && p.first >= 0 && (size_t) p.first < nv)
                qlin[(size_t) p.first].push_back({nc + k, p.second});
    }

    text += "COLUMNS\n";
    HighsSparseMatrix a = lp.a_matrix_;
    a.ensureColwise();
    bool anyint = !lp.integrality_.empty();
    auto htype = [&](size_t j) { return anyint ? lp.integrality_[j] : HighsVarType::kContinuous; };
    bool in_int = false;
    int markers = 0;
    for (size_t j = 0; j < nv; ++j) {
        bool is_int = htype(j) == HighsVarType::kInteger;
        if (is_int != in_int) {
            line({mark + std::to_string(markers++), "'MARKER'", is_int ? "'INTORG'" : "'INTEND'"});
            in_int = is_int;
        }
        bool any = false;
        if (lp.col_cost_[j] != 0.0) {
            line({cn[j], obj, mps_num(lp.col_cost_[j])});
            any = true;
        }
        for (HighsInt k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            line({cn[j], rn[(size_t) a.index_[(size_t) k]], mps_num(a.value_[(size_t) k])});
            any = true;
        }
        for (auto &e : qlin[j]) {
            line({cn[j], rn[e.first], mps_num(e.second)});
            any = true;
        }
        // A column without entries is still a column of the model.
        if (!any) line({cn[j], obj, "0"});
    }
    if (in_int) line({mark + std::to_string(markers++), "'MARKER'", "'INTEND'"});

    text += "RHS\n";
    if (lp.offset_ != 0.0) line({rhs, obj, mps_num(-lp.offset_)});
    for (size_t i = 0; i < nc; ++i) {
        double lo = lp.row_lower_[i], hi = lp.row_upper_[i];
        double r = (lo == hi || hi >= kHighsInf) ? lo : hi;
        // A free row is a <= row with an infinite right-hand side.
        if (lo <= -kHighsInf && hi >= kHighsInf) r = ZTR_INFINITY;
        if (r != 0.0) line({rhs, rn[i], mps_num(r)});
    }
    for (size_t k = 0; k < nq; ++k)
        if (qc.rhs[k] != 0.0) line({rhs, rn[nc + k], mps_num(qc.rhs[k])});

    bool ranges = false;
    for (size_t i = 0; i < nc; ++i) {
        double lo = lp.row_lower_[i], hi = lp.row_upper_[i];
        if (lo == hi || lo <= -kHighsInf || hi >= kHighsInf) continue;
        if (!ranges) text += "RANGES\n";
        ranges = true;
        line({rng, rn[i], mps_num(hi - lo)});
    }

    // Binary columns are named as such where their bounds say so; the
    // others are told apart in ZTRTYPES.
    std::vector<std::pair<size_t, char>> types;
    text += "BOUNDS\n";
    for (size_t j = 0; j < nv; ++j) {
        double lb = lp.col_lower_[j], ub = lp.col_upper_[j];
        HighsVarType t = htype(j);
        char vt = j < d.vars.size() ? d.vars.vtype[j] : ZTR_CONTINUOUS;
        if (t == HighsVarType::kInteger) {
            bool zero_one = lb == 0.0 && ub == 1.0;
            if (zero_one != (vt == ZTR_BINARY)) types.push_back({j, vt == ZTR_BINARY ? 'B' : 'I'});
            if (zero_one) {
                field_line("BV", {bnd, cn[j]});
                continue;
            }
        }
        if (t == HighsVarType::kSemiContinuous || t == HighsVarType::kSemiInteger) {
            if (lb <= -kHighsInf) field_line("MI", {bnd, cn[j]});
            else if (lb != 0.0) field_line("LO", {bnd, cn[j], mps_num(lb)});
            field_line(t == HighsVarType::kSemiInteger ? "SI" : "SC", {bnd, cn[j], mps_num(ub)});
            continue;
        }
        if (lb == ub) {
            field_line("FX", {bnd, cn[j], mps_num(lb)});
        } else if (lb <= -kHighsInf && ub >= kHighsInf) {
            field_line("FR", {bnd, cn[j]});
        } else {
            if (lb <= -kHighsInf) field_line("MI", {bnd, cn[j]});
            else if (lb != 0.0) field_line("LO", {bnd, cn[j], mps_num(lb)});
            if (ub < kHighsInf) field_line("UP", {bnd, cn[j], mps_num(ub)});
            // An integer column needs a bound line, or it reads as binary.
            else if (t == HighsVarType::kInteger && lb == 0.0) field_line("PL", {bnd, cn[j]});
        }
    }

    const HighsHessian &h = hm.hessian_;
    bool quad = false;
    for (double v : h.value_) quad = quad || v != 0.0;
    if (quad) {
        // The Hessian's lower triangle, as (column, row) pairs.
        text += "QUADOBJ\n";
        for (HighsInt j = 0; j < h.dim_; ++j)
            for (HighsInt k = h.start_[(size_t) j]; k < h.start_[(size_t) j + 1]; ++k)
                if (h.value_[(size_t) k] != 0.0)
                    line({cn[(size_t) j], cn[(size_t) h.index_[(size_t) k]], mps_num(h.value_[(size_t) k])});
    }
    for (size_t k = 0; k < nq; ++k) {
        std::map<std::pair<int, int>, double> q;
        const QTerms &t = qc.quad[k];
        for (size_t e = 0; e < t.size(); ++e)
            q[{std::min(t.row[e], t.col[e]), std::max(t.row[e], t.col[e])}] += t.val[e];
        text += "QCMATRIX " + rn[nc + k] + "\n";
        for (auto &p : q) {
            int i = p.first.first, j = p.first.second;
            if (p.second == 0.0 || i < 0 || (size_t) j >= nv) continue;
            if (i == j) {
                line({cn[(size_t) i], cn[(size_t) i], mps_num(p.second)});
            } else {
                line({cn[(size_t) i], cn[(size_t) j], mps_num(p.second / 2)});
                line({cn[(size_t) j], cn[(size_t) i], mps_num(p.second / 2)});
            }
        }
    }
    for (auto &t : types) text += std::string(kMpsTypeComment) + " " + cn[t.first] + " " + t.second + "\n";
    text += sections;
    text += "ENDATA\n";
    out.puts(text);
    return out.finish();
}

}  // namespace ztr
