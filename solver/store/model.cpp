// Models: life cycle, lazy update and copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "store/build.hpp"
#include "store/row_bounds.hpp"

#include "store/store.hpp"

namespace ztr {

ExtraCol &ElemCommon::extra_col(const std::string &lname, int type, double dflt, const std::string &sdflt,
                                size_t count) {
    auto it = extra.find(lname);
    if (it == extra.end()) {
        ExtraCol c;
        c.type = type;
        c.dflt = dflt;
        c.sdflt = sdflt;
        if (type == ZTR_TYPE_STRING) c.str.assign(count, sdflt);
        else c.num.assign(count, dflt);
        it = extra.emplace(lname, std::move(c)).first;
    }
    return it->second;
}

size_t ModelData::numnz() const { return constrs.row.nnz(); }

int num_objectives(const ModelData &d) {
    int n = 1;
    for (size_t k = 0; k < d.objn.size(); k++)
        if (d.objn[k].defined) n = std::max(n, (int) k + 1);
    return n;
}

bool Pending::empty() const {
    return vars.size() == 0 && constrs.size() == 0 && qconstrs.size() == 0 && sos.size() == 0 && gencons.size() == 0 &&
           nlcons.size() == 0 && changes.empty() && delvars.empty() && delconstrs.empty() && delqconstrs.empty() &&
           delsos.empty() && delgencons.empty() && delnlcons.empty() && coefs.empty();
}

void Pending::clear() { *this = Pending(); }

namespace {

void supersede(Pending &p, size_t at) {
    Change &c = p.changes[at];
    if (!c.f) return;
    c.f = nullptr;  // frees what the change held (a copy of a whole objective, say)
    ++p.superseded;
}

// Drops the emptied entries once they are at least half of the log.
void compact_changes(Pending &p) {
    if (p.superseded < 256 || p.superseded * 2 < p.changes.size()) return;
    std::vector<Change> kept;
    kept.reserve(p.changes.size() - p.superseded);
    p.keyed.clear();
    p.objective_changes.clear();
    for (size_t k = 0; k < p.changes.size(); ++k) {
        Change &c = p.changes[k];
        if (!c.f) continue;
        if (p.coef_batch && k == p.coefs_at) p.coefs_at = kept.size();
        if (c.key.field) p.keyed[c.key] = kept.size();
        if (c.group == CHANGE_OBJECTIVE) p.objective_changes.push_back(kept.size());
        kept.push_back(std::move(c));
    }
    p.changes = std::move(kept);
    p.superseded = 0;
}

void push_change(Pending &p, Change c) {
    size_t at = p.changes.size();
    if (c.key.field) p.keyed[c.key] = at;
    if (c.group == CHANGE_OBJECTIVE) p.objective_changes.push_back(at);
    p.changes.push_back(std::move(c));
    compact_changes(p);
}

}  // namespace

void queue_keyed_change(ZTRmodel *m, ChangeKey key, ChangeGroup group, std::function<void(ZTRmodel *)> f) {
    Pending &p = m->pending;
    auto it = p.keyed.find(key);
    if (it != p.keyed.end() && it->second < p.changes.size() && p.changes[it->second].key == key)
        supersede(p, it->second);
    push_change(p, Change{std::move(f), key, group, nullptr});
}

void queue_objective_replacement(ZTRmodel *m, std::function<void(ZTRmodel *)> f) {
    Pending &p = m->pending;
    for (size_t at : p.objective_changes)
        if (at < p.changes.size() && p.changes[at].group == CHANGE_OBJECTIVE) supersede(p, at);
    p.objective_changes.clear();
    push_change(p, Change{std::move(f), ChangeKey{}, CHANGE_OBJECTIVE, nullptr});
}

void ChangeTrack::start(std::uint64_t count, size_t nv, size_t nc) {
    lose();
    exact = true;
    at = count;
    vars = nv;
    constrs = nc;
}

void ChangeTrack::lose() {
    exact = false;
    all_costs = false;
    std::vector<int>().swap(cols);
    std::vector<int>().swap(rows);
    std::vector<int>().swap(coef_row);
    std::vector<int>().swap(coef_col);
    std::vector<int>().swap(new_col_rows);
}

namespace {

// Records in `t` what the change `c` writes; false when that is not known.
bool track_change(ChangeTrack &t, const Change &c) {
    if (c.coefs) {
        const CoefChanges &b = *c.coefs;
        for (size_t k = 0; k < b.row.size(); ++k) {
            const size_t i = (size_t) b.row[k], j = (size_t) b.col[k];
            if (i >= t.constrs) continue;  // an added row: read whole
            if (j < t.vars) {
                t.coef_row.push_back((int) i);
                t.coef_col.push_back((int) j);
            } else {
                t.new_col_rows.push_back((int) i);
            }
        }
        return true;
    }
    const char *f = c.key.field;
    if (!f) {
        // A replaced objective (linear and quadratic parts, constant).
        if (c.group == CHANGE_OBJECTIVE) t.all_costs = true;
        return c.group == CHANGE_OBJECTIVE;
    }
    namespace cf = change_field;
    const size_t e = (size_t) c.key.elem;
    if (f == cf::lb || f == cf::ub || f == cf::obj || f == cf::vtype) {
        if (e < t.vars) t.cols.push_back((int) e);
        return true;
    }
    if (f == cf::sense || f == cf::rhs) {
        if (e < t.constrs) t.rows.push_back((int) e);
        return true;
    }
    // The objective sense and constant and the model name are compared
    // whole; names and quadratic rows are no part of a linear program.
    if (f == cf::objcon || f == cf::modelsense || f == cf::modelname || f == cf::name || f == cf::qcsense ||
        f == cf::qcrhs)
        return true;
    if (f == cf::objn) {
        t.all_costs = true;
        return true;
    }
    if (f == cf::nlobj) return false;
    // Any other key is an attribute kept beside the model (start values,
    // a start basis, hints): the engine's program does not hold it.
    return true;
}

// Records what the update about to be applied changes (see ChangeTrack).
void track_update(ZTRmodel *m) {
    ChangeTrack &t = m->track;
    if (!t.exact || t.at != m->update_count) return;
    const Pending &p = m->pending;
    bool known = p.qconstrs.size() == 0 && p.sos.size() == 0 && p.gencons.size() == 0 && p.nlcons.size() == 0 &&
                 p.delvars.empty() && p.delconstrs.empty() && p.delqconstrs.empty() && p.delsos.empty() &&
                 p.delgencons.empty() && p.delnlcons.empty();
    for (const Pending::Coef &c : p.coefs)
        if ((size_t) c.row < t.constrs) t.new_col_rows.push_back(c.row);
    for (const Change &c : p.changes)
        if (known && c.f) known = track_change(t, c);
    // Beyond this many elements to look at, comparing everything costs no more.
    const size_t limit = 1024 + (t.vars + t.constrs) / 8;
    if (!known || t.cols.size() + t.rows.size() + t.coef_row.size() + t.new_col_rows.size() > limit) {
        t.lose();
        return;
    }
    t.at = m->update_count + 1;
}

}  // namespace

void destroy_model(ZTRmodel *m) {
    discard_solution(m);  // stops and joins a background solve
    m->magic = 0;
    free_child_env(m->env);
    delete m;
}

int end_call(ZTRmodel *m, int rc) {
    ZTRenv *userenv = m->userenv;
    CallEnd end = leave_call(m);
    if (end == CALL_LIVE) return rc;
    if (end == CALL_DESTROY) destroy_model(m);
    return set_error(userenv, ZTR_ERROR_NULL_ARGUMENT, "Model was freed during optimization");
}

int combined_vars(const ZTRmodel *m) {
    return (int) (m->data.vars.size() + m->pending.vars.size() + m->pending.range_rows.size());
}

int combined_constrs(const ZTRmodel *m) { return (int) (m->data.constrs.size() + m->pending.constrs.size()); }

void discard_solution(ZTRmodel *m) {
    if (m->solve && m->free_solve) m->free_solve(m);
}

const ColStore &columns(ZTRmodel *m) {
    // A background solve may read the columns while the caller queries them.
    std::lock_guard<std::mutex> g(m->cache_mu);
    if (!m->cols_valid) {
        size_t nv = m->data.vars.size();
        const RowStore &rows = m->data.constrs.row;
        ColStore &c = m->cols;
        c.clear();
        // Counts per column, then starts, then the entries row by row (so
        // each column lists its rows in order).
        c.beg.assign(nv + 1, 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            VecView r = rows.row(i);
            for (size_t k = 0; k < r.n; ++k) c.beg[(size_t) r.ind[k] + 1]++;
        }
        for (size_t j = 0; j < nv; ++j) c.beg[j + 1] += c.beg[j];
        c.ind.resize(c.beg[nv]);
        c.val.resize(c.beg[nv]);
        std::vector<size_t> next(c.beg.begin(), c.beg.end() - 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            VecView r = rows.row(i);
            for (size_t k = 0; k < r.n; ++k) {
                size_t at = next[(size_t) r.ind[k]]++;
                c.ind[at] = (int) i;
                c.val[at] = r.val[k];
            }
        }
        m->cols_valid = true;
    }
    return m->cols;
}

// ---- Update ----------------------------------------------------------------

namespace {

void grow_extras(ElemCommon &e, size_t n) {
    for (auto &kv : e.extra) {
        if (kv.second.type == ZTR_TYPE_STRING) kv.second.str.resize(n, kv.second.sdflt);
        else kv.second.num.resize(n, kv.second.dflt);
    }
}

template <class T>
void compact(std::vector<T> &v, const std::vector<int> &map) {
    size_t w = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (map[i] >= 0) {
            if (w != i) v[w] = std::move(v[i]);
            ++w;
        }
    v.resize(w);
}

void compact_common(ElemCommon &e, const std::vector<int> &map) {
    compact(e.name, map);
    for (auto &kv : e.extra) {
        if (kv.second.type == ZTR_TYPE_STRING) compact(kv.second.str, map);
        else compact(kv.second.num, map);
    }
}

// Drops from `e` the elements that `map` (make_map) deletes: each of its
// columns, its names and its extra attributes.
template <class E>
void compact_elems(E &e, const std::vector<int> &map) {
    std::apply([&](auto &...col) { (compact(col, map), ...); }, e.columns());
    compact_common(e, map);
}

// Map old index -> new index (-1 deleted) for `n` elements and a delete list.
std::vector<int> make_map(size_t n, const std::vector<int> &del, bool &any) {
    any = false;
    if (del.empty()) return {};  // nothing to delete: no O(n) work
    std::vector<int> map(n, 0);
    for (int k : del)
        if (k >= 0 && (size_t) k < n) {
            map[(size_t) k] = -1;
            any = true;
        }
    int next = 0;
    for (size_t i = 0; i < n; ++i)
        if (map[i] == 0) map[i] = next++;
    return map;
}

void remap_vec(SparseVec &v, const std::vector<int> &map) {
    size_t w = 0;
    for (size_t k = 0; k < v.ind.size(); ++k) {
        int nj = map[(size_t) v.ind[k]];
        if (nj >= 0) {
            v.ind[w] = nj;
            v.val[w] = v.val[k];
            ++w;
        }
    }
    v.ind.resize(w);
    v.val.resize(w);
}

void remap_q(QTerms &q, const std::vector<int> &map) {
    size_t w = 0;
    for (size_t k = 0; k < q.row.size(); ++k) {
        int a = map[(size_t) q.row[k]], b = map[(size_t) q.col[k]];
        if (a >= 0 && b >= 0) {
            q.row[w] = a;
            q.col[w] = b;
            q.val[w] = q.val[k];
            ++w;
        }
    }
    q.row.resize(w);
    q.col.resize(w);
    q.val.resize(w);
}

int remap_one(int j, const std::vector<int> &map) { return (j >= 0 && (size_t) j < map.size()) ? map[(size_t) j] : -1; }

// The new index of a variable a general or nonlinear constraint names;
// `lost` is set when that variable was removed.
int remap_used(int j, const std::vector<int> &map, bool &lost) {
    if (j < 0) return j;
    int nj = remap_one(j, map);
    if (nj < 0) lost = true;
    return nj;
}

void remap_tree(NLTree &t, const std::vector<int> &map) {
    for (size_t k = 0; k < t.opcode.size(); ++k)
        if (t.opcode[k] == ZTR_OPCODE_VARIABLE) t.data[k] = (double) remap_used((int) t.data[k], map, t.lost_var);
}

// Unlike a row, a general constraint does not shed a removed variable: it
// keeps its shape and is marked, so that it is refused instead of being
// solved as a different constraint.
void remap_gc(GenConstr &g, const std::vector<int> &map) {
    g.resvar = remap_used(g.resvar, map, g.lost_var);
    g.x = remap_used(g.x, map, g.lost_var);
    g.y = remap_used(g.y, map, g.lost_var);
    g.binvar = remap_used(g.binvar, map, g.lost_var);
    for (int &j : g.vars) j = remap_used(j, map, g.lost_var);
    for (size_t k = 0; k < g.opcode.size(); ++k)
        if (g.opcode[k] == ZTR_OPCODE_VARIABLE) g.data[k] = (double) remap_used((int) g.data[k], map, g.lost_var);
}

// Appends the pending values in `src` to `dst`; an empty `dst` takes
// src's array whole (no copy held next to the original).
template <class T>
void append_vec(std::vector<T> &dst, std::vector<T> &src) {
    if (dst.empty()) dst.swap(src);
    else dst.insert(dst.end(), std::make_move_iterator(src.begin()), std::make_move_iterator(src.end()));
    std::vector<T>().swap(src);
}

void append_common(ElemCommon &dst, ElemCommon &src, size_t old_n, size_t add_n) {
    append_vec(dst.name, src.name);
    grow_extras(dst, old_n + add_n);
}

// Appends the pending elements `src` to `dst`: the first src.size() items of
// each column moved over, then the names and the extra attributes.
template <class E>
void append_elems(E &dst, E &src) {
    size_t n0 = dst.size(), n = src.size();
    auto to = dst.columns();
    auto from = src.columns();
    [&]<size_t... I>(std::index_sequence<I...>) {
        auto move_items = [n](auto &d, auto &s) {
            for (size_t i = 0; i < n; ++i) d.push_back(std::move(s[i]));
        };
        (move_items(std::get<I>(to), std::get<I>(from)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(to)>>{});
    append_common(dst, src, n0, n);
}

// One term while the terms are put in order.
struct QTerm {
    int row, col;
    double val;
};

// The terms of `q` (each with row <= col) by row, then column, repeats in
// their given order, into `out`: two counting passes (by column, then by
// row) that move the terms themselves (each pass reads in order and writes
// to as many places as there are indices) when the largest index `top` is
// within a few times the number of terms, a comparison sort otherwise;
// both give the same order.
void sort_terms(const QTerms &q, int top, QTerms &out) {
    const size_t n = q.size();
    out.row.resize(n);
    out.col.resize(n);
    out.val.resize(n);
    if (top < 0 || !within_counting_range((size_t) top, n)) {
        std::vector<size_t> order(n);
        for (size_t k = 0; k < n; ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return q.row[a] != q.row[b] ? q.row[a] < q.row[b] : q.col[a] < q.col[b];
        });
        for (size_t k = 0; k < n; ++k) {
            out.row[k] = q.row[order[k]];
            out.col[k] = q.col[order[k]];
            out.val[k] = q.val[order[k]];
        }
        return;
    }
    std::vector<size_t> at((size_t) top + 2);
    for (size_t k = 0; k < n; ++k) at[(size_t) q.col[k] + 1]++;
    for (size_t c = 1; c < at.size(); ++c) at[c] += at[c - 1];
    std::vector<QTerm> by_col(n);
    for (size_t k = 0; k < n; ++k) by_col[at[(size_t) q.col[k]]++] = {q.row[k], q.col[k], q.val[k]};
    std::fill(at.begin(), at.end(), 0);
    for (size_t k = 0; k < n; ++k) at[(size_t) q.row[k] + 1]++;
    for (size_t c = 1; c < at.size(); ++c) at[c] += at[c - 1];
    for (const QTerm &t : by_col) {
        const size_t w = at[(size_t) t.row]++;
        out.row[w] = t.row;
        out.col[w] = t.col;
        out.val[w] = t.val;
    }
}

}  // namespace

// The terms with row <= col, when given in order by row, then column, are
// in their final order already; the others, turned over, are in order by
// their new column, and one counting pass by their new row puts them in
// order. A merge of the two then sums repeats and drops what cancels out.
// Of two repeats of a pair, one of each kind, the first kind comes first in
// the given order (its row is the smaller), so that repeats are summed in
// their given order, as the general road sums them. Built flat: the
// compiler left the appends of the merge (two per term kept) as calls.
__attribute__((flatten)) OrderedQ normalize_ordered_q(size_t n, const int *row, const int *col, const double *val,
                                                      QTerms &out) {
    if (n == 0) return OrderedQ::normal;
    // In order, no negative index: one pass without early exits. The same
    // pass counts the terms below the diagonal by their column, which in
    // order is below their row and so below the last row (`last`), when that
    // is within the counting range. Columns of terms out of order are held
    // within the counts, which are then never read.
    const int last = row[n - 1];
    const bool counting = last >= 0 && within_counting_range((size_t) last, n) && n < UINT32_MAX;
    std::vector<uint32_t> end(counting ? (size_t) last + 2 : 0, 0);
    size_t lower = 0;
    bool fine = row[0] >= 0 && col[0] >= 0;
    int top = std::max(last, col[0]);
    if (counting && row[0] > col[0]) {
        ++end[std::min((size_t) (unsigned) col[0], (size_t) last) + 1];
        ++lower;
    }
    for (size_t k = 1; k < n; ++k) {
        const int r = row[k], c = col[k], pr = row[k - 1], pc = col[k - 1];
        fine &= (r > pr) | ((r == pr) & (c >= pc));
        fine &= c >= 0;
        top = c > top ? c : top;
        if (counting && r > c) {
            ++end[std::min((size_t) (unsigned) c, (size_t) last) + 1];
            ++lower;
        }
    }
    if (!fine) return OrderedQ::unordered;
    // Already in the stored form (the terms of an update whose objective was
    // set in order): strictly in order, row <= col, no zero. Terms as given
    // by a matrix fail at their first term below the diagonal.
    size_t k = 0;
    while (k < n && row[k] <= col[k] && val[k] != 0.0 && (k == 0 || row[k] != row[k - 1] || col[k] != col[k - 1])) ++k;
    if (k == n) return OrderedQ::normal;
    if (!counting || !within_counting_range((size_t) top, n)) return OrderedQ::unordered;
    end.resize((size_t) top + 2, 0);
    // The turned-over terms by their new row (the column given), each row
    // in the given order, which is the order of the new columns.
    // Those of one given row are next to each other (the row's first
    // terms): `runs` holds their places.
    // Each new row is written at its own place; with many new rows, each
    // written to again and again (a dense matrix), a band of new rows at a
    // time keeps the places written to within a few memory pages, the runs
    // read on from where the band before stopped. That takes fewer given
    // rows than turned-over terms per band.
    constexpr size_t band = 256;
    const size_t bands = ((size_t) top + band) / band;
    const bool banded = bands > 1 && ((size_t) row[n - 1] - (size_t) row[0] + 1) * bands <= n / 2;
    struct Run {
        size_t at, end;
    };
    std::vector<Run> runs;
    if (banded)
        for (size_t k = 0; k < n; ++k)
            if (row[k] > col[k]) {
                if (!runs.empty() && runs.back().end == k && row[k - 1] == row[k]) ++runs.back().end;
                else runs.push_back({k, k + 1});
            }
    for (size_t r = 1; r < end.size(); ++r) end[r] += end[r - 1];
    // end[r] is where the turned-over terms of row r end once they are
    // placed. Row by row, the terms kept as given (the row's last terms) and
    // the turned-over ones (`tcol(l)`, `tval(l)`), both in order by column,
    // are merged.
    QTerms r;
    r.row.reserve(n);
    r.col.reserve(n);
    r.val.reserve(n);
    auto merge = [&](auto tcol, auto tval) {
        size_t u = 0, l = 0;
        for (size_t rr = 0; rr <= (size_t) top; ++rr) {
            while (u < n && (size_t) row[u] == rr && col[u] < row[u]) ++u;
            size_t ue = u;
            while (ue < n && (size_t) row[ue] == rr) ++ue;
            const size_t le = end[rr];
            while (u < ue || l < le) {
                const int kc = u < ue && (l == le || col[u] <= tcol(l)) ? col[u] : tcol(l);
                double v = 0.0;
                bool first = true;
                for (; u < ue && col[u] == kc; ++u) {
                    v = first ? val[u] : v + val[u];
                    first = false;
                }
                for (; l < le && tcol(l) == kc; ++l) {
                    v = first ? tval(l) : v + tval(l);
                    first = false;
                }
                if (v != 0.0) {
                    r.row.push_back((int) rr);
                    r.col.push_back(kc);
                    r.val.push_back(v);
                }
            }
        }
    };
    if (banded && runs.size() * bands <= lower) {
        // Written a band at a time: each array in a few streams.
        std::unique_ptr<int[]> lcol(new int[lower]);
        std::unique_ptr<double[]> lval(new double[lower]);
        for (size_t c1 = band; c1 < (size_t) top + 1 + band; c1 += band)
            for (Run &g : runs)
                for (; g.at < g.end && (size_t) col[g.at] < c1; ++g.at) {
                    const size_t w = end[(size_t) col[g.at]]++;
                    lcol[w] = row[g.at];
                    lval[w] = val[g.at];
                }
        merge([&](size_t l) { return lcol[l]; }, [&](size_t l) { return lval[l]; });
    } else {
        // Written all over, to arrays left unset until then: the memory a
        // term takes, first touched here, costs more than the second line
        // written to per term.
        std::unique_ptr<int[]> tcol(new int[lower]);
        std::unique_ptr<double[]> tval(new double[lower]);
        for (size_t k = 0; k < n; ++k)
            if (row[k] > col[k]) {
                const size_t w = end[(size_t) col[k]]++;
                tcol[w] = row[k];
                tval[w] = val[k];
            }
        merge([&](size_t l) { return tcol[l]; }, [&](size_t l) { return tval[l]; });
    }
    if (r.size() < n / 2) {
        r.row.shrink_to_fit();
        r.col.shrink_to_fit();
        r.val.shrink_to_fit();
    }
    out = std::move(r);
    return OrderedQ::done;
}

void normalize_q(QTerms &q) {
    QTerms done;
    switch (normalize_ordered_q(q.size(), q.row.data(), q.col.data(), q.val.data(), done)) {
        case OrderedQ::normal: return;
        case OrderedQ::done: q = std::move(done); return;
        case OrderedQ::unordered: break;
    }
    size_t n = q.size();
    int top = -1;
    bool negative = false;
    for (size_t k = 0; k < n; ++k) {
        if (q.row[k] > q.col[k]) std::swap(q.row[k], q.col[k]);
        negative = negative || q.row[k] < 0;
        top = std::max(top, q.col[k]);
    }
    QTerms r;
    sort_terms(q, negative ? -1 : top, r);
    q = QTerms();
    // Repeats are summed in their given order, and terms that cancel out
    // are dropped, in place.
    size_t w = 0;
    for (size_t k = 0; k < n;) {
        const int row = r.row[k], col = r.col[k];
        double v = r.val[k];
        for (++k; k < n && r.row[k] == row && r.col[k] == col; ++k) v += r.val[k];
        if (v != 0.0) {
            r.row[w] = row;
            r.col[w] = col;
            r.val[w] = v;
            ++w;
        }
    }
    r.row.resize(w);
    r.col.resize(w);
    r.val.resize(w);
    if (w < n / 2) {
        r.row.shrink_to_fit();
        r.col.shrink_to_fit();
        r.val.shrink_to_fit();
    }
    q = std::move(r);
}

namespace {

// 1. New variables, then the slack columns of new range rows (`nc0`: the
// rows before the update); the slack column of each new row, or -1.
std::vector<int> add_new_columns(ModelData &d, Pending &p, size_t nc0) {
    size_t nv0 = d.vars.size();
    size_t npv = p.vars.size();
    append_vec(d.vars.obj, p.vars.obj);
    append_vec(d.vars.lb, p.vars.lb);
    append_vec(d.vars.ub, p.vars.ub);
    append_vec(d.vars.vtype, p.vars.vtype);
    append_common(d.vars, p.vars, nv0, npv);
    std::vector<int> slack_of(p.constrs.size(), -1);
    for (int r : p.range_rows) {
        int col = (int) d.vars.size();
        slack_of[(size_t) r] = col;
        d.vars.obj.push_back(0.0);
        const double lo = p.constrs.rlo[(size_t) r], hi = p.constrs.rhi[(size_t) r], rhs = range_slack_rhs(lo, hi);
        d.vars.lb.push_back(lo - rhs);
        d.vars.ub.push_back(hi - rhs);
        d.vars.vtype.push_back(ZTR_CONTINUOUS);
        d.vars.name.push_back("RgSlack" + std::to_string(nc0 + (size_t) r));
    }
    grow_extras(d.vars, d.vars.size());
    if (!d.pwl.empty()) d.pwl.resize(d.vars.size());
    return slack_of;
}

// 2. New rows; a range row with a slack column becomes row - slack = lower
// (its row was given room for the slack entry when added). The rows take
// over `slack_of`.
void add_new_rows(ModelData &d, Pending &p, size_t nc0, std::vector<int> &slack_of) {
    size_t npc = p.constrs.size();
    d.constrs.row.append_rows(std::move(p.constrs.row));
    for (int r : p.range_rows) d.constrs.row.append(nc0 + (size_t) r, slack_of[(size_t) r], -1.0);
    append_vec(d.constrs.sense, p.constrs.sense);
    append_vec(d.constrs.rhs, p.constrs.rhs);
    append_vec(d.constrs.slack, slack_of);
    append_vec(d.constrs.rlo, p.constrs.rlo);
    append_vec(d.constrs.rhi, p.constrs.rhi);
    append_common(d.constrs, p.constrs, nc0, npc);
}

// 3. Column entries of new variables, row by row (each row grows once), in
// column order within a row.
void add_new_entries(RowStore &rows, std::vector<Pending::Coef> &coefs) {
    if (coefs.empty()) return;
    std::stable_sort(coefs.begin(), coefs.end(),
                     [](const Pending::Coef &a, const Pending::Coef &b) { return a.row < b.row; });
    for (size_t k = 0; k < coefs.size();) {
        size_t e = k;
        while (e < coefs.size() && coefs[e].row == coefs[k].row) ++e;
        size_t i = (size_t) coefs[k].row;
        rows.reserve_row(i, e - k);
        for (; k < e; ++k) rows.append(i, coefs[k].col, coefs[k].val);
    }
}

// 5. Changes, in the order they were made.
void apply_changes(ZTRmodel *m) {
    auto changes = std::move(m->pending.changes);
    m->pending.changes.clear();
    for (auto &c : changes)
        if (c.f) c.f(m);
}

// 6. Deleted variables: survivors keep their order, and every reference to
// a column follows its new index.
void delete_columns(ModelData &d, const Pending &p) {
    bool any;
    std::vector<int> vmap = make_map(d.vars.size(), p.delvars, any);
    if (!any) return;
    compact_elems(d.vars, vmap);
    if (!d.pwl.empty()) {
        d.pwl.resize(vmap.size());
        compact(d.pwl, vmap);
    }
    d.constrs.row.remap_indices(vmap);
    for (auto &s : d.constrs.slack) s = remap_one(s, vmap);
    remap_q(d.qobj, vmap);
    for (auto &v : d.qconstrs.lin) remap_vec(v, vmap);
    for (auto &q : d.qconstrs.quad) remap_q(q, vmap);
    for (auto &s : d.sos.members) remap_vec(s, vmap);
    for (auto &g : d.gencons.gc) remap_gc(g, vmap);
    for (auto &t : d.nlcons.tree) remap_tree(t, vmap);
    for (auto &r : d.nlcons.resvar) r = remap_one(r, vmap);
    remap_tree(d.nlobj, vmap);
    for (auto &o : d.objn) remap_vec(o.terms, vmap);
}

// 6. Deleted constraints of every kind: survivors keep their order.
void delete_constraints(ModelData &d, const Pending &p) {
    bool any;
    std::vector<int> cmap = make_map(d.constrs.size(), p.delconstrs, any);
    if (any) {
        d.constrs.row.keep_rows(cmap);
        compact_elems(d.constrs, cmap);
    }
    std::vector<int> qmap = make_map(d.qconstrs.size(), p.delqconstrs, any);
    if (any) compact_elems(d.qconstrs, qmap);
    std::vector<int> smap = make_map(d.sos.size(), p.delsos, any);
    if (any) compact_elems(d.sos, smap);
    std::vector<int> gmap = make_map(d.gencons.size(), p.delgencons, any);
    if (any) compact_elems(d.gencons, gmap);
    std::vector<int> nmap = make_map(d.nlcons.size(), p.delnlcons, any);
    if (any) compact_elems(d.nlcons, nmap);
}

}  // namespace

int apply_update(ZTRmodel *m) {
    Pending &p = m->pending;
    if (p.empty()) return 0;
    track_update(m);
    ModelData &d = m->data;
    const size_t nc0 = d.constrs.size();
    std::vector<int> slack_of = add_new_columns(d, p, nc0);
    add_new_rows(d, p, nc0, slack_of);
    add_new_entries(d.constrs.row, p.coefs);
    // 4. Other kinds.
    append_elems(d.qconstrs, p.qconstrs);
    append_elems(d.sos, p.sos);
    append_elems(d.gencons, p.gencons);
    append_elems(d.nlcons, p.nlcons);
    apply_changes(m);
    delete_columns(d, p);
    delete_constraints(d, p);
    d.constrs.row.compact_if_wasteful();
    if (m->qobj_dirty) normalize_q(d.qobj);
    m->qobj_dirty = false;
    p.clear();
    m->names_valid = false;
    m->cols_valid = false;
    m->cols.clear();
    m->update_count++;
    discard_solution(m);
    return 0;
}

ZTRmodel *alloc_model(ZTRenv *env, const char *name) {
    ZTRmodel *m = new (std::nothrow) ZTRmodel;
    if (!m) return nullptr;
    m->env = new_child_env(env);
    if (!m->env) {
        delete m;
        return nullptr;
    }
    m->env->model = m;
    m->userenv = env;
    m->magic = MODEL_MAGIC;
    if (name) m->data.name = name;
    register_handle(H_MODEL, m);
    return m;
}

ZTRmodel *clone_model(ZTRmodel *src, ZTRenv *env) {
    ZTRmodel *m = alloc_model(env, nullptr);
    if (!m) return nullptr;
    m->data = src->data;
    // The copy keeps the source's parameter settings.
    m->env->params = src->env->params;
    m->env->logfile = src->env->logfile;
    return m;
}

int check_name(ZTRenv *env, const char *name, const char *what) {
    if (name && std::strlen(name) > ZTR_MAX_NAMELEN)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "%s name is too long (at most %d characters)", what,
                         ZTR_MAX_NAMELEN);
    return 0;
}

}  // namespace ztr

using namespace ztr;

namespace {

// The arguments of a whole-model load.
struct LoadSpec {
    int numvars, numconstrs, objsense;
    double objcon;
    const double *obj;
    const char *sense;
    const double *rhs;
    const size_t *vbeg;
    const int *vlen, *vind;
    const double *vval, *lb, *ub;
    const char *vtype;
    char **varnames, **constrnames;
    // Whether the columns carry coefficients (all four arrays given).
    bool has_columns() const { return numvars > 0 && vbeg; }
};

// Checks every argument and every column entry of a load before anything is
// built, so that a refused load leaves nothing behind.
int check_load(ZTRenv *env, const LoadSpec &s) {
    if (s.numvars < 0)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of variables (%d)", s.numvars);
    if (s.numconstrs < 0)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of constraints (%d)", s.numconstrs);
    if (s.objsense != ZTR_MINIMIZE && s.objsense != ZTR_MAXIMIZE)
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective sense %d", s.objsense);
    if (const char *bad = bad_objective_constant(s.objcon))
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective constant %s", bad);
    if (s.numconstrs > 0 && !s.sense) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "Constraint senses are required");
    if (s.numvars > 0 && (s.vbeg || s.vlen || s.vind || s.vval) && !(s.vbeg && s.vlen && s.vind && s.vval))
        return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "Incomplete column arrays");
    for (int i = 0; i < s.numconstrs; ++i) {
        if (!valid_sense(s.sense[i]))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c' for constraint %d",
                             s.sense[i], i);
        if (s.rhs && std::isnan(s.rhs[i]))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN for constraint %d", i);
        if (s.constrnames)
            if (int rc = check_name(env, s.constrnames[i], "Constraint")) return rc;
    }
    for (int j = 0; j < s.numvars; ++j) {
        if ((s.obj && std::isnan(s.obj[j])) || (s.lb && std::isnan(s.lb[j])) || (s.ub && std::isnan(s.ub[j])))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value NaN for variable %d", j);
        // No engine takes an infinite cost or coefficient.
        if (s.obj && std::isinf(s.obj[j]))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective coefficient %s for variable %d",
                             s.obj[j] > 0 ? "inf" : "-inf", j);
        if (s.vtype && !valid_vtype(s.vtype[j]))
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Invalid variable type '%c' for variable %d", s.vtype[j],
                             j);
        if (s.varnames)
            if (int rc = check_name(env, s.varnames[j], "Variable")) return rc;
    }
    if (!s.has_columns()) return 0;
    for (int j = 0; j < s.numvars; ++j) {
        int len = s.vlen[j];
        size_t beg = s.vbeg[j];
        if (len < 0)
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Negative column length %d for variable %d", len, j);
        if (beg > SIZE_MAX / sizeof(double) - (size_t) len)
            return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Column start %zu out of range for variable %d", beg, j);
        for (size_t k = beg; k < beg + (size_t) len; ++k) {
            if (s.vind[k] < 0 || s.vind[k] >= s.numconstrs)
                return set_error(env, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Constraint index %d out of range in column %d",
                                 s.vind[k], j);
            if (std::isnan(s.vval[k]))
                return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "NaN coefficient in column %d", j);
            if (std::isinf(s.vval[k]))
                return set_error(env, ZTR_ERROR_INVALID_ARGUMENT,
                                 "Invalid coefficient %s for Constraint %d in column %d",
                                 s.vval[k] > 0 ? "inf" : "-inf", s.vind[k], j);
        }
    }
    return 0;
}

template <class T>
void assign_or(std::vector<T> &dst, const T *src, size_t n, T dflt) {
    if (src) dst.assign(src, src + n);
    else dst.assign(n, dflt);
}

void assign_names(std::vector<std::string> &dst, char **names, size_t n) {
    dst.resize(n);
    if (names)
        for (size_t i = 0; i < n; ++i)
            if (names[i]) dst[i] = names[i];
}

// Builds the data of a fresh model from a checked load: variables, rows, and
// the rows' coefficients straight from the columns (sized by a count of each
// row's entries, then filled). Throws std::bad_alloc.
void fill_loaded(ModelData &d, const LoadSpec &s) {
    size_t nv = (size_t) s.numvars, nc = (size_t) s.numconstrs;
    d.objsense = s.objsense;
    d.objcon = s.objcon;
    assign_or(d.vars.obj, s.obj, nv, 0.0);
    assign_or(d.vars.lb, s.lb, nv, 0.0);
    assign_or(d.vars.ub, s.ub, nv, (double) ZTR_INFINITY);
    assign_or(d.vars.vtype, s.vtype, nv, (char) ZTR_CONTINUOUS);
    assign_names(d.vars.name, s.varnames, nv);
    ConstrData &c = d.constrs;
    c.sense.assign(s.sense, s.sense + nc);
    assign_or(c.rhs, s.rhs, nc, 0.0);
    c.slack.assign(nc, -1);
    c.rlo.assign(nc, NAN);
    c.rhi.assign(nc, NAN);
    assign_names(c.name, s.constrnames, nc);
    std::vector<size_t> count(nc, 0);
    if (s.has_columns())
        for (size_t j = 0; j < nv; ++j)
            for (size_t k = s.vbeg[j]; k < s.vbeg[j] + (size_t) s.vlen[j]; ++k) count[(size_t) s.vind[k]]++;
    c.row.layout(count);
    if (!s.has_columns()) return;
    // Columns in order: a row's entries come out sorted by column, and a
    // repeated row within one column meets its own entry last in the row.
    for (size_t j = 0; j < nv; ++j)
        for (size_t k = s.vbeg[j]; k < s.vbeg[j] + (size_t) s.vlen[j]; ++k) {
            size_t i = (size_t) s.vind[k];
            VecView row = c.row.row(i);
            if (row.n && row.ind[row.n - 1] == (int) j) c.row.row_val(i)[row.n - 1] += s.vval[k];
            else c.row.append(i, (int) j, s.vval[k]);
        }
    // Repeats leave room unused.
    c.row.compact_if_wasteful();
}

}  // namespace

extern "C" {

ZTR_API int ZTRXloadmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars, int numconstrs, int objsense,
                          double objcon, const double *obj, const char *sense, const double *rhs, const size_t *vbeg,
                          const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                          const char *vtype, char **varnames, char **constrnames) {
    if (modelP) *modelP = nullptr;
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!modelP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No model pointer given");
    if (!env->started) return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Environment not started");
    LoadSpec spec{numvars, numconstrs, objsense, objcon, obj, sense, rhs,      vbeg,
                  vlen,    vind,       vval,     lb,     ub,  vtype, varnames, constrnames};
    if (int rc = check_name(env, name, "Model")) return rc;
    if (int rc = check_load(env, spec)) return rc;
    ZTRmodel *m = nullptr;
    try {
        m = alloc_model(env, name);
        if (!m) return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
        fill_loaded(m->data, spec);
    } catch (const std::bad_alloc &) {
        if (m) ZTRfreemodel(m);
        return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    } catch (const std::length_error &) {
        if (m) ZTRfreemodel(m);
        return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    m->update_count++;
    *modelP = m;
    return 0;
}

ZTR_API int ZTRfreemodel(ZTRmodel *model) {
    if (!model) return 0;
    // A solve running in another thread (whose caller may be waiting for
    // locks this caller holds) is only asked to stop: the handle goes at once,
    // and the solve destroys the model when it returns. So does a background
    // solve freeing its own model (from inside one of its callbacks), which
    // cannot wait for itself.
    int r = release_model_handle(model, on_background_of(model));
    if (r < 0) return ZTR_ERROR_NULL_ARGUMENT;
    if (r == 0) destroy_model(model);
    return 0;
}

ZTR_API ZTRenv *ZTRgetenv(ZTRmodel *model) {
    if (!valid(model)) return nullptr;
    return model->env;
}

ZTR_API const char *ZTRgetmerrormsg(ZTRmodel *model) {
    if (!valid(model)) return "Model is NULL or has already been freed";
    std::lock_guard<std::mutex> g(model->mu);
    return model->errmsg.c_str();
}

ZTR_API int ZTRupdatemodel(ZTRmodel *model) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    return apply_update(model);
}

ZTR_API int ZTRcopymodeltoenv(ZTRmodel *model, ZTRenv *targetenv, ZTRmodel **copyP) {
    if (copyP) *copyP = nullptr;
    if (int rc = check_model(model)) return rc;
    if (!copyP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No model pointer given");
    ZTRenv *env = targetenv;
    if (!env) env = model->userenv;
    if (targetenv && !valid(targetenv))
        return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Target environment is invalid");
    if (!valid(env)) env = model->env;  // the user env is gone: copy from the model's own
    ZTRmodel *c = clone_model(model, env);
    if (!c) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    if (targetenv) c->env->params = targetenv->params;
    *copyP = c;
    return 0;
}

ZTR_API int ZTRsetlogcallbackfunc(ZTRmodel *model, ZTRlogcallback cb, void *usrdata) {
    if (int rc = check_model(model)) return rc;
    std::lock_guard<std::mutex> g(model->env->mu);
    model->env->model_logcb = cb;
    model->env->model_logcbdata = cb ? usrdata : nullptr;
    return 0;
}

}  // extern "C"
