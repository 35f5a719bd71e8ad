// Shape arithmetic of the array classes, free of any Python type.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace basics {

/// Marker of an axis that a reduction removes.
inline constexpr long long REDUCED_AXIS = -1;

/// Gives every kept axis (entry not REDUCED_AXIS) its position in the
/// reduced result, counting the kept axes in increasing axis order.
void number_kept_axes(std::vector<long long> &axes);

/// The message telling why operands of these ranks cannot form a matrix
/// product (left operand checked first), or nothing when the ranks fit.
std::optional<std::string> matmul_rank_error(std::size_t ndim_left, std::size_t ndim_right);

/// The message for operands whose inner dimensions differ.
std::string matmul_mismatch_message(const std::string &left_inner, const std::string &right_inner);

}  // namespace basics
