// The constraint matrix of a model, stored row-wise in one pool: every
// row's entries live in a shared index array and a shared value array, and a
// row is a slot {start, length, room} in them. Readers take a row as a view;
// the column-wise copy of the matrix uses the same view.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace ztr {

// Raw memory for PodBuf: a block of `bytes` bytes, resized keeping the first
// `keep` bytes. Large blocks are anonymous mappings (where the system has
// them) that grow and shrink by remapping: growing copies nothing, leaves
// no freed block behind, and room never written costs no memory. Throws
// std::bad_alloc.
struct PodMem {
    static void *resize(void *p, size_t old_bytes, size_t new_bytes, size_t keep);
    static void release(void *p, size_t bytes);
    // The usable size of a block asked for with `bytes`.
    static size_t usable(size_t bytes);
};

// A growable array of trivially copyable values on PodMem. Growth doubles
// the room; new elements are not initialised.
template <class T>
class PodBuf {
    static_assert(std::is_trivially_copyable_v<T>, "PodBuf holds plain values");

public:
    PodBuf() = default;
    PodBuf(const PodBuf &o) {
        if (o.n_) {
            set_room(o.n_);
            std::memcpy(p_, o.p_, o.n_ * sizeof(T));
            n_ = o.n_;
        }
    }
    PodBuf(PodBuf &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    PodBuf &operator=(PodBuf o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(cap_, o.cap_);
        return *this;
    }
    ~PodBuf() { PodMem::release(p_, cap_ * sizeof(T)); }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    size_t capacity() const { return cap_; }
    T *data() { return p_; }
    const T *data() const { return p_; }
    T &operator[](size_t i) { return p_[i]; }
    const T &operator[](size_t i) const { return p_[i]; }
    T *begin() { return p_; }
    T *end() { return p_ + n_; }
    const T *begin() const { return p_; }
    const T *end() const { return p_ + n_; }

    void reserve(size_t n) {
        if (n > cap_) set_room(n);
    }
    void resize(size_t n) {
        if (n > cap_) set_room(std::max(n, 2 * cap_));
        n_ = n;
    }
    void push_back(T v) {
        if (n_ == cap_) set_room(std::max<size_t>(16, 2 * cap_));
        p_[n_++] = v;
    }
    void shrink_to_fit() {
        if (cap_ > n_) set_room(n_);
    }

private:
    void set_room(size_t cap) {
        size_t bytes = cap ? PodMem::usable(cap * sizeof(T)) : 0;
        p_ = static_cast<T *>(PodMem::resize(p_, cap_ * sizeof(T), bytes, n_ * sizeof(T)));
        cap_ = bytes / sizeof(T);
    }
    T *p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

// A read-only view of one sparse vector: `n` (index, value) pairs. Valid
// until the store it came from changes.
struct VecView {
    const int *ind = nullptr;
    const double *val = nullptr;
    size_t n = 0;
    size_t size() const { return n; }
};

// Rows in one pool. Adding a row appends to the pool; a row that grows
// beyond its room moves to the end of the pool (with spare room, so that
// growing it entry by entry stays linear), leaving a hole. Holes and spare
// room are removed by compact(), which the model's update calls through
// compact_if_wasteful() once they pass a share of the pool.
class RowStore {
public:
    RowStore() = default;
    // A copy holds the rows' entries only (no holes, no spare room).
    RowStore(const RowStore &o);
    RowStore &operator=(const RowStore &o);
    RowStore(RowStore &&) noexcept = default;
    RowStore &operator=(RowStore &&) noexcept = default;

    size_t size() const { return beg_.size(); }
    // Entries held by the rows (holes and spare room not counted).
    size_t nnz() const { return live_; }
    VecView row(size_t i) const { return {ind_.data() + beg_[i], val_.data() + beg_[i], (size_t) len_[i]}; }
    // The values of row i, for changes in place.
    double *row_val(size_t i) { return val_.data() + beg_[i]; }

    // Empties the store and frees its memory.
    void clear();
    // Reserves room for `rows` more rows with `entries` more entries.
    void reserve(size_t rows, size_t entries);
    // Appends a row of `n` entries with room for `extra` more.
    void add_row(const int *ind, const double *val, size_t n, size_t extra = 0);
    // Appends a row of `n` entries, summing repeated indices. `mark` is a
    // scratch array over the index space, all -1 on entry and on exit.
    void add_row_summed(const int *ind, const double *val, size_t n, std::vector<int> &mark, size_t extra = 0);
    // Makes the store `count.size()` empty rows laid out in order, row i
    // with room for count[i] entries, for append() to fill in place.
    void layout(const std::vector<size_t> &count);
    // Grows row i by one entry.
    void append(size_t i, int j, double v);
    // Gives row i room for `more` further entries (moving it once).
    void reserve_row(size_t i, size_t more);
    // Removes the entry at `pos` of row i; later entries keep their order.
    void erase(size_t i, size_t pos);
    // Sets coefficients of row i, in order, with the outcome of setting them
    // one at a time: a column in the row takes its new value, or leaves the
    // row when the value is 0; any other column joins the end of the row
    // unless its value is 0. Costs the row's length plus `n` once, however
    // many changes there are. `mark` is a scratch array over the index
    // space, all -1 on entry and on exit.
    void change_row(size_t i, const int *cols, const double *vals, size_t n, std::vector<int> &mark);
    // Appends the rows of `o`, which is left empty. An empty store takes
    // over o's pool whole.
    void append_rows(RowStore &&o);
    // Keeps the rows with map[i] >= 0, in order (map has size() entries).
    void keep_rows(const std::vector<int> &map);
    // Renumbers the indices of every row through `map`, dropping entries
    // whose index maps to -1.
    void remap_indices(const std::vector<int> &map);
    // Closes up holes and spare room in place and gives back memory the
    // pool no longer needs.
    void compact();
    // compact() once unused slots pass a third of the pool.
    void compact_if_wasteful();

private:
    // One coefficient change of row i, by a search of the row.
    void change_one(size_t i, int j, double v);
    // Gives row i room for `need` entries in all.
    void make_room(size_t i, size_t need);
    PodBuf<int> ind_;
    PodBuf<double> val_;
    PodBuf<size_t> beg_;
    PodBuf<int> len_, cap_;
    size_t live_ = 0;
};

// A compressed column-wise copy of the constraint matrix: column j is
// entries beg[j] .. beg[j + 1] - 1.
struct ColStore {
    std::vector<size_t> beg;
    std::vector<int> ind;
    std::vector<double> val;
    size_t size() const { return beg.empty() ? 0 : beg.size() - 1; }
    VecView col(size_t j) const { return {ind.data() + beg[j], val.data() + beg[j], beg[j + 1] - beg[j]}; }
    void clear() { *this = ColStore(); }
};

}  // namespace ztr
