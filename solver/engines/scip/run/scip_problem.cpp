// States the problem of one run in the nonlinear engine (see
// scip_problem.hpp).
#include "engines/scip/run/scip_problem.hpp"

#include <algorithm>
#include <charconv>

#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

namespace {

// The failure of a step: the builder's error, with its own code when it
// set one (else an internal error).
int failed(const Builder &b, std::string &err) {
    err = b.err.empty() ? "The nonlinear engine failed" : b.err;
    return b.code ? b.code : ZTR_ERROR_INTERNAL;
}

// A general or SOS constraint or a piecewise-linear term the engine could
// not take: its own code, or by the message whether it is unsupported.
int refused(Builder &b, std::string &err) {
    if (b.err.empty()) b.err = "A general constraint refers to a variable that is not in the model";
    err = b.err;
    if (b.code) return b.code;
    return b.err.find("not supported") != std::string::npos ? ZTR_ERROR_NOT_SUPPORTED : ZTR_ERROR_INTERNAL;
}

// The engine's bounds and type of column j: a column that is a function's
// argument gets the function's domain in its bounds (`off_domain` when
// that leaves nothing, `edge` when the domain moved a bound to its
// margin); a semi-continuous one x = 0 or lb <= x <= ub, with zero inside.
int column_form(const EngineProblem &p, const ProblemSpec &sp, DomainKind d, int j, double &lb, double &ub,
                bool &off_domain, bool &edge) {
    const char t = p.vtype[j];
    lb = (*sp.lb)[j];
    ub = (*sp.ub)[j];
    off_domain = edge = false;
    if (d != kAnyValue && t != 'S' && t != 'N') {
        double dlb = lb, dub = ub;
        if (!narrow_to_domain(d, t != 'C', sp.margin, dlb, dub)) {
            off_domain = true;
        } else {
            edge = t == 'C' && ((dlb == sp.margin && dlb != lb) || (dub == -sp.margin && dub != ub));
            lb = dlb;
            ub = dub;
        }
    }
    if (t == 'B') {
        lb = std::max(lb, 0.0);
        ub = std::min(ub, 1.0);
    }
    if (t == 'B' || t == 'I') integer_bounds_inward(lb, ub);
    if (t == 'S' || t == 'N') {
        lb = std::min(lb, 0.0);
        ub = std::max(ub, 0.0);
    }
    // A binary whose bounds hold neither 0 nor 1 takes no value, as an
    // integer column with crossed bounds does: the engine refuses a binary
    // column with such bounds but finds the integer one infeasible.
    if (t == 'B' && lb > ub) return kInteger;
    return t == 'B' ? kBinary : (t == 'I' || t == 'N') ? kInteger : kContinuous;
}

// One engine column per column of `p`, costed unless the epigraph row holds
// the linear terms; the columns outside their domains in `off_domain`.
bool add_columns(Builder &b, const EngineProblem &p, const ProblemSpec &sp, const std::vector<DomainKind> &dom,
                 std::vector<int> &off_domain) {
    b.vars.reserve((size_t) p.ncols);
    char nm[24] = "x";
    for (int j = 0; j < p.ncols; j++) {
        double lb, ub;
        bool off = false, edge = false;
        const int type = column_form(p, sp, dom[j], j, lb, ub, off, edge);
        if (off) off_domain.push_back(j);
        const double obj = !sp.whole && j < (int) sp.cost->size() ? (*sp.cost)[j] : 0.0;
        SVar *v = nullptr;
        *std::to_chars(nm + 1, nm + sizeof nm - 1, j).ptr = '\0';
        if (!b.ok(b.A.create_var(b.S, &v, nm, b.bound(lb), b.bound(ub), obj, type), "create a variable")) return false;
        b.vars.push_back(v);
        if (edge) b.edge.push_back({v, sp.margin});
        if (!b.ok(b.A.add_var(b.S, v), "add a variable")) return false;
    }
    return true;
}

// The domains the columns' bounds cannot say. An argument that must not be
// zero but may lie on either side of it is held apart from zero by
// indicator rows, which hold within the engine's tolerances: by the row
// margin, or by 1 when integral (the engine takes values within its
// integrality tolerance of zero for integral). An argument whose bounds
// leave no point of its domain gets the row the domain asks for, which
// makes the model infeasible.
bool hold_domains(Builder &b, const EngineProblem &p, const ProblemSpec &sp, const std::vector<DomainKind> &dom,
                  const std::vector<int> &off_domain) {
    for (int j = 0; j < p.ncols; j++) {
        if (dom[j] != kNonzero || p.vtype[j] == 'S' || p.vtype[j] == 'N' || !((*sp.lb)[j] < 0.0 && (*sp.ub)[j] > 0.0))
            continue;
        const bool integral = p.vtype[j] != 'C';
        if (!b.apart_from_zero(b.vars[j], integral ? 1.0 : b.row_margin)) return false;
        if (!integral) b.edge.push_back({b.vars[j], b.row_margin});
    }
    for (int j : off_domain) {
        std::vector<SVar *> one{b.vars[j]};
        std::vector<double> unit{1.0};
        // A range that ends at zero or below leaves nothing of a domain
        // that excludes zero: the row then misses it by 1, not by the
        // margin, which lies within the engine's tolerance.
        const bool short_of_margin = p.vtype[j] == 'C' && (*sp.ub)[j] > 0.0;
        const double lo = dom[j] == kNonneg ? 0.0 : short_of_margin ? sp.margin : 1.0;
        if (!b.linear(one, unit, lo, kInf)) return false;
    }
    return true;
}

// Semi-continuous and semi-integer columns whose range does not hold zero:
// an indicator column z, with z = 0 forcing x = 0 and z = 1 keeping
// lb <= x <= ub (lb z <= x <= ub z).
int semicontinuous(Builder &b, const EngineProblem &p, std::string &err) {
    for (int j = 0; j < p.ncols; j++) {
        char t = p.vtype[j];
        if (t != 'S' && t != 'N') continue;
        const double lb = p.lb[j], ub = p.ub[j];
        if (lb <= 0.0 && ub >= 0.0) continue;  // the range holds zero already
        if ((lb > 0.0 && ub >= kInf) || (ub < 0.0 && lb <= -kInf)) {
            err = "Semi-continuous and semi-integer variables need a finite upper bound";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
        SVar *z = b.new_var(0.0, 1.0, 0.0, kBinary);
        if (!z) return failed(b, err);
        std::vector<SVar *> vs{b.vars[j], z};
        std::vector<double> hi{1.0, -ub}, lo{1.0, -lb};
        if (!b.linear(vs, hi, -kInf, 0.0) || !b.linear(vs, lo, 0.0, kInf)) return failed(b, err);
    }
    return 0;
}

// Linear rows, then the rows that hold the levels solved before (the
// engine copies what it is given: one set of arrays serves every row).
// A folded row goes in as a range over the rest of its row.
int linear_rows(Builder &b, const EngineProblem &p, const ProblemSpec &sp, std::string &err) {
    std::vector<SVar *> vs;
    std::vector<double> vals;
    for (int i = 0; i < p.nrows; i++) {
        vs.clear();
        vals.clear();
        double lo = p.rlo[i], hi = p.rhi[i];
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            const int j = p.rind[k];
            if (j == (*sp.folded)[(size_t) i]) {
                folded_range(p.rlo[i], p.rval[k], (*sp.lb)[j], (*sp.ub)[j], lo, hi);
                continue;
            }
            vs.push_back(b.vars[j]);
            vals.push_back(p.rval[k]);
        }
        if (!b.linear(vs, vals, lo, hi)) return failed(b, err);
    }
    for (const EngineRow &row : *sp.extra) {
        vs.clear();
        vals.clear();
        for (size_t k = 0; k < row.ind.size(); k++) {
            if (row.ind[k] < 0 || row.ind[k] >= p.ncols) {
                err = "A row refers to a column that is not there";
                return ZTR_ERROR_INTERNAL;
            }
            vs.push_back(b.vars[row.ind[k]]);
            vals.push_back(row.val[k]);
        }
        if (!b.linear(vs, vals, row.lo, row.hi)) return failed(b, err);
    }
    return 0;
}

bool quadratic_rows(Builder &b, const NlParts &nl) {
    std::vector<SVar *> lv, q1, q2;
    std::vector<double> lc, qc;
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        lv.clear();
        lc.clear();
        q1.clear();
        q2.clear();
        qc.clear();
        for (size_t k = 0; k < nl.qlin[i].size(); k++) {
            lv.push_back(b.vars[nl.qlin[i].ind[k]]);
            lc.push_back(nl.qlin[i].val[k]);
        }
        const QTerms &q = nl.qquad[i];
        for (size_t k = 0; k < q.size(); k++) {
            q1.push_back(b.vars[q.row[k]]);
            q2.push_back(b.vars[q.col[k]]);
            qc.push_back(q.val[k]);
        }
        double lo, hi;
        Builder::range(nl.qsense[i], nl.qrhs[i], lo, hi);
        SCons *c = nullptr;
        if (!b.ok(b.A.cons_quadratic(b.S, &c, "q", (int) lv.size(), lv.data(), lc.data(), (int) q1.size(), q1.data(),
                                     q2.data(), qc.data(), b.bound(lo), b.bound(hi)),
                  "create a quadratic row") ||
            !b.add(c))
            return false;
    }
    return true;
}

bool tree_rows(Builder &b, const NlParts &nl) {
    for (size_t i = 0; i < nl.tsense.size(); i++) {
        double lo, hi;
        Builder::range(nl.tsense[i], nl.trhs[i], lo, hi);
        SExpr *e = b.tree(nl.trees[i]);
        if (!e || !b.nonlinear(e, lo, hi)) return false;
    }
    return true;
}

// General constraints, SOS constraints and piecewise-linear objective terms.
int combinatorial_parts(Builder &b, const NlParts &nl, bool own_obj, std::string &err) {
    for (const GenConstr &g : nl.gencons)
        if (!b.gencon(g)) return refused(b, err);
    for (const SosSet &st : nl.sos)
        if (!b.sos_set(st)) return refused(b, err);
    if (!own_obj) return 0;
    double constant = 0.0;
    for (const PwlTerm &t : nl.pwl)
        if (!b.pwl_objective(t, constant)) return refused(b, err);
    if (constant != 0.0) b.A.add_obj_offset(b.S, constant);
    return 0;
}

// Quadratic and expression-tree terms of the objective: a free column t
// with cost 1 and the row q(x) + f(x) + cost.x + offset - t <= 0 (>= 0
// when maximising), which the optimum makes tight. With the linear terms
// left outside the row, the engine's bound on t alone may stay at its
// infinity and the search without end. (Callbacks that judge candidates
// keep the linear terms outside: the engine then offers them the
// candidates it offered before.) With `offset_side` the offset is the
// row's side, -offset. The column t, or null on failure.
SVar *epigraph(Builder &b, const EngineProblem &p, const ProblemSpec &sp) {
    SVar *t = b.new_var(-kInf, kInf, 1.0, kContinuous);
    if (!t) return nullptr;
    std::vector<SExpr *> parts;
    std::vector<double> coef;
    if (!p.qval.empty()) {
        QTerms q;
        q.row = p.qrow;
        q.col = p.qcol;
        q.val = p.qval;
        parts.push_back(b.quad(q));
        coef.push_back(sp.obj_scale);
    }
    if (p.nl->obj.size() > 0) {
        parts.push_back(b.tree(p.nl->obj));
        coef.push_back(sp.obj_scale);
    }
    if (sp.whole)
        for (int j = 0; j < p.ncols && j < (int) sp.cost->size(); j++)
            if ((*sp.cost)[j] != 0.0) {
                parts.push_back(b.var_expr(b.vars[j]));
                coef.push_back((*sp.cost)[j]);
            }
    parts.push_back(b.var_expr(t));
    coef.push_back(-1.0);
    if (std::find(parts.begin(), parts.end(), nullptr) != parts.end()) {
        b.release(parts);
        return nullptr;
    }
    const bool side = sp.whole && sp.offset_side;
    const double constant = sp.whole && !side ? sp.offset : 0.0, rhs = side ? -sp.offset : 0.0;
    SExpr *e = b.sum(parts, coef, constant);
    if (!b.nonlinear(e, p.sense < 0 ? rhs : -kInf, p.sense < 0 ? kInf : rhs)) return nullptr;
    return t;
}

}  // namespace

int build_problem(Builder &b, const EngineProblem &p, const ProblemSpec &sp, SVar *&epi, std::string &err) {
    const NlParts &nl = *p.nl;
    epi = nullptr;
    b.lbs = &p.lb;
    b.ubs = &p.ub;
    b.vtype = &p.vtype;
    b.feas_tol = sp.feas_tol;
    b.margin = sp.margin;
    b.row_margin = sp.margin / kDomainMargin * 10.0 * std::max(sp.feas_tol, 1e-9);
    const std::vector<DomainKind> dom = column_domains(p, sp.own_obj);
    std::vector<int> off_domain;
    if (!add_columns(b, p, sp, dom, off_domain) || !hold_domains(b, p, sp, dom, off_domain)) return failed(b, err);
    if (int rc = semicontinuous(b, p, err)) return rc;
    if (sp.offset != 0.0 && !sp.whole) b.A.add_obj_offset(b.S, sp.offset);
    if (int rc = linear_rows(b, p, sp, err)) return rc;
    if (!quadratic_rows(b, nl) || !tree_rows(b, nl)) return failed(b, err);
    if (int rc = combinatorial_parts(b, nl, sp.own_obj, err)) return rc;
    if (sp.own_obj && objective_in_epigraph(p) && !(epi = epigraph(b, p, sp))) return failed(b, err);
    return 0;
}

}  // namespace ztr::scip
