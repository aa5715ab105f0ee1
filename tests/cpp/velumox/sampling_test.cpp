/*
 * Tests sampling and measurement on StabilizerDecomposedState: how qubit lists are checked, zero
 * shots and zero-norm states, outcome masks up to 128 qubits, bit order, the depth-first order of
 * binomial draws, agreement with dense probabilities, and measurement that follows a dense
 * collapse step by step. Many expected results are rebuilt by seeding a ChaChaRng with the same
 * bytes that seed(k) hands to the state. These tests therefore pin down the exact order in which
 * the sampler and measure use the generator. A copy taken before a call and compared with
 * same_state shows whether a call changed the state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "clifford_t_fixture.hpp"
#include "support/dense.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"
#include "velumox/state/decomposed_state.hpp"

using fixture::compile;
using fixture::same_state;
using fixture::to_dense;
using tarnwell::ChaChaRng;
using tarnwell::ChFormState;
using tarnwell::Seed;
using tarnwell::SeedBytes;
using velumox::Circuit;
using velumox::Coefficient;
using velumox::Error;
using velumox::SampleCounts;
using velumox::StabilizerDecomposedState;

namespace {

// Byte 0 carries k and byte 31 also depends on k, so each k gives a different key and none is all
// zero.
SeedBytes key(uint8_t k) {
  SeedBytes b{};
  b[0] = k;
  b[31] = static_cast<uint8_t>(0xA5 ^ k);
  return b;
}
// The tests rely on seed(k) and key(k) being the same bytes, so a local ChaChaRng(key(k)) replays
// exactly the draws the state makes with seed(k).
Seed seed(uint8_t k) { return key(k); }

using Bits = std::vector<bool>;

// Adds the counts of every outcome, so a test can check that a successful sample accounts for
// every requested shot.
uint64_t total(const SampleCounts& c) {
  uint64_t t = 0;
  for (const auto& [bits, n] : c) t += n;
  return t;
}

// The zero vector written as |0> - |0>: two terms that cancel.
StabilizerDecomposedState cancelling_state() {
  StabilizerDecomposedState s;
  s.num_qubits = 2;
  // Both terms hold the same freshly created 2-qubit form and differ only in coefficient, which is
  // what makes the sum cancel.
  s.terms = {{*ChFormState::create(2), Coefficient::make(0, 0)}, {*ChFormState::create(2), Coefficient::make(4, 0)}};
  return s;
}

// H then CX gives equal weight on 00 and 11, so the two qubits always agree.
StabilizerDecomposedState bell() {
  Circuit c(2);
  c.apply_h(0);
  c.apply_cx(0, 1);
  return compile(c);
}

}  // namespace

// The expected texts fix the order of checks: empty list first, then bounds over the whole list,
// then repeats. For {3, 1, 3, 1} the text names 1, not 3, which repeats first in list order, so
// the repeat reported is the smallest repeated index.
TEST(QubitListValidation, OrderOfChecksAndErrors) {
  struct Case {
    uint64_t n;
    std::vector<uint64_t> qargs;
    std::string text;  // empty: accepted
  };
  const Case cases[] = {
      {3, {}, "Qubit index list is empty."},
      {0, {}, "Qubit index list is empty."},
      {0, {0}, "Qubit index 0 is out of bounds for 0 qubits."},
      {3, {0, 5}, "Qubit index 5 is out of bounds for 3 qubits."},
      {3, {5, 5}, "Qubit index 5 is out of bounds for 3 qubits."},
      {3, {4, 7}, "Qubit index 4 is out of bounds for 3 qubits."},
      // Out of range is reported before a repetition that comes first.
      {4, {2, 2, 9}, "Qubit index 9 is out of bounds for 4 qubits."},
      {4, {3, 1, 3, 1}, "Duplicate qubit index found: 1."},
      {4, {3, 2, 3}, "Duplicate qubit index found: 3."},
      {4, {0, 0}, "Duplicate qubit index found: 0."},
      {4, {3}, ""},
      {4, {3, 0, 2, 1}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("n=" + std::to_string(k.n) + " qargs=" + ::testing::PrintToString(k.qargs));
    auto st = velumox::validate_qubit_indices(k.n, k.qargs);
    if (k.text.empty()) {
      EXPECT_TRUE(st.has_value());
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().to_string(), k.text);

    // measure and sample report the same error and change nothing.
    StabilizerDecomposedState s = k.n ? compile([&] {
      Circuit c(k.n);
      c.apply_h(0);
      return c;
    }()) : StabilizerDecomposedState{};
    const auto before = s;
    auto m = s.measure(k.qargs, seed(1));
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().to_string(), k.text);
    EXPECT_TRUE(same_state(s, before));
    auto smp = s.sample(k.qargs, 10, seed(1));
    ASSERT_FALSE(smp.has_value());
    EXPECT_EQ(smp.error().to_string(), k.text);
    EXPECT_TRUE(same_state(s, before));
  }
  // A default state has no qubits, so measure_all passes an empty list and fails at the first
  // check.
  StabilizerDecomposedState none;
  auto m = none.measure_all(seed(0));
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind(), Error::Kind::EmptyQubitIndices);
}

// Zero shots return empty counts even for zero-norm states, so that case returns early before any
// probability is formed. With five shots the first binomial draw refuses its probability, and the
// state stays unchanged.
TEST(Sampling, ZeroShotsAndZeroStates) {
  const auto b = bell();
  auto r = b.sample({0, 1}, 0, seed(3));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());

  StabilizerDecomposedState empty;
  empty.num_qubits = 2;
  for (const auto& s : {empty, cancelling_state()}) {
    const auto before = s;
    r = s.sample({1, 0}, 0, seed(3));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
    r = s.sample({1, 0}, 5, seed(3));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Error::Kind::Binomial);
    EXPECT_EQ(r.error().to_string(), "p < 0 or is NaN in binomial distribution");
    EXPECT_TRUE(same_state(s, before));
  }
}

// Outcome masks of 32, 64 and 128 bits: bits[j] follows qargs[j] whatever the
// width, and more than 128 qubits are refused, also for 0 shots.
TEST(Sampling, MaskWidthsAndTheQubitLimit) {
  // 129 qubits, one more than the sampling limit; the ones lie on both sides of the 32, 64 and 128
  // bit boundaries.
  Circuit c(129);
  const std::vector<uint64_t> ones = {0, 5, 31, 32, 33, 63, 64, 65, 100, 127, 128};
  for (uint64_t q : ones) c.apply_x(q);
  const auto s = compile(c);
  const auto before = s;
  auto is_one = [&](uint64_t q) { return std::find(ones.begin(), ones.end(), q) != ones.end(); };

  std::mt19937_64 rng(99);
  // Each length sits at or just past a word boundary of the outcome mask.
  for (std::size_t len : {1u, 2u, 32u, 33u, 64u, 65u, 127u, 128u}) {
    SCOPED_TRACE("length " + std::to_string(len));
    std::vector<uint64_t> all(129);
    for (uint64_t q = 0; q < 129; ++q) all[q] = q;
    std::shuffle(all.begin(), all.end(), rng);
    std::vector<uint64_t> qargs(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(len));
    // A one at the last position exercises the top bit of the mask.
    if (len >= 2) {
      const auto it = std::find_if(qargs.begin(), qargs.end(), is_one);
      // Moves a one, if the prefix holds any, into the last position so the top bit of the mask
      // gets set.
      if (it != qargs.end()) std::iter_swap(it, qargs.end() - 1);
    }

    Bits want(len);
    for (std::size_t j = 0; j < len; ++j) want[j] = is_one(qargs[j]);
    // An X-only circuit is a basis state, so all 17 shots land on one outcome.
    auto r = s.sample(qargs, 17, seed(4));
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].first, want);
    EXPECT_EQ((*r)[0].second, 17u);
  }

  std::vector<uint64_t> every(129);
  for (uint64_t q = 0; q < 129; ++q) every[q] = 128 - q;
  // The limit is reported for 0 shots too, so the qubit count is checked before the zero-shot
  // return.
  for (uint64_t shots : {0ull, 10ull}) {
    auto r = s.sample(every, shots, seed(4));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Error::Kind::SamplingTooManyQubits);
    EXPECT_EQ(r.error().to_string(), "Sampling more than 128 qubits is not supported.");
  }
  EXPECT_TRUE(same_state(s, before));

  // Measurement has no such limit.
  auto m = StabilizerDecomposedState(s).measure(every, seed(4));
  ASSERT_TRUE(m.has_value());
  for (std::size_t j = 0; j < every.size(); ++j) EXPECT_EQ((*m)[j], is_one(every[j])) << j;
}

TEST(Sampling, BitsFollowTheRequestedOrder) {
  Circuit c(3);
  c.apply_x(2);
  // Only qubit 2 is set, so bits[j] is true exactly where qargs[j] is 2.
  const auto s = compile(c);
  struct Case {
    std::vector<uint64_t> qargs;
    Bits bits;
  };
  const Case cases[] = {
      {{0, 2, 1}, {false, true, false}},
      {{2, 0, 1}, {true, false, false}},
      {{1, 0, 2}, {false, false, true}},
      {{2}, {true}},
      {{0, 1}, {false, false}},
  };
  for (const Case& k : cases) {
    auto r = s.sample(k.qargs, 1000, seed(9));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].first, k.bits);
    EXPECT_EQ((*r)[0].second, 1000u);
  }
  Circuit one(1);
  one.apply_x(0);
  auto r = compile(one).sample({0}, 12345, seed(2));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (SampleCounts{{{true}, 12345}}));
}

// On H on three qubits every node splits with p = 0.5 exactly, so the counts
// are the binomial draws taken depth first from the highest requested qubit,
// outcome 0 first.
TEST(Sampling, DepthFirstOrderAndDraws) {
  Circuit c(3);
  for (uint64_t q = 0; q < 3; ++q) c.apply_h(q);
  const auto s = compile(c);
  const std::vector<uint64_t> qargs = {0, 2, 1};
  for (uint8_t k = 0; k < 6; ++k) {
    SCOPED_TRACE("seed " + std::to_string(k));
    ChaChaRng rng(key(k));
    SampleCounts want;
    // Levels: qubit 2 (position 1), qubit 1 (position 2), qubit 0 (position 0).
    const std::size_t position[3] = {1, 2, 0};
    // A node receives m shots and draws k0 zeros from binomial(m, 0.5). It visits the 0 branch
    // before the 1 branch and returns at once when m is 0, so empty branches take no draw and
    // never show up. For example, a first draw of 480 sends 480 shots down qubit 2's 0 branch and
    // 520 down its 1 branch.
    std::function<void(int, uint64_t, Bits)> node = [&](int level, uint64_t m, Bits bits) {
      if (m == 0) return;
      if (level == 3) {
        want.emplace_back(bits, m);
        return;
      }
      const uint64_t k0 = *velumox::binomial(m, 0.5, rng);
      node(level + 1, k0, bits);
      bits[position[level]] = true;
      node(level + 1, m - k0, bits);
    };
    node(0, 1000, Bits(3));
    auto r = s.sample(qargs, 1000, seed(k));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, want);
    EXPECT_EQ(total(*r), 1000u);
    // Strictly increasing tuples also mean that no outcome is listed twice.
    for (std::size_t i = 1; i < r->size(); ++i) {
      const auto& a = (*r)[i - 1].first;
      const auto& b = (*r)[i].first;
      // Sorted by qubit 2, then 1, then 0 (positions 1, 2, 0).
      EXPECT_LT(std::tuple(a[1], a[2], a[0]), std::tuple(b[1], b[2], b[0]));
    }
    for (const auto& [bits, n] : *r) EXPECT_GT(n, 0u);
  }
}

TEST(Sampling, BellStateOnReversedQubits) {
  const auto b = bell();
  for (uint8_t k = 0; k < 4; ++k) {
    ChaChaRng rng(key(k));
    // Qubit 1 is visited first and takes the only draw. Qubit 0 then agrees with it for certain,
    // so it takes none, and only 00 or 11 can appear.
    const uint64_t zeros = *velumox::binomial(1000, 0.5, rng);
    SampleCounts want;
    if (zeros) want.push_back({{false, false}, zeros});
    if (zeros < 1000) want.push_back({{true, true}, 1000 - zeros});
    auto r = b.sample({1, 0}, 1000, seed(k));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, want);
  }
}

// Nodes whose outcome is certain draw nothing: the random qubit's split is
// the first draw of the generator.
TEST(Sampling, CertainQubitsUseNoRandomness) {
  // Qubit 2 is certainly 1 and qubit 1 certainly 0, so in the depth-first order from qubit 2 only
  // qubit 0 takes a draw.
  Circuit c(3);
  c.apply_x(2);
  c.apply_h(0);
  const auto s = compile(c);
  for (uint8_t k = 0; k < 4; ++k) {
    ChaChaRng rng(key(k));
    const uint64_t zeros = *velumox::binomial(500, 0.5, rng);
    auto r = s.sample({0, 1, 2}, 500, seed(k));
    ASSERT_TRUE(r.has_value());
    SampleCounts want;
    if (zeros) want.push_back({{false, false, true}, zeros});
    if (zeros < 500) want.push_back({{true, false, true}, 500 - zeros});
    EXPECT_EQ(*r, want);
  }
  // The all-zero state gives a single outcome holding every shot.
  auto r = compile(Circuit(2)).sample({0, 1}, 1000, seed(0));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (SampleCounts{{{false, false}, 1000}}));
}

TEST(Sampling, EmpiricalDistributionMatchesDenseProbabilities) {
  auto prep = fixture::random_clifford_t(5, 40, 8, 31337);
  const auto s = compile(prep.circuit);
  // A rank above 2 makes the sampler combine several terms rather than one stabilizer state.
  ASSERT_GT(s.stabilizer_rank(), 2u);
  const std::vector<uint64_t> qargs = {3, 0, 4, 1, 2};
  constexpr uint64_t kShots = 20000;
  const auto before = s;
  auto r = s.sample(qargs, kShots, seed(77));
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(same_state(s, before));
  EXPECT_EQ(total(*r), kShots);

  std::map<std::size_t, uint64_t> seen;
  for (const auto& [bits, n] : *r) {
    // Rebuilds the dense index with qargs[j] as the bit position, matching how prep.vec is indexed
    // by qubit.
    std::size_t x = 0;
    for (std::size_t j = 0; j < qargs.size(); ++j)
      if (bits[j]) x |= std::size_t{1} << qargs[j];
    EXPECT_TRUE(seen.emplace(x, n).second) << "outcome reported twice";
    EXPECT_GT(n, 0u);
  }
  int spread = 0;
  for (std::size_t x = 0; x < prep.vec.size(); ++x) {
    const double p = std::norm(prep.vec[x]);
    const double f = seen.count(x) ? static_cast<double>(seen[x]) / kShots : 0.0;
    // Outcomes with essentially zero probability must never be drawn.
    if (p < 1e-12) {
      EXPECT_EQ(f, 0.0) << x;
      continue;
    }
    // Requiring at least four outcomes above 1% keeps the check from passing on a nearly
    // deterministic state.
    if (p > 0.01) ++spread;
    // Five standard deviations of a binomial frequency.
    EXPECT_LE(std::fabs(f - p), 5.0 * std::sqrt(p * (1 - p) / kShots) + 1e-9) << "outcome " << x;
  }
  EXPECT_GE(spread, 4);
}

TEST(Sampling, SameSeedSameResult) {
  auto prep = fixture::random_clifford_t(5, 30, 6, 4);
  const auto s = compile(prep.circuit);
  auto a = s.sample({4, 2, 0, 1}, 3000, seed(8));
  auto b = s.sample({4, 2, 0, 1}, 3000, seed(8));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Measurement changes its state, so each run works on its own copy, and the collapsed copies
  // must also match.
  auto x = s;
  auto y = s;
  auto mx = x.measure({1, 3, 0}, seed(8));
  auto my = y.measure({1, 3, 0}, seed(8));
  ASSERT_TRUE(mx && my);
  EXPECT_EQ(*mx, *my);
  EXPECT_TRUE(same_state(x, y));
}

// One uniform double per measured qubit, in list order, also when the outcome
// is certain: the fourth qubit's outcome is decided by the fourth double.
TEST(Measure, OneDrawPerQubit) {
  Circuit c(4);
  c.apply_h(3);
  // Qubits 0 to 2 are certainly 0 yet still take a draw each, so the fourth double alone decides
  // qubit 3.
  const auto s = compile(c);
  int ones = 0;
  for (uint8_t k = 0; k < 16; ++k) {
    ChaChaRng rng(key(k));
    double u = 0;
    for (int i = 0; i < 4; ++i) u = rng.next_double();
    auto t = s;
    auto m = t.measure_all(seed(k));
    ASSERT_TRUE(m.has_value());
    // Outcome 1 when u is at least the probability of 0, here 0.5.
    const bool want = !(u < 0.5);
    EXPECT_EQ(*m, (Bits{false, false, false, want}));
    ones += want;
  }
  // Across 16 seeds both outcomes must occur, so the draw really decides the result.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 16);

  auto zero = compile(Circuit(3));
  EXPECT_EQ(*zero.measure_all(seed(1)), (Bits{false, false, false}));
  Circuit x(1);
  x.apply_x(0);
  auto one = compile(x);
  EXPECT_EQ(*one.measure_all(seed(1)), (Bits{true}));
}

// measure follows the dense model step by step: the same draws, the same
// outcomes and the same normalised collapsed state.
TEST(Measure, MatchesDenseCollapse) {
  std::mt19937_64 pick(3);
  int ones = 0, zeros = 0;
  for (uint64_t cs = 0; cs < 12; ++cs) {
    // Qubit counts cycle through 2 to 6.
    const unsigned n = 2 + cs % 5;
    SCOPED_TRACE("case " + std::to_string(cs));
    auto prep = fixture::random_clifford_t(n, 6 * n, 6, 500 + cs);
    auto s = compile(prep.circuit);
    std::vector<uint64_t> qargs(n);
    for (unsigned q = 0; q < n; ++q) qargs[q] = q;
    std::shuffle(qargs.begin(), qargs.end(), pick);
    qargs.resize(1 + pick() % n);

    ChaChaRng rng(key(static_cast<uint8_t>(cs)));
    dense::Vec v = prep.vec;
    Bits want;
    for (uint64_t q : qargs) {
      double p0 = 0, p1 = 0;
      // Probabilities come from the vector as collapsed by the earlier qubits in the list.
      for (std::size_t x = 0; x < v.size(); ++x) ((x >> q) & 1 ? p1 : p0) += std::norm(v[x]);
      const double u = rng.next_double();
      // The case fails if a draw sits within 1e-9 of the threshold, so no result hangs on rounding
      // between the two computations.
      ASSERT_GT(std::fabs(u - p0 / (p0 + p1)), 1e-9);
      const bool o = !(u < p0 / (p0 + p1));
      const double keep = o ? p1 : p0;
      for (std::size_t x = 0; x < v.size(); ++x)
        v[x] = (((x >> q) & 1) == static_cast<std::size_t>(o)) ? v[x] / std::sqrt(keep) : 0.0;
      want.push_back(o);
      (o ? ones : zeros)++;
    }
    auto m = s.measure(qargs, seed(static_cast<uint8_t>(cs)));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, want);
    auto sv = s.to_statevector();
    ASSERT_TRUE(sv.has_value());
    // Checks that the collapsed, normalised state matches as well as the outcomes.
    EXPECT_LT(dense::max_diff(to_dense(*sv), v), 1e-9);
  }
  EXPECT_GT(ones, 0);
  EXPECT_GT(zeros, 0);
}

TEST(Measure, BellStateCollapses) {
  for (uint8_t k = 0; k < 6; ++k) {
    auto s = bell();
    auto m = s.measure({0, 1}, seed(k));
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ((*m)[0], (*m)[1]);
    EXPECT_NEAR(*s.norm_squared(), 1.0, 1e-12);
    // After the collapse the outcome is certain, so any seed and either order gives the same bits
    // again.
    for (uint8_t again = 0; again < 4; ++again) {
      auto t = s;
      EXPECT_EQ(*t.measure({1, 0}, seed(again)), *m);
    }
    auto sv = s.to_statevector();
    // Index 3 is both bits set, the only other outcome a Bell state allows.
    const std::size_t hit = (*m)[0] ? 3 : 0;
    for (std::size_t x = 0; x < 4; ++x) EXPECT_NEAR(std::abs(to_dense(*sv)[x]), x == hit ? 1.0 : 0.0, 1e-12);
  }
}

TEST(Measure, RenormalisesWithTheReciprocal) {
  Circuit c(1);
  c.apply_h(0);
  auto s = compile(c);
  s.global_factor = {0.5, -0.25};
  ASSERT_TRUE(s.measure({0}, seed(0)).has_value());
  // |0.5 - 0.25i|^2 is 0.3125 and each branch of H has probability 0.5, so the kept branch has
  // squared norm 0.15625.
  const double inv = 1.0 / std::sqrt(0.5 * 0.3125);
  // Exact equality with a complex product by (inv, 0) fixes the arithmetic: multiplying by the
  // reciprocal, whose rounding can differ from dividing.
  EXPECT_EQ(s.global_factor.re, 0.5 * inv - (-0.25) * 0.0);
  EXPECT_EQ(s.global_factor.im, 0.5 * 0.0 + (-0.25) * inv);
}

// A refused measurement leaves the state as it was.
TEST(Measure, FailureLeavesTheStateAsItWas) {
  StabilizerDecomposedState empty;
  empty.num_qubits = 2;
  for (auto s : {empty, cancelling_state()}) {
    // A nonzero global factor shows the refused call did not reset or rescale it.
    s.global_factor = {0.0, 2.0};
    const auto before = s;
    auto m = s.measure({1, 0}, seed(5));
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind(), Error::Kind::NotImplemented);
    EXPECT_EQ(m.error().to_string(), "Not implemented: Measurement on a zero-norm state is not possible.");
    EXPECT_TRUE(same_state(s, before));
  }
}
