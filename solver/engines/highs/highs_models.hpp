// What the linear engine does for the folders above with a model in its own
// form (HighsModel, HighsLp, which the library's model files and derived
// models use as their exchange form): reading a model file with its reader,
// checking a model the library parsed, and presolving. The engine object
// itself stays inside the engine.
#pragma once

#include <functional>
#include <memory>
#include <string>

class HighsLp;
class HighsModel;

namespace ztr {

// One reading of a model by the engine's reader. Warnings and errors the
// engine logs on the way go to `note` (`error` true: an error) as they come;
// the model read stays with the reader until it ends.
class HighsModelReader {
public:
    using Note = std::function<void(bool error, const std::string &text)>;
    explicit HighsModelReader(Note note);
    ~HighsModelReader();
    HighsModelReader(const HighsModelReader &) = delete;
    HighsModelReader &operator=(const HighsModelReader &) = delete;
    // Reads the MPS file at `path` with the engine's free-form reader; false
    // when the engine failed. The engine's reader of the fixed layout is
    // never used (it misreads, and may crash or hang on, a file out of that
    // layout): a file that reader would be handed, one with blanks in names,
    // fails here with blank_names() set, to be read again in the free form
    // (see files/line_check.hpp).
    bool read_file(const std::string &path);
    bool blank_names() const;
    // Hands `model` (a file the library parsed) to the engine, which checks
    // it; false when the engine refused it.
    bool pass(HighsModel &&model);
    // The model read or handed, as it was before the engine checked it.
    const HighsModel &model() const;
    HighsModel &model();

private:
    struct Run;
    std::unique_ptr<Run> run_;
};

// How a presolve ended.
enum class HighsPresolveEnd { refused, not_reduced, reduced, infeasible_or_unbounded, timeout, failed };

// Presolves `lp` with the engine: feasibility tolerances `feas_tol` (rows
// and bounds) and `mip_feas_tol` (those of a MIP), and a time limit in
// seconds (1e100 or more: none). `reduced` gets the presolved LP when it
// ends `reduced`.
HighsPresolveEnd highs_presolve(HighsLp &&lp, double feas_tol, double mip_feas_tol, double time_limit,
                                HighsLp &reduced);

}  // namespace ztr
