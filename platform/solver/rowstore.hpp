// The constraint matrix of a model, stored row-wise in one pool: every
// row's entries live in a shared index array and a shared value array, and a
// row is a slot {start, length, room} in them. Readers take a row as a view;
// the column-wise copy of the matrix uses the same view.
#pragma once

#include <cstddef>
#include <vector>

namespace ztr {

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
    size_t size() const { return beg_.size(); }
    // Entries held by the rows (holes and spare room not counted).
    size_t nnz() const { return live_; }
    // Entries the pool occupies, holes and spare room included.
    size_t pool_size() const { return ind_.size(); }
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
    // Gives row i room for `need` entries in all.
    void make_room(size_t i, size_t need);
    std::vector<int> ind_;
    std::vector<double> val_;
    std::vector<size_t> beg_;
    std::vector<int> len_, cap_;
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
