/*
 * Tests ChFormState's single-qubit Z projection, deterministic_outcome, zero_overlap and
 * to_statevector against a dense statevector model. Forms start as fresh all-zero states and are
 * scrambled by seeded random Clifford gates. Tests copy a form before acting on it so refusals and
 * determined outcomes can be shown to leave it unchanged. project fails on an impossible outcome,
 * returns true when the outcome was already determined, and returns false after resolving a random
 * one. The last test also compares the projected fields with a bit-by-bit reference resolution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/ch_form_checks.hpp"
#include "support/dense.hpp"
#include "tarnwell/form/ch_form.hpp"

using tarnwell::BitVector;
using tarnwell::ChFormError;
using tarnwell::ChFormState;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using tarnwell::Complex;

namespace {

// Dereferences create's result directly; the widths used here are expected to be accepted.
ChFormState fresh(uint64_t n) { return std::move(*ChFormState::create(n)); }

// The same n, seed and gate count always give the same form. EXPECT is used for each gate because
// gtest's ASSERT cannot appear in a function returning a value.
ChFormState scrambled(uint64_t n, uint64_t seed, int gates = 40) {
  ChFormState st = fresh(n);
  chcheck::Rng r(seed);
  for (int k = 0; k < gates; ++k) EXPECT_TRUE(st.apply_gate(chcheck::random_gate(r, n)).has_value());
  return st;
}

// The dense projector (I + (-1)^b Z_q)/2.
dense::Vec dense_project(dense::Vec v, uint64_t q, bool b) {
  // Zeroes every amplitude whose bit q differs from b; for q = 1, b = true and four amplitudes,
  // entries 0 and 1 are cleared and 2 and 3 kept.
  for (std::size_t x = 0; x < v.size(); ++x)
    if (((x >> q) & 1) != (b ? 1u : 0u)) v[x] = 0;
  return v;
}

// Sum of squared magnitudes; for a normalised state projected on one outcome, this is that
// outcome's probability.
double norm2(const dense::Vec& v) {
  double s = 0;
  for (auto& c : v) s += std::norm(c);
  return s;
}

// Bitwise comparison, so exact roundings are checked and -0.0 does not match 0.0.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Widths 64 and 65 cover one full 64-bit word and one bit past it. On the all-zero state every
// qubit reads 0 for certain. Projecting on 0 reports determined, projecting on 1 fails, and
// neither changes the form.
TEST(ChFormProjection, OnZeroState) {
  for (uint64_t n : {1, 3, 64, 65}) {
    ChFormState st = fresh(n);
    const ChFormState before = st;
    for (uint64_t q = 0; q < n; ++q) {
      auto o = st.deterministic_outcome(q);
      ASSERT_TRUE(o.has_value());
      ASSERT_TRUE(o->has_value());
      EXPECT_FALSE(**o);
      auto p0 = st.project(q, false);
      ASSERT_TRUE(p0.has_value());
      EXPECT_TRUE(*p0);
      EXPECT_EQ(st, before);
      auto p1 = st.project(q, true);
      ASSERT_FALSE(p1.has_value());
      EXPECT_EQ(p1.error(), ChFormError::impossible_projection(q, true));
      EXPECT_EQ(st, before);
    }
  }
}

// After H the outcome is random. Keeping one amplitude of 2^(-1/2) and rescaling by sqrt(2) leaves
// exactly the basis state b, after which the outcome is fixed.
TEST(ChFormProjection, AfterHadamardBothOutcomes) {
  for (bool b : {false, true}) {
    ChFormState st = fresh(1);
    ASSERT_TRUE(st.apply_h(0).has_value());
    auto o = st.deterministic_outcome(0);
    ASSERT_TRUE(o.has_value());
    EXPECT_FALSE(o->has_value());
    auto p = st.project(0, b);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(*p);
    const dense::Vec want = b ? dense::Vec{0, 1} : dense::Vec{1, 0};
    EXPECT_LT(dense::max_diff(chcheck::to_dense(st), want), 1e-15);
    // now determined
    EXPECT_EQ(**st.deterministic_outcome(0), b);
  }
}

// Index n itself and the largest 64-bit value are both out of range, and the failed calls must
// leave the form untouched.
TEST(ChFormProjection, IndexChecks) {
  ChFormState st = scrambled(3, 7);
  const ChFormState before = st;
  EXPECT_EQ(st.deterministic_outcome(3).error(), ChFormError::qubit_index_out_of_bounds(3, 3));
  EXPECT_EQ(st.project(3, false).error(), ChFormError::qubit_index_out_of_bounds(3, 3));
  EXPECT_EQ(st.project(~uint64_t{0}, true).error(), ChFormError::qubit_index_out_of_bounds(~uint64_t{0}, 3));
  EXPECT_EQ(st, before);
}

// Against the dense projector on scrambled states: a determined outcome leaves
// the form alone, an impossible one fails and leaves it alone, a random one
// leaves sqrt(2) P_b |psi>.
TEST(ChFormProjection, MatchesDenseProjector) {
  // Each branch is counted so the final checks prove that all three outcomes actually occurred.
  int random_seen = 0, determined_seen = 0, impossible_seen = 0;
  for (uint64_t n = 1; n <= 7; ++n) {
    for (uint64_t seed = 0; seed < 10; ++seed) {
      // Gate counts grow with the seed, from 6 to 42, to mix shallow and deep scrambles.
      ChFormState st = scrambled(n, 77 * n + seed, 6 + static_cast<int>(seed) * 4);
      for (uint64_t q = 0; q < n; ++q) {
        for (bool b : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "n " << n << " seed " << seed << " q " << q << " b " << b);
          // Projection acts on a copy, so st stays available for the unchanged-form checks.
          ChFormState work = st;
          const dense::Vec ref = chcheck::to_dense(st);
          const dense::Vec proj = dense_project(ref, q, b);
          const double w = norm2(proj);
          auto o = st.deterministic_outcome(q);
          ASSERT_TRUE(o.has_value());
          auto p = work.project(q, b);
          if (!p) {
            ++impossible_seen;
            EXPECT_EQ(p.error(), ChFormError::impossible_projection(q, b));
            ASSERT_TRUE(o->has_value());
            EXPECT_EQ(**o, !b);
            EXPECT_LT(w, 1e-20);
            EXPECT_EQ(work, st);
          } else if (*p) {
            ++determined_seen;
            ASSERT_TRUE(o->has_value());
            EXPECT_EQ(**o, b);
            EXPECT_NEAR(w, 1.0, 1e-12);
            EXPECT_EQ(work, st);
          } else {
            ++random_seen;
            EXPECT_FALSE(o->has_value());
            // A random outcome has weight 0.5, so the projected form, which keeps unit norm, must
            // equal the dense projection scaled by sqrt(2).
            EXPECT_NEAR(w, 0.5, 1e-12);
            dense::Vec scaled = proj;
            for (auto& c : scaled) c *= std::sqrt(2.0);
            EXPECT_LT(dense::max_diff(chcheck::to_dense(work), scaled), 1e-12);
            EXPECT_TRUE(chcheck::invariants_hold(work));
            EXPECT_EQ(**work.deterministic_outcome(q), b);
          }
        }
      }
    }
  }
  EXPECT_GT(random_seen, 0);
  EXPECT_GT(determined_seen, 0);
  EXPECT_GT(impossible_seen, 0);
}

// zero_overlap gives the amplitude of the all-zero basis state as a phase and a count passed to
// exact_to_complex, or nullopt when that amplitude is zero, as after X on |0>.
TEST(ChFormZeroOverlap, Cases) {
  ChFormState st = fresh(2);
  EXPECT_EQ(st.zero_overlap(), std::make_optional(std::make_pair(uint8_t{0}, uint64_t{0})));
  ChFormState h = fresh(1);
  ASSERT_TRUE(h.apply_h(0).has_value());
  EXPECT_EQ(h.zero_overlap(), std::make_optional(std::make_pair(uint8_t{0}, uint64_t{1})));
  ChFormState x = fresh(1);
  ASSERT_TRUE(x.apply_x(0).has_value());
  EXPECT_EQ(x.zero_overlap(), std::nullopt);
  // The pair against amplitude 0 of the dense statevector on scrambled forms.
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const uint64_t n = 1 + seed % 6;
    ChFormState sc = scrambled(n, 3000 + seed, 25);
    const dense::Vec ref = chcheck::to_dense(sc);
    const auto z = sc.zero_overlap();
    if (!z) {
      EXPECT_LT(std::abs(ref[0]), 1e-12) << seed;
    } else {
      const Complex a = tarnwell::exact_to_complex(z->first, double(z->second));
      EXPECT_LT(std::abs(ref[0] - dense::C(a.re, a.im)), 1e-12) << seed;
    }
  }
}

// A default form has zero qubits, so its statevector has a single entry and every qubit index is
// out of range.
TEST(ChFormZeroQubits, HandBuiltForm) {
  ChFormState st;  // num_qubits 0, empty fields
  st.phase = 3;
  EXPECT_EQ(st.zero_overlap(), std::make_optional(std::make_pair(uint8_t{3}, uint64_t{0})));
  auto sv = st.to_statevector();
  ASSERT_TRUE(sv.has_value());
  ASSERT_EQ(sv->size(), 1u);
  const Complex want = tarnwell::cmul(tarnwell::exact_to_complex(3, 0), st.omega);
  EXPECT_EQ((*sv)[0], want);
  EXPECT_EQ(st.deterministic_outcome(0).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
  EXPECT_EQ(st.project(0, false).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
  EXPECT_EQ(st.project(5, true).error(), ChFormError::qubit_index_out_of_bounds(5, 0));
}

TEST(ChFormStatevector, ExactRoundings) {
  ChFormState h = fresh(1);
  ASSERT_TRUE(h.apply_h(0).has_value());
  auto sv = *h.to_statevector();
  ASSERT_EQ(sv.size(), 2u);
  for (const Complex& c : sv) {
    EXPECT_TRUE(same_bits(c.re, std::exp2(-0.5)));
    EXPECT_TRUE(same_bits(c.im, 0.0));
  }
  // phase 2 (angle pi/2) with weight 2^(-1/2): cos keeps its rounding
  ChFormState s = fresh(1);
  ASSERT_TRUE(s.apply_h(0).has_value());
  s.phase = 2;
  auto sv2 = *s.to_statevector();
  EXPECT_TRUE(same_bits(sv2[0].re, 4.329780281177467e-17));
  EXPECT_TRUE(same_bits(sv2[0].im, std::exp2(-0.5)));
}

// The amplitude at index x must equal amplitude 0 after X on each set bit of x; for example, x = 5
// flips qubits 0 and 2. Equality is exact.
TEST(ChFormStatevector, EntryXIsZeroEntryAfterXs) {
  for (uint64_t seed = 0; seed < 6; ++seed) {
    const uint64_t n = 2 + seed % 4;
    ChFormState st = scrambled(n, 4000 + seed, 30);
    auto sv = *st.to_statevector();
    for (uint64_t x = 0; x < (uint64_t{1} << n); ++x) {
      ChFormState c = st;
      for (uint64_t k = 0; k < n; ++k)
        if ((x >> k) & 1) {
          ASSERT_TRUE(c.apply_x(k).has_value());
        }
      auto z = *c.to_statevector();
      EXPECT_EQ(sv[x], z[0]) << "seed " << seed << " x " << x;
    }
  }
}

// A 63-qubit or larger statevector has too many entries to hold, so to_statevector throws instead
// of returning an error.
TEST(ChFormStatevector, RefusesUnrepresentableLength) {
  ChFormState st;
  st.num_qubits = 63;  // fields need not be laid out: the length check comes first
  EXPECT_THROW((void)st.to_statevector(), tarnwell::InternalError);
  st.num_qubits = ~uint64_t{0};
  EXPECT_THROW((void)st.to_statevector(), tarnwell::InternalError);
}

// Projection fields: the superposition built bit by bit and resolved step by
// step gives the same form as the word-wise projection; two runs of the same
// sequence give identical fields.
TEST(ChFormProjection, FieldsFollowTheBitwiseSteps) {
  // The widths span one to five 64-bit words, with cases on either side of each word boundary.
  int random_cases = 0;
  for (uint64_t n : {1, 4, 64, 65, 90, 193, 256, 257, 320}) {
    for (uint64_t seed = 0; seed < 6; ++seed) {
      ChFormState st = scrambled(n, 5000 + 13 * n + seed, static_cast<int>(4 * n));
      chcheck::Rng r(seed);
      for (int k = 0; k < 8; ++k) {
        const uint64_t q = r.below(n);
        const bool b = r.below(2) == 1;
        auto o = st.deterministic_outcome(q);
        ASSERT_TRUE(o.has_value());
        // Only random outcomes exercise the resolving path.
        if (o->has_value()) continue;
        ++random_cases;
        BitVector u(n);
        unsigned c = 0;
        // For each j, u_j = s_j XOR (G[q][j] AND v_j), and c flips on every j where G[q][j] is
        // set, v_j is clear and s_j is set.
        for (uint64_t j = 0; j < n; ++j) {
          const bool gj = st.G.get(q, j), vj = st.v.get(j), sj = st.s.get(j);
          u.set(j, sj != (gj && vj));
          c ^= gj && !vj && sj;
        }
        ChFormState want = st;
        const BitVector t = st.s;
        // Phase counts steps of pi/4, as phase 2 is pi/2 above, so 4 is a factor of -1, applied
        // when c + b is odd; for example, c = 1 and b = false give 4.
        chcheck::reference_resolve(want, t, u, static_cast<uint8_t>(4 * ((c + b) & 1)));
        // A second copy checks that the same projection on the same form produces identical
        // fields.
        ChFormState again = st;
        ASSERT_FALSE(*st.project(q, b));
        ASSERT_FALSE(*again.project(q, b));
        ASSERT_EQ(st, want) << "n " << n << " seed " << seed << " q " << q;
        ASSERT_EQ(again, st);
        // After projection, qubit q is a Z eigenstate. H turns it into an X eigenstate, so its Z
        // outcome is random again for later draws.
        ASSERT_TRUE(st.apply_h(q).has_value());
      }
    }
  }
  EXPECT_GT(random_cases, 20);
}
