// The pooled row store of the constraint matrix: adds, growth by moving a
// row to the end of the pool, deletes, renumbering and compaction in place.
#include "store/rowstore.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <numeric>

// Large blocks are mappings where the system has them; an address-checked
// build keeps every block on the heap, where its bounds are checked.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZTR_POD_MAPS 1
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ztr {

namespace {

// Row lengths and room are kept as int: a row never holds more entries than
// there are variables.
int as_len(size_t n) { return (int) std::min(n, (size_t) INT_MAX); }

#if defined(ZTR_POD_MAPS)
// Blocks from this size up are mappings of their own.
constexpr size_t kMapBytes = (size_t) 1 << 20;
bool is_mapped(size_t bytes) { return bytes >= kMapBytes; }
size_t page_size() {
    static const size_t p = (size_t) sysconf(_SC_PAGESIZE);
    return p;
}
#endif

// Grows a buffer to at least `n` elements, at least doubling its room.
template <class T>
void grow_to(PodBuf<T> &b, size_t n) {
    if (n > b.capacity()) b.reserve(std::max(n, 2 * b.capacity()));
}

// Appends `n` elements to a buffer.
template <class T>
void append_to(PodBuf<T> &b, const T *src, size_t n) {
    size_t at = b.size();
    b.resize(at + n);
    if (n) std::memcpy(b.data() + at, src, n * sizeof(T));
}

// Moves the elements of `src` to the end of `dst`, last chunk first, giving
// each copied chunk of `src` back at once: the two are never both held in
// full. `src` is left empty.
template <class T>
void move_to_end(PodBuf<T> &dst, PodBuf<T> &src) {
    constexpr size_t kChunk = ((size_t) 4 << 20) / sizeof(T);
    size_t at = dst.size(), end = src.size();
    dst.resize(at + end);  // room not yet written takes no memory
    while (end > 0) {
        size_t beg = end > kChunk ? end - kChunk : 0;
        std::memcpy(dst.data() + at + beg, src.data() + beg, (end - beg) * sizeof(T));
        src.resize(beg);
        src.shrink_to_fit();
        end = beg;
    }
    src = PodBuf<T>();
}

}  // namespace

size_t PodMem::usable(size_t bytes) {
#if defined(ZTR_POD_MAPS)
    if (is_mapped(bytes)) return (bytes + page_size() - 1) / page_size() * page_size();
#endif
    return bytes;
}

void *PodMem::resize(void *p, size_t old_bytes, size_t new_bytes, [[maybe_unused]] size_t keep) {
    if (new_bytes == 0) {
        release(p, old_bytes);
        return nullptr;
    }
    keep = std::min(keep, new_bytes);
#if defined(ZTR_POD_MAPS)
    bool was = p && is_mapped(old_bytes), will = is_mapped(new_bytes);
    if (was && will) {
        void *q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
        if (q == MAP_FAILED) throw std::bad_alloc();
        return q;
    }
    if (was || will) {
        void *q;
        if (will) {
            q = mmap(nullptr, new_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (q == MAP_FAILED) throw std::bad_alloc();
        } else {
            q = std::malloc(new_bytes);
            if (!q) throw std::bad_alloc();
        }
        if (keep) std::memcpy(q, p, keep);
        release(p, old_bytes);
        return q;
    }
#endif
    void *q = std::realloc(p, new_bytes);
    if (!q) throw std::bad_alloc();
    return q;
}

void PodMem::release(void *p, [[maybe_unused]] size_t bytes) {
    if (!p) return;
#if defined(ZTR_POD_MAPS)
    if (is_mapped(bytes)) {
        munmap(p, bytes);
        return;
    }
#endif
    std::free(p);
}

RowStore::RowStore(const RowStore &o) : live_(o.live_) {
    // The copy takes the rows' entries only, in row order.
    size_t n = o.size();
    beg_.resize(n);
    len_.resize(n);
    cap_.resize(n);
    ind_.resize(o.live_);
    val_.resize(o.live_);
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t len = (size_t) o.len_[i];
        if (len) {
            std::memcpy(ind_.data() + w, o.ind_.data() + o.beg_[i], len * sizeof(int));
            std::memcpy(val_.data() + w, o.val_.data() + o.beg_[i], len * sizeof(double));
        }
        beg_[i] = w;
        len_[i] = cap_[i] = o.len_[i];
        w += len;
    }
}

RowStore &RowStore::operator=(const RowStore &o) {
    if (this != &o) *this = RowStore(o);
    return *this;
}

void RowStore::clear() { *this = RowStore(); }

void RowStore::reserve(size_t rows, size_t entries) {
    grow_to(beg_, beg_.size() + rows);
    grow_to(len_, len_.size() + rows);
    grow_to(cap_, cap_.size() + rows);
    grow_to(ind_, ind_.size() + entries);
    grow_to(val_, val_.size() + entries);
}

void RowStore::add_row(const int *ind, const double *val, size_t n, size_t extra) {
    size_t b = ind_.size();
    ind_.resize(b + n + extra);
    val_.resize(b + n + extra);
    std::copy_n(ind, n, ind_.data() + b);
    std::copy_n(val, n, val_.data() + b);
    beg_.push_back(b);
    len_.push_back(as_len(n));
    cap_.push_back(as_len(n + extra));
    live_ += n;
}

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
    for (size_t k = 0; k < w; ++k) mark[(size_t) oi[k]] = -1;
    // The row is the last slot: repeats give their room back at once.
    ind_.resize(b + w + extra);
    val_.resize(b + w + extra);
    beg_.push_back(b);
    len_.push_back(as_len(w));
    cap_.push_back(as_len(w + extra));
    live_ += w;
}

void RowStore::layout(const std::vector<size_t> &count) {
    clear();
    size_t n = count.size();
    beg_.resize(n);
    len_.resize(n);
    cap_.resize(n);
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        beg_[i] = pos;
        len_[i] = 0;
        cap_[i] = as_len(count[i]);
        pos += count[i];
    }
    ind_.resize(pos);
    val_.resize(pos);
}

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
    size_t len = (size_t) len_[i];
    ind_.resize(end + cap);
    val_.resize(end + cap);
    std::copy_n(ind_.data() + b, len, ind_.data() + end);
    std::copy_n(val_.data() + b, len, val_.data() + end);
    beg_[i] = end;
    cap_[i] = as_len(cap);
}

void RowStore::reserve_row(size_t i, size_t more) { make_room(i, (size_t) len_[i] + more); }

void RowStore::append(size_t i, int j, double v) {
    size_t len = (size_t) len_[i];
    make_room(i, len + 1);
    ind_[beg_[i] + len] = j;
    val_[beg_[i] + len] = v;
    len_[i]++;
    live_++;
}

void RowStore::erase(size_t i, size_t pos) {
    size_t b = beg_[i], len = (size_t) len_[i];
    std::copy(ind_.data() + b + pos + 1, ind_.data() + b + len, ind_.data() + b + pos);
    std::copy(val_.data() + b + pos + 1, val_.data() + b + len, val_.data() + b + pos);
    len_[i]--;
    live_--;
}

void RowStore::change_one(size_t i, int j, double v) {
    VecView r = row(i);
    const int *it = std::find(r.ind, r.ind + r.n, j);
    if (it != r.ind + r.n) {
        size_t pos = (size_t) (it - r.ind);
        if (v == 0.0) erase(i, pos);
        else row_val(i)[pos] = v;
    } else if (v != 0.0) {
        append(i, j, v);
    }
}

void RowStore::change_row(size_t i, const int *cols, const double *vals, size_t n, std::vector<int> &mark) {
    auto mark_at = [&](int j) -> int & {
        if ((size_t) j >= mark.size()) mark.resize((size_t) j + 1, -1);
        return mark[(size_t) j];
    };
    // The row's entries, then the columns that join it, each entry's place
    // in `mark` while it is in the row.
    size_t len = (size_t) len_[i];
    if (n < 4 && len < 64) {
        // A few changes of a short row: one at a time.
        for (size_t k = 0; k < n; ++k) change_one(i, cols[k], vals[k]);
        return;
    }
    std::vector<int> ind(ind_.data() + beg_[i], ind_.data() + beg_[i] + len);
    std::vector<double> val(val_.data() + beg_[i], val_.data() + beg_[i] + len);
    std::vector<char> gone(len, 0);
    bool repeats = false;
    for (size_t k = 0; k < len && !repeats; ++k) {
        int &at = mark_at(ind[k]);
        if (at >= 0) repeats = true;
        else at = (int) k;
    }
    if (repeats) {
        // A column held twice: one change at a time, each meeting the
        // column's first entry.
        for (int j : ind) mark_at(j) = -1;
        for (size_t k = 0; k < n; ++k) change_one(i, cols[k], vals[k]);
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        int &at = mark_at(cols[k]);
        if (at >= 0) {
            if (vals[k] == 0.0) {
                gone[(size_t) at] = 1;
                at = -1;
            } else {
                val[(size_t) at] = vals[k];
            }
        } else if (vals[k] != 0.0) {
            at = (int) ind.size();
            ind.push_back(cols[k]);
            val.push_back(vals[k]);
            gone.push_back(0);
        }
    }
    for (int j : ind) mark[(size_t) j] = -1;
    size_t w = 0;
    for (size_t k = 0; k < ind.size(); ++k)
        if (!gone[k]) {
            ind[w] = ind[k];
            val[w] = val[k];
            ++w;
        }
    make_room(i, w);
    std::copy_n(ind.data(), w, ind_.data() + beg_[i]);
    std::copy_n(val.data(), w, val_.data() + beg_[i]);
    live_ = live_ - len + w;
    len_[i] = as_len(w);
}

void RowStore::append_rows(RowStore &&o) {
    if (beg_.empty() && ind_.empty()) {
        std::swap(*this, o);
        o.clear();
        return;
    }
    size_t off = ind_.size();
    move_to_end(ind_, o.ind_);
    move_to_end(val_, o.val_);
    size_t r = beg_.size();
    append_to(beg_, o.beg_.data(), o.beg_.size());
    for (size_t i = r; i < beg_.size(); ++i) beg_[i] += off;
    append_to(len_, o.len_.data(), o.len_.size());
    append_to(cap_, o.cap_.data(), o.cap_.size());
    live_ += o.live_;
    o.clear();
}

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
    if (ind_.size() != live_) {
        // Slots are disjoint, so moving the rows down in pool order never
        // overwrites a row not yet moved.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), (size_t) 0);
        bool sorted = std::is_sorted(beg_.begin(), beg_.end());
        if (!sorted) std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return beg_[a] < beg_[b]; });
        size_t w = 0;
        for (size_t i : order) {
            size_t b = beg_[i], len = (size_t) len_[i];
            if (b != w && len) {
                std::copy_n(ind_.data() + b, len, ind_.data() + w);
                std::copy_n(val_.data() + b, len, val_.data() + w);
            }
            beg_[i] = w;
            cap_[i] = len_[i];
            w += len;
        }
        ind_.resize(w);
        val_.resize(w);
    }
    // Memory beyond the entries goes back (large pools shrink in place).
    ind_.shrink_to_fit();
    val_.shrink_to_fit();
}

void RowStore::compact_if_wasteful() {
    size_t waste = ind_.size() - live_;
    if (waste > 1024 && 2 * waste > live_) compact();
}

}  // namespace ztr
