// Whether a quadratic form is convex: the symmetric matrix of its terms is
// positive semidefinite within a tolerance.
//
// The test factorises the matrix (LDL') in a minimum-degree order, sparse
// while the rows stay sparse and dense once the rest has filled in (a
// matrix dense from the start goes to the dense factorisation at once),
// with the diagonal pivots that must all be nonnegative; a pivot within the
// tolerance of zero is put off, and the matrix that remains of such pivots
// at the end must be semidefinite within the tolerance (see RestTest). The
// tolerance is 1e-9 times the largest term times the number of columns,
// in proportion to the terms: a matrix with an eigenvalue below minus the
// tolerance is refused, and a refused one has a negative eigenvalue,
// whatever the terms' scale. The dense factorisation takes its pivots in
// panels and updates the rest of the matrix by blocks held in registers
// (in the widest vector lanes the processor has), its bulk shared out
// among up to the caller's number of threads, with the same verdict for
// any number (each entry is computed the same way by whichever thread
// takes it). A matrix dense from the start is summed into its dense form
// straight from the terms. The verdict is that of the factorisation
// whenever it fits in kMemoryBound bytes: the sparse steps' rows (12 bytes
// an entry, both triangles) and the dense part (8 bytes an entry of its
// upper triangle: up to about 7,900 columns). Sparse steps that would cost
// more than a budget in proportion to the matrix's size hand the rest to
// the dense part at once. A matrix whose dense part would not fit (one
// whose factor fills in, such as D + B'B with a random sparse B, past
// about 7,900 columns, or a dense one as large) is searched by Lanczos
// steps for a direction of negative curvature (see quad_curvature.hpp),
// checked by its own product, and otherwise counted as convex: the
// engine then meets what the search missed, if anything, only where its
// own steps do, and may stop at a local optimum of such a form and call
// it optimal.
//
// Verdicts are kept by the content of the terms, so that the several
// tests of one solve, and the solves of an unchanged model, factorise once.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "engines/checks/quad_convexity.hpp"
#include "engines/checks/quad_curvature.hpp"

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

// The columns the terms name, in order, and the position of each.
struct Columns {
    std::vector<int> cols;
    std::vector<int> at_of;  // by column when every term is within [0, dim), else empty
    bool within() const { return !at_of.empty(); }
    int at(int c) const {
        return within() ? at_of[(size_t) c] : (int) (std::lower_bound(cols.begin(), cols.end(), c) - cols.begin());
    }
};

Columns columns_of(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol) {
    Columns c;
    const size_t nt = qrow.size();
    bool within = dim > 0;
    for (size_t k = 0; k < nt && within; k++) within = qrow[k] >= 0 && qrow[k] < dim && qcol[k] >= 0 && qcol[k] < dim;
    if (within) {
        c.at_of.assign((size_t) dim, -1);
        for (size_t k = 0; k < nt; k++) c.at_of[(size_t) qrow[k]] = c.at_of[(size_t) qcol[k]] = 0;
        for (int j = 0; j < dim; j++)
            if (c.at_of[(size_t) j] == 0) {
                c.at_of[(size_t) j] = (int) c.cols.size();
                c.cols.push_back(j);
            }
    } else {
        c.cols.reserve(2 * nt);
        for (size_t k = 0; k < nt; k++) {
            c.cols.push_back(qrow[k]);
            c.cols.push_back(qcol[k]);
        }
        std::sort(c.cols.begin(), c.cols.end());
        c.cols.erase(std::unique(c.cols.begin(), c.cols.end()), c.cols.end());
    }
    return c;
}

SymMatrix build(const Columns &cm, const std::vector<int> &qrow, const std::vector<int> &qcol,
                const std::vector<double> &qval, double sign) {
    SymMatrix s;
    const size_t nt = qval.size();
    const int n = (int) cm.cols.size();
    s.n = n;
    s.diag.assign(n, 0.0);
    // Off-diagonal terms counted by row (the smaller column), placed, and
    // each row sorted by column (when it is not already) and summed.
    s.beg.assign(n + 1, 0);
    for (size_t k = 0; k < nt; k++) {
        const int i = cm.at(qrow[k]), j = cm.at(qcol[k]);
        s.scale = std::max(s.scale, std::fabs(qval[k]));
        if (i == j) s.diag[i] += sign * qval[k];
        else s.beg[std::min(i, j) + 1]++;
    }
    for (int i = 0; i < n; i++) s.beg[i + 1] += s.beg[i];
    std::vector<int> next(s.beg.begin(), s.beg.end() - 1);
    s.idx.resize((size_t) s.beg[n]);
    s.val.resize((size_t) s.beg[n]);
    for (size_t k = 0; k < nt; k++) {
        const int i = cm.at(qrow[k]), j = cm.at(qcol[k]);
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
// read. Only that room is kept left of the diagonal: the matrix takes half
// the memory of a square one.
constexpr int kMaxMR = 8, kMaxNR = 16;
constexpr int kPanel = 64;  // pivots whose updates go into the matrix together
constexpr int kChunk = 1024;  // columns updated together
constexpr int kSlice = 64;  // columns of a panel's rows solved together
constexpr int kPackGrain = 48;  // a multiple of every block's rows and columns
constexpr double kKeep = 0.05;  // a pivot against the largest diagonal left
constexpr int kRowsPerThread = 512;  // rows of the dense part for each thread
constexpr int kDenseShare = 16;  // see sparse_test

// Rows start on cache lines (kLine doubles; the matrix starts on a page),
// so that threads that share out the columns of rows by whole lines never
// write to one line together.
constexpr int kLine = 8;

// c[i][col + j] -= sum_q ap[q][i] bp[q][j] over one MR x NR block of the
// matrix (c[i]: its rows), ap and bp packed by q.
template <int MR, int NR>
void block_update_generic(int kc, const double *ap, const double *bp, double *const *c, int col) {
    double acc[MR][NR] = {};
    for (int q = 0; q < kc; q++)
        for (int i = 0; i < MR; i++) {
            const double f = ap[q * MR + i];
            for (int j = 0; j < NR; j++) acc[i][j] += f * bp[q * NR + j];
        }
    for (int i = 0; i < MR; i++)
        for (int j = 0; j < NR; j++) c[i][col + j] -= acc[i][j];
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZTR_QC_X86 1
// 6 x 8 in 256-bit lanes.
__attribute__((target("avx2,fma"))) void block_update_avx2(int kc, const double *ap, const double *bp, double *const *c,
                                                           int col) {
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
        double *row = c[i] + col;
        _mm256_storeu_pd(row, _mm256_sub_pd(_mm256_loadu_pd(row), acc[i][0]));
        _mm256_storeu_pd(row + 4, _mm256_sub_pd(_mm256_loadu_pd(row + 4), acc[i][1]));
    }
}

// 8 x 16 in 512-bit lanes.
__attribute__((target("avx512f"))) void block_update_avx512(int kc, const double *ap, const double *bp,
                                                            double *const *c, int col) {
    __m512d acc[8][2];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        acc[i][0] = acc[i][1] = _mm512_setzero_pd();
        _mm_prefetch((const char *) (c[i] + col), _MM_HINT_T0);
        _mm_prefetch((const char *) (c[i] + col + 8), _MM_HINT_T0);
    }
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
        double *row = c[i] + col;
        _mm512_storeu_pd(row, _mm512_sub_pd(_mm512_loadu_pd(row), acc[i][0]));
        _mm512_storeu_pd(row + 8, _mm512_sub_pd(_mm512_loadu_pd(row + 8), acc[i][1]));
    }
}
#endif

// y[i] += f x[i] for i in [from, to).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void axpy(double f, const double *x, double *y, int from, int to) {
    for (int i = from; i < to; i++) y[i] += f * x[i];
}

// The first `qa` rows of a panel (row[q]) on columns [from, to): each row
// b plus f[q][b] times each row q < b above it, q in increasing order (f
// by rows of kPanel). Row by row, its columns held in registers while the
// rows above pass (they are final by then); each entry takes the same
// fused multiply-adds in every form below but the last.
void panel_rows_generic(int qa, double *const *row, const double *f, int from, int to) {
    for (int b = 1; b < qa; b++)
        for (int q = 0; q < b; q++) {
            const double fb = f[q * kPanel + b], *x = row[q];
            double *y = row[b];
            for (int i = from; i < to; i++) y[i] += fb * x[i];
        }
}

#ifdef ZTR_QC_X86
// 64 columns at a time in eight 512-bit lanes (the last ones masked).
__attribute__((target("avx512f"))) void panel_rows_avx512(int qa, double *const *row, const double *f, int from,
                                                          int to) {
    for (int b = 1; b < qa; b++) {
        double *y = row[b];
        for (int i0 = from; i0 < to; i0 += 64) {
            const int w = std::min(64, to - i0);
            __mmask8 mask[8];
            __m512d acc[8];
#pragma GCC unroll 8
            for (int v = 0; v < 8; v++) {
                const int left = std::clamp(w - 8 * v, 0, 8);
                mask[v] = (__mmask8) ((1u << left) - 1);
                acc[v] = _mm512_maskz_loadu_pd(mask[v], y + i0 + 8 * v);
            }
            for (int q = 0; q < b; q++) {
                const __m512d fb = _mm512_set1_pd(f[q * kPanel + b]);
                const double *x = row[q] + i0;
#pragma GCC unroll 8
                for (int v = 0; v < 8; v++)
                    acc[v] = _mm512_fmadd_pd(fb, _mm512_maskz_loadu_pd(mask[v], x + 8 * v), acc[v]);
            }
#pragma GCC unroll 8
            for (int v = 0; v < 8; v++) _mm512_mask_storeu_pd(y + i0 + 8 * v, mask[v], acc[v]);
        }
    }
}

// 32 columns at a time in eight 256-bit lanes (the last ones masked).
__attribute__((target("avx2,fma"))) void panel_rows_avx2(int qa, double *const *row, const double *f, int from,
                                                         int to) {
    for (int b = 1; b < qa; b++) {
        double *y = row[b];
        for (int i0 = from; i0 < to; i0 += 32) {
            const int w = std::min(32, to - i0);
            __m256i mask[8];
            __m256d acc[8];
#pragma GCC unroll 8
            for (int v = 0; v < 8; v++) {
                const int left = w - 4 * v;
                mask[v] =
                    _mm256_setr_epi64x(left > 0 ? -1 : 0, left > 1 ? -1 : 0, left > 2 ? -1 : 0, left > 3 ? -1 : 0);
                acc[v] = _mm256_maskload_pd(y + i0 + 4 * v, mask[v]);
            }
            for (int q = 0; q < b; q++) {
                const __m256d fb = _mm256_set1_pd(f[q * kPanel + b]);
                const double *x = row[q] + i0;
#pragma GCC unroll 8
                for (int v = 0; v < 8; v++)
                    acc[v] = _mm256_fmadd_pd(fb, _mm256_maskload_pd(x + 4 * v, mask[v]), acc[v]);
            }
#pragma GCC unroll 8
            for (int v = 0; v < 8; v++) _mm256_maskstore_pd(y + i0 + 4 * v, mask[v], acc[v]);
        }
    }
}
#endif

// The forms of the kernels the processor runs fastest (of one lane width),
// and the shape of the update's blocks.
struct Kernels {
    int mr, nr;
    void (*update)(int, const double *, const double *, double *const *, int);
    void (*solve_rows)(int, double *const *, const double *, int, int);
};

const Kernels &kernels() {
#ifdef ZTR_QC_X86
    static const Kernels k = __builtin_cpu_supports("avx512f") ? Kernels{8, 16, block_update_avx512, panel_rows_avx512}
                             : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                 ? Kernels{6, 8, block_update_avx2, panel_rows_avx2}
                                 : Kernels{6, 8, block_update_generic<6, 8>, panel_rows_generic};
#else
    static const Kernels k{6, 8, block_update_generic<6, 8>, panel_rows_generic};
#endif
    return k;
}

// A few threads that share the factorisation's bulk steps: each step hands
// out its items to whichever member is free (the calling thread is member
// 0) and ends once all are done. A member that comes to a step only after
// its items are all taken sits it out: the step does not wait for members
// the system has not run yet (on a loaded machine a woken thread may wait
// long for a processor), only for those working on an item. Every entry is
// computed by one member, the same way whichever member it is and whatever
// the size, so the verdict does not depend on them. Members wait asleep in
// the system, never on a processor.
class Team {
public:
    explicit Team(int wanted) {
        for (int t = 1; t < wanted; t++) {
            try {
                threads_.emplace_back([this, t] { serve(t); });
            } catch (...) {  // no room for another thread: the team is smaller
                break;
            }
        }
    }
    ~Team() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &th : threads_) th.join();
    }
    Team(const Team &) = delete;
    Team &operator=(const Team &) = delete;
    int size() const { return (int) threads_.size() + 1; }
    // Runs job(part, parts) for each part of [0, parts), parts the team's
    // size, each taken by whichever member is free.
    template <class F>
    void run(F &&job) {
        const int parts = size();
        for_each(parts, [&job, parts](int, int part) { job(part, parts); });
    }
    // Runs job(t, k) for the items k of [0, count), each taken in turn by
    // whichever member t is free (a member slowed down, by the system or by
    // a longer item, leaves the rest to the others).
    template <class F>
    void for_each(int count, F &&job) {
        std::atomic<int> next{0};
        auto take = [&](int t) {
            for (int k = next.fetch_add(1, std::memory_order_relaxed); k < count;
                 k = next.fetch_add(1, std::memory_order_relaxed))
                job(t, k);
        };
        if (threads_.empty() || count <= 1) return take(0);
        const std::function<void(int)> step = take;
        {
            std::lock_guard<std::mutex> g(mu_);
            job_ = &step;
            step_++;
        }
        wake_.notify_all();
        take(0);
        std::unique_lock<std::mutex> lock(mu_);
        job_ = nullptr;  // the step is closed: late members sit it out
        idle_.wait(lock, [this] { return inside_ == 0; });
    }

private:
    void serve(int t) {
        std::unique_lock<std::mutex> lock(mu_);
        for (unsigned seen = 0;;) {
            wake_.wait(lock, [&] { return stop_ || (job_ && step_ != seen); });
            if (stop_) return;
            seen = step_;
            const std::function<void(int)> *job = job_;
            inside_++;
            lock.unlock();
            (*job)(t);
            lock.lock();
            if (--inside_ == 0 && !job_) idle_.notify_one();
        }
    }
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable wake_, idle_;  // a step for the members; the step's end for its caller
    const std::function<void(int)> *job_ = nullptr;  // the open step's, if any
    unsigned step_ = 0;
    int inside_ = 0;  // members working on the open or closing step
    bool stop_ = false;
};

// Zeroed doubles on whole pages, straight from the system: a large matrix
// is not zeroed a second time. The pages are mapped in by populate(), from
// several threads at once, before the matrix is used: pages first touched
// in the factorisation's inner loops cost twice as much. (Huge pages asked
// for here cost far more than they save when the system must first gather
// them.)
class ZeroedPages {
public:
    explicit ZeroedPages(size_t count) : bytes_(std::max<size_t>(1, count) * sizeof(double)) {
#ifdef __linux__
        void *p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#else
        void *p = std::calloc(bytes_, 1);
        if (!p) throw std::bad_alloc();
#endif
        data_ = static_cast<double *>(p);
    }
    ~ZeroedPages() {
#ifdef __linux__
        munmap(data_, bytes_);
#else
        std::free(data_);
#endif
    }
    ZeroedPages(const ZeroedPages &) = delete;
    ZeroedPages &operator=(const ZeroedPages &) = delete;
    double *data() const { return data_; }
    // Maps in the pages of the doubles [from, to) (and of their ends).
    void populate(size_t from, size_t to) const {
#ifdef __linux__
        const size_t page = (size_t) sysconf(_SC_PAGESIZE);
        char *const base = reinterpret_cast<char *>(data_);
        const size_t a = from * sizeof(double) / page * page, b = std::min(bytes_, to * sizeof(double));
        if (a >= b) return;
        // Older systems lack the request: a write to each page maps it in.
        if (madvise(base + a, b - a, kPopulateWrite) == 0) return;
        for (size_t o = a; o < b; o += page) reinterpret_cast<volatile char *>(base)[o] = 0;
#else
        (void) from;
        (void) to;
#endif
    }

private:
#ifdef __linux__
#ifdef MADV_POPULATE_WRITE
    static constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    static constexpr int kPopulateWrite = 23;
#endif
#endif
    size_t bytes_;
    double *data_ = nullptr;
};

// Row i holds the columns from first(i) to the end of the room beside the
// matrix, on whole cache lines: entry (i, j) exists for every j >= i, and
// from the first column of any block an update writes on row i (a block
// starts less than kMaxMR + kMaxNR columns left of its rows' diagonals).
class DenseMatrix {
public:
    const int r;
    // Its pages are mapped in by the team's members, each those of the rows
    // of its own_rows().
    DenseMatrix(int rows, Team &team)
        : r(rows), at_(offsets(rows)), end_((size_t) at_.back()), buf_(end_), a_(buf_.data()) {
        at_.pop_back();
        team.run([this](int t, int n) {
            const auto [i0, i1] = own_rows(t, n, r + kMaxMR);
            buf_.populate(start(i0), start(i1));
        });
    }
    double &operator()(int i, int j) { return a_[at_[(size_t) i] + j]; }
    // The first column of row i (rows up to r + kMaxMR - 1).
    static int first(int i) { return std::max(0, (i - kMaxMR - kMaxNR) / kLine * kLine); }
    // The rows [from, to) of [0, count) that member t of n takes: about
    // equal shares of the matrix's storage.
    std::pair<int, int> own_rows(int t, int n, int count) const {
        auto bound = [&](int u) {
            if (u == n) return count;
            const size_t at = end_ * (size_t) u / (size_t) n;
            int lo = 0, hi = count;  // the first row that starts at or after `at`
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (start(mid) < at) lo = mid + 1;
                else hi = mid;
            }
            return lo;
        };
        return {bound(t), bound(t + 1)};
    }

private:
    // Where row i's storage starts (the end for i = r + kMaxMR).
    size_t start(int i) const { return i < r + kMaxMR ? (size_t) (at_[(size_t) i] + first(i)) : end_; }
    // Where column 0 of each row would be, and the size after the last.
    static std::vector<ptrdiff_t> offsets(int rows) {
        const ptrdiff_t width = ((ptrdiff_t) rows + kMaxNR + kLine - 1) / kLine * kLine;
        std::vector<ptrdiff_t> at((size_t) rows + kMaxMR + 1);
        ptrdiff_t next = 0;
        for (int i = 0; i < rows + kMaxMR; i++) {
            at[(size_t) i] = next - first(i);
            next += width - first(i);
        }
        at.back() = next;
        return at;
    }
    std::vector<ptrdiff_t> at_;
    size_t end_;
    ZeroedPages buf_;
    double *a_;
};

// Swaps rows and columns a < b of the symmetric matrix held by its upper
// triangle from row `from` on.
void swap_rows(DenseMatrix &m, int from, int a, int b) {
    const int r = m.r;
    std::swap(m(a, a), m(b, b));
    for (int i = from; i < a; i++) std::swap(m(i, a), m(i, b));
    for (int j = a + 1; j < b; j++) std::swap(m(a, j), m(j, b));
    std::swap_ranges(&m(a, b + 1), &m(a, r), &m(b, b + 1));
}

// Whether a pivot d (within the tolerance of zero) and the entry a_uv of
// its row against a diagonal a_uu are too far apart for a semidefinite
// matrix: the 2 x 2 minor of the matrix plus tol I is negative, so its
// smallest eigenvalue is below -tol.
bool minor_breaks(double d, double auv, double auu, double tol) {
    return auv * auv > (std::max(d, 0.0) + tol) * (std::max(auu, 0.0) + tol);
}

// The matrix S left at the end of a factorisation, once every pivot left
// is within the tolerance of zero (the Schur complement of the pivots
// taken): the matrix is convex within the tolerance when S is, smallest
// eigenvalue at least -tol. Its diagonal, then each entry off it once,
// settle most cases: a 2 x 2 minor that breaks (see minor_breaks) shows
// lambda_min(S) < -tol, and rows whose entries' sizes add up to at most
// their diagonal plus tol show lambda_min(S) >= -tol (Gershgorin's
// circles). Between the two the verdict is open (empty).
class RestTest {
public:
    RestTest(std::vector<double> d, double tol) : d_(std::move(d)), sum_(d_.size(), 0.0), tol_(tol) {}
    void entry(int i, int j, double a) {
        broken_ = broken_ || minor_breaks(d_[(size_t) i], a, d_[(size_t) j], tol_);
        sum_[(size_t) i] += std::fabs(a);
        sum_[(size_t) j] += std::fabs(a);
    }
    std::optional<bool> psd() const {
        if (broken_) return false;
        for (double d : d_)
            if (d < -tol_) return false;
        for (size_t i = 0; i < d_.size(); i++)
            if (sum_[i] > d_[i] + tol_) return std::nullopt;
        return true;
    }

private:
    std::vector<double> d_, sum_;
    double tol_;
    bool broken_ = false;
};

// The rest test of the dense matrix from row k on (diagonals in `diag`).
std::optional<bool> rest_is_psd(DenseMatrix &m, int k, const std::vector<double> &diag, double tol) {
    RestTest t(std::vector<double>(diag.begin() + k, diag.end()), tol);
    for (int i = k; i < m.r; i++)
        for (int j = i + 1; j < m.r; j++) t.entry(i - k, j - k, m(i, j));
    return t.psd();
}

// An open verdict at the end is settled by factorising S + tol I in turn,
// whose smallest eigenvalue must be nonnegative, with a tolerance of
// kShiftTol times the last (far above the rounding left in S, far below
// tol), up to kShifts times; past that the rest's 2 x 2 minors decide.
constexpr int kShifts = 2;
constexpr double kShiftTol = 1e-3;

// Dense LDL' with diagonal pivots, by panels of up to kPanel pivots. A
// panel takes the first rows whose diagonals are at least kKeep times the
// largest one left (the largest alone when that share is within the
// tolerance), factorises itself, and keeps its pivots up to the first one
// that has fallen within the tolerance or below kKeep times the largest
// diagonal left at its step (so that L stays bounded: |l| <= 1/sqrt(kKeep));
// the first pivot always passes. Its rows are then final, and the update
// by its kept pivots goes into the rest of the matrix by register blocks.
// A negative diagonal beyond the tolerance shows the matrix indefinite;
// once every diagonal left is within it, the rest is settled as above.
Verdict dense_test(DenseMatrix &m, double tol, Team &team) {
    const int r = m.r;
    const Kernels &kern = kernels();
    const int mr = kern.mr, nr = kern.nr;
    const int members = team.size();
    std::vector<double> blk((size_t) kPanel * kPanel), tailcopy((size_t) kPanel * (size_t) r);
    std::vector<double> inpanel(kPanel), below((size_t) members * kPanel), inv(kPanel), coef(kPanel * kPanel);
    std::vector<double *> rowp(kPanel);  // the panel's rows right of its block
    std::vector<double> ap, bp;
    std::vector<int> items_before;  // the update's items before each chunk of columns
    // The diagonal of the rows left, side by side (each on a row of its
    // own in the matrix).
    std::vector<double> diag((size_t) r);
    for (int i = 0; i < r; i++) diag[(size_t) i] = m(i, i);
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    int shifts = 0;
    for (int k = 0; k < r;) {
        double hi = kNone, lo = std::numeric_limits<double>::infinity();
        for (int i = k; i < r; i++) {
            hi = std::max(hi, diag[(size_t) i]);
            lo = std::min(lo, diag[(size_t) i]);
        }
        if (lo < -tol) return Verdict::kNotPsd;
        if (hi <= tol) {
            if (const std::optional<bool> rest = rest_is_psd(m, k, diag, tol))
                return *rest ? Verdict::kPsd : Verdict::kNotPsd;
            if (shifts == kShifts) return Verdict::kPsd;
            for (int i = k; i < r; i++) diag[(size_t) i] = m(i, i) += tol;
            tol *= kShiftTol;
            shifts++;
            continue;
        }
        const double thr = kKeep * hi > tol ? kKeep * hi : hi;
        const int nb = std::min(kPanel, r - k), end = k + nb;
        for (int i = k, w = k; i < r && w < end; i++)
            if (diag[(size_t) i] >= thr) {
                if (i != w) {
                    swap_rows(m, k, w, i);
                    std::swap(diag[(size_t) w], diag[(size_t) i]);
                }
                w++;
            }
        // The panel's diagonal block, kept, then factorised while its
        // pivots pass against the diagonals of the panel's rows.
        for (int q = 0; q < nb; q++) std::copy(&m(k + q, k + q), &m(k + q, end), &blk[(size_t) q * nb + q]);
        int qa = 0;
        for (int q = 0; q < nb; q++) {
            const int a = k + q;
            double most = m(a, a);
            for (int b = a + 1; b < end; b++) most = std::max(most, m(b, b));
            inpanel[q] = most;
            const double d = m(a, a);
            if (!(d > tol && d >= kKeep * most)) break;
            inv[q] = 1.0 / d;
            qa = q + 1;
            for (int b = a + 1; b < end; b++) axpy(-m(a, b) * inv[q], &m(a, b), &m(b, b), 0, end - b);
        }
        // The panel's rows right of the block (kept first), by slices of
        // columns, with the largest diagonal below the panel at each step.
        const int tail = r - end;
        for (int q = 0; q < qa; q++) {
            rowp[q] = &m(k + q, end);
            for (int b = q + 1; b < qa; b++) coef[q * kPanel + b] = -m(k + q, k + b) * inv[q];
        }
        // By slices of columns that stay in the nearest cache while the
        // panel's rows pass over them (on whole cache lines: the slices
        // start at multiples of kSlice).
        for (int t = 0; t < members; t++)
            std::fill(&below[(size_t) t * kPanel], &below[(size_t) t * kPanel + qa], kNone);
        const int first_slice = end / kSlice, slices = tail > 0 ? (r + kSlice - 1) / kSlice - first_slice : 0;
        team.for_each(slices, [&](int t, int slice) {
            double *most = &below[(size_t) t * kPanel];
            const int s0 = std::max(end, (first_slice + slice) * kSlice) - end;
            const int s1 = std::min(r, (first_slice + slice + 1) * kSlice) - end;
            for (int q = 1; q < qa; q++)
                std::copy(&m(k + q, end + s0), &m(k + q, end + s1), &tailcopy[(size_t) q * r + s0]);
            kern.solve_rows(qa, rowp.data(), coef.data(), s0, s1);
            // (The largest diagonal by kLine lanes, past the slice none.)
            double dg[kSlice];
            std::fill(std::copy(&diag[(size_t) (end + s0)], &diag[(size_t) (end + s1)], dg), dg + kSlice, kNone);
            for (int q = 0; q < qa; q++) {
                double hi[kLine];
                std::fill(hi, hi + kLine, most[q]);
                for (int c = 0; c < kSlice; c += kLine)
                    for (int l = 0; l < kLine; l++) hi[l] = std::max(hi[l], dg[c + l]);
                most[q] = *std::max_element(hi, hi + kLine);
                const double *x = &m(k + q, end + s0);
                for (int c = 0; c < s1 - s0; c++) dg[c] -= x[c] * x[c] * inv[q];
            }
        });
        int kept = 1;
        while (kept < qa) {
            double most = inpanel[kept];
            for (int t = 0; t < members; t++) most = std::max(most, below[(size_t) t * kPanel + kept]);
            if (m(k + kept, k + kept) < kKeep * most) break;
            kept++;
        }
        // Rows past the kept pivots are put back as they were.
        for (int q = kept; q < nb; q++)
            std::copy(&blk[(size_t) q * nb + q], &blk[(size_t) (q + 1) * nb], &m(k + q, k + q));
        for (int q = kept; q < qa; q++)
            std::copy(&tailcopy[(size_t) q * r], &tailcopy[(size_t) q * r + tail], &m(k + q, end));
        // The update by the kept pivots: a = d l and b = l packed by blocks
        // of rows, then the blocks on and right of the diagonal updated.
        const int from = k + kept, rows = r - from;
        k = from;
        if (rows == 0) break;
        const int kc = kept, nib = (rows + mr - 1) / mr, njb = (rows + nr - 1) / nr;
        ap.resize((size_t) nib * mr * kc);
        bp.resize((size_t) njb * nr * kc);
        const int p0 = from - kept;  // the panel's first row
        team.for_each((rows + kPackGrain - 1) / kPackGrain, [&](int, int item) {
            const int i0 = item * kPackGrain, i1 = std::min(rows, i0 + kPackGrain);
            // (The last blocks' rows past the matrix are zero.)
            for (int ib = i0 / mr; ib * mr < i1; ib++) {
                double *a = &ap[(size_t) ib * mr * kc];
                const int w = std::min(mr, rows - ib * mr);
                for (int q = 0; q < kc; q++) {
                    // Whole blocks, of a size known here (the room beside
                    // the matrix holds the last one).
                    const double *u = &m(p0 + q, from + ib * mr);
                    double *to = a + (size_t) q * mr;
                    if (mr == kMaxMR) std::memcpy(to, u, kMaxMR * sizeof(double));
                    else std::copy_n(u, mr, to);
                    std::fill(to + w, to + mr, 0.0);
                }
            }
            for (int jb = i0 / nr; jb * nr < i1; jb++) {
                double *b = &bp[(size_t) jb * nr * kc];
                const int w = std::min(nr, rows - jb * nr);
                for (int q = 0; q < kc; q++) {
                    const double *u = &m(p0 + q, from + jb * nr);
                    for (int i = 0; i < w; i++) b[(size_t) q * nr + i] = u[i] * inv[q];
                    std::fill(b + (size_t) q * nr + w, b + (size_t) (q + 1) * nr, 0.0);
                }
            }
        });
        // By chunks of columns whose packed rows stay in the cache while
        // the row blocks pass over them: the items are the row blocks that
        // reach each chunk, chunk by chunk.
        const int chunk = std::max(1, kChunk / nr), chunks = (njb + chunk - 1) / chunk;
        items_before.assign((size_t) chunks + 1, 0);
        for (int c = 0; c < chunks; c++) {
            const int jb1 = std::min(njb, (c + 1) * chunk);
            items_before[(size_t) c + 1] = items_before[(size_t) c] + std::min(nib, (jb1 * nr + mr - 1) / mr);
        }
        team.for_each(items_before[(size_t) chunks], [&](int, int item) {
            int c = 0;
            while (items_before[(size_t) c + 1] <= item) c++;
            const int ib = item - items_before[(size_t) c];
            const int jb0 = c * chunk, jb1 = std::min(njb, jb0 + chunk);
            const int jd = ib * mr / nr;  // the block on the diagonal
            double *cr[kMaxMR];
            for (int i = 0; i < mr; i++) cr[i] = &m(from + ib * mr + i, from + jd * nr);
            for (int jb = std::max(jb0, jd); jb < jb1; jb++)
                kern.update(kc, &ap[(size_t) ib * mr * kc], &bp[(size_t) jb * nr * kc], cr, (jb - jd) * nr);
            // The diagonals written here.
            for (int i = ib * mr; i < std::min(rows, ib * mr + mr); i++)
                if (i / nr >= std::max(jb0, jd) && i / nr < jb1) diag[(size_t) (from + i)] = m(from + i, from + i);
        });
    }
    return Verdict::kPsd;
}

// The size of the team for a dense part of r rows on up to `threads`
// threads (0: one per processor): one for every kRowsPerThread rows.
int team_size(int r, int threads) {
    const int most = threads > 0 ? threads : engine_processors();
    return std::clamp(r / kRowsPerThread, 1, most);
}

// The factorisation decides whenever it fits in this many bytes (see
// dense_bytes, and the sparse steps' rows at 12 bytes an entry).
constexpr double kMemoryBound = 256.0 * 1024 * 1024;

// The bytes of the dense factorisation of r rows: the matrix with the
// room beside and below it (see DenseMatrix), the panel's copies and the
// packed rows of its update.
double dense_bytes(int r) {
    const double d = r;
    return 8.0 * ((d + kMaxMR) * (d / 2 + 2 * (kMaxMR + kMaxNR + kLine)) + 3.0 * kPanel * d);
}
bool dense_fits(int r) { return dense_bytes(r) <= kMemoryBound; }

// The sparse factorisation in minimum-degree order. Its rest goes to the
// dense factorisation once it has filled in, once the sparse steps would
// pass `budget` (multiply-adds) or their rows kMemoryBound; kTooCostly
// when the dense part would not fit (dense_fits).
Verdict sparse_test(const SymMatrix &s, double tol, double budget, int threads) {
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
    double entries = 0.0;  // in the rows, both triangles
    for (int i = 0; i < n; i++) entries += (double) ri[i].size();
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
        // when it fits (the put off columns join it, as the dense test
        // deals with small pivots). A sparse step costs about deg^2 merges
        // and spares the dense part about left^2 / 2 multiply-adds, which
        // run some 50 times faster in registers: the dense part takes over
        // once deg reaches left / kDenseShare. Each column left costs about
        // deg^2 once eliminated, until the last ones shrink as a clique
        // does (degrees in this order seldom fall): a factorisation that
        // fills in goes dense as soon as that is over the budget, or its
        // rows over the memory bound.
        const int left = remaining + put_off;
        const double dg = deg, rest = remaining;
        const double ahead = (rest > dg ? (rest - dg) * dg * dg : 0.0) + std::pow(std::min(dg, rest), 3) / 3;
        if (left > 1 && ((deg + 1) * kDenseShare >= left || work + ahead > budget || 12.0 * entries > kMemoryBound)) {
            if (!dense_fits(left)) return Verdict::kTooCostly;
            std::vector<int> pos(n, -1), cols;
            for (int i = 0; i < n; i++)
                if (state[i] != 1) {
                    pos[i] = (int) cols.size();
                    cols.push_back(i);
                }
            Team team(team_size(left, threads));
            DenseMatrix a(left, team);
            for (int c = 0; c < left; c++) {
                const int i = cols[c];
                a(c, c) = diag[i];
                for (size_t k = 0; k < ri[i].size(); k++) {
                    const int q = pos[ri[i][k]];
                    if (q > c) a(c, q) = rv[i][k];
                }
            }
            return dense_test(a, tol, team);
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
            entries += (double) mi.size() - (double) ui.size();
            ui.swap(mi);
            uv.swap(mv);
            if (diag[u] < -tol) return Verdict::kNotPsd;
            if (state[u] == 0) heap.push({(int) ui.size(), u});
        }
        state[v] = 1;
        remaining--;
        entries -= (double) ri[v].size();
        ri[v].clear();
        ri[v].shrink_to_fit();
        rv[v].clear();
        rv[v].shrink_to_fit();
    }
    // Only put off columns are left, the matrix S of the rest test; an
    // open verdict is settled by the dense factorisation (the put off
    // columns' rows are all within the tolerance: it goes to its end at
    // once), when it fits.
    std::vector<int> pos(n, -1), rest;
    std::vector<double> rest_diag;
    for (int v = 0; v < n; v++)
        if (state[v] == 2) {
            pos[v] = (int) rest.size();
            rest.push_back(v);
            rest_diag.push_back(diag[v]);
        }
    if (rest.empty()) return Verdict::kPsd;
    RestTest t(std::move(rest_diag), tol);
    for (int v : rest)
        for (size_t k = 0; k < ri[v].size(); k++)
            if (pos[ri[v][k]] > pos[v]) t.entry(pos[v], pos[ri[v][k]], rv[v][k]);
    if (const std::optional<bool> psd = t.psd()) return *psd ? Verdict::kPsd : Verdict::kNotPsd;
    const int left = (int) rest.size();
    if (!dense_fits(left)) return Verdict::kTooCostly;
    Team team(team_size(left, threads));
    DenseMatrix a(left, team);
    for (int c = 0; c < left; c++) {
        const int i = rest[(size_t) c];
        a(c, c) = diag[i];
        for (size_t k = 0; k < ri[i].size(); k++)
            if (pos[ri[i][k]] > c) a(c, pos[ri[i][k]]) = rv[i][k];
    }
    return dense_test(a, tol, team);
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
    // Four words at a time in lanes of their own (the multiplications of
    // one lane wait on each other, those of four do not), folded in after.
    uint64_t a[4] = {h1, h1 ^ 0x9e3779b97f4a7c15ULL, h1 + 0x632be59bd9b4e019ULL, ~h1};
    uint64_t b[4] = {h2, h2 ^ 0x85ebca77c2b2ae63ULL, h2 + 0x27d4eb2f165667c5ULL, ~h2};
    size_t k = 0;
    for (; k + 32 <= bytes; k += 32)
        for (int l = 0; l < 4; l++) {
            uint64_t w;
            std::memcpy(&w, p + k + 8 * l, 8);
            a[l] = (a[l] ^ w) * 0x100000001b3ULL;
            a[l] ^= a[l] >> 29;
            b[l] = (b[l] + w) * 0xc2b2ae3d27d4eb4fULL;
            b[l] = (b[l] << 31) | (b[l] >> 33);
        }
    for (int l = 0; l < 4; l++) {
        h1 = (h1 ^ a[l]) * 0x100000001b3ULL;
        h1 ^= h1 >> 29;
        h2 = (h2 + b[l]) * 0xc2b2ae3d27d4eb4fULL;
        h2 = (h2 << 31) | (h2 >> 33);
    }
    for (; k < bytes; k += 8) {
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
constexpr size_t kMemoFrom = 64;  // fewer terms are tested again each time

// The budget of the sparse steps of a matrix of n columns with `pairs`
// entries off the diagonal: work in proportion to the matrix (a hundred
// times its size, at least a few million multiply-adds), past which the
// dense factorisation takes over. That one runs whenever it fits
// (dense_fits), whatever it costs, so the verdict is exact; a matrix
// whose dense part would not fit is searched by kSearchSteps Lanczos steps
// (enough for an eigenvalue of -0.01 at the edge of a dense band of others
// 70 wide, some 20 times the tolerance at 20,000 columns).
struct Budgets {
    double size, sparse;
    Budgets(int n, double pairs) : size(pairs + n), sparse(100.0 * size + 5e6) {}
    // A matrix dense from the start (a twentieth of its entries set, where
    // the sparse steps would hand over to the dense part almost at once,
    // see kDenseShare) goes to the dense factorisation as it stands, or to
    // the search when that does not fit.
    static bool dense_from_start(int n, double pairs) { return 2 * pairs > (double) n * n / 20; }
};
constexpr int kSearchSteps = 300;

// The tolerance of the test of a matrix of n columns whose largest term
// is `scale`: in proportion to the terms, so that the verdict stays the
// same when they are all scaled alike.
double tolerance(double scale, int n) { return 1e-9 * scale * n; }

// The dense test straight from the terms, when they name a matrix dense
// from the start: the matrix is summed in place (the terms of one entry in
// their order, as build() sums them), which spares building its sparse
// form. kTooCostly when the terms are not within [0, dim), the matrix is
// not dense after all (repeated terms), or a dense factorisation does not
// fit: build() and the tests after it decide then, as for any.
Verdict dense_from_terms(const Columns &cm, const std::vector<int> &qrow, const std::vector<int> &qcol,
                         const std::vector<double> &qval, double sign, int threads) {
    if (!cm.within()) return Verdict::kTooCostly;
    const size_t nt = qval.size();
    const int n = (int) cm.cols.size();
    double off = 0.0;
    for (size_t k = 0; k < nt; k++) off += qrow[k] != qcol[k];
    if (!Budgets::dense_from_start(n, off) || !dense_fits(n)) return Verdict::kTooCostly;
    Team team(team_size(n, threads));
    DenseMatrix m(n, team);
    // Each member sums the terms of the entries on its rows, and counts on
    // the way the entries off the diagonal that are not zero (an entry may
    // come back to zero).
    std::vector<double> scale_of((size_t) team.size(), 0.0), pairs_of((size_t) team.size(), 0.0);
    team.run([&](int t, int members) {
        const auto [i0, i1] = m.own_rows(t, members, n);
        double scale = 0.0, pairs = 0.0;
        for (size_t k = 0; k < nt; k++) {
            const int i = cm.at_of[(size_t) qrow[k]], j = cm.at_of[(size_t) qcol[k]];
            const int lo = std::min(i, j);
            if (lo < i0 || lo >= i1) continue;
            scale = std::max(scale, std::fabs(qval[k]));
            if (i == j) {
                m(i, i) += sign * qval[k];
            } else {
                double &e = m(lo, std::max(i, j));
                const bool was = e != 0.0;
                e += sign * qval[k] / 2;
                pairs += (double) (e != 0.0) - (double) was;
            }
        }
        scale_of[(size_t) t] = scale;
        pairs_of[(size_t) t] = pairs;
    });
    const double scale = *std::max_element(scale_of.begin(), scale_of.end());
    const double pairs = std::accumulate(pairs_of.begin(), pairs_of.end(), 0.0);
    if (!Budgets::dense_from_start(n, pairs)) return Verdict::kTooCostly;
    const double tol = tolerance(scale, n);
    for (int i = 0; i < n; i++)
        if (m(i, i) < -tol) return Verdict::kNotPsd;
    return dense_test(m, tol, team);
}

bool quadratic_psd_uncached(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                            const std::vector<double> &qval, double sign, int threads) {
    const Columns cm = columns_of(dim, qrow, qcol);
    if (const Verdict v = dense_from_terms(cm, qrow, qcol, qval, sign, threads); v != Verdict::kTooCostly)
        return v == Verdict::kPsd;
    const SymMatrix s = build(cm, qrow, qcol, qval, sign);
    const int n = s.n;
    if (n == 0) return true;
    const double tol = tolerance(s.scale, n);
    for (int i = 0; i < n; i++)
        if (s.diag[i] < -tol) return false;
    const Budgets b(n, (double) s.idx.size());
    Verdict v = Verdict::kTooCostly;
    if (Budgets::dense_from_start(n, (double) s.idx.size())) {
        if (dense_fits(n)) {
            Team team(team_size(n, threads));
            DenseMatrix a(n, team);
            for (int i = 0; i < n; i++) {
                a(i, i) = s.diag[(size_t) i];
                for (int k = s.beg[(size_t) i]; k < s.beg[(size_t) i + 1]; k++)
                    a(i, s.idx[(size_t) k]) = s.val[(size_t) k];
            }
            v = dense_test(a, tol, team);
        }
    } else {
        v = sparse_test(s, tol, b.sparse, threads);
    }
    if (v == Verdict::kTooCostly) {
        const SymmetricView view{n, s.diag.data(), s.beg.data(), s.idx.data(), s.val.data()};
        return !negative_curvature_found(view, tol, kSearchSteps);
    }
    return v == Verdict::kPsd;
}

}  // namespace

int engine_processors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return (int) std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The kept verdict for `k`, made the most recent; empty when none is kept.
std::optional<bool> kept_verdict(const Key &k) {
    std::lock_guard<std::mutex> g(g_memo_mu);
    for (size_t i = 0; i < g_memo.size(); i++)
        if (g_memo[i].first == k) {
            auto e = g_memo[i];
            g_memo.erase(g_memo.begin() + (long) i);
            g_memo.push_back(e);
            return e.second;
        }
    return std::nullopt;
}

}  // namespace

std::optional<bool> engine_quadratic_psd_known(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                                               const std::vector<double> &qval, double sign) {
    if (qval.size() < kMemoFrom) return engine_quadratic_is_psd(dim, qrow, qcol, qval, sign, 1);
    return kept_verdict(key_of(qrow, qcol, qval, sign));
}

bool engine_quadratic_is_psd(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                             const std::vector<double> &qval, double sign, int threads) {
    if (qval.empty()) return true;
    if (qval.size() < kMemoFrom) return quadratic_psd_uncached(dim, qrow, qcol, qval, sign, threads);
    const Key k = key_of(qrow, qcol, qval, sign);
    if (const std::optional<bool> known = kept_verdict(k)) return *known;
    const bool psd = quadratic_psd_uncached(dim, qrow, qcol, qval, sign, threads);
    std::lock_guard<std::mutex> g(g_memo_mu);
    if (g_memo.size() >= kMemoSize) g_memo.erase(g_memo.begin());
    g_memo.push_back({k, psd});
    return psd;
}

std::optional<QuadFactor> engine_quadratic_factor(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                                                  const std::vector<double> &qval, double sign, int max_cols) {
    const Columns cm = columns_of(dim, qrow, qcol);
    if ((int) cm.cols.size() > max_cols) return std::nullopt;
    const SymMatrix s = build(cm, qrow, qcol, qval, sign);
    const int n = s.n;
    QuadFactor f;
    f.cols = cm.cols;
    if (n == 0) return f;
    // The whole matrix, row by row, and the order of its rows as pivots.
    std::vector<double> a((size_t) n * n, 0.0);
    auto at = [&](int i, int j) -> double & { return a[(size_t) i * n + j]; };
    for (int i = 0; i < n; i++) {
        at(i, i) = s.diag[(size_t) i];
        for (int k = s.beg[(size_t) i]; k < s.beg[(size_t) i + 1]; k++)
            at(i, s.idx[(size_t) k]) = at(s.idx[(size_t) k], i) = s.val[(size_t) k];
    }
    const double tol = tolerance(s.scale, n);
    std::vector<char> done((size_t) n, 0);
    for (int step = 0; step < n; step++) {
        int p = -1;
        for (int i = 0; i < n; i++)
            if (!done[(size_t) i] && (p < 0 || at(i, i) > at(p, p))) p = i;
        if (at(p, p) <= tol) break;
        done[(size_t) p] = 1;
        // v = a's column p over sqrt(d); the rest loses v v'.
        const double root = std::sqrt(at(p, p));
        std::vector<double> v((size_t) n, 0.0);
        for (int i = 0; i < n; i++)
            if (i == p || !done[(size_t) i]) v[(size_t) i] = at(i, p) / root;
        for (int i = 0; i < n; i++) {
            if (done[(size_t) i] || v[(size_t) i] == 0.0) continue;
            for (int j = 0; j < n; j++)
                if (!done[(size_t) j]) at(i, j) -= v[(size_t) i] * v[(size_t) j];
        }
        f.v.push_back(std::move(v));
    }
    // What is left must be within the tolerance: a convex rest has no
    // entry larger than its diagonals.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (!done[(size_t) i] && !done[(size_t) j] && std::fabs(at(i, j)) > tol) return std::nullopt;
    return f;
}

}  // namespace ztr
