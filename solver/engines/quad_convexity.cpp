// Whether a quadratic form is convex: the symmetric matrix of its terms is
// positive semidefinite within a tolerance.
//
// The test factorises the matrix (LDL') in a minimum-degree order, sparse
// while the rows stay sparse and dense once the rest has filled in (a
// matrix dense from the start goes to the dense factorisation at once),
// with the diagonal pivots that must all be nonnegative; a pivot within the
// tolerance of zero is put off, and what remains of such pivots at the end
// must vanish with its row. The dense factorisation takes its pivots in
// panels and updates the rest of the matrix by blocks held in registers
// (in the widest vector lanes the processor has). Up to 3,000 columns the
// verdict is that of the factorisation. Over 3,000, a factorisation that
// would cost more than a budget in proportion to the matrix's size, or
// whose dense part would pass 6,000 columns (a matrix whose factor fills
// in, such as D + B'B with a random sparse B, or a dense one of more than
// 6,000 columns), gives way to a Lanczos search for the smallest
// eigenvalue, which finds a direction of negative curvature when there is
// one beyond the tolerance (the direction is checked by its own product),
// and otherwise counts the form as convex: the engine then meets what the
// search missed, if anything, only where its own steps do, and may stop at
// a local optimum of such a form and call it optimal.
//
// Verdicts are kept by the content of the terms, so that the several
// tests of one solve, and the solves of an unchanged model, factorise once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <queue>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engines/engine.hpp"

namespace ztr {

namespace {

// The symmetric matrix of the terms over the columns they name: the
// diagonal and the strict upper triangle by rows (sorted, summed).
struct SymMatrix {
    int n = 0;
    std::vector<double> diag;
    std::vector<int> beg, idx;  // upper triangle, row i: idx[beg[i] .. beg[i+1])
    std::vector<double> val;
    double scale = 0.0;  // largest term in absolute value
};

SymMatrix build(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol, const std::vector<double> &qval,
                double sign) {
    SymMatrix s;
    const size_t nt = qval.size();
    // The columns named by a term, in order.
    std::vector<int> cols;
    bool within = dim > 0;
    for (size_t k = 0; k < nt && within; k++) within = qrow[k] >= 0 && qrow[k] < dim && qcol[k] >= 0 && qcol[k] < dim;
    std::vector<int> at_of;
    if (within) {
        at_of.assign((size_t) dim, -1);
        for (size_t k = 0; k < nt; k++) at_of[(size_t) qrow[k]] = at_of[(size_t) qcol[k]] = 0;
        for (int c = 0; c < dim; c++)
            if (at_of[(size_t) c] == 0) {
                at_of[(size_t) c] = (int) cols.size();
                cols.push_back(c);
            }
    } else {
        cols.reserve(2 * nt);
        for (size_t k = 0; k < nt; k++) {
            cols.push_back(qrow[k]);
            cols.push_back(qcol[k]);
        }
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    }
    const int n = (int) cols.size();
    s.n = n;
    s.diag.assign(n, 0.0);
    auto at = [&](int c) {
        return within ? at_of[(size_t) c] : (int) (std::lower_bound(cols.begin(), cols.end(), c) - cols.begin());
    };
    // Off-diagonal terms counted by row (the smaller column), placed, and
    // each row sorted by column (when it is not already) and summed.
    s.beg.assign(n + 1, 0);
    for (size_t k = 0; k < nt; k++) {
        const int i = at(qrow[k]), j = at(qcol[k]);
        s.scale = std::max(s.scale, std::fabs(qval[k]));
        if (i == j) s.diag[i] += sign * qval[k];
        else s.beg[std::min(i, j) + 1]++;
    }
    for (int i = 0; i < n; i++) s.beg[i + 1] += s.beg[i];
    std::vector<int> next(s.beg.begin(), s.beg.end() - 1);
    s.idx.resize((size_t) s.beg[n]);
    s.val.resize((size_t) s.beg[n]);
    for (size_t k = 0; k < nt; k++) {
        const int i = at(qrow[k]), j = at(qcol[k]);
        if (i == j) continue;
        const int t = next[std::min(i, j)]++;
        s.idx[(size_t) t] = std::max(i, j);
        s.val[(size_t) t] = sign * qval[k] / 2;
    }
    std::vector<std::pair<int, double>> e;
    int out = 0;
    for (int i = 0; i < n; i++) {
        const int b = s.beg[i], f = s.beg[i + 1];
        if (!std::is_sorted(s.idx.begin() + b, s.idx.begin() + f)) {
            e.clear();
            for (int k = b; k < f; k++) e.push_back({s.idx[(size_t) k], s.val[(size_t) k]});
            std::stable_sort(e.begin(), e.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
            for (int k = b; k < f; k++) {
                s.idx[(size_t) k] = e[(size_t) (k - b)].first;
                s.val[(size_t) k] = e[(size_t) (k - b)].second;
            }
        }
        const int start = out;
        for (int k = b; k < f; k++) {
            if (out > start && s.idx[(size_t) out - 1] == s.idx[(size_t) k]) {
                s.val[(size_t) out - 1] += s.val[(size_t) k];
            } else {
                s.idx[(size_t) out] = s.idx[(size_t) k];
                s.val[(size_t) out] = s.val[(size_t) k];
                out++;
            }
        }
        s.beg[i] = start;
    }
    s.beg[n] = out;
    s.idx.resize((size_t) out);
    s.val.resize((size_t) out);
    return s;
}

enum class Verdict { kPsd, kNotPsd, kTooCostly };

// The dense factorisation works on the upper triangle by rows, so that the
// column below a pivot is a row, with room beside and below it: its
// trailing updates run on whole blocks (up to kMaxMR x kMaxNR), and what
// they write left of the diagonal or past the last row or column is never
// read.
constexpr int kMaxMR = 8, kMaxNR = 16;
constexpr int kPanel = 64;  // pivots whose updates go into the matrix together
constexpr int kChunk = 1024;  // columns updated together
constexpr double kKeep = 0.5;  // a diagonal kept as pivot against the largest

struct DenseMatrix {
    int r = 0;
    size_t ld = 0;
    std::vector<double> a;
    explicit DenseMatrix(int rows) : r(rows), ld((size_t) rows + kMaxNR), a(((size_t) rows + kMaxMR) * ld, 0.0) {}
    double &operator()(int i, int j) { return a[(size_t) i * ld + (size_t) j]; }
};

// c[i][j] -= sum_q ap[q][i] bp[q][j] over one MR x NR block of the matrix
// (row stride ld), ap and bp packed by q.
template <int MR, int NR>
void block_update_generic(int kc, const double *ap, const double *bp, double *c, size_t ld) {
    double acc[MR][NR] = {};
    for (int q = 0; q < kc; q++)
        for (int i = 0; i < MR; i++) {
            const double f = ap[q * MR + i];
            for (int j = 0; j < NR; j++) acc[i][j] += f * bp[q * NR + j];
        }
    for (int i = 0; i < MR; i++)
        for (int j = 0; j < NR; j++) c[(size_t) i * ld + j] -= acc[i][j];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZTR_QC_X86 1
// 6 x 8 in 256-bit lanes.
__attribute__((target("avx2,fma"))) void block_update_avx2(int kc, const double *ap, const double *bp, double *c,
                                                           size_t ld) {
    __m256d acc[6][2];
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) acc[i][0] = acc[i][1] = _mm256_setzero_pd();
    for (int q = 0; q < kc; q++, ap += 6, bp += 8) {
        const __m256d b0 = _mm256_loadu_pd(bp), b1 = _mm256_loadu_pd(bp + 4);
#pragma GCC unroll 6
        for (int i = 0; i < 6; i++) {
            const __m256d f = _mm256_broadcast_sd(ap + i);
            acc[i][0] = _mm256_fmadd_pd(f, b0, acc[i][0]);
            acc[i][1] = _mm256_fmadd_pd(f, b1, acc[i][1]);
        }
    }
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++) {
        double *row = c + (size_t) i * ld;
        _mm256_storeu_pd(row, _mm256_sub_pd(_mm256_loadu_pd(row), acc[i][0]));
        _mm256_storeu_pd(row + 4, _mm256_sub_pd(_mm256_loadu_pd(row + 4), acc[i][1]));
    }
}

// 8 x 16 in 512-bit lanes.
__attribute__((target("avx512f"))) void block_update_avx512(int kc, const double *ap, const double *bp, double *c,
                                                            size_t ld) {
    __m512d acc[8][2];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) acc[i][0] = acc[i][1] = _mm512_setzero_pd();
    for (int q = 0; q < kc; q++, ap += 8, bp += 16) {
        const __m512d b0 = _mm512_loadu_pd(bp), b1 = _mm512_loadu_pd(bp + 8);
#pragma GCC unroll 8
        for (int i = 0; i < 8; i++) {
            const __m512d f = _mm512_set1_pd(ap[i]);
            acc[i][0] = _mm512_fmadd_pd(f, b0, acc[i][0]);
            acc[i][1] = _mm512_fmadd_pd(f, b1, acc[i][1]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        double *row = c + (size_t) i * ld;
        _mm512_storeu_pd(row, _mm512_sub_pd(_mm512_loadu_pd(row), acc[i][0]));
        _mm512_storeu_pd(row + 8, _mm512_sub_pd(_mm512_loadu_pd(row + 8), acc[i][1]));
    }
}
#endif

// The block update the processor runs fastest, and its block's shape.
struct BlockUpdate {
    int mr, nr;
    void (*run)(int, const double *, const double *, double *, size_t);
};

BlockUpdate block_update() {
#ifdef ZTR_QC_X86
    static const BlockUpdate f = __builtin_cpu_supports("avx512f") ? BlockUpdate{8, 16, block_update_avx512}
                                 : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                     ? BlockUpdate{6, 8, block_update_avx2}
                                     : BlockUpdate{6, 8, block_update_generic<6, 8>};
    return f;
#else
    return BlockUpdate{6, 8, block_update_generic<6, 8>};
#endif
}

// y[i] += f x[i] for i in [from, to).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void axpy(double f, const double *x, double *y, int from, int to) {
    for (int i = from; i < to; i++) y[i] += f * x[i];
}

// Dense LDL' with diagonal pivots: the first diagonal that is at least
// kKeep times the largest (so that L stays bounded, and rows and columns
// are swapped over short distances) when that is over the tolerance, else
// the largest. Once the pivots vanish the rest must vanish too. The
// updates of up to kPanel pivots go into the matrix together: until then
// the matrix lags behind them, the diagonal is kept current, and a pivot's
// column is made current from the panel (the pivots' columns of L, row by
// row) when it is taken.
Verdict dense_test(DenseMatrix &m, double tol, double scale) {
    const int r = m.r;
    std::vector<double> dg((size_t) r), piv;
    for (int i = 0; i < r; i++) dg[(size_t) i] = m(i, i);
    std::vector<double> W((size_t) r * kPanel, 0.0);  // W[q * r + i]: L's entry of row i, pivot q
    std::vector<double> ap, bp;
    const BlockUpdate update = block_update();
    const int mr = update.mr, nr = update.nr;
    // The pending updates into rows and columns from `from` on.
    auto flush = [&](int from) {
        const int kc = (int) piv.size();
        if (kc == 0 || from >= r) {
            piv.clear();
            return;
        }
        const int rows = r - from, nib = (rows + mr - 1) / mr, njb = (rows + nr - 1) / nr;
        ap.assign((size_t) nib * mr * kc, 0.0);
        bp.assign((size_t) njb * nr * kc, 0.0);
        for (int i = 0; i < rows; i++) {
            double *a = &ap[(size_t) (i / mr) * mr * kc + i % mr];
            double *b = &bp[(size_t) (i / nr) * nr * kc + i % nr];
            for (int q = 0; q < kc; q++) {
                const double w = W[(size_t) q * r + from + i];
                a[q * mr] = piv[(size_t) q] * w;
                b[q * nr] = w;
            }
        }
        // By chunks of columns whose packed rows stay in the cache while
        // the row blocks pass over them.
        const int chunk = std::max(1, kChunk / nr);
        for (int jb0 = 0; jb0 < njb; jb0 += chunk) {
            const int jb1 = std::min(njb, jb0 + chunk);
            for (int ib = 0; ib < nib && ib * mr < jb1 * nr; ib++) {
                double *c = &m(from + ib * mr, from);
                for (int jb = std::max(jb0, ib * mr / nr); jb < jb1; jb++)
                    update.run(kc, &ap[(size_t) ib * mr * kc], &bp[(size_t) jb * nr * kc], c + jb * nr, m.ld);
            }
        }
        piv.clear();
    };
    for (int k = 0; k < r; k++) {
        int p = k;
        for (int i = k + 1; i < r; i++)
            if (dg[(size_t) i] > dg[(size_t) p]) p = i;
        // A pivot within the tolerance is taken only when all are.
        const double keep = kKeep * dg[(size_t) p];
        if (keep > tol)
            for (p = k; dg[(size_t) p] < keep;) p++;
        const int nq = (int) piv.size();
        if (p != k) {
            std::swap(m(k, k), m(p, p));
            for (int j = k + 1; j < p; j++) std::swap(m(k, j), m(j, p));
            std::swap_ranges(&m(k, p + 1), &m(k, r), &m(p, p + 1));
            std::swap(dg[(size_t) k], dg[(size_t) p]);
            for (int q = 0; q < nq; q++) std::swap(W[(size_t) q * r + k], W[(size_t) q * r + p]);
        }
        const double d = dg[(size_t) k];
        if (d < -tol) return Verdict::kNotPsd;
        if (d <= tol) {
            flush(k);
            const double off = std::sqrt(tol) * std::max(1.0, scale);
            for (int i = k; i < r; i++) {
                if (m(i, i) < -tol) return Verdict::kNotPsd;
                for (int j = i + 1; j < r; j++)
                    if (std::fabs(m(i, j)) > off) return Verdict::kNotPsd;
            }
            return Verdict::kPsd;
        }
        // Column k made current, then L's column k.
        double *lk = &W[(size_t) nq * r];
        std::copy(&m(k, k + 1), &m(k, r), lk + k + 1);
        for (int q = 0; q < nq; q++) axpy(-piv[(size_t) q] * W[(size_t) q * r + k], &W[(size_t) q * r], lk, k + 1, r);
        const double inv = 1.0 / d;
        for (int i = k + 1; i < r; i++) {
            lk[i] *= inv;
            dg[(size_t) i] -= d * lk[i] * lk[i];
        }
        piv.push_back(d);
        if ((int) piv.size() == kPanel) flush(k + 1);
    }
    return Verdict::kPsd;
}

// Whether a pivot d (within the tolerance of zero) and the entry a_uv of
// its row against a diagonal a_uu are too far apart for a semidefinite
// matrix: the 2 x 2 minor is negative beyond the tolerance.
bool minor_breaks(double d, double auv, double auu, double tol) {
    return auv * auv > (std::max(d, 0.0) + tol) * (std::max(auu, 0.0) + tol);
}

// The sparse factorisation in minimum-degree order; kTooCostly once its
// work (multiply-adds) would pass `budget`.
Verdict sparse_test(const SymMatrix &s, double tol, double budget, double dense_budget) {
    const int n = s.n;
    // Full rows (both triangles), sorted.
    std::vector<std::vector<int>> ri(n);
    std::vector<std::vector<double>> rv(n);
    {
        std::vector<int> cnt(n, 0);
        for (int i = 0; i < n; i++)
            for (int k = s.beg[i]; k < s.beg[i + 1]; k++)
                if (s.val[k] != 0.0) {
                    cnt[i]++;
                    cnt[s.idx[k]]++;
                }
        for (int i = 0; i < n; i++) {
            ri[i].reserve(cnt[i]);
            rv[i].reserve(cnt[i]);
        }
        // Lower entries of row j come from rows i < j in increasing i, and
        // precede its upper entries: every row ends sorted.
        for (int i = 0; i < n; i++) {
            for (int k = s.beg[i]; k < s.beg[i + 1]; k++)
                if (s.val[k] != 0.0) {
                    ri[s.idx[k]].push_back(i);
                    rv[s.idx[k]].push_back(s.val[k]);
                }
            for (int k = s.beg[i]; k < s.beg[i + 1]; k++)
                if (s.val[k] != 0.0) {
                    ri[i].push_back(s.idx[k]);
                    rv[i].push_back(s.val[k]);
                }
        }
    }
    std::vector<double> diag = s.diag;
    std::vector<char> state(n, 0);  // 0 active, 1 eliminated, 2 put off (a pivot near zero)
    using Entry = std::pair<int, int>;  // (degree, column)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (int i = 0; i < n; i++) heap.push({(int) ri[i].size(), i});
    int remaining = n, put_off = 0;  // active columns, columns put off
    double work = 0.0;
    std::vector<int> mi;
    std::vector<double> mv;
    while (!heap.empty()) {
        auto [deg, v] = heap.top();
        heap.pop();
        if (state[v] != 0 || deg != (int) ri[v].size()) continue;
        const double d = diag[v];
        if (d < -tol) return Verdict::kNotPsd;
        // The rest has filled in, or would: a dense factorisation finishes
        // when it costs at most its budget (the put off columns join it, as
        // the dense test deals with small pivots). Each column left costs
        // about deg^2 once eliminated, until the last ones shrink as a
        // clique does (degrees in this order seldom fall): a factorisation
        // that fills in stops as soon as that is over the budget.
        const int left = remaining + put_off;
        const double dg = deg, rest = remaining;
        const double ahead = (rest > dg ? (rest - dg) * dg * dg : 0.0) + std::pow(std::min(dg, rest), 3) / 3;
        if (left > 1 && (deg + 1 >= left / 2 || work + ahead > budget)) {
            const double r = left;
            if (r * r * r / 6 > dense_budget) return Verdict::kTooCostly;
            std::vector<int> pos(n, -1), cols;
            for (int i = 0; i < n; i++)
                if (state[i] != 1) {
                    pos[i] = (int) cols.size();
                    cols.push_back(i);
                }
            DenseMatrix a(left);
            for (int c = 0; c < left; c++) {
                const int i = cols[c];
                a(c, c) = diag[i];
                for (size_t k = 0; k < ri[i].size(); k++) {
                    const int q = pos[ri[i][k]];
                    if (q > c) a(c, q) = rv[i][k];
                }
            }
            return dense_test(a, tol, s.scale);
        }
        if (d <= tol) {
            for (size_t k = 0; k < ri[v].size(); k++)
                if (minor_breaks(d, rv[v][k], diag[ri[v][k]], tol)) return Verdict::kNotPsd;
            state[v] = 2;
            remaining--;
            put_off++;
            continue;
        }
        // Eliminate v: every neighbour u takes row(u) - (a_uv / d) row(v).
        const std::vector<int> &nb = ri[v];
        const std::vector<double> &nv = rv[v];
        for (size_t t = 0; t < nb.size(); t++) {
            const int u = nb[t];
            const double l = nv[t] / d;
            diag[u] -= l * nv[t];
            std::vector<int> &ui = ri[u];
            std::vector<double> &uv = rv[u];
            work += (double) (ui.size() + nb.size());
            mi.clear();
            mv.clear();
            size_t a = 0, b = 0;
            while (a < ui.size() || b < nb.size()) {
                const int ca = a < ui.size() ? ui[a] : n, cb = b < nb.size() ? nb[b] : n;
                if (ca == v) {
                    a++;
                    continue;
                }
                if (cb == u) {
                    b++;
                    continue;
                }
                if (ca < cb) {
                    mi.push_back(ca);
                    mv.push_back(uv[a++]);
                } else if (cb < ca) {
                    mi.push_back(cb);
                    mv.push_back(-l * nv[b++]);
                } else {
                    mi.push_back(ca);
                    mv.push_back(uv[a++] - l * nv[b++]);
                }
            }
            ui.swap(mi);
            uv.swap(mv);
            if (diag[u] < -tol) return Verdict::kNotPsd;
            if (state[u] == 0) heap.push({(int) ui.size(), u});
        }
        state[v] = 1;
        remaining--;
        ri[v].clear();
        ri[v].shrink_to_fit();
        rv[v].clear();
        rv[v].shrink_to_fit();
        if (work > budget) return Verdict::kTooCostly;
    }
    // Only put off columns are left: their diagonals and rows must vanish.
    for (int v = 0; v < n; v++) {
        if (state[v] != 2) continue;
        if (diag[v] < -tol) return Verdict::kNotPsd;
        for (size_t k = 0; k < ri[v].size(); k++)
            if (state[ri[v][k]] == 2 && minor_breaks(diag[v], rv[v][k], diag[ri[v][k]], tol)) return Verdict::kNotPsd;
    }
    return Verdict::kPsd;
}

// y = S x over the upper-triangle form.
void multiply(const SymMatrix &s, const std::vector<double> &x, std::vector<double> &y) {
    for (int i = 0; i < s.n; i++) y[i] = s.diag[i] * x[i];
    for (int i = 0; i < s.n; i++) {
        double acc = 0.0;
        const double xi = x[i];
        for (int k = s.beg[i]; k < s.beg[i + 1]; k++) {
            const int j = s.idx[k];
            acc += s.val[k] * x[j];
            y[j] += s.val[k] * xi;
        }
        y[i] += acc;
    }
}

// The smallest eigenvalue of the symmetric tridiagonal matrix (alpha on the
// diagonal, beta beside it) by bisection on Sturm counts.
double smallest_tridiagonal(const std::vector<double> &alpha, const std::vector<double> &beta, int m) {
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < m; i++) {
        const double r = (i > 0 ? std::fabs(beta[i - 1]) : 0.0) + (i + 1 < m ? std::fabs(beta[i]) : 0.0);
        lo = i == 0 ? alpha[i] - r : std::min(lo, alpha[i] - r);
        hi = i == 0 ? alpha[i] + r : std::max(hi, alpha[i] + r);
    }
    auto below = [&](double x) {  // eigenvalues below x
        int c = 0;
        double q = 1.0;
        for (int i = 0; i < m; i++) {
            const double b2 = i > 0 ? beta[i - 1] * beta[i - 1] : 0.0;
            q = alpha[i] - x - (i > 0 ? b2 / q : 0.0);
            if (q == 0.0) q = -1e-300;
            if (q < 0) c++;
        }
        return c;
    };
    for (int it = 0; it < 200 && hi - lo > 1e-15 * std::max(1.0, std::fabs(lo) + std::fabs(hi)); it++) {
        const double mid = 0.5 * (lo + hi);
        if (below(mid) >= 1) hi = mid;
        else lo = mid;
    }
    return 0.5 * (lo + hi);
}

// Lanczos with full reorthogonalisation from a fixed pseudo-random start:
// kNotPsd when a Ritz vector of a Ritz value below -tol has its own Rayleigh
// quotient below -tol.
Verdict lanczos_test(const SymMatrix &s, double tol, int steps) {
    const int n = s.n;
    steps = std::min(steps, n);
    std::vector<std::vector<double>> V;
    V.reserve((size_t) steps + 1);
    std::vector<double> v((size_t) n), w((size_t) n), alpha, beta;
    uint64_t seed = 0x9e3779b97f4a7c15ULL;
    double nrm = 0.0;
    for (int i = 0; i < n; i++) {
        seed += 0x9e3779b97f4a7c15ULL;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        v[i] = (double) (z >> 11) / 9007199254740992.0 - 0.5;
        nrm += v[i] * v[i];
    }
    nrm = std::sqrt(nrm);
    for (double &x : v) x /= nrm;
    V.push_back(v);
    auto ritz_check = [&](int m, double theta) {
        // Inverse iteration on T - theta for the Ritz vector's coordinates.
        std::vector<double> y((size_t) m, 1.0), c((size_t) m), dd((size_t) m), z((size_t) m);
        const double shift = theta - 1e-10 * std::max(1.0, std::fabs(theta));
        for (int rep = 0; rep < 3; rep++) {
            // Solve (T - shift) z = y by the Thomas algorithm.
            dd[0] = alpha[0] - shift;
            z[0] = y[0];
            for (int i = 1; i < m; i++) {
                const double f = beta[i - 1] / (dd[i - 1] != 0.0 ? dd[i - 1] : 1e-300);
                dd[i] = alpha[i] - shift - f * beta[i - 1];
                z[i] = y[i] - f * z[i - 1];
            }
            y[m - 1] = z[m - 1] / (dd[m - 1] != 0.0 ? dd[m - 1] : 1e-300);
            for (int i = m - 2; i >= 0; i--) y[i] = (z[i] - beta[i] * y[i + 1]) / (dd[i] != 0.0 ? dd[i] : 1e-300);
            double ny = 0.0;
            for (double t : y) ny += t * t;
            ny = std::sqrt(ny);
            if (!(ny > 0.0) || !std::isfinite(ny)) return false;
            for (double &t : y) t /= ny;
        }
        std::vector<double> x((size_t) n, 0.0), sx((size_t) n);
        for (int k = 0; k < m; k++)
            for (int i = 0; i < n; i++) x[i] += y[k] * V[k][i];
        multiply(s, x, sx);
        double num = 0.0, den = 0.0;
        for (int i = 0; i < n; i++) {
            num += x[i] * sx[i];
            den += x[i] * x[i];
        }
        return den > 0.0 && num / den < -tol;
    };
    for (int j = 0; j < steps; j++) {
        multiply(s, V[j], w);
        if (j > 0)
            for (int i = 0; i < n; i++) w[i] -= beta[j - 1] * V[j - 1][i];
        double a = 0.0;
        for (int i = 0; i < n; i++) a += w[i] * V[j][i];
        alpha.push_back(a);
        for (int i = 0; i < n; i++) w[i] -= a * V[j][i];
        for (int k = 0; k <= j; k++) {
            double c = 0.0;
            for (int i = 0; i < n; i++) c += w[i] * V[k][i];
            for (int i = 0; i < n; i++) w[i] -= c * V[k][i];
        }
        double b = 0.0;
        for (int i = 0; i < n; i++) b += w[i] * w[i];
        b = std::sqrt(b);
        const int m = j + 1;
        const bool last = j + 1 == steps || !(b > 1e-12 * std::max(1.0, std::fabs(a)));
        if (m % 5 == 0 || last) {
            const double theta = smallest_tridiagonal(alpha, beta, m);
            if (theta < -tol && ritz_check(m, theta)) return Verdict::kNotPsd;
        }
        if (last) break;
        beta.push_back(b);
        for (int i = 0; i < n; i++) w[i] /= b;
        V.push_back(w);
    }
    return Verdict::kPsd;
}

// Verdicts by the content of the terms: two independent 64-bit hashes of
// their bytes, their count and the sign.
struct Key {
    uint64_t h1 = 0, h2 = 0;
    size_t count = 0;
    double sign = 0.0;
    bool operator==(const Key &o) const { return h1 == o.h1 && h2 == o.h2 && count == o.count && sign == o.sign; }
};

void mix(uint64_t &h1, uint64_t &h2, const void *data, size_t bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t k = 0; k < bytes; k += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + k, std::min<size_t>(8, bytes - k));
        h1 = (h1 ^ w) * 0x100000001b3ULL;
        h1 ^= h1 >> 29;
        h2 = (h2 + w) * 0xc2b2ae3d27d4eb4fULL;
        h2 = (h2 << 31) | (h2 >> 33);
    }
}

Key key_of(const std::vector<int> &qrow, const std::vector<int> &qcol, const std::vector<double> &qval, double sign) {
    Key k;
    k.h1 = 0xcbf29ce484222325ULL;
    k.h2 = 0x27d4eb2f165667c5ULL;
    k.count = qval.size();
    k.sign = sign;
    mix(k.h1, k.h2, qrow.data(), qrow.size() * sizeof(int));
    mix(k.h1, k.h2, qcol.data(), qcol.size() * sizeof(int));
    mix(k.h1, k.h2, qval.data(), qval.size() * sizeof(double));
    return k;
}

std::mutex g_memo_mu;
std::vector<std::pair<Key, bool>> g_memo;  // most recent last
constexpr size_t kMemoSize = 16;
constexpr int kExactColumns = 3000;
constexpr double kDenseRate = 20.0;
constexpr int kDenseColumns = 6000;
constexpr size_t kMemoFrom = 64;  // fewer terms are tested again each time

bool quadratic_psd_uncached(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                            const std::vector<double> &qval, double sign) {
    const SymMatrix s = build(dim, qrow, qcol, qval, sign);
    const int n = s.n;
    if (n == 0) return true;
    const double tol = 1e-9 * std::max(1.0, s.scale) * n;
    for (int i = 0; i < n; i++)
        if (s.diag[i] < -tol) return false;
    // The sparse factorisation stops once its work passes a budget in
    // proportion to the matrix (a few times its size, at least a few
    // million multiply-adds). Up to kExactColumns columns a dense one
    // finishes whatever it costs, so the verdict is exact; beyond, a dense
    // one runs when it costs at most kDenseRate times the budget (its
    // multiply-adds run in registers, that many times faster than those of
    // the sparse steps and of the search's products) and has at most
    // kDenseColumns columns (its memory), and otherwise the Lanczos search
    // takes the steps the budget affords (30 to 200).
    const double size = (double) s.idx.size() + n;
    const double budget = 100.0 * size + 5e6;
    const double dn = n;
    const double most = (double) kDenseColumns;
    const double dense_budget =
        n <= kExactColumns ? dn * dn * dn : std::min(std::max(kDenseRate * budget, 2e7), most * most * most / 6);
    Verdict v = Verdict::kTooCostly;
    // A matrix dense from the start goes to the dense factorisation as it
    // stands, or to the search when that is over the budget.
    if (2 * (double) s.idx.size() > 0.25 * dn * dn) {
        if (dn * dn * dn / 6 <= dense_budget) {
            DenseMatrix a(n);
            for (int i = 0; i < n; i++) {
                a(i, i) = s.diag[(size_t) i];
                for (int k = s.beg[(size_t) i]; k < s.beg[(size_t) i + 1]; k++)
                    a(i, s.idx[(size_t) k]) = s.val[(size_t) k];
            }
            v = dense_test(a, tol, s.scale);
        }
    } else {
        v = sparse_test(s, tol, budget, dense_budget);
    }
    if (v == Verdict::kTooCostly) {
        int steps = 30;
        while (steps < 200 && (steps + 1) * (2.0 * size + (steps + 1) * dn) <= 100.0 * size) steps++;
        v = lanczos_test(s, tol, steps);
    }
    return v == Verdict::kPsd;
}

}  // namespace

bool engine_quadratic_is_psd(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                             const std::vector<double> &qval, double sign) {
    if (qval.empty()) return true;
    if (qval.size() < kMemoFrom) return quadratic_psd_uncached(dim, qrow, qcol, qval, sign);
    const Key k = key_of(qrow, qcol, qval, sign);
    {
        std::lock_guard<std::mutex> g(g_memo_mu);
        for (size_t i = 0; i < g_memo.size(); i++)
            if (g_memo[i].first == k) {
                auto e = g_memo[i];
                g_memo.erase(g_memo.begin() + (long) i);
                g_memo.push_back(e);
                return e.second;
            }
    }
    const bool psd = quadratic_psd_uncached(dim, qrow, qcol, qval, sign);
    std::lock_guard<std::mutex> g(g_memo_mu);
    if (g_memo.size() >= kMemoSize) g_memo.erase(g_memo.begin());
    g_memo.push_back({k, psd});
    return psd;
}

}  // namespace ztr
