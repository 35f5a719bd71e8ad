// Checks of the lines of an MPS file on their way to the engine's reader,
// for text the engine would take as something else: a value that is not a
// number (NaN, or text with a numeric prefix such as "2,5"), an objective
// sense that is none, an entry naming a row the ROWS section does not
// define, and a section given twice (which it would read as more of the
// same). A right-hand side of a free row (type N, not the first), which it
// would take for the objective's constant, is left out of the line it is
// handed. A file with blanks in names is read in the fixed-column layout:
// its data lines are split by columns here and handed on in the free form,
// each name one word (see escape_fixed_name). (LP files are read by our own
// parser, which refuses such text itself.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ztr {

// Names by their place (0, 1, ...), looked up by their text: a table of
// open addressing holding each name's place and a part of its hash, so that
// a look-up reads one slot and the one name it points to (the rows of a
// large file are looked up for every entry).
class NamePlaces {
public:
    static constexpr size_t npos = size_t(-1);
    // The place of `name`, or npos.
    size_t find(std::string_view name) const;
    bool count(std::string_view name) const { return find(name) != npos; }
    // Adds `name`, not held yet, at the next place.
    void add(std::string_view name);
    size_t size() const { return names_.size(); }

private:
    void grow();
    std::vector<std::string> names_;
    // Each slot: the hash's high 32 bits, then the place plus 1 (0: empty).
    std::vector<uint64_t> slots_;
};

// The lines of an MPS file, in order. check() gives the reason a line is
// refused, or the empty text. A line the engine's reader would skip or take
// as data of the section before it is refused too: a line in column 1 that
// is no section header (before ROWS, or a lone word), and a line before ROWS
// that is neither a NAME nor an objective sense. `fixed`: the file has
// blanks in names and is read in the fixed layout (field 1 in columns 2-3,
// names of at most 8 characters in columns 5-12, 15-22 and 40-47, values
// from columns 25 and 50), in its sections NAME, OBJSENSE, ROWS, COLUMNS,
// RHS, RANGES, BOUNDS and the objective's quadratic part, in this order: a
// section out of that order or a line out of that layout is refused, and
// every data line is rewritten in place in the free form, its names
// escaped, so that the engine's free-form reader reads the file.
class MpsLineCheck {
public:
    explicit MpsLineCheck(bool fixed = false) : fixed_(fixed) {}
    std::string check(std::string &line);
    // Whether `name` is a row of type N (the objective, or a free row the
    // reader drops) of the ROWS section read so far.
    bool is_n_row(std::string_view name) const;
    // Whether a line of the file reads right only in the fixed layout (it
    // was let through for that reading): the file must be read again so.
    bool wants_fixed() const { return wants_fixed_; }
    // Frees the tables of names once the file is checked: wants_fixed()
    // still answers, nothing else does.
    void release() {
        MpsLineCheck done(fixed_);
        done.wants_fixed_ = wants_fixed_;
        *this = std::move(done);
    }
    bool fixed() const { return fixed_; }
    // The header of a section kept for the library (SOS, QCMATRIX, the
    // library's own sections): the reason it is refused (a section given
    // twice), or the empty text.
    std::string kept_header(const std::string &line);
    // A line of a section kept for the library (QCMATRIX, SOS) of a file in
    // the fixed layout, rewritten in place in the free form with
    // its names escaped: the reason it is refused, or the empty text.
    std::string fixed_kept_line(const std::string &section, std::string &line) const;
    // Whether the last line checked was changed for the engine's reader (a
    // bound FR read as MI, a right-hand side of a free row left out): once.
    bool take_rewritten() {
        const bool was = rewritten_;
        rewritten_ = false;
        return was;
    }

private:
    // A row noted by note_rows whose values the quick check leaves to the
    // full one (a right-hand side of a row of type N).
    static constexpr const char *kFullCheck = "(checked in full)";
    // The sections whose data lines the quick check of check() knows.
    enum class Section { other, rows, columns, rhs, ranges, bounds, quadratic };
    // The check of a data line in the free form, done on the line's words in
    // place: true when the line passes, false when it needs the full check
    // (check_line), which then gives its verdict.
    bool quick_data(const std::string &line);
    std::string check_line(std::string &line);
    std::string check_header(const std::vector<std::string> &t, const std::string &word);
    std::string check_fixed_data(std::string &line);
    std::string check_free_data(const std::vector<std::string> &t);
    std::string entry_pairs(const std::vector<std::string> &t, size_t start);
    std::string free_bound(const std::vector<std::string> &t);
    // Takes the column of a COLUMNS line: the reason it is refused (a
    // column given in two blocks), or the empty text.
    template <class Name>
    std::string note_column(const Name &name);
    // Takes the rows a data line of COLUMNS, RHS or RANGES gives values of:
    // the reason it is refused (a row given a second value there), or the
    // empty text.
    std::string note_rows(const std::string_view *rows, size_t n, bool quick = false);
    // Takes a bound of a BOUNDS line on `col`: the reason it is refused (a
    // second bound on the same side), or the empty text.
    std::string note_bound(std::string_view type, std::string_view col);
    std::string check_rows_line(const std::vector<std::string> &t);
    // Notes a section header (`word` upper case, `rest` what follows it):
    // the reason it is refused (the section given before), or the empty
    // text.
    std::string note_section(const std::string &word, const std::string &rest);
    // Whether a right-hand side of `row` goes to the engine's reader: not
    // when the row is a free row (type N, not the objective), which has
    // none. `why` is set when the value is refused (the objective's
    // constant must be finite).
    bool rhs_kept(std::string_view row, const std::string &value, std::string &why) const;
    std::string check_quadratic(const std::vector<std::string> &t) const;
    std::string section_;
    Section kind_ = Section::other;  // section_'s kind
    bool fixed_;
    // A ROWS line held a name with blanks: the engine reads the file again
    // in the fixed layout, which is checked then.
    bool blank_names_ = false;
    bool wants_fixed_ = false;
    size_t order_ = 0;  // the place of the last section header in the fixed order
    std::vector<std::string> n_rows_;  // the objective first
    size_t objective_ = NamePlaces::npos;  // the objective's place in ROWS
    // Every row of the ROWS section, by its place there.
    NamePlaces rows_;
    // What the file gave each row so far: an entry of the column of the
    // serial number `column`, a right-hand side, a range; and its type N.
    struct RowMarks {
        size_t column = 0;
        bool rhs = false, range = false, n = false;
    };
    std::vector<RowMarks> marks_;
    size_t col_serial_ = 0;  // the serial number of last_col_, from 1
    void add_row(const std::string &name, bool n);
    NamePlaces cols_;  // every column of the COLUMNS section read so far
    std::string last_col_;  // the column of the last COLUMNS line
    // The sides of each column bounded so far (1 lower, 2 upper), by the
    // column's place in cols_.
    std::vector<unsigned char> bounded_;
    bool in_integers_ = false;  // between the markers of a block of integer columns
    bool free_as_minus_ = false;  // the bound noted last is an FR read as MI
    bool rewritten_ = false;  // see take_rewritten()
    // The sections met, each under its key (its header word; one key for
    // the objective's quadratic part, one for each row's), with the
    // header word that gave it.
    std::unordered_map<std::string, std::string> sections_seen_;
    bool sense_given_ = false;  // an objective sense was read
    std::string rewrite_;  // the line as the engine's reader is to get it, when changed
};

// A name of a fixed-layout file as one word of the free form: blanks and
// '%' become '%' and their two hexadecimal digits. unescape_fixed_name
// gives the name back.
std::string escape_fixed_name(const std::string &name);
std::string unescape_fixed_name(const std::string &word);

}  // namespace ztr
