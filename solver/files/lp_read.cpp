// The LP reader: the LP parser (lp_parse.cpp) gives the file's content, which
// is taken over here into the engine's model and, for what the engine itself
// cannot hold (binary columns told apart from integer ones, quadratic
// constraints, SOS constraints), into the extras.
// General constraints are taken out of the text before the parser sees it,
// one per line, words separated by blanks:
//
//   [name:] b = 1 -> 2 x + 3 y <= 4            (among the rows)
//   General Constraints
//   [name:] r = MAX ( x , y , 2.5 )            (MIN alike; the number is optional)
//   [name:] r = ABS ( x )
//   [name:] r = AND ( b1 , b2 )                (OR alike)
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/HighsModel.h"
#include "files/file_io.hpp"
#include "engines/highs_inf.hpp"
#include "store/internal.hpp"
#include "files/lp_parse.hpp"

namespace ztr {

namespace {

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace((unsigned char) line[i])) i++;
        size_t j = i;
        while (j < line.size() && !std::isspace((unsigned char) line[j])) j++;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A line without its comment ('\' to the end).
std::string uncommented(const std::string &line) { return line.substr(0, line.find('\\')); }

bool gc_header(const std::vector<std::string> &w) {
    return w.size() == 2 && lower(w[0]) == "general" && lower(w[1]) == "constraints";
}

// Whether a line starts a section of the parser's (it ends ours).
bool parser_section(const std::vector<std::string> &w) {
    if (w.empty()) return false;
    std::string f = lower(w[0]);
    return lpfile::section_words().count(f) || f == "subject" || f == "such" || f == "semi-continuous";
}

}  // namespace

bool LpGeneralLines::take(const std::string &line, int lineno) {
    std::string u = uncommented(line);
    std::vector<std::string> w = words(u);
    if (gc_header(w)) {
        section_ = true;
        return true;
    }
    if (section_ && parser_section(w)) section_ = false;
    const bool ours = (section_ && !w.empty()) || u.find("->") != std::string::npos;
    if (ours) lines.push_back({lineno, std::move(w)});
    return ours;
}

bool parse_lp_file(const std::string &path, HighsModel &hm, LpExtras &ex, std::string &why) {
    ex = LpExtras();
    lpfile::Model lpm;
    if (!lpfile::parse(path, lpm, why)) return false;
    HighsLp &lp = hm.lp_;
    size_t nv = lpm.cols.size();
    lp.num_col_ = (HighsInt) nv;
    lp.integrality_.assign(nv, HighsVarType::kContinuous);
    bool anyint = false;
    for (size_t j = 0; j < nv; ++j) {
        const lpfile::Column &v = lpm.cols[j];
        lp.col_lower_.push_back(v.lower);
        lp.col_upper_.push_back(v.upper);
        lp.col_names_.push_back(v.name);
        char t = ZTR_CONTINUOUS;
        switch (v.type) {
            case lpfile::ColType::Binary:
                // A binary column's bounds lie within [0, 1], as the writers
                // state them.
                lp.integrality_[j] = HighsVarType::kInteger;
                lp.col_lower_[j] = std::max(lp.col_lower_[j], 0.0);
                lp.col_upper_[j] = std::min(lp.col_upper_[j], 1.0);
                t = ZTR_BINARY;
                break;
            case lpfile::ColType::Integer:
                lp.integrality_[j] = HighsVarType::kInteger;
                t = ZTR_INTEGER;
                break;
            case lpfile::ColType::SemiContinuous:
                lp.integrality_[j] = HighsVarType::kSemiContinuous;
                t = ZTR_SEMICONT;
                break;
            case lpfile::ColType::SemiInteger:
                lp.integrality_[j] = HighsVarType::kSemiInteger;
                t = ZTR_SEMIINT;
                break;
            default: break;
        }
        anyint = anyint || t != ZTR_CONTINUOUS;
        ex.vtype.push_back(t);
    }
    if (!anyint) lp.integrality_.clear();

    const lpfile::Expr &obj = lpm.objective;
    lp.sense_ = lpm.maximize ? ObjSense::kMaximize : ObjSense::kMinimize;
    lp.offset_ = obj.offset;
    lp.col_cost_.assign(nv, 0.0);
    for (const auto &t : obj.lin) lp.col_cost_[(size_t) t.col] += t.coef;
    // The objective's bracket holds twice the quadratic part.
    for (const auto &t : obj.quad) {
        ex.qobj.row.push_back(t.col1);
        ex.qobj.col.push_back(t.col2);
        ex.qobj.val.push_back(t.coef / 2);
    }

    // Linear rows, row-wise with repeated columns summed.
    std::vector<std::map<int, double>> rows;
    for (size_t i = 0; i < lpm.rows.size(); ++i) {
        const lpfile::Row &c = lpm.rows[i];
        const lpfile::Expr &e = c.expr;
        double lo = c.lower - e.offset, hi = c.upper - e.offset;
        // Unnamed rows are named by their place, as the engine's reader did.
        std::string name = c.name.empty() ? "HiGHS_R" + std::to_string(i) : c.name;
        if (!e.quad.empty()) {
            LpExtras::QRow q;
            q.name = name;
            if (lo == hi) {
                q.sense = ZTR_EQUAL;
                q.rhs = lo;
            } else if (std::isinf(hi)) {
                q.sense = ZTR_GREATER_EQUAL;
                q.rhs = lo;
            } else if (std::isinf(lo)) {
                q.sense = ZTR_LESS_EQUAL;
                q.rhs = hi;
            } else {
                why = "the quadratic row " + name + " has two bounds";
                return false;
            }
            for (const auto &t : e.lin) {
                q.lin.ind.push_back(t.col);
                q.lin.val.push_back(t.coef);
            }
            for (const auto &t : e.quad) {
                q.quad.row.push_back(t.col1);
                q.quad.col.push_back(t.col2);
                q.quad.val.push_back(t.coef);
            }
            ex.qrows.push_back(std::move(q));
            continue;
        }
        std::map<int, double> r;
        for (const auto &t : e.lin) r[t.col] += t.coef;
        rows.push_back(std::move(r));
        lp.row_lower_.push_back(lo);
        lp.row_upper_.push_back(hi);
        lp.row_names_.push_back(name);
    }
    lp.num_row_ = (HighsInt) rows.size();
    HighsSparseMatrix &a = lp.a_matrix_;
    a.format_ = MatrixFormat::kRowwise;
    a.num_col_ = lp.num_col_;
    a.num_row_ = lp.num_row_;
    a.start_.assign(1, 0);
    a.index_.clear();
    a.value_.clear();
    for (const auto &r : rows) {
        for (const auto &e : r)
            if (e.second != 0.0) {
                a.index_.push_back(e.first);
                a.value_.push_back(e.second);
            }
        a.start_.push_back((HighsInt) a.index_.size());
    }
    a.ensureColwise();

    for (const auto &s : lpm.sos) {
        LpExtras::Sos o;
        o.type = s.type;
        for (const auto &e : s.members) {
            o.members.ind.push_back(e.col);
            o.members.val.push_back(e.coef);
        }
        ex.sos.push_back(std::move(o));
    }
    return true;
}

namespace {

// Reads the words of one general constraint line.
struct GenLine {
    const std::vector<std::string> &w;
    const std::unordered_map<std::string, int> &cols;
    size_t pos = 0;
    bool at_end() const { return pos >= w.size(); }
    bool word(const char *s) {
        if (at_end() || w[pos] != s) return false;
        pos++;
        return true;
    }
    static bool is_number(const std::string &t, double &v) {
        char *end = nullptr;
        v = std::strtod(t.c_str(), &end);
        return !t.empty() && end && *end == '\0' && !std::isnan(v);
    }
    bool number(double &v) { return !at_end() && is_number(w[pos], v) && ++pos; }
    bool column(int &j) {
        if (at_end()) return false;
        auto it = cols.find(w[pos]);
        if (it == cols.end() || it->second < 0) return false;
        j = it->second;
        pos++;
        return true;
    }
};

}  // namespace

int add_lp_general(ZTRmodel *m, const LpExtras::Gen &g, const char *filename) {
    std::unordered_map<std::string, int> cols;
    for (size_t j = 0; j < m->data.vars.size(); ++j) {
        auto ins = cols.emplace(m->data.vars.name[j], (int) j);
        if (!ins.second) ins.first->second = -1;
    }
    GenLine r{g.words, cols};
    std::string name;
    if (!r.at_end() && r.w[0].size() > 1 && r.w[0].back() == ':') {
        name = r.w[0].substr(0, r.w[0].size() - 1);
        r.pos = 1;
    } else if (r.w.size() > 1 && r.w[1] == ":") {
        name = r.w[0];
        r.pos = 2;
    }
    auto invalid = [&]() {
        return set_error(m, ZTR_ERROR_FILE_READ, "Invalid general constraint on line %d of '%s'", g.lineno, filename);
    };
    int res;
    if (!r.column(res) || !r.word("=")) return invalid();
    int rc = 0;
    double binval;
    if (r.number(binval)) {
        // Indicator: b = v -> terms sense rhs.
        if ((binval != 0.0 && binval != 1.0) || !r.word("->")) return invalid();
        std::vector<int> ind;
        std::vector<double> val;
        double coef = 1.0;
        bool pending = false;
        char sense = 0;
        while (!r.at_end() && !sense) {
            const std::string &t = r.w[r.pos];
            double v;
            int j;
            if (t == "<=" || t == "=<" || t == "<") sense = ZTR_LESS_EQUAL;
            else if (t == ">=" || t == "=>" || t == ">") sense = ZTR_GREATER_EQUAL;
            else if (t == "=") sense = ZTR_EQUAL;
            if (sense) {
                r.pos++;
            } else if (t == "+" || t == "-") {
                coef *= t == "-" ? -1.0 : 1.0;
                pending = true;
                r.pos++;
            } else if (r.number(v)) {
                coef *= v;
                pending = true;
            } else if (r.column(j)) {
                ind.push_back(j);
                val.push_back(coef);
                coef = 1.0;
                pending = false;
            } else {
                return invalid();
            }
        }
        double rhs = 0.0, sign = 1.0;
        if (!r.at_end() && (r.w[r.pos] == "+" || r.w[r.pos] == "-")) sign = r.w[r.pos++] == "-" ? -1.0 : 1.0;
        if (!sense || pending || !r.number(rhs) || !r.at_end()) return invalid();
        rc = ZTRaddgenconstrIndicator(m, name.c_str(), res, (int) binval, (int) ind.size(), ind.data(), val.data(),
                                      sense, sign * rhs);
    } else {
        if (r.at_end()) return invalid();
        std::string kind = r.w[r.pos++];
        for (char &c : kind) c = (char) std::toupper((unsigned char) c);
        if (!r.word("(")) return invalid();
        std::vector<int> ind;
        double constant = NAN;
        bool first = true;
        while (!r.word(")")) {
            if (!first && !r.word(",")) return invalid();
            first = false;
            int j;
            double v;
            if (r.column(j)) ind.push_back(j);
            else if (std::isnan(constant) && (kind == "MAX" || kind == "MIN") && r.number(v)) constant = v;
            else return invalid();
        }
        if (!r.at_end()) return invalid();
        const char *nm = name.c_str();
        int n = (int) ind.size();
        if (kind == "MAX") {
            rc = ZTRaddgenconstrMax(m, nm, res, n, ind.data(), std::isnan(constant) ? -ZTR_INFINITY : constant);
        } else if (kind == "MIN") {
            rc = ZTRaddgenconstrMin(m, nm, res, n, ind.data(), std::isnan(constant) ? ZTR_INFINITY : constant);
        } else if (kind == "ABS") {
            if (n != 1) return invalid();
            rc = ZTRaddgenconstrAbs(m, nm, res, ind[0]);
        } else if (kind == "AND") {
            rc = ZTRaddgenconstrAnd(m, nm, res, n, ind.data());
        } else if (kind == "OR") {
            rc = ZTRaddgenconstrOr(m, nm, res, n, ind.data());
        } else {
            return invalid();
        }
    }
    if (rc)
        return set_error(m, rc, "Invalid general constraint on line %d of '%s': %s", g.lineno, filename,
                         ZTRgetmerrormsg(m));
    return 0;
}

int apply_lp_extras(ZTRmodel *m, const LpExtras &ex, const char *filename) {
    VarData &v = m->data.vars;
    for (size_t j = 0; j < ex.vtype.size() && j < v.size(); ++j) v.vtype[j] = ex.vtype[j];
    m->data.qobj = ex.qobj;
    normalize_q(m->data.qobj);
    for (const auto &q : ex.qrows) {
        std::vector<int> li = q.lin.ind, qr = q.quad.row, qc = q.quad.col;
        std::vector<double> lv = q.lin.val, qv = q.quad.val;
        if (int rc = ZTRaddqconstr(m, (int) li.size(), li.data(), lv.data(), (int) qr.size(), qr.data(), qc.data(),
                                   qv.data(), q.sense, q.rhs, q.name.c_str()))
            return set_error(m, rc, "Invalid quadratic constraint '%s' in '%s': %s", q.name.c_str(), filename,
                             ZTRgetmerrormsg(m));
    }
    for (const auto &s : ex.sos) {
        std::vector<int> ind = s.members.ind;
        std::vector<double> w = s.members.val;
        int t = s.type, beg = 0;
        if (int rc = ZTRaddsos(m, 1, (int) ind.size(), &t, &beg, ind.data(), w.data()))
            return set_error(m, rc, "Invalid SOS constraint in '%s': %s", filename, ZTRgetmerrormsg(m));
    }
    for (const auto &g : ex.gen)
        if (int rc = add_lp_general(m, g, filename)) return rc;
    return ZTRupdatemodel(m);
}

}  // namespace ztr
