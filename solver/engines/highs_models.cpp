// The linear engine's reader and presolve, for the model files and the
// derived models (see highs_models.hpp).
#include "engines/highs_models.hpp"

#include <utility>

#include "Highs.h"

namespace ztr {

struct HighsModelReader::Run {
    Highs highs;
    Note note;
};

namespace {

void on_reader_log(int type, const std::string &message, const HighsCallbackOutput *out, HighsCallbackInput *,
                   void *data) {
    if (type != kCallbackLogging || !out) return;
    const bool error = out->log_type == HighsLogType::kError;
    if (!error && out->log_type != HighsLogType::kWarning) return;
    const HighsModelReader::Note &note = *static_cast<const HighsModelReader::Note *>(data);
    if (note) note(error, message);
}

}  // namespace

HighsModelReader::HighsModelReader(Note note, bool fixed_mps) : run_(std::make_unique<Run>()) {
    run_->note = std::move(note);
    Highs &h = run_->highs;
    h.setOptionValue("output_flag", true);
    h.setOptionValue("log_to_console", false);
    if (fixed_mps) h.setOptionValue("mps_parser_type_free", false);
    h.setCallback(on_reader_log, &run_->note);
    h.startCallback(kCallbackLogging);
}

HighsModelReader::~HighsModelReader() = default;

bool HighsModelReader::read_file(const std::string &path) { return run_->highs.readModel(path) != HighsStatus::kError; }

bool HighsModelReader::pass(HighsModel &&model) {
    return run_->highs.passModel(std::move(model)) != HighsStatus::kError;
}

const HighsModel &HighsModelReader::model() const { return run_->highs.getModel(); }

HighsPresolveEnd highs_presolve(HighsLp &&lp, double feas_tol, double mip_feas_tol, double time_limit,
                                HighsLp &reduced) {
    constexpr double kNoLimit = 1e100;
    Highs highs;
    highs.setOptionValue("output_flag", false);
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
