// Index texts of array elements, "[i,j,...]" in row-major order (last axis
// fastest). Plain C++, no Python objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modelaid {

/// Calls `emit(text)` with "[" + index parts joined by "," + "]" for every
/// element of an array of `shape`, in row-major order. Nothing for an axis of
/// length 0 (or less).
template <class Emit>
void for_each_index_text(const std::vector<int64_t> &shape, Emit &&emit) {
    for (int64_t d : shape)
        if (d <= 0) return;
    std::vector<int64_t> idx(shape.size(), 0);
    std::string text;
    for (;;) {
        text.assign("[");
        for (std::size_t a = 0; a < idx.size(); ++a) {
            if (a) text.push_back(',');
            text += std::to_string(idx[a]);
        }
        text.push_back(']');
        emit(text);
        std::size_t a = idx.size();
        while (a > 0) {
            --a;
            if (++idx[a] < shape[a]) break;
            idx[a] = 0;
            if (a == 0) return;
        }
        if (idx.empty()) return;
    }
}

/// The short cut for shapes whose size equals their longest axis: "[" +
/// "0," * npos + j + ",0" * (ndim - npos - 1) + "]" for j = 0 .. n - 1.
template <class Emit>
void for_each_vector_index_text(std::size_t ndim, std::size_t npos, int32_t n, Emit &&emit) {
    std::string pre("[");
    for (std::size_t a = 0; a < npos; ++a) pre += "0,";
    std::string post;
    for (std::size_t a = npos + 1; a < ndim; ++a) post += ",0";
    post.push_back(']');
    std::string text;
    for (int32_t j = 0; j < n; ++j) {
        text.assign(pre);
        text += std::to_string(j);
        text += post;
        emit(text);
    }
}

}  // namespace modelaid
