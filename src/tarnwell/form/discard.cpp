// Removing a qubit that is in |0>.
//
// The qubit is first checked to be |0> (Z determined with outcome 0); anything
// else is refused before the form changes. The rewriting below then brings the
// qubit to v_q = s_q = 0 with row and column q of G the unit vector, where it
// factors out of U_C and can be cut away.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {
namespace {

void must(const Status& st) {
  if (!st) internal_error(std::string(kUnreachable) + ": " + st.error().debug_string());
}

[[noreturn]] void not_zero_state(uint64_t q) {
  // The qubit was checked to be |0>; only a broken form gets here.
  internal_error(std::string(kUnreachable) + ": " + ChFormError::cannot_discard_qubit(q).to_string());
}

// Smallest index i (skipping `skip`, starting at `from`) with v_i = 0 and
// s_i = want_s, or n.
uint64_t find_plain(const BitVector& v, const BitVector& s, bool want_s, uint64_t from, uint64_t skip) {
  const std::size_t nw = v.num_words();
  const uint64_t n = v.size();
  for (std::size_t k = static_cast<std::size_t>(from >> 6); k < nw; ++k) {
    uint64_t x = ~v.words()[k] & (want_s ? s.words()[k] : ~s.words()[k]);
    if (k == (from >> 6)) x &= ~uint64_t{0} << (from & 63);
    if ((skip >> 6) == k) x &= ~(uint64_t{1} << (skip & 63));
    if (x) {
      const uint64_t i = (static_cast<uint64_t>(k) << 6) + static_cast<uint64_t>(std::countr_zero(x));
      return i < n ? i : n;
    }
  }
  return n;
}

// dst = src without bit q, the bits above q moving down by one. dst has
// dst_words words (enough for one bit fewer than src); src's padding is zero.
void remove_bit(const uint64_t* src, std::size_t src_words, uint64_t* dst, std::size_t dst_words, uint64_t q) {
  const std::size_t kq = static_cast<std::size_t>(q >> 6);
  const uint64_t low = (uint64_t{1} << (q & 63)) - 1;
  for (std::size_t k = 0; k < dst_words; ++k) {
    const uint64_t next = k + 1 < src_words ? src[k + 1] << 63 : 0;
    if (k < kq) {
      dst[k] = src[k];
    } else if (k == kq) {
      dst[k] = (src[k] & low) | ((src[k] >> 1) & ~low) | next;
    } else {
      dst[k] = (src[k] >> 1) | next;
    }
  }
}

// The matrix without row q and column q, a word at a time.
BitMatrix remove_row_and_column(const BitMatrix& m, uint64_t q) {
  BitMatrix r(m.rows() - 1, m.cols() - 1);
  for (uint64_t i = 0, ri = 0; i < m.rows(); ++i) {
    if (i == q) continue;
    remove_bit(m.row(i), m.words_per_row(), r.row(ri), r.words_per_row(), q);
    ++ri;
  }
  return r;
}

BitVector remove_element(const BitVector& v, uint64_t q) {
  BitVector r(v.size() - 1);
  remove_bit(v.words(), v.num_words(), r.words(), r.num_words(), q);
  return r;
}

}  // namespace

Status ChFormState::discard(uint64_t q) {
  const uint64_t n = num_qubits;
  if (q >= n) return std::unexpected(ChFormError::qubit_index_out_of_bounds(q, n));
  const auto outcome = deterministic_outcome(q);
  if (!outcome) return std::unexpected(outcome.error());
  if (!outcome->has_value() || **outcome) return std::unexpected(ChFormError::cannot_discard_qubit(q));

  // v_q = s_q = 0, by exchanging q with a qubit that has both zero.
  if (v.get(q) || s.get(q)) {
    uint64_t i = find_plain(v, s, false, 0, q);
    if (i == n) {
      // No such qubit: make one from the first two with v = 0, s = 1.
      const uint64_t j = find_plain(v, s, true, 0, n);
      if (j == n) not_zero_state(q);
      i = find_plain(v, s, true, j + 1, n);
      if (i == n) not_zero_state(q);
      must(right_multiply_cx(j, i));
      s.set(i, false);
    }
    if (i != q) {
      must(right_multiply_cx(i, q));
      must(right_multiply_cx(q, i));
      must(right_multiply_cx(i, q));
      const bool vi = v.get(i), si = s.get(i);
      v.set(i, v.get(q));
      s.set(i, s.get(q));
      v.set(q, vi);
      s.set(q, si);
    }
  }

  // G[q][q] = 1; qubit q enters U_C as |0>, so the column addition needs no
  // compensation.
  if (!G.get(q, q)) {
    uint64_t i = G.first_set_in_row(q);
    if (i == n) internal_error(std::string(kUnreachable) + ": Cannot zero G row due to G matrix state.");
    must(right_multiply_cx(q, i));
  }

  // Column q of G outside row q: CX(q, i) leaves the state alone while q is |0>.
  for (uint64_t i = 0; i < n; ++i) {
    if (i != q && G.get(i, q)) must(apply_cx(q, i));
  }

  // Row q of G outside column q. The s_i of the cleared columns have even
  // parity (the outcome is 0), so s_q stays 0.
  for (uint64_t i = G.first_set_in_row(q); i < n; i = G.first_set_in_row(q, i + 1)) {
    if (i == q) continue;
    if (v.get(i)) not_zero_state(q);
    must(right_multiply_cx(i, q));
  }

  G = remove_row_and_column(G, q);
  F = remove_row_and_column(F, q);
  M = remove_row_and_column(M, q);
  gamma.erase(gamma.begin() + static_cast<std::ptrdiff_t>(q));
  v = remove_element(v, q);
  s = remove_element(s, q);
  num_qubits = n - 1;
  return {};
}

}  // namespace tarnwell
