// Model, parameter and start files. The kind of a file follows from its
// name's suffix; a file name is opened exactly as given.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include <unistd.h>
#include <zlib.h>

#include "Highs.h"
#include "highs_inf.hpp"
#include "internal.hpp"

using namespace ztr;

namespace {

// Returns the text after the last dot, in lower case and without the dot; a null name gives "".
// With `strip_compression` one compression ending is removed first and reported through
// `compressed`: "Net.MPS.GZ" gives "mps", but "gz" without stripping.
std::string lower_suffix(const char *filename, bool strip_compression, bool *compressed = nullptr) {
  std::string f = lower(filename ? filename : "");
  if (compressed) *compressed = false;
  if (strip_compression) {
    for (const char *z : {".gz", ".bz2", ".7z", ".zip", ".xz"}) {
      size_t n = std::strlen(z);
      // The strict comparison leaves a name that is nothing but ".gz" whole.
      if (f.size() > n && f.compare(f.size() - n, n, z) == 0) {
        f.resize(f.size() - n);
        if (compressed) *compressed = true;
        break;
      }
    }
  }
  size_t dot = f.rfind('.');
  size_t slash = f.rfind('/');
  // A dot before the last slash belongs to a folder, so "runs.v1/net" has no suffix.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return f.substr(dot + 1);
}

// "rew" and "rlp" count as model files here, although ZTRwrite accepts only "mps" and "lp".
bool is_model_suffix(const std::string &s) {
  return s == "mps" || s == "rew" || s == "lp" || s == "rlp";
}

bool is_attr_suffix(const std::string &s) {
  return s == "mst" || s == "hnt" || s == "ord" || s == "bas" || s == "attr";
}

// The model of the last update as a HiGHS model, for the file writers.
// With `sections`, SOS, general and nonlinear constraints are left to the
// sections the MPS writer adds.
int to_highs(ZTRmodel *m, HighsModel &hm, bool sections = false) {
  const ModelData &d = m->data;
  // Refusing here keeps a file from being written with parts of the model silently dropped.
  // Quadratic constraints and a nonlinear objective are refused even with `sections`.
  if (d.qconstrs.size() || d.nlobj.size() || (!sections && has_model_sections(d)))
    return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                     "Quadratic, SOS, general and nonlinear constraints cannot be written in this "
                     "format");
  for (const auto &p : d.pwl)
    if (!p.x.empty())
      return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                       "Piecewise-linear objectives cannot be written in this format");
  HighsLp &lp = hm.lp_;
  size_t nv = d.vars.size(), nc = d.constrs.size();
  lp.num_col_ = (HighsInt)nv;
  lp.num_row_ = (HighsInt)nc;
  lp.sense_ = d.objsense == ZTR_MAXIMIZE ? ObjSense::kMaximize : ObjSense::kMinimize;
  lp.offset_ = d.objcon;
  lp.model_name_ = d.name;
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
        // HiGHS has no binary type, so a binary becomes an integer with its bounds cut to [0, 1]:
        // bounds 0 and 5 are passed as 0 and 1, while a variable fixed at 1 stays fixed.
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
      default:
        break;
    }
    lp.col_lower_[j] = to_hinf(lb);
    lp.col_upper_[j] = to_hinf(ub);
    // Unnamed columns are named by position, C0, C1 and so on, and unnamed rows below likewise
    // with R.
    lp.col_names_[j] = d.vars.name[j].empty() ? std::string("C").append(std::to_string(j)) : d.vars.name[j];
  }
  // An empty list tells HiGHS that the model is a pure LP.
  if (!anyint) lp.integrality_.clear();
  lp.row_lower_.resize(nc);
  lp.row_upper_.resize(nc);
  lp.row_names_.resize(nc);
  for (size_t i = 0; i < nc; ++i) {
    double rhs = d.constrs.rhs[i];
    double lo = -kHighsInf, hi = kHighsInf;
    switch (d.constrs.sense[i]) {
      case ZTR_LESS_EQUAL:
        hi = to_hinf(rhs);
        // A range row is held as <= with its lower side in `rlo`, where NaN means there is none.
        // That side is passed on only while `slack` is negative; otherwise the row keeps just its
        // upper bound.
        if (!std::isnan(d.constrs.rlo[i]) && d.constrs.slack[i] < 0) lo = to_hinf(d.constrs.rlo[i]);
        break;
      case ZTR_GREATER_EQUAL:
        lo = to_hinf(rhs);
        break;
      default:
        lo = hi = rhs;
        break;
    }
    lp.row_lower_[i] = lo;
    lp.row_upper_[i] = hi;
    lp.row_names_[i] = d.constrs.name[i].empty() ? std::string("R").append(std::to_string(i)) : d.constrs.name[i];
  }
  const auto &cols = columns(m);
  HighsSparseMatrix &a = lp.a_matrix_;
  a.format_ = MatrixFormat::kColwise;
  a.num_col_ = (HighsInt)nv;
  a.num_row_ = (HighsInt)nc;
  // `start_` ends up with nv + 1 entries, column j occupying positions start_[j] up to start_[j +
  // 1]. An empty column repeats the previous value.
  a.start_.assign(1, 0);
  a.index_.clear();
  a.value_.clear();
  for (size_t j = 0; j < nv; ++j) {
    for (size_t k = 0; k < cols[j].size(); ++k) {
      a.index_.push_back(cols[j].ind[k]);
      a.value_.push_back(cols[j].val[k]);
    }
    a.start_.push_back((HighsInt)a.index_.size());
  }
  if (d.qobj.size()) {
    // Objective terms v*xi*xj become the lower triangle of the Hessian of
    // 0.5 x'Hx, column-wise: H_ii = 2v, H_ji = v.
    HighsHessian &h = hm.hessian_;
    h.dim_ = (HighsInt)nv;
    h.format_ = HessianFormat::kTriangular;
    std::vector<std::vector<std::pair<int, double>>> hc(nv);
    for (size_t k = 0; k < d.qobj.size(); ++k) {
      int i = d.qobj.row[k], j = d.qobj.col[k];
      double v = d.qobj.val[k];
      // Since the Hessian form carries the factor 0.5, 3*x0*x0 needs H_00 = 6. For 3*x0*x1 the
      // single entry H_10 = 3 is enough, because it also stands for its mirror H_01.
      if (i == j)
        hc[(size_t)i].push_back({i, 2 * v});
      else
        hc[(size_t)std::min(i, j)].push_back({std::max(i, j), v});
    }
    h.start_.assign(1, 0);
    for (size_t j = 0; j < nv; ++j) {
      // Sorting by row puts the diagonal entry first in its column, as j is the smallest row the
      // lower triangle has there.
      std::sort(hc[j].begin(), hc[j].end());
      for (auto &e : hc[j]) {
        h.index_.push_back(e.first);
        h.value_.push_back(e.second);
      }
      h.start_.push_back((HighsInt)h.index_.size());
    }
  }
  return 0;
}

// Replaces the model's data by a HiGHS model (file readers).
void from_highs(ZTRmodel *m, const HighsModel &hm) {
  const HighsLp &lp = hm.lp_;
  // Everything is gathered in a fresh ModelData, so nothing of the old model survives the final
  // move except its name, copied here.
  ModelData d;
  d.name = m->data.name;
  d.objsense = lp.sense_ == ObjSense::kMaximize ? ZTR_MAXIMIZE : ZTR_MINIMIZE;
  d.objcon = lp.offset_;
  size_t nv = (size_t)lp.num_col_, nc = (size_t)lp.num_row_;
  for (size_t j = 0; j < nv; ++j) {
    d.vars.obj.push_back(lp.col_cost_[j]);
    double lb = from_hinf(lp.col_lower_[j]), ub = from_hinf(lp.col_upper_[j]);
    char t = ZTR_CONTINUOUS;
    // `integrality_` is empty for a pure LP, and the variables then stay continuous.
    if (j < lp.integrality_.size()) {
      switch (lp.integrality_[j]) {
        case HighsVarType::kInteger:
          // Undoes the conversion in to_highs, which writes binaries as integers within [0, 1]. An
          // integer variable with exactly these bounds therefore also comes back as binary.
          t = (lb == 0.0 && ub == 1.0) ? ZTR_BINARY : ZTR_INTEGER;
          break;
        case HighsVarType::kSemiContinuous:
          t = ZTR_SEMICONT;
          break;
        case HighsVarType::kSemiInteger:
          t = ZTR_SEMIINT;
          break;
        default:
          break;
      }
    }
    d.vars.lb.push_back(lb);
    d.vars.ub.push_back(ub);
    d.vars.vtype.push_back(t);
    d.vars.name.push_back(j < lp.col_names_.size() ? lp.col_names_[j] : "");
  }
  d.constrs.row.resize(nc);
  for (size_t i = 0; i < nc; ++i) {
    double lo = from_hinf(lp.row_lower_[i]), hi = from_hinf(lp.row_upper_[i]);
    char sense;
    double rhs, rlo = NAN, rhi = NAN;
    // The order of the tests matters. Equal sides give an equality, then a missing lower side
    // gives <=, which also takes a free row, with an infinite right-hand side. Two different
    // finite sides make a range: 2 <= row <= 5 becomes <= with rhs 5, rlo 2 and rhi 5.
    if (lo == hi) {
      sense = ZTR_EQUAL;
      rhs = lo;
    } else if (lo <= -ZTR_INFINITY) {
      sense = ZTR_LESS_EQUAL;
      rhs = hi;
    } else if (hi >= ZTR_INFINITY) {
      sense = ZTR_GREATER_EQUAL;
      rhs = lo;
    } else {
      sense = ZTR_LESS_EQUAL;
      rhs = hi;
      rlo = lo;
      rhi = hi;
    }
    d.constrs.sense.push_back(sense);
    d.constrs.rhs.push_back(rhs);
    // With the negative value to_highs passes the lower side of a range row on again, so ranges
    // survive reading and writing.
    d.constrs.slack.push_back(-1);
    d.constrs.rlo.push_back(rlo);
    d.constrs.rhi.push_back(rhi);
    d.constrs.name.push_back(i < lp.row_names_.size() ? lp.row_names_[i] : "");
  }
  const HighsSparseMatrix &a = lp.a_matrix_;
  // Rows are the stored form here, so a column-wise matrix is transposed on the way in. Walking
  // the columns in ascending order leaves the indices of each row ascending too.
  if (a.format_ == MatrixFormat::kColwise) {
    for (size_t j = 0; j < nv; ++j)
      for (HighsInt k = a.start_[j]; k < a.start_[j + 1]; ++k) {
        auto &r = d.constrs.row[(size_t)a.index_[(size_t)k]];
        r.ind.push_back((int)j);
        r.val.push_back(a.value_[(size_t)k]);
      }
  } else {
    for (size_t i = 0; i < nc; ++i)
      for (HighsInt k = a.start_[i]; k < a.start_[i + 1]; ++k) {
        d.constrs.row[i].ind.push_back(a.index_[(size_t)k]);
        d.constrs.row[i].val.push_back(a.value_[(size_t)k]);
      }
  }
  const HighsHessian &h = hm.hessian_;
  if (h.dim_ > 0 && !h.start_.empty()) {
    for (HighsInt j = 0; j < h.dim_; ++j)
      for (HighsInt k = h.start_[(size_t)j]; k < h.start_[(size_t)j + 1]; ++k) {
        int i = h.index_[(size_t)k];
        double v = h.value_[(size_t)k];
        // A square Hessian holds both H_ij and H_ji; taking both would double the mixed terms.
        if (h.format_ == HessianFormat::kSquare && i < j) continue;  // upper half repeats
        d.qobj.row.push_back(std::min(i, (int)j));
        d.qobj.col.push_back(std::max(i, (int)j));
        // The reverse of the scaling in to_highs: a diagonal 6 becomes the term 3*x0*x0, while an
        // off-diagonal 3 stays 3*x0*x1.
        d.qobj.val.push_back(i == j ? v / 2 : v);
      }
    normalize_q(d.qobj);
  }
  m->data = std::move(d);
  // Queued changes were made against the data just replaced, and the name and column lookups
  // describe it as well, so the queue is emptied and both lookups are marked stale.
  m->pending.clear();
  m->names_valid = false;
  m->cols_valid = false;
  m->update_count++;
  discard_solution(m);
}

// The LP writer refuses names holding some characters (non-ASCII bytes
// too), and then drops every name of the file. Such names are written
// legal: brackets become parentheses, the other refused characters
// underscores, and a name that then meets another gets a numbered suffix.
void legalize_lp_names(std::vector<std::string> &names) {
  static const std::string refused = "'*+-/:<=>[\\]^`| ";
  // Works in two passes, so that names already legal keep their text wherever they stand in the
  // list. With "x[1]" and "x(1)", the second is left alone and the first becomes "x(1)_1".
  std::vector<size_t> changed;
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string &n = names[i];
    bool change = false;
    for (char &c : n) {
      unsigned char u = (unsigned char)c;
      if (c == '[') c = '(';
      else if (c == ']') c = ')';
      else if (u <= ' ' || u >= 127 || refused.find(c) != std::string::npos) c = '_';
      else continue;
      change = true;
    }
    if (change) changed.push_back(i);
    else taken.insert(n);
  }
  for (size_t i : changed) {
    std::string base = names[i], n = base;
    // Counts up until the name is free. Each result is added to `taken`, so "a b" and "a*b" become
    // "a_b" and "a_b_1".
    for (int k = 1; taken.count(n); ++k) n = base + "_" + std::to_string(k);
    taken.insert(n);
    names[i] = n;
  }
}

int write_model_file(ZTRmodel *m, const char *filename) {
  HighsModel hm;
  // The suffix is taken without stripping compression: compressed targets arrive here under the
  // plain temporary name from write_model_file_gz.
  bool mps = lower_suffix(filename, false) == "mps";
  if (int rc = to_highs(m, hm, mps)) return rc;
  if (lower_suffix(filename, false) == "lp") {
    // Columns and rows are made unique separately, so a row may share its name with a column. This
    // has to happen before `hm` is moved into the solver object below.
    legalize_lp_names(hm.lp_.col_names_);
    legalize_lp_names(hm.lp_.row_names_);
  }
  Highs h;
  h.setOptionValue("output_flag", false);
  if (h.passModel(std::move(hm)) == HighsStatus::kError)
    return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "The model cannot be written: invalid data");
  if (h.writeModel(filename) == HighsStatus::kError)
    return set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to write file '%s'", filename);
  // The sections go in last, because they are added to the file that writeModel has just produced.
  return mps ? write_model_sections(m, filename) : 0;
}

// A compressed model file: written plain to a private temporary file, then
// compressed into the target name.
int write_model_file_gz(ZTRmodel *m, const char *filename, const std::string &suf) {
  const char *tmpdir = std::getenv("TMPDIR");
  // The real suffix stays at the end of the template, since write_model_file picks the format from
  // it. An empty TMPDIR counts as unset.
  std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ztrwriteXXXXXX." + suf;
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back('\0');
  // mkstemps fills in the six X characters in place, hence the writable copy with its own
  // terminator. The length passed counts the dot: 4 for "mps".
  int fd = mkstemps(path.data(), (int)suf.size() + 1);
  if (fd < 0)
    return set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to create a temporary file: %s",
                     std::strerror(errno));
  // Only the reserved name is needed from here on; the writer opens the file again by that name.
  close(fd);
  int rc = write_model_file(m, path.data());
  if (rc == 0) {
    FILE *in = std::fopen(path.data(), "rb");
    // The target is opened only once the temporary file can be read, so a failure there does not
    // truncate an existing target.
    gzFile out = in ? gzopen(filename, "wb") : nullptr;
    if (!in || !out) {
      rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to open file '%s' for writing", filename);
    } else {
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (gzwrite(out, buf, (unsigned)n) != (int)n) {
          rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Error writing file '%s'", filename);
          break;
        }
    }
    if (in) std::fclose(in);
    // gzclose flushes the last compressed data, so a full disk may show up only here. It stands
    // before the test of `rc` so that the stream is closed after an earlier error too, whose
    // message is then kept.
    if (out && gzclose(out) != Z_OK && rc == 0)
      rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Error writing file '%s'", filename);
  }
  // Reached after success and failure alike, so the temporary file does not stay behind.
  unlink(path.data());
  return rc;
}

int read_model_file(ZTRenv *env, ZTRmodel *m, const char *filename) {
  // Opened only to find out whether the file can be read, which lets the message give the system's
  // reason. errno is saved at once because later calls may change it.
  FILE *fp = std::fopen(filename, "rb");
  if (!fp) {
    int e = errno;
    if (m) return set_error(m, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s",
                            filename, std::strerror(e));
    return set_error(env, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s", filename,
                     std::strerror(e));
  }
  std::fclose(fp);
  // The sections of SOS, general and nonlinear constraints are read here;
  // the engine reads the rest.
  std::string sections, plain;
  if (lower_suffix(filename, true) == "mps")
    if (int rc = split_model_sections(m, filename, sections, plain)) return rc;
  Highs h;
  h.setOptionValue("output_flag", false);
  // When the split has produced a plain file, HiGHS reads that one instead. It is deleted before
  // the status is looked at, so a failed read leaves nothing behind.
  HighsStatus st = h.readModel(plain.empty() ? filename : plain.c_str());
  if (!plain.empty()) unlink(plain.c_str());
  if (st == HighsStatus::kError) {
    if (m) return set_error(m, ZTR_ERROR_FILE_READ, "Unable to read model file '%s'", filename);
    return set_error(env, ZTR_ERROR_FILE_READ, "Unable to read model file '%s'", filename);
  }
  // from_highs replaces the whole model data, so the sections must be applied after it; they would
  // be lost the other way round.
  from_highs(m, h.getModel());
  return apply_model_sections(m, sections, filename);
}

// Start values: one "name value" per line; "#" starts a comment.
int read_mst(ZTRmodel *m, const char *filename) {
  FILE *fp = std::fopen(filename, "r");
  if (!fp)
    return set_error(m, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s", filename,
                     std::strerror(errno));
  // Names are looked up among the variables already in `m->data`. Unnamed ones are left out, and
  // of several with the same name the first wins, as emplace does not overwrite.
  std::unordered_map<std::string, int> byname;
  for (size_t j = 0; j < m->data.vars.size(); ++j)
    if (!m->data.vars.name[j].empty()) byname.emplace(m->data.vars.name[j], (int)j);
  std::vector<std::pair<int, double>> starts;
  char buf[4096];
  int lineno = 0, rc = 0;
  while (std::fgets(buf, sizeof buf, fp)) {
    ++lineno;
    char *hash = std::strchr(buf, '#');
    if (hash) *hash = '\0';
    char name[4096];
    double v;
    int got = std::sscanf(buf, "%4095s %lf", name, &v);
    // Blank lines and lines holding only a comment end up here, since sscanf then finds no name.
    if (got <= 0) continue;
    // A name without a number gives got == 1 and is an error, as is a NaN. Text after the number
    // is ignored.
    if (got != 2 || std::isnan(v)) {
      rc = set_error(m, ZTR_ERROR_FILE_READ, "Invalid start value on line %d of '%s'", lineno,
                     filename);
      break;
    }
    auto it = byname.find(name);
    // Names the model does not have are skipped without an error, so a start file may cover more
    // variables than this model.
    if (it != byname.end()) starts.push_back({it->second, v});
  }
  std::fclose(fp);
  // Nothing has been queued yet, so a bad line leaves the model's start values as they were.
  if (rc) return rc;
  // The list is moved into the change, which therefore does not depend on this function's locals.
  // The index is checked again when the change runs. For a name given twice, the later value
  // stands.
  queue_change(m, [starts = std::move(starts)](ZTRmodel *mm) {
    auto &c = mm->data.vars.extra_col("start", ZTR_TYPE_DOUBLE, ZTR_UNDEFINED, "",
                                       mm->data.vars.size());
    for (auto &s : starts)
      if ((size_t)s.first < c.num.size()) c.num[(size_t)s.first] = s.second;
  });
  return 0;
}

// Returns 0 for a usable name; a null and an empty name get different error codes.
int check_filename(ZTRmodel *m, const char *filename) {
  if (!filename) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
  if (!*filename) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Empty file name");
  return 0;
}

}  // namespace

extern "C" {

// Judges by the name alone, without opening the file. Compression endings are looked through, so
// "net.lp.gz" gives 1; a null name gives 0.
ZTR_API int ZTRismodelfile(const char *filename) {
  if (!filename) return 0;
  return is_model_suffix(lower_suffix(filename, true)) ? 1 : 0;
}

ZTR_API int ZTRisattrfile(const char *filename) {
  if (!filename) return 0;
  return is_attr_suffix(lower_suffix(filename, true)) ? 1 : 0;
}

// Chooses the writer from the suffix left after a compression ending is removed. Model files may
// be plain or gzipped, while the other kinds are written uncompressed only.
ZTR_API int ZTRwrite(ZTRmodel *model, const char *filename) {
  if (int rc = check_model(model)) return rc;
  if (int rc = check_filename(model, filename)) return rc;
  bool compressed = false;
  std::string suf = lower_suffix(filename, true, &compressed);
  if (is_model_suffix(suf)) {
    if (suf != "mps" && suf != "lp")
      return set_error(model, ZTR_ERROR_NOT_SUPPORTED, "Unsupported model file kind '.%s'",
                       suf.c_str());
    if (compressed) {
      // `compressed` is set for five endings, but only gzip can be written, so the ending itself
      // is tested again.
      std::string f = lower(filename);
      if (f.size() < 3 || f.compare(f.size() - 3, 3, ".gz") != 0)
        return set_error(model, ZTR_ERROR_NOT_SUPPORTED,
                         "Only gzip compression is supported for model files");
      return write_model_file_gz(model, filename, suf);
    }
    return write_model_file(model, filename);
  }
  if (compressed)
    return set_error(model, ZTR_ERROR_NOT_SUPPORTED, "Compressed files of this kind cannot be written");
  if (suf == "prm") {
    int rc = ZTRwriteparams(model->env, filename);
    // The parameter functions leave their message in the environment; it is copied so that the
    // caller finds it on the model.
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
  return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Unknown file type for file '%s'", filename);
}

// Reads parameters, start values, attributes or a solution into an existing model. Model files are
// refused here and go through ZTRreadmodel.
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
  // Must come before the next test, because is_attr_suffix also accepts "mst".
  if (suf == "mst") return read_mst(model, filename);
  if (is_attr_suffix(suf) || suf == "sol") {
    return read_attr_file(model, filename, suf.c_str());
  }
  if (is_model_suffix(suf))
    return set_error(model, ZTR_ERROR_INVALID_ARGUMENT,
                     "Model files are read into a new model, not into an existing one");
  return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Unknown file type for file '%s'", filename);
}

ZTR_API int ZTRreadmodel(ZTRenv *env, const char *filename, ZTRmodel **modelP) {
  // Cleared before any check, so the caller sees a null pointer after every failure; the new model
  // is stored only at the very end.
  if (modelP) *modelP = nullptr;
  if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
  if (!filename || !modelP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
  std::string suf = lower_suffix(filename, true);
  if (!is_model_suffix(suf))
    return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Unknown model file type for file '%s'",
                     filename);
  ZTRmodel *m = nullptr;
  int rc = ZTRnewmodel(env, &m, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc) return rc;
  rc = read_model_file(env, m, filename);
  if (rc) {
    // The message belongs to the model, so it is copied to the environment before the model is
    // freed.
    set_error(env, rc, "%s", ZTRgetmerrormsg(m));
    ZTRfreemodel(m);
    return rc;
  }
  // The model is named after the file, without folders and suffixes.
  std::string base(filename);
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  // Cuts at the first dot, unlike lower_suffix, which looks for the last: "/data/net.v2.mps.gz"
  // gives "net". A name that starts with a dot is kept whole, as cutting it would leave nothing.
  size_t dot = base.find('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  m->data.name = base;
  *modelP = m;
  return 0;
}

}  // extern "C"
