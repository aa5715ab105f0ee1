/*
 * Checks CH-form inner products against a dense statevector model, against the exact conversion of
 * an eighth-root phase and a 2^(-h/2) magnitude, and against identities: a form with itself gives
 * one, a shared Clifford leaves the overlap unchanged, and the left omega enters conjugated. The
 * ip helper turns an error result into a failure. expected_bits rebuilds, from a dense value, the
 * double the library's exact conversion should give, and expect_bits compares doubles bit for bit,
 * including the sign of zero. InnerProductPlan is checked as a reusable overlap routine that must
 * equal inner_product exactly. It is also checked as a recorded gate list whose batched replay
 * must equal applying the gates one at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "form_fixtures.hpp"
#include "support/dense.hpp"
#include "tarnwell/core/complex.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace {

using fixtures::fresh;
using fixtures::random_pair;
using tarnwell::ChFormError;
using tarnwell::ChFormState;
using tarnwell::Complex;
using tarnwell::InnerProductPlan;
using tarnwell::exact_to_complex;

// Unwraps inner_product. An error becomes a non-fatal failure carrying the error text, and a NaN
// pair is returned so that every later bitwise comparison in the caller fails too, instead of
// passing on a default zero.
Complex ip(const ChFormState& a, const ChFormState& b) {
  auto r = a.inner_product(b);
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {NAN, NAN};
  }
  return *r;
}

// The double the conversion must produce for a value that is exactly
// e^(i pi p/4) 2^(-h/2) (unit omegas of 1), recovered from a dense value.
Complex expected_bits(std::complex<double> z) {
  // Stabilizer overlaps are either zero or have magnitude 2^(-h/2) with h whole, so anything this
  // small is taken as an exact zero.
  if (std::abs(z) < 1e-6) return {0.0, 0.0};
  // Recovers h from the magnitude. For z = 0.5+0.5i, |z| is about 0.7071, log2 gives -0.5 and h
  // rounds to 1.
  const double h = std::round(-2.0 * std::log2(std::abs(z)));
  // std::arg lies in (-pi, pi], so p comes out between -4 and 4. For z = -i it is -2, and the next
  // step lifts it to 6.
  double p = std::round(std::arg(z) / (M_PI / 4));
  if (p < 0) p += 8;
  return exact_to_complex(static_cast<double>(static_cast<int>(p) & 7), h);
}

// EXPECT_EQ on doubles treats 0.0 and -0.0 as equal, so the sign bits are compared separately to
// pin down signed zeros as well.
void expect_bits(Complex got, Complex want, const std::string& where) {
  EXPECT_EQ(got.re, want.re) << where;
  EXPECT_EQ(got.im, want.im) << where;
  EXPECT_EQ(std::signbit(got.re), std::signbit(want.re)) << where;
  EXPECT_EQ(std::signbit(got.im), std::signbit(want.im)) << where;
}

// Random pairs of up to ten qubits are compared with the dense dot product within 1e-9, and bit
// for bit with the exact conversion of the recovered phase and exponent.
TEST(InnerProduct, MatchesDenseDotProductBitForBit) {
  std::mt19937_64 rng(20240611);
  int nonzero = 0, zero = 0;
  for (uint64_t n = 1; n <= 10; ++n) {
    for (int k = 0; k < 14; ++k) {
      // Short sequences give sparse G and many zero overlaps, long ones dense G.
      const uint64_t gates_a = rng() % (6 * n + 2), gates_b = rng() % (6 * n + 2);
      auto a = random_pair(rng, n, gates_a);
      auto b = random_pair(rng, n, gates_b);
      // Pairs that share most of their history have large overlaps.
      if (k % 3 == 0) {
        // b restarts from a copy of a and takes two more random gates.
        b = a;
        for (int g = 0; g < 2; ++g) fixtures::apply_both(b, fixtures::random_gate(rng, n));
      }
      const auto want = dense::vdot(a.vec, b.vec);
      const Complex got = ip(a.form, b.form);
      const std::string where = "n=" + std::to_string(n) + " k=" + std::to_string(k);
      EXPECT_NEAR(got.re, want.real(), 1e-9) << where;
      EXPECT_NEAR(got.im, want.imag(), 1e-9) << where;
      // The dense value only chooses the expected phase and exponent, and the expected double
      // itself comes from exact_to_complex, so rounding in the dense model cannot reach the
      // bitwise check.
      expect_bits(got, expected_bits(want), where);
      (std::abs(want) < 1e-6 ? zero : nonzero)++;
    }
  }
  // The sample must exercise both outcomes of the zero-overlap test.
  EXPECT_GT(nonzero, 40);
  EXPECT_GT(zero, 10);
}

// Two fresh 2-qubit forms differ only in their phase bytes, so the overlap is the exact conversion
// of pb - pa modulo 8. For pa = 5 and pb = 2 this is (2 + 8 - 5) % 8 = 5, and the +8 keeps the
// difference non-negative.
TEST(InnerProduct, PhaseDifferenceWrapsModuloEight) {
  // Every pair of phase bytes, including self's larger than other's.
  for (uint8_t pa = 0; pa < 8; ++pa) {
    for (uint8_t pb = 0; pb < 8; ++pb) {
      ChFormState a = fresh(2), b = fresh(2);
      a.phase = pa;
      b.phase = pb;
      const Complex got = ip(a, b);
      const Complex want = exact_to_complex(static_cast<double>((pb + 8 - pa) % 8), 0.0);
      expect_bits(got, want, "pa=" + std::to_string(pa) + " pb=" + std::to_string(pb));
    }
  }
}

// The sizes straddle the 64-qubit word edges. The result must be exactly 1 + 0i with a positive
// zero imaginary part, and the call must not change its operand.
TEST(InnerProduct, FormWithItselfIsExactlyOne) {
  std::mt19937_64 rng(7);
  for (uint64_t n : {1, 2, 3, 5, 8, 13, 31, 64, 65, 100}) {
    for (int k = 0; k < 3; ++k) {
      const auto a = random_pair(rng, n, 4 * n, false);
      const ChFormState before = a.form;
      const Complex got = ip(a.form, a.form);
      EXPECT_EQ(got.re, 1.0) << n;
      EXPECT_EQ(got.im, 0.0) << n;
      EXPECT_FALSE(std::signbit(got.im)) << n;
      EXPECT_EQ(a.form, before);
    }
  }
}

// Each one-qubit case spells out its expected value as literal doubles, which pins the
// conversion's bits directly. <0|1> and <1|0> cover exact zeros, and <+|SH0> covers a nonzero
// phase.
TEST(InnerProduct, WorkedOneQubitValues) {
  ChFormState zero = fresh(1), plus = fresh(1), one = fresh(1), sh = fresh(1);
  ASSERT_TRUE(plus.apply_h(0));
  ASSERT_TRUE(one.apply_x(0));
  ASSERT_TRUE(sh.apply_h(0));
  ASSERT_TRUE(sh.apply_s(0));
  struct Case {
    const ChFormState* a;
    const ChFormState* b;
    Complex want;
    const char* name;
  };
  const Case cases[] = {
      {&zero, &plus, {0.7071067811865476, 0.0}, "<0|+>"},
      {&plus, &zero, {0.7071067811865476, 0.0}, "<+|0>"},
      {&zero, &one, {0.0, 0.0}, "<0|1>"},
      {&one, &zero, {0.0, 0.0}, "<1|0>"},
      {&plus, &sh, {0.5000000000000001, 0.5}, "<+|SH0>"},
      {&one, &one, {1.0, 0.0}, "<1|1>"},
  };
  for (const auto& c : cases) expect_bits(ip(*c.a, *c.b), c.want, c.name);
}

TEST(InnerProduct, OmegaOfSelfEntersConjugated) {
  std::mt19937_64 rng(99);
  const Complex omegas[] = {{1.0, 0.0}, {0.6, 0.8}, {std::cos(1.0), std::sin(1.0)}, {0.0, -1.0}};
  for (uint64_t n : {1, 3, 6}) {
    for (int k = 0; k < 4; ++k) {
      auto a = random_pair(rng, n, 5 * n, false).form;
      auto b = random_pair(rng, n, 5 * n, false).form;
      // For k == 0 the form is paired with itself, so c is exactly 1.
      if (k == 0) b = a;
      const Complex c = ip(a, b);  // both omegas are 1 here
      for (const Complex& wa : omegas) {
        for (const Complex& wb : omegas) {
          // set_global_phase overwrites omega rather than multiplying into it, so each inner
          // iteration sees the same a and b with only their omegas replaced. The expectation
          // conjugates only the left factor.
          a.set_global_phase(wa);
          b.set_global_phase(wb);
          const Complex want = tarnwell::cmul(tarnwell::cmul(tarnwell::conj(wa), wb), c);
          expect_bits(ip(a, b), want, "n=" + std::to_string(n));
        }
      }
    }
  }
}

TEST(InnerProduct, ZeroQubitFormsUseThePhaseBytesAlone) {
  const Complex w1{0.6, 0.8}, w2{0.0, 1.0};
  for (uint8_t pa = 0; pa < 8; ++pa) {
    for (uint8_t pb = 0; pb < 8; ++pb) {
      ChFormState a, b;  // 0 qubits, empty fields
      a.phase = pa;
      b.phase = pb;
      a.set_global_phase(w1);
      b.set_global_phase(w2);
      // With no qubits there is nothing to eliminate, so the overlap is the conjugated left omega
      // times the right omega times the phase-byte difference.
      const Complex want = tarnwell::cmul(tarnwell::cmul(tarnwell::conj(w1), w2),
                                          exact_to_complex(static_cast<double>((pb + 8 - pa) % 8), 0.0));
      expect_bits(ip(a, b), want, "pa=" + std::to_string(pa) + " pb=" + std::to_string(pb));
    }
  }
}

TEST(InnerProduct, QubitCountMismatchInBothOrders) {
  const ChFormState two = fresh(2), three = fresh(3);
  const ChFormState two_before = two, three_before = three;
  struct Case {
    const ChFormState* a;
    const ChFormState* b;
    uint64_t left, right;
  };
  const Case cases[] = {{&two, &three, 2, 3}, {&three, &two, 3, 2}};
  for (const auto& c : cases) {
    // The error names self's qubit count first, so the two orders give mirrored messages.
    const auto r = c.a->inner_product(*c.b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ChFormError::qubit_count_mismatch("calculating inner product", c.left, c.right));
    EXPECT_EQ(r.error().to_string(), "The qubit counts of the two states must match for calculating inner product, got " +
                                         std::to_string(c.left) + " and " + std::to_string(c.right) + ".");
    // The plan refuses the same way.
    ChFormState scratch;
    // The plan built from the left operand must report the identical error value.
    const auto p = InnerProductPlan(*c.a).overlap(*c.b, scratch);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), r.error());
  }
  // Neither the failed inner product nor the failed plan changes its operands.
  EXPECT_EQ(two, two_before);
  EXPECT_EQ(three, three_before);
  // A form of 0 qubits against one of 1.
  ChFormState empty;
  // A 0-qubit left operand is still checked against the other's count, unlike the pure-phase case
  // of two 0-qubit forms.
  const auto r = empty.inner_product(fresh(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChFormError::qubit_count_mismatch("calculating inner product", 0, 1));
}

TEST(InnerProduct, PlanReplayEqualsInnerProduct) {
  std::mt19937_64 rng(4242);
  // The sizes cross the 64-bit word edges up to five words.
  for (uint64_t n : {1, 4, 10, 63, 64, 65, 130, 193, 256, 257, 320}) {
    const auto left = random_pair(rng, n, 6 * n, false).form;
    const InnerProductPlan plan(left);
    EXPECT_EQ(plan.num_qubits(), n);
    ChFormState scratch;  // reused across rights, also across sizes
    for (int k = 0; k < 6; ++k) {
      // Gate counts run from 0 to 6n-1, so some right forms are barely changed from fresh.
      ChFormState right = random_pair(rng, n, rng() % (6 * n), false).form;
      if (k == 0) right = left;
      const ChFormState before = right;
      const auto p = plan.overlap(right, scratch);
      ASSERT_TRUE(p);
      // The plan must equal inner_product bit for bit and must leave right unmodified.
      expect_bits(*p, ip(left, right), "n=" + std::to_string(n));
      EXPECT_EQ(right, before);
    }
  }
}

// The replay runs long blocks of Hadamards on transposed matrices, runs of
// CX and CZ as one and, up to 64 qubits, the three CX of a swap as an
// exchange of rows; applied one gate at a time through the public updates,
// the recorded steps must give the same fields.
TEST(InnerProduct, ReplayEqualsTheStepsOneByOne) {
  using Kind = InnerProductPlan::StepKind;
  std::mt19937_64 rng(777);
  for (uint64_t n : {5, 32, 33, 47, 48, 64, 65, 128, 129, 200, 256, 257, 300}) {
    const auto left = random_pair(rng, n, 4 * n, false).form;
    const InnerProductPlan plan(left);
    std::size_t hadamards = 0;
    // Counts the recorded Hadamard steps; each comparison adds 0 or 1.
    for (const auto& g : plan.steps()) hadamards += g.kind == Kind::H;
    if (n >= 32) {
      EXPECT_GE(hadamards, 8u) << n;  // a run long enough for the transposed route
    }
    for (int k = 0; k < 2; ++k) {
      // For k == 0 the replay runs on the left form itself, and for k == 1 on an unrelated form,
      // so the replay is compared on input the plan was not built from.
      ChFormState fast = k == 0 ? left : random_pair(rng, n, 4 * n, false).form;
      ChFormState slow = fast;
      // fast goes through the plan's batched replay. slow applies each recorded step through the
      // ordinary per-gate updates, and every update must succeed.
      ASSERT_TRUE(plan.replay(fast));
      for (const auto& g : plan.steps()) {
        switch (g.kind) {
          case Kind::H: {
            ASSERT_TRUE(slow.apply_h(g.a));
            break;
          }
          case Kind::Sdg: {
            ASSERT_TRUE(slow.apply_sdg(g.a));
            break;
          }
          case Kind::X: {
            ASSERT_TRUE(slow.apply_x(g.a));
            break;
          }
          case Kind::CX: {
            ASSERT_TRUE(slow.apply_cx(g.a, g.b));
            break;
          }
          case Kind::CZ: {
            ASSERT_TRUE(slow.apply_cz(g.a, g.b));
            break;
          }
        }
      }
      EXPECT_EQ(fast, slow) << "n=" << n << " k=" << k;
    }
  }
}

TEST(InnerProduct, InvariantUnderACommonClifford) {
  // <U a|U b> = <a|b> exactly, so the doubles agree bit for bit; this reaches
  // sizes the dense model cannot.
  std::mt19937_64 rng(31337);
  int nonzero = 0;
  for (uint64_t n : {20, 64, 90}) {
    for (int k = 0; k < 4; ++k) {
      auto a = random_pair(rng, n, 3 * n, false);
      auto b = a;
      // b differs from a by three gates, so the overlap is often nonzero. The 200 shared gates
      // then scramble both.
      for (int g = 0; g < 3; ++g) fixtures::apply_both(b, fixtures::random_gate(rng, n));
      const Complex before = ip(a.form, b.form);
      for (int g = 0; g < 200; ++g) {
        const auto gate = fixtures::random_gate(rng, n);
        fixtures::apply_both(a, gate);
        fixtures::apply_both(b, gate);
      }
      expect_bits(ip(a.form, b.form), before, "n=" + std::to_string(n));
      if (before.re != 0.0 || before.im != 0.0) ++nonzero;
    }
  }
  // At least four of the twelve trials must have a nonzero overlap, so the bitwise match is not
  // only zero against zero.
  EXPECT_GE(nonzero, 4);
}

TEST(InnerProduct, SingularGIsAnInternalError) {
  ChFormState bad = fresh(3);
  bad.G.set(1, 1, false);  // column 1 has no pivot
  try {
    (void)bad.inner_product(fresh(3));
    // The malformed G must surface as a thrown InternalError rather than an error result; reaching
    // this line means nothing was thrown.
    FAIL() << "no internal error";
  } catch (const tarnwell::InternalError& e) {
    EXPECT_STREQ(e.what(),
                 "internal error: entered unreachable code: G matrix is not full rank, invalid stabilizer state.");
  }
}

}  // namespace
