/*
 * Tests the velumox magic-state decompositions against dense reference vectors from support. It
 * checks the rank function t_state_rank, which triples every four steps and saturates at
 * UINT64_MAX. It also checks the GHZ and even-parity building blocks, the fixed and general
 * cat-state decompositions, and the T-state decomposition built from them. Each decomposition is
 * compared as a list of (phase, exponent) coefficient pairs and by summing its terms into a dense
 * vector, within 1e-12. Error paths cover zero qubits and an out-of-range fuse_junction index.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/dense.hpp"
#include "velumox/decomposed_support.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace {

using support::cat_vector;
using support::sum_vector;
using support::t_power;
using support::term_vector;
using velumox::ChFormError;
using velumox::Coefficient;
using velumox::Error;
using velumox::StabilizerDecomposedState;
using support::PE;
using support::coefficient_list;
using support::expect_well_formed;

TEST(MagicStates, RankTable) {
  // cat[t] is the number of cat-state terms, which is half the rank (see the check in
  // SumsEqualTheTargetStates). Entries come in equal pairs because odd t has the same count as t +
  // 1.
  const uint64_t cat[] = {0, 1, 1, 2, 2, 3, 3, 6, 6, 9, 9, 18, 18};
  for (uint64_t t = 1; t <= 12; ++t) EXPECT_EQ(velumox::t_state_rank(t), 2 * cat[t]) << t;
  EXPECT_EQ(velumox::t_state_rank(0), 0u);
  // Traced through the recursion: rank(24) = 27 * rank(12) = 27 * 36 = 972, and rank(25) = 27 *
  // rank(13) = 27 * 54 = 1458.
  EXPECT_EQ(velumox::t_state_rank(24), 972u);
  EXPECT_EQ(velumox::t_state_rank(25), 1458u);
}

TEST(MagicStates, RankFollowsTheRecursionAndSaturates) {
  // rank(t) = 3 rank(t - 4) for t >= 7, computed here without overflow.
  std::vector<unsigned __int128> exact = {0, 2, 2, 4, 4, 6, 6};
  const unsigned __int128 limit = UINT64_MAX;
  for (uint64_t t = 7; t <= 400; ++t) {
    const unsigned __int128 prev = exact[t - 4];
    // Once a value passes the 64-bit limit it is carried unchanged. Only "above the limit" matters
    // from then on, and further tripling could overflow even 128 bits.
    exact.push_back(prev > limit ? prev : prev * 3);
  }
  for (uint64_t t = 0; t <= 400; ++t) {
    // Any exact value above UINT64_MAX must be reported as UINT64_MAX, never wrapped.
    const uint64_t want = exact[t] > limit ? UINT64_MAX : static_cast<uint64_t>(exact[t]);
    ASSERT_EQ(velumox::t_state_rank(t), want) << t;
  }
  // The last sizes below the limit, and the first above it.
  EXPECT_EQ(velumox::t_state_rank(160), 16210220612075905068ull);
  EXPECT_EQ(velumox::t_state_rank(161), UINT64_MAX);
  // Even the largest input must saturate rather than overflow or fail.
  EXPECT_EQ(velumox::t_state_rank(UINT64_MAX), UINT64_MAX);
}

TEST(MagicStates, BuildingBlocks) {
  for (uint64_t n = 1; n <= 6; ++n) {
    auto ghz = velumox::ghz_minus_i(n);
    ASSERT_TRUE(ghz.has_value());
    // Reference GHZ vector: 1/sqrt2 on all-zeros and -i/sqrt2 on all-ones.
    dense::Vec want(std::size_t{1} << n, 0);
    want[0] += 1 / std::sqrt(2.0);
    want[want.size() - 1] += dense::C(0, -1) / std::sqrt(2.0);
    EXPECT_LT(dense::max_diff(term_vector(*ghz), want), 1e-12) << n;

    auto even = velumox::even_parity_state(n);
    ASSERT_TRUE(even.has_value());
    // Each of the 2^(n-1) even-weight strings gets amplitude 2^(-(n-1)/2), so the norm is 1. For n
    // = 3 this is 0.5 on 0, 3, 5 and 6, the same reference used in SmallestCases.
    dense::Vec ev(std::size_t{1} << n, 0);
    for (std::size_t x = 0; x < ev.size(); ++x)
      if (std::popcount(x) % 2 == 0) ev[x] = std::pow(2.0, -0.5 * (n - 1));
    EXPECT_LT(dense::max_diff(term_vector(*even), ev), 1e-12) << n;
  }
  // With zero qubits the building blocks fail with a ChForm error kind. cat_state(0) fails with
  // InvalidNumQubits instead.
  for (auto r : {velumox::ghz_minus_i(0), velumox::even_parity_state(0)}) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), Error::Kind::ChForm);
    EXPECT_EQ(r.error().chform_error(), ChFormError::invalid_num_qubits(0));
  }
}

TEST(MagicStates, FixedCatStates) {
  struct Case {
    velumox::Result<StabilizerDecomposedState> state;
    uint64_t t;
    std::vector<PE> coefficients;
  };
  // Each PE is a (phase, exponent) pair, listed in the same order as the terms.
  Case cases[] = {
      {velumox::cat_state_2(), 2, {{0, 0}}},
      {velumox::cat_state_4(), 4, {{7, 1}, {2, 0}}},
      {velumox::cat_state_6(), 6, {{0, 2}, {3, 1}, {5, 1}}},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(c.state.has_value());
    expect_well_formed(*c.state, c.t);
    EXPECT_EQ(coefficient_list(*c.state), c.coefficients);
    EXPECT_LT(dense::max_diff(sum_vector(*c.state), cat_vector(static_cast<unsigned>(c.t))), 1e-12);
  }
  // The terms themselves, in order.
  auto c4 = velumox::cat_state_4();
  EXPECT_TRUE(c4->terms[0].form == *velumox::ghz_minus_i(4));
  EXPECT_TRUE(c4->terms[1].form == *velumox::even_parity_state(4));
  auto c6 = velumox::cat_state_6();
  EXPECT_TRUE(c6->terms[0].form == *velumox::ghz_minus_i(6));
  EXPECT_TRUE(c6->terms[1].form == *velumox::even_parity_state(6));
  // The third cat_state_6 term is the even-parity state signed by (-1)^(w(w-1)/2). Weights 2 and 6
  // flip sign, while weights 0 and 4 keep it.
  dense::Vec signed_even = term_vector(*velumox::even_parity_state(6));
  for (std::size_t x = 0; x < signed_even.size(); ++x) {
    const int w = std::popcount(x);
    if ((w * (w - 1) / 2) % 2) signed_even[x] = -signed_even[x];
  }
  EXPECT_LT(dense::max_diff(term_vector(c6->terms[2].form), signed_even), 1e-12);
  auto c2 = velumox::cat_state_2();
  // cat_state_2 has a single term, (|00> + i|11>)/sqrt2. Its phase is the conjugate of
  // ghz_minus_i(2).
  dense::Vec bell(4, 0);
  bell[0] = 1 / std::sqrt(2.0);
  bell[3] = dense::C(0, 1) / std::sqrt(2.0);
  EXPECT_LT(dense::max_diff(term_vector(c2->terms[0].form), bell), 1e-12);
}

TEST(MagicStates, CatCoefficientTable) {
  // Row t is the expected coefficient list of cat_state(t). Rows repeat in pairs, and their
  // lengths 1, 1, 2, 2, 3, 3, 6, 6, 9, 9 match cat[] in RankTable.
  const std::vector<std::vector<PE>> table = {
      {},
      {{0, 0}},
      {{0, 0}},
      {{7, 1}, {2, 0}},
      {{7, 1}, {2, 0}},
      {{0, 2}, {3, 1}, {5, 1}},
      {{0, 2}, {3, 1}, {5, 1}},
      {{7, 3}, {2, 2}, {4, 2}, {2, 2}, {5, 1}, {7, 1}},
      {{7, 3}, {2, 2}, {4, 2}, {2, 2}, {5, 1}, {7, 1}},
      {{0, 4}, {3, 3}, {5, 3}, {3, 3}, {6, 2}, {0, 2}, {5, 3}, {0, 2}, {2, 2}},
      {{0, 4}, {3, 3}, {5, 3}, {3, 3}, {6, 2}, {0, 2}, {5, 3}, {0, 2}, {2, 2}},
  };
  for (uint64_t t = 1; t < table.size(); ++t) {
    auto c = velumox::cat_state(t);
    ASSERT_TRUE(c.has_value()) << t;
    EXPECT_EQ(coefficient_list(*c), table[t]) << t;
  }
}

TEST(MagicStates, TStateCoefficientTable) {
  const std::vector<std::vector<PE>> table = {
      {},
      {{0, 1}, {7, 1}},
      {{0, 1}, {7, 1}},
      {{7, 2}, {2, 1}, {6, 2}, {1, 1}},
      {{7, 2}, {2, 1}, {6, 2}, {1, 1}},
      {{0, 3}, {3, 2}, {5, 2}, {7, 3}, {2, 2}, {4, 2}},
      {{0, 3}, {3, 2}, {5, 2}, {7, 3}, {2, 2}, {4, 2}},
      {{7, 4}, {2, 3}, {4, 3}, {2, 3}, {5, 2}, {7, 2}, {6, 4}, {1, 3}, {3, 3}, {1, 3}, {4, 2}, {6, 2}},
      {{7, 4}, {2, 3}, {4, 3}, {2, 3}, {5, 2}, {7, 2}, {6, 4}, {1, 3}, {3, 3}, {1, 3}, {4, 2}, {6, 2}},
  };
  for (uint64_t t = 1; t < table.size(); ++t) {
    auto d = velumox::t_state_decomposition(t);
    ASSERT_TRUE(d.has_value()) << t;
    EXPECT_EQ(coefficient_list(*d), table[t]) << t;
  }
  // Beyond the table: both halves derive from the cat coefficients.
  for (uint64_t t = 9; t <= 12; ++t) {
    auto c = velumox::cat_state(t);
    auto d = velumox::t_state_decomposition(t);
    ASSERT_TRUE(c.has_value() && d.has_value());
    const std::size_t r = c->terms.size();
    ASSERT_EQ(d->terms.size(), 2 * r);
    for (std::size_t k = 0; k < r; ++k) {
      const Coefficient& p = c->terms[k].coefficient;
      EXPECT_EQ(d->terms[k].coefficient, Coefficient::make(p.phase, p.exponent + 1));
      EXPECT_EQ(d->terms[k + r].coefficient, Coefficient::make(static_cast<uint8_t>((p.phase + 7) % 8), p.exponent + 1));
    }
  }
}

TEST(MagicStates, SumsEqualTheTargetStates) {
  for (unsigned t = 1; t <= 12; ++t) {
    auto c = velumox::cat_state(t);
    ASSERT_TRUE(c.has_value()) << t;
    expect_well_formed(*c, t);
    // The T decomposition doubles the cat term count, so the cat state holds exactly half the
    // rank.
    EXPECT_EQ(2 * c->terms.size(), velumox::t_state_rank(t));
    EXPECT_LT(dense::max_diff(sum_vector(*c), cat_vector(t)), 1e-12) << "cat " << t;

    auto d = velumox::t_state_decomposition(t);
    ASSERT_TRUE(d.has_value()) << t;
    expect_well_formed(*d, t);
    EXPECT_EQ(d->terms.size(), velumox::t_state_rank(t));
    EXPECT_LT(dense::max_diff(sum_vector(*d), t_power(t)), 1e-12) << "T " << t;
    // The second half is S X on qubit 0 of the first half's terms.
    const std::size_t r = c->terms.size();
    for (std::size_t k = 0; k < r; ++k) {
      EXPECT_TRUE(d->terms[k].form == c->terms[k].form);
      auto odd = c->terms[k].form;
      ASSERT_TRUE(odd.apply_x(0).has_value());
      ASSERT_TRUE(odd.apply_s(0).has_value());
      EXPECT_TRUE(d->terms[k + r].form == odd);
    }
  }
}

TEST(MagicStates, SmallestCases) {
  auto d = velumox::t_state_decomposition(1);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->terms.size(), 2u);
  // For t = 1 the terms are |0> and S X|0> = i|1>. The tolerance is tighter here because these
  // amplitudes are exact.
  EXPECT_LT(dense::max_diff(term_vector(d->terms[0].form), {1, 0}), 1e-15);
  EXPECT_LT(dense::max_diff(term_vector(d->terms[1].form), {0, dense::C(0, 1)}), 1e-15);
  EXPECT_EQ(coefficient_list(*d), (std::vector<PE>{{0, 1}, {7, 1}}));

  auto c3 = velumox::cat_state(3);
  ASSERT_TRUE(c3.has_value());
  ASSERT_EQ(c3->terms.size(), 2u);
  dense::Vec zero(8, 0), even(8, 0);
  zero[0] = 1;
  // Even-parity strings of three bits, each with amplitude 0.5.
  for (std::size_t x : {0, 3, 5, 6}) even[x] = 0.5;
  EXPECT_LT(dense::max_diff(term_vector(c3->terms[0].form), zero), 1e-12);
  EXPECT_LT(dense::max_diff(term_vector(c3->terms[1].form), even), 1e-12);
}

TEST(MagicStates, ZeroQubitsRefused) {
  for (auto r : {velumox::cat_state(0), velumox::t_state_decomposition(0)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidNumQubits);
    // The exact error text is part of what is tested.
    EXPECT_EQ(r.error().to_string(), "Number of qubits must be greater than zero, got 0.");
  }
}

TEST(MagicStates, FuseJunctionErrorsAndEmptyState) {
  // A decomposition with no terms still has a qubit count. Fusing removes two qubits, taking the
  // count from 4 to 2.
  StabilizerDecomposedState empty;
  empty.num_qubits = 4;
  ASSERT_TRUE(velumox::fuse_junction(empty, 1, 2).has_value());
  EXPECT_EQ(empty.num_qubits, 2u);

  auto c = velumox::cat_state(4);
  ASSERT_TRUE(c.has_value());
  // Index 4 is out of range for 4 qubits. The call must fail and leave num_qubits unchanged.
  auto r = velumox::fuse_junction(*c, 3, 4);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().kind(), Error::Kind::ChForm);
  EXPECT_EQ(r.error().chform_error(), ChFormError::qubit_index_out_of_bounds(4, 4));
  EXPECT_EQ(c->num_qubits, 4u);
}

}  // namespace
