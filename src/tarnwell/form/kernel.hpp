#pragma once
// The CH-form updates, written once. Every public gate, projection and the
// inner product's recorded elimination run through these functions.
//
// Layout. G, F and M are row-major: row p of each is a run of W words. What
// is cheap and what is dear follows from that:
//   - left multiplications (S, Sdg, X, CX, CZ) touch one or two rows: O(W)
//     word operations, with the parities of CX and X gathered in the same
//     pass;
//   - a run of CX with one control (or CZ with one first operand) keeps the
//     control's rows in registers while the targets stream past;
//   - the Hadamard's resolution right-multiplies U_C, which acts on columns:
//     resolve_sweep gathers all of them into one pass over the rows, each row
//     loaded and stored once and updated with masks, O(n W) words for any
//     number of partner qubits.
// NW is the row width in words when it is small enough to be a compile-time
// constant (by_width picks it), or 0 for a width known only at run time; a
// fixed width lets the compiler hold whole rows in registers.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "tarnwell/core/bits.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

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

  std::size_t W() const { return NW ? NW : nw_rt; }
  uint64_t* G(uint64_t i) const { return g0 + i * W(); }
  uint64_t* F(uint64_t i) const { return f0 + i * W(); }
  uint64_t* M(uint64_t i) const { return m0 + i * W(); }
};

// Calls fn with the word count as a compile-time constant where it is small.
template <class Fn>
void by_width(std::size_t nw, Fn&& fn) {
  switch (nw) {
    case 1: fn(std::integral_constant<std::size_t, 1>{}); break;
    case 2: fn(std::integral_constant<std::size_t, 2>{}); break;
    case 3: fn(std::integral_constant<std::size_t, 3>{}); break;
    case 4: fn(std::integral_constant<std::size_t, 4>{}); break;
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
// the control's F and M rows and its gamma change, so with a fixed width they
// stay in registers; otherwise the same code works on them in memory.
template <std::size_t NW, class Target>
void cx_run(const View<NW>& vw, uint64_t c, std::size_t count, Target target) {
  const std::size_t W = vw.W();
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t gl[L], fl[L], ml[L];
  const uint64_t* gc = vw.G(c);
  uint64_t* fc = vw.F(c);
  uint64_t* mc = vw.M(c);
  if constexpr (NW != 0) {
    for (std::size_t w = 0; w < NW; ++w) {
      gl[w] = gc[w];
      fl[w] = fc[w];
      ml[w] = mc[w];
    }
    gc = gl;
    fc = fl;
    mc = ml;
  }
  unsigned gam = vw.gam[c];
  for (std::size_t x = 0; x < count; ++x) {
    const uint64_t t = target(x);
    uint64_t* gt = vw.G(t);
    const uint64_t* ft = vw.F(t);
    const uint64_t* mt = vw.M(t);
    uint64_t acc = 0;
    for (std::size_t w = 0; w < W; ++w) acc ^= mc[w] & ft[w];
    gam += vw.gam[t] + 4u * parity(acc);
    for (std::size_t w = 0; w < W; ++w) {
      gt[w] ^= gc[w];
      fc[w] ^= ft[w];
      mc[w] ^= mt[w];
    }
  }
  if constexpr (NW != 0) {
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
template <std::size_t NW, class Target>
void cz_run(const View<NW>& vw, uint64_t a, std::size_t count, Target target) {
  const std::size_t W = vw.W();
  constexpr std::size_t L = NW ? NW : 1;
  uint64_t gl[L], ml[L];
  const uint64_t* ga = vw.G(a);
  uint64_t* ma = vw.M(a);
  if constexpr (NW != 0) {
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
  if constexpr (NW != 0) {
    uint64_t* mm = vw.M(a);
    for (std::size_t w = 0; w < NW; ++w) mm[w] = ml[w];
  }
}

// ---- superposition resolution ------------------------------------------------

// The right multiplications of a resolution with pivot p, one sweep over the
// rows. MODE bit 1: CX(p, k) for k in pa; bit 2: CZ(p, k) for k in pb (both
// for a pivot outside the Hadamard layer); bit 4: CX(k, p) for k in pb (a
// pivot inside it). Then S on p if `do_s`. The partner sets and {p} are
// disjoint, so each row can take all updates at once: it is loaded once,
// updated with masks instead of branches (its deciding bits are random), and
// stored once.
template <std::size_t NW, int MODE>
void resolve_sweep(const View<NW>& vw, uint64_t p, bool do_s) {
  const std::size_t W = vw.W();
  const std::size_t pw = NW == 1 ? 0 : static_cast<std::size_t>(p >> 6);
  const unsigned pbit = p & 63;
  const uint64_t s_mask = do_s ? 1 : 0;
  const uint64_t* const ma = vw.pa;
  const uint64_t* const mb = vw.pb;
  constexpr std::size_t L = NW ? NW : 1;
  for (uint64_t i = 0; i < vw.nq; ++i) {
    uint64_t* const gmem = vw.G(i);
    uint64_t* const fmem = vw.F(i);
    uint64_t* const mmem = vw.M(i);
    uint64_t gl[L], fl[L], ml[L];
    uint64_t* gi = gmem;
    uint64_t* fi = fmem;
    uint64_t* mi = mmem;
    if constexpr (NW != 0) {
      for (std::size_t w = 0; w < NW; ++w) {
        gl[w] = gmem[w];
        fl[w] = fmem[w];
        ml[w] = mmem[w];
      }
      gi = gl;
      fi = fl;
      mi = ml;
    }
    unsigned gdelta = 0;
    if constexpr ((MODE & 1) != 0) {
      // CX(p, k): column p of G and M gathers columns k; columns k of F take
      // column p of F.
      uint64_t ag = 0, am = 0;
      for (std::size_t w = 0; w < W; ++w) {
        ag ^= gi[w] & ma[w];
        am ^= mi[w] & ma[w];
      }
      gi[pw] ^= uint64_t{parity(ag)} << pbit;
      mi[pw] ^= uint64_t{parity(am)} << pbit;
      const uint64_t fp = uint64_t{0} - ((fi[pw] >> pbit) & 1);
      for (std::size_t w = 0; w < W; ++w) fi[w] ^= ma[w] & fp;
    }
    if constexpr ((MODE & 2) != 0) {
      // CZ(p, k): column p of M gathers columns k of F (untouched by the
      // CXs), columns k of M take column p of F, gamma + 4 where F[i][p] and
      // an odd number of F[i][k] are set.
      uint64_t af = 0;
      for (std::size_t w = 0; w < W; ++w) af ^= fi[w] & mb[w];
      const unsigned pf = parity(af);
      mi[pw] ^= uint64_t{pf} << pbit;
      const unsigned fbit = (fi[pw] >> pbit) & 1;
      const uint64_t fp = uint64_t{0} - fbit;
      for (std::size_t w = 0; w < W; ++w) mi[w] ^= mb[w] & fp;
      gdelta += 4u * (pf & fbit);
    }
    if constexpr ((MODE & 4) != 0) {
      // CX(k, p): columns k of G and M take column p; column p of F gathers
      // columns k.
      const uint64_t gp = uint64_t{0} - ((gi[pw] >> pbit) & 1);
      const uint64_t mp = uint64_t{0} - ((mi[pw] >> pbit) & 1);
      uint64_t af = 0;
      for (std::size_t w = 0; w < W; ++w) {
        gi[w] ^= mb[w] & gp;
        mi[w] ^= mb[w] & mp;
        af ^= fi[w] & mb[w];
      }
      fi[pw] ^= uint64_t{parity(af)} << pbit;
    }
    // S on p from the right: column p of M ^= column p of F, gamma + 6.
    const uint64_t fs = (fi[pw] >> pbit) & s_mask;
    mi[pw] ^= fs << pbit;
    gdelta += 6u * static_cast<unsigned>(fs);
    if constexpr (NW != 0) {
      for (std::size_t w = 0; w < NW; ++w) {
        gmem[w] = gl[w];
        fmem[w] = fl[w];
        mmem[w] = ml[w];
      }
    }
    vw.gam[i] = add8(vw.gam[i], gdelta);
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

// Folds omega e^(i pi phase/4) U_C U_H (|t> + e^(i pi delta/4)|u>) into one
// form. On entry s holds t, and pa and pb hold the positions where t and u
// differ outside and inside the Hadamard layer; `differ` says whether there
// are any.
template <std::size_t NW>
void resolve_masked(const View<NW>& vw, uint8_t delta, bool differ) {
  const std::size_t W = vw.W();
  uint64_t* const v = vw.v;
  uint64_t* const s = vw.s;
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
    return;
  }
  if (delta > 6 || (delta & 1)) internal_error(kUnreachable);

  // Pivot p: the first differing qubit outside the Hadamard layer, else the
  // first inside it. Partners: CX(p, k) for the rest of V0 and CZ(p, k) for
  // V1, or CX(k, p) for the rest of V1.
  uint64_t p = BitVector::first_set_in(pa, W, vw.nq, 0);
  const bool outside = p < vw.nq;
  if (!outside) p = BitVector::first_set_in(pb, W, vw.nq, 0);
  const bool tp = bit_of(s, p);
  const bool vp = bit_of(v, p);
  if (tp) {  // the new basis string is the term whose pivot bit is 0: u
    for (std::size_t w = 0; w < W; ++w) s[w] ^= pa[w] | pb[w];
  }
  flip_bit(outside ? pa : pb, p);
  uint64_t any_a = 0, any_b = 0;
  for (std::size_t w = 0; w < W; ++w) {
    any_a |= pa[w];
    any_b |= pb[w];
  }
  const bool do_s = delta == 2 || delta == 6;
  if (outside) {
    if (any_a && any_b) {
      resolve_sweep<NW, 3>(vw, p, do_s);
    } else if (any_a) {
      resolve_sweep<NW, 1>(vw, p, do_s);
    } else if (any_b) {
      resolve_sweep<NW, 2>(vw, p, do_s);
    } else if (do_s) {
      resolve_sweep<NW, 0>(vw, p, do_s);
    }
  } else if (any_b) {
    resolve_sweep<NW, 4>(vw, p, do_s);
  } else if (do_s) {
    resolve_sweep<NW, 0>(vw, p, do_s);
  }

  const PivotRule r = kPivotRules[tp][delta >> 1][vp];
  const uint64_t pm = uint64_t{1} << (p & 63);
  v[p >> 6] = r.flip_v ? v[p >> 6] ^ pm : v[p >> 6] | pm;
  s[p >> 6] = r.s ? s[p >> 6] | pm : s[p >> 6] & ~pm;
  *vw.phase = add8(*vw.phase, r.dphase);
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

// H on q: with H = (X + Z)/sqrt2 the state becomes (-1)^alpha (|t> +
// e^(i pi delta/4)|u>)/sqrt2 with t = s ^ (G_q & v) and u = s ^ (F_q & ~v) ^
// (M_q & v), which the resolution folds back into one form.
template <std::size_t NW>
void hadamard(const View<NW>& vw, uint64_t q) {
  const std::size_t W = vw.W();
  const uint64_t* g = vw.G(q);
  const uint64_t* f = vw.F(q);
  const uint64_t* m = vw.M(q);
  uint64_t* const v = vw.v;
  uint64_t* const s = vw.s;
  uint64_t alpha = 0, beta = 0, any = 0;
  for (std::size_t w = 0; w < W; ++w) {
    const uint64_t vk = v[w], sk = s[w], gk = g[w], fk = f[w], mk = m[w];
    alpha ^= gk & ~vk & sk;
    beta ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    const uint64_t d = (gk & vk) ^ (fk & ~vk) ^ (mk & vk);  // t ^ u
    vw.pa[w] = d & ~vk;
    vw.pb[w] = d & vk;
    any |= d;
    s[w] = sk ^ (gk & vk);  // s := t
  }
  const unsigned a = parity(alpha);
  const unsigned b = parity(beta);
  const uint8_t delta = (a ^ b) ? add8(vw.gam[q], 4) : vw.gam[q];
  if (a) *vw.phase = add8(*vw.phase, 4);
  resolve_masked(vw, delta, any != 0);
}

}  // namespace tarnwell::detail
