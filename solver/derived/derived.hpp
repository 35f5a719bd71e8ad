// Helpers shared by the code that derives models from a model (relaxation,
// fixed, presolved, dual, feasibility and linearized models) and by the
// in-place conversions (conversion to fixed, feasibility relaxation).
#pragma once

#include <string>
#include <vector>

#include "store/store.hpp"
#include "store/row_bounds.hpp"

namespace ztr {

constexpr double DERIVED_INF = 1e100;

// Entry checks of a derivation: a live model that is not solving, and an
// out-argument (cleared here). 0 or the error code with the text set.
int begin_derive(ZTRmodel *m, ZTRmodel **out);

// A new model holding a copy of the updated data of `src`, made in the
// user environment `src` came from (its own environment when that one is
// gone). NULL when out of memory.
ZTRmodel *derive_copy(ZTRmodel *src);

// Frees a model made here after a failed derivation and passes `rc` on.
int abandon_derived(ZTRmodel *made, int rc);

// The values of the current solution in column order, or NULL when the
// model holds no solution of its current data.
const std::vector<double> *current_solution(ZTRmodel *m);

// Row activity bounds of linear constraint i as lo <= a.x <= hi (range rows
// kept without a slack column included).
inline void row_bounds(const ModelData &d, size_t i, double &lo, double &hi) { row_bounds(d.constrs, i, lo, hi); }

// Whether a variable type is a discrete one.
inline bool is_discrete(char t) { return t == ZTR_BINARY || t == ZTR_INTEGER || t == ZTR_SEMIINT; }

// Turns the model's data into its fixed form from `x` (the solution of
// that data): discrete variables fixed at their rounded values, SOS and
// general constraints removed. Indicator constraints whose condition holds
// come back in `rows` as linear rows to append; the variables of other
// general constraints are fixed at their values.
struct FixedRow {
    SparseVec row;
    char sense;
    double rhs;
    std::string name;
};
void make_fixed(ModelData &d, const std::vector<double> &x, double inttol, std::vector<FixedRow> &rows);

// Appends rows through the model's own adders and applies them.
int append_rows(ZTRmodel *m, std::vector<FixedRow> &rows);

// Whether the optimality conditions of a sum of squares for fixed integer
// columns can be written for the model: linear rows, continuous and
// integer columns only.
bool squares_conditions_apply(const ModelData &d);

// Adds and applies those conditions (see derived_feasrelax_kkt.cpp) for the
// penalty sum penalty[j] x_j^2 (by column; 0 where none); 0 or the error
// of the change that failed, with nothing of them kept.
int add_squares_conditions(ZTRmodel *m, const std::vector<double> &penalty);

}  // namespace ztr
