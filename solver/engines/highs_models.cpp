// The linear engine's reader and presolve, for the model files and the
// derived models (see highs_models.hpp).
#include "engines/highs_models.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "Highs.h"
#include "io/Filereader.h"

namespace ztr {

struct HighsModelReader::Run {
    Highs highs;
    Note note;
    // The model read, with the ends the engine was not handed (see
    // stand_in_ends) back in place; used only when there were such ends.
    HighsModel kept;
    bool use_kept = false;
};

namespace {

// An end of a row or column at or beyond the engine's infinity on the side
// where it binds (a lower end from +1e20 on, an upper end from -1e20 down)
// asks for a value no engine holds; the engine refuses to be handed one.
// The model keeps it (a solve answers it without an engine), so the engine
// is handed free ends in its place: each such row or column with its ends
// as given.
struct Ends {
    size_t at;
    double lower, upper;
};

struct StandIns {
    std::vector<Ends> rows, cols;
    bool empty() const { return rows.empty() && cols.empty(); }
};

void stand_in(std::vector<double> &lower, std::vector<double> &upper, double inf, std::vector<Ends> &given) {
    for (size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
        if (lower[i] < inf && upper[i] > -inf) continue;
        given.push_back({i, lower[i], upper[i]});
        lower[i] = -kHighsInf;
        upper[i] = kHighsInf;
    }
}

StandIns stand_in_ends(HighsLp &lp, double inf) {
    StandIns s;
    stand_in(lp.row_lower_, lp.row_upper_, inf, s.rows);
    stand_in(lp.col_lower_, lp.col_upper_, inf, s.cols);
    return s;
}

void restore(std::vector<double> &lower, std::vector<double> &upper, const std::vector<Ends> &given) {
    for (const Ends &e : given) {
        lower[e.at] = e.lower;
        upper[e.at] = e.upper;
    }
}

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

bool HighsModelReader::read_file(const std::string &path) {
    Highs &h = run_->highs;
    std::unique_ptr<Filereader> reader(Filereader::getFilereader(h.getOptions().log_options, path));
    if (!reader) return false;
    HighsModel model;
    const FilereaderRetcode rc = reader->readModelFromFile(h.getOptions(), path, model);
    if (rc != FilereaderRetcode::kOk) {
        interpretFilereaderRetcode(h.getOptions().log_options, path, rc);
        if (rc != FilereaderRetcode::kWarning) return false;
    }
    model.lp_.model_name_ = extractModelName(path);
    return pass(std::move(model));
}

bool HighsModelReader::pass(HighsModel &&model) {
    Highs &h = run_->highs;
    const StandIns s = stand_in_ends(model.lp_, h.getOptions().infinite_bound);
    run_->use_kept = false;
    if (h.passModel(std::move(model)) == HighsStatus::kError) return false;
    if (s.empty()) return true;
    run_->kept = h.getModel();
    restore(run_->kept.lp_.row_lower_, run_->kept.lp_.row_upper_, s.rows);
    restore(run_->kept.lp_.col_lower_, run_->kept.lp_.col_upper_, s.cols);
    run_->use_kept = true;
    return true;
}

const HighsModel &HighsModelReader::model() const { return run_->use_kept ? run_->kept : run_->highs.getModel(); }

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
