// The pooled row store of the constraint matrix: adds, growth by moving a
// row to the end of the pool, deletes, renumbering and compaction in place.
#include "rowstore.hpp"

#include <algorithm>
#include <climits>
#include <numeric>

namespace ztr {

namespace {

// Row lengths and room are kept as int: a row never holds more entries than
// there are variables.
int as_len(size_t n) { return (int) std::min(n, (size_t) INT_MAX); }

}  // namespace

// Assigning a fresh store releases the arrays' capacity, which clearing each vector would keep.
void RowStore::clear() { *this = RowStore(); }

// Both amounts come on top of what the store holds now. This changes capacity only, not the pool
// size or the rows.
void RowStore::reserve(size_t rows, size_t entries) {
    beg_.reserve(beg_.size() + rows);
    len_.reserve(len_.size() + rows);
    cap_.reserve(cap_.size() + rows);
    ind_.reserve(ind_.size() + entries);
    val_.reserve(val_.size() + entries);
}

// The new slot starts at the end of the pool. With n = 3 and extra = 2 the pool grows by 5, the
// length is 3, the room is 5 and the live count rises by 3.
void RowStore::add_row(const int *ind, const double *val, size_t n, size_t extra) {
    size_t b = ind_.size();
    ind_.resize(b + n + extra);
    val_.resize(b + n + extra);
    std::copy_n(ind, n, ind_.begin() + (long) b);
    std::copy_n(val, n, val_.begin() + (long) b);
    beg_.push_back(b);
    len_.push_back(as_len(n));
    cap_.push_back(as_len(n + extra));
    live_ += n;
}

// While the row is built, mark[j] holds the position of index j within it, or -1. Indices 4, 7, 4
// with values 1, 2, 3 become (4, 4) and (7, 2), in order of first appearance. Indices must not be
// negative.
void RowStore::add_row_summed(const int *ind, const double *val, size_t n, std::vector<int> &mark, size_t extra) {
    size_t b = ind_.size();
    ind_.resize(b + n + extra);
    val_.resize(b + n + extra);
    int *oi = ind_.data() + b;
    double *ov = val_.data() + b;
    size_t w = 0;
    for (size_t k = 0; k < n; ++k) {
        int j = ind[k];
        if ((size_t) j >= mark.size()) mark.resize((size_t) j + 1, -1);
        // This reference is taken after the resize above, which may move the array.
        int &at = mark[(size_t) j];
        if (at >= 0) {
            ov[at] += val[k];
        } else {
            at = (int) w;
            oi[w] = j;
            ov[w] = val[k];
            ++w;
        }
    }
    // Resets just the touched marks, so the cost follows the row's length and not the size of the
    // index space.
    for (size_t k = 0; k < w; ++k) mark[(size_t) oi[k]] = -1;
    // The row is the last slot: repeats give their room back at once.
    ind_.resize(b + w + extra);
    val_.resize(b + w + extra);
    beg_.push_back(b);
    len_.push_back(as_len(w));
    cap_.push_back(as_len(w + extra));
    live_ += w;
}

// Counts 2, 0, 3 give starts 0, 2, 2 and a pool of 5. Lengths and the live count stay 0 until
// entries are appended.
void RowStore::layout(const std::vector<size_t> &count) {
    clear();
    size_t n = count.size();
    beg_.resize(n);
    len_.assign(n, 0);
    cap_.resize(n);
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        beg_[i] = pos;
        cap_[i] = as_len(count[i]);
        pos += count[i];
    }
    ind_.resize(pos);
    val_.resize(pos);
}

// `need` is the total room, not an increase. This call may change beg_[i] and reallocate the pool,
// so starts, views and pointers read earlier must not be used after it.
void RowStore::make_room(size_t i, size_t need) {
    if ((size_t) cap_[i] >= need) return;
    size_t b = beg_[i], end = ind_.size();
    if (b + (size_t) cap_[i] == end) {
        // The last slot grows where it is.
        ind_.resize(b + need);
        val_.resize(b + need);
        cap_[i] = as_len(need);
        return;
    }
    // Moves to the end with spare room; its old slot becomes a hole.
    size_t cap = std::max(need, std::min(need + need / 2, (size_t) INT_MAX));
    // Only live entries are copied, not the old spare room. For need = 10 the new slot has room
    // for 15.
    size_t len = (size_t) len_[i];
    ind_.resize(end + cap);
    val_.resize(end + cap);
    std::copy_n(ind_.begin() + (long) b, len, ind_.begin() + (long) end);
    std::copy_n(val_.begin() + (long) b, len, val_.begin() + (long) end);
    beg_[i] = end;
    cap_[i] = as_len(cap);
}

void RowStore::reserve_row(size_t i, size_t more) { make_room(i, (size_t) len_[i] + more); }

void RowStore::append(size_t i, int j, double v) {
    size_t len = (size_t) len_[i];
    make_room(i, len + 1);
    // The start is read after make_room, which may have moved the row.
    ind_[beg_[i] + len] = j;
    val_[beg_[i] + len] = v;
    len_[i]++;
    live_++;
}

void RowStore::erase(size_t i, size_t pos) {
    size_t b = beg_[i], len = (size_t) len_[i];
    std::copy(ind_.begin() + (long) (b + pos + 1), ind_.begin() + (long) (b + len), ind_.begin() + (long) (b + pos));
    std::copy(val_.begin() + (long) (b + pos + 1), val_.begin() + (long) (b + len), val_.begin() + (long) (b + pos));
    // The freed place stays in the slot as spare room, so the next append to this row needs no
    // move.
    len_[i]--;
    live_--;
}

// Indices are taken as they are, so both stores must number the columns alike. Only the row starts
// shift, by the old pool size.
void RowStore::append_rows(RowStore &&o) {
    if (beg_.empty() && ind_.empty()) {
        std::swap(*this, o);
        o.clear();
        return;
    }
    size_t off = ind_.size();
    ind_.insert(ind_.end(), o.ind_.begin(), o.ind_.end());
    // The source's index array is released before the value array grows, which keeps the peak
    // memory lower.
    std::vector<int>().swap(o.ind_);
    val_.insert(val_.end(), o.val_.begin(), o.val_.end());
    std::vector<double>().swap(o.val_);
    for (size_t b : o.beg_) beg_.push_back(off + b);
    len_.insert(len_.end(), o.len_.begin(), o.len_.end());
    cap_.insert(cap_.end(), o.cap_.begin(), o.cap_.end());
    live_ += o.live_;
    o.clear();
}

// Only the sign of map[i] is used. Dropped rows leave their entries in the pool as holes, and `w`
// never passes `i`, so the slots can be shifted in place.
void RowStore::keep_rows(const std::vector<int> &map) {
    size_t w = 0;
    for (size_t i = 0; i < beg_.size(); ++i) {
        if (map[i] < 0) {
            live_ -= (size_t) len_[i];
            continue;
        }
        beg_[w] = beg_[i];
        len_[w] = len_[i];
        cap_[w] = cap_[i];
        ++w;
    }
    beg_.resize(w);
    len_.resize(w);
    cap_.resize(w);
}

// Survivors close up within their own slot, which keeps its room. Entries that map to the same new
// index are not merged.
void RowStore::remap_indices(const std::vector<int> &map) {
    for (size_t i = 0; i < beg_.size(); ++i) {
        int *ri = ind_.data() + beg_[i];
        double *rv = val_.data() + beg_[i];
        size_t len = (size_t) len_[i], w = 0;
        for (size_t k = 0; k < len; ++k) {
            int nj = map[(size_t) ri[k]];
            if (nj < 0) continue;
            ri[w] = nj;
            rv[w] = rv[k];
            ++w;
        }
        len_[i] = as_len(w);
        live_ -= len - w;
    }
}

void RowStore::compact() {
    size_t n = beg_.size();
    // Equal sizes mean there is neither a hole nor spare room, so nothing has to move.
    if (ind_.size() != live_) {
        // Slots are disjoint, so moving the rows down in pool order never
        // overwrites a row not yet moved.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), (size_t) 0);
        bool sorted = std::is_sorted(beg_.begin(), beg_.end());
        if (!sorted) std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return beg_[a] < beg_[b]; });
        size_t w = 0;
        for (size_t i : order) {
            // The write position never lies beyond `b`, so copying forward is correct even when
            // the old and new ranges overlap.
            size_t b = beg_[i], len = (size_t) len_[i];
            if (b != w && len) {
                std::copy_n(ind_.begin() + (long) b, len, ind_.begin() + (long) w);
                std::copy_n(val_.begin() + (long) b, len, val_.begin() + (long) w);
            }
            beg_[i] = w;
            cap_[i] = len_[i];
            w += len;
        }
        ind_.resize(w);
        val_.resize(w);
    }
    // Memory well beyond the entries goes back.
    if (ind_.capacity() > 2 * ind_.size() + 1024) {
        ind_.shrink_to_fit();
        val_.shrink_to_fit();
    }
}

void RowStore::compact_if_wasteful() {
    size_t waste = ind_.size() - live_;
    // With 3000 live entries, 1600 unused ones trigger compaction since 3200 > 3000. With 1400
    // unused they do not. The fixed threshold spares small pools the work.
    if (waste > 1024 && 2 * waste > live_) compact();
}

}  // namespace ztr
