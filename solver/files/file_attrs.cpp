// Files of the solving side: solution files (.sol, .json), and the
// attribute files of starts, hints, branching priorities and bases (.mst,
// .hnt, .ord, .bas). Elements are named as in every file the library
// writes (file_names.hpp); entries naming no element are counted in the
// model's log.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/file_io.hpp"
#include "files/file_names.hpp"
#include "files/file_attrs.hpp"
#include "files/mps_write.hpp"
#include "solve/solve_state.hpp"

// Saves solve results and per-variable attributes of a model as text, and turns attribute text
// back into model data. The writers check that the result they need exists before they open the
// output, so a missing result leaves an existing file alone. The reader splits the file into
// words, finds the position of each name and collects pairs of position and value. Only once the
// lines are accepted are the pairs queued as changes to the model's extra columns, so a refused
// file changes nothing. Starts, hints and priorities are written from those same columns, while
// the basis is written from the solve result.
extern "C" int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP);

namespace ztr {
namespace {

// A column may be missing, or shorter than the number of elements; both cases read as `dflt`, so
// callers need not check the size first.
double extra_value(const ElemCommon &c, const char *key, size_t k, double dflt) {
    auto it = c.extra.find(key);
    if (it == c.extra.end() || k >= it->second.num.size()) return dflt;
    return it->second.num[k];
}

int no_solution(ZTRmodel *m) { return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE, "No solution available"); }

// The lines of a text file with comments (#) removed and split into words.
int read_words(ZTRmodel *m, const char *filename, std::vector<std::vector<std::string>> &lines) {
    LineReader in;
    std::string cur;
    if (in.open(filename)) {
        while (in.next(cur)) {
            // The cut comes before the split, so a # inside a word ends the line as well: "x1#2 5"
            // leaves just the word "x1".
            size_t hash = cur.find('#');
            if (hash != std::string::npos) cur.resize(hash);
            std::vector<std::string> words;
            size_t i = 0;
            while (i < cur.size()) {
                while (i < cur.size() && std::isspace((unsigned char) cur[i])) i++;
                size_t j = i;
                while (j < cur.size() && !std::isspace((unsigned char) cur[j])) j++;
                if (j > i) words.push_back(cur.substr(i, j - i));
                i = j;
            }
            // Blank and comment lines are kept as empty entries, so that an entry's index plus one
            // is its line number in the file. bad_line() relies on this, and the readers skip the
            // empty entries themselves.
            lines.push_back(std::move(words));
        }
    }
    // A false return from open() or next() does not tell a failure from the end of the file; the
    // reader's error text does, so one test here covers both.
    if (!in.error().empty()) return set_error(m, ZTR_ERROR_FILE_READ, "%s", in.error().c_str());
    return 0;
}

// A value of a start, solution or hint file: a finite number, the whole
// word (NaN, an infinity and a number too large for a double are refused).
bool parse_double(const std::string &s, double &v) {
    char *end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    // `end` must have reached the terminator, which refuses "1.5x". An overflow such as "1e999"
    // comes back from strtod as an infinity and fails the isfinite test.
    return end && *end == '\0' && !s.empty() && std::isfinite(v);
}

// Accepts a whole decimal word in the range of a 32-bit int, and leaves `v` alone otherwise.
bool parse_int(const std::string &s, int &v) {
    char *end = nullptr;
    errno = 0;
    long x = std::strtol(s.c_str(), &end, 10);
    // Where long has 64 bits, "3000000000" converts without an error and is refused by the range
    // test; where it has 32 bits, errno reports it. -2147483648 is accepted.
    if (!end || *end != '\0' || s.empty() || errno || x < -2147483647L - 1 || x > 2147483647L) return false;
    v = (int) x;
    return true;
}

int bad_line(ZTRmodel *m, const char *filename, size_t lineno) {
    return set_error(m, ZTR_ERROR_FILE_READ, "Invalid content on line %zu of '%s'", lineno + 1, filename);
}

// Queues per-variable (or per-row) values of an extra attribute.
void queue_extra(ZTRmodel *m, bool rows, const char *key, int type, double dflt,
                 std::vector<std::pair<int, double>> vals) {
    std::string k(key);
    // The captures are copies, the key as a string of its own, so the change holds nothing of the
    // caller's frame.
    queue_change(m, [=](ZTRmodel *mm) {
        ElemCommon &c = rows ? static_cast<ElemCommon &>(mm->data.constrs) : static_cast<ElemCommon &>(mm->data.vars);
        // The size is taken when the change runs, not when it is queued, so elements added in
        // between are counted. Pairs outside the range are then skipped.
        size_t n = rows ? mm->data.constrs.size() : mm->data.vars.size();
        ExtraCol &col = c.extra_col(k, type, dflt, "", n);
        // New room is filled with the default. Positions not named in `vals` keep the value they
        // had, and of two pairs for one position the later wins.
        if (col.num.size() < n) col.num.resize(n, dflt);
        for (auto &p : vals)
            if (p.first >= 0 && (size_t) p.first < n) col.num[(size_t) p.first] = p.second;
    });
}

}  // namespace

int write_solution_file(ZTRmodel *m, const char *filename) {
    if (!has_result(m) || !m->solve->res.has_solution) return no_solution(m);
    const EngineResult &r = m->solve->res;
    OutFile f(m, filename);
    if (!f.is_open()) return f.open_error();
    f.printf("# Solution for model %s\n", file_title(m->data.name).c_str());
    f.printf("# Objective value = %.17g\n", r.objval);
    std::vector<std::string> names = file_names(m->data, false);
    // 17 significant digits bring a double back exactly when read. The two header lines start with
    // #, so read_attr_file() takes this file as a list of start values.
    for (size_t j = 0; j < r.x.size() && j < names.size(); j++) f.printf("%s %.17g\n", names[j].c_str(), r.x[j]);
    return f.finish();
}

int write_json_solution_file(ZTRmodel *m, const char *filename) {
    char *text = nullptr;
    int rc = ZTRgetjsonsolution(m, &text);
    if (rc) return rc;
    OutFile f(m, filename);
    if (!f.is_open()) {
        // The text belongs to this function once the call has succeeded, so it is freed on this
        // early return as well as after the last use below.
        std::free(text);
        return f.open_error();
    }
    f.puts(text);
    f.puts("\n");
    std::free(text);
    return f.finish();
}

// `suffix` selects the kind of file; null counts as an empty one and ends at the error at the
// bottom, with no file opened.
int write_attr_file(ZTRmodel *m, const char *filename, const char *suffix) {
    std::string suf(suffix ? suffix : "");
    const VarData &v = m->data.vars;
    const std::string title = file_title(m->data.name);
    const std::vector<std::string> names = file_names(m->data, false);
    auto var_name = [&](const ZTRmodel *, size_t j) { return names[j]; };
    if (suf == "mst") {
        // The current solution when there is one, else the start values.
        const EngineResult *r = has_result(m) && m->solve->res.has_solution ? &m->solve->res : nullptr;
        OutFile f(m, filename);
        if (!f.is_open()) return f.open_error();
        f.printf("# MIP start for model %s\n", title.c_str());
        for (size_t j = 0; j < v.size(); j++) {
            double x = r ? r->x[j] : extra_value(v, extra_key::start, j, ZTR_UNDEFINED);
            // A variable without a value gets no line, and reading the file later leaves that
            // variable's start as it is.
            if (x == ZTR_UNDEFINED) continue;
            f.printf("%s %.17g\n", var_name(m, j).c_str(), x);
        }
        return f.finish();
    }
    if (suf == "hnt") {
        OutFile f(m, filename);
        if (!f.is_open()) return f.open_error();
        f.printf("# Variable hints for model %s\n", title.c_str());
        for (size_t j = 0; j < v.size(); j++) {
            double h = extra_value(v, extra_key::varhintval, j, ZTR_UNDEFINED);
            // The hint value decides whether a line is written: a priority without a value is not
            // saved.
            if (h == ZTR_UNDEFINED) continue;
            f.printf("%s %.17g %d\n", var_name(m, j).c_str(), h, (int) extra_value(v, extra_key::varhintpri, j, 0));
        }
        return f.finish();
    }
    if (suf == "ord") {
        OutFile f(m, filename);
        if (!f.is_open()) return f.open_error();
        f.printf("# Branching priorities for model %s\n", title.c_str());
        for (size_t j = 0; j < v.size(); j++) {
            int p = (int) extra_value(v, extra_key::branchpriority, j, 0);
            // Zero is the default and is left out, so reading the file does not reset a priority
            // that is already set to something else.
            if (p) f.printf("%s %d\n", var_name(m, j).c_str(), p);
        }
        return f.finish();
    }
    if (suf == "bas") {
        if (!has_result(m) || !m->solve->res.has_basis)
            return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE, "No basis available");
        const EngineResult &r = m->solve->res;
        // Basic columns are paired with nonbasic rows (XL); columns at their
        // upper bound are UL. Rows and columns not named keep the default.
        std::vector<size_t> bcols, nrows;
        for (size_t j = 0; j < r.vbasis.size(); j++)
            if (r.vbasis[j] == ZTR_BASIC) bcols.push_back(j);
        for (size_t i = 0; i < r.cbasis.size(); i++)
            if (r.cbasis[i] != ZTR_BASIC) nrows.push_back(i);
        OutFile f(m, filename);
        if (!f.is_open()) return f.open_error();
        const std::vector<std::string> rnames = file_names(m->data, true);
        auto row_name = [&](const ZTRmodel *, size_t i) { return rnames[i]; };
        f.printf("NAME %s\n", m->data.name.empty() ? "model" : title.c_str());
        // The k-th basic column is paired with the k-th nonbasic row, purely by order. With
        // columns 0 and 2 basic and rows 1 and 3 nonbasic, the lines pair 0 with 1 and 2 with 3.
        // The pairs only carry the two sets; no link between a column and its row is meant.
        for (size_t k = 0; k < bcols.size() && k < nrows.size(); k++)
            f.printf(" XL %s %s\n", var_name(m, bcols[k]).c_str(), row_name(m, nrows[k]).c_str());
        for (size_t j = 0; j < r.vbasis.size(); j++)
            if (r.vbasis[j] == ZTR_NONBASIC_UPPER) f.printf(" UL %s\n", var_name(m, j).c_str());
        f.printf("ENDATA\n");
        return f.finish();
    }
    return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Files of kind '.%s' are not supported", suf.c_str());
}

int read_attr_file(ZTRmodel *m, const char *filename, const char *suffix) {
    std::string suf(suffix ? suffix : "");
    if (suf != "sol" && suf != "mst" && suf != "hnt" && suf != "ord" && suf != "bas")
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Files of kind '.%s' are not supported", suf.c_str());
    // Start and solution files alike hold start values, "<name> <value>".
    if (suf == "mst") suf = "sol";
    std::vector<std::vector<std::string>> lines;
    if (int rc = read_words(m, filename, lines)) return rc;
    const NameIndex vars(m, false);
    size_t unplaced = 0;
    if (suf == "sol" || suf == "ord") {
        std::vector<std::pair<int, double>> vals;
        for (size_t ln = 0; ln < lines.size(); ln++) {
            const auto &w = lines[ln];
            if (w.empty()) continue;
            double x = 0.0;
            int p = 0;
            if (w.size() != 2) return bad_line(m, filename, ln);
            // A priority must be a whole number: "1.5" is fine in a start file but refused in a
            // .ord file.
            if (suf == "sol" ? !parse_double(w[1], x) : !parse_int(w[1], p)) return bad_line(m, filename, ln);
            int j = vars.find(w[0]);
            if (j >= 0) vals.push_back({j, suf == "sol" ? x : (double) p});
            else ++unplaced;
        }
        // Reached only when no line was refused, so names are reported as unplaced only for a file
        // that is taken.
        log_unplaced(m, filename, unplaced, false);
        if (suf == "sol") queue_extra(m, false, extra_key::start, ZTR_TYPE_DOUBLE, ZTR_UNDEFINED, std::move(vals));
        else queue_extra(m, false, extra_key::branchpriority, ZTR_TYPE_INT, 0, std::move(vals));
        return 0;
    }
    if (suf == "hnt") {
        std::vector<std::pair<int, double>> val, pri;
        for (size_t ln = 0; ln < lines.size(); ln++) {
            const auto &w = lines[ln];
            if (w.empty()) continue;
            double x;
            int p = 0;
            // The priority is optional. A line of two words leaves `p` at 0, which is stored too
            // and replaces a priority the variable had before.
            if (w.size() < 2 || w.size() > 3 || !parse_double(w[1], x) || (w.size() == 3 && !parse_int(w[2], p)))
                return bad_line(m, filename, ln);
            int j = vars.find(w[0]);
            if (j < 0) {
                ++unplaced;
                continue;
            }
            val.push_back({j, x});
            pri.push_back({j, (double) p});
        }
        log_unplaced(m, filename, unplaced, false);
        queue_extra(m, false, extra_key::varhintval, ZTR_TYPE_DOUBLE, ZTR_UNDEFINED, std::move(val));
        queue_extra(m, false, extra_key::varhintpri, ZTR_TYPE_INT, 0, std::move(pri));
        return 0;
    }
    // Basis: every column starts at its lower bound and every row basic.
    const NameIndex rows(m, true);
    std::vector<std::pair<int, double>> vb, cb;
    // (Elements added since the last update included: the names find them.)
    for (int j = 0; j < combined_vars(m); j++) vb.push_back({j, ZTR_NONBASIC_LOWER});
    // Both lists cover every element in order, so entry j belongs to position j and can be indexed
    // by it below. It also means that a basis file replaces the whole earlier basis, unlike a
    // start file, which changes only the variables it names.
    for (int i = 0; i < combined_constrs(m); i++) cb.push_back({i, ZTR_BASIC});
    for (size_t ln = 0; ln < lines.size(); ln++) {
        const auto &w = lines[ln];
        if (w.empty() || w[0] == "NAME") continue;
        // Whatever follows this line is ignored, and a file without it is accepted.
        if (w[0] == "ENDATA") break;
        // Each kind of record has its column as the second word, so the lookup comes before the
        // kind is examined. A name that is not found is an error here, not counted and skipped as
        // in the other files.
        const int col = vars.find(w.size() > 1 ? w[1] : "");
        if (col < 0) return bad_line(m, filename, ln);
        // One record changes two entries: "XL x r" makes column x basic and takes row r out of the
        // basis. XU and XL have the same effect.
        if ((w[0] == "XU" || w[0] == "XL") && w.size() == 3) {
            const int r = rows.find(w[2]);
            if (r < 0) return bad_line(m, filename, ln);
            vb[(size_t) col].second = ZTR_BASIC;
            cb[(size_t) r].second = ZTR_NONBASIC_LOWER;
        } else if (w[0] == "UL" && w.size() == 2) {
            vb[(size_t) col].second = ZTR_NONBASIC_UPPER;
        } else if (w[0] == "LL" && w.size() == 2) {
            vb[(size_t) col].second = ZTR_NONBASIC_LOWER;
        } else {
            return bad_line(m, filename, ln);
        }
    }
    queue_extra(m, false, extra_key::vbasis, ZTR_TYPE_INT, 0, std::move(vb));
    queue_extra(m, true, extra_key::cbasis, ZTR_TYPE_INT, 0, std::move(cb));
    return 0;
}

}  // namespace ztr
