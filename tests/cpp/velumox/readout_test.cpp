/*
 * Checks how a stabilizer-decomposed state is read out: its statevector, norm, inner products,
 * Pauli expectation values and projections. Each random case compiles a fixture circuit whose
 * dense vector serves as the reference, and the helpers here build the dense answer by scaling,
 * projecting or applying Pauli factors. The exact tests rebuild norm, expectation value and inner
 * product as literal pairwise sums over CH-form inner products and demand bit equality. The edge
 * tests cover empty states, size and length refusals, qubit-count mismatches, and failed
 * projections that must leave the state unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "clifford_t_fixture.hpp"
#include "support/dense.hpp"
#include "tarnwell/types/pauli.hpp"
#include "velumox/state/decomposed_state.hpp"

using fixture::compile;
using fixture::same_state;
using fixture::to_dense;
using tarnwell::ChFormState;
using tarnwell::Complex;
using tarnwell::PauliOperator;
using tarnwell::PauliString;
using velumox::Circuit;
using velumox::Coefficient;
using velumox::Error;
using velumox::StabilizerDecomposedState;

namespace {

// Absolute tolerance for every comparison with a dense vector; the exact tests use EXPECT_EQ
// instead.
constexpr double kTol = 1e-10;

// Multiplies every amplitude by f, the dense counterpart of setting a state's global factor; v is
// taken by value, so the caller's vector stays as it was.
dense::Vec scaled(dense::Vec v, dense::C f) {
  for (auto& a : v) a *= f;
  return v;
}

// Zeroes every amplitude whose bit q differs from outcome and does not renormalize. For example,
// with q = 1 and outcome true, indices 2 and 3 are kept and 0 and 1 are cleared.
dense::Vec projected(dense::Vec v, unsigned q, bool outcome) {
  for (std::size_t x = 0; x < v.size(); ++x)
    if (((x >> q) & 1) != static_cast<std::size_t>(outcome)) v[x] = 0;
  return v;
}

// Applies the factors in the order the library does: dense element i on
// qubit i, sparse pairs as written.
dense::Vec apply_pauli(dense::Vec v, const PauliString& p) {
  // Applies one factor to qubit q; the identity leaves the vector as it is.
  auto one = [&](uint64_t q, PauliOperator op) {
    switch (op) {
      case PauliOperator::I: break;
      case PauliOperator::X: dense::apply(v, dense::X, static_cast<unsigned>(q)); break;
      case PauliOperator::Y: dense::apply(v, dense::Y, static_cast<unsigned>(q)); break;
      case PauliOperator::Z: dense::apply(v, dense::Z, static_cast<unsigned>(q)); break;
    }
  };
  // A dense string puts element i on qubit i. A sparse one applies its pairs in list order, so
  // factors repeated on one qubit act one after the other.
  if (p.form() == PauliString::Form::Dense) {
    for (std::size_t i = 0; i < p.dense_ops().size(); ++i) one(i, p.dense_ops()[i]);
  } else {
    for (const auto& [q, op] : p.sparse_terms()) one(q, op);
  }
  return v;
}

// Each factor is cast from rng() % 4, so identity factors can appear anywhere in the string.
PauliString random_dense(unsigned n, std::mt19937_64& rng) {
  std::vector<PauliOperator> ops(n);
  for (auto& o : ops) o = static_cast<PauliOperator>(rng() % 4);
  return PauliString::dense(ops);
}

// Factors on distinct qubits in random order; with `repeats`, a qubit may
// occur again, and the factors then act one after the other.
PauliString random_sparse(unsigned n, std::mt19937_64& rng, bool repeats = false) {
  std::vector<uint64_t> qubits(n);
  for (unsigned q = 0; q < n; ++q) qubits[q] = q;
  std::shuffle(qubits.begin(), qubits.end(), rng);
  // The term count is drawn from 0..n, so empty strings occur. Without repeats the terms take the
  // first entries of the shuffled list and so fall on distinct qubits.
  std::vector<std::pair<uint64_t, PauliOperator>> terms(rng() % (n + 1));
  for (std::size_t k = 0; k < terms.size(); ++k) {
    terms[k].first = repeats ? rng() % n : qubits[k];
    // 1 + rng() % 3 never yields the enumerator at value 0, which the dense generator can draw.
    terms[k].second = static_cast<PauliOperator>(1 + rng() % 3);
  }
  return PauliString::sparse(terms);
}

struct RandomCase {
  fixture::Prepared prep;
  StabilizerDecomposedState state;
};

// The dense vector and the compiled state come from the same circuit, so prep.vec is the reference
// for state.
RandomCase random_case(unsigned n, uint64_t seed) {
  auto prep = fixture::random_clifford_t(n, 4 * n + 12, 14, seed);
  auto state = compile(prep.circuit);
  return {std::move(prep), std::move(state)};
}

// States of 1..8 qubits, some with non-trivial rank.
std::vector<std::pair<unsigned, uint64_t>> random_cases() {
  // Eight sizes times five seeds make 40 cases; seed 1000*n + s keeps them distinct, e.g. n = 3
  // gives 3000..3004.
  std::vector<std::pair<unsigned, uint64_t>> out;
  for (unsigned n = 1; n <= 8; ++n)
    for (uint64_t s = 0; s < 5; ++s) out.emplace_back(n, 1000 * n + s);
  return out;
}

}  // namespace

TEST(ReadoutDense, StatevectorNormAndSelfOverlapMatchTheCircuit) {
  std::size_t max_rank = 0;
  for (auto [n, seed] : random_cases()) {
    SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));
    auto c = random_case(n, seed);
    // Tracks the largest term count seen, checked after the loop.
    max_rank = std::max<std::size_t>(max_rank, c.state.stabilizer_rank());
    auto sv = c.state.to_statevector();
    ASSERT_TRUE(sv.has_value()) << sv.error().to_string();
    EXPECT_LT(dense::max_diff(to_dense(*sv), c.prep.vec), kTol);

    auto ns = c.state.norm_squared();
    auto nm = c.state.norm();
    ASSERT_TRUE(ns && nm);
    EXPECT_NEAR(*ns, 1.0, kTol);
    // Exact equality: norm must be the square root of the very value norm_squared returns.
    EXPECT_EQ(*nm, std::sqrt(*ns));

    auto self = c.state.inner_product(c.state);
    ASSERT_TRUE(self.has_value());
    // The self inner product must be real and equal to the squared norm.
    EXPECT_NEAR(self->re, *ns, kTol);
    EXPECT_NEAR(self->im, 0.0, kTol);
  }
  // The cases must reach states of many terms, or the pair loops go untested.
  EXPECT_GE(max_rank, 20u);
}

TEST(ReadoutDense, InnerProductMatchesVdotWithGlobalFactors) {
  for (auto [n, seed] : random_cases()) {
    SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));
    auto a = random_case(n, seed);
    auto b = random_case(n, seed + 77);
    // Complex global factors check that the left one enters conjugated.
    a.state.global_factor = {0.6, -0.3};
    b.state.global_factor = {-0.2, 0.9};
    const auto va = scaled(a.prep.vec, dense::C(0.6, -0.3));
    const auto vb = scaled(b.prep.vec, dense::C(-0.2, 0.9));
    // Each pair is evaluated in both orders. A missing conjugation of the left global factor would
    // show up as a wrong imaginary part in one of them.
    for (auto [l, r, vl, vr] : {std::tuple{&a.state, &b.state, &va, &vb}, std::tuple{&b.state, &a.state, &vb, &va}}) {
      auto ip = l->inner_product(*r);
      ASSERT_TRUE(ip.has_value());
      const auto want = dense::vdot(*vl, *vr);
      EXPECT_NEAR(ip->re, want.real(), kTol);
      EXPECT_NEAR(ip->im, want.imag(), kTol);
    }
    auto nsq = a.state.norm_squared();
    ASSERT_TRUE(nsq.has_value());
    // 0.6^2 + 0.3^2 = 0.36 + 0.09 = 0.45.
    EXPECT_NEAR(*nsq, 0.45, kTol);  // |0.6 - 0.3i|^2 on a unit state
  }
}

TEST(ReadoutDense, ExpectationValuesOfDenseAndSparsePaulis) {
  std::mt19937_64 rng(11);
  for (auto [n, seed] : random_cases()) {
    SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));
    auto c = random_case(n, seed);
    c.state.global_factor = {0.0, -1.5};  // |g|^2 = 2.25 multiplies the value
    const auto psi = scaled(c.prep.vec, dense::C(0.0, -1.5));
    for (int k = 0; k < 6; ++k) {
      const PauliString p = k % 2 ? random_sparse(n, rng) : random_dense(n, rng);
      SCOPED_TRACE(p.to_string());
      auto ev = c.state.exp_value(p);
      ASSERT_TRUE(ev.has_value()) << ev.error().to_string();
      // The Pauli strings here act on distinct qubits, so they are Hermitian and <psi|P|psi> has
      // to come out real.
      const auto want = dense::vdot(psi, apply_pauli(psi, p));
      EXPECT_NEAR(want.imag(), 0.0, kTol);
      EXPECT_NEAR(*ev, want.real(), kTol);
    }
    // The identity gives the squared norm.
    auto id = c.state.exp_value(PauliString::sparse({}));
    auto ns = c.state.norm_squared();
    ASSERT_TRUE(id && ns);
    EXPECT_NEAR(*id, *ns, kTol);
  }
}

TEST(ReadoutDense, ProjectionsMatchDenseProjections) {
  for (auto [n, seed] : random_cases()) {
    auto c = random_case(n, seed);
    for (unsigned q = 0; q < n; ++q) {
      for (bool outcome : {false, true}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed) + " q=" + std::to_string(q) +
                     " outcome=" + std::to_string(outcome));
        const auto want = projected(c.prep.vec, q, outcome);
        const double want_sq = std::real(dense::vdot(want, want));

        // Each qubit and outcome starts from a fresh copy, so one projection never feeds the next.
        auto un = c.state;
        ASSERT_TRUE(un.project_unnormalized(q, outcome).has_value());
        auto sv = un.to_statevector();
        ASSERT_TRUE(sv.has_value());
        EXPECT_LT(dense::max_diff(to_dense(*sv), want), kTol);
        auto ns = un.norm_squared();
        ASSERT_TRUE(ns.has_value());
        EXPECT_NEAR(*ns, want_sq, kTol);

        auto nz = c.state;
        auto st = nz.project_normalized(q, outcome);
        // Below this squared weight the normalized projection must be refused as impossible and
        // must leave the copy equal to the original.
        if (want_sq < 1e-20) {
          ASSERT_FALSE(st.has_value());
          EXPECT_EQ(st.error().kind(), Error::Kind::ImpossibleProjection);
          EXPECT_TRUE(same_state(nz, c.state));
          continue;
        }
        ASSERT_TRUE(st.has_value()) << st.error().to_string();
        auto svn = nz.to_statevector();
        ASSERT_TRUE(svn.has_value());
        // The normalized state is the dense projection divided by its norm, with a looser
        // tolerance for the division.
        EXPECT_LT(dense::max_diff(to_dense(*svn), scaled(want, 1.0 / std::sqrt(want_sq))), 1e-9);
        auto nn = nz.norm();
        ASSERT_TRUE(nn.has_value());
        EXPECT_NEAR(*nn, 1.0, kTol);
      }
    }
  }
}

// The pair loops are fixed in order and in every conversion: the results equal,
// bit for bit, the literal sums over ChFormState::inner_product.
TEST(ReadoutExact, SumsEqualThePairwiseDefinitionBitForBit) {
  // Returns conj(c_a) * c_b, with magnitude 2^(-(e_a + e_b)/2) and phase (p_b - p_a) mod 8 steps
  // of pi/4. For example, phases a = 1 and b = 0 give (0 + 8 - 1) & 7 = 7, so 7pi/4; exponents 1
  // and 1 give m = 0.5. A zero coefficient gives zero.
  auto pair_weight = [](const Coefficient& a, const Coefficient& b) -> Complex {
    if (!a.nonzero || !b.nonzero) return {0.0, 0.0};
    const double m = std::exp2(-0.5 * static_cast<double>(a.exponent + b.exponent));
    const double th = static_cast<double>((b.phase + 8 - a.phase) & 7) * 0.7853981633974483;
    return {m * std::cos(th), m * std::sin(th)};
  };
  // Squared magnitude 2^(-exponent) of a coefficient, or 0 when it is zero.
  auto sq = [](const Coefficient& c) {
    return c.nonzero ? std::exp2(-0.5 * static_cast<double>(2 * c.exponent)) : 0.0;
  };
  std::mt19937_64 rng(5);
  for (auto [n, seed] : random_cases()) {
    // Only seeds ending in 0 and 1 are kept: two per size, 16 cases in all.
    if (seed % 5 > 1) continue;
    SCOPED_TRACE("n=" + std::to_string(n) + " seed=" + std::to_string(seed));
    auto a = random_case(n, seed);
    auto b = random_case(n, seed + 3);
    a.state.global_factor = {0.8, 0.1};
    b.state.global_factor = {0.3, -0.7};
    std::vector<ChFormState> t;
    std::vector<Coefficient> c;
    for (const velumox::Term& term : a.state.terms) {
      t.push_back(term.form);
      c.push_back(term.coefficient);
    }
    const Complex g = a.state.global_factor;
    const double g2 = g.re * g.re + g.im * g.im;

    // Norm squared is the sum of |c_i|^2 <t_i|t_i> over i plus twice the real part of conj(c_i)
    // c_j <t_i|t_j> over i < j. The loop order is fixed here, so the library's result must match
    // exactly.
    double sum = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      sum += t[i].inner_product(t[i])->re * sq(c[i]);
      for (std::size_t j = i + 1; j < t.size(); ++j) {
        const Complex y = *t[i].inner_product(t[j]);
        const Complex w = pair_weight(c[i], c[j]);
        sum += 2.0 * (y.re * w.re - y.im * w.im);
      }
    }
    // The squared global factor is applied once, after the sum.
    EXPECT_EQ(*a.state.norm_squared(), g2 * sum);

    // Also a sparse string with repeated qubits, whose product need not be
    // Hermitian: the sum still follows the pairwise definition.
    for (const PauliString& p : {random_dense(n, rng), random_sparse(n, rng, true)}) {
      SCOPED_TRACE(p.to_string());
      double d = 0.0;
      for (std::size_t i = 0; i < t.size(); ++i) {
        // pi holds P applied to term i. The diagonal uses <t_i|P t_i>, and each pair j > i uses
        // <t_j|P t_i> with weight conj(c_j) c_i, doubled in its real part.
        ChFormState pi = t[i];
        ASSERT_TRUE(pi.apply_pauli(p).has_value());
        d += t[i].inner_product(pi)->re * sq(c[i]);
        for (std::size_t j = i + 1; j < t.size(); ++j) {
          const Complex y = *t[j].inner_product(pi);
          const Complex v = pair_weight(c[j], c[i]);
          d += 2.0 * (y.re * v.re - y.im * v.im);
        }
      }
      EXPECT_EQ(*a.state.exp_value(p), g2 * d);
    }

    // The inner product runs over every pair of terms from both states, including i > j. The left
    // coefficient is conjugated in pair_weight, and the result is then scaled by conj(g_a) and
    // g_b.
    Complex s{0.0, 0.0};
    for (std::size_t i = 0; i < t.size(); ++i)
      for (std::size_t j = 0; j < b.state.terms.size(); ++j)
        s = tarnwell::cadd(s, tarnwell::cmul(*t[i].inner_product(b.state.terms[j].form),
                                             pair_weight(c[i], b.state.terms[j].coefficient)));
    const Complex want = tarnwell::cmul(tarnwell::cmul(tarnwell::conj(g), s), b.state.global_factor);
    EXPECT_EQ(*a.state.inner_product(b.state), want);
  }
}

TEST(ReadoutExact, StatevectorOfOneQubitTStates) {
  const double r = std::exp2(-0.5);
  struct Case {
    bool dagger;
    Complex one;  // amplitude of |1>
  };
  // e^(+-i pi/4) / sqrt(2), through the exact coefficient conversions.
  for (const Case& k : {Case{false, {0.5000000000000001, 0.5}}, Case{true, {0.5000000000000001, -0.5}}}) {
    Circuit circ(1);
    circ.apply_h(0);
    // H then T gives (|0> + e^(i pi/4)|1>)/sqrt(2); Tdg conjugates that phase.
    if (k.dagger) circ.apply_tdg(0); else circ.apply_t(0);
    auto s = compile(circ);
    auto sv = s.to_statevector();
    ASSERT_TRUE(sv.has_value());
    ASSERT_EQ(sv->size(), 2u);
    EXPECT_NEAR((*sv)[0].re, r, 1e-15);
    EXPECT_NEAR((*sv)[0].im, 0.0, 1e-15);
    EXPECT_NEAR((*sv)[1].re, k.one.re, 1e-15);
    EXPECT_NEAR((*sv)[1].im, k.one.im, 1e-15);
  }
}

TEST(ReadoutEdge, StateWithoutTerms) {
  StabilizerDecomposedState empty;
  empty.num_qubits = 3;
  // Kept to show that no readout below changes the empty state.
  const auto before = empty;
  EXPECT_EQ(*empty.norm_squared(), 0.0);
  EXPECT_EQ(*empty.norm(), 0.0);
  // No CH-form is touched, so even a state of another size gives 0.
  Circuit two(2);
  two.apply_h(0);
  auto other = compile(two);
  // With no terms there are no form pairs to compare, so both orders give zero despite the qubit
  // counts 3 and 2.
  EXPECT_EQ(*empty.inner_product(other), (Complex{0.0, 0.0}));
  EXPECT_EQ(*other.inner_product(empty), (Complex{0.0, 0.0}));
  EXPECT_EQ(*empty.exp_value(PauliString::dense({PauliOperator::X, PauliOperator::Y, PauliOperator::Z})), 0.0);
  auto sv = empty.to_statevector();
  ASSERT_TRUE(sv.has_value());
  // Eight zero amplitudes, 2^3 for three qubits.
  EXPECT_EQ(*sv, std::vector<Complex>(8));
  auto st = empty.project_normalized(1, true);
  ASSERT_FALSE(st.has_value());
  // A state with no terms is reported as the determined state |0> when projected onto |1>.
  EXPECT_EQ(st.error().to_string(), "Impossible projection on qubit 1: cannot project determined state |0> onto |1>.");
  EXPECT_TRUE(same_state(empty, before));
}

TEST(ReadoutEdge, StatevectorSizeLimit) {
  // 29 qubits already exceed the statevector limit, and the refusal leaves the state untouched.
  StabilizerDecomposedState big = compile(Circuit(29));
  const auto before = big;
  auto sv = big.to_statevector();
  ASSERT_FALSE(sv.has_value());
  EXPECT_EQ(sv.error().kind(), Error::Kind::StatevectorTooLarge);
  EXPECT_EQ(sv.error().to_string(), "Calculating the statevector for a state with 29 qubits is not feasible.");
  EXPECT_TRUE(same_state(big, before));

  StabilizerDecomposedState huge;
  huge.num_qubits = std::numeric_limits<uint64_t>::max();
  sv = huge.to_statevector();
  ASSERT_FALSE(sv.has_value());
  // The error carries the qubit count as given, even where 2^n could not be formed.
  EXPECT_EQ(sv.error().first(), std::numeric_limits<uint64_t>::max());
}

// Terms of a size other than num_qubits are refused rather than mixed into
// vectors of another length.
TEST(ReadoutEdge, StatevectorRefusesTermsOfAnotherSize) {
  StabilizerDecomposedState s = compile(Circuit(2));
  // The terms are 2-qubit forms while the state claims 3, so conversion fails with
  // QubitCountMismatch.
  s.num_qubits = 3;
  auto sv = s.to_statevector();
  ASSERT_FALSE(sv.has_value());
  EXPECT_EQ(sv.error().kind(), Error::Kind::ChForm);
  EXPECT_EQ(sv.error().chform_error().kind(), tarnwell::ChFormError::Kind::QubitCountMismatch);

  StabilizerDecomposedState mixed = compile(Circuit(2));
  // A single 3-qubit term among 2-qubit terms is refused the same way.
  mixed.terms.push_back({*ChFormState::create(3), Coefficient::make(0, 0)});
  sv = mixed.to_statevector();
  ASSERT_FALSE(sv.has_value());
  EXPECT_EQ(sv.error().kind(), Error::Kind::ChForm);
}

TEST(ReadoutEdge, PauliLengthChecks) {
  Circuit c3(3);
  c3.apply_h(1);
  const auto s3 = compile(c3);
  StabilizerDecomposedState s0;  // no qubits, no terms
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const StabilizerDecomposedState* state;
    PauliString pauli;
    uint64_t expected, found;
  };
  // For a dense string, found is its length; for a sparse one, it is the highest index plus one,
  // e.g. indices 0, 7, 2 give 8. An empty sparse string on a zero-qubit state is refused with
  // found 1.
  const Case cases[] = {
      {&s3, PauliString::dense({PauliOperator::Z, PauliOperator::Z}), 3, 2},
      {&s3, PauliString::dense({PauliOperator::I, PauliOperator::I, PauliOperator::I, PauliOperator::I}), 3, 4},
      {&s3, PauliString::sparse({{5, PauliOperator::Z}}), 3, 6},
      {&s3, PauliString::sparse({{3, PauliOperator::X}}), 3, 4},
      {&s3, PauliString::sparse({{0, PauliOperator::X}, {7, PauliOperator::Y}, {2, PauliOperator::Z}}), 3, 8},
      {&s0, PauliString::sparse({}), 0, 1},
      // The highest index plus one does not wrap to 0.
      {&s3, PauliString::sparse({{kMax, PauliOperator::X}}), 3, kMax},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pauli.to_string());
    auto ev = k.state->exp_value(k.pauli);
    ASSERT_FALSE(ev.has_value());
    EXPECT_EQ(ev.error().kind(), Error::Kind::InvalidPauliStringLength);
    EXPECT_EQ(ev.error().first(), k.expected);
    EXPECT_EQ(ev.error().second(), k.found);
    EXPECT_EQ(ev.error().to_string(), "Invalid Pauli string length: expected " + std::to_string(k.expected) +
                                          ", found " + std::to_string(k.found) + ".");
  }
  // In range, and repeated indices are accepted: X1 X1 is the identity.
  auto ev = s3.exp_value(PauliString::sparse({{1, PauliOperator::X}, {1, PauliOperator::X}}));
  ASSERT_TRUE(ev.has_value());
  EXPECT_NEAR(*ev, 1.0, 1e-15);
  ev = s3.exp_value(PauliString::sparse({{2, PauliOperator::Z}, {1, PauliOperator::X}}));
  ASSERT_TRUE(ev.has_value());
  EXPECT_NEAR(*ev, 1.0, 1e-15);
}

TEST(ReadoutEdge, PlusStateProjections) {
  Circuit c(1);
  c.apply_h(0);
  const auto plus = compile(c);
  const auto z = PauliString::dense({PauliOperator::Z});

  auto un = plus;
  ASSERT_TRUE(un.project_unnormalized(0, false).has_value());
  // Exact values: projecting |+> onto 0 leaves squared norm 0.5, and Z there is +1 times that
  // weight.
  EXPECT_EQ(*un.exp_value(z), 0.5);
  EXPECT_EQ(*un.norm_squared(), 0.5);

  auto nz = plus;
  ASSERT_TRUE(nz.project_normalized(0, false).has_value());
  EXPECT_NEAR(*nz.exp_value(z), 1.0, 1e-15);
  EXPECT_NEAR(*nz.norm_squared(), 1.0, 1e-15);
  // The global factor was divided by sqrt(0.5), nothing else changed.
  EXPECT_EQ(nz.global_factor.re, 1.0 / std::sqrt(0.5));
  EXPECT_EQ(nz.global_factor.im, 0.0);
  EXPECT_EQ(nz.terms, un.terms);

  // Projecting onto 1 gives Z expectation -1 once normalized.
  auto one = plus;
  ASSERT_TRUE(one.project_normalized(0, true).has_value());
  EXPECT_NEAR(*one.exp_value(z), -1.0, 1e-15);
}

TEST(ReadoutEdge, FailedNormalisedProjectionLeavesTheStateAsItWas) {
  struct Case {
    const char* name;
    Circuit circuit;
    uint64_t q;
    bool outcome;
    Error::Kind kind;
    std::string text;
  };
  Circuit zero1(1);
  // X sets qubit 2, so its outcome is 1 whatever terms the T gates on qubit 0 produce.
  Circuit mixed(3);  // qubit 2 is determined to be 1 in every term
  mixed.apply_h(0);
  mixed.apply_t(0);
  mixed.apply_h(0);
  mixed.apply_t(0);
  mixed.apply_cx(0, 1);
  mixed.apply_x(2);
  const Case cases[] = {
      {"|0> onto 1", zero1, 0, true, Error::Kind::ImpossibleProjection,
       "Impossible projection on qubit 0: cannot project determined state |0> onto |1>."},
      {"several terms", mixed, 2, false, Error::Kind::ImpossibleProjection,
       "Impossible projection on qubit 2: cannot project determined state |1> onto |0>."},
      {"out of range", mixed, 3, false, Error::Kind::QubitIndexOutOfBounds,
       "Qubit index 3 is out of bounds for 3 qubits."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto s = compile(k.circuit);
    // A global factor other than one makes same_state catch any partial division made before the
    // failure.
    s.global_factor = {0.25, -0.5};
    const auto before = s;
    auto st = s.project_normalized(k.q, k.outcome);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().kind(), k.kind);
    EXPECT_EQ(st.error().to_string(), k.text);
    EXPECT_TRUE(same_state(s, before));
  }
}

TEST(ReadoutEdge, InnerProductQubitCountMismatch) {
  Circuit c2(2), c3(3);
  c2.apply_h(0);
  c3.apply_h(2);
  const auto a = compile(c2);
  const auto b = compile(c3);
  // Both argument orders are tried; the message lists the left count first.
  for (auto [l, r, left, right] : {std::tuple{&a, &b, 2, 3}, std::tuple{&b, &a, 3, 2}}) {
    auto ip = l->inner_product(*r);
    ASSERT_FALSE(ip.has_value());
    EXPECT_EQ(ip.error().kind(), Error::Kind::ChForm);
    EXPECT_EQ(ip.error().chform_error().kind(), tarnwell::ChFormError::Kind::QubitCountMismatch);
    EXPECT_EQ(ip.error().to_string(), "The qubit counts of the two states must match for calculating inner product, got " +
                                          std::to_string(left) + " and " + std::to_string(right) + ".");
  }
}

// A term with a zero coefficient still counts in every loop but adds nothing.
TEST(ReadoutEdge, ZeroCoefficientsContributeNothing) {
  auto c = random_case(4, 4242);
  const auto ref_sq = *c.state.norm_squared();
  const auto ref_sv = *c.state.to_statevector();
  auto z = c.state;
  // The zero coefficient still has nonzero phase and exponent fields; the nonzero flag alone must
  // keep it out of every sum.
  z.terms.push_back({c.state.terms.front().form, Coefficient{false, 3, 9}});
  EXPECT_EQ(*z.norm_squared(), ref_sq);
  auto sv = z.to_statevector();
  ASSERT_TRUE(sv.has_value());
  // The statevector path may differ by rounding, so it is compared with a tolerance, not exactly.
  EXPECT_LT(dense::max_diff(to_dense(*sv), to_dense(ref_sv)), 1e-12);
}
