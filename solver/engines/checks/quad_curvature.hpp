// The search for a direction of negative curvature of a symmetric matrix
// too large to factorise: Lanczos steps from a fixed pseudo-random start.
#pragma once

namespace ztr {

// A symmetric matrix of n columns by its diagonal and its strict upper
// triangle by rows (row i: columns idx[beg[i] .. beg[i+1]), values val).
struct SymmetricView {
    int n = 0;
    const double *diag = nullptr;
    const int *beg = nullptr, *idx = nullptr;
    const double *val = nullptr;
};

// Whether up to `steps` Lanczos steps find a vector x with x'Sx < -tol x'x.
// A smallest Ritz value below -tol is checked by its Ritz vector's own
// Rayleigh quotient, so a true result is a certificate; a false one means
// that the search found none (an eigenvalue below -tol may still exist).
// The steps keep the last two vectors only: memory in proportion to n.
bool negative_curvature_found(const SymmetricView &s, double tol, int steps);

}  // namespace ztr
