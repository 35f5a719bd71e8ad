// Helpers of the model-building entry points shared by build.cpp and
// genconstr.cpp, and of the model life cycle they use (model.cpp).
#pragma once

#include <vector>

#include "store/store.hpp"

namespace ztr {

// The sense characters of linear rows and the variable type letters.
inline bool valid_sense(char s) { return s == ZTR_LESS_EQUAL || s == ZTR_GREATER_EQUAL || s == ZTR_EQUAL; }
inline bool valid_vtype(char t) {
    return t == ZTR_CONTINUOUS || t == ZTR_BINARY || t == ZTR_INTEGER || t == ZTR_SEMICONT || t == ZTR_SEMIINT;
}

// Queues the deletion of `num` elements of a kind that has `limit` of them
// (updated and pending) into `dst`, after checking the model, that it is not
// solving, and every index; `what` names the kind in the messages.
int add_deletes(ZTRmodel *m, int num, const int *ind, int limit, std::vector<int> &dst, const char *what);

// 0 when `name` (may be NULL) is short enough for the name of a `what`
// ("Model"), else the error on `env` (model.cpp).
int check_name(ZTRenv *env, const char *name, const char *what);

}  // namespace ztr
