// The extent test of a model's columns: pure arithmetic over the raw column
// starts and lengths, no Python objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rawload {

/// Whether every column i, owning the entries vbeg[i] .. vbeg[i] + vlen[i] - 1
/// of an array of `entries` items, lies inside that array. A start of 2**63
/// or more counts as negative and a negative length is refused; the sums
/// cannot overflow.
inline bool columns_within(const std::uint64_t *vbeg, const std::int32_t *vlen, std::size_t ncols,
                           std::int64_t entries) {
    for (std::size_t i = 0; i < ncols; ++i) {
        std::int64_t b = static_cast<std::int64_t>(vbeg[i]);
        std::int64_t n = vlen[i];
        if (b < 0 || n < 0 || n > entries || b > entries - n) return false;
    }
    return true;
}

}  // namespace rawload
