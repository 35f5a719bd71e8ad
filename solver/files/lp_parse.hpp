// The LP file parser: the text of an LP file (without its general and
// indicator constraints, which lp_read.cpp takes out first) as columns,
// an objective, rows, column types and SOS sets. The grammar is the one
// the LP writer writes and other tools' LP files use:
//
//   min | max (and their long forms)       objective:  [name:] expression
//   st | s.t. | subject to | such that     rows:       [name:] expression sense number
//                                                       [name:] number sense expression [sense number]
//   bounds                                  x free | x sense number | number sense x [sense number]
//   bin | gen | semi (and their long forms) column names
//   sos                                     name: S1 :: x:1 y:2   (one set per line)
//   end                                     the end of the model; nothing after it counts
//
// An expression is a sum of terms, each after the first with its sign:
// a number, a name, a number and a name, or a bracket of quadratic terms
// ("x ^ 2", "x * y", each with its coefficient), which in the objective is
// followed by "/ 2". A backslash starts a comment. Text the grammar does not
// take (a term without its sign, a name that starts like a number or with a
// period, an unknown section) is an error naming its line.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace ztr::lpfile {

// The words that start a section (lower case), also refused as column names.
const std::unordered_set<std::string> &section_words();

struct Term {
    int col = 0;
    double coef = 0.0;
};

struct QuadTerm {
    int col1 = 0, col2 = 0;
    double coef = 0.0;
};

// A sum of terms and a constant. In the objective, quadratic coefficients
// are as written inside the bracket, whose "/ 2" is not applied (the bracket
// holds twice the quadratic part); in a row they are the row's own.
struct Expr {
    double offset = 0.0;
    std::vector<Term> lin;
    std::vector<QuadTerm> quad;
};

struct Row {
    std::string name;
    Expr expr;
    double lower = 0.0, upper = 0.0;
};

enum class ColType { Continuous, Binary, Integer, SemiContinuous, SemiInteger };

struct Column {
    std::string name;
    double lower = 0.0, upper = 0.0;  // set from the default [0, inf) once read
    ColType type = ColType::Continuous;
};

struct Sos {
    std::string name;
    int type = 1;
    std::vector<Term> members;  // column and weight
};

struct Model {
    bool maximize = false;
    Expr objective;
    std::vector<Column> cols;  // in the order of their first appearance
    std::vector<Row> rows;
    std::vector<Sos> sos;
};

// Parses the LP text at `path`: 0 with the model in `out`, or
// ZTR_ERROR_FILE_READ with the reason (naming the line) in `err`.
int parse(const std::string &path, Model &out, std::string &err);

}  // namespace ztr::lpfile
