// Folding omega e^(i pi phase/4) U_C U_H (|t> + e^(i pi delta/4)|u>) back into
// one CH-form.
//
// The right multiplications that confine the difference of t and u to the
// pivot qubit are column operations. Applied one by one they cost O(n) strided
// bit flips each, O(n^2) for a resolution; here they run as a single sweep over
// the rows, every row receiving exactly the updates of the sequence in order,
// so the fields come out the same at O(n^2/64) word operations.
#include <bit>
#include <string>

#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {

namespace {

inline uint8_t add8(uint8_t a, unsigned b) { return static_cast<uint8_t>((a + b) & 7u); }

BitVector& sized(BitVector& b, uint64_t n) {
  if (b.size() != n) b = BitVector(n);
  return b;
}

inline bool bit_of(const uint64_t* row, uint64_t j) { return (row[j >> 6] >> (j & 63)) & 1u; }
inline void flip_bit(uint64_t* row, uint64_t j) { row[j >> 6] ^= uint64_t{1} << (j & 63); }

// Parity of row AND mask over the words [lo, hi).
inline unsigned masked_parity(const uint64_t* row, const uint64_t* mask, std::size_t lo, std::size_t hi) {
  uint64_t acc = 0;
  for (std::size_t k = lo; k < hi; ++k) acc ^= row[k] & mask[k];
  return static_cast<unsigned>(std::popcount(acc) & 1);
}
inline void xor_mask(uint64_t* row, const uint64_t* mask, std::size_t lo, std::size_t hi) {
  for (std::size_t k = lo; k < hi; ++k) row[k] ^= mask[k];
}

// The words [lo, hi) outside which `mask` is zero (lo == hi when it is empty).
void word_span(const BitVector& mask, std::size_t& lo, std::size_t& hi) {
  const uint64_t* w = mask.words();
  const std::size_t nw = mask.num_words();
  lo = 0;
  while (lo < nw && w[lo] == 0) ++lo;
  hi = nw;
  while (hi > lo && w[hi - 1] == 0) --hi;
}

}  // namespace

Status ChFormState::resolve_superposition(const BitVector& t, const BitVector& u, uint8_t delta) {
  const uint64_t n = num_qubits;
  const std::size_t nw = s.num_words();
  const uint64_t* tw = t.words();
  const uint64_t* uw = u.words();
  const uint64_t* vw = v.words();

  // Positions where t and u differ, split by the Hadamard layer: V0 outside
  // it, V1 inside. t or u may be this form's own `s`; both are read in full
  // before `s` changes.
  thread_local BitVector v0_buf, v1_buf;
  BitVector& a_mask = sized(v0_buf, n);
  BitVector& b_mask = sized(v1_buf, n);
  uint64_t* aw = a_mask.words();
  uint64_t* bw = b_mask.words();
  bool differ = false;
  for (std::size_t k = 0; k < nw; ++k) {
    const uint64_t d = tw[k] ^ uw[k];
    aw[k] = d & ~vw[k];
    bw[k] = d & vw[k];
    differ |= d != 0;
  }

  if (!differ) {
    switch (delta) {
      case 0: break;
      case 2: phase = add8(phase, 1); break;
      case 6: phase = add8(phase, 7); break;
      case 4: internal_error("Inconsistent state: superposition with -1 coefficient.");
      default: internal_error(kUnreachable);
    }
    if (&t != &s) s = t;
    return {};
  }

  // Pivot and the masks of the partner qubits. With V0 non-empty the pivot is
  // its first element, CX(q, k) for the rest of V0 (mask A) and CZ(q, k) for
  // all of V1 (mask B); otherwise it is the first element of V1 and CX(k, q)
  // for the rest of V1 (mask A).
  const uint64_t q0 = a_mask.first_set();
  const bool pivot_outside = q0 < n;
  const uint64_t q = pivot_outside ? q0 : b_mask.first_set();
  const bool tq = t.get(q);
  const bool vq = v.get(q);
  const bool do_s = delta == 2 || delta == 6;

  BitVector& partners = pivot_outside ? a_mask : b_mask;
  partners.flip(q);
  std::size_t alo, ahi, blo = 0, bhi = 0;
  word_span(partners, alo, ahi);
  if (pivot_outside) word_span(b_mask, blo, bhi);
  const uint64_t* pa = partners.words();
  const uint64_t* pb = b_mask.words();

  if (alo < ahi || blo < bhi || do_s) {
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t* g = G.row(i);
      uint64_t* f = F.row(i);
      uint64_t* m = M.row(i);
      if (pivot_outside) {
        if (alo < ahi) {
          // CX(q, k), k in A: column q of G and M collects columns k; columns k
          // of F take column q of F.
          if (masked_parity(g, pa, alo, ahi)) flip_bit(g, q);
          if (bit_of(f, q)) xor_mask(f, pa, alo, ahi);
          if (masked_parity(m, pa, alo, ahi)) flip_bit(m, q);
        }
        if (blo < bhi) {
          // CZ(q, k), k in B: columns of F in B are untouched by the CXs above.
          const unsigned pf = masked_parity(f, pb, blo, bhi);
          if (pf) flip_bit(m, q);
          if (bit_of(f, q)) {
            xor_mask(m, pb, blo, bhi);
            if (pf) gamma[i] ^= 4;
          }
        }
      } else if (alo < ahi) {
        // CX(k, q), k in A.
        if (bit_of(g, q)) xor_mask(g, pa, alo, ahi);
        if (masked_parity(f, pa, alo, ahi)) flip_bit(f, q);
        if (bit_of(m, q)) xor_mask(m, pa, alo, ahi);
      }
      if (do_s && bit_of(f, q)) {
        // S on q: column q of M ^= column q of F, gamma + 6 where F[i][q].
        flip_bit(m, q);
        gamma[i] = add8(gamma[i], 6);
      }
    }
  }

  // The new basis string is the term whose pivot bit is 0.
  const BitVector& base = tq ? u : t;
  if (&base != &s) s = base;

  // Pivot bit, Hadamard layer and phase by (t_q, delta, v_q on entry).
  bool new_s = false;
  unsigned dphase = 0;
  switch (delta) {
    case 0:
      new_s = false;
      v.set(q, !vq);
      break;
    case 4:
      new_s = true;
      v.set(q, !vq);
      dphase = tq ? 4 : 0;
      break;
    case 2:
      v.set(q, true);
      if (!tq) {
        new_s = vq;
        dphase = vq ? 1 : 0;
      } else {
        new_s = !vq;
        dphase = vq ? 1 : 2;
      }
      break;
    case 6:
      v.set(q, true);
      if (!tq) {
        new_s = !vq;
        dphase = vq ? 7 : 0;
      } else {
        new_s = vq;
        dphase = vq ? 7 : 6;
      }
      break;
    default:
      internal_error(kUnreachable);
  }
  s.set(q, new_s);
  phase = add8(phase, dphase);
  return {};
}

}  // namespace tarnwell
