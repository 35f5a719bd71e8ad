// The names elements carry in the text files the library writes and reads:
// MPS and LP model files and the start, hint, priority, basis and solution
// files. Every writer applies the one rule below, and the readers of the
// attribute and solution files find elements by it, so that the values in
// those files land in the model read back from any model file of it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/store.hpp"

namespace ztr {

// Columns and rows have different names to avoid in the formats.
enum class NameKind { column, row };

// Makes `names` names every file carries as they are and reads back as the
// same: one token without '#' (which starts a comment in the attribute
// files) nor a character the LP format splits names at (blanks, control and
// non-ASCII bytes and "'*+-/:;<=>\^`|" become '_', brackets become
// parentheses), an empty name '_', and a name the formats would read as
// something else (a number, a word of the LP format, an MPS section header
// for a column) gets a leading underscore. A name that was changed, or
// repeats one met before (in `taken` or earlier in the list), gets a
// numbered suffix "_1", "_2", ... The names end up in `taken`. Names made
// this way stay as they are when made again.
void legalize_names(std::vector<std::string> &names, NameKind kind, std::unordered_set<std::string> &taken);
void legalize_names(std::vector<std::string> &names, NameKind kind);

// The file names of the model's columns (or linear rows): an element
// without a name is C<j> (R<i>), then the rule above.
std::vector<std::string> file_names(const ModelData &d, bool rows);

// Finds the model's columns (or linear rows) by the names a file gives
// them: the file names of the rule above, and else the model's own names
// where each names one element (files of earlier versions). The elements
// added since the last update are found too, at the indices they have
// before it (the model's names as they will be after it).
class NameIndex {
public:
    NameIndex(const ZTRmodel *m, bool rows);
    // The element's index, or -1 when the name names none.
    int find(const std::string &name) const;

private:
    std::unordered_map<std::string, int> file_, own_;
};

// Logs how many entries of an attribute or solution file named no element
// of the model (their values are not applied); nothing when all were placed.
void log_unplaced(ZTRmodel *m, const char *filename, size_t unplaced, bool rows);

}  // namespace ztr
