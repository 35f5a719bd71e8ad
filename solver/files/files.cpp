// Model, parameter and start files. The kind of a file follows from its
// name's suffix; a file name is opened exactly as given.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

#include "engines/highs/highs_inf.hpp"
#include "engines/highs/highs_models.hpp"
#include "files/file_io.hpp"
#include "files/file_names.hpp"
#include "files/line_check.hpp"
#include "files/lp_parse.hpp"
#include "files/lp_write.hpp"
#include "files/file_attrs.hpp"
#include "files/files.hpp"
#include "files/genconstr_files.hpp"
#include "files/mps_write.hpp"
#include "model/HighsModel.h"
#include "store/row_bounds.hpp"

using namespace ztr;

namespace {

std::string lower_suffix(const char *filename, bool strip_compression, bool *compressed = nullptr) {
    std::string f = lower(filename ? filename : "");
    if (compressed) *compressed = false;
    if (strip_compression) {
        for (const char *z : {".gz", ".bz2", ".7z", ".zip", ".xz"}) {
            size_t n = std::strlen(z);
            if (f.size() > n && f.compare(f.size() - n, n, z) == 0) {
                f.resize(f.size() - n);
                if (compressed) *compressed = true;
                break;
            }
        }
    }
    size_t dot = f.rfind('.');
    size_t slash = f.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return f.substr(dot + 1);
}

bool is_model_suffix(const std::string &s) { return s == "mps" || s == "rew" || s == "lp" || s == "rlp"; }

bool is_attr_suffix(const std::string &s) { return s == "mst" || s == "hnt" || s == "ord" || s == "bas"; }

// The formats have one objective, linear or quadratic: 0, or the error
// set on the model for an objective they cannot hold.
int check_file_objective(ZTRmodel *m) {
    const ModelData &d = m->data;
    if (d.nlobj.size())
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Nonlinear objectives cannot be written in this format");
    // The formats have one objective, the columns' costs; objectives set by
    // index are not those and would be lost.
    for (const auto &o : d.objn)
        if (o.defined)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             "Objectives set by index (several objectives) cannot be written in this format");
    for (const auto &p : d.pwl)
        if (!p.x.empty())
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             "Piecewise-linear objectives cannot be written in this format");
    return 0;
}

// The columns' costs, bounds, types and names.
void highs_columns(const ModelData &d, HighsLp &lp) {
    size_t nv = d.vars.size();
    lp.num_col_ = (HighsInt) nv;
    lp.col_cost_ = d.vars.obj;
    lp.col_lower_.resize(nv);
    lp.col_upper_.resize(nv);
    lp.integrality_.assign(nv, HighsVarType::kContinuous);
    bool anyint = false;
    lp.col_names_.resize(nv);
    for (size_t j = 0; j < nv; ++j) {
        double lb = d.vars.lb[j], ub = d.vars.ub[j];
        switch (d.vars.vtype[j]) {
            case ZTR_BINARY:
                lp.integrality_[j] = HighsVarType::kInteger;
                lb = std::max(lb, 0.0);
                ub = std::min(ub, 1.0);
                anyint = true;
                break;
            case ZTR_INTEGER:
                lp.integrality_[j] = HighsVarType::kInteger;
                anyint = true;
                break;
            case ZTR_SEMICONT:
                lp.integrality_[j] = HighsVarType::kSemiContinuous;
                anyint = true;
                break;
            case ZTR_SEMIINT:
                lp.integrality_[j] = HighsVarType::kSemiInteger;
                anyint = true;
                break;
            default: break;
        }
        lp.col_lower_[j] = to_hinf(lb);
        lp.col_upper_[j] = to_hinf(ub);
        lp.col_names_[j] = d.vars.name[j].empty() ? std::string("C").append(std::to_string(j)) : d.vars.name[j];
    }
    if (!anyint) lp.integrality_.clear();
}

// The rows' bounds and names.
void highs_rows(const ModelData &d, HighsLp &lp) {
    size_t nc = d.constrs.size();
    lp.num_row_ = (HighsInt) nc;
    lp.row_lower_.resize(nc);
    lp.row_upper_.resize(nc);
    lp.row_names_.resize(nc);
    for (size_t i = 0; i < nc; ++i) {
        double lo, hi;
        row_bounds(d.constrs, i, lo, hi);
        // An equality row goes over with its right-hand side as given.
        if (d.constrs.sense[i] != ZTR_EQUAL || lo != hi) {
            lo = to_hinf(lo);
            hi = to_hinf(hi);
        }
        // A one-sided row with an infinite right-hand side keeps its sense:
        // its missing end is the engine's infinity and its right-hand side
        // ours (a <= row at -inf is no equality row at -inf, and a >= row at
        // -inf no free row).
        const char sense = d.constrs.sense[i];
        if (std::isinf(lo) && std::isinf(hi) && sense != ZTR_EQUAL && std::isnan(d.constrs.rlo[i])) {
            const double side = std::copysign(ZTR_INFINITY, d.constrs.rhs[i]);
            lo = sense == ZTR_LESS_EQUAL ? -kHighsInf : side;
            hi = sense == ZTR_LESS_EQUAL ? side : kHighsInf;
        }
        lp.row_lower_[i] = lo;
        lp.row_upper_[i] = hi;
        lp.row_names_[i] = d.constrs.name[i].empty() ? std::string("R").append(std::to_string(i)) : d.constrs.name[i];
    }
}

// The matrix, column-wise, from the model's columns.
void highs_matrix(const ColStore &cols, size_t nv, size_t nc, HighsSparseMatrix &a) {
    a.format_ = MatrixFormat::kColwise;
    a.num_col_ = (HighsInt) nv;
    a.num_row_ = (HighsInt) nc;
    a.start_.assign(1, 0);
    a.index_.clear();
    a.value_.clear();
    a.index_.reserve(cols.ind.size());
    a.value_.reserve(cols.val.size());
    for (size_t j = 0; j < nv; ++j) {
        VecView c = cols.col(j);
        a.index_.insert(a.index_.end(), c.ind, c.ind + c.n);
        a.value_.insert(a.value_.end(), c.val, c.val + c.n);
        a.start_.push_back((HighsInt) a.index_.size());
    }
}

// Objective terms v*xi*xj become the lower triangle of the Hessian of
// 0.5 x'Hx, column-wise: H_ii = 2v, H_ji = v.
void highs_hessian(const QTerms &qobj, size_t nv, HighsHessian &h) {
    h.dim_ = (HighsInt) nv;
    h.format_ = HessianFormat::kTriangular;
    std::vector<std::vector<std::pair<int, double>>> hc(nv);
    for (size_t k = 0; k < qobj.size(); ++k) {
        int i = qobj.row[k], j = qobj.col[k];
        double v = qobj.val[k];
        if (i == j) hc[(size_t) i].push_back({i, 2 * v});
        else hc[(size_t) std::min(i, j)].push_back({std::max(i, j), v});
    }
    h.start_.assign(1, 0);
    for (size_t j = 0; j < nv; ++j) {
        std::sort(hc[j].begin(), hc[j].end());
        for (auto &e : hc[j]) {
            h.index_.push_back(e.first);
            h.value_.push_back(e.second);
        }
        h.start_.push_back((HighsInt) h.index_.size());
    }
}

// The model of the last update as a HiGHS model, for the file writers;
// quadratic, SOS, general and nonlinear constraints are left to the
// writers.
int to_highs(ZTRmodel *m, HighsModel &hm) {
    if (int rc = check_file_objective(m)) return rc;
    const ModelData &d = m->data;
    HighsLp &lp = hm.lp_;
    lp.sense_ = d.objsense == ZTR_MAXIMIZE ? ObjSense::kMaximize : ObjSense::kMinimize;
    lp.offset_ = d.objcon;
    lp.model_name_ = d.name;
    highs_columns(d, lp);
    highs_rows(d, lp);
    highs_matrix(columns(m), d.vars.size(), d.constrs.size(), lp.a_matrix_);
    if (d.qobj.size()) highs_hessian(d.qobj, d.vars.size(), hm.hessian_);
    return 0;
}

// The file's columns: costs, bounds, types and names.
void columns_from_highs(const HighsLp &lp, VarData &vars) {
    size_t nv = (size_t) lp.num_col_;
    // Room for the file's columns, taken at once (slacks of ranges come after).
    for (auto *v : {&vars.obj, &vars.lb, &vars.ub}) v->reserve(nv);
    vars.vtype.reserve(nv);
    vars.name.reserve(nv);
    for (size_t j = 0; j < nv; ++j) {
        vars.obj.push_back(lp.col_cost_[j]);
        double lb = from_hinf(lp.col_lower_[j]), ub = from_hinf(lp.col_upper_[j]);
        char t = ZTR_CONTINUOUS;
        if (j < lp.integrality_.size()) {
            switch (lp.integrality_[j]) {
                case HighsVarType::kInteger: t = (lb == 0.0 && ub == 1.0) ? ZTR_BINARY : ZTR_INTEGER; break;
                case HighsVarType::kSemiContinuous: t = ZTR_SEMICONT; break;
                case HighsVarType::kSemiInteger: t = ZTR_SEMIINT; break;
                default: break;
            }
        }
        vars.lb.push_back(lb);
        vars.ub.push_back(ub);
        vars.vtype.push_back(t);
        vars.name.push_back(j < lp.col_names_.size() ? lp.col_names_[j] : "");
    }
}

// The file's rows: sense, right-hand side, range and name, without their
// entries. The sense is the file's: a row with no lower end (an L row, a
// <= row) is a <= row and one with no upper end a >= row, whatever their
// right-hand sides (-1e100 and 1e20 too). A range lower <= row <= upper is
// kept as addRange keeps it: with both bounds finite (an end the engines
// take as infinite makes a one-sided row), the row becomes row - slack =
// lower, with a slack column RgSlack<i> in [0, upper - lower] appended after
// the file's columns in update mode 1 (those rows are returned) and an
// implied one otherwise.
std::vector<size_t> rows_from_highs(const HighsLp &lp, bool slack_ranges, ConstrData &constrs) {
    size_t nc = (size_t) lp.num_row_;
    std::vector<size_t> slack_rows;
    for (auto *v : {&constrs.rhs, &constrs.rlo, &constrs.rhi}) v->reserve(nc);
    constrs.sense.reserve(nc);
    constrs.slack.reserve(nc);
    constrs.name.reserve(nc);
    for (size_t i = 0; i < nc; ++i) {
        const double file_lo = lp.row_lower_[i], file_hi = lp.row_upper_[i];
        double lo = from_hinf(file_lo), hi = from_hinf(file_hi);
        char sense;
        double rhs, rlo = NAN, rhi = NAN;
        if (file_lo == file_hi) {
            sense = ZTR_EQUAL;
            rhs = lo;
        } else if (file_lo <= -kHighsInf || (file_hi < kHighsInf && lo <= -kInfiniteSide)) {
            sense = ZTR_LESS_EQUAL;
            rhs = hi;
        } else if (file_hi >= kHighsInf || hi >= kInfiniteSide) {
            sense = ZTR_GREATER_EQUAL;
            rhs = lo;
        } else {
            sense = ZTR_EQUAL;
            rhs = lo;
            rlo = lo;
            rhi = hi;
            if (slack_ranges) slack_rows.push_back(i);
        }
        constrs.sense.push_back(sense);
        constrs.rhs.push_back(rhs);
        constrs.slack.push_back(-1);
        constrs.rlo.push_back(rlo);
        constrs.rhi.push_back(rhi);
        constrs.name.push_back(i < lp.row_names_.size() ? lp.row_names_[i] : "");
    }
    return slack_rows;
}

// The rows' entries but those of value 0: the rows are laid out at their
// sizes (plus the slack entry of a range row in `slack_rows`), then filled
// in place.
void entries_from_highs(const HighsLp &lp, const std::vector<size_t> &slack_rows, RowStore &row) {
    size_t nv = (size_t) lp.num_col_, nc = (size_t) lp.num_row_;
    const HighsSparseMatrix &a = lp.a_matrix_;
    bool colwise = a.format_ == MatrixFormat::kColwise;
    const size_t outer = colwise ? nv : nc;
    std::vector<size_t> count(nc, 0);
    for (size_t o = 0; o < outer; ++o)
        for (HighsInt k = a.start_[o]; k < a.start_[o + 1]; ++k)
            if (a.value_[(size_t) k] != 0.0) count[colwise ? (size_t) a.index_[(size_t) k] : o]++;
    for (size_t i : slack_rows) count[i]++;
    row.layout(count);
    for (size_t o = 0; o < outer; ++o)
        for (HighsInt k = a.start_[o]; k < a.start_[o + 1]; ++k) {
            const double v = a.value_[(size_t) k];
            if (v == 0.0) continue;
            if (colwise) row.append((size_t) a.index_[(size_t) k], (int) o, v);
            else row.append(o, a.index_[(size_t) k], v);
        }
}

// The slack columns of the range rows `slack_rows`, after the file's columns.
void add_range_slacks(const std::vector<size_t> &slack_rows, ModelData &d) {
    for (size_t i : slack_rows) {
        int col = (int) d.vars.size();
        d.vars.obj.push_back(0.0);
        d.vars.lb.push_back(0.0);
        d.vars.ub.push_back(d.constrs.rhi[i] - d.constrs.rlo[i]);
        d.vars.vtype.push_back(ZTR_CONTINUOUS);
        d.vars.name.push_back("RgSlack" + std::to_string(i));
        d.constrs.row.append(i, col, -1.0);
        d.constrs.slack[i] = col;
    }
}

// The objective's quadratic terms from the Hessian of 0.5 x'Hx.
void qobj_from_highs(const HighsHessian &h, QTerms &qobj) {
    if (h.dim_ <= 0 || h.start_.empty()) return;
    for (HighsInt j = 0; j < h.dim_; ++j)
        for (HighsInt k = h.start_[(size_t) j]; k < h.start_[(size_t) j + 1]; ++k) {
            int i = h.index_[(size_t) k];
            double v = h.value_[(size_t) k];
            if (h.format_ == HessianFormat::kSquare && i < j) continue;  // upper half repeats
            qobj.row.push_back(std::min(i, (int) j));
            qobj.col.push_back(std::max(i, (int) j));
            qobj.val.push_back(i == j ? v / 2 : v);
        }
    normalize_q(qobj);
}

// Replaces the model's data by a HiGHS model (file readers).
void from_highs(ZTRmodel *m, const HighsModel &hm) {
    const HighsLp &lp = hm.lp_;
    ModelData d;
    d.name = m->data.name;
    d.objsense = lp.sense_ == ObjSense::kMaximize ? ZTR_MAXIMIZE : ZTR_MINIMIZE;
    d.objcon = lp.offset_;
    columns_from_highs(lp, d.vars);
    const std::vector<size_t> slack_rows = rows_from_highs(lp, int_param(m->env, P_UpdateMode) == 1, d.constrs);
    entries_from_highs(lp, slack_rows, d.constrs.row);
    add_range_slacks(slack_rows, d);
    qobj_from_highs(hm.hessian_, d.qobj);
    m->data = std::move(d);
    m->pending.clear();
    m->names_valid = false;
    m->cols_valid = false;
    m->update_count++;
    discard_solution(m);
}

// ---- LP files ----------------------------------------------------------------

// The LP format has no row with two bounds: a range kept without a slack
// column (update mode 0) is written the way addRange adds one in update mode
// 1, row - RgSlack<i> = lower with RgSlack<i> in [0, upper - lower].
void ranges_as_slacks(HighsModel &hm) {
    HighsLp &lp = hm.lp_;
    HighsSparseMatrix &a = lp.a_matrix_;
    a.ensureColwise();
    for (HighsInt i = 0; i < lp.num_row_; ++i) {
        double lo = lp.row_lower_[(size_t) i], hi = lp.row_upper_[(size_t) i];
        if (lo == hi || lo <= -kHighsInf || hi >= kHighsInf) continue;
        lp.col_cost_.push_back(0.0);
        lp.col_lower_.push_back(0.0);
        lp.col_upper_.push_back(hi - lo);
        lp.col_names_.push_back("RgSlack" + std::to_string(i));
        if (!lp.integrality_.empty()) lp.integrality_.push_back(HighsVarType::kContinuous);
        a.index_.push_back(i);
        a.value_.push_back(-1.0);
        a.start_.push_back((HighsInt) a.index_.size());
        a.num_col_++;
        lp.num_col_++;
        lp.row_upper_[(size_t) i] = lo;
    }
}

// ---- Model files -------------------------------------------------------------

int write_model_file(ZTRmodel *m, const char *filename, const std::string &kind, bool gzip) {
    HighsModel hm;
    bool mps = kind == "mps";
    if (int rc = to_highs(m, hm)) return rc;
    if (!mps) {
        if (int rc = check_lp_writable(m)) return rc;
        // Names by the rule of every file; the slack columns of ranges come
        // after the model's columns and avoid their names.
        hm.lp_.col_names_ = file_names(m->data, false);
        hm.lp_.row_names_ = file_names(m->data, true);
        ranges_as_slacks(hm);
        legalize_names(hm.lp_.col_names_, NameKind::column);
        OutFile out(m, filename, gzip);
        if (!out.is_open()) return out.open_error();
        write_lp(hm, m->data, out);
        return out.finish();
    }
    return write_mps(m, hm, filename, gzip);
}

// The names of a file read in the fixed layout, as the file gave them.
void unescape_names(HighsLp &lp) {
    for (auto *names : {&lp.col_names_, &lp.row_names_})
        for (std::string &name : *names) name = unescape_fixed_name(name);
    lp.objective_name_ = unescape_fixed_name(lp.objective_name_);
}

// What the engine's reader logged as warnings and errors while reading.
struct ReadLog {
    std::string errors, warnings;
    std::string lost;  // the first warning of content left out or made ambiguous
    void note(bool error, const std::string &message);
};

// Whether a warning of the engine's reader says that content was left out.
// Its counts ("...: ignored 2 duplicate values and 0 fractional integer
// bounds") say so when one of them is nonzero; fractional bounds of integer
// columns are kept as they stand, so they lose nothing. So does a warning
// of an entry naming no row ("... is not defined: ignored").
bool says_lost(const std::string &text) {
    if (text.find("have the same name") != std::string::npos) return true;
    for (const std::string tail : {"is not defined: ignored"})
        if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) return true;
    const std::string tag = ": ignored ";
    size_t pos = text.find(tag);
    if (pos == std::string::npos) return false;
    for (pos += tag.size(); pos < text.size();) {
        char *end = nullptr;
        const long n = std::strtol(text.c_str() + pos, &end, 10);
        const size_t e = (size_t) (end - text.c_str());
        if (e == pos) return true;  // not a count: taken as a loss
        const size_t next = text.find(" and ", e);
        const std::string what = text.substr(e, next == std::string::npos ? std::string::npos : next - e);
        if (n > 0 && what.find("fractional integer bounds") == std::string::npos) return true;
        if (next == std::string::npos) break;
        pos = next + 5;
    }
    return false;
}

// Takes what the engine's reader logged (`error` true: an error, else a
// warning).
void ReadLog::note(bool error, const std::string &message) {
    std::string *to = error ? &errors : &warnings;
    // Drop the type tag the engine puts in front, and blanks around.
    std::string text = message;
    for (const char *tag : {"ERROR:", "WARNING:"})
        if (text.compare(0, std::strlen(tag), tag) == 0) text.erase(0, std::strlen(tag));
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos) return;
    text = text.substr(b, e - b + 1);
    if (to == &warnings && lost.empty() && says_lost(text)) lost = text;
    if (to->size() > 2000) return;
    if (!to->empty()) *to += "; ";
    *to += text;
}

int read_model_file(ZTRmodel *m, const char *filename) {
    bool compressed = false;
    std::string kind = lower_suffix(filename, true, &compressed);
    if (kind != "mps" && kind != "lp")
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Unsupported model file kind '.%s'", kind.c_str());
    std::string f = lower(filename);
    if (compressed && f.compare(f.size() - 3, 3, ".gz") != 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Only gzip compression is supported for model files");
    // The engine reads the file through a feed that checks it on the way and
    // keeps our own sections (SOS, general and nonlinear constraints). Its
    // free-form MPS reader stops at a name with blanks: the file is then read
    // a second time in the fixed layout, the feed handing the engine's reader
    // its lines in the free form with the names escaped (files/line_check.hpp).
    for (bool fixed = false, in_place = true;;) {
        ModelFeed feed;
        if (int rc = feed.start(m, filename, kind, fixed, in_place)) return rc;
        const std::string &path = feed.engine_path();
        ReadLog log;
        HighsModelReader h([&log](bool error, const std::string &text) { log.note(error, text); });
        // An LP file is parsed here, for what the engine's model cannot hold.
        LpExtras extras;
        bool failed;
        if (kind == "lp") {
            HighsModel parsed;
            std::string why;
            failed = parse_lp_file(path, parsed, extras, why) != 0 || !h.pass(std::move(parsed));
            if (!why.empty()) log.errors = why;
        } else {
            failed = !h.read_file(path);
        }
        // A fault found in the file is the reason the engine failed, if it did.
        if (int rc = feed.finish(failed)) return rc;
        // The engine read a file that is to be changed on the way: read again.
        if (feed.again()) {
            in_place = false;
            continue;
        }
        // A file with blanks in names is read again in the fixed layout,
        // whatever the engine made of it in the free form.
        const bool refixed = !fixed && (h.blank_names() || feed.wants_fixed());
        if (refixed) {
            if (!feed.rereadable())
                return set_error(m, ZTR_ERROR_FILE_READ,
                                 "Unable to read model file '%s': a fixed-format MPS file with blanks in names must "
                                 "be a plain or gzip file, not a pipe or device",
                                 filename);
            fixed = true;
            continue;
        }
        // Every line the feed checked is in the free form: a name with blanks
        // comes from a line too long to be checked.
        if (h.blank_names())
            return set_error(m, ZTR_ERROR_FILE_READ,
                             "Unable to read model file '%s': a line with blanks in names is not in the fixed layout",
                             filename);
        if (failed) {
            std::string why = !log.errors.empty() ? log.errors : log.warnings;
            // The engine read the feed: name the user's file.
            for (size_t at; (at = why.find(path)) != std::string::npos;) why.replace(at, path.size(), filename);
            if (why.empty()) return set_error(m, ZTR_ERROR_FILE_READ, "Unable to read model file '%s'", filename);
            return set_error(m, ZTR_ERROR_FILE_READ, "Unable to read model file '%s': %s", filename, why.c_str());
        }
        // The engine's MPS reader drops entries it cannot place (a row not
        // defined, a value given twice) and takes a second block of a column,
        // or a row given twice, as one more of the same name: such a file does
        // not say which model it is.
        if (!log.lost.empty())
            return set_error(m, ZTR_ERROR_FILE_READ, "Unable to read model file '%s': %s", filename, log.lost.c_str());
        if (fixed) unescape_names(h.model().lp_);
        from_highs(m, h.model());
        if (kind == "lp") {
            extras.gen = feed.take_lp_general();
            return apply_lp_extras(m, extras, filename);
        }
        return apply_model_sections(m, feed.sections(), filename, fixed);
    }
}

int check_filename(ZTRmodel *m, const char *filename) {
    if (!filename) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    if (!*filename) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Empty file name");
    return 0;
}

}  // namespace

int ztr::write_mps_text(ZTRmodel *m, std::string &text) {
    HighsModel hm;
    if (int rc = to_highs(m, hm)) return rc;
    text.clear();
    return write_mps(m, hm, "(model text)", false, &text);
}

extern "C" {

ZTR_API int ZTRismodelfile(const char *filename) {
    if (!filename) return 0;
    return is_model_suffix(lower_suffix(filename, true)) ? 1 : 0;
}

ZTR_API int ZTRisattrfile(const char *filename) {
    if (!filename) return 0;
    return is_attr_suffix(lower_suffix(filename, true)) ? 1 : 0;
}

ZTR_API int ZTRwrite(ZTRmodel *model, const char *filename) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_filename(model, filename)) return rc;
    bool compressed = false;
    std::string suf = lower_suffix(filename, true, &compressed);
    if (is_model_suffix(suf)) {
        if (suf != "mps" && suf != "lp")
            return set_error(model, ZTR_ERROR_NOT_SUPPORTED, "Unsupported model file kind '.%s'", suf.c_str());
        if (compressed) {
            std::string f = lower(filename);
            if (f.size() < 3 || f.compare(f.size() - 3, 3, ".gz") != 0)
                return set_error(model, ZTR_ERROR_NOT_SUPPORTED, "Only gzip compression is supported for model files");
        }
        return write_model_file(model, filename, suf, compressed);
    }
    if (compressed) return set_error(model, ZTR_ERROR_NOT_SUPPORTED, "Compressed files of this kind cannot be written");
    if (suf == "prm") {
        int rc = ZTRwriteparams(model->env, filename);
        if (rc) return set_error(model, rc, "%s", ZTRgeterrormsg(model->env));
        return 0;
    }
    if (suf == "sol") {
        return write_solution_file(model, filename);
    }
    if (suf == "json") {
        return write_json_solution_file(model, filename);
    }
    if (is_attr_suffix(suf)) {
        return write_attr_file(model, filename, suf.c_str());
    }
    return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                     "Unknown file type for file '%s' (written: .mps, .lp, .sol, .json, .mst, .hnt, .ord, .bas, "
                     ".prm; .mps and .lp also compressed as .gz)",
                     filename);
}

ZTR_API int ZTRread(ZTRmodel *model, const char *filename) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_filename(model, filename)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    std::string suf = lower_suffix(filename, true);
    if (suf == "prm") {
        int rc = ZTRreadparams(model->env, filename);
        if (rc) return set_error(model, rc, "%s", ZTRgeterrormsg(model->env));
        return 0;
    }
    if (is_attr_suffix(suf) || suf == "sol") {
        return read_attr_file(model, filename, suf.c_str());
    }
    if (is_model_suffix(suf))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                         "Model files are read into a new model, not into an existing one");
    return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                     "Unknown file type for file '%s' (read into a model: .sol, .mst, .hnt, .ord, .bas, .prm)",
                     filename);
}

ZTR_API int ZTRreadmodel(ZTRenv *env, const char *filename, ZTRmodel **modelP) {
    if (modelP) *modelP = nullptr;
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!filename || !modelP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    std::string suf = lower_suffix(filename, true);
    if (!is_model_suffix(suf))
        return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Unknown model file type for file '%s'", filename);
    ZTRmodel *m = nullptr;
    int rc = ZTRnewmodel(env, &m, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc) return rc;
    rc = read_model_file(m, filename);
    if (rc) {
        set_error(env, rc, "%s", ZTRgetmerrormsg(m));
        ZTRfreemodel(m);
        return rc;
    }
    // The model is named after the file, without folders and suffixes.
    std::string base(filename);
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    m->data.name = base;
    *modelP = m;
    return 0;
}

}  // extern "C"
