// What the environment offers the folders above it beyond the shared store
// declarations: setting a parameter from its text form.
#pragma once

#include "store/internal.hpp"

namespace ztr {

// Parses a parameter value in text form (a number, "inf", "-inf", or the
// text of a string parameter) and sets parameter `id` of `env` to it:
// 0, or the error on the env.
int set_from_text(ZTRenv *env, int id, const char *text);

}  // namespace ztr
