// Derived models built anew: the presolved model (HiGHS presolve) and the
// dual of a linear program.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.hpp"
#include "engines/highs/highs_inf.hpp"
#include "engines/highs/highs_models.hpp"
#include "lp_data/HighsLp.h"

namespace ztr {
namespace {

// An empty model in the environment of `src`, with its parameters and log.
ZTRmodel *new_like(ZTRmodel *src) {
    // The source's user environment may no longer be valid, and then the model's own environment
    // serves instead.
    ZTRenv *env = valid(src->userenv) ? src->userenv : src->env;
    ZTRmodel *m = alloc_model(env, nullptr);
    if (!m) return nullptr;
    m->data.name = src->data.name;
    // Settings come from the source model's own environment, not from `env`, so parameter values
    // set on that model carry over to the derived one.
    m->env->params = src->env->params;
    m->env->logfile = src->env->logfile;
    return m;
}

// Appends a variable to a model made here (no extra attribute columns yet).
int push_var(ModelData &d, double obj, double lb, double ub, char vtype, std::string name) {
    // The arrays filled here run in parallel, one entry per variable. A caller that appends to one
    // alone would shift every later variable against its bounds or type.
    d.vars.obj.push_back(obj);
    d.vars.lb.push_back(lb);
    d.vars.ub.push_back(ub);
    d.vars.vtype.push_back(vtype);
    d.vars.name.push_back(std::move(name));
    // The index just filled: the first variable pushed gets 0. push_row and the dual use it as the
    // column number in their rows.
    return (int) d.vars.size() - 1;
}

// Appends lo <= row <= hi to a model made here; a range with both ends
// finite gets the store's slack column (row - slack = lo).
void push_row(ModelData &d, SparseVec row, double lo, double hi, std::string name) {
    // An end at or beyond DERIVED_INF counts as absent, which leaves five cases: range, equality,
    // upper end only, lower end only and free.
    bool lofin = lo > -DERIVED_INF, hifin = hi < DERIVED_INF;
    char sense;
    double rhs;
    int slack = -1;
    // Both stay NaN unless the row is a true range, so an equality or one-sided row carries no
    // range ends.
    double rlo = NAN, rhi = NAN;
    if (lofin && hifin && lo != hi) {
        // With lo = 2 and hi = 5 the slack lies in [0, 3] and the row reads row - slack = 2, hence
        // row = 2 + slack in [2, 5]. The slack takes the next free column index, so the variables
        // that rows refer to by position must all be pushed before the first range row.
        slack = push_var(d, 0.0, 0.0, hi - lo, ZTR_CONTINUOUS, "RgSlack" + std::to_string(d.constrs.size()));
        row.ind.push_back(slack);
        row.val.push_back(-1.0);
        sense = ZTR_EQUAL;
        rhs = lo;
        rlo = lo;
        rhi = hi;
    } else if (lofin && hifin) {
        // Equal ends need no slack, so this case adds no column. The dual relies on that for its
        // rows.
        sense = ZTR_EQUAL;
        rhs = lo;
    } else if (hifin) {
        sense = ZTR_LESS_EQUAL;
        rhs = hi;
    } else if (lofin) {
        sense = ZTR_GREATER_EQUAL;
        rhs = lo;
    } else {
        // A row with neither end is kept as one that never binds instead of being dropped, so the
        // rows after it keep their positions.
        sense = ZTR_LESS_EQUAL;
        rhs = DERIVED_INF;
    }
    // Stored only now because a range row has just gained its slack entry, which must be part of
    // the saved row.
    d.constrs.row.add_row(row.ind.data(), row.val.data(), row.size());
    d.constrs.sense.push_back(sense);
    d.constrs.rhs.push_back(rhs);
    d.constrs.slack.push_back(slack);
    d.constrs.rlo.push_back(rlo);
    d.constrs.rhi.push_back(rhi);
    d.constrs.name.push_back(std::move(name));
}

// What presolve and the dual cannot take: 0, or the error with its text.
int refuse_nonlinear_parts(ZTRmodel *m, const char *what) {
    // The tests run in a fixed order and the first hit names the part in the message, so a model
    // with several unsupported parts reports just one of them.
    const ModelData &d = m->data;
    const char *part = nullptr;
    if (d.qobj.size() > 0) part = "quadratic objective terms";
    else if (d.qconstrs.size() > 0) part = "quadratic constraints";
    else if (d.sos.size() > 0) part = "SOS constraints";
    else if (d.gencons.size() > 0) part = "general constraints";
    else if (d.nlcons.size() > 0 || d.nlobj.size() > 0) part = "nonlinear parts";
    else {
        // An entry without points does not count as a piecewise-linear objective.
        for (const auto &p : d.pwl)
            if (!p.x.empty()) part = "piecewise-linear objectives";
        int nobj = 0;
        // Adds one for each defined objective; a single one passes, and two or more are refused.
        for (const auto &o : d.objn) nobj += o.defined;
        if (!part && nobj > 1) part = "multiple objectives";
    }
    if (!part) return 0;
    return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Unable to create %s: models with %s are not supported", what, part);
}

// Copies the data into the form highs_presolve takes: columns with their types, then the rows as a
// row-wise sparse matrix, with infinite ends translated by to_hinf.
HighsLp to_highs_lp(const ModelData &d) {
    HighsLp lp;
    const int n = (int) d.vars.size(), r = (int) d.constrs.size();
    lp.num_col_ = n;
    lp.num_row_ = r;
    lp.sense_ = d.objsense == ZTR_MAXIMIZE ? ObjSense::kMaximize : ObjSense::kMinimize;
    lp.offset_ = d.objcon;
    lp.col_cost_ = d.vars.obj;
    lp.col_lower_.resize(n);
    lp.col_upper_.resize(n);
    bool mip = false;
    lp.integrality_.resize(n, HighsVarType::kContinuous);
    for (int j = 0; j < n; ++j) {
        double lb = d.vars.lb[j], ub = d.vars.ub[j];
        switch (d.vars.vtype[j]) {
            case ZTR_BINARY:
                // A binary is passed as an integer column, a type that does not imply [0, 1], so
                // its bounds are cut to that range here. Stored bounds of [-3, 7] become [0, 1],
                // while a tighter [1, 1] stays.
                lb = std::max(lb, 0.0);
                ub = std::min(ub, 1.0);
                lp.integrality_[j] = HighsVarType::kInteger;
                mip = true;
                break;
            case ZTR_INTEGER:
                lp.integrality_[j] = HighsVarType::kInteger;
                mip = true;
                break;
            case ZTR_SEMICONT:
                // ZTRpresolvemodel copies models with semi-continuous or semi-integer columns
                // before it gets here, so its calls do not reach these two cases.
                lp.integrality_[j] = HighsVarType::kSemiContinuous;
                mip = true;
                break;
            case ZTR_SEMIINT:
                lp.integrality_[j] = HighsVarType::kSemiInteger;
                mip = true;
                break;
            default: break;
        }
        lp.col_lower_[j] = to_hinf(lb);
        lp.col_upper_[j] = to_hinf(ub);
    }
    // An empty type list is how HiGHS recognises a pure LP, so the list is kept only when some
    // column is not continuous.
    if (!mip) lp.integrality_.clear();
    lp.row_lower_.resize(r);
    lp.row_upper_.resize(r);
    lp.a_matrix_.format_ = MatrixFormat::kRowwise;
    lp.a_matrix_.num_col_ = n;
    lp.a_matrix_.num_row_ = r;
    // Row i occupies the entries from start_[i] up to start_[i + 1], so there is one more start
    // than rows. Rows with 2, 0 and 3 nonzeros give 0, 2, 2, 5.
    lp.a_matrix_.start_.assign(1, 0);
    for (int i = 0; i < r; ++i) {
        double lo, hi;
        row_bounds(d, (size_t) i, lo, hi);
        lp.row_lower_[i] = to_hinf(lo);
        lp.row_upper_[i] = to_hinf(hi);
        VecView row = d.constrs.row.row((size_t) i);
        for (size_t k = 0; k < row.size(); ++k) {
            // Stored zeros are left out. The next start is taken from the entries actually
            // written, so skipping them keeps the offsets right.
            if (row.val[k] == 0.0) continue;
            lp.a_matrix_.index_.push_back(row.ind[k]);
            lp.a_matrix_.value_.push_back(row.val[k]);
        }
        lp.a_matrix_.start_.push_back((int) lp.a_matrix_.index_.size());
    }
    lp.col_names_.resize(n);
    for (int j = 0; j < n; ++j) lp.col_names_[j] = elem_label(d.vars, (size_t) j, "C");
    lp.row_names_.resize(r);
    for (int i = 0; i < r; ++i) lp.row_names_[i] = elem_label(d.constrs, (size_t) i, "R");
    return lp;
}

// The model data of a HiGHS LP (names kept where HiGHS kept them).
void from_highs_lp(HighsLp lp, ModelData &d) {
    // The loop over the rows below reads start_ as row offsets, which would be wrong for a
    // column-wise matrix. The conversion changes `lp`, which is why it is taken by value.
    lp.a_matrix_.ensureRowwise();
    const int n = lp.num_col_, r = lp.num_row_;
    d.objsense = lp.sense_ == ObjSense::kMaximize ? ZTR_MAXIMIZE : ZTR_MINIMIZE;
    d.objcon = lp.offset_;
    for (int j = 0; j < n; ++j) {
        char t = ZTR_CONTINUOUS;
        // The list is empty for a pure LP, so its size is checked before indexing and the columns
        // then stay continuous.
        if ((int) lp.integrality_.size() == n) {
            switch (lp.integrality_[j]) {
                case HighsVarType::kInteger: t = ZTR_INTEGER; break;
                case HighsVarType::kSemiContinuous: t = ZTR_SEMICONT; break;
                case HighsVarType::kSemiInteger: t = ZTR_SEMIINT; break;
                default: break;
            }
        }
        double lb = from_hinf(lp.col_lower_[j]), ub = from_hinf(lp.col_upper_[j]);
        // Integer columns within [0, 1] come back as binaries, including fixed ones such as [1,
        // 1]. The bounds themselves are kept.
        if (t == ZTR_INTEGER && lb >= 0.0 && ub <= 1.0) t = ZTR_BINARY;
        push_var(d, lp.col_cost_[j], lb, ub, t, (int) lp.col_names_.size() == n ? lp.col_names_[j] : "");
    }
    // Rows come after all n columns, so HiGHS column indices are also positions in `d`, and range
    // slacks land from n onwards.
    for (int i = 0; i < r; ++i) {
        SparseVec row;
        for (int k = lp.a_matrix_.start_[i]; k < lp.a_matrix_.start_[i + 1]; ++k) {
            row.ind.push_back(lp.a_matrix_.index_[k]);
            row.val.push_back(lp.a_matrix_.value_[k]);
        }
        push_row(d, std::move(row), from_hinf(lp.row_lower_[i]), from_hinf(lp.row_upper_[i]),
                 (int) lp.row_names_.size() == r ? lp.row_names_[i] : "");
    }
}

}  // namespace
}  // namespace ztr

using namespace ztr;

extern "C" {

// Returns either a plain copy of the model or a new model built from the reduced LP. The result
// pointer is set to the new model only on the successful paths; the errors return a code with a
// text set on the source model.
ZTR_API int ZTRpresolvemodel(ZTRmodel *model, ZTRmodel **presolvedP) {
    if (int rc = begin_derive(model, presolvedP)) return rc;
    if (int rc = refuse_nonlinear_parts(model, "presolved model")) return rc;
    // The engine's presolve takes no semi-continuous columns: such a model
    // is, like one with presolve switched off, the model as it is.
    const auto &vt = model->data.vars.vtype;
    const bool semi = std::any_of(vt.begin(), vt.end(), [](char t) { return t == ZTR_SEMICONT || t == ZTR_SEMIINT; });
    if (int_param(model->env, P_Presolve) == 0 || semi) {
        // Presolve switched off: the model as it is.
        ZTRmodel *c = derive_copy(model);
        if (!c) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
        *presolvedP = c;
        return 0;
    }
    // Row and bound violations of a MIP are judged by the tighter tolerance too.
    const double feas_tol = dbl_param(model->env, P_FeasibilityTol);
    const double mip_feas_tol = std::min(dbl_param(model->env, P_IntFeasTol), feas_tol);
    HighsLp reduced;
    switch (
        highs_presolve(to_highs_lp(model->data), feas_tol, mip_feas_tol, dbl_param(model->env, P_TimeLimit), reduced)) {
        case HighsPresolveEnd::refused:
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                             "Unable to create presolved model: the engine refused the model");
        // `reduced` is not read for this outcome; the source is copied instead, as with presolve
        // switched off.
        case HighsPresolveEnd::not_reduced: {
            ZTRmodel *c = derive_copy(model);
            if (!c) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
            *presolvedP = c;
            return 0;
        }
        // The one outcome that leaves the switch; every other case returns.
        case HighsPresolveEnd::reduced: break;
        case HighsPresolveEnd::infeasible_or_unbounded:
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                             "Unable to create presolved model: presolve found the model infeasible or unbounded");
        case HighsPresolveEnd::timeout:
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                             "Unable to create presolved model: time limit reached during presolve");
        default: return set_error(model, ZTR_ERROR_INTERNAL, "Unable to create presolved model: presolve failed");
    }
    ZTRmodel *p = new_like(model);
    if (!p) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    // Presolve may hand back a maximisation as the minimisation of its
    // negation; the presolved model keeps the source's sense.
    const ObjSense want = model->data.objsense == ZTR_MAXIMIZE ? ObjSense::kMaximize : ObjSense::kMinimize;
    if (reduced.sense_ != want) {
        // Costs and offset change sign together with the sense: min -3x - 2 becomes max 3x + 2,
        // with the same optimal points. This must precede from_highs_lp, which reads all three.
        for (double &c : reduced.col_cost_) c = -c;
        reduced.offset_ = -reduced.offset_;
        reduced.sense_ = want;
    }
    from_highs_lp(std::move(reduced), p->data);
    *presolvedP = p;
    return 0;
}

// Creates one dual variable per finite row end and per finite column bound, collecting
// coefficients by primal column, then writes each column as a dual row. For max 3x with x <= 4 as
// a row and x >= 0, s is -1: minimise -4y subject to y + zl = -3, y <= 0, zl >= 0. The optimum is
// y = -3 with value 12, as in the primal.
ZTR_API int ZTRdualmodel(ZTRmodel *model, ZTRmodel **dualP) {
    if (int rc = begin_derive(model, dualP)) return rc;
    const ModelData &d = model->data;
    for (char t : d.vars.vtype)
        if (t != ZTR_CONTINUOUS)
            return set_error(model, ZTR_ERROR_NOT_FOR_MIP,
                             "Unable to create dual model: the model has integer or semi-continuous variables");
    if (int rc = refuse_nonlinear_parts(model, "dual model")) return rc;

    // The primal is taken as  min s*c.x  s.t.  lo <= A x <= hi,  l <= x <= u
    // with s = 1 (minimise) or -1 (maximise). Its dual:
    //   max  sum(lo_i y+_i) + sum(hi_i y-_i) + sum(l_j zl_j) - sum(u_j zu_j)
    //   s.t. A'(y) + zl - zu = s*c,  y of '>' ends >= 0, of '<' ends <= 0,
    // one free y for an equality row. A maximised primal gives the dual
    // minimised with its objective negated, so both optimal values agree.
    const int s = d.objsense == ZTR_MAXIMIZE ? -1 : 1;
    // All refusals come before this allocation, so no error return has a half-built model to
    // release.
    ZTRmodel *du = new_like(model);
    if (!du) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    ModelData &D = du->data;
    const size_t n = d.vars.size(), r = d.constrs.size();
    std::vector<SparseVec> cols(n);  // dual rows, one per primal column
    auto add_dual_var = [&](double objcoef, double lb, double ub, const std::string &name) {
        // The sign s is applied to objective coefficients here alone; callers pass the plain row
        // end or bound.
        return push_var(D, s * objcoef, lb, ub, ZTR_CONTINUOUS, name);
    };
    for (size_t i = 0; i < r; ++i) {
        double lo, hi;
        row_bounds(d, i, lo, hi);
        bool lofin = lo > -DERIVED_INF, hifin = hi < DERIVED_INF;
        std::string name = i < d.constrs.name.size() ? d.constrs.name[i] : std::string();
        std::vector<int> ys;
        if (lofin && hifin && lo == hi) {
            // An equality has one multiplier of either sign, where a range gets two of fixed sign.
            // A row with no finite end gets none and so drops out of the dual.
            ys.push_back(add_dual_var(lo, -DERIVED_INF, DERIVED_INF, name));
        } else {
            if (lofin) ys.push_back(add_dual_var(lo, 0.0, DERIVED_INF, hifin ? name + "_lo" : name));
            if (hifin) ys.push_back(add_dual_var(hi, -DERIVED_INF, 0.0, lofin ? name + "_hi" : name));
        }
        VecView row = d.constrs.row.row(i);
        for (size_t k = 0; k < row.size(); ++k)
            for (int y : ys) {
                // This transposes the matrix: a primal entry (i, k) becomes an entry of dual row
                // k. Both multipliers of a range row take the same coefficient, since they act on
                // the same row activity.
                cols[(size_t) row.ind[k]].ind.push_back(y);
                cols[(size_t) row.ind[k]].val.push_back(row.val[k]);
            }
    }
    for (size_t j = 0; j < n; ++j) {
        const std::string &vn = j < d.vars.name.size() ? d.vars.name[j] : std::string();
        // A lower bound of 0 still needs its variable: its objective coefficient is zero, but it
        // is what lets A'y fall short of s*c.
        if (d.vars.lb[j] > -DERIVED_INF) {
            int z = add_dual_var(d.vars.lb[j], 0.0, DERIVED_INF, vn.empty() ? vn : vn + "_lb");
            cols[j].ind.push_back(z);
            cols[j].val.push_back(1.0);
        }
        if (d.vars.ub[j] < DERIVED_INF) {
            // An upper bound x <= u is treated as -x >= -u, which gives both the negated objective
            // coefficient and the -1 in the column.
            int z = add_dual_var(-d.vars.ub[j], 0.0, DERIVED_INF, vn.empty() ? vn : vn + "_ub");
            cols[j].ind.push_back(z);
            cols[j].val.push_back(-1.0);
        }
    }
    for (size_t j = 0; j < n; ++j) {
        double c = s * d.vars.obj[j];
        // Equal ends make push_row write a plain equality without a slack, so the dual's columns
        // remain just the multipliers made above. Each dual row takes the name of its primal
        // column.
        push_row(D, std::move(cols[j]), c, c, j < d.vars.name.size() ? d.vars.name[j] : "");
    }
    D.objsense = s == 1 ? ZTR_MAXIMIZE : ZTR_MINIMIZE;
    // The constant is not multiplied by s, because the dual's objective already has the sign of
    // the primal's and both values shift by the same amount.
    D.objcon = d.objcon;
    *dualP = du;
    return 0;
}

}  // extern "C"
