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
#include "engines/highs/highs_inf.hpp"
#include "files/lp_read.hpp"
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

namespace {

// Column j of the file: its bounds, name and type (the library's type
// character is returned).
char lp_column(const lpfile::Column &v, size_t j, HighsLp &lp) {
    lp.col_lower_.push_back(v.lower);
    lp.col_upper_.push_back(v.upper);
    lp.col_names_.push_back(v.name);
    switch (v.type) {
        case lpfile::ColType::Binary:
            // A binary column's bounds lie within [0, 1], as the writers
            // state them.
            lp.integrality_[j] = HighsVarType::kInteger;
            lp.col_lower_[j] = std::max(lp.col_lower_[j], 0.0);
            lp.col_upper_[j] = std::min(lp.col_upper_[j], 1.0);
            return ZTR_BINARY;
        case lpfile::ColType::Integer: lp.integrality_[j] = HighsVarType::kInteger; return ZTR_INTEGER;
        case lpfile::ColType::SemiContinuous: lp.integrality_[j] = HighsVarType::kSemiContinuous; return ZTR_SEMICONT;
        case lpfile::ColType::SemiInteger: lp.integrality_[j] = HighsVarType::kSemiInteger; return ZTR_SEMIINT;
        default: return ZTR_CONTINUOUS;
    }
}

void lp_columns(const lpfile::Model &lpm, HighsLp &lp, LpExtras &ex) {
    size_t nv = lpm.cols.size();
    lp.num_col_ = (HighsInt) nv;
    lp.integrality_.assign(nv, HighsVarType::kContinuous);
    bool anyint = false;
    for (size_t j = 0; j < nv; ++j) {
        char t = lp_column(lpm.cols[j], j, lp);
        anyint = anyint || t != ZTR_CONTINUOUS;
        ex.vtype.push_back(t);
    }
    if (!anyint) lp.integrality_.clear();
}

void lp_objective(const lpfile::Model &lpm, HighsLp &lp, LpExtras &ex) {
    const lpfile::Expr &obj = lpm.objective;
    lp.sense_ = lpm.maximize ? ObjSense::kMaximize : ObjSense::kMinimize;
    lp.offset_ = obj.offset;
    lp.col_cost_.assign(lpm.cols.size(), 0.0);
    for (const auto &t : obj.lin) lp.col_cost_[(size_t) t.col] += t.coef;
    // The objective's bracket holds twice the quadratic part.
    for (const auto &t : obj.quad) {
        ex.qobj.row.push_back(t.col1);
        ex.qobj.col.push_back(t.col2);
        ex.qobj.val.push_back(t.coef / 2);
    }
}

// A row with quadratic terms, with its bounds [lo, hi]; ZTR_ERROR_FILE_READ
// when it has two of them.
int quadratic_row(const lpfile::Expr &e, const std::string &name, double lo, double hi, LpExtras &ex,
                  std::string &err) {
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
        err = "the quadratic row " + name + " has two bounds";
        return ZTR_ERROR_FILE_READ;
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
    return 0;
}

// The linear rows' matrix from their entries (by row, columns ascending).
void row_matrix(const std::vector<std::map<int, double>> &rows, HighsLp &lp) {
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
}

// The rows: quadratic ones into `ex`, linear ones row-wise with repeated
// columns summed.
int lp_rows(const lpfile::Model &lpm, HighsLp &lp, LpExtras &ex, std::string &err) {
    std::vector<std::map<int, double>> rows;
    for (size_t i = 0; i < lpm.rows.size(); ++i) {
        const lpfile::Row &c = lpm.rows[i];
        const lpfile::Expr &e = c.expr;
        double lo = c.lower - e.offset, hi = c.upper - e.offset;
        // Unnamed rows are named by their place, as the engine's reader did.
        std::string name = c.name.empty() ? "HiGHS_R" + std::to_string(i) : c.name;
        if (!e.quad.empty()) {
            if (int rc = quadratic_row(e, name, lo, hi, ex, err)) return rc;
            continue;
        }
        std::map<int, double> r;
        for (const auto &t : e.lin) r[t.col] += t.coef;
        rows.push_back(std::move(r));
        lp.row_lower_.push_back(lo);
        lp.row_upper_.push_back(hi);
        lp.row_names_.push_back(name);
    }
    row_matrix(rows, lp);
    return 0;
}

void lp_sos(const lpfile::Model &lpm, LpExtras &ex) {
    for (const auto &s : lpm.sos) {
        LpExtras::Sos o;
        o.type = s.type;
        for (const auto &e : s.members) {
            o.members.ind.push_back(e.col);
            o.members.val.push_back(e.coef);
        }
        ex.sos.push_back(std::move(o));
    }
}

}  // namespace

int parse_lp_file(const std::string &path, HighsModel &hm, LpExtras &ex, std::string &err) {
    ex = LpExtras();
    lpfile::Model lpm;
    if (int rc = lpfile::parse(path, lpm, err)) return rc;
    HighsLp &lp = hm.lp_;
    lp_columns(lpm, lp, ex);
    lp_objective(lpm, lp, ex);
    if (int rc = lp_rows(lpm, lp, ex, err)) return rc;
    lp_sos(lpm, ex);
    return 0;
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

// The model's columns by name; a name two columns share maps to -1.
std::unordered_map<std::string, int> columns_by_name(const VarData &vars) {
    std::unordered_map<std::string, int> cols;
    for (size_t j = 0; j < vars.size(); ++j) {
        auto ins = cols.emplace(vars.name[j], (int) j);
        if (!ins.second) ins.first->second = -1;
    }
    return cols;
}

// The name before the line's colon ("name:" or "name :"), if any.
std::string line_name(GenLine &r) {
    std::string name;
    if (!r.at_end() && r.w[0].size() > 1 && r.w[0].back() == ':') {
        name = r.w[0].substr(0, r.w[0].size() - 1);
        r.pos = 1;
    } else if (r.w.size() > 1 && r.w[1] == ":") {
        name = r.w[0];
        r.pos = 2;
    }
    return name;
}

// The terms of an indicator's row up to its sense, each a coefficient (a
// product of signs and numbers) and a column; false for other words.
bool indicator_terms(GenLine &r, std::vector<int> &ind, std::vector<double> &val, char &sense, bool &pending) {
    double coef = 1.0;
    pending = false;
    sense = 0;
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
            return false;
        }
    }
    return true;
}

// Indicator: b = v -> terms sense rhs, from the word after "b = v". False
// for a line that is not one; otherwise `rc` is the adder's.
bool add_indicator(ZTRmodel *m, GenLine &r, const std::string &name, int binvar, double binval, int &rc) {
    if ((binval != 0.0 && binval != 1.0) || !r.word("->")) return false;
    std::vector<int> ind;
    std::vector<double> val;
    bool pending;
    char sense;
    if (!indicator_terms(r, ind, val, sense, pending)) return false;
    double rhs = 0.0, sign = 1.0;
    if (!r.at_end() && (r.w[r.pos] == "+" || r.w[r.pos] == "-")) sign = r.w[r.pos++] == "-" ? -1.0 : 1.0;
    if (!sense || pending || !r.number(rhs) || !r.at_end()) return false;
    rc = ZTRaddgenconstrIndicator(m, name.c_str(), binvar, (int) binval, (int) ind.size(), ind.data(), val.data(),
                                  sense, sign * rhs);
    return true;
}

// A function constraint: res = KIND ( arguments ), from the word after
// "res =". False for a line that is not one; otherwise `rc` is the adder's.
bool add_function(ZTRmodel *m, GenLine &r, const std::string &name, int res, int &rc) {
    if (r.at_end()) return false;
    std::string kind = r.w[r.pos++];
    for (char &c : kind) c = (char) std::toupper((unsigned char) c);
    if (!r.word("(")) return false;
    std::vector<int> ind;
    double constant = NAN;
    bool first = true;
    while (!r.word(")")) {
        if (!first && !r.word(",")) return false;
        first = false;
        int j;
        double v;
        if (r.column(j)) ind.push_back(j);
        else if (std::isnan(constant) && (kind == "MAX" || kind == "MIN") && r.number(v)) constant = v;
        else return false;
    }
    if (!r.at_end()) return false;
    const char *nm = name.c_str();
    int n = (int) ind.size();
    if (kind == "MAX") {
        rc = ZTRaddgenconstrMax(m, nm, res, n, ind.data(), std::isnan(constant) ? -ZTR_INFINITY : constant);
    } else if (kind == "MIN") {
        rc = ZTRaddgenconstrMin(m, nm, res, n, ind.data(), std::isnan(constant) ? ZTR_INFINITY : constant);
    } else if (kind == "ABS") {
        if (n != 1) return false;
        rc = ZTRaddgenconstrAbs(m, nm, res, ind[0]);
    } else if (kind == "AND") {
        rc = ZTRaddgenconstrAnd(m, nm, res, n, ind.data());
    } else if (kind == "OR") {
        rc = ZTRaddgenconstrOr(m, nm, res, n, ind.data());
    } else {
        return false;
    }
    return true;
}

}  // namespace

int add_lp_general(ZTRmodel *m, const LpExtras::Gen &g, const char *filename) {
    const std::unordered_map<std::string, int> cols = columns_by_name(m->data.vars);
    GenLine r{g.words, cols};
    const std::string name = line_name(r);
    int res;
    double binval;
    int rc = 0;
    const bool taken =
        r.column(res) && r.word("=") &&
        (r.number(binval) ? add_indicator(m, r, name, res, binval, rc) : add_function(m, r, name, res, rc));
    if (!taken)
        return set_error(m, ZTR_ERROR_FILE_READ, "Invalid general constraint on line %d of '%s'", g.lineno, filename);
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
