// The LP reader: the engine's LP parser gives the file's content, which is
// taken over here with what the engine itself cannot hold (binary columns
// told apart from integer ones, quadratic constraints, SOS constraints).
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Highs.h"
#include "highs_inf.hpp"
#include "internal.hpp"
#include "io/filereaderlp/reader.hpp"

namespace ztr {

// Fills `hm` with the columns and the linear rows, and `ex` with variable types, quadratic terms
// and SOS sets. Columns and row bounds are appended with push_back, so `hm` must arrive empty. A
// false return can leave `hm` and `ex` partly filled.
bool parse_lp_file(const std::string &path, HighsModel &hm, LpExtras &ex) {
    Model lpm;
    try {
        lpm = readinstance(path);
    } catch (...) {
        return false;  // the engine's own reader says why
    }
    HighsLp &lp = hm.lp_;
    // Terms in the parsed model refer to variables by pointer, so this map turns an address into a
    // column number. It holds only while `lpm` lives.
    std::unordered_map<const Variable *, int> index;
    size_t nv = lpm.variables.size();
    lp.num_col_ = (HighsInt) nv;
    lp.integrality_.assign(nv, HighsVarType::kContinuous);
    ex = LpExtras();
    bool anyint = false;
    for (size_t j = 0; j < nv; ++j) {
        const Variable &v = *lpm.variables[j];
        index[&v] = (int) j;
        lp.col_lower_.push_back(v.lowerbound);
        lp.col_upper_.push_back(v.upperbound);
        lp.col_names_.push_back(v.name);
        char t = ZTR_CONTINUOUS;
        switch (v.type) {
            case VariableType::BINARY:
                lp.integrality_[j] = HighsVarType::kInteger;
                t = ZTR_BINARY;
                break;
            case VariableType::GENERAL:
                lp.integrality_[j] = HighsVarType::kInteger;
                t = ZTR_INTEGER;
                break;
            case VariableType::SEMICONTINUOUS:
                lp.integrality_[j] = HighsVarType::kSemiContinuous;
                t = ZTR_SEMICONT;
                break;
            case VariableType::SEMIINTEGER:
                lp.integrality_[j] = HighsVarType::kSemiInteger;
                t = ZTR_SEMIINT;
                break;
            default: break;
        }
        anyint = anyint || t != ZTR_CONTINUOUS;
        ex.vtype.push_back(t);
    }
    // HiGHS takes an empty integrality vector as a purely continuous problem, so the
    // all-continuous vector is dropped.
    if (!anyint) lp.integrality_.clear();
    auto col = [&](const std::shared_ptr<Variable> &v) { return index.at(v.get()); };

    const Expression &obj = *lpm.objective;
    lp.sense_ = lpm.sense == ObjectiveSense::MIN ? ObjSense::kMinimize : ObjSense::kMaximize;
    lp.offset_ = obj.offset;
    lp.col_cost_.assign(nv, 0.0);
    // Adds instead of assigning because a variable may appear twice: 2 x + 3 x gives cost 5.
    for (const auto &t : obj.linterms) lp.col_cost_[(size_t) col(t->var)] += t->coef;
    // The objective's bracket is halved.
    for (const auto &t : obj.quadterms) {
        ex.qobj.row.push_back(col(t->var1));
        ex.qobj.col.push_back(col(t->var2));
        // A bracket coefficient of 4 is stored as 2. Quadratic constraints further down keep their
        // coefficients as parsed.
        ex.qobj.val.push_back(t->coef / 2);
    }

    // Linear rows, row-wise with repeated columns summed.
    std::vector<std::map<int, double>> rows;
    for (size_t i = 0; i < lpm.constraints.size(); ++i) {
        const Constraint &c = *lpm.constraints[i];
        const Expression &e = *c.expr;
        // A constant on the left side moves into the bounds: x + 3 <= 10 leaves hi = 7. An
        // infinite bound stays infinite.
        double lo = c.lowerbound - e.offset, hi = c.upperbound - e.offset;
        // Unnamed rows are named as the engine's reader names them.
        std::string name = e.name.empty() ? "HiGHS_R" + std::to_string(i) : e.name;
        if (!e.quadterms.empty()) {
            LpExtras::QRow q;
            q.name = name;
            // Equality is tested first, since the two later cases look at one open side only.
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
                // Two different finite bounds cannot be told with one sense and one right-hand
                // side, so such a row makes the whole read fail.
                return false;
            }
            for (const auto &t : e.linterms) {
                q.lin.ind.push_back(col(t->var));
                q.lin.val.push_back(t->coef);
            }
            for (const auto &t : e.quadterms) {
                q.quad.row.push_back(col(t->var1));
                q.quad.col.push_back(col(t->var2));
                q.quad.val.push_back(t->coef);
            }
            ex.qrows.push_back(std::move(q));
            // A quadratic row takes no place among the linear rows, yet it counts in `i`. If
            // constraint 1 is quadratic, an unnamed constraint 2 is called HiGHS_R2 although it
            // becomes linear row 1.
            continue;
        }
        std::map<int, double> r;
        // The map sums repeated columns and also puts the row's entries in ascending column order.
        for (const auto &t : e.linterms) r[col(t->var)] += t->coef;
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
        // Entries that cancelled to zero are left out, but the row still gets its start. A row x -
        // x is kept as an empty one, so bounds and names stay in step with the matrix.
        a.start_.push_back((HighsInt) a.index_.size());
    }
    // Runs after starts, indices and values are complete, because it turns the finished row-wise
    // matrix into the column-wise form.
    a.ensureColwise();

    for (const auto &s : lpm.soss) {
        LpExtras::Sos o;
        o.type = s->type;
        for (const auto &e : s->entries) {
            o.members.ind.push_back(col(e.first));
            o.members.val.push_back(e.second);
        }
        ex.sos.push_back(std::move(o));
    }
    return true;
}

// Adds to `m` what the HiGHS model could not carry. The column numbers in `ex` must match the
// variables of `m`, so those have to be present already. The first constraint refused ends the
// work with its error code.
int apply_lp_extras(ZTRmodel *m, const LpExtras &ex, const char *filename) {
    VarData &v = m->data.vars;
    for (size_t j = 0; j < ex.vtype.size() && j < v.size(); ++j) v.vtype[j] = ex.vtype[j];
    m->data.qobj = ex.qobj;
    normalize_q(m->data.qobj);
    for (const auto &q : ex.qrows) {
        // The calls get copies, so `ex` stays as it was.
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
        // One set is passed per call, so its members start at offset 0.
        int t = s.type, beg = 0;
        if (int rc = ZTRaddsos(m, 1, (int) ind.size(), &t, &beg, ind.data(), w.data()))
            return set_error(m, rc, "Invalid SOS constraint in '%s': %s", filename, ZTRgetmerrormsg(m));
    }
    // Reached only when all constraints were accepted; a failure above returns without this
    // update.
    return ZTRupdatemodel(m);
}

}  // namespace ztr
