// Inner product of two CH-forms.
//
// A circuit W of H, Sdg, X, CX and CZ is found that turns the left form into a
// multiple of |0...0>; then <left|right> = <W left|W right> is read from the
// zero overlap of W applied to the right form. W is recorded once, so one left
// form can be paired with many right forms by replaying it.
//
// The gate sequence is fixed gate by gate. Its updates are the ordinary left
// multiplications, written out here for speed: no index checks (every operand
// is valid by construction), rows of a width known at compile time where it is
// small, and runs of consecutive CX gates with one control (or CZ gates with
// one first operand) carried out with the control's rows held in registers.
// Within such a run only the control's F and M rows and its gamma change, so
// this is the same sequence of updates without the round trips through memory.
// The Hadamard's superposition resolution runs its partner CX/CZ right
// multiplications as one branch-free sweep over the rows.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/form_detail.hpp"

namespace tarnwell {

using detail::add8;
using detail::sized;
namespace {

using Step = InnerProductPlan::Step;
enum StepKind : uint8_t { kH = 0, kSdg = 1, kX = 2, kCX = 3, kCZ = 4 };

inline unsigned parity(uint64_t x) { return static_cast<unsigned>(std::popcount(x) & 1); }
inline bool bit_of(const uint64_t* w, uint64_t j) { return (w[j >> 6] >> (j & 63)) & 1u; }
inline void flip_bit(uint64_t* w, uint64_t j) { w[j >> 6] ^= uint64_t{1} << (j & 63); }

// The form's storage, held in locals so that byte stores into gamma do not
// force the matrix pointers to be reloaded. NW is the number of words a row,
// or 0 for a width known only at run time.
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
  uint64_t* pa;  // two scratch masks of W() words each, for the Hadamard
  uint64_t* pb;

  View(ChFormState& st, uint64_t* scratch)
      : nw_rt(st.s.num_words()),
        nq(st.num_qubits),
        g0(st.G.row(0)),
        f0(st.F.row(0)),
        m0(st.M.row(0)),
        gam(st.gamma.data()),
        v(st.v.words()),
        s(st.s.words()),
        pa(scratch),
        pb(scratch + nw_rt) {}

  std::size_t W() const { return NW ? NW : nw_rt; }
  uint64_t* G(uint64_t i) const { return g0 + i * W(); }
  uint64_t* F(uint64_t i) const { return f0 + i * W(); }
  uint64_t* M(uint64_t i) const { return m0 + i * W(); }
};

// A run of CX(c, t_1), CX(c, t_2), ... (state := CX . state each).
template <std::size_t NW>
void cx_run(const View<NW>& vw, uint64_t c, const Step* steps, std::size_t count) {
  const std::size_t W = vw.W();
  const uint64_t* gc = vw.G(c);
  uint64_t* fc_mem = vw.F(c);
  uint64_t* mc_mem = vw.M(c);
  unsigned gam = vw.gam[c];
  if constexpr (NW != 0) {
    uint64_t gcl[NW], fc[NW], mc[NW];
    for (std::size_t w = 0; w < NW; ++w) {
      gcl[w] = gc[w];
      fc[w] = fc_mem[w];
      mc[w] = mc_mem[w];
    }
    for (std::size_t x = 0; x < count; ++x) {
      const uint64_t t = steps[x].b;
      uint64_t* gt = vw.G(t);
      const uint64_t* ft = vw.F(t);
      const uint64_t* mt = vw.M(t);
      uint64_t acc = 0;
      for (std::size_t w = 0; w < NW; ++w) acc ^= mc[w] & ft[w];
      gam += vw.gam[t] + 4u * parity(acc);
      for (std::size_t w = 0; w < NW; ++w) {
        gt[w] ^= gcl[w];
        fc[w] ^= ft[w];
        mc[w] ^= mt[w];
      }
    }
    for (std::size_t w = 0; w < NW; ++w) {
      fc_mem[w] = fc[w];
      mc_mem[w] = mc[w];
    }
  } else {
    for (std::size_t x = 0; x < count; ++x) {
      const uint64_t t = steps[x].b;
      uint64_t* gt = vw.G(t);
      const uint64_t* ft = vw.F(t);
      const uint64_t* mt = vw.M(t);
      uint64_t acc = 0;
      for (std::size_t w = 0; w < W; ++w) acc ^= mc_mem[w] & ft[w];
      gam += vw.gam[t] + 4u * parity(acc);
      for (std::size_t w = 0; w < W; ++w) {
        gt[w] ^= gc[w];
        fc_mem[w] ^= ft[w];
        mc_mem[w] ^= mt[w];
      }
    }
  }
  vw.gam[c] = static_cast<uint8_t>(gam & 7u);
}

// A run of CZ(a, b_1), CZ(a, b_2), ...: G does not change under CZ, so row a of
// M collects the rows b of G and every row b of M takes row a of G.
template <std::size_t NW>
void cz_run(const View<NW>& vw, uint64_t a, const Step* steps, std::size_t count) {
  const std::size_t W = vw.W();
  const uint64_t* ga = vw.G(a);
  uint64_t* ma = vw.M(a);
  if constexpr (NW != 0) {
    uint64_t gal[NW], acc[NW];
    for (std::size_t w = 0; w < NW; ++w) {
      gal[w] = ga[w];
      acc[w] = 0;
    }
    for (std::size_t x = 0; x < count; ++x) {
      const uint64_t b = steps[x].b;
      const uint64_t* gb = vw.G(b);
      uint64_t* mb = vw.M(b);
      for (std::size_t w = 0; w < NW; ++w) {
        acc[w] ^= gb[w];
        mb[w] ^= gal[w];
      }
    }
    for (std::size_t w = 0; w < NW; ++w) ma[w] ^= acc[w];
  } else {
    for (std::size_t x = 0; x < count; ++x) {
      const uint64_t b = steps[x].b;
      const uint64_t* gb = vw.G(b);
      uint64_t* mb = vw.M(b);
      for (std::size_t w = 0; w < W; ++w) {
        ma[w] ^= gb[w];
        mb[w] ^= ga[w];
      }
    }
  }
}

// state := Sdg_q state
template <std::size_t NW>
void sdg(const View<NW>& vw, uint64_t q) {
  uint64_t* m = vw.M(q);
  const uint64_t* g = vw.G(q);
  for (std::size_t w = 0; w < vw.W(); ++w) m[w] ^= g[w];
  vw.gam[q] = add8(vw.gam[q], 2);
}

// state := X_q state
template <std::size_t NW>
void xgate(const View<NW>& vw, ChFormState& st, uint64_t q) {
  const uint64_t* f = vw.F(q);
  const uint64_t* m = vw.M(q);
  uint64_t acc = 0;
  for (std::size_t w = 0; w < vw.W(); ++w) {
    const uint64_t vk = vw.v[w], sk = vw.s[w], fk = f[w], mk = m[w];
    acc ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    vw.s[w] = sk ^ ((fk & ~vk) | (mk & vk));
  }
  st.phase = add8(st.phase, 4u * parity(acc) + vw.gam[q]);
}

// The right multiplications of a resolution with pivot p, one sweep over the
// rows. MODE bit 1: CX(p, k) for k in pa; bit 2: CZ(p, k) for k in pb; bit 4:
// CX(k, p) for k in pb. Then S on p if `do_s`. Each row is loaded once,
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
      // CZ(p, k): the columns of F in pb are untouched by the CXs.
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

// state := H_q state: the terms t = s ^ (G_q & v) and u = s ^ (F_q & ~v) ^
// (M_q & v) with relative phase delta, folded back into one form.
template <std::size_t NW>
void hadamard(const View<NW>& vw, ChFormState& st, uint64_t q) {
  const std::size_t W = vw.W();
  const uint64_t nq = vw.nq;
  const uint64_t* g = vw.G(q);
  const uint64_t* f = vw.F(q);
  const uint64_t* m = vw.M(q);
  uint64_t* const v = vw.v;
  uint64_t* const s = vw.s;
  uint64_t* const pa = vw.pa;
  uint64_t* const pb = vw.pb;
  uint64_t alpha = 0, beta = 0, any = 0;
  for (std::size_t w = 0; w < W; ++w) {
    const uint64_t vk = v[w], sk = s[w], gk = g[w], fk = f[w], mk = m[w];
    alpha ^= gk & ~vk & sk;
    beta ^= (mk & sk & ~vk) ^ (vk & fk & (mk ^ sk));
    const uint64_t d = (gk & vk) ^ (fk & ~vk) ^ (mk & vk);  // t ^ u
    pa[w] = d & ~vk;
    pb[w] = d & vk;
    any |= d;
    s[w] = sk ^ (gk & vk);  // s := t for now
  }
  const unsigned a = parity(alpha);
  const unsigned b = parity(beta);
  const uint8_t delta = (a ^ b) ? add8(vw.gam[q], 4) : vw.gam[q];
  if (a) st.phase = add8(st.phase, 4);

  if (!any) {  // t = u
    switch (delta) {
      case 0: break;
      case 2: st.phase = add8(st.phase, 1); break;
      case 6: st.phase = add8(st.phase, 7); break;
      case 4: internal_error("Inconsistent state: superposition with -1 coefficient.");
      default: internal_error(kUnreachable);
    }
    return;
  }

  // Pivot p: the first differing qubit outside the Hadamard layer, else the
  // first inside it. Partners: CX(p, k) for the rest of V0 and CZ(p, k) for
  // V1, or CX(k, p) for the rest of V1.
  uint64_t p = BitVector::first_set_in(pa, W, nq, 0);
  const bool outside = p < nq;
  if (!outside) p = BitVector::first_set_in(pb, W, nq, 0);
  const bool tp = bit_of(s, p);
  const bool vp = bit_of(v, p);
  if (tp) {  // the base term is the one whose pivot bit is 0: u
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

  // Pivot bit, Hadamard layer and phase by (t_p, delta, v_p on entry).
  bool new_s = false;
  unsigned dphase = 0;
  switch (delta) {
    case 0:
      flip_bit(v, p);
      break;
    case 4:
      new_s = true;
      flip_bit(v, p);
      dphase = tp ? 4 : 0;
      break;
    case 2:
      v[p >> 6] |= uint64_t{1} << (p & 63);
      new_s = tp != vp;
      dphase = vp ? 1 : (tp ? 2 : 0);
      break;
    case 6:
      v[p >> 6] |= uint64_t{1} << (p & 63);
      new_s = tp == vp;
      dphase = vp ? 7 : (tp ? 6 : 0);
      break;
    default:
      internal_error(kUnreachable);
  }
  if (bit_of(s, p) != new_s) flip_bit(s, p);
  st.phase = add8(st.phase, dphase);
}

// Applies steps[begin, end) to the form in order.
template <std::size_t NW>
void run_steps(ChFormState& st, uint64_t* scratch, const std::vector<Step>& steps, std::size_t begin,
               std::size_t end) {
  const View<NW> vw(st, scratch);
  std::size_t i = begin;
  while (i < end) {
    const Step& g = steps[i];
    std::size_t j = i + 1;
    switch (g.kind) {
      case kCX:
        while (j < end && steps[j].kind == kCX && steps[j].a == g.a) ++j;
        cx_run(vw, g.a, &steps[i], j - i);
        break;
      case kCZ:
        while (j < end && steps[j].kind == kCZ && steps[j].a == g.a) ++j;
        cz_run(vw, g.a, &steps[i], j - i);
        break;
      case kH: hadamard(vw, st, g.a); break;
      case kSdg: sdg(vw, g.a); break;
      case kX: xgate(vw, st, g.a); break;
      default: internal_error(kUnreachable);
    }
    i = j;
  }
}

// Scratch masks for the Hadamard: on the stack up to 64 words a row.
class MaskBuffer {
 public:
  explicit MaskBuffer(std::size_t nw) {
    if (nw > kStackWords) heap_.resize(2 * nw);
    data_ = nw > kStackWords ? heap_.data() : stack_;
  }
  uint64_t* data() { return data_; }

 private:
  static constexpr std::size_t kStackWords = 64;
  uint64_t stack_[2 * kStackWords];
  std::vector<uint64_t> heap_;
  uint64_t* data_;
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

// a[r] bit c := a[c] bit r for a 64 x 64 block, bit 0 being column 0.
void transpose64(uint64_t* a) {
  uint64_t m = 0x00000000FFFFFFFFull;
  for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
    for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
  }
}

// out[c * W + w] = bits of column c of the square matrix g over rows 64w...
void transpose(const BitMatrix& g, uint64_t* out, std::size_t W) {
  const uint64_t n = g.rows();
  uint64_t block[64];
  for (std::size_t rb = 0; rb < W; ++rb) {
    for (std::size_t cb = 0; cb < W; ++cb) {
      for (uint64_t i = 0; i < 64; ++i) {
        const uint64_t r = rb * 64 + i;
        block[i] = r < n ? g.row(r)[cb] : 0;
      }
      transpose64(block);
      for (uint64_t i = 0; i < 64 && cb * 64 + i < n; ++i) out[(cb * 64 + i) * W + rb] = block[i];
    }
  }
}

// Records the elimination of `a` into `steps`, applying each block of steps
// to `a` before the next decision reads it.
template <std::size_t NW>
void eliminate(ChFormState& a, uint64_t* scratch, std::vector<Step>& steps) {
  const uint64_t n = a.num_qubits;
  // Fields are stored one by one: copying a freshly built Step would read a
  // byte store and word stores back as one wide load, which stalls.
  auto add = [&steps](uint8_t kind, uint64_t p, uint64_t q) {
    Step& g = steps.emplace_back();
    g.kind = kind;
    g.a = p;
    g.b = q;
  };
  auto flush = [&](std::size_t from) { run_steps<NW>(a, scratch, steps, from, steps.size()); };

  // G to the identity, column by column. The columns are kept transposed in
  // `cols` (column c of G as a bit mask over the rows) so that each decision
  // reads a mask instead of n scattered bits; the recorded row operations keep
  // it current for the columns still to come.
  const std::size_t W = a.s.num_words();
  std::vector<uint64_t> cols(static_cast<std::size_t>(n) * W, 0);
  transpose(a.G, cols.data(), W);
  for (uint64_t j = 0; j < n; ++j) {
    uint64_t* cj = cols.data() + j * W;
    if (!bit_of(cj, j)) {
      const uint64_t t = BitVector::first_set_in(cj, W, n, j + 1);
      if (t == n) {
        internal_error(std::string(kUnreachable) + ": G matrix is not full rank, invalid stabilizer state.");
      }
      // Exchanges rows t and j of G.
      const std::size_t from = steps.size();
      add(kCX, t, j);
      add(kCX, j, t);
      add(kCX, t, j);
      flush(from);
      // Bits t and j differ exactly in the columns where rows t and j differ.
      const uint64_t* rt = a.G.row(t);
      const uint64_t* rj = a.G.row(j);
      for (std::size_t w = (j >> 6); w < W; ++w) {
        uint64_t x = rt[w] ^ rj[w];
        if (w == (j >> 6)) x &= ~uint64_t{0} << (j & 63);
        while (x) {
          const uint64_t c = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
          x &= x - 1;
          uint64_t* cc = cols.data() + c * W;
          flip_bit(cc, t);
          flip_bit(cc, j);
        }
      }
    }
    // CX(j, k) adds row j of G to row k and changes no other row, so every
    // row to clear in column j is known before the first is cleared.
    flip_bit(cj, j);
    const std::size_t from = steps.size();
    for (std::size_t w = 0; w < W; ++w) {
      for (uint64_t x = cj[w]; x; x &= x - 1) {
        add(kCX, j, (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x)));
      }
    }
    flush(from);
    // Rows k flipped their bit in every later column where row j has a 1.
    const uint64_t* rj = a.G.row(j);
    for (std::size_t w = (j >> 6); w < W; ++w) {
      uint64_t x = rj[w];
      if (w == (j >> 6)) x &= (~uint64_t{0} << (j & 63)) << 1;
      while (x) {
        const uint64_t c = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
        x &= x - 1;
        uint64_t* cc = cols.data() + c * W;
        for (std::size_t v = 0; v < W; ++v) cc[v] ^= cj[v];
      }
    }
  }

  // Off-diagonal part of M. With G = I, CZ(k, l) flips only M[k][l] and
  // M[l][k] (l > k), entries that no later decision reads, so all of them are
  // read from M as step 3 left it.
  std::size_t from = steps.size();
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t* mk = a.M.row(k);
    for (std::size_t w = (k >> 6); w < W; ++w) {
      uint64_t x = mk[w];
      if (w == (k >> 6)) x &= (~uint64_t{0} << (k & 63)) << 1;
      for (; x; x &= x - 1) {
        add(kCZ, k, (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x)));
      }
    }
  }
  flush(from);
  from = steps.size();
  // Diagonal of M; Sdg(k) clears M[k][k] alone.
  for (uint64_t k = 0; k < n; ++k) {
    if (a.M.get(k, k)) add(kSdg, k, 0);
  }
  flush(from);
  // Hadamard layer, one gate at a time: each resolution may move v.
  for (uint64_t l = 0; l < n; ++l) {
    if (a.v.get(l)) {
      from = steps.size();
      add(kH, l, 0);
      flush(from);
    }
  }
  // Basis string, read as each qubit is reached.
  for (uint64_t m = 0; m < n; ++m) {
    if (a.s.get(m)) {
      from = steps.size();
      add(kX, m, 0);
      flush(from);
    }
  }
}

}  // namespace

InnerProductPlan::InnerProductPlan(const ChFormState& left)
    : n_(left.num_qubits), phase_left_(0), omega_left_(left.omega) {
  ChFormState a = left;
  const std::size_t nw = a.s.num_words();
  MaskBuffer buf(nw);
  // Room for a typical elimination: about n^2/2 CX and n^2/4 CZ.
  // Room for a typical elimination: about n^2/2 CX and n^2/4 CZ.
  if (n_ <= 4096) steps_.reserve(static_cast<std::size_t>(n_ * n_ * 3 / 4 + 4 * n_));
  by_width(nw, [&](auto w) { eliminate<decltype(w)::value>(a, buf.data(), steps_); });
  phase_left_ = a.phase;
}

Result<Complex> InnerProductPlan::overlap(const ChFormState& right, ChFormState& scratch) const {
  if (right.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, right.num_qubits));
  }
  scratch = right;
  const std::size_t nw = scratch.s.num_words();
  MaskBuffer buf(nw);
  by_width(nw, [&](auto w) { run_steps<decltype(w)::value>(scratch, buf.data(), steps_, 0, steps_.size()); });

  Complex c{0.0, 0.0};
  if (const auto z = scratch.zero_overlap()) {
    const uint8_t diff = static_cast<uint8_t>((z->first + 8 - phase_left_) & 7);
    c = exact_to_complex(static_cast<double>(diff), static_cast<double>(z->second));
  }
  const Complex w = cmul(conj(omega_left_), right.omega);
  return cmul(w, c);
}

Status InnerProductPlan::replay(ChFormState& form) const {
  if (form.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, form.num_qubits));
  }
  const std::size_t nw = form.s.num_words();
  MaskBuffer buf(nw);
  by_width(nw, [&](auto w) { run_steps<decltype(w)::value>(form, buf.data(), steps_, 0, steps_.size()); });
  return {};
}

Result<Complex> ChFormState::inner_product(const ChFormState& other) const {
  if (num_qubits != other.num_qubits) {
    return std::unexpected(
        ChFormError::qubit_count_mismatch("calculating inner product", num_qubits, other.num_qubits));
  }
  const InnerProductPlan plan(*this);
  ChFormState scratch;
  return plan.overlap(other, scratch);
}

}  // namespace tarnwell
