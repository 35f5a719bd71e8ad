// Shape arithmetic of the array classes, free of any Python type.
#include "shapes.hpp"

namespace basics {

// Numbers the axes that survive a reduction and words the errors for operands that cannot form a
// matrix product, using only plain integers and strings.
void number_kept_axes(std::vector<long long> &axes) {
    long long kept = 0;
    // Only the marker is tested, other values are overwritten: {1, -1, 1} becomes {0, -1, 1}.
    for (long long &entry : axes)
        if (entry != REDUCED_AXIS) entry = kept++;
}

std::optional<std::string> matmul_rank_error(std::size_t ndim_left, std::size_t ndim_right) {
    if (ndim_left < 1) return "Left operand has not enough dimensions (0)";
    if (ndim_left > 2) return "Left operand has too many dimensions (" + std::to_string(ndim_left) + ")";
    if (ndim_right < 1) return "Right operand has not enough dimensions (0)";
    if (ndim_right > 2) return "Right operand has too many dimensions (" + std::to_string(ndim_right) + ")";
    return std::nullopt;
}

std::string matmul_mismatch_message(const std::string &left_inner, const std::string &right_inner) {
    return "Mismatching inner dimensions " + left_inner + " vs. " + right_inner;
}

}  // namespace basics
