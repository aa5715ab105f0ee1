// Literal, bit-by-bit transcriptions of the CH-form algorithms, compared field
// by field with the library's word-level versions on seeded random forms, at
// sizes on both sides of the 64-bit word boundaries and at each row width the
// kernels are built for: one to four words fixed at compile time, five and
// more known only at run time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/ch_form_checks.hpp"
#include "tarnwell/circuit/clifford.hpp"
#include "tarnwell/core/complex.hpp"
#include "tarnwell/error.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/random/chacha.hpp"

namespace {

using tarnwell::BitMatrix;
using tarnwell::BitVector;
using tarnwell::ChFormState;
using tarnwell::CliffordCircuit;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using tarnwell::Complex;

// Small sizes plus sizes on both sides of each 64-qubit word edge, up to five words.
const uint64_t kSizes[] = {1, 2, 3, 5, 9, 63, 64, 65, 128, 129, 193, 256, 257, 320};

ChFormState fresh(uint64_t n) {
  auto st = ChFormState::create(n);
  EXPECT_TRUE(st.has_value());
  return std::move(*st);
}

// A random form; Hadamard-heavy so that G, F and M fill up.
ChFormState scrambled(uint64_t n, uint64_t seed, uint64_t gates) {
  ChFormState st = fresh(n);
  chcheck::Rng r(seed);
  for (uint64_t k = 0; k < gates; ++k) {
    CliffordGate g = chcheck::random_gate(r, n);
    // About one gate in four is turned into a Hadamard on the same q0, on top of any H the random
    // draw picks itself.
    if (r.below(4) == 0) g.kind = CliffordKind::H;
    EXPECT_TRUE(st.apply_gate(g).has_value());
  }
  return st;
}

// Adds phase steps modulo 8; 6 + 3 gives 1.
uint8_t add8(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b) % 8); }

// ---- left multiplications, one bit at a time -------------------------------

void ref_left_x(ChFormState& st, uint64_t q) {
  const uint64_t n = st.num_qubits;
  // beta sums, over every column j, M[q][j] s_j where v_j = 0 and F[q][j] (M[q][j] xor s_j) where
  // v_j = 1. Only its parity matters: an odd total adds 4 to the phase.
  unsigned beta = 0;
  for (uint64_t j = 0; j < n; ++j) {
    const unsigned m = st.M.get(q, j), s = st.s.get(j), v = st.v.get(j), f = st.F.get(q, j);
    beta += m * s * (1 - v) + v * f * (m ^ s);
  }
  if (beta % 2) st.phase = add8(st.phase, 4);
  // beta is read from s before this loop flips it, so the two loops cannot be swapped.
  for (uint64_t j = 0; j < n; ++j) {
    // Bit j of s flips by M[q][j] when v_j is set and by F[q][j] otherwise.
    const bool flip = st.v.get(j) ? st.M.get(q, j) : st.F.get(q, j);
    st.s.set(j, st.s.get(j) != flip);
  }
  // The phase then takes gamma[q].
  st.phase = add8(st.phase, st.gamma[q]);
}

void ref_left_cx(ChFormState& st, uint64_t c, uint64_t t) {
  const uint64_t n = st.num_qubits;
  // d is the parity of row c of M ANDed with row t of F, taken before any row changes. It adds 4
  // to gamma[c] on top of gamma[t].
  unsigned d = 0;
  for (uint64_t j = 0; j < n; ++j) d ^= st.M.get(c, j) && st.F.get(t, j);
  st.gamma[c] = add8(st.gamma[c], st.gamma[t] + 4 * d);
  // Row t of G takes row c, while F and M go the other way, with their rows c taking rows t.
  for (uint64_t j = 0; j < n; ++j) {
    st.G.set(t, j, st.G.get(t, j) != st.G.get(c, j));
    st.F.set(c, j, st.F.get(c, j) != st.F.get(t, j));
    st.M.set(c, j, st.M.get(c, j) != st.M.get(t, j));
  }
}

void ref_left_cz(ChFormState& st, uint64_t a, uint64_t b) {
  // CZ changes only M: each qubit's M row takes the other qubit's G row.
  for (uint64_t j = 0; j < st.num_qubits; ++j) {
    st.M.set(a, j, st.M.get(a, j) != st.G.get(b, j));
    st.M.set(b, j, st.M.get(b, j) != st.G.get(a, j));
  }
}

// S and Sdg share the M update and differ only in the gamma step the caller passes: 6 for S and 2
// for Sdg.
void ref_left_s(ChFormState& st, uint64_t q, unsigned dgamma) {
  for (uint64_t j = 0; j < st.num_qubits; ++j) st.M.set(q, j, st.M.get(q, j) != st.G.get(q, j));
  st.gamma[q] = add8(st.gamma[q], dgamma);
}

TEST(LiteralLeftMultiply, WordUpdatesEqualBitwiseSteps) {
  for (uint64_t n : kSizes) {
    chcheck::Rng r(n * 101 + 7);
    // A scrambled form keeps G, F and M well filled, so every word of a row is exercised.
    ChFormState st = scrambled(n, n + 17, 4 * n);
    for (int k = 0; k < 60; ++k) {
      const CliffordGate g = chcheck::random_gate(r, n);
      ChFormState want = st;
      switch (g.kind) {
        case CliffordKind::X: ref_left_x(want, g.q0); break;
        // Y is modelled as the Z update (gamma + 4), then X, then 2 added to the phase.
        case CliffordKind::Y:
          want.gamma[g.q0] = add8(want.gamma[g.q0], 4);
          ref_left_x(want, g.q0);
          want.phase = add8(want.phase, 2);
          break;
        case CliffordKind::Z: want.gamma[g.q0] = add8(want.gamma[g.q0], 4); break;
        case CliffordKind::S: ref_left_s(want, g.q0, 6); break;
        case CliffordKind::Sdg: ref_left_s(want, g.q0, 2); break;
        case CliffordKind::CX: ref_left_cx(want, g.q0, g.q1); break;
        case CliffordKind::CZ: ref_left_cz(want, g.q0, g.q1); break;
        // Swap is three CX with control and target alternating.
        case CliffordKind::Swap:
          ref_left_cx(want, g.q0, g.q1);
          ref_left_cx(want, g.q1, g.q0);
          ref_left_cx(want, g.q0, g.q1);
          break;
        default: continue;  // Hadamard-based kinds are checked elsewhere
      }
      // The library applies the same gate to st, and every field must match the bitwise model.
      ASSERT_TRUE(st.apply_gate(g).has_value());
      ASSERT_EQ(st, want) << "n " << n << " step " << k << " " << chcheck::gate_text(g);
      // keep the form moving
      ASSERT_TRUE(st.apply_h(r.below(n)).has_value());
    }
  }
}

// ---- discard -----------------------------------------------------------------

BitMatrix ref_remove_row_and_column(const BitMatrix& m, uint64_t q) {
  // Needs at least one row. For n = 3 and q = 1 the result keeps rows and columns 0 and 2.
  const uint64_t n = m.rows();
  BitMatrix r(n - 1, n - 1);
  for (uint64_t i = 0, ri = 0; i < n; ++i) {
    if (i == q) continue;
    for (uint64_t j = 0, rj = 0; j < n; ++j) {
      if (j == q) continue;
      r.set(ri, rj, m.get(i, j));
      ++rj;
    }
    ++ri;
  }
  return r;
}

BitVector ref_remove_element(const BitVector& v, uint64_t q) {
  // For a size of 4 and q = 2 the result holds elements 0, 1 and 3.
  BitVector r(v.size() - 1);
  for (uint64_t i = 0, ri = 0; i < v.size(); ++i) {
    if (i == q) continue;
    r.set(ri++, v.get(i));
  }
  return r;
}

// The steps for a qubit q that is |0>, one right or left multiplication at a
// time. Returns false where the steps would refuse.
bool ref_discard(ChFormState& st, uint64_t q) {
  const uint64_t n = st.num_qubits;
  // If q carries a bit in v or s, it is first exchanged with a plain qubit, one whose v and s are
  // both 0.
  if (st.v.get(q) || st.s.get(q)) {
    uint64_t i = n;
    for (uint64_t k = 0; k < n; ++k) {
      if (k != q && !st.v.get(k) && !st.s.get(k)) {
        i = k;
        break;
      }
    }
    // No other plain qubit exists, so the steps look for two qubits with v = 0 and s = 1 and make
    // the later one plain.
    if (i == n) {
      uint64_t j = n;
      for (uint64_t k = 0; k < n; ++k) {
        if (!st.v.get(k) && st.s.get(k)) {
          j = k;
          break;
        }
      }
      // No qubit with v = 0 and s = 1: the steps refuse.
      if (j == n) return false;
      for (uint64_t k = j + 1; k < n; ++k) {
        if (!st.v.get(k) && st.s.get(k)) {
          i = k;
          break;
        }
      }
      // Only one such qubit: the steps refuse.
      if (i == n) return false;
      // After the right CX(j, i), s_i is set to 0 by hand, since with s_j = s_i = 1 the CX maps
      // that bit to 0.
      EXPECT_TRUE(st.right_multiply_cx(j, i).has_value());
      st.s.set(i, false);
    }
    // Three right CX exchange qubits i and q, and the v and s bits are exchanged by hand
    // afterwards, so q ends with v = s = 0.
    if (i != q) {
      EXPECT_TRUE(st.right_multiply_cx(i, q).has_value());
      EXPECT_TRUE(st.right_multiply_cx(q, i).has_value());
      EXPECT_TRUE(st.right_multiply_cx(i, q).has_value());
      const bool vi = st.v.get(i), si = st.s.get(i);
      st.v.set(i, st.v.get(q));
      st.s.set(i, st.s.get(q));
      st.v.set(q, vi);
      st.s.set(q, si);
    }
  }
  // G[q][q] must be 1 to serve as a pivot. Otherwise a column with G[q][k] set is folded in by a
  // right CX, and a row q with no 1 refuses.
  if (!st.G.get(q, q)) {
    uint64_t i = n;
    for (uint64_t k = 0; k < n; ++k) {
      if (k != q && st.G.get(q, k)) {
        i = k;
        break;
      }
    }
    if (i == n) return false;
    EXPECT_TRUE(st.right_multiply_cx(q, i).has_value());
  }
  // Left CX from q clear every other 1 in column q of G.
  for (uint64_t i = 0; i < n; ++i) {
    if (i != q && st.G.get(i, q)) {
      EXPECT_TRUE(st.apply_cx(q, i).has_value());
    }
  }
  // Right CX clear the rest of row q, and a column with v set refuses.
  for (uint64_t i = 0; i < n; ++i) {
    if (i != q && st.G.get(q, i)) {
      if (st.v.get(i)) return false;
      EXPECT_TRUE(st.right_multiply_cx(i, q).has_value());
    }
  }
  // q is then dropped from every matrix and vector, and the phase and omega are not touched.
  st.num_qubits = n - 1;
  st.G = ref_remove_row_and_column(st.G, q);
  st.F = ref_remove_row_and_column(st.F, q);
  st.M = ref_remove_row_and_column(st.M, q);
  st.gamma.erase(st.gamma.begin() + static_cast<std::ptrdiff_t>(q));
  st.v = ref_remove_element(st.v, q);
  st.s = ref_remove_element(st.s, q);
  return true;
}

TEST(LiteralDiscard, FieldsFollowTheStepByStepAlgorithm) {
  int swapped = 0, made_plain = 0, random_before = 0;
  for (uint64_t n : kSizes) {
    for (uint64_t seed = 0; seed < 6; ++seed) {
      chcheck::Rng r(n * 13 + seed);
      const ChFormState base = scrambled(n, 500 + 7 * n + seed, 3 * n + 4);
      // q covers the first and the last qubit and a random one, plus both sides of the first word
      // edge for n > 64.
      std::vector<uint64_t> qs = {0, n - 1, r.below(n)};
      if (n > 64) qs.push_back(63), qs.push_back(64);
      for (uint64_t q : qs) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " seed " << seed << " q " << q);
        ChFormState st = base;
        auto o = st.deterministic_outcome(q);
        ASSERT_TRUE(o.has_value());
        // A random qubit is first projected onto a random bit, and its outcome is then read again.
        if (!o->has_value()) {
          ++random_before;
          ASSERT_TRUE(st.project(q, r.below(2) == 1).has_value());
          o = st.deterministic_outcome(q);
        }
        // A qubit fixed at 1 is flipped to 0 with X, since discard only takes |0>.
        if (**o) {
          ASSERT_TRUE(st.apply_x(q).has_value());
        }
        // swapped counts the cases that go through the exchange with a plain qubit. made_plain
        // counts those that first need the pair-of-ones step, and at least one is required.
        if (st.v.get(q) || st.s.get(q)) ++swapped;
        bool plain = false;
        for (uint64_t k = 0; k < n; ++k) plain |= k != q && !st.v.get(k) && !st.s.get(k);
        if ((st.v.get(q) || st.s.get(q)) && !plain) ++made_plain;

        ChFormState want = st;
        // The reference must accept every prepared qubit, and the library's fields must equal it
        // exactly.
        ASSERT_TRUE(ref_discard(want, q));
        ASSERT_TRUE(st.discard(q).has_value());
        ASSERT_EQ(st, want);
        EXPECT_TRUE(chcheck::invariants_hold(st));
      }
    }
  }
  EXPECT_GT(swapped, 20);
  EXPECT_GT(made_plain, 0);
  EXPECT_GT(random_before, 20);
}

// A basis state with no qubit at v = s = 0 besides q takes the route through
// a pair of qubits holding 1.
TEST(LiteralDiscard, PairOfOnesRoute) {
  for (uint64_t n : {3, 64, 65, 129, 256, 257}) {
    for (uint64_t q : {uint64_t{0}, uint64_t{1}, n - 1}) {
      ChFormState st = fresh(n);
      // Every qubit except q is set to 1, so no plain qubit besides q remains.
      for (uint64_t k = 0; k < n; ++k) {
        if (k != q) {
          ASSERT_TRUE(st.apply_x(k).has_value());
        }
      }
      // Qubit q back to 0 by CX from a qubit holding 1, then X: its basis
      // bit s_q is now 1 although the qubit is |0>.
      ASSERT_TRUE(st.apply_cx((q + 1) % n, q).has_value());
      ASSERT_TRUE(st.apply_x(q).has_value());
      ASSERT_TRUE(st.s.get(q));
      // The outer dereference unwraps the call's result and the inner one the fixed outcome, which
      // must be 0.
      ASSERT_EQ(**st.deterministic_outcome(q), false);
      ChFormState want = st;
      ASSERT_TRUE(ref_discard(want, q));
      ASSERT_TRUE(st.discard(q).has_value());
      ASSERT_EQ(st, want) << n << " " << q;
    }
  }
}

// ---- tensor product ------------------------------------------------------------

TEST(LiteralKron, BlocksAndVectorsLandBitForBit) {
  const uint64_t sizes[] = {1, 3, 63, 64, 65, 129};
  for (uint64_t a : sizes) {
    for (uint64_t b : sizes) {
      const ChFormState x = scrambled(a, a * 1000 + b, 2 * a + 2), y = scrambled(b, b * 1000 + a + 1, 2 * b + 2);
      const auto r = x.kron(y);
      ASSERT_TRUE(r.has_value());
      const uint64_t n = a + b;
      ChFormState want = fresh(n);
      for (uint64_t i = 0; i < n; ++i) {
        for (uint64_t j = 0; j < n; ++j) {
          // Entries inside either diagonal block copy the factor, self in the low block and other
          // in the high one, and the cross blocks are 0.
          const bool lo = i < a && j < a, hi = i >= a && j >= a;
          want.G.set(i, j, lo ? x.G.get(i, j) : hi ? y.G.get(i - a, j - a) : false);
          want.F.set(i, j, lo ? x.F.get(i, j) : hi ? y.F.get(i - a, j - a) : false);
          want.M.set(i, j, lo ? x.M.get(i, j) : hi ? y.M.get(i - a, j - a) : false);
        }
        want.gamma[i] = i < a ? x.gamma[i] : y.gamma[i - a];
        want.v.set(i, i < a ? x.v.get(i) : y.v.get(i - a));
        want.s.set(i, i < a ? x.s.get(i) : y.s.get(i - a));
      }
      // Phase bytes add modulo 8, and want keeps omega as fresh gives it.
      want.phase = static_cast<uint8_t>((x.phase + y.phase) % 8);
      EXPECT_EQ(*r, want) << a << " " << b;
      EXPECT_TRUE(chcheck::invariants_hold(*r));
    }
  }
}

// ---- inner product -----------------------------------------------------------

// The elimination recorded gate by gate with the public updates, then replayed.
Complex ref_inner_product(const ChFormState& self, const ChFormState& other) {
  const uint64_t n = self.num_qubits;
  struct G {
    int kind;  // 0 H, 1 Sdg, 2 X, 3 CX, 4 CZ
    uint64_t a, b;
  };
  std::vector<G> rec;
  ChFormState a = self;
  // apply replays one recorded gate through the public per-gate update.
  auto apply = [](ChFormState& st, const G& g) {
    switch (g.kind) {
      case 0: EXPECT_TRUE(st.apply_h(g.a).has_value()); break;
      case 1: EXPECT_TRUE(st.apply_sdg(g.a).has_value()); break;
      case 2: EXPECT_TRUE(st.apply_x(g.a).has_value()); break;
      case 3: EXPECT_TRUE(st.apply_cx(g.a, g.b).has_value()); break;
      case 4: EXPECT_TRUE(st.apply_cz(g.a, g.b).has_value()); break;
    }
  };
  // record both stores the gate and applies it to the working copy, so later choices see the
  // updated fields.
  auto record = [&](G g) {
    rec.push_back(g);
    apply(a, g);
  };
  // Eliminates G column by column with left CX. A zero pivot is first replaced by exchanging row j
  // with a later row t that has G[t][j] set, using three CX.
  for (uint64_t j = 0; j < n; ++j) {
    if (!a.G.get(j, j)) {
      uint64_t t = j + 1;
      while (t < n && !a.G.get(t, j)) ++t;
      // G is expected to be full rank, so such a row t should exist below n.
      EXPECT_LT(t, n);
      record({3, t, j});
      record({3, j, t});
      record({3, t, j});
    }
    // CX(j, k) adds row j into row k of G, clearing every other 1 in column j.
    for (uint64_t k = 0; k < n; ++k)
      if (k != j && a.G.get(k, j)) record({3, j, k});
  }
  // Off-diagonal M bits are removed with CZ, each unordered pair once, then diagonal bits with
  // Sdg. After that come H for each set v bit and X for each set s bit.
  for (uint64_t k = 0; k < n; ++k)
    for (uint64_t l = k + 1; l < n; ++l)
      if (a.M.get(k, l)) record({4, k, l});
  for (uint64_t k = 0; k < n; ++k)
    if (a.M.get(k, k)) record({1, k, 0});
  for (uint64_t l = 0; l < n; ++l)
    if (a.v.get(l)) record({0, l, 0});
  for (uint64_t m = 0; m < n; ++m)
    if (a.s.get(m)) record({2, m, 0});
  // pa is the phase byte of the fully reduced left form.
  const uint8_t pa = a.phase;
  ChFormState b = other;
  // The same gate sequence applied to other leaves the overlap unchanged, since <U a|U b> = <a|b>.
  for (const G& g : rec) apply(b, g);
  Complex c{0.0, 0.0};
  // An empty result leaves c at zero. Otherwise first is a phase byte and second the exponent h,
  // with magnitude 2^(-h/2); h = 2 gives 0.5.
  if (auto z = b.zero_overlap()) {
    const double m = std::exp2(-0.5 * static_cast<double>(z->second));
    // Adding 8 before % 8 keeps the phase difference in 0..7 when pa exceeds the other byte.
    const double theta = static_cast<double>((z->first + 8 - pa) % 8) * 0.7853981633974483;
    c = Complex{m * std::cos(theta), m * std::sin(theta)};
  }
  // The left omega enters conjugated and the right one as it is.
  return tarnwell::cmul(tarnwell::cmul(tarnwell::conj(self.omega), other.omega), c);
}

TEST(LiteralInnerProduct, EqualsTheRecordedEliminationBitForBit) {
  int nonzero = 0;
  for (uint64_t n : kSizes) {
    for (uint64_t seed = 0; seed < 4; ++seed) {
      chcheck::Rng r(n * 3 + seed);
      const ChFormState a = scrambled(n, 900 + n + seed, 3 * n + 3);
      // Seed 0 pairs a with itself, seed 1 with a nearby form, and the other seeds with
      // independent forms.
      ChFormState b = seed == 0 ? a : scrambled(n, 1900 + n + seed, 3 * n + 3);
      if (seed == 1) {  // near a, so the overlap is rarely zero
        b = a;
        for (int g = 0; g < 3; ++g) ASSERT_TRUE(b.apply_gate(chcheck::random_gate(r, n)).has_value());
      }
      const Complex want = ref_inner_product(a, b);
      const auto got = a.inner_product(b);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->re, want.re) << "n " << n << " seed " << seed;
      EXPECT_EQ(got->im, want.im) << "n " << n << " seed " << seed;
      // Signed zeros must agree as well, which EXPECT_EQ on the values alone would not catch.
      EXPECT_EQ(std::signbit(got->re), std::signbit(want.re)) << "n " << n << " seed " << seed;
      EXPECT_EQ(std::signbit(got->im), std::signbit(want.im)) << "n " << n << " seed " << seed;
      if (want.re != 0.0 || want.im != 0.0) ++nonzero;
    }
  }
  EXPECT_GT(nonzero, 20);
}

// ---- random Clifford circuits ----------------------------------------------------

CliffordCircuit ref_random_clifford(uint64_t n, const tarnwell::SeedBytes& key) {
  CliffordCircuit c;
  c.num_qubits = n;
  tarnwell::ChaChaRng rng(key);
  // had marks positions drawn on the Hadamard side, perm holds the sampled permutation, and inds
  // holds the indices not yet used.
  std::vector<bool> had(n);
  std::vector<uint64_t> perm(n), inds;
  for (uint64_t i = 0; i < n; ++i) inds.push_back(i);
  for (uint64_t j = 0; j < n; ++j) {
    // m counts the indices still unused at step j.
    const uint64_t m = n - j;
    const double r = rng.next_double();
    // With r in [0, 1), y = (4^m - 1) r + 1 lies in [1, 4^m). For m = 1 there are three cases. d =
    // 1 gives e = 2, so no Hadamard and k = 0. d = 2 gives e = 1, so a Hadamard and k = 0. y = 1
    // exactly gives d = 0, e = 3 and k = -1.
    const double y = (std::pow(4.0, static_cast<double>(static_cast<int32_t>(m))) + (-1.0)) * r + 1.0;
    const double d = std::ceil(std::log2(y));
    // NaN becomes 0 and values above the bound saturate to INT64_MAX, so the conversion stays
    // defined.
    const int64_t di = std::isnan(d) ? 0 : d > 9.223372036854775e18 ? INT64_MAX : static_cast<int64_t>(d);
    int64_t e = static_cast<int64_t>(2 * m + 1 - static_cast<uint64_t>(di));
    if (e < 2) e = 1;
    had[j] = e <= static_cast<int64_t>(m);
    const int64_t k = had[j] ? e - 1 : static_cast<int64_t>(2 * m) - e;
    // A k outside the remaining indices, including a negative k converted to unsigned, is clamped
    // to the last one.
    const uint64_t at = static_cast<uint64_t>(k) < inds.size() ? static_cast<uint64_t>(k) : inds.size() - 1;
    perm[j] = inds[at];
    inds.erase(inds.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // The draw order must match the library's, since gate lists are compared exactly: z bits, x
  // bits, diagonals, then the lower triangle pair by pair.
  std::vector<bool> z(n), x(n);
  for (uint64_t i = 0; i < n; ++i) z[i] = rng.next_bit();
  for (uint64_t i = 0; i < n; ++i) x[i] = rng.next_bit();
  using Mat = std::vector<std::vector<bool>>;
  Mat gam(n, std::vector<bool>(n)), gam1 = gam, del = gam, del1 = gam;
  for (uint64_t i = 0; i < n; ++i) del[i][i] = del1[i][i] = true;
  for (uint64_t j = 0; j < n; ++j) {
    // The diagonal of gam1 is always drawn, and that of gam only where had[j] is set, so a skipped
    // draw shifts every later bit.
    gam1[j][j] = rng.next_bit();
    if (had[j]) gam[j][j] = rng.next_bit();
  }
  for (uint64_t i = 1; i < n; ++i) {
    for (uint64_t j = 0; j < i; ++j) {
      const uint64_t pi = perm[i], pj = perm[j];
      const bool b = rng.next_bit();
      gam1[i][j] = gam1[j][i] = b;
      del1[i][j] = rng.next_bit();
      // Whether gam and del get a draw for the pair depends on had and on the relative order of
      // the two perm values.
      if ((had[i] && (pi < pj || had[j])) || (had[j] && pj < pi)) {
        const bool g = rng.next_bit();
        gam[i][j] = gam[j][i] = g;
      }
      if ((pi < pj || had[j]) && (!had[i] || (had[j] && pj < pi))) del[i][j] = rng.next_bit();
    }
  }
  // layer emits a CX for each set d[j][i] below the diagonal, with control i and target j. Then
  // come S and CZ from the lower triangle of g, and optionally the Paulis from the z and x bits.
  auto layer = [&](const Mat& g, const Mat& d, bool paulis) {
    for (uint64_t i = 0; i < n; ++i)
      for (uint64_t j = i + 1; j < n; ++j)
        if (d[j][i]) c.add_gate({CliffordKind::CX, i, j});
    for (uint64_t j = 0; j < n; ++j) {
      if (g[j][j]) c.add_gate({CliffordKind::S, j, 0});
      for (uint64_t k = 0; k < j; ++k)
        if (g[j][k]) c.add_gate({CliffordKind::CZ, j, k});
    }
    if (!paulis) return;
    for (uint64_t k = 0; k < n; ++k) {
      if (z[k] && !x[k]) c.add_gate({CliffordKind::Z, k, 0});
      if (!z[k] && x[k]) c.add_gate({CliffordKind::X, k, 0});
      // z and x both set gives Y.
      if (z[k] && x[k]) c.add_gate({CliffordKind::Y, k, 0});
    }
  };
  layer(gam1, del1, true);
  std::vector<uint64_t> s(n);
  for (uint64_t i = 0; i < n; ++i) s[i] = i;
  // Swaps realise perm selection-style: s tracks which original index sits at each position, and
  // position j is filled from wherever perm[j] currently is.
  for (uint64_t j = 0; j < n; ++j) {
    if (s[j] == perm[j]) continue;
    uint64_t k = 0;
    while (s[k] != perm[j]) ++k;
    c.add_gate({CliffordKind::Swap, j, k});
    std::swap(s[j], s[k]);
  }
  for (uint64_t j = 0; j < n; ++j)
    if (had[j]) c.add_gate({CliffordKind::H, j, 0});
  layer(gam, del, false);
  return c;
}

TEST(LiteralRandomClifford, EqualsTheLiteralDrawAndEmissionOrder) {
  for (uint64_t n : {1, 2, 3, 4, 7, 16, 63, 64, 65, 130}) {
    for (uint64_t seed = 0; seed < (n < 64 ? 6u : 2u); ++seed) {
      tarnwell::SeedBytes key{};
      // The key bytes follow a fixed formula of n, seed and byte position, so each case is
      // reproducible.
      for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(n * 31 + seed * 7 + i * i);
      const CliffordCircuit got = CliffordCircuit::random_clifford(n, key).value();
      const CliffordCircuit want = ref_random_clifford(n, key);
      EXPECT_EQ(got.num_qubits, n);
      ASSERT_EQ(got.gates.size(), want.gates.size()) << "n " << n << " seed " << seed;
      // Gate lists must match in length and, entry by entry, in kind and qubits.
      EXPECT_TRUE(got.gates == want.gates) << "n " << n << " seed " << seed;
    }
  }
}

}  // namespace
