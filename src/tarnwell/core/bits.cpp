/*
 * Lays out zero-filled bit matrices, refuses sizes that cannot be laid out, and builds identity
 * matrices from a fresh zero matrix.
 */
#include "tarnwell/core/bits.hpp"

#include <string>

namespace tarnwell {

BitMatrix::BitMatrix(uint64_t rows, uint64_t cols) : rows_(rows), cols_(cols), wpr_(words_for(cols)) {
  uint64_t total = 0;
  // Rows times words a row must not wrap, and at most 2^58 words (2^61 bytes) are laid out.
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

}  // namespace tarnwell
