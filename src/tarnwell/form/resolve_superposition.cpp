// Folding omega e^(i pi phase/4) U_C U_H (|t> + e^(i pi delta/4)|u>) back into
// one CH-form.
//
// The right multiplications that confine the difference of t and u to the
// pivot qubit are column operations. Applied one by one they cost O(n) strided
// bit flips each, O(n^2) for a resolution; here they run as a single sweep over
// the rows, every row receiving exactly the updates of the sequence in order,
// so the fields come out the same at O(n^2/64) word operations.
#include <algorithm>
#include <bit>
#include <string>

#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/form_detail.hpp"

namespace tarnwell {

using detail::add8;
using detail::sized;

namespace {



// The words [lo, hi) outside which `mask` is zero (lo == hi when it is empty).
void word_span(const BitVector& mask, std::size_t& lo, std::size_t& hi) {
  const uint64_t* w = mask.words();
  const std::size_t nw = mask.num_words();
  lo = 0;
  while (lo < nw && w[lo] == 0) ++lo;
  hi = nw;
  while (hi > lo && w[hi - 1] == 0) --hi;
}

// The right multiplications of one resolution as a single pass over the rows.
// Each row is done branch-free: its own bits decide which masks it takes, and
// the parities are gathered in the same word loop that applies them. A, B and
// {q} are pairwise disjoint, so reading and writing inside one word loop sees
// the same values as the sequence of column updates does.
struct Sweep {
  uint64_t* g0;
  uint64_t* f0;
  uint64_t* m0;
  uint8_t* gamma;
  const uint64_t* a;  // partners of CX
  const uint64_t* b;  // partners of CZ (pivot outside the layer only)
  uint64_t n;
  std::size_t wpr, lo, hi;
  uint64_t q;
  bool do_s;
};

// S on q for one row: column q of M ^= column q of F, gamma + 6 where F[i][q].
inline void right_s_row(uint64_t* __restrict m, const uint64_t* __restrict f, uint8_t& gamma, std::size_t qw,
                        uint64_t qbit) {
  const uint64_t fq = f[qw] & qbit;
  m[qw] ^= fq;
  gamma = add8(gamma, fq ? 6u : 0u);
}

// Pivot q outside the Hadamard layer. CX(q, k) for k in A: column q of G and
// of M collects columns k, columns k of F take column q of F. CZ(q, k) for k
// in B: column q of M collects columns k of F, columns k of M take column q of
// F, and gamma + 4 where F[i][q] and an odd number of F[i][k] are set.
template <bool kOneWord>
void sweep_pivot_outside(const Sweep w) {
  // Everything is read into locals: the byte-wide gamma stores may alias any
  // object, and would otherwise force reloads of the sweep's parameters.
  const std::size_t qw = static_cast<std::size_t>(w.q >> 6);
  const unsigned qb = static_cast<unsigned>(w.q & 63);
  const uint64_t* __restrict pa = w.a;
  const uint64_t* __restrict pb = w.b;
  uint8_t* __restrict gamma = w.gamma;
  const uint64_t n = w.n;
  const std::size_t wpr = w.wpr, lo = w.lo, hi = kOneWord ? w.lo + 1 : w.hi;
  const bool do_s = w.do_s;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t* __restrict g = w.g0 + i * wpr;
    uint64_t* __restrict f = w.f0 + i * wpr;
    uint64_t* __restrict m = w.m0 + i * wpr;
    const uint64_t fq = 0 - ((f[qw] >> qb) & 1u);
    uint64_t acc_g = 0, acc_m = 0, acc_f = 0;
    for (std::size_t k = lo; k < hi; ++k) {
      const uint64_t ak = pa[k], bk = pb[k];
      acc_g ^= g[k] & ak;
      acc_m ^= m[k] & ak;
      acc_f ^= f[k] & bk;
      f[k] ^= ak & fq;
      m[k] ^= bk & fq;
    }
    const uint64_t pg = static_cast<uint64_t>(std::popcount(acc_g) & 1);
    const uint64_t pm = static_cast<uint64_t>(std::popcount(acc_m) & 1);
    const uint64_t pf = static_cast<uint64_t>(std::popcount(acc_f) & 1);
    g[qw] ^= pg << qb;
    m[qw] ^= (pm ^ pf) << qb;
    gamma[i] ^= static_cast<uint8_t>(4u & fq & (0 - pf));
    if (do_s) right_s_row(m, f, gamma[i], qw, uint64_t{1} << qb);
  }
}

// Pivot q inside the layer. CX(k, q) for k in A: columns k of G and M take
// column q, column q of F collects columns k.
template <bool kOneWord>
void sweep_pivot_inside(const Sweep w) {
  const std::size_t qw = static_cast<std::size_t>(w.q >> 6);
  const unsigned qb = static_cast<unsigned>(w.q & 63);
  const uint64_t* __restrict pa = w.a;
  uint8_t* __restrict gamma = w.gamma;
  const uint64_t n = w.n;
  const std::size_t wpr = w.wpr, lo = w.lo, hi = kOneWord ? w.lo + 1 : w.hi;
  const bool do_s = w.do_s;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t* __restrict g = w.g0 + i * wpr;
    uint64_t* __restrict f = w.f0 + i * wpr;
    uint64_t* __restrict m = w.m0 + i * wpr;
    const uint64_t gq = 0 - ((g[qw] >> qb) & 1u);
    const uint64_t mq = 0 - ((m[qw] >> qb) & 1u);
    uint64_t acc_f = 0;
    for (std::size_t k = lo; k < hi; ++k) {
      const uint64_t ak = pa[k];
      acc_f ^= f[k] & ak;
      g[k] ^= ak & gq;
      m[k] ^= ak & mq;
    }
    f[qw] ^= static_cast<uint64_t>(std::popcount(acc_f) & 1) << qb;
    if (do_s) right_s_row(m, f, gamma[i], qw, uint64_t{1} << qb);
  }
}

}  // namespace

Status ChFormState::resolve_superposition(const BitVector& t, const BitVector& u, uint8_t delta) {
  const uint64_t n = num_qubits;
  if (t.size() != n || u.size() != n) internal_error("superposition terms do not match the qubit count");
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

  if (alo < ahi || blo < bhi || do_s) {
    const std::size_t lo = alo < ahi ? (blo < bhi ? std::min(alo, blo) : alo) : blo;
    const std::size_t hi = alo < ahi ? (blo < bhi ? std::max(ahi, bhi) : ahi) : bhi;
    Sweep sw{G.row(0), F.row(0),      M.row(0), gamma.data(), partners.words(), b_mask.words(),
             n,        G.words_per_row(), lo,   hi,           q,                do_s};
    // Forms of up to 64 qubits have one-word rows; a fixed trip count lets
    // the compiler drop the loop around them.
    const bool one = hi == lo + 1;
    if (pivot_outside) {
      one ? sweep_pivot_outside<true>(sw) : sweep_pivot_outside<false>(sw);
    } else {
      one ? sweep_pivot_inside<true>(sw) : sweep_pivot_inside<false>(sw);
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
