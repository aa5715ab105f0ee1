#include "tarnwell/core/bits.hpp"

#include <string>

namespace tarnwell {

BitVector BitVector::without(uint64_t q) const {
  BitVector r(n_ - 1);
  for (uint64_t i = 0, j = 0; i < n_; ++i) {
    if (i == q) continue;
    if (get(i)) r.set(j, true);
    ++j;
  }
  return r;
}

BitMatrix::BitMatrix(uint64_t rows, uint64_t cols) : rows_(rows), cols_(cols), wpr_(words_for(cols)) {
  uint64_t total = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(wpr_), rows, &total) || total > (uint64_t{1} << 58)) {
    internal_error("bit matrix of " + std::to_string(rows) + "x" + std::to_string(cols) +
                   " bits cannot be laid out");
  }
  w_.assign(static_cast<std::size_t>(total), 0);
}

BitMatrix BitMatrix::identity(uint64_t n) {
  BitMatrix m(n, n);
  for (uint64_t i = 0; i < n; ++i) m.set(i, i, true);
  return m;
}

BitMatrix BitMatrix::without(uint64_t q) const {
  BitMatrix r(rows_ - 1, cols_ - 1);
  for (uint64_t i = 0, ri = 0; i < rows_; ++i) {
    if (i == q) continue;
    for (uint64_t c = first_set_in_row(i); c < cols_; c = first_set_in_row(i, c + 1)) {
      if (c != q) r.set(ri, c < q ? c : c - 1, true);
    }
    ++ri;
  }
  return r;
}

void BitMatrix::place(const BitMatrix& src, uint64_t r0, uint64_t c0) {
  for (uint64_t i = 0; i < src.rows(); ++i) {
    for (uint64_t c = src.first_set_in_row(i); c < src.cols(); c = src.first_set_in_row(i, c + 1)) {
      set(r0 + i, c0 + c, true);
    }
  }
}

}  // namespace tarnwell
