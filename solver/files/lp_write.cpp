// The LP writer: the model of the last update (with its ranges made slack
// columns) as an LP file, and the check that the format has a form for
// every constraint of the model.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/HighsModel.h"
#include "files/file_io.hpp"
#include "files/file_names.hpp"
#include "files/lp_write.hpp"
#include "files/mps_write.hpp"

namespace ztr {

namespace {

// The words of general constraints in LP files, by kind.
const std::map<int, std::string> kLpGeneralWords = {{ZTR_GENCONSTR_MAX, "MAX"},
                                                    {ZTR_GENCONSTR_MIN, "MIN"},
                                                    {ZTR_GENCONSTR_ABS, "ABS"},
                                                    {ZTR_GENCONSTR_AND, "AND"},
                                                    {ZTR_GENCONSTR_OR, "OR"}};

// Text of an LP file, written in tokens; lines are wrapped before 255
// characters (the reader treats line ends as blanks).
class LpText {
public:
    explicit LpText(OutFile &out) : out_(out) {}
    void add(const std::string &token) {
        if (!line_.empty() && line_.size() + token.size() > 250) {
            line_ += '\n';
            out_.puts(line_);
            line_.clear();
        }
        line_ += token;
    }
    // An infinite value is written as the library's infinity, a number
    // the reader takes wherever a number stands.
    void num(double v, bool sign) {
        if (std::isinf(v)) v = std::copysign(ZTR_INFINITY, v);
        char buf[40];
        std::snprintf(buf, sizeof buf, sign ? " %+.17g" : " %.17g", v);
        add(buf);
    }
    void term(double coef, const std::string &name) {
        num(coef, true);
        add(" " + name);
    }
    void end_line() {
        line_ += '\n';
        out_.puts(line_);
        line_.clear();
    }
    // A line of its own, never wrapped.
    void whole_line(const std::string &text) {
        if (!line_.empty()) end_line();
        out_.puts(text + "\n");
    }

private:
    OutFile &out_;
    std::string line_;
};

// A square in a bracket: "x ^2" (other readers take "^ 2" for an exponent
// without its value).
const std::string kLpSquare = " ^2";

// The text of a general constraint's number.
std::string lp_num(double v, bool sign) {
    char buf[40];
    std::snprintf(buf, sizeof buf, sign ? "%+.17g" : "%.17g", v);
    return std::string(buf);
}

// The names of the quadratic constraints, legal and apart from the linear
// rows' names.
std::vector<std::string> quad_row_names(const QConstrData &qc, const std::vector<std::string> &rows) {
    std::vector<std::string> qn;
    for (size_t k = 0; k < qc.size(); ++k)
        qn.push_back(k < qc.name.size() && !qc.name[k].empty() ? qc.name[k] : "QC" + std::to_string(k));
    std::unordered_set<std::string> row_taken(rows.begin(), rows.end());
    legalize_names(qn, NameKind::row, row_taken);
    return qn;
}

// The names of the general constraints, legal.
std::vector<std::string> general_names(const GenConstrData &gc) {
    std::vector<std::string> gn;
    for (size_t k = 0; k < gc.size(); ++k)
        gn.push_back(k < gc.name.size() && !gc.name[k].empty() ? gc.name[k] : "GC" + std::to_string(k));
    legalize_names(gn, NameKind::row);
    return gn;
}

// The sections of an LP file, one step each, in the order of the file.
class LpWriter {
public:
    LpWriter(const HighsModel &hm, const ModelData &d, OutFile &out)
        : hm_(hm),
          lp_(hm.lp_),
          d_(d),
          cn_(lp_.col_names_),
          rn_(lp_.row_names_),
          t_(out),
          nv_((size_t) lp_.num_col_),
          nc_((size_t) lp_.num_row_) {}

    void write() {
        t_.add("\\ Model " + file_title(d_.name));
        t_.end_line();
        objective();
        t_.add("st");
        t_.end_line();
        linear_rows();
        quadratic_rows();
        const std::vector<std::string> gn = general_names(d_.gencons);
        indicators(gn);
        general_section(gn);
        bounds();
        if (!lp_.integrality_.empty()) types();
        if (d_.sos.size()) sos();
        t_.add("end");
        t_.end_line();
    }

private:
    HighsVarType type(size_t j) const {
        return lp_.integrality_.empty() ? HighsVarType::kContinuous : lp_.integrality_[j];
    }
    bool is_bin(size_t j) const {
        return type(j) == HighsVarType::kInteger && j < d_.vars.size() && d_.vars.vtype[j] == ZTR_BINARY;
    }

    void objective() {
        t_.add(lp_.sense_ == ObjSense::kMaximize ? "max" : "min");
        t_.end_line();
        t_.add(" obj:");
        for (size_t j = 0; j < nv_; ++j) t_.term(lp_.col_cost_[j], cn_[j]);
        quadratic_objective();
        if (lp_.offset_ != 0.0) t_.num(lp_.offset_, true);
        t_.end_line();
    }

    // The Hessian's lower triangle, column by column; the bracket is halved.
    void quadratic_objective() {
        const HighsHessian &h = hm_.hessian_;
        bool quad = false;
        for (double v : h.value_) quad = quad || v != 0.0;
        if (!quad) return;
        t_.add(" + [");
        for (HighsInt j = 0; j < h.dim_; ++j)
            for (HighsInt k = h.start_[(size_t) j]; k < h.start_[(size_t) j + 1]; ++k) {
                HighsInt i = h.index_[(size_t) k];
                double v = h.value_[(size_t) k];
                if (v == 0.0) continue;
                if (i == j) {
                    t_.term(v, cn_[(size_t) j]);
                    t_.add(kLpSquare);
                } else {
                    t_.term(2 * v, cn_[(size_t) j]);
                    t_.add(" * " + cn_[(size_t) i]);
                }
            }
        t_.add(" ] / 2");
    }

    void linear_rows() {
        HighsSparseMatrix ar = lp_.a_matrix_;
        ar.ensureRowwise();
        for (size_t i = 0; i < nc_; ++i) {
            double lo = lp_.row_lower_[i], hi = lp_.row_upper_[i];
            if (lo == hi) {
                linear_row(ar, i, " =", lo);
            } else if (lo > -kHighsInf) {  // two bounds were made one by ranges_as_slacks
                linear_row(ar, i, " >=", lo);
            } else {
                linear_row(ar, i, " <=", hi);  // a free row keeps its place with <= inf
            }
        }
    }

    void linear_row(const HighsSparseMatrix &ar, size_t i, const char *op, double rhs) {
        t_.add(" " + rn_[i] + ":");
        for (HighsInt k = ar.start_[i]; k < ar.start_[i + 1]; ++k)
            t_.term(ar.value_[(size_t) k], cn_[(size_t) ar.index_[(size_t) k]]);
        t_.add(op);
        t_.num(rhs, true);
        t_.end_line();
    }

    void quadratic_rows() {
        const QConstrData &qc = d_.qconstrs;
        const std::vector<std::string> qn = quad_row_names(qc, rn_);
        for (size_t k = 0; k < qc.size(); ++k) {
            t_.add(" " + qn[k] + ":");
            std::map<int, double> lin;
            for (size_t e = 0; e < qc.lin[k].size(); ++e) lin[qc.lin[k].ind[e]] += qc.lin[k].val[e];
            for (auto &p : lin)
                if (p.second != 0.0) t_.term(p.second, cn_[(size_t) p.first]);
            quadratic_bracket(qc.quad[k]);
            t_.add(qc.sense[k] == ZTR_EQUAL ? " =" : qc.sense[k] == ZTR_GREATER_EQUAL ? " >=" : " <=");
            t_.num(qc.rhs[k], true);
            t_.end_line();
        }
    }

    // The quadratic terms of a constraint, in brackets (not halved).
    void quadratic_bracket(const QTerms &qt) {
        std::map<std::pair<int, int>, double> q;
        for (size_t e = 0; e < qt.size(); ++e)
            q[{std::min(qt.row[e], qt.col[e]), std::max(qt.row[e], qt.col[e])}] += qt.val[e];
        t_.add(" + [");
        bool any = false;
        for (auto &p : q) {
            if (p.second == 0.0) continue;
            t_.term(p.second, cn_[(size_t) p.first.first]);
            t_.add(p.first.first == p.first.second ? kLpSquare : " * " + cn_[(size_t) p.first.second]);
            any = true;
        }
        // A constraint whose quadratic terms cancel stays quadratic.
        if (!any && nv_) t_.add(" +0 " + cn_[0] + kLpSquare);
        t_.add(" ]");
    }

    // Indicator constraints among the rows, each on one line.
    void indicators(const std::vector<std::string> &gn) {
        const GenConstrData &gc = d_.gencons;
        for (size_t k = 0; k < gc.size(); ++k) {
            const GenConstr &g = gc.gc[k];
            if (g.type != ZTR_GENCONSTR_INDICATOR) continue;
            std::string text = " " + gn[k] + ": " + cn_[(size_t) g.binvar] + " = " + std::to_string(g.binval) + " ->";
            for (size_t e = 0; e < g.vars.size(); ++e) {
                text += ' ';
                text += lp_num(g.vals[e], true);
                text += ' ';
                text += cn_[(size_t) g.vars[e]];
            }
            if (g.vars.empty()) text += " 0 " + cn_[(size_t) g.binvar];
            text += g.sense == ZTR_EQUAL ? " = " : g.sense == ZTR_GREATER_EQUAL ? " >= " : " <= ";
            t_.whole_line(text + lp_num(g.rhs, true));
        }
    }

    // The other general constraints in a section of their own.
    void general_section(const std::vector<std::string> &gn) {
        const GenConstrData &gc = d_.gencons;
        bool any = false;
        for (size_t k = 0; k < gc.size(); ++k) {
            const GenConstr &g = gc.gc[k];
            if (g.type == ZTR_GENCONSTR_INDICATOR) continue;
            if (!any) t_.whole_line("General Constraints");
            any = true;
            std::string text = " " + gn[k] + ": " + cn_[(size_t) g.resvar] + " = " + kLpGeneralWords.at(g.type) + " (";
            std::vector<std::string> args;
            if (g.type == ZTR_GENCONSTR_ABS) args.push_back(cn_[(size_t) g.x]);
            for (int j : g.vars) args.push_back(cn_[(size_t) j]);
            // No constant is written where there is none (infinite on the
            // side where it bounds nothing); one on the other side is kept.
            const bool maxmin = g.type == ZTR_GENCONSTR_MAX || g.type == ZTR_GENCONSTR_MIN;
            const double idle = g.type == ZTR_GENCONSTR_MAX ? -g.constant : g.constant;
            if (maxmin && idle < ZTR_INFINITY) args.push_back(lp_num(g.constant, false));
            for (size_t e = 0; e < args.size(); ++e) text += (e ? " , " : " ") + args[e];
            t_.whole_line(text + " )");
        }
    }

    void bounds() {
        t_.add("bounds");
        t_.end_line();
        for (size_t j = 0; j < nv_; ++j) {
            double lb = lp_.col_lower_[j], ub = lp_.col_upper_[j];
            if (lb == 0.0 && (is_bin(j) ? ub == 1.0 : ub >= kHighsInf)) continue;
            column_bounds(j, lb, ub);
            t_.end_line();
        }
    }

    void column_bounds(size_t j, double lb, double ub) {
        if (lb <= -kHighsInf && ub >= kHighsInf) {
            t_.add(" " + cn_[j] + " free");
        } else if (lb == ub) {
            t_.add(" " + cn_[j] + " =");
            t_.num(lb, false);
        } else if (ub >= kHighsInf) {
            t_.num(lb, false);
            t_.add(" <= " + cn_[j]);
        } else if (lb == 0.0) {
            t_.add(" " + cn_[j] + " <=");
            t_.num(ub, false);
        } else {
            t_.num(lb, false);
            t_.add(" <= " + cn_[j] + " <=");
            t_.num(ub, false);
        }
    }

    // Binary columns (by their type, whatever their bounds) are listed as
    // such and integer ones as general.
    void types() {
        type_section("bin", [&](size_t j) { return is_bin(j); });
        type_section("gen", [&](size_t j) {
            return (type(j) == HighsVarType::kInteger && !is_bin(j)) || type(j) == HighsVarType::kSemiInteger;
        });
        type_section("semi", [&](size_t j) {
            return type(j) == HighsVarType::kSemiContinuous || type(j) == HighsVarType::kSemiInteger;
        });
    }

    template <class Pick>
    void type_section(const char *title, Pick pick) {
        bool any = false;
        for (size_t j = 0; j < nv_; ++j) {
            if (!pick(j)) continue;
            if (!any) {
                t_.add(title);
                t_.end_line();
                any = true;
            }
            t_.add(" " + cn_[j]);
            t_.end_line();
        }
    }

    void sos() {
        t_.add("sos");
        t_.end_line();
        for (size_t k = 0; k < d_.sos.size(); ++k) {
            t_.add(" s" + std::to_string(k) + ": S" + std::to_string(d_.sos.type[k]) + " ::");
            const SparseVec &mem = d_.sos.members[k];
            for (size_t e = 0; e < mem.size(); ++e) {
                char buf[40];
                std::snprintf(buf, sizeof buf, ":%.17g", mem.val[e]);
                t_.add(" " + cn_[(size_t) mem.ind[e]] + buf);
            }
            t_.end_line();
        }
    }

    const HighsModel &hm_;
    const HighsLp &lp_;
    const ModelData &d_;
    const std::vector<std::string> &cn_, &rn_;
    LpText t_;
    size_t nv_, nc_;
};

}  // namespace

// Writes the model as an LP file the engine's reader takes back with the
// same columns in the same order: every column is named in the objective
// (a zero cost too), so no column is lost or reordered. Binary columns (by
// their type, whatever their bounds) are listed as such and integer ones
// as general; quadratic constraints have their quadratic part in brackets
// (not halved); SOS constraints have a section of their own.
void write_lp(const HighsModel &hm, const ModelData &d, OutFile &out) { LpWriter(hm, d, out).write(); }

// Whether the LP format has a form for every constraint of the model:
// general constraints of the kinds MAX, MIN, ABS, AND, OR and INDICATOR.
int check_lp_writable(ZTRmodel *m) {
    const ModelData &d = m->data;
    if (d.nlcons.size())
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Nonlinear constraints cannot be written in LP files");
    int nv = (int) d.vars.size();
    auto bad = [nv](int j) { return j < 0 || j >= nv; };
    for (const GenConstr &g : d.gencons.gc) {
        if (g.type != ZTR_GENCONSTR_INDICATOR && !kLpGeneralWords.count(g.type))
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             "General constraints other than MAX, MIN, ABS, AND, OR and indicator constraints cannot "
                             "be written in LP files");
        bool dangling = g.type == ZTR_GENCONSTR_INDICATOR ? bad(g.binvar)
                        : g.type == ZTR_GENCONSTR_ABS     ? bad(g.resvar) || bad(g.x)
                                                          : bad(g.resvar);
        for (int j : g.vars) dangling = dangling || bad(j);
        if (dangling) return set_error(m, ZTR_ERROR_FILE_WRITE, "A general constraint refers to a removed variable");
    }
    return 0;
}

}  // namespace ztr
