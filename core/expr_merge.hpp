// Term merging for the scalar expressions: pure computation over term keys
// and coefficients, no Python.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace core::expr {

/// Merges terms whose keys are equal. On return `keep` lists, in order of
/// first appearance, the position of each surviving term, and `coeffs` at
/// that position holds the merged coefficient. Terms whose merged
/// coefficient is exactly 0.0 are dropped.
template <class Key, class Hash = std::hash<Key>>
void merge_terms(const std::vector<Key> &keys, std::vector<double> &coeffs, std::vector<std::size_t> &keep) {
    std::unordered_map<Key, std::size_t, Hash> first;
    first.reserve(keys.size());
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto [it, fresh] = first.try_emplace(keys[i], i);
        if (fresh) order.push_back(i);
        else coeffs[it->second] += coeffs[i];
    }
    keep.clear();
    for (std::size_t i : order)
        if (coeffs[i] != 0.0) keep.push_back(i);
}

/// Key of a quadratic term: the two variables as an unordered pair.
struct PairKey {
    const void *a;
    const void *b;
    bool operator==(const PairKey &o) const { return a == o.a && b == o.b; }
    static PairKey of(const void *x, const void *y) { return x < y ? PairKey{x, y} : PairKey{y, x}; }
};

struct PairKeyHash {
    std::size_t operator()(const PairKey &k) const {
        std::size_t h = std::hash<const void *>()(k.a);
        return h ^ (std::hash<const void *>()(k.b) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

}  // namespace core::expr
