#pragma once
// Packed bits: 64 bits a word, rows padded to whole words, padding always zero.
// Row XOR, AND-parity and first-set-bit run over whole words; this is where
// the CH-form updates get their speed.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwell/core/result.hpp"

namespace tarnwell {

// Written without bits + 63, which would wrap for counts near 2^64.
inline constexpr std::size_t words_for(uint64_t bits) { return static_cast<std::size_t>((bits >> 6) + ((bits & 63) != 0)); }

class BitVector {
 public:
  BitVector() = default;
  explicit BitVector(uint64_t n) : n_(n), w_(words_for(n), 0) {}

  uint64_t size() const { return n_; }
  std::size_t num_words() const { return w_.size(); }
  uint64_t* words() { return w_.data(); }
  const uint64_t* words() const { return w_.data(); }

  bool get(uint64_t i) const { return (w_[i >> 6] >> (i & 63)) & 1u; }
  void set(uint64_t i, bool b) {
    const uint64_t m = uint64_t{1} << (i & 63);
    w_[i >> 6] = b ? (w_[i >> 6] | m) : (w_[i >> 6] & ~m);
  }
  void flip(uint64_t i) { w_[i >> 6] ^= uint64_t{1} << (i & 63); }
  void clear() { std::fill(w_.begin(), w_.end(), 0); }

  void xor_with(const BitVector& o) {
    for (std::size_t k = 0; k < w_.size(); ++k) w_[k] ^= o.w_[k];
  }
  // Index of the first set bit at or after `from`, or size() when there is none.
  uint64_t first_set(uint64_t from = 0) const { return first_set_in(w_.data(), w_.size(), n_, from); }
  bool any() const {
    for (uint64_t x : w_) if (x) return true;
    return false;
  }
  uint64_t count() const {
    uint64_t c = 0;
    for (uint64_t x : w_) c += static_cast<uint64_t>(std::popcount(x));
    return c;
  }
  friend bool operator==(const BitVector&, const BitVector&) = default;

  static uint64_t first_set_in(const uint64_t* w, std::size_t nw, uint64_t n, uint64_t from) {
    if (from >= n) return n;
    std::size_t k = static_cast<std::size_t>(from >> 6);
    uint64_t x = w[k] & (~uint64_t{0} << (from & 63));
    while (true) {
      if (x) return (static_cast<uint64_t>(k) << 6) + static_cast<uint64_t>(std::countr_zero(x));
      if (++k >= nw) return n;
      x = w[k];
    }
  }

 private:
  uint64_t n_ = 0;
  std::vector<uint64_t> w_;
};

// Row-major square or rectangular bit matrix.
class BitMatrix {
 public:
  BitMatrix() = default;
  BitMatrix(uint64_t rows, uint64_t cols);  // all zero; sizes are overflow-checked
  static BitMatrix identity(uint64_t n);

  uint64_t rows() const { return rows_; }
  uint64_t cols() const { return cols_; }
  std::size_t words_per_row() const { return wpr_; }

  uint64_t* row(uint64_t r) { return w_.data() + r * wpr_; }
  const uint64_t* row(uint64_t r) const { return w_.data() + r * wpr_; }

  bool get(uint64_t r, uint64_t c) const { return (row(r)[c >> 6] >> (c & 63)) & 1u; }
  void set(uint64_t r, uint64_t c, bool b) {
    uint64_t& x = row(r)[c >> 6];
    const uint64_t m = uint64_t{1} << (c & 63);
    x = b ? (x | m) : (x & ~m);
  }
  void flip(uint64_t r, uint64_t c) { row(r)[c >> 6] ^= uint64_t{1} << (c & 63); }

  // Row dst ^= row src of `from` (which may be this matrix).
  void row_xor(uint64_t dst, const BitMatrix& from, uint64_t src) {
    uint64_t* d = row(dst);
    const uint64_t* s = from.row(src);
    for (std::size_t k = 0; k < wpr_; ++k) d[k] ^= s[k];
  }
  // Parity of (row a of this) AND (row b of other).
  bool and_parity(uint64_t a, const BitMatrix& other, uint64_t b) const {
    const uint64_t* x = row(a);
    const uint64_t* y = other.row(b);
    uint64_t acc = 0;
    for (std::size_t k = 0; k < wpr_; ++k) acc ^= x[k] & y[k];
    return std::popcount(acc) & 1;
  }
  // Column dst of this ^= column src of `from` (same number of rows).
  void col_xor(uint64_t dst, const BitMatrix& from, uint64_t src) {
    const std::size_t ds = static_cast<std::size_t>(dst >> 6), ss = static_cast<std::size_t>(src >> 6);
    const unsigned db = dst & 63, sb = src & 63;
    uint64_t* d = w_.data() + ds;
    const uint64_t* s = from.w_.data() + ss;
    for (uint64_t r = 0; r < rows_; ++r, d += wpr_, s += from.wpr_) *d ^= ((*s >> sb) & 1u) << db;
  }
  uint64_t first_set_in_row(uint64_t r, uint64_t from = 0) const {
    return BitVector::first_set_in(row(r), wpr_, cols_, from);
  }

  friend bool operator==(const BitMatrix&, const BitMatrix&) = default;

 private:
  uint64_t rows_ = 0, cols_ = 0;
  std::size_t wpr_ = 0;
  std::vector<uint64_t> w_;
};

}  // namespace tarnwell
