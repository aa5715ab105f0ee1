// Tensor product of two CH-forms: self on the low qubits, other above it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {
namespace {

// dst |= src shifted up by `offset` bits; `src` holds `src_words` words, and
// dst has room for every shifted bit (padding bits of src are zero).
void or_shifted(uint64_t* dst, std::size_t dst_words, const uint64_t* src, std::size_t src_words, uint64_t offset) {
  const std::size_t w = static_cast<std::size_t>(offset >> 6);
  const unsigned b = offset & 63;
  for (std::size_t k = 0; k < src_words; ++k) {
    const uint64_t x = src[k];
    if (!x) continue;
    dst[w + k] |= x << b;
    if (b && w + k + 1 < dst_words) dst[w + k + 1] |= x >> (64 - b);
  }
}

// Block-diagonal matrix with `lo` in the top-left and `hi` in the bottom-right.
BitMatrix block_diagonal(const BitMatrix& lo, const BitMatrix& hi) {
  const uint64_t a = lo.rows(), n = a + hi.rows();
  BitMatrix r(n, n);
  const std::size_t nw = r.words_per_row();
  for (uint64_t i = 0; i < a; ++i) or_shifted(r.row(i), nw, lo.row(i), lo.words_per_row(), 0);
  for (uint64_t i = 0; i < hi.rows(); ++i) or_shifted(r.row(a + i), nw, hi.row(i), hi.words_per_row(), a);
  return r;
}

BitVector concat(const BitVector& lo, const BitVector& hi) {
  BitVector r(lo.size() + hi.size());
  or_shifted(r.words(), r.num_words(), lo.words(), lo.num_words(), 0);
  or_shifted(r.words(), r.num_words(), hi.words(), hi.num_words(), lo.size());
  return r;
}

}  // namespace

Result<ChFormState> ChFormState::kron(const ChFormState& other) const {
  const uint64_t n = num_qubits + other.num_qubits;
  if (n == 0) return std::unexpected(ChFormError::invalid_num_qubits(0));

  ChFormState r;
  r.num_qubits = n;
  r.G = block_diagonal(G, other.G);
  r.F = block_diagonal(F, other.F);
  r.M = block_diagonal(M, other.M);
  r.gamma.reserve(static_cast<std::size_t>(n));
  r.gamma.assign(gamma.begin(), gamma.end());
  r.gamma.insert(r.gamma.end(), other.gamma.begin(), other.gamma.end());
  r.v = concat(v, other.v);
  r.s = concat(s, other.s);
  r.set_global_phase(cmul(omega, other.omega));
  r.phase = static_cast<uint8_t>((phase + other.phase) & 7);
  return r;
}

void ChFormState::set_global_phase(Complex w) {
  const double d = std::fabs((w.re * w.re + w.im * w.im) - 1.0);
  if (d > 1e-8) internal_error("Global phase must be a unit complex number.");
  omega = w;
}

}  // namespace tarnwell
