// Lanczos steps on a symmetric matrix S from a fixed pseudo-random start,
// by the three-term recurrence alone: each step takes one product with S
// and keeps the last two vectors. Without reorthogonalisation the basis
// loses its orthogonality once Ritz values converge, which repeats them
// but leaves the smallest one converging to the smallest eigenvalue (at
// the pace of the polynomial degree, as with full reorthogonalisation), and
// it costs n per step where full reorthogonalisation costs n times the
// steps so far: a few hundred steps stay affordable on large matrices, and
// a few hundred are what a smallest eigenvalue a little below a dense band
// of others takes to show.
//
// A smallest Ritz value below -tol is checked before it counts: the
// steps are taken again (they repeat exactly: same start, same order of
// operations) to sum the Ritz vector x, and x'Sx < -tol x'x is the verdict.
#include "engines/checks/quad_curvature.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ztr {

namespace {

// y = S x.
void multiply(const SymmetricView &s, const std::vector<double> &x, std::vector<double> &y) {
    for (int i = 0; i < s.n; i++) y[(size_t) i] = s.diag[i] * x[(size_t) i];
    for (int i = 0; i < s.n; i++) {
        double acc = 0.0;
        const double xi = x[(size_t) i];
        for (int k = s.beg[i]; k < s.beg[i + 1]; k++) {
            const int j = s.idx[k];
            acc += s.val[k] * x[(size_t) j];
            y[(size_t) j] += s.val[k] * xi;
        }
        y[(size_t) i] += acc;
    }
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
    return s;
}

// The Lanczos recurrence: v_0 from a fixed sequence, then
// beta_j v_{j+1} = S v_j - alpha_j v_j - beta_{j-1} v_{j-1}. The projection
// on v_j is taken twice (the second time on what the first left), which
// keeps neighbouring vectors orthogonal to working precision.
class Lanczos {
public:
    explicit Lanczos(const SymmetricView &s) : s_(s), prev_((size_t) s.n, 0.0), cur_((size_t) s.n), w_((size_t) s.n) {
        uint64_t seed = 0x9e3779b97f4a7c15ULL;
        for (double &x : cur_) {
            seed += 0x9e3779b97f4a7c15ULL;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            z ^= z >> 31;
            x = (double) (z >> 11) / 9007199254740992.0 - 0.5;
        }
        const double nrm = std::sqrt(dot(cur_, cur_));
        for (double &x : cur_) x /= nrm;
    }
    // The current vector v_j.
    const std::vector<double> &vector() const { return cur_; }
    // One step from v_j: alpha_j and beta_j, and v_{j+1} when beta_j is
    // not zero.
    void step(double &alpha, double &beta) {
        multiply(s_, cur_, w_);
        const size_t n = cur_.size();
        for (size_t i = 0; i < n; i++) w_[i] -= last_beta_ * prev_[i];
        alpha = 0.0;
        for (int pass = 0; pass < 2; pass++) {
            const double a = dot(w_, cur_);
            for (size_t i = 0; i < n; i++) w_[i] -= a * cur_[i];
            alpha += a;
        }
        beta = std::sqrt(dot(w_, w_));
        last_beta_ = beta;
        if (!(beta > 0.0)) return;
        prev_.swap(cur_);
        for (size_t i = 0; i < n; i++) cur_[i] = w_[i] / beta;
    }

private:
    const SymmetricView &s_;
    std::vector<double> prev_, cur_, w_;
    double last_beta_ = 0.0;
};

// Eigenvalues of the tridiagonal T_m (alpha on its diagonal, beta beside
// it) below x, by the signs of its LDL' pivots (Sturm's count).
int count_below(const std::vector<double> &alpha, const std::vector<double> &beta, int m, double x) {
    int c = 0;
    double q = 1.0;
    for (int i = 0; i < m; i++) {
        q = alpha[(size_t) i] - x - (i > 0 ? beta[(size_t) i - 1] * beta[(size_t) i - 1] / q : 0.0);
        if (q == 0.0) q = -1e-300;
        if (q < 0) c++;
    }
    return c;
}

// An interval [lo, hi] holding T_m's smallest eigenvalue, by bisection
// from Gershgorin's bounds down to rounding.
std::pair<double, double> smallest_eigenvalue(const std::vector<double> &alpha, const std::vector<double> &beta,
                                              int m) {
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < m; i++) {
        const double r =
            (i > 0 ? std::fabs(beta[(size_t) i - 1]) : 0.0) + (i + 1 < m ? std::fabs(beta[(size_t) i]) : 0.0);
        lo = i == 0 ? alpha[0] - r : std::min(lo, alpha[(size_t) i] - r);
        hi = i == 0 ? alpha[0] + r : std::max(hi, alpha[(size_t) i] + r);
    }
    for (int it = 0; it < 200 && hi - lo > 1e-15 * (std::fabs(lo) + std::fabs(hi)); it++) {
        const double mid = 0.5 * (lo + hi);
        if (count_below(alpha, beta, m, mid) >= 1) hi = mid;
        else lo = mid;
    }
    return {lo, hi};
}

// The eigenvector of T_m for its smallest eigenvalue, by inverse
// iteration with a shift at or below it: T_m - shift I is semidefinite, so
// its factorisation without exchanges is stable. Empty when it breaks down.
std::vector<double> smallest_eigenvector(const std::vector<double> &alpha, const std::vector<double> &beta, int m,
                                         double shift) {
    std::vector<double> y((size_t) m, 1.0), d((size_t) m), z((size_t) m);
    auto nonzero = [](double x) { return x != 0.0 ? x : 1e-300; };
    for (int rep = 0; rep < 3; rep++) {
        d[0] = alpha[0] - shift;
        z[0] = y[0];
        for (int i = 1; i < m; i++) {
            const double f = beta[(size_t) i - 1] / nonzero(d[(size_t) i - 1]);
            d[(size_t) i] = alpha[(size_t) i] - shift - f * beta[(size_t) i - 1];
            z[(size_t) i] = y[(size_t) i] - f * z[(size_t) i - 1];
        }
        y[(size_t) m - 1] = z[(size_t) m - 1] / nonzero(d[(size_t) m - 1]);
        for (int i = m - 2; i >= 0; i--)
            y[(size_t) i] = (z[(size_t) i] - beta[(size_t) i] * y[(size_t) i + 1]) / nonzero(d[(size_t) i]);
        double ny = 0.0;
        for (double t : y) ny += t * t;
        ny = std::sqrt(ny);
        if (!(ny > 0.0) || !std::isfinite(ny)) return {};
        for (double &t : y) t /= ny;
    }
    return y;
}

// Whether the Ritz vector of coordinates y over the first m Lanczos
// vectors has a Rayleigh quotient below -tol (the steps taken again).
bool ritz_vector_is_negative(const SymmetricView &s, const std::vector<double> &y, int m, double tol) {
    const size_t n = (size_t) s.n;
    Lanczos again(s);
    std::vector<double> x(n, 0.0), sx(n);
    for (int j = 0; j < m; j++) {
        const std::vector<double> &v = again.vector();
        for (size_t i = 0; i < n; i++) x[i] += y[(size_t) j] * v[i];
        if (j + 1 < m) {
            double a, b;
            again.step(a, b);
        }
    }
    multiply(s, x, sx);
    const double num = dot(x, sx), den = dot(x, x);
    return den > 0.0 && num < -tol * den;
}

// Ritz values are looked at every kLook steps; a Ritz vector that does not
// confirm its value is followed by at most kChecks - 1 more.
constexpr int kLook = 10;
constexpr int kChecks = 3;

}  // namespace

bool negative_curvature_found(const SymmetricView &s, double tol, int steps) {
    if (s.n == 0) return false;
    steps = std::min(steps, s.n);
    Lanczos run(s);
    std::vector<double> alpha, beta;
    alpha.reserve((size_t) steps);
    beta.reserve((size_t) steps);
    double size = 0.0;  // the largest |alpha| and beta so far: a scale of S
    int checks = 0;
    for (int j = 0; j < steps; j++) {
        double a, b;
        run.step(a, b);
        alpha.push_back(a);
        size = std::max({size, std::fabs(a), b});
        const int m = j + 1;
        // An invariant subspace (beta negligible) ends the steps: its Ritz
        // values are eigenvalues.
        const bool last = m == steps || !(b > 1e-13 * size);
        if (m % kLook == 0 || last) {
            const auto [lo, hi] = smallest_eigenvalue(alpha, beta, m);
            if (hi < -tol) {
                const std::vector<double> y = smallest_eigenvector(alpha, beta, m, lo);
                if (!y.empty() && ritz_vector_is_negative(s, y, m, tol)) return true;
                if (++checks == kChecks) return false;
            }
        }
        if (last) break;
        beta.push_back(b);
    }
    return false;
}

}  // namespace ztr
