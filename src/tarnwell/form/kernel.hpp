#pragma once
// The CH-form updates, written once. Every public gate, projection and the
// inner product's recorded elimination run through these functions.
//
// Layout. G, F and M are row-major (the public fields): row p of each is a
// run of W words. What is cheap and what is dear follows from that:
//   - left multiplications (S, Sdg, X, CX, CZ) touch one or two rows: O(W)
//     word operations, with the parities of CX and X gathered in the same
//     pass;
//   - a run of CX with one control (or CZ with one first operand) keeps the
//     control's rows in registers while the targets stream past;
//   - the Hadamard's resolution right-multiplies U_C, which acts on columns:
//     resolve_sweep gathers all of its column updates into one pass over the
//     rows, each row loaded and stored once and updated with masks. That pass
//     is O(n W) words whatever the number of partners, and with three
//     parities a row it is the dear part of a Hadamard (and of a random
//     projection);
//   - a run of Hadamards (the end of the inner product's elimination) may go
//     to a transposed copy instead, built for the run and folded back after
//     it (hadamards_by_columns): there a column update is O(W) words a
//     partner and reading row q is the dear part. That pays only where most
//     Hadamards of the run resolve with partners; hadamard_run chooses the
//     route from the form at hand.
// NW is the row width in words when it is small enough to be a compile-time
// constant (by_width picks it), or 0 for a width known only at run time; a
// fixed width lets the compiler hold one-word rows, and the rows of a CX or
// CZ run's first operand, in registers.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarnwell/core/bits.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/pauli_projection.hpp"

namespace tarnwell::detail {

// Phases are eighths of a turn, kept in 0..7.
inline uint8_t add8(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b) & 7u); }

// Per-thread scratch vectors are reused across calls and reallocated only when
// the qubit count changes; callers overwrite every word before reading it.
inline BitVector& sized(BitVector& b, uint64_t n) {
  if (b.size() != n) b = BitVector(n);
  return b;
}

inline unsigned parity(uint64_t x) { return static_cast<unsigned>(std::popcount(x) & 1); }
// The number of set bits, in word operations: without a population count
// instruction in the target, std::popcount is a library call.
inline unsigned count_bits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}
inline bool bit_of(const uint64_t* w, uint64_t j) { return (w[j >> 6] >> (j & 63)) & 1u; }
inline void flip_bit(uint64_t* w, uint64_t j) { w[j >> 6] ^= uint64_t{1} << (j & 63); }

// Two masks of W words each for the resolution: on the stack up to 64 words
// a row, in a per-thread buffer beyond.
class MaskBuffer {
 public:
  explicit MaskBuffer(std::size_t nw) {
    if (nw <= kStackWords) {
      data_ = stack_;
    } else {
      thread_local std::vector<uint64_t> heap;
      if (heap.size() < 2 * nw) heap.resize(2 * nw);
      data_ = heap.data();
    }
  }
  uint64_t* data() { return data_; }

 private:
  static constexpr std::size_t kStackWords = 64;
  uint64_t stack_[2 * kStackWords];
  uint64_t* data_;
};

// The form's storage, held in locals so that byte stores into gamma do not
// force the matrix pointers to be reloaded.
template <std::size_t NW>
struct View {
  std::size_t nw_rt;
  uint64_t nq;
  uint64_t* g0;
  uint64_t* f0;
  uint64_t* m0;
  uint8_t* gam;
  uint64_t* v;
  uint64_t* s;
  uint8_t* phase;
  uint64_t* pa;  // the resolution's masks, W words each (null when unused)
  uint64_t* pb;

  explicit View(ChFormState& st, uint64_t* masks = nullptr)
      : nw_rt(st.s.num_words()),
        nq(st.num_qubits),
        g0(st.G.row(0)),
        f0(st.F.row(0)),
        m0(st.M.row(0)),
        gam(st.gamma.data()),
        v(st.v.words()),
        s(st.s.words()),
        phase(&st.phase),
        pa(masks),
        pb(masks ? masks + nw_rt : nullptr) {}

  // The basis string, layer and phase of a form held without its matrices
  // (pulled_form.hpp), for the parts of a resolution that read nothing else.
  View(std::size_t nw, uint64_t n, uint64_t* v_words, uint64_t* s_words, uint8_t* phase_byte, uint64_t* masks)
      : nw_rt(nw),
        nq(n),
        g0(nullptr),
        f0(nullptr),
        m0(nullptr),
        gam(nullptr),
        v(v_words),
        s(s_words),
        phase(phase_byte),
        pa(masks),
        pb(masks + nw) {}

  std::size_t W() const { return NW ? NW : nw_rt; }
  uint64_t* G(uint64_t i) const { return g0 + i * W(); }
  uint64_t* F(uint64_t i) const { return f0 + i * W(); }
  uint64_t* M(uint64_t i) const { return m0 + i * W(); }
};

// ---- Paulis pulled through a form --------------------------------------------

// Two rows of scratch for a Pauli's X and Z bits: on the stack for a fixed
// width, or up to 64 words, on the heap beyond.
template <std::size_t NW>
class PauliRows {
 public:
  explicit PauliRows(std::size_t nw) {
    if constexpr (NW == 0) {
      if (nw > kStack) {
        heap_.resize(2 * nw);
        x = heap_.data();
        z = heap_.data() + nw;
      }
    }
  }
  PauliRows(const PauliRows&) = delete;
  PauliRows& operator=(const PauliRows&) = delete;

 private:
  static constexpr std::size_t kStack = NW ? NW : 64;
  uint64_t x_[kStack], z_[kStack];
  std::vector<uint64_t> heap_;

 public:
  uint64_t* x = x_;
  uint64_t* z = z_;
};

// i^e X^a Z^b := U_H^-1 (i^e X^a Z^b) U_H: X and Z trade places inside the
// layer v, at (-1)^(a b) there. Returns the new e (0..3).
template <std::size_t NW>
inline unsigned through_layer(std::size_t nw, const uint64_t* v, unsigned e, uint64_t* a, uint64_t* b) {
  const std::size_t W = NW ? NW : nw;
  uint64_t sign = 0;
  for (std::size_t k = 0; k < W; ++k) {
    const uint64_t x = a[k], z = b[k];
    sign ^= x & z & v[k];
    a[k] = (x & ~v[k]) | (z & v[k]);
    b[k] = (z & ~v[k]) | (x & v[k]);
  }
  return (e + 2u * parity(sign)) & 3u;
}

// How P acts on omega e^(i pi phase/4) U_C U_H |s> when P U_C U_H = U_C U_H
// i^e X^a Z^b: a sign and a flip of s, written to u.
template <std::size_t NW>
inline PauliAction action_on_basis(std::size_t nw, const uint64_t* s, unsigned e, const uint64_t* a,
                                   const uint64_t* b, uint64_t* u) {
  const std::size_t W = NW ? NW : nw;
  uint64_t sign = 0, flip = 0;
  for (std::size_t k = 0; k < W; ++k) {
    sign ^= b[k] & s[k];
    flip |= a[k];
    u[k] = s[k] ^ a[k];
  }
  e += 2u * parity(sign);
  PauliAction out;
  out.delta0 = static_cast<uint8_t>((2u * e) & 7u);
  if (flip) {
    out.random = true;
    return out;
  }
  if (e & 1u) internal_error("A Hermitian Pauli has an imaginary eigenvalue.");
  out.minus_one = (e & 3u) == 2u;
  return out;
}

// Calls fn with the word count as a compile-time constant up to 512 qubits:
// with the width fixed, the row loops unroll and need no run-time checks,
// which at 257 to 512 qubits saves about a quarter of an inner product's
// instructions.
template <class Fn>
void by_width(std::size_t nw, Fn&& fn) {
  switch (nw) {
    case 1: fn(std::integral_constant<std::size_t, 1>{}); break;
    case 2: fn(std::integral_constant<std::size_t, 2>{}); break;
    case 3: fn(std::integral_constant<std::size_t, 3>{}); break;
    case 4: fn(std::integral_constant<std::size_t, 4>{}); break;
    case 5: fn(std::integral_constant<std::size_t, 5>{}); break;
    case 6: fn(std::integral_constant<std::size_t, 6>{}); break;
    case 7: fn(std::integral_constant<std::size_t, 7>{}); break;
    case 8: fn(std::integral_constant<std::size_t, 8>{}); break;
    default: fn(std::integral_constant<std::size_t, 0>{}); break;
  }
}

// ---- left multiplications (state := gate . state) --------------------------

// S (dgamma 6) or Sdg (dgamma 2) on q: row q of M takes row q of G.
template <std::size_t NW>
void left_s(const View<NW>& vw, uint64_t q, unsigned dgamma) {
  uint64_t* m = vw.M(q);
  const uint64_t* g = vw.G(q);
  for (std::size_t w = 0; w < vw.W(); ++w) m[w] ^= g[w];
  vw.gam[q] = add8(vw.gam[q], dgamma);
}

// X on q: s flips by F_q outside the Hadamard layer and by M_q inside it; the
// sign is M.s outside the layer and F.(M xor s) inside it.
template <std::size_t NW>
void left_x(const View<NW>& vw, uint64_t q) {
  const uint64_t* f = vw.F(q);
  const uint64_t* m = vw.M(q);
  uint64_t acc = 0;
  for (std::size_t w = 0; w < vw.W(); ++w) {
    const uint64_t vk = vw.v[w], sk = vw.s[w], fk = f[w], mk = m[w];
    acc ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    vw.s[w] = sk ^ ((fk & ~vk) | (mk & vk));
  }
  *vw.phase = add8(*vw.phase, 4u * parity(acc) + vw.gam[q]);
}

// CX(c, target(0)), CX(c, target(1)), ... in order. Within such a run only
// the control's F and M rows and its gamma change, so with a fixed width and
// HOLD they stay in registers; otherwise the same code works on them in
// memory. HOLD pays for runs; for a single gate the copies in and out cost
// more than they save once rows are wider than two words.
template <bool HOLD, std::size_t NW, class Target>
void cx_run(const View<NW>& vw, uint64_t c, std::size_t count, Target target) {
  const std::size_t W = vw.W();
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t gl[L], fl[L], ml[L];
  const uint64_t* gc = vw.G(c);
  uint64_t* fc = vw.F(c);
  uint64_t* mc = vw.M(c);
  if constexpr (NW != 0 && HOLD) {
    for (std::size_t w = 0; w < NW; ++w) {
      gl[w] = gc[w];
      fl[w] = fc[w];
      ml[w] = mc[w];
    }
    gc = gl;
    fc = fl;
    mc = ml;
  }
  // Each gate adds 4 (M_c . F_t) to gamma_c; only the sum's parity counts,
  // so the products are gathered in one word and counted once.
  unsigned gam = vw.gam[c];
  uint64_t acc = 0;
  for (std::size_t x = 0; x < count; ++x) {
    const uint64_t t = target(x);
    uint64_t* gt = vw.G(t);
    const uint64_t* ft = vw.F(t);
    const uint64_t* mt = vw.M(t);
    gam += vw.gam[t];
    for (std::size_t w = 0; w < W; ++w) {
      acc ^= mc[w] & ft[w];
      gt[w] ^= gc[w];
      fc[w] ^= ft[w];
      mc[w] ^= mt[w];
    }
  }
  gam += 4u * parity(acc);
  if constexpr (NW != 0 && HOLD) {
    uint64_t* fm = vw.F(c);
    uint64_t* mm = vw.M(c);
    for (std::size_t w = 0; w < NW; ++w) {
      fm[w] = fl[w];
      mm[w] = ml[w];
    }
  }
  vw.gam[c] = static_cast<uint8_t>(gam & 7u);
}

// CZ(a, target(0)), CZ(a, target(1)), ...: G does not change under CZ, so
// row a of M collects the rows b of G and every row b of M takes row a of G.
// HOLD as for cx_run.
template <bool HOLD, std::size_t NW, class Target>
void cz_run(const View<NW>& vw, uint64_t a, std::size_t count, Target target) {
  const std::size_t W = vw.W();
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t gl[L], ml[L];
  const uint64_t* ga = vw.G(a);
  uint64_t* ma = vw.M(a);
  if constexpr (NW != 0 && HOLD) {
    for (std::size_t w = 0; w < NW; ++w) {
      gl[w] = ga[w];
      ml[w] = ma[w];
    }
    ga = gl;
    ma = ml;
  }
  for (std::size_t x = 0; x < count; ++x) {
    const uint64_t b = target(x);
    const uint64_t* gb = vw.G(b);
    uint64_t* mb = vw.M(b);
    for (std::size_t w = 0; w < W; ++w) {
      ma[w] ^= gb[w];
      mb[w] ^= ga[w];
    }
  }
  if constexpr (NW != 0 && HOLD) {
    uint64_t* mm = vw.M(a);
    for (std::size_t w = 0; w < NW; ++w) mm[w] = ml[w];
  }
}

// ---- superposition resolution ------------------------------------------------

// The right multiplications of a resolution with pivot p, one sweep over the
// rows. MODE bit 1: CX(p, k) for k in pa; bit 2: CZ(p, k) for k in pb (both
// for a pivot outside the Hadamard layer); bit 4: CX(k, p) for k in pb (a
// pivot inside it). Then S on p if DO_S. The partner sets and {p} are
// disjoint, so each row can take all updates at once: it is loaded once,
// updated with masks instead of branches (its deciding bits are random), and
// stored once. One-word rows are held in registers; wider rows are updated in
// place (copied into local arrays they would sit in memory anyway, bit p's
// word being indexed at run time). With ONE, the partners lie in word `lo`
// alone, and only that word of a row (with bit p) is read: a projection onto
// Z_q often has its partners in one word, row q of G being zero elsewhere.
template <std::size_t NW, int MODE, bool DO_S, bool ONE>
void resolve_sweep(const View<NW>& vw, uint64_t p, std::size_t lo) {
  if constexpr (MODE == 0) {
    // S alone touches one word of each row of F and M.
    const std::size_t pw = static_cast<std::size_t>(p >> 6);
    const unsigned pbit = p & 63;
    for (uint64_t i = 0; i < vw.nq; ++i) {
      const uint64_t fs = (vw.F(i)[pw] >> pbit) & 1;
      vw.M(i)[pw] ^= fs << pbit;
      vw.gam[i] = add8(vw.gam[i], 6u * static_cast<unsigned>(fs));
    }
    return;
  }
  const std::size_t W = vw.W();
  const std::size_t pw = NW == 1 ? 0 : static_cast<std::size_t>(p >> 6);
  const unsigned pbit = p & 63;
  constexpr bool HOLD = NW == 1;
  const std::size_t w0 = ONE ? lo : 0;
  const std::size_t w1 = ONE ? lo + 1 : W;
  // The masks and the view's fields are read into locals: a row store could
  // alias them as far as the compiler knows, and force reloads in every row.
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t mal[L], mbl[L];
  if constexpr (NW != 0) {
    for (std::size_t w = 0; w < NW; ++w) {
      mal[w] = vw.pa[w];
      mbl[w] = vw.pb[w];
    }
  }
  const uint64_t* const ma = NW ? mal : vw.pa;
  const uint64_t* const mb = NW ? mbl : vw.pb;
  const uint64_t nq = vw.nq;
  uint64_t* const g0 = vw.g0;
  uint64_t* const f0 = vw.f0;
  uint64_t* const m0 = vw.m0;
  uint8_t* const gam = vw.gam;
  for (uint64_t i = 0; i < nq; ++i) {
    uint64_t* const gmem = g0 + i * W;
    uint64_t* const fmem = f0 + i * W;
    uint64_t* const mmem = m0 + i * W;
    uint64_t g1 = gmem[0], f1 = fmem[0], m1 = mmem[0];
    uint64_t* __restrict const gi = HOLD ? &g1 : gmem;
    uint64_t* __restrict const fi = HOLD ? &f1 : fmem;
    uint64_t* __restrict const mi = HOLD ? &m1 : mmem;
    unsigned gdelta = 0;
    if constexpr ((MODE & 1) != 0) {
      // CX(p, k): column p of G and M gathers columns k; columns k of F take
      // column p of F.
      uint64_t ag = 0, am = 0;
      for (std::size_t w = w0; w < w1; ++w) {
        ag ^= gi[w] & ma[w];
        am ^= mi[w] & ma[w];
      }
      gi[pw] ^= uint64_t{parity(ag)} << pbit;
      mi[pw] ^= uint64_t{parity(am)} << pbit;
      const uint64_t fp = uint64_t{0} - ((fi[pw] >> pbit) & 1);
      for (std::size_t w = w0; w < w1; ++w) fi[w] ^= ma[w] & fp;
    }
    if constexpr ((MODE & 2) != 0) {
      // CZ(p, k): column p of M gathers columns k of F (untouched by the
      // CXs), columns k of M take column p of F, gamma + 4 where F[i][p] and
      // an odd number of F[i][k] are set.
      uint64_t af = 0;
      for (std::size_t w = w0; w < w1; ++w) af ^= fi[w] & mb[w];
      const unsigned pf = parity(af);
      mi[pw] ^= uint64_t{pf} << pbit;
      const unsigned fbit = (fi[pw] >> pbit) & 1;
      const uint64_t fp = uint64_t{0} - fbit;
      for (std::size_t w = w0; w < w1; ++w) mi[w] ^= mb[w] & fp;
      gdelta += 4u * (pf & fbit);
    }
    if constexpr ((MODE & 4) != 0) {
      // CX(k, p): columns k of G and M take column p; column p of F gathers
      // columns k.
      const uint64_t gp = uint64_t{0} - ((gi[pw] >> pbit) & 1);
      const uint64_t mp = uint64_t{0} - ((mi[pw] >> pbit) & 1);
      uint64_t af = 0;
      for (std::size_t w = w0; w < w1; ++w) {
        gi[w] ^= mb[w] & gp;
        mi[w] ^= mb[w] & mp;
        af ^= fi[w] & mb[w];
      }
      fi[pw] ^= uint64_t{parity(af)} << pbit;
    }
    if constexpr (DO_S) {
      // S on p from the right: column p of M ^= column p of F, gamma + 6.
      const uint64_t fs = (fi[pw] >> pbit) & 1;
      mi[pw] ^= fs << pbit;
      gdelta += 6u * static_cast<unsigned>(fs);
    }
    if constexpr (HOLD) {
      gmem[0] = g1;
      fmem[0] = f1;
      mmem[0] = m1;
    }
    // Only sweeps that can change gamma store it: a byte store may alias
    // anything and would cost reloads in every row.
    if constexpr (DO_S || (MODE & 2) != 0) gam[i] = add8(gam[i], gdelta);
  }
}

// What the pivot's bits and the phase become, by (t_p, delta, v_p on entry):
// the new s_p, whether v_p flips (otherwise it becomes 1), and the phase step.
// delta 2 and 6 also right-multiply S on p.
struct PivotRule {
  bool s;
  bool flip_v;
  uint8_t dphase;
};
// [t_p][delta / 2][v_p]
inline constexpr PivotRule kPivotRules[2][4][2] = {
    {{{false, true, 0}, {false, true, 0}},
     {{false, false, 0}, {true, false, 1}},
     {{true, true, 0}, {true, true, 0}},
     {{true, false, 0}, {false, false, 7}}},
    {{{false, true, 0}, {false, true, 0}},
     {{true, false, 2}, {false, false, 1}},
     {{true, true, 4}, {true, true, 4}},
     {{false, false, 6}, {true, false, 7}}},
};

// The pivot of a resolution and what the sweep needs to know about it.
struct Pivot {
  uint64_t p;
  bool outside;  // p lies outside the Hadamard layer
  bool tp, vp;   // t_p and v_p on entry
  bool any_a, any_b, do_s;
};

// First half of a resolution of omega e^(i pi phase/4) U_C U_H (|t> +
// e^(i pi delta/4)|u>). On entry s holds t, and pa and pb hold the positions
// where t and u differ outside and inside the Hadamard layer; `differ` says
// whether there are any. Without any the resolution is finished here (false).
// Otherwise the pivot p is chosen (the first differing qubit outside the
// layer, else the first inside it), s becomes the term whose pivot bit is 0,
// and p leaves its mask, which then holds the partners: CX(p, k) for k in pa
// and CZ(p, k) for k in pb, or CX(k, p) for k in pb.
template <std::size_t NW>
[[gnu::always_inline]] inline bool choose_pivot(const View<NW>& vw, uint8_t delta, bool differ, Pivot& pv) {
  const std::size_t W = vw.W();
  uint64_t* const pa = vw.pa;
  uint64_t* const pb = vw.pb;
  if (!differ) {
    switch (delta) {
      case 0: break;
      case 2: *vw.phase = add8(*vw.phase, 1); break;
      case 6: *vw.phase = add8(*vw.phase, 7); break;
      case 4: internal_error("Inconsistent state: superposition with -1 coefficient.");
      default: internal_error(kUnreachable);
    }
    return false;
  }
  if (delta > 6 || (delta & 1)) internal_error(kUnreachable);
  uint64_t p = BitVector::first_set_in(pa, W, vw.nq, 0);
  pv.outside = p < vw.nq;
  if (!pv.outside) p = BitVector::first_set_in(pb, W, vw.nq, 0);
  pv.p = p;
  pv.tp = bit_of(vw.s, p);
  pv.vp = bit_of(vw.v, p);
  if (pv.tp) {  // u
    for (std::size_t w = 0; w < W; ++w) vw.s[w] ^= pa[w] | pb[w];
  }
  flip_bit(pv.outside ? pa : pb, p);
  uint64_t any_a = 0, any_b = 0;
  for (std::size_t w = 0; w < W; ++w) {
    any_a |= pa[w];
    any_b |= pb[w];
  }
  pv.any_a = any_a != 0;
  pv.any_b = any_b != 0;
  pv.do_s = delta == 2 || delta == 6;
  return true;
}

// The right multiplications of the resolution on the row-major matrices.
template <std::size_t NW>
void sweep_rows(const View<NW>& vw, const Pivot& pv) {
  // The words that hold partners: one alone takes the narrow sweep.
  std::size_t lo = 0, hi = vw.W();
  if constexpr (NW != 1) {
    while (lo < hi && (vw.pa[lo] | vw.pb[lo]) == 0) ++lo;
    while (hi > lo && (vw.pa[hi - 1] | vw.pb[hi - 1]) == 0) --hi;
  }
  auto sweep = [&](auto mode) {
    constexpr int M = decltype(mode)::value;
    const bool one = NW != 1 && hi - lo == 1;
    if (pv.do_s) {
      one ? resolve_sweep<NW, M, true, true>(vw, pv.p, lo) : resolve_sweep<NW, M, true, false>(vw, pv.p, lo);
    } else {
      one ? resolve_sweep<NW, M, false, true>(vw, pv.p, lo) : resolve_sweep<NW, M, false, false>(vw, pv.p, lo);
    }
  };
  using std::integral_constant;
  if (pv.outside) {
    if (pv.any_a && pv.any_b) {
      sweep(integral_constant<int, 3>{});
    } else if (pv.any_a) {
      sweep(integral_constant<int, 1>{});
    } else if (pv.any_b) {
      sweep(integral_constant<int, 2>{});
    } else if (pv.do_s) {
      resolve_sweep<NW, 0, true, false>(vw, pv.p, 0);
    }
  } else if (pv.any_b) {
    sweep(integral_constant<int, 4>{});
  } else if (pv.do_s) {
    resolve_sweep<NW, 0, true, false>(vw, pv.p, 0);
  }
}

// Last step of a resolution: the pivot's bits and the phase.
template <std::size_t NW>
[[gnu::always_inline]] inline void settle_pivot(const View<NW>& vw, uint8_t delta, const Pivot& pv) {
  const PivotRule r = kPivotRules[pv.tp][delta >> 1][pv.vp];
  const uint64_t p = pv.p, pm = uint64_t{1} << (p & 63);
  uint64_t& vw_p = vw.v[p >> 6];
  uint64_t& sw_p = vw.s[p >> 6];
  vw_p = r.flip_v ? vw_p ^ pm : vw_p | pm;
  sw_p = r.s ? sw_p | pm : sw_p & ~pm;
  *vw.phase = add8(*vw.phase, r.dphase);
}

template <std::size_t NW>
void resolve_masked(const View<NW>& vw, uint8_t delta, bool differ) {
  Pivot pv;
  if (!choose_pivot(vw, delta, differ, pv)) return;
  sweep_rows(vw, pv);
  settle_pivot(vw, delta, pv);
}

// The resolution for arbitrary t and u (either may be the form's own s).
template <std::size_t NW>
void resolve(const View<NW>& vw, const uint64_t* t, const uint64_t* u, uint8_t delta) {
  uint64_t any = 0;
  for (std::size_t w = 0; w < vw.W(); ++w) {
    const uint64_t d = t[w] ^ u[w], vk = vw.v[w];
    vw.pa[w] = d & ~vk;
    vw.pb[w] = d & vk;
    any |= d;
  }
  if (t != vw.s) {
    for (std::size_t w = 0; w < vw.W(); ++w) vw.s[w] = t[w];
  }
  resolve_masked(vw, delta, any != 0);
}

// The two terms of H on q, from rows g, f, m (row q of G, F and M): with H =
// (X + Z)/sqrt2 the state becomes (-1)^alpha (|t> + e^(i pi delta/4)|u>)/sqrt2
// with t = s ^ (G_q & v) and u = s ^ (F_q & ~v) ^ (M_q & v). Leaves t in s,
// the masks of t ^ u in pa and pb, (-1)^alpha in the phase, and returns
// delta (gamma_q is gamma[q]); `differ` tells whether t and u differ.
template <std::size_t NW>
[[gnu::always_inline]] inline uint8_t hadamard_terms(const View<NW>& vw, uint8_t gamma_q, const uint64_t* g, const uint64_t* f, const uint64_t* m,
                       bool& differ) {
  uint64_t* const v = vw.v;
  uint64_t* const s = vw.s;
  uint64_t alpha = 0, beta = 0, any = 0;
  for (std::size_t w = 0; w < vw.W(); ++w) {
    const uint64_t vk = v[w], sk = s[w], gk = g[w], fk = f[w], mk = m[w];
    alpha ^= gk & ~vk & sk;
    beta ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    const uint64_t d = (gk & vk) ^ (fk & ~vk) ^ (mk & vk);  // t ^ u
    vw.pa[w] = d & ~vk;
    vw.pb[w] = d & vk;
    any |= d;
    s[w] = sk ^ (gk & vk);
  }
  const unsigned a = parity(alpha);
  const unsigned b = parity(beta);
  if (a) *vw.phase = add8(*vw.phase, 4);
  differ = any != 0;
  return (a ^ b) ? add8(gamma_q, 4) : gamma_q;
}

// H on q, the resolution folding the two terms back into one form.
template <std::size_t NW>
void hadamard(const View<NW>& vw, uint64_t q) {
  bool differ = false;
  const uint8_t delta = hadamard_terms(vw, vw.gam[q], vw.G(q), vw.F(q), vw.M(q), differ);
  resolve_masked(vw, delta, differ);
}

// ---- Hadamards on transposed matrices ------------------------------------------
//
// A run of Hadamards (the inner product's elimination ends in up to n of them)
// is dominated by the resolution's column updates, each a pass over all n
// rows. With the matrices transposed the partner updates are O(W) word
// operations per partner, and what becomes dear is reading row q of a matrix
// (one bit from each of n columns). The layout makes that read a contiguous
// pass: word w of column j is at w * P + j, the plane of words w holding the
// n columns rounded up to whole words (the padding columns stay zero). gamma
// is held as two bit planes (its bits 1 and 2; bit 0 never changes here), so
// the resolution's gamma updates are mask operations too. The transposes to
// and back cost about one row sweep each; the caller takes this route only
// for runs long enough to pay for them.

// One stage of transpose64: swaps the off-diagonal J x J sub-blocks of every
// 2J x 2J block.
template <unsigned J>
inline void transpose_stage(uint64_t* a, uint64_t m) {
  for (unsigned k0 = 0; k0 < 64; k0 += 2 * J) {
    for (unsigned k = k0; k < k0 + J; ++k) {
      const uint64_t t = ((a[k] >> J) ^ a[k + J]) & m;
      a[k] ^= t << J;
      a[k + J] ^= t;
    }
  }
}

// a[r] bit c := a[c] bit r for a 64 x 64 block, bit 0 being column 0.
inline void transpose64(uint64_t* a) {
  transpose_stage<32>(a, 0x00000000FFFFFFFFull);
  transpose_stage<16>(a, 0x0000FFFF0000FFFFull);
  transpose_stage<8>(a, 0x00FF00FF00FF00FFull);
  transpose_stage<4>(a, 0x0F0F0F0F0F0F0F0Full);
  transpose_stage<2>(a, 0x3333333333333333ull);
  transpose_stage<1>(a, 0x5555555555555555ull);
}

// The transposed G, F and M, the gamma planes and room for three rows.
struct Columns {
  uint64_t* g;
  uint64_t* f;
  uint64_t* m;
  uint64_t* gamma1;  // bit 1 of gamma[i] as bit i
  uint64_t* gamma2;  // bit 2
  uint64_t* rows;    // 3 W words
  std::size_t P;     // words from one plane (word w of every column) to the next

  // A plane is 64 W columns and 8 more words, so that the planes and the
  // matrices do not lie a multiple of 4 KiB apart: a store to one column
  // would otherwise stall the loads from the others at the same offset.
  static std::size_t plane(std::size_t W) { return 64 * W + 8; }
  static std::size_t words_needed(std::size_t W) { return 3 * W * plane(W) + 5 * W; }
  Columns(uint64_t* buf, std::size_t W)
      : g(buf),
        f(buf + W * plane(W)),
        m(buf + 2 * W * plane(W)),
        gamma1(buf + 3 * W * plane(W)),
        gamma2(gamma1 + W),
        rows(gamma2 + W),
        P(plane(W)) {}
};

// cols := the n x n row-major matrix `rows` in the column layout above.
inline void to_columns(const uint64_t* rows, uint64_t* cols, uint64_t n, std::size_t W) {
  uint64_t block[64];
  const std::size_t P = Columns::plane(W);
  for (std::size_t rb = 0; rb < W; ++rb) {
    for (std::size_t cb = 0; cb < W; ++cb) {
      for (uint64_t i = 0; i < 64; ++i) {
        const uint64_t r = rb * 64 + i;
        block[i] = r < n ? rows[r * W + cb] : 0;
      }
      transpose64(block);
      for (uint64_t i = 0; i < 64; ++i) cols[rb * P + cb * 64 + i] = block[i];
    }
  }
}

inline void from_columns(const uint64_t* cols, uint64_t* rows, uint64_t n, std::size_t W) {
  uint64_t block[64];
  const std::size_t P = Columns::plane(W);
  for (std::size_t rb = 0; rb < W; ++rb) {
    for (std::size_t cb = 0; cb < W; ++cb) {
      // Word cb of columns 64 rb ... 64 rb + 63 become word rb of rows 64 cb ...
      for (uint64_t i = 0; i < 64; ++i) block[i] = cols[cb * P + rb * 64 + i];
      transpose64(block);
      for (uint64_t i = 0; i < 64 && cb * 64 + i < n; ++i) rows[(cb * 64 + i) * W + rb] = block[i];
    }
  }
}

// Bit b of each of the 64 words at `at`, bit i of the result from word i.
inline uint64_t gather_bit(const uint64_t* at, unsigned b) {
#if defined(__SSE2__)
  // Move bit b to the top of each 64-bit lane, then take the lanes' sign bits.
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(63 - b));
  uint64_t out = 0;
  for (unsigned i = 0; i < 64; i += 8) {
    uint64_t part = 0;
    for (unsigned k = 0; k < 8; k += 2) {
      const __m128i x = _mm_sll_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i + k)), count);
      part |= static_cast<uint64_t>(_mm_movemask_pd(_mm_castsi128_pd(x))) << k;
    }
    out |= part << i;
  }
  return out;
#else
  uint64_t out = 0;
  for (unsigned i = 64; i-- > 0;) out += out + ((at[i] >> b) & 1);
  return out;
#endif
}

// Row q of G, F and M into c.rows (three runs of W words).
template <std::size_t NW>
void gather_rows(const View<NW>& vw, const Columns& c, uint64_t q) {
  const std::size_t W = vw.W();
  const std::size_t base = static_cast<std::size_t>(q >> 6) * c.P;
  const unsigned qb = q & 63;
  for (std::size_t w = 0; w < W; ++w) {
    c.rows[w] = gather_bit(c.g + base + w * 64, qb);
    c.rows[W + w] = gather_bit(c.f + base + w * 64, qb);
    c.rows[2 * W + w] = gather_bit(c.m + base + w * 64, qb);
  }
}

// The updates of resolve_sweep, column by column: the same column operations,
// so the same fields.
template <std::size_t NW>
void sweep_columns(const View<NW>& vw, const Columns& c, const Pivot& pv) {
  const std::size_t W = vw.W();
  const std::size_t P = c.P;
  const uint64_t p = pv.p;
  // Column p is held in locals while the partners stream past (fixed widths
  // keep them in registers).
  constexpr std::size_t L = NW ? NW : 64;
  uint64_t gp[L], fp[L], mp[L];
  const bool local = W <= L;
  uint64_t* const rows = c.rows;  // no longer needed: scratch for column p
  uint64_t* const g_p = local ? gp : rows;
  uint64_t* const f_p = local ? fp : rows + W;
  uint64_t* const m_p = local ? mp : rows + 2 * W;
  for (std::size_t w = 0; w < W; ++w) {
    g_p[w] = c.g[w * P + p];
    f_p[w] = c.f[w * P + p];
    m_p[w] = c.m[w * P + p];
  }
  if (pv.outside) {
    // CX(p, k): column p of G and M gathers columns k; columns k of F take
    // column p of F.
    for (std::size_t aw = 0; aw < W; ++aw) {
      for (uint64_t x = vw.pa[aw]; x; x &= x - 1) {
        const std::size_t k = (aw << 6) + static_cast<std::size_t>(std::countr_zero(x));
#pragma GCC unroll 4
        for (std::size_t w = 0; w < W; ++w) {
          g_p[w] ^= c.g[w * P + k];
          m_p[w] ^= c.m[w * P + k];
          c.f[w * P + k] ^= f_p[w];
        }
      }
    }
    if (pv.any_b) {
      // CZ(p, k): column p of M gathers columns k of F, columns k of M take
      // column p of F; gamma + 4 where F[i][p] and an odd number of F[i][k].
      for (std::size_t w = 0; w < W; ++w) {
        uint64_t pf = 0;
        const uint64_t fpw = f_p[w];
        const uint64_t* fw = c.f + w * P;
        uint64_t* mw = c.m + w * P;
        for (std::size_t bw = 0; bw < W; ++bw) {
          for (uint64_t x = vw.pb[bw]; x; x &= x - 1) {
            const std::size_t k = (bw << 6) + static_cast<std::size_t>(std::countr_zero(x));
            pf ^= fw[k];
            mw[k] ^= fpw;
          }
        }
        m_p[w] ^= pf;
        c.gamma2[w] ^= pf & fpw;
      }
    }
  } else {
    // CX(k, p): columns k of G and M take column p; column p of F gathers
    // columns k.
    for (std::size_t bw = 0; bw < W; ++bw) {
      for (uint64_t x = vw.pb[bw]; x; x &= x - 1) {
        const std::size_t k = (bw << 6) + static_cast<std::size_t>(std::countr_zero(x));
#pragma GCC unroll 4
        for (std::size_t w = 0; w < W; ++w) {
          c.g[w * P + k] ^= g_p[w];
          c.m[w * P + k] ^= m_p[w];
          f_p[w] ^= c.f[w * P + k];
        }
      }
    }
  }
  for (std::size_t w = 0; w < W; ++w) {
    if (pv.do_s) {
      // S on p from the right: column p of M ^= column p of F, gamma + 6
      // (bit 1 flips, bit 2 takes the carry).
      m_p[w] ^= f_p[w];
      c.gamma2[w] ^= f_p[w] & ~c.gamma1[w];
      c.gamma1[w] ^= f_p[w];
    }
    c.g[w * P + p] = g_p[w];
    c.f[w * P + p] = f_p[w];
    c.m[w * P + p] = m_p[w];
  }
}

// H on q with the matrices held transposed in c.
template <std::size_t NW>
void hadamard_columns(const View<NW>& vw, const Columns& c, uint64_t q) {
  gather_rows(vw, c, q);
  const std::size_t W = vw.W();
  const uint8_t gamma_q = static_cast<uint8_t>((vw.gam[q] & 1) | (bit_of(c.gamma1, q) << 1) | (bit_of(c.gamma2, q) << 2));
  bool differ = false;
  const uint8_t delta = hadamard_terms(vw, gamma_q, c.rows, c.rows + W, c.rows + 2 * W, differ);
  Pivot pv;
  if (!choose_pivot(vw, delta, differ, pv)) return;
  sweep_columns(vw, c, pv);
  settle_pivot(vw, delta, pv);
}

// H on qubit(0), qubit(1), ... in order, on the column layout; `buf` holds
// Columns::words_needed(W) words.
template <std::size_t NW, class Qubit>
void hadamards_by_columns(const View<NW>& vw, uint64_t* buf, std::size_t count, Qubit qubit) {
  const uint64_t n = vw.nq;
  const std::size_t W = vw.W();
  const Columns c(buf, W);
  to_columns(vw.g0, c.g, n, W);
  to_columns(vw.f0, c.f, n, W);
  to_columns(vw.m0, c.m, n, W);
  for (std::size_t w = 0; w < W; ++w) c.gamma1[w] = c.gamma2[w] = 0;
  for (uint64_t i = 0; i < n; ++i) {
    c.gamma1[i >> 6] |= uint64_t{(vw.gam[i] >> 1) & 1u} << (i & 63);
    c.gamma2[i >> 6] |= uint64_t{(vw.gam[i] >> 2) & 1u} << (i & 63);
  }
  for (std::size_t x = 0; x < count; ++x) hadamard_columns(vw, c, qubit(x));
  from_columns(c.g, vw.g0, n, W);
  from_columns(c.f, vw.f0, n, W);
  from_columns(c.m, vw.m0, n, W);
  for (uint64_t i = 0; i < n; ++i) {
    vw.gam[i] = static_cast<uint8_t>((vw.gam[i] & 1) | (bit_of(c.gamma1, i) << 1) | (bit_of(c.gamma2, i) << 2));
  }
}

// ---- a run of Hadamards: choosing the route ------------------------------------
//
// The transposed route pays for its transposes and its row gathers only when
// most Hadamards of the run resolve with partners, each a sweep over all n
// rows on the row route, as on random forms. On the terms of a compiled
// Clifford+T state almost every Hadamard of the inner product's run resolves
// without partners, a few word operations on the row route, where the column
// route would still gather three rows and transpose three matrices. So the
// route is chosen from the form at hand: qubits spread over the run are
// checked for partners as the form stands (t ^ u of hadamard_terms holding
// more than the pivot), and the costs of the two routes are weighed with the
// share found. Both routes give the same fields; only the time differs.

// The partners H on q would resolve with in the form as it stands: the bits
// of t ^ u (hadamard_terms) besides the pivot.
template <std::size_t NW>
unsigned partners(const View<NW>& vw, uint64_t q) {
  const uint64_t* g = vw.G(q);
  const uint64_t* f = vw.F(q);
  const uint64_t* m = vw.M(q);
  unsigned count = 0;
  for (std::size_t w = 0; w < vw.W(); ++w) {
    const uint64_t vk = vw.v[w];
    const uint64_t d = (g[w] & vk) ^ (f[w] & ~vk) ^ (m[w] & vk);
    // Most words of a sparse form hold one bit or none: no count needed.
    count += (d & (d - 1)) == 0 ? (d != 0) : count_bits(d);
  }
  return count == 0 ? 0 : count - 1;
}

// Whether the run qubit(0 .. count-1) costs less on the transposed route.
template <std::size_t NW, class Qubit>
bool columns_pay(const View<NW>& vw, std::size_t count, Qubit qubit) {
  if (count == 0) return false;
  constexpr std::size_t kProbe = 32;
  const std::size_t probe = count < kProbe ? count : kProbe;
  const double scale = static_cast<double>(count) / static_cast<double>(probe);
  // Nanoseconds, measured on both kinds of forms: a row sweep takes about
  // kSweep n W (more a word when rows are one word), the transposes to and
  // back kTranspose W^2, a row gather kGather W, a partner kPartner W.
  const double W = static_cast<double>(vw.W());
  const double n = static_cast<double>(vw.nq);
  const double kSweep = vw.W() == 1 ? 2.1 : 1.4;
  constexpr double kTranspose = 900.0, kGather = 45.0, kPartner = 0.8;
  const double per_sweep = kSweep * scale * n * W;  // a probed sweep, scaled to the run
  const double fixed = kTranspose * W * W + kGather * W * static_cast<double>(count);
  // Fewer probed sweeps than this cannot pay for the columns, whatever the
  // partners: on a sparse form the probe stops as soon as that is certain.
  const double needed = fixed / per_sweep;
  double sweeps = 0.0, partner_count = 0.0;
  // Spread over the run: partners need not be spread evenly (the first
  // qubits of a compiled state's run may hold all of them).
  for (std::size_t x = 0; x < probe; ++x) {
    if (sweeps + static_cast<double>(probe - x) <= needed) return false;
    const unsigned k = partners(vw, qubit(x * count / probe));
    sweeps += k != 0;
    partner_count += k;
  }
  return sweeps * per_sweep > fixed + kPartner * W * partner_count * scale;
}

// H on qubit(0), qubit(1), ... in order, by the route that costs less on this
// form; qubit(x) may be called more than once for one x.
template <std::size_t NW, class Qubit>
void hadamard_run(const View<NW>& vw, std::size_t count, Qubit qubit) {
  // Sized whichever route this run takes: a replay on forms of one size then
  // allocates on its first run only, though a later form may take the other
  // route.
  thread_local std::vector<uint64_t> buf;
  const std::size_t words = Columns::words_needed(vw.W());
  if (buf.size() < words) buf.resize(words);
  if (columns_pay(vw, count, qubit)) {
    hadamards_by_columns(vw, buf.data(), count, qubit);
  } else {
    for (std::size_t x = 0; x < count; ++x) hadamard(vw, qubit(x));
  }
}

}  // namespace tarnwell::detail
