// Sampling a state with a single term by the outcome rules of its form
// against sampling by squared norms of projected copies: identical counts and
// bit-identical (s0, s1) at every node; and the rules against the forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sampling_routes.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "velumox/sampling/one_term.hpp"
#include "velumox/state/decomposed_state.hpp"

using tarnwell::ChFormState;
using velumox::Coefficient;
using velumox::StabilizerDecomposedState;

namespace {

using sampling_routes::expect_same;
using sampling_routes::seed_of;

// Random Clifford gates on |0...0>, about h_per_16 in 16 of them H: with few
// Hadamards many qubits stay determined.
ChFormState random_form(unsigned n, unsigned gates, unsigned h_per_16, std::mt19937_64& rng) {
  ChFormState f = *ChFormState::create(n);
  for (unsigned g = 0; g < gates; ++g) {
    const unsigned a = static_cast<unsigned>(rng() % n);
    unsigned b = n > 1 ? static_cast<unsigned>(rng() % (n - 1)) : 0;
    if (b >= a) ++b;
    if (rng() % 16 < h_per_16) {
      (void)f.apply_h(a);
      continue;
    }
    switch (rng() % (n > 1 ? 6 : 4)) {
      case 0: (void)f.apply_s(a); break;
      case 1: (void)f.apply_x(a); break;
      case 2: (void)f.apply_sqrt_x(a); break;
      case 3: (void)f.apply_y(a); break;
      case 4: (void)f.apply_cx(a, b); break;
      default: (void)f.apply_cz(a, b); break;
    }
  }
  return f;
}

StabilizerDecomposedState one_term(ChFormState form, Coefficient c, tarnwell::Complex gf) {
  StabilizerDecomposedState s;
  s.num_qubits = form.num_qubits;
  s.terms = {{std::move(form), c}};
  s.global_factor = gf;
  return s;
}

std::vector<uint64_t> random_qargs(unsigned n, std::size_t most, std::mt19937_64& rng) {
  std::vector<uint64_t> all(n);
  for (unsigned k = 0; k < n; ++k) all[k] = k;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(1 + rng() % std::min<std::size_t>(n, most));
  return all;
}

// Forms of one to three words a row, few and many Hadamards, lists of every
// mask width, and coefficients and global factors other than one.
TEST(OneTermSampling, RandomFormsMatchNodeByNode) {
  std::mt19937_64 rng(31);
  int determined = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const unsigned n = std::vector<unsigned>{1, 3, 8, 20, 63, 64, 65, 130}[trial % 8];
    const unsigned h = std::vector<unsigned>{1, 3, 8}[rng() % 3];
    ChFormState form = random_form(n, 4 * n + 6, h, rng);
    for (unsigned q = 0; q < n; ++q) determined += form.deterministic_outcome(q)->has_value() ? 1 : 0;
    const Coefficient c = Coefficient::make(static_cast<uint8_t>(rng() % 8), static_cast<int64_t>(rng() % 9) - 4);
    const tarnwell::Complex gf = trial % 3 == 0 ? tarnwell::Complex{1.0, 0.0} : tarnwell::Complex{0.6, -0.8};
    const StabilizerDecomposedState s = one_term(std::move(form), c, gf);
    const auto qargs = random_qargs(n, 128, rng);
    const uint64_t shots = std::vector<uint64_t>{1, 7, 100, 1000}[rng() % 4];
    expect_same(s, qargs, shots, rng(), "trial " + std::to_string(trial) + " n " + std::to_string(n));
  }
  EXPECT_GT(determined, 0);
}

// Products of two and three outcomes: qubits 1 and 2 copy qubit 0, and qubit
// 3 is their parity with qubit 4's. Determined nodes draw nothing, whatever
// the list order.
TEST(OneTermSampling, ParityConstraintsInEveryOrder) {
  ChFormState f = *ChFormState::create(6);
  ASSERT_TRUE(f.apply_h(0));
  ASSERT_TRUE(f.apply_cx(0, 1));
  ASSERT_TRUE(f.apply_cx(0, 2));
  ASSERT_TRUE(f.apply_h(4));
  ASSERT_TRUE(f.apply_cx(4, 3));
  ASSERT_TRUE(f.apply_cx(1, 3));
  ASSERT_TRUE(f.apply_x(3));
  ASSERT_TRUE(f.apply_x(5));
  const StabilizerDecomposedState s = one_term(f, Coefficient::make(3, 1), {1.0, 0.0});
  std::vector<uint64_t> qargs = {0, 1, 2, 3, 4, 5};
  int k = 0;
  do {
    expect_same(s, qargs, 500, 40 + k, "order " + std::to_string(k));
    ++k;
  } while (std::next_permutation(qargs.begin(), qargs.end()) && k < 200);
  const auto counts = *s.sample({0, 1, 2, 3, 4, 5}, 1000, seed_of(9));
  for (const auto& [bits, n] : counts) {
    EXPECT_EQ(bits[0], bits[1]);
    EXPECT_EQ(bits[0], bits[2]);
    EXPECT_EQ(bits[3], !(bits[4] != bits[1]));
    EXPECT_TRUE(bits[5]);
  }
}

// Squared norms that are zero, subnormal or NaN go through the same
// expressions and are refused (or not) alike.
TEST(OneTermSampling, DegenerateWeights) {
  std::mt19937_64 rng(32);
  const ChFormState form = random_form(10, 50, 4, rng);
  const std::vector<uint64_t> qargs = {9, 2, 5, 0};
  expect_same(one_term(form, Coefficient{false, 0, 0}, {1.0, 0.0}), qargs, 10, 1, "zero coefficient");
  expect_same(one_term(form, Coefficient::make(0, 0), {0.0, 0.0}), qargs, 10, 2, "zero global factor");
  expect_same(one_term(form, Coefficient::make(0, 2150), {1.0, 0.0}), qargs, 10, 3, "underflowing weight");
  expect_same(one_term(form, Coefficient::make(5, 1073), {1.0, 0.0}), qargs, 10, 4, "subnormal weight");
  expect_same(one_term(form, Coefficient::make(0, -3000), {1.0, 0.0}), qargs, 10, 5, "overflowing weight");
  expect_same(one_term(form, Coefficient::make(0, 0), {1e300, 0.0}), qargs, 10, 6, "overflowing factor");
  expect_same(one_term(form, Coefficient::make(0, 0), {0.0, 0.0}), qargs, 0, 7, "zero shots");
}

// States that reach a single term part way down: the remaining levels take
// the one-term route from that node's own form.
TEST(OneTermSampling, TermsDroppedOnThePath) {
  std::mt19937_64 rng(33);
  for (int trial = 0; trial < 30; ++trial) {
    const unsigned n = 2 + static_cast<unsigned>(rng() % 8);
    StabilizerDecomposedState s;
    s.num_qubits = n;
    const unsigned terms = 2 + static_cast<unsigned>(rng() % 3);
    for (unsigned t = 0; t < terms; ++t) {
      // Few Hadamards: the terms disagree on determined qubits and drop out.
      s.terms.push_back({random_form(n, 3 * n, 1, rng),
                         Coefficient::make(static_cast<uint8_t>(rng() % 8), static_cast<int64_t>(rng() % 3))});
    }
    std::vector<uint64_t> qargs = random_qargs(n, n, rng);
    expect_same(s, qargs, 300, rng(), "trial " + std::to_string(trial));
  }
}

// The rules against the forms they describe: along a path of outcomes, each
// determined rule gives the outcome the projected form reports.
TEST(OneTermSampling, RulesAgreeWithProjectedForms) {
  std::mt19937_64 rng(34);
  for (int trial = 0; trial < 60; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % 70);
    ChFormState form = random_form(n, 3 * n + 2, static_cast<unsigned>(1 + rng() % 6), rng);
    std::vector<uint64_t> qargs = random_qargs(n, 128, rng);
    velumox::SampleOrder order;
    for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto rules = velumox::outcome_rules(form, order, 0);
    ASSERT_EQ(rules.size(), order.size());
    unsigned __int128 mask = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto [q, j] = order[i];
      const auto det = *form.deterministic_outcome(q);
      ASSERT_EQ(det.has_value(), rules[i].determined) << "trial " << trial << " entry " << i;
      bool outcome;
      if (det) {
        const unsigned __int128 m = rules[i].combo & mask;
        const bool par = ((std::popcount(static_cast<uint64_t>(m)) + std::popcount(static_cast<uint64_t>(m >> 64))) & 1);
        ASSERT_EQ(*det, rules[i].parity != par) << "trial " << trial << " entry " << i;
        outcome = *det;
      } else {
        outcome = rng() % 2 == 1;
        ASSERT_TRUE(form.project(q, outcome));
      }
      if (outcome) {
        mask |= static_cast<unsigned __int128>(1) << j;
        ASSERT_TRUE(form.apply_x(q));
      }
      ASSERT_TRUE(form.discard(q));
      if (form.num_qubits == 0) break;
    }
  }
}

}  // namespace
