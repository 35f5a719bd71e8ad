// SOS, general and nonlinear constraints in MPS model files: extra sections
// written before ENDATA, and taken out of a file again before the engine's
// reader sees it. Variables are named by their column names in the file;
// names and option texts are percent-encoded so that each is one token.
//
//   ZTRSOS        <type> <n> (<column> <weight>)*
//   ZTRGENERAL    <name> <kind> <kind's fields>
//   ZTRNONLINEAR  <name> <sense> <rhs> <n> (<opcode> <data> <parent>)*
//
// The reader also takes out the sections the engine's reader cannot apply:
//
//   SOS             ( S1|S2 <name> [<priority>]  (<column> <weight>)* )*
//   QCMATRIX <row>  (<column> <column> <value>)*   quadratic part x'Qx of a row
//   QSECTION <row>  (<column> <column> <value>)*   the same, one triangle of Q
//                   given (an entry off the diagonal stands for both Q_ij
//                   and Q_ji), of a row not of type N
//   ZTRTYPES        (<column> <B|I>)*              binary or integer column
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "files/file_io.hpp"
#include "files/genconstr_files.hpp"

using namespace ztr;

namespace {

struct KindName {
    int type;
    const char *word;
};
const KindName kKinds[] = {
    {ZTR_GENCONSTR_MAX, "MAX"},
    {ZTR_GENCONSTR_MIN, "MIN"},
    {ZTR_GENCONSTR_ABS, "ABS"},
    {ZTR_GENCONSTR_AND, "AND"},
    {ZTR_GENCONSTR_OR, "OR"},
    {ZTR_GENCONSTR_NORM, "NORM"},
    {ZTR_GENCONSTR_INDICATOR, "INDICATOR"},
    {ZTR_GENCONSTR_PWL, "PWL"},
    {ZTR_GENCONSTR_POLY, "POLY"},
    {ZTR_GENCONSTR_EXP, "EXP"},
    {ZTR_GENCONSTR_EXPA, "EXPA"},
    {ZTR_GENCONSTR_LOG, "LOG"},
    {ZTR_GENCONSTR_LOGA, "LOGA"},
    {ZTR_GENCONSTR_POW, "POW"},
    {ZTR_GENCONSTR_SIN, "SIN"},
    {ZTR_GENCONSTR_COS, "COS"},
    {ZTR_GENCONSTR_TAN, "TAN"},
    {ZTR_GENCONSTR_LOGISTIC, "LOGISTIC"},
    {ZTR_GENCONSTR_NL, "NL"},
};

const char *kind_word(int type) {
    for (const auto &k : kKinds)
        if (k.type == type) return k.word;
    return nullptr;
}

int kind_of(const std::string &word) {
    for (const auto &k : kKinds)
        if (word == k.word) return k.type;
    return -1;
}

// One token for any text: bytes outside the printable ASCII range and '%'
// become %XX; the empty text is a lone '%'.
std::string encode(const std::string &s) {
    if (s.empty()) return "%";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c > ' ' && c < 127 && c != '%') {
            out += (char) c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool decode(const std::string &t, std::string &out) {
    out.clear();
    if (t == "%") return true;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') {
            out += t[i];
            continue;
        }
        if (i + 2 >= t.size() || !std::isxdigit((unsigned char) t[i + 1]) || !std::isxdigit((unsigned char) t[i + 2]))
            return false;
        char h[3] = {t[i + 1], t[i + 2], 0};
        long v = std::strtol(h, nullptr, 16);
        out += (char) v;
        i += 2;
    }
    return true;
}

// Shortest text that reads back as the same double.
std::string num(double v) {
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

struct Writer {
    const std::vector<std::string> &cols;
    std::string out;
    bool dangling = false;  // a constraint names a variable that was removed
    void col(int j) {
        if (j < 0 || (size_t) j >= cols.size()) {
            dangling = true;
            return;
        }
        out += ' ' + encode(cols[(size_t) j]);
    }
    void word(const std::string &w) { out += ' ' + w; }
    void n(double v) { out += ' ' + num(v); }
    void i(long long v) { out += ' ' + std::to_string(v); }
    void tree(const std::vector<int> &op, const std::vector<double> &data, const std::vector<int> &parent) {
        i((long long) op.size());
        for (size_t k = 0; k < op.size(); ++k) {
            i(op[k]);
            if (op[k] == ZTR_OPCODE_VARIABLE) col((int) data[k]);
            else n(data[k]);
            i(parent[k]);
        }
    }
    void end() { out += '\n'; }
};

// The standard SOS section: a line " S1 <name>" (or S2) for each set, then
// a line "    <column> <weight>" for each member. Column names are single
// tokens already. False for a member that is no column.
bool sos_section(const SOSData &sos, Writer &w) {
    w.out += "SOS\n";
    for (size_t k = 0; k < sos.size(); ++k) {
        const SparseVec &s = sos.members[k];
        w.out += sos.type[k] == ZTR_SOS_TYPE1 ? " S1 " : " S2 ";
        w.out += 's';
        w.out += std::to_string(k);
        w.out += '\n';
        for (size_t e = 0; e < s.size(); ++e) {
            if (s.ind[e] < 0 || (size_t) s.ind[e] >= w.cols.size()) return false;
            w.out += "    " + w.cols[(size_t) s.ind[e]];
            w.n(s.val[e]);
            w.end();
        }
    }
    return true;
}

// The words of a general constraint after its name and kind.
void general_fields(const GenConstr &g, Writer &w) {
    switch (g.type) {
        case ZTR_GENCONSTR_MAX:
        case ZTR_GENCONSTR_MIN:
            w.col(g.resvar);
            w.n(g.constant);
            w.i((long long) g.vars.size());
            for (int j : g.vars) w.col(j);
            break;
        case ZTR_GENCONSTR_ABS:
            w.col(g.resvar);
            w.col(g.x);
            break;
        case ZTR_GENCONSTR_AND:
        case ZTR_GENCONSTR_OR:
            w.col(g.resvar);
            w.i((long long) g.vars.size());
            for (int j : g.vars) w.col(j);
            break;
        case ZTR_GENCONSTR_NORM:
            w.col(g.resvar);
            w.n(g.a);
            w.i((long long) g.vars.size());
            for (int j : g.vars) w.col(j);
            break;
        case ZTR_GENCONSTR_INDICATOR:
            w.col(g.binvar);
            w.i(g.binval);
            w.word(std::string(1, g.sense));
            w.n(g.rhs);
            w.i((long long) g.vars.size());
            for (size_t e = 0; e < g.vars.size(); ++e) {
                w.col(g.vars[e]);
                w.n(g.vals[e]);
            }
            break;
        case ZTR_GENCONSTR_PWL:
            w.col(g.x);
            w.col(g.y);
            w.i((long long) g.xpts.size());
            for (size_t e = 0; e < g.xpts.size(); ++e) {
                w.n(g.xpts[e]);
                w.n(g.ypts[e]);
            }
            break;
        case ZTR_GENCONSTR_POLY:
            w.col(g.x);
            w.col(g.y);
            w.word(encode(g.options));
            w.i((long long) g.xpts.size());
            for (double c : g.xpts) w.n(c);
            break;
        case ZTR_GENCONSTR_NL:
            w.col(g.resvar);
            w.tree(g.opcode, g.data, g.parent);
            break;
        default:  // the function constraints
            w.col(g.x);
            w.col(g.y);
            w.n(g.a);
            w.word(encode(g.options));
            break;
    }
}

void general_section(const GenConstrData &gc, Writer &w) {
    w.out += "ZTRGENERAL\n";
    for (size_t k = 0; k < gc.size(); ++k) {
        const GenConstr &g = gc.gc[k];
        w.out += "   ";
        w.word(encode(k < gc.name.size() ? gc.name[k] : ""));
        w.word(kind_word(g.type));
        general_fields(g, w);
        w.end();
    }
}

void nonlinear_section(const NLConstrData &nl, Writer &w) {
    w.out += "ZTRNONLINEAR\n";
    for (size_t k = 0; k < nl.size(); ++k) {
        w.out += "   ";
        w.word(encode(k < nl.name.size() ? nl.name[k] : ""));
        w.word(std::string(1, nl.sense[k]));
        w.n(nl.rhs[k]);
        const NLTree &t = nl.tree[k];
        w.tree(t.opcode, t.data, t.parent);
        w.end();
    }
}

// The sections' text; false when a constraint refers to a removed variable.
bool sections_text(const ModelData &d, const std::vector<std::string> &cols, std::string &sos, std::string &text) {
    Writer w{cols, {}};
    if (d.sos.size() && !sos_section(d.sos, w)) return false;
    sos = std::move(w.out);
    w.out.clear();
    if (d.gencons.size()) general_section(d.gencons, w);
    if (d.nlcons.size()) nonlinear_section(d.nlcons, w);
    text = std::move(w.out);
    return !w.dangling;
}

// Reads records of our sections and adds them through the library's own
// adders, which check every value.
// A record's words are taken one at a time from its line, which is never
// split whole: a long line costs no more than its text.
bool to_number(const std::string &t, double &v) {
    char *end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && end != t.c_str() && !std::isnan(v);
}

struct Reader {
    ZTRmodel *m;
    std::unordered_map<std::string, int> cols;
    std::string_view line;  // the record
    size_t at = 0;  // where the next word is looked for
    size_t words = 0, pos = 0;  // the line's words, and those taken

    static bool space(char c) { return std::isspace((unsigned char) c) != 0; }
    void start(std::string_view text) {
        line = text;
        at = pos = words = 0;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && space(line[i])) ++i;
            if (i == line.size()) break;
            ++words;
            while (i < line.size() && !space(line[i])) ++i;
        }
    }
    // The words not taken yet.
    size_t left() const { return words - pos; }
    bool next(std::string &t) {
        if (pos >= words) return false;
        while (space(line[at])) ++at;
        size_t b = at;
        while (at < line.size() && !space(line[at])) ++at;
        t.assign(line.substr(b, at - b));
        ++pos;
        return true;
    }
    // All words of a line of at most `most` words; false for a longer line.
    bool all(std::vector<std::string> &out, size_t most) {
        out.clear();
        if (words > most) return false;
        for (std::string t; next(t);) out.push_back(t);
        return true;
    }
    bool text(std::string &out) {
        std::string t;
        return next(t) && decode(t, out);
    }
    bool number(double &v) {
        std::string t;
        return next(t) && to_number(t, v);
    }
    bool integer(long long &v, long long lo = INT_MIN, long long hi = INT_MAX) {
        std::string t;
        if (!next(t)) return false;
        char *end = nullptr;
        errno = 0;
        v = std::strtoll(t.c_str(), &end, 10);
        return end && *end == '\0' && end != t.c_str() && errno == 0 && v >= lo && v <= hi;
    }
    bool count(int &n) {
        long long v;
        if (!integer(v, 0, INT_MAX)) return false;
        n = (int) v;
        return true;
    }
    bool column(int &j) {
        std::string name;
        if (!text(name)) return false;
        auto it = cols.find(name);
        if (it == cols.end() || it->second < 0) return false;
        j = it->second;
        return true;
    }
    bool tree(std::vector<int> &op, std::vector<double> &data, std::vector<int> &parent) {
        int n;
        if (!count(n) || (size_t) n > left()) return false;
        op.resize((size_t) n);
        data.resize((size_t) n);
        parent.resize((size_t) n);
        for (int k = 0; k < n; ++k) {
            long long o, p;
            if (!integer(o)) return false;
            op[(size_t) k] = (int) o;
            if (o == ZTR_OPCODE_VARIABLE) {
                int j;
                if (!column(j)) return false;
                data[(size_t) k] = j;
            } else if (!number(data[(size_t) k])) {
                return false;
            }
            if (!integer(p)) return false;
            parent[(size_t) k] = (int) p;
        }
        return true;
    }
    bool columns(int n, std::vector<int> &out) {
        if ((size_t) n > left()) return false;
        out.resize((size_t) n);
        for (int k = 0; k < n; ++k)
            if (!column(out[(size_t) k])) return false;
        return true;
    }
    bool sense(char &s) {
        std::string t;
        if (!next(t) || t.size() != 1) return false;
        s = t[0];
        return true;
    }

    // One record; false for malformed text, else `rc` holds the adder's code.
    bool sos(int &rc) {
        long long type;
        int n;
        if (!integer(type) || !count(n) || (size_t) n > left()) return false;
        std::vector<int> ind((size_t) n);
        std::vector<double> w((size_t) n);
        for (int k = 0; k < n; ++k)
            if (!column(ind[(size_t) k]) || !number(w[(size_t) k])) return false;
        int t = (int) type, beg = 0;
        rc = ZTRaddsos(m, 1, n, &t, &beg, ind.data(), w.data());
        return true;
    }

    bool general(int &rc) {
        std::string name, word;
        if (!text(name) || !next(word)) return false;
        int type = kind_of(word);
        const char *nm = name.c_str();
        int a = 0, b = 0, n = 0;
        double v = 0;
        std::vector<int> ind;
        std::vector<double> vals, xs, ys;
        switch (type) {
            case ZTR_GENCONSTR_MAX:
            case ZTR_GENCONSTR_MIN:
                if (!column(a) || !number(v) || !count(n) || !columns(n, ind)) return false;
                rc = type == ZTR_GENCONSTR_MAX ? ZTRaddgenconstrMax(m, nm, a, n, ind.data(), v)
                                               : ZTRaddgenconstrMin(m, nm, a, n, ind.data(), v);
                return true;
            case ZTR_GENCONSTR_ABS:
                if (!column(a) || !column(b)) return false;
                rc = ZTRaddgenconstrAbs(m, nm, a, b);
                return true;
            case ZTR_GENCONSTR_AND:
            case ZTR_GENCONSTR_OR:
                if (!column(a) || !count(n) || !columns(n, ind)) return false;
                rc = type == ZTR_GENCONSTR_AND ? ZTRaddgenconstrAnd(m, nm, a, n, ind.data())
                                               : ZTRaddgenconstrOr(m, nm, a, n, ind.data());
                return true;
            case ZTR_GENCONSTR_NORM:
                if (!column(a) || !number(v) || !count(n) || !columns(n, ind)) return false;
                rc = ZTRaddgenconstrNorm(m, nm, a, n, ind.data(), v);
                return true;
            case ZTR_GENCONSTR_INDICATOR: {
                long long binval;
                char s;
                if (!column(a) || !integer(binval) || !sense(s) || !number(v) || !count(n) || (size_t) n > left())
                    return false;
                ind.resize((size_t) n);
                vals.resize((size_t) n);
                for (int k = 0; k < n; ++k)
                    if (!column(ind[(size_t) k]) || !number(vals[(size_t) k])) return false;
                rc = ZTRaddgenconstrIndicator(m, nm, a, (int) binval, n, ind.data(), vals.data(), s, v);
                return true;
            }
            case ZTR_GENCONSTR_PWL:
                if (!column(a) || !column(b) || !count(n) || (size_t) n > left()) return false;
                xs.resize((size_t) n);
                ys.resize((size_t) n);
                for (int k = 0; k < n; ++k)
                    if (!number(xs[(size_t) k]) || !number(ys[(size_t) k])) return false;
                rc = ZTRaddgenconstrPWL(m, nm, a, b, n, xs.data(), ys.data());
                return true;
            case ZTR_GENCONSTR_POLY: {
                std::string options;
                if (!column(a) || !column(b) || !text(options) || !count(n) || (size_t) n > left()) return false;
                xs.resize((size_t) n);
                for (int k = 0; k < n; ++k)
                    if (!number(xs[(size_t) k])) return false;
                rc = ZTRaddgenconstrPoly(m, nm, a, b, n, xs.data(), options.c_str());
                return true;
            }
            case ZTR_GENCONSTR_NL: {
                std::vector<int> op, par;
                std::vector<double> data;
                if (!column(a) || !tree(op, data, par)) return false;
                rc = ZTRaddgenconstrNL(m, nm, a, (int) op.size(), op.data(), data.data(), par.data());
                return true;
            }
            case -1: return false;
            default: {
                std::string options;
                if (!column(a) || !column(b) || !number(v) || !text(options)) return false;
                const char *o = options.c_str();
                switch (type) {
                    case ZTR_GENCONSTR_EXP: rc = ZTRaddgenconstrExp(m, nm, a, b, o); break;
                    case ZTR_GENCONSTR_EXPA: rc = ZTRaddgenconstrExpA(m, nm, a, b, v, o); break;
                    case ZTR_GENCONSTR_LOG: rc = ZTRaddgenconstrLog(m, nm, a, b, o); break;
                    case ZTR_GENCONSTR_LOGA: rc = ZTRaddgenconstrLogA(m, nm, a, b, v, o); break;
                    case ZTR_GENCONSTR_POW: rc = ZTRaddgenconstrPow(m, nm, a, b, v, o); break;
                    case ZTR_GENCONSTR_SIN: rc = ZTRaddgenconstrSin(m, nm, a, b, o); break;
                    case ZTR_GENCONSTR_COS: rc = ZTRaddgenconstrCos(m, nm, a, b, o); break;
                    case ZTR_GENCONSTR_TAN: rc = ZTRaddgenconstrTan(m, nm, a, b, o); break;
                    case ZTR_GENCONSTR_LOGISTIC: rc = ZTRaddgenconstrLogistic(m, nm, a, b, o); break;
                    default: return false;
                }
                return true;
            }
        }
    }

    bool nonlinear(int &rc) {
        std::string name;
        char s;
        double rhs;
        std::vector<int> op, par;
        std::vector<double> data;
        if (!text(name) || !sense(s) || !number(rhs) || !tree(op, data, par)) return false;
        rc = ZTRaddnlconstr(m, (int) op.size(), op.data(), data.data(), par.data(), s, rhs, name.c_str());
        return true;
    }
};

std::string upper_word(std::string s) {
    for (char &ch : s) ch = (char) std::toupper((unsigned char) ch);
    return s;
}

// The sets of a standard SOS section, one at a time: a line "S1 <name>
// [<priority>]" (or "S1 SOS <name> <priority>", or S2) starts a set, and
// each line "<column> <weight>" after it adds a member.
struct StandardSos {
    int type = 0, lineno = 0;
    std::vector<int> ind;
    std::vector<double> weight;

    static bool is_number(const std::string &t) {
        char *end = nullptr;
        std::strtod(t.c_str(), &end);
        return end != t.c_str() && *end == '\0';
    }
    int invalid(ZTRmodel *m, int line, const char *filename) const {
        return set_error(m, ZTR_ERROR_FILE_READ, "Invalid SOS record on line %d of '%s'", line, filename);
    }
    int record(Reader &r, int line, const char *filename) {
        std::vector<std::string> t;
        if (!r.all(t, 4)) return invalid(r.m, line, filename);
        const std::string kind = upper_word(t[0]);
        if ((kind == "S1" || kind == "S2") && t.size() >= 2 && !is_number(t[1])) {
            if (int rc = flush(r.m, filename)) return rc;
            type = kind == "S1" ? ZTR_SOS_TYPE1 : ZTR_SOS_TYPE2;
            lineno = line;
            return 0;
        }
        auto it = r.cols.find(t[0]);
        double w;
        if (!type || t.size() != 2 || it == r.cols.end() || it->second < 0 || !to_number(t[1], w))
            return invalid(r.m, line, filename);
        ind.push_back(it->second);
        weight.push_back(w);
        return 0;
    }
    // Adds the set read so far, if any.
    int flush(ZTRmodel *m, const char *filename) {
        if (!type) return 0;
        int t = type, beg = 0;
        type = 0;
        int rc = ZTRaddsos(m, 1, (int) ind.size(), &t, &beg, ind.data(), weight.data());
        ind.clear();
        weight.clear();
        if (rc)
            return set_error(m, rc, "Invalid SOS record on line %d of '%s': %s", lineno, filename, ZTRgetmerrormsg(m));
        return 0;
    }
};

// Where a row's quadratic section starts, and its header word.
struct QuadSection {
    int lineno;
    std::string word;
};

// Rows with a QCMATRIX or QSECTION section become quadratic constraints: the row's
// linear part, sense and right-hand side with the section's terms. The
// rows go; the constraints are added in the rows' order.
int quadratic_rows(ZTRmodel *m, std::vector<std::pair<std::string, QTerms>> &quad,
                   const std::unordered_map<std::string, QuadSection> &lines, const char *filename, bool fixed) {
    if (quad.empty()) return 0;
    const ConstrData &c = m->data.constrs;
    std::unordered_map<std::string, int> rows;
    for (size_t i = 0; i < c.size(); ++i) {
        auto ins = rows.emplace(fixed ? escape_fixed_name(c.name[i]) : c.name[i], (int) i);
        if (!ins.second) ins.first->second = -1;
    }
    std::vector<std::pair<int, size_t>> order;
    for (size_t k = 0; k < quad.size(); ++k) {
        auto it = rows.find(quad[k].first);
        int i = it == rows.end() ? -1 : it->second;
        const QuadSection &at = lines.at(quad[k].first);
        const int lineno = at.lineno;
        const char *word = at.word.c_str();
        if (i < 0)
            return set_error(m, ZTR_ERROR_FILE_READ, "%s on line %d of '%s' names no row of the file", word, lineno,
                             filename);
        if (!std::isnan(c.rlo[(size_t) i]) || c.slack[(size_t) i] >= 0)
            return set_error(m, ZTR_ERROR_FILE_READ,
                             "%s on line %d of '%s': a quadratic row has one right-hand side, not a range", word,
                             lineno, filename);
        order.push_back({i, k});
    }
    std::sort(order.begin(), order.end());
    std::vector<int> gone;
    for (auto &o : order) {
        size_t i = (size_t) o.first;
        VecView row = c.row.row(i);
        std::vector<int> lind(row.ind, row.ind + row.n);
        std::vector<double> lval(row.val, row.val + row.n);
        QTerms &q = quad[o.second].second;
        // Each off-diagonal term appears twice in the symmetric matrix (a
        // QSECTION's entry has been counted twice).
        if (int rc = ZTRaddqconstr(m, (int) lind.size(), lind.data(), lval.data(), (int) q.size(), q.row.data(),
                                   q.col.data(), q.val.data(), c.sense[i], c.rhs[i], c.name[i].c_str()))
            return set_error(m, rc, "Invalid quadratic row '%s' in '%s': %s", c.name[i].c_str(), filename,
                             ZTRgetmerrormsg(m));
        gone.push_back((int) i);
    }
    return ZTRdelconstrs(m, (int) gone.size(), gone.data());
}

}  // namespace

namespace ztr {

bool has_model_sections(const ModelData &d) { return d.sos.size() || d.gencons.size() || d.nlcons.size(); }

bool model_sections_text(const ModelData &d, const std::vector<std::string> &cols, std::string &sos,
                         std::string &text) {
    sos.clear();
    text.clear();
    if (!has_model_sections(d)) return true;
    return sections_text(d, cols, sos, text);
}

int apply_model_sections(ZTRmodel *m, const std::string &sections, const char *filename, bool fixed) {
    if (sections.empty()) return 0;
    Reader r{m, {}, {}};
    // (The lines of a file in the fixed layout name columns as one word
    // each, escaped.)
    for (size_t j = 0; j < m->data.vars.size(); ++j) {
        const std::string &name = m->data.vars.name[j];
        auto ins = r.cols.emplace(fixed ? escape_fixed_name(name) : name, (int) j);
        if (!ins.second) ins.first->second = -1;  // a name given twice names no column
    }
    std::string section, qrow;
    // Quadratic parts by row name, in the order their sections come.
    std::vector<std::pair<std::string, QTerms>> quad;
    std::unordered_map<std::string, QuadSection> quad_lines;
    StandardSos sos;
    std::vector<std::string> t;
    // The lines are read in place: "<line number> <text>" each.
    for (size_t at = 0, end; at < sections.size(); at = end + 1) {
        end = sections.find('\n', at);
        if (end == std::string::npos) end = sections.size();
        const std::string_view line = std::string_view(sections).substr(at, end - at);
        const size_t sp = line.find(' ');
        const int lineno = std::atoi(std::string(line.substr(0, sp)).c_str());
        const std::string_view body = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        if (!body.empty() && body[0] == '*') continue;
        r.start(body);
        if (!body.empty() && !std::isspace((unsigned char) body[0])) {
            if (int rc = sos.flush(m, filename)) return rc;
            // (A header's word may come in any case.)
            r.next(section);
            section = upper_word(section);
            if (section == "QCMATRIX" || section == "QSECTION") {
                if (!r.next(qrow) || r.left() != 0 || !quad_lines.emplace(qrow, QuadSection{lineno, section}).second)
                    return set_error(m, ZTR_ERROR_FILE_READ, "Invalid %s section on line %d of '%s'", section.c_str(),
                                     lineno, filename);
                quad.push_back({qrow, {}});
            }
            continue;
        }
        if (r.left() == 0) continue;
        int rc = 0;
        bool ok;
        if (section == "QCMATRIX" || section == "QSECTION") {
            // Entries of the symmetric Q: Q_ij x_i x_j, both halves listed
            // (QCMATRIX) or one (QSECTION: an entry off the diagonal counts
            // twice).
            const bool triangle = section == "QSECTION";
            auto col = [&](const std::string &n, int &j) {
                auto it = r.cols.find(n);
                return it != r.cols.end() && (j = it->second) >= 0;
            };
            // A line holds one or two entries of its first column.
            int i = 0, j = 0;
            ok = r.all(t, 5) && (t.size() == 3 || t.size() == 5) && !quad.empty() && col(t[0], i);
            for (size_t e = 1; ok && e + 1 < t.size(); e += 2) {
                double v;
                ok = col(t[e], j) && to_number(t[e + 1], v) && std::isfinite(v);
                if (!ok) break;
                QTerms &q = quad.back().second;
                q.row.push_back(i);
                q.col.push_back(j);
                q.val.push_back(triangle && i != j ? 2 * v : v);
            }
        } else if (section == "ZTRTYPES") {
            int j = -1;
            ok = r.all(t, 2);
            auto it = ok ? r.cols.find(t[0]) : r.cols.end();
            if (it != r.cols.end()) j = it->second;
            char type = t.size() == 2 && t[1].size() == 1 ? t[1][0] : 0;
            ok = ok && j >= 0 && (type == ZTR_BINARY || type == ZTR_INTEGER) &&
                 (m->data.vars.vtype[(size_t) j] == ZTR_BINARY || m->data.vars.vtype[(size_t) j] == ZTR_INTEGER);
            if (ok) m->data.vars.vtype[(size_t) j] = type;
        } else if (section == "SOS") {
            if (int e = sos.record(r, lineno, filename)) return e;
            ok = true;
        } else {
            ok = section == "ZTRSOS" ? r.sos(rc) : section == "ZTRGENERAL" ? r.general(rc) : r.nonlinear(rc);
        }
        if (!ok || r.left() != 0)
            return set_error(m, ZTR_ERROR_FILE_READ, "Invalid %s record on line %d of '%s'", section.c_str(), lineno,
                             filename);
        if (rc)
            return set_error(m, rc, "Invalid %s record on line %d of '%s': %s", section.c_str(), lineno, filename,
                             ZTRgetmerrormsg(m));
    }
    if (int rc = sos.flush(m, filename)) return rc;
    if (int rc = quadratic_rows(m, quad, quad_lines, filename, fixed)) return rc;
    return ZTRupdatemodel(m);
}

}  // namespace ztr
