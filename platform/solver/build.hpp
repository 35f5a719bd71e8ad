// Helpers of the model-building entry points shared by build.cpp and
// genconstr.cpp.
#pragma once

#include <vector>

#include "internal.hpp"

namespace ztr {

// Queues the deletion of `num` elements of a kind that has `limit` of them
// (updated and pending) into `dst`, after checking the model, that it is not
// solving, and every index; `what` names the kind in the messages.
int add_deletes(ZTRmodel *m, int num, const int *ind, int limit, std::vector<int> &dst,
                const char *what);

}  // namespace ztr
