// The linear engine's reader and presolve, for the model files and the
// derived models (see highs_models.hpp).
#include "engines/highs/highs_models.hpp"

#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Highs.h"
#include "io/Filereader.h"
#include "io/HMpsFF.h"
#include "engines/highs/highs_inf.hpp"

namespace ztr {

namespace {

void on_reader_log(int type, const std::string &message, const HighsCallbackOutput *out, HighsCallbackInput *,
                   void *data);

// The engine object a reader works with. Making one takes longer than
// reading a small file, so each thread keeps one for its readers: its
// logging goes to the note of the reader using it, to none between readers.
struct ReaderEngine {
    Highs highs;
    const HighsModelReader::Note *note = nullptr;
    ReaderEngine() {
        highs.setOptionValue("output_flag", true);
        highs.setOptionValue("log_to_console", false);
        // The library's models hold any finite coefficient.
        highs.setOptionValue("large_matrix_value", kHighsInf);
        highs.setCallback(on_reader_log, &note);
        highs.startCallback(kCallbackLogging);
    }
};

}  // namespace

struct HighsModelReader::Run {
    Note note;
    // The thread's engine object, or one of this reader's own while
    // another reader of the thread has that.
    ReaderEngine *engine = nullptr;
    std::unique_ptr<ReaderEngine> own;
    // The model as the file gave it: the engine is handed a copy to check.
    HighsModel kept;
    bool blank_names = false;
    // The engine may hold a model handed to it (cleared when it is done).
    bool engine_loaded = false;
};

namespace {

// An end of a row or column at or beyond the engine's infinity on the side
// where it binds (a lower end from +1e20 on, an upper end from -1e20 down)
// asks for a value no engine holds; the engine refuses to be handed one.
// The model keeps it (a solve answers it without an engine), so the engine
// is handed free ends in its place to check the model.
void stand_in(std::vector<double> &lower, std::vector<double> &upper, double inf) {
    for (size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
        if (lower[i] < inf && upper[i] > -inf) continue;
        lower[i] = -kHighsInf;
        upper[i] = kHighsInf;
    }
}

void stand_in_ends(HighsLp &lp, double inf) {
    stand_in(lp.row_lower_, lp.row_upper_, inf);
    stand_in(lp.col_lower_, lp.col_upper_, inf);
}

// The first infinite cost or coefficient of `model`, named; empty when
// there is none. No engine takes one.
std::string infinite_value(const HighsModel &model) {
    const HighsLp &lp = model.lp_;
    auto col = [&](HighsInt j) {
        return "column '" + ((size_t) j < lp.col_names_.size() ? lp.col_names_[(size_t) j] : std::to_string(j)) + "'";
    };
    for (size_t j = 0; j < lp.col_cost_.size(); ++j)
        if (std::isinf(lp.col_cost_[j])) return "the cost of " + col((HighsInt) j) + " is infinite";
    const HighsSparseMatrix &a = lp.a_matrix_;
    const bool colwise = a.format_ == MatrixFormat::kColwise;
    for (size_t o = 0; o + 1 < a.start_.size(); ++o)
        for (HighsInt k = a.start_[o]; k < a.start_[o + 1]; ++k)
            if (std::isinf(a.value_[(size_t) k]))
                return "a coefficient of " + col(colwise ? (HighsInt) o : a.index_[(size_t) k]) + " is infinite";
    const HighsHessian &h = model.hessian_;
    for (size_t k = 0; k < h.value_.size(); ++k)
        if (std::isinf(h.value_[k])) return "a quadratic objective coefficient is infinite";
    return {};
}

void on_reader_log(int type, const std::string &message, const HighsCallbackOutput *out, HighsCallbackInput *,
                   void *data) {
    if (type != kCallbackLogging || !out) return;
    const bool error = out->log_type == HighsLogType::kError;
    if (!error && out->log_type != HighsLogType::kWarning) return;
    const HighsModelReader::Note *note = *static_cast<const HighsModelReader::Note *const *>(data);
    if (note && *note) (*note)(error, message);
}

}  // namespace

HighsModelReader::HighsModelReader(Note note) : run_(std::make_unique<Run>()) {
    run_->note = std::move(note);
    thread_local ReaderEngine engine;
    if (engine.note) {
        run_->own = std::make_unique<ReaderEngine>();
        run_->engine = run_->own.get();
    } else {
        run_->engine = &engine;
    }
    run_->engine->note = &run_->note;
}

HighsModelReader::~HighsModelReader() {
    if (run_->engine_loaded) run_->engine->highs.clearModel();
    run_->engine->note = nullptr;
}

bool HighsModelReader::read_file(const std::string &path) {
    Highs &h = run_->engine->highs;
    const HighsLogOptions &log = h.getOptions().log_options;
    HighsModel model;
    free_format_parser::HMpsFF parser{};
    FilereaderRetcode rc = FilereaderRetcode::kOk;
    FreeFormatParserReturnCode parsed;
    try {
        parsed = parser.loadProblem(log, path, model);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        // The reader's decompression throws on data it cannot inflate.
        if (run_->note) run_->note(true, e.what());
        return false;
    }
    switch (parsed) {
        case FreeFormatParserReturnCode::kSuccess: break;
        case FreeFormatParserReturnCode::kFixedFormat: run_->blank_names = true; return false;
        case FreeFormatParserReturnCode::kFileNotFound: rc = FilereaderRetcode::kFileNotFound; break;
        case FreeFormatParserReturnCode::kTimeout: rc = FilereaderRetcode::kTimeout; break;
        default: rc = FilereaderRetcode::kParserError; break;
    }
    if (rc != FilereaderRetcode::kOk) {
        interpretFilereaderRetcode(log, path, rc);
        return false;
    }
    model.lp_.ensureColwise();
    model.lp_.model_name_ = extractModelName(path);
    return pass(std::move(model));
}

bool HighsModelReader::blank_names() const { return run_->blank_names; }

// The engine checks the model it is handed, and on the way takes matrix
// values up to 1e-9 for zero and costs and ends from 1e20 on for infinite:
// the model read stays as the file gave it, and the engine checks a copy.
bool HighsModelReader::pass(HighsModel &&model) {
    Highs &h = run_->engine->highs;
    const std::string infinite = infinite_value(model);
    if (!infinite.empty()) {
        if (run_->note) run_->note(true, infinite);
        return false;
    }
    run_->kept = std::move(model);
    HighsModel check = run_->kept;
    stand_in_ends(check.lp_, h.getOptions().infinite_bound);
    run_->engine_loaded = true;
    const bool ok = h.passModel(std::move(check)) != HighsStatus::kError;
    h.clearModel();
    run_->engine_loaded = false;
    return ok;
}

const HighsModel &HighsModelReader::model() const { return run_->kept; }

HighsModel &HighsModelReader::model() { return run_->kept; }

HighsPresolveEnd highs_presolve(HighsLp &&lp, double feas_tol, double mip_feas_tol, double time_limit,
                                HighsLp &reduced) {
    constexpr double kNoLimit = 1e100;
    Highs highs;
    highs.setOptionValue("output_flag", false);
    take_costs_as_given(highs);
    highs.setOptionValue("primal_feasibility_tolerance", feas_tol);
    highs.setOptionValue("mip_feasibility_tolerance", mip_feas_tol);
    if (time_limit < kNoLimit) highs.setOptionValue("time_limit", time_limit);
    if (highs.passModel(std::move(lp)) == HighsStatus::kError) return HighsPresolveEnd::refused;
    highs.presolve();
    switch (highs.getModelPresolveStatus()) {
        case HighsPresolveStatus::kNotReduced: return HighsPresolveEnd::not_reduced;
        case HighsPresolveStatus::kReduced:
        case HighsPresolveStatus::kReducedToEmpty: reduced = highs.getPresolvedLp(); return HighsPresolveEnd::reduced;
        case HighsPresolveStatus::kInfeasible:
        case HighsPresolveStatus::kUnboundedOrInfeasible: return HighsPresolveEnd::infeasible_or_unbounded;
        case HighsPresolveStatus::kTimeout: return HighsPresolveEnd::timeout;
        default: return HighsPresolveEnd::failed;
    }
}

}  // namespace ztr
