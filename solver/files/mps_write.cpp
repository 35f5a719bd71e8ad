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
#include "files/genconstr_files.hpp"
#include "files/mps_write.hpp"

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

// The names of a file's columns, rows (the quadratic ones after the linear
// ones) and sets.
struct MpsNames {
    std::vector<std::string> cols, rows;
    std::string obj, rhs, rng, bnd, mark;
};

// Names by the rule of every file (file_names.hpp); the quadratic rows are
// rows of the file too, after the linear ones.
MpsNames mps_names(const ModelData &d) {
    const QConstrData &qc = d.qconstrs;
    MpsNames n;
    n.cols = file_names(d, false);
    n.rows = file_names(d, true);
    std::vector<std::string> qn;
    for (size_t k = 0; k < qc.size(); ++k)
        qn.push_back(k < qc.name.size() && !qc.name[k].empty() ? qc.name[k] : "QC" + std::to_string(k));
    std::unordered_set<std::string> row_taken(n.rows.begin(), n.rows.end());
    legalize_names(qn, NameKind::row, row_taken);
    n.rows.insert(n.rows.end(), qn.begin(), qn.end());
    std::unordered_set<std::string> all(n.cols.begin(), n.cols.end());
    all.insert(n.rows.begin(), n.rows.end());
    n.obj = unused_name("OBJ", all);
    n.rhs = unused_name("RHS", all);
    n.rng = unused_name("RNG", all);
    n.bnd = unused_name("BND", all);
    n.mark = unused_name("MARKER", all);
    return n;
}

// A reader keeps no longer line of the general constraints' sections: a
// constraint that needs one is not written rather than written unreadable.
bool section_lines_fit(const std::string &sections) {
    for (size_t at = 0, end; at < sections.size(); at = end + 1) {
        end = sections.find('\n', at);
        if (end == std::string::npos) end = sections.size();
        if (end - at > kMaxSectionLine) return false;
    }
    return true;
}

// The text of an MPS file, handed to the file in blocks.
class MpsText {
public:
    explicit MpsText(OutFile &out) : out_(out) {}
    // Text as it is: a section header or a comment line.
    void add(const std::string &s) { text_ += s; }
    // One data line: field 1 (a row or bound type, or none) in columns 2-3,
    // the other fields from column 5 on.
    void field_line(const char *type, std::initializer_list<std::string> words) {
        text_ += ' ';
        text_ += type;
        text_.append(3 - std::strlen(type), ' ');
        bool first = true;
        for (const auto &w : words) {
            if (!first) text_ += ' ';
            first = false;
            text_ += w;
        }
        text_ += '\n';
        if (text_.size() >= (1u << 16)) {
            out_.puts(text_);
            text_.clear();
        }
    }
    void line(std::initializer_list<std::string> words) { field_line("", words); }
    // Hands on the rest of the text and closes the file.
    int finish() {
        out_.puts(text_);
        return out_.finish();
    }

private:
    OutFile &out_;
    std::string text_;
};

// The sections of an MPS file, one step each, in the order of the file.
class MpsWriter {
public:
    MpsWriter(const ModelData &d, const HighsModel &hm, const MpsNames &names, OutFile &out)
        : d_(d),
          hm_(hm),
          lp_(hm.lp_),
          qc_(d.qconstrs),
          n_(names),
          t_(out),
          nv_((size_t) lp_.num_col_),
          nc_((size_t) lp_.num_row_),
          nq_(qc_.size()) {}

    // Other readers take the SOS section only before the quadratic ones.
    int write(const std::string &sos, const std::string &sections) {
        header_and_rows();
        columns();
        rhs();
        ranges();
        bounds();
        t_.add(sos);
        quadratic_objective();
        for (size_t k = 0; k < nq_; ++k) qcmatrix(k);
        for (auto &t : types_) t_.add(std::string(kMpsTypeComment) + " " + n_.cols[t.first] + " " + t.second + "\n");
        t_.add(sections);
        t_.add("ENDATA\n");
        return t_.finish();
    }

private:
    HighsVarType type(size_t j) const {
        return lp_.integrality_.empty() ? HighsVarType::kContinuous : lp_.integrality_[j];
    }

    void header_and_rows() {
        t_.add("NAME " + file_title(d_.name) + "\n");
        if (lp_.sense_ == ObjSense::kMaximize) t_.add("OBJSENSE\n    MAX\n");
        t_.add("ROWS\n");
        t_.field_line("N", {n_.obj});
        for (size_t i = 0; i < nc_; ++i) {
            double lo = lp_.row_lower_[i], hi = lp_.row_upper_[i];
            t_.field_line(lo == hi ? "E" : (lo > -kHighsInf && hi >= kHighsInf) ? "G" : "L", {n_.rows[i]});
        }
        for (size_t k = 0; k < nq_; ++k)
            t_.field_line(qc_.sense[k] == ZTR_EQUAL           ? "E"
                          : qc_.sense[k] == ZTR_GREATER_EQUAL ? "G"
                                                              : "L",
                          {n_.rows[nc_ + k]});
    }

    // Linear parts of the quadratic rows, by column: (row, coefficient).
    std::vector<std::vector<std::pair<size_t, double>>> quadratic_rows_by_column() const {
        std::vector<std::vector<std::pair<size_t, double>>> qlin(nv_);
        for (size_t k = 0; k < nq_; ++k) {
            std::map<int, double> sum;
            for (size_t e = 0; e < qc_.lin[k].size(); ++e) sum[qc_.lin[k].ind[e]] += qc_.lin[k].val[e];
            for (auto &p : sum)
                if (p.second != 0.0 && p.first >= 0 && (size_t) p.first < nv_)
                    qlin[(size_t) p.first].push_back({nc_ + k, p.second});
        }
        return qlin;
    }

    // Integer columns are enclosed in markers.
    void columns() {
        const auto qlin = quadratic_rows_by_column();
        t_.add("COLUMNS\n");
        HighsSparseMatrix a = lp_.a_matrix_;
        a.ensureColwise();
        bool in_int = false;
        int markers = 0;
        for (size_t j = 0; j < nv_; ++j) {
            bool is_int = type(j) == HighsVarType::kInteger;
            if (is_int != in_int) {
                t_.line({n_.mark + std::to_string(markers++), "'MARKER'", is_int ? "'INTORG'" : "'INTEND'"});
                in_int = is_int;
            }
            column_entries(j, a, qlin[j]);
        }
        if (in_int) t_.line({n_.mark + std::to_string(markers++), "'MARKER'", "'INTEND'"});
    }

    void column_entries(size_t j, const HighsSparseMatrix &a, const std::vector<std::pair<size_t, double>> &qlin) {
        const std::string &cn = n_.cols[j];
        bool any = false;
        if (lp_.col_cost_[j] != 0.0) {
            t_.line({cn, n_.obj, mps_num(lp_.col_cost_[j])});
            any = true;
        }
        for (HighsInt k = a.start_[j]; k < a.start_[j + 1]; ++k) {
            t_.line({cn, n_.rows[(size_t) a.index_[(size_t) k]], mps_num(a.value_[(size_t) k])});
            any = true;
        }
        for (auto &e : qlin) {
            t_.line({cn, n_.rows[e.first], mps_num(e.second)});
            any = true;
        }
        // A column without entries is still a column of the model.
        if (!any) t_.line({cn, n_.obj, "0"});
    }

    void rhs() {
        t_.add("RHS\n");
        if (lp_.offset_ != 0.0) t_.line({n_.rhs, n_.obj, mps_num(-lp_.offset_)});
        for (size_t i = 0; i < nc_; ++i) {
            double lo = lp_.row_lower_[i], hi = lp_.row_upper_[i];
            double r = (lo == hi || hi >= kHighsInf) ? lo : hi;
            // A free row is a <= row with an infinite right-hand side.
            if (lo <= -kHighsInf && hi >= kHighsInf) r = ZTR_INFINITY;
            if (r != 0.0) t_.line({n_.rhs, n_.rows[i], mps_num(r)});
        }
        for (size_t k = 0; k < nq_; ++k)
            if (qc_.rhs[k] != 0.0) t_.line({n_.rhs, n_.rows[nc_ + k], mps_num(qc_.rhs[k])});
    }

    void ranges() {
        bool any = false;
        for (size_t i = 0; i < nc_; ++i) {
            double lo = lp_.row_lower_[i], hi = lp_.row_upper_[i];
            if (lo == hi || lo <= -kHighsInf || hi >= kHighsInf) continue;
            if (!any) t_.add("RANGES\n");
            any = true;
            t_.line({n_.rng, n_.rows[i], mps_num(hi - lo)});
        }
    }

    void bounds() {
        t_.add("BOUNDS\n");
        for (size_t j = 0; j < nv_; ++j) column_bounds(j);
    }

    // Binary columns are named as such where their bounds say so; the
    // others are told apart in ZTRTYPES.
    void column_bounds(size_t j) {
        const std::string &cn = n_.cols[j], &bnd = n_.bnd;
        double lb = lp_.col_lower_[j], ub = lp_.col_upper_[j];
        HighsVarType t = type(j);
        char vt = j < d_.vars.size() ? d_.vars.vtype[j] : ZTR_CONTINUOUS;
        if (t == HighsVarType::kInteger) {
            bool zero_one = lb == 0.0 && ub == 1.0;
            if (zero_one != (vt == ZTR_BINARY)) types_.push_back({j, vt == ZTR_BINARY ? 'B' : 'I'});
            if (zero_one) {
                t_.field_line("BV", {bnd, cn});
                return;
            }
        }
        if (t == HighsVarType::kSemiContinuous || t == HighsVarType::kSemiInteger) {
            if (lb <= -kHighsInf) t_.field_line("MI", {bnd, cn});
            else if (lb != 0.0) t_.field_line("LO", {bnd, cn, mps_num(lb)});
            t_.field_line(t == HighsVarType::kSemiInteger ? "SI" : "SC", {bnd, cn, mps_num(ub)});
            return;
        }
        if (lb == ub) {
            t_.field_line("FX", {bnd, cn, mps_num(lb)});
        } else if (lb <= -kHighsInf && ub >= kHighsInf) {
            t_.field_line("FR", {bnd, cn});
        } else {
            if (lb <= -kHighsInf) t_.field_line("MI", {bnd, cn});
            // A negative upper bound alone is read by some readers as a
            // lower bound of -inf or 0, or refused on an integer column: a
            // lower bound of 0 is then written.
            else if (lb != 0.0 || ub < 0.0) t_.field_line("LO", {bnd, cn, mps_num(lb)});
            if (ub < kHighsInf) t_.field_line("UP", {bnd, cn, mps_num(ub)});
            // An integer column needs a bound line, or it reads as binary.
            else if (t == HighsVarType::kInteger && lb == 0.0) t_.field_line("PL", {bnd, cn});
        }
    }

    // The Hessian's lower triangle, as (column, row) pairs.
    void quadratic_objective() {
        const HighsHessian &h = hm_.hessian_;
        bool quad = false;
        for (double v : h.value_) quad = quad || v != 0.0;
        if (!quad) return;
        t_.add("QUADOBJ\n");
        for (HighsInt j = 0; j < h.dim_; ++j)
            for (HighsInt k = h.start_[(size_t) j]; k < h.start_[(size_t) j + 1]; ++k)
                if (h.value_[(size_t) k] != 0.0)
                    t_.line(
                        {n_.cols[(size_t) j], n_.cols[(size_t) h.index_[(size_t) k]], mps_num(h.value_[(size_t) k])});
    }

    // The quadratic part of quadratic row k: the full symmetric matrix.
    void qcmatrix(size_t k) {
        const auto &cn = n_.cols;
        std::map<std::pair<int, int>, double> q;
        const QTerms &t = qc_.quad[k];
        for (size_t e = 0; e < t.size(); ++e)
            q[{std::min(t.row[e], t.col[e]), std::max(t.row[e], t.col[e])}] += t.val[e];
        t_.add("QCMATRIX " + n_.rows[nc_ + k] + "\n");
        for (auto &p : q) {
            int i = p.first.first, j = p.first.second;
            if (p.second == 0.0 || i < 0 || (size_t) j >= nv_) continue;
            if (i == j) {
                t_.line({cn[(size_t) i], cn[(size_t) i], mps_num(p.second)});
            } else {
                t_.line({cn[(size_t) i], cn[(size_t) j], mps_num(p.second / 2)});
                t_.line({cn[(size_t) j], cn[(size_t) i], mps_num(p.second / 2)});
            }
        }
    }

    const ModelData &d_;
    const HighsModel &hm_;
    const HighsLp &lp_;
    const QConstrData &qc_;
    const MpsNames &n_;
    MpsText t_;
    size_t nv_, nc_, nq_;
    std::vector<std::pair<size_t, char>> types_;  // columns named in ZTRTYPES
};

}  // namespace

int write_mps(ZTRmodel *m, const HighsModel &hm, const char *filename, bool gzip, std::string *text) {
    const ModelData &d = m->data;
    const MpsNames names = mps_names(d);
    // The sections of general constraints are made first: a model they
    // cannot be written for leaves the target alone.
    std::string sos, sections;
    if (!model_sections_text(d, names.cols, sos, sections))
        return set_error(m, ZTR_ERROR_FILE_WRITE,
                         "A general or nonlinear constraint refers to a removed variable; file '%s' is not written",
                         filename);
    if (!section_lines_fit(sos) || !section_lines_fit(sections))
        return set_error(m, ZTR_ERROR_FILE_WRITE,
                         "A general or nonlinear constraint takes more than %zu bytes in one line; file '%s' is "
                         "not written",
                         kMaxSectionLine, filename);
    if (text) {
        OutFile out(m, text, filename);
        return MpsWriter(d, hm, names, out).write(sos, sections);
    }
    OutFile out(m, filename, gzip);
    if (!out.is_open()) return out.open_error();
    return MpsWriter(d, hm, names, out).write(sos, sections);
}

}  // namespace ztr
