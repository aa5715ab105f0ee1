// Carried-pair sampling against sampling by squared norms: identical counts
// and bit-identical probabilities at every node; carried measurement against
// the literal collapse; plus the Pauli projection and conjugation they rest
// on, against dense vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <string>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "clifford_t_fixture.hpp"
#include "sampling_routes.hpp"
#include "support/dense.hpp"
#include "support/paulis.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/pauli_projection.hpp"
#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/stop.hpp"

using tarnwell::ChFormState;
using tarnwell::SignedPauli;
using velumox::Circuit;
using velumox::Coefficient;
using velumox::SampleCounts;
using velumox::StabilizerDecomposedState;

namespace {

using sampling_routes::expect_same;
using sampling_routes::same_bits;
using sampling_routes::seed_of;

// A random stabilizer form: random Clifford gates on |0...0>.
ChFormState random_form(unsigned n, unsigned gates, std::mt19937_64& rng) {
  ChFormState f = *ChFormState::create(n);
  for (unsigned g = 0; g < gates; ++g) {
    const unsigned a = static_cast<unsigned>(rng() % n);
    unsigned b = n > 1 ? static_cast<unsigned>(rng() % (n - 1)) : 0;
    if (b >= a) ++b;
    switch (rng() % (n > 1 ? 6 : 4)) {
      case 0: (void)f.apply_h(a); break;
      case 1: (void)f.apply_s(a); break;
      case 2: (void)f.apply_x(a); break;
      case 3: (void)f.apply_sqrt_x(a); break;
      case 4: (void)f.apply_cx(a, b); break;
      default: (void)f.apply_cz(a, b); break;
    }
  }
  return f;
}

dense::Vec dense_of(const ChFormState& f) { return fixture::to_dense(*f.to_statevector()); }

// i^e X^x Z^z applied to a dense vector (qubit k is bit k).
dense::Vec apply_pauli(const SignedPauli& p, const dense::Vec& v) {
  uint64_t x = 0, z = 0;
  for (uint64_t k = 0; k < p.x.size(); ++k) {
    if (p.x.get(k)) x |= uint64_t{1} << k;
    if (p.z.get(k)) z |= uint64_t{1} << k;
  }
  const dense::C ie[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  dense::Vec out(v.size());
  for (uint64_t k = 0; k < v.size(); ++k) {
    const double sign = (std::popcount(k & z) & 1) ? -1.0 : 1.0;
    out[k ^ x] = ie[p.e & 3] * sign * v[k];
  }
  return out;
}

TEST(PauliProjection, MatchesDenseProjector) {
  std::mt19937_64 rng(11);
  int random_seen = 0, kept_seen = 0, zero_seen = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % 6);
    const ChFormState form = random_form(n, 3 * n + 4, rng);
    const SignedPauli p = support::random_hermitian_pauli(rng, n);
    const dense::Vec psi = dense_of(form);
    const dense::Vec ppsi = apply_pauli(p, psi);
    tarnwell::BitVector u(n);
    const auto act = tarnwell::pauli_action(form, p, u);
    // P psi is the form with basis string u, turned by delta0 eighths.
    ChFormState image = form;
    image.s = u;
    const dense::C turn = std::polar(1.0, act.delta0 * M_PI / 4);
    dense::Vec image_vec = dense_of(image);
    for (auto& w : image_vec) w *= turn;
    EXPECT_LT(dense::max_diff(image_vec, ppsi), 1e-12) << "trial " << trial;
    tarnwell::ZeroOverlap zero[2];
    tarnwell::projected_zero_overlaps(form, act, u, zero);
    for (int b = 0; b < 2; ++b) {
      dense::Vec want(psi.size());
      for (std::size_t k = 0; k < psi.size(); ++k) want[k] = (psi[k] + (b ? -1.0 : 1.0) * ppsi[k]) / 2.0;
      // Its overlap with |0...0>, exactly as (phase, h) times omega.
      const dense::C overlap = zero[b].nonzero ? std::polar(std::exp2(-0.5 * static_cast<double>(zero[b].h)),
                                                            zero[b].phase * M_PI / 4) *
                                                     dense::C(form.omega.re, form.omega.im)
                                               : dense::C(0.0, 0.0);
      EXPECT_LT(std::abs(overlap - want[0]), 1e-12) << "trial " << trial << " b " << b;
      if (act.random) {
        ++random_seen;
        ChFormState g = form;
        ASSERT_TRUE(tarnwell::apply_random_projection(g, act, u, b == 1));
        for (auto& w : want) w *= std::sqrt(2.0);
        EXPECT_LT(dense::max_diff(dense_of(g), want), 1e-12) << "trial " << trial << " b " << b;
      } else if (act.minus_one == (b == 1)) {
        ++kept_seen;
        EXPECT_LT(dense::max_diff(psi, want), 1e-12) << "trial " << trial << " b " << b;
      } else {
        ++zero_seen;
        EXPECT_LT(dense::max_diff(dense::Vec(psi.size()), want), 1e-12) << "trial " << trial << " b " << b;
      }
    }
  }
  EXPECT_GT(random_seen, 0);
  EXPECT_GT(kept_seen, 0);
  EXPECT_GT(zero_seen, 0);
}

// The action on one-word forms (its own specialisation) against the action on
// the same form widened past one word by |0...0> on `extra` more qubits, with
// the Pauli acting as the identity there; and each form beyond one word
// against itself widened further.
TEST(PauliProjection, ActionAgreesAcrossWidths) {
  std::mt19937_64 rng(14);
  int random_seen = 0, determined_seen = 0;
  for (int trial = 0; trial < 1200; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % (trial % 3 ? 64 : 140));
    const unsigned extra = 1 + static_cast<unsigned>(rng() % 130);
    const ChFormState form = random_form(n, 3 * n + 4, rng);
    const ChFormState wide = *form.kron(*ChFormState::create(n <= 64 ? std::max(extra, 65 - n) : extra));
    const uint64_t N = wide.num_qubits;
    // Hermitian Paulis: single Zs, conjugated by an elimination as sampling
    // meets them in every other trial.
    SignedPauli p = SignedPauli::z_on(n, rng() % n);
    if (trial % 2) tarnwell::conjugate_by_steps(p, tarnwell::InnerProductPlan(random_form(n, 3 * n + 4, rng)).steps());
    SignedPauli pw{tarnwell::BitVector(N), tarnwell::BitVector(N), p.e};
    for (unsigned k = 0; k < n; ++k) {
      pw.x.set(k, p.x.get(k));
      pw.z.set(k, p.z.get(k));
    }
    tarnwell::BitVector u(n), uw(N);
    const auto want = tarnwell::pauli_action(wide, pw, uw);
    const auto got = tarnwell::pauli_action(form, p, u);
    ASSERT_EQ(want.random, got.random) << "trial " << trial;
    ASSERT_EQ(want.minus_one, got.minus_one) << "trial " << trial;
    ASSERT_EQ(want.delta0, got.delta0) << "trial " << trial;
    for (uint64_t k = 0; k < N; ++k) ASSERT_EQ(uw.get(k), k < n && u.get(k)) << "trial " << trial << " bit " << k;
    (want.random ? random_seen : determined_seen) += 1;
  }
  EXPECT_GT(random_seen, 100);
  EXPECT_GT(determined_seen, 100);
}

// W Z_q W^dagger applied to W r must be W Z_q r, W being an elimination.
TEST(PauliProjection, ConjugationByEliminationSteps) {
  std::mt19937_64 rng(12);
  for (int trial = 0; trial < 200; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % 6);
    const ChFormState left = random_form(n, 4 * n + 3, rng);
    const ChFormState right = random_form(n, 4 * n + 3, rng);
    const tarnwell::InnerProductPlan plan(left);
    const unsigned q = static_cast<unsigned>(rng() % n);
    SignedPauli p = SignedPauli::z_on(n, q);
    tarnwell::conjugate_by_steps(p, plan.steps());
    ChFormState wr = right;
    ASSERT_TRUE(plan.replay(wr));
    ChFormState wzr = right;
    ASSERT_TRUE(wzr.apply_z(q));
    ASSERT_TRUE(plan.replay(wzr));
    EXPECT_LT(dense::max_diff(apply_pauli(p, dense_of(wr)), dense_of(wzr)), 1e-12) << "trial " << trial;
  }
}

// Conjugating many Paulis at once, a qubit's bits of all of them in one row,
// against one at a time; any Paulis, powers of i included, one to three
// words of them, on forms of one to three words.
TEST(PauliProjection, ConjugatingAllAtOnceMatchesOneByOne) {
  std::mt19937_64 rng(15);
  for (unsigned n : {1u, 7u, 64u, 65u, 150u}) {
    const tarnwell::InnerProductPlan plan(random_form(n, 4 * n + 3, rng));
    for (std::size_t count : {1u, 5u, 63u, 64u, 65u, 128u, 130u}) {
      std::vector<SignedPauli> all;
      for (std::size_t l = 0; l < count; ++l) {
        SignedPauli p{tarnwell::BitVector(n), tarnwell::BitVector(n), static_cast<uint8_t>(rng() % 4)};
        for (unsigned k = 0; k < n; ++k) {
          p.x.set(k, rng() % 3 == 0);
          p.z.set(k, rng() % 3 == 0);
        }
        all.push_back(std::move(p));
      }
      std::vector<SignedPauli> one_by_one = all;
      for (SignedPauli& p : one_by_one) tarnwell::conjugate_by_steps(p, plan.steps());
      tarnwell::conjugate_all_by_steps(all, plan.steps());
      for (std::size_t l = 0; l < count; ++l) {
        ASSERT_TRUE(all[l].x == one_by_one[l].x && all[l].z == one_by_one[l].z && all[l].e == one_by_one[l].e)
            << "n " << n << ", " << count << " Paulis, Pauli " << l;
      }
    }
  }
}

TEST(PauliProjection, ReplayMatchesOverlap) {
  std::mt19937_64 rng(13);
  const ChFormState left = random_form(5, 30, rng);
  const ChFormState right = random_form(5, 30, rng);
  const tarnwell::InnerProductPlan plan(left);
  ChFormState w = right;
  ASSERT_TRUE(plan.replay(w));
  const auto z = w.zero_overlap();
  const auto ip = *left.inner_product(right);
  if (!z) {
    EXPECT_EQ(ip.re, 0.0);
  } else {
    const double m = std::exp2(-0.5 * static_cast<double>(z->second));
    const double th = static_cast<double>((z->first + 8 - plan.left_phase()) & 7) * tarnwell::kQuarterPi;
    EXPECT_EQ(ip.re, m * std::cos(th));
    EXPECT_EQ(ip.im, m * std::sin(th));
  }
  ChFormState bad = *ChFormState::create(4);
  EXPECT_FALSE(plan.replay(bad));
}

std::vector<uint64_t> random_qargs(unsigned n, std::mt19937_64& rng) {
  std::vector<uint64_t> all(n);
  for (unsigned k = 0; k < n; ++k) all[k] = k;
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(1 + rng() % n);
  return all;
}

TEST(CarriedSampling, SmallRandomStatesMatchExactly) {
  std::mt19937_64 rng(21);
  for (int trial = 0; trial < 40; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % 10);
    const unsigned t = static_cast<unsigned>(rng() % 15);
    const auto prep = fixture::random_clifford_t(n, 6 * n + 4 * t + 5, t, 1000 + trial);
    const StabilizerDecomposedState s = fixture::compile(prep.circuit);
    for (int k = 0; k < 2; ++k) {
      const auto qargs = random_qargs(n, rng);
      uint64_t shots = std::vector<uint64_t>{1, 5, 60, 300}[rng() % 4];
      if (s.terms.size() > 30) shots = std::min<uint64_t>(shots, 20);  // keeps the suite quick
      expect_same(s, qargs, shots, rng(), "trial " + std::to_string(trial));
    }
  }
}

// Layers of H, S and CX with T gates on qubits that have seen an H; no dense
// side, for sizes beyond statevectors.
Circuit wide_circuit(unsigned n, unsigned t_gates, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Circuit c(n);
  for (unsigned layer = 0; layer < 4 + t_gates; ++layer) {
    for (unsigned q = 0; q < n; ++q) {
      if (rng() % 3 == 0) c.apply_h(q);
      if (rng() % 3 == 0) c.apply_s(q);
    }
    for (unsigned k = 0; k < n / 2; ++k) {
      const unsigned a = static_cast<unsigned>(rng() % n);
      unsigned b = static_cast<unsigned>(rng() % (n - 1));
      if (b >= a) ++b;
      c.apply_cx(a, b);
    }
    if (layer < t_gates) {
      const unsigned q = static_cast<unsigned>(rng() % n);
      c.apply_h(q);
      if (rng() % 2) c.apply_t(q); else c.apply_tdg(q);
    }
  }
  return c;
}

// A small circuit moved onto the qubits `at` of an n-qubit register: the
// entangled qubits, and so the pair forms' projectors, reach into every word
// that `at` touches, while the compiled terms differ as much as in a small
// state with many T gates.
Circuit spread(const Circuit& small, unsigned n, const std::vector<uint64_t>& at) {
  Circuit c(n);
  for (velumox::Gate g : small.gates) {
    for (unsigned k = 0; k < g.arity(); ++k) g.q[k] = at[g.q[k]];
    c.apply_gate(g);
  }
  return c;
}

TEST(CarriedSampling, LargeStatesMatchExactly) {
  struct Case { unsigned n, t, qubits; uint64_t shots; };
  const Case cases[] = {{30, 8, 6, 20}, {40, 8, 5, 8}, {50, 8, 4, 4}};
  std::mt19937_64 rng(22);
  for (const auto& c : cases) {
    const StabilizerDecomposedState s = fixture::compile(wide_circuit(c.n, c.t, 77 + c.n));
    std::vector<uint64_t> qargs;
    for (unsigned k = 0; k < c.qubits; ++k) qargs.push_back(static_cast<uint64_t>((k * 7 + 3) % c.n));
    expect_same(s, qargs, c.shots, rng(), "n " + std::to_string(c.n));
  }
}

// Widths around one word and beyond two, through the reduced pairs (fewer
// than 64 requested qubits, or rows of fewer words) and through full pair
// forms (64 or more requested qubits in rows of as many words). The requested
// qubits reach into every word.
TEST(CarriedSampling, WideStatesMatchExactly) {
  struct Case {
    std::string name;
    Circuit circuit;
    std::vector<uint64_t> qargs;
    uint64_t shots;
  };
  std::vector<uint64_t> first64(64), first66(66);
  for (unsigned k = 0; k < 64; ++k) first64[k] = (k * 3 + 1) % 70;
  for (unsigned k = 0; k < 66; ++k) first66[k] = (k * 3 + 2) % 70;
  const std::vector<uint64_t> across = {0, 63, 64, 127, 128, 190, 256};
  const auto rich = fixture::random_clifford_t(7, 60, 12, 41).circuit;
  const Case cases[] = {
      {"layers 63", wide_circuit(63, 8, 154), {62, 0, 31, 5, 40}, 8},
      {"layers 64", wide_circuit(64, 8, 155), {63, 1, 32, 17}, 8},
      {"layers 65", wide_circuit(65, 8, 156), {64, 63, 0, 20}, 8},
      {"layers 70, 64 qubits", wide_circuit(70, 5, 161), first64, 3},
      {"layers 70, 66 qubits", wide_circuit(70, 5, 162), first66, 3},
      {"layers 130", wide_circuit(130, 6, 221), {129, 128, 64, 3, 100}, 6},
      {"layers 200", wide_circuit(200, 5, 291), {199, 150, 128, 2}, 4},
      {"layers 257", wide_circuit(257, 4, 348), {256, 255, 1}, 4},
      {"spread 65", spread(rich, 65, {0, 63, 64, 1, 62, 33, 30}), {64, 63, 0, 62, 2}, 40},
      {"spread 257", spread(rich, 257, across), {256, 128, 64, 63, 0, 190}, 40},
      {"spread 320", spread(rich, 320, {319, 0, 200, 64, 130, 63, 255}), {0, 319, 64, 200, 130, 255, 5}, 40},
  };
  std::mt19937_64 rng(24);
  for (const auto& c : cases) {
    const StabilizerDecomposedState s = fixture::compile(c.circuit);
    ASSERT_GE(s.terms.size(), 2u) << c.name;
    expect_same(s, c.qargs, c.shots, rng(), c.name);
  }
}

// 63 to 128 requested qubits of states wider than 128: reduced pairs below
// 64, whole ones from 64 on, one and two words of outcomes.
TEST(CarriedSampling, ManyQubitsOfWideStates) {
  const StabilizerDecomposedState s = fixture::compile(wide_circuit(150, 5, 615));
  ASSERT_GE(s.terms.size(), 4u);
  std::mt19937_64 rng(26);
  for (unsigned d : {63u, 64u, 65u, 127u, 128u}) {
    std::vector<uint64_t> qargs(150);
    for (unsigned k = 0; k < 150; ++k) qargs[k] = k;
    std::shuffle(qargs.begin(), qargs.end(), rng);
    qargs.resize(d);
    // The routes without carried pairs are the slow part: the literal one
    // is the reference, and the others' fallback is tested narrower.
    expect_same(s, qargs, 3, rng(), std::to_string(d) + " of 150 qubits", {velumox::kCarriedBudgetBytes});
  }
}

// A stop hook that says stop from its `stop_at`-th question on.
struct StopAt {
  uint64_t asked = 0, stop_at = 0;
  static bool hook(void* context) {
    auto* a = static_cast<StopAt*>(context);
    return ++a->asked >= a->stop_at;
  }
};

// Requests whose pairs are carried reduced (24 of 40 qubits), whole in
// one-word rows (30 of 30; 12 of 12 of a state of many terms, whose root
// frame is large beside what building it takes) and whole in two-word rows
// (66 of 70).
struct BudgetCase {
  std::string name;
  Circuit circuit;
  std::vector<uint64_t> qargs;
  uint64_t shots;
  bool stream_all;  // also with no budget at all: a squared norm's work at every node
};

std::vector<BudgetCase> budget_cases() {
  std::vector<uint64_t> reduced(24), every(30), most(66), rich(12);
  for (unsigned k = 0; k < 12; ++k) rich[k] = (k * 5 + 1) % 12;
  for (unsigned k = 0; k < 24; ++k) reduced[k] = (k * 11 + 2) % 40;
  for (unsigned k = 0; k < 30; ++k) every[k] = (k * 7 + 3) % 30;
  for (unsigned k = 0; k < 66; ++k) most[k] = (k * 3 + 2) % 70;
  return {
      {"24 of 40 qubits", wide_circuit(40, 8, 540), reduced, 40, true},
      {"30 of 30 qubits", wide_circuit(30, 8, 530), every, 40, true},
      {"66 of 70 qubits", wide_circuit(70, 10, 570), most, 6, false},
      {"12 of 12 qubits, many terms", wide_circuit(12, 16, 512), rich, 16, false},
  };
}

// Budgets from nothing to more than the call needs. With none, every node
// streams its pairs; with room for a few entries, carries cover runs of
// them and the nodes where a run ends root the next; with room for the
// root's carry but not for copies, second children get frames built again
// from a kept ancestor or root carries of their own; with enough, every
// split keeps a copy. Every budget gives the literal route's counts and
// node probabilities.
TEST(CarriedSampling, BudgetsFromNothingToAll) {
  bool streamed = false, runs = false, rooted_below = false, rebuilt = false, copies = false;
  for (const auto& c : budget_cases()) {
    const StabilizerDecomposedState s = fixture::compile(c.circuit);
    ASSERT_GE(s.terms.size(), 2u) << c.name;
    velumox::NodeNorms ref_trace;
    const auto ref = velumox::sample_by_norms(s, c.qargs, c.shots, seed_of(9), &ref_trace);
    ASSERT_TRUE(ref) << c.name;
    velumox::CarryStats full;
    ASSERT_TRUE(velumox::sample_carried(s, c.qargs, c.shots, seed_of(9), nullptr, velumox::kCarriedBudgetBytes, &full));
    ASSERT_TRUE(full.rooted == 1 && full.chunked == 0 && full.rebuilt == 0 && full.streamed == 0) << c.name;
    // Room for some of the root's entries; nothing, where streaming every
    // node is quick; then steps growing from room for all of the root's
    // entries to room for every copy.
    std::vector<uint64_t> budgets = {full.least_budget - full.root_frame_bytes / 2, full.least_budget - 1};
    if (c.stream_all) budgets.push_back(0);
    const uint64_t step = std::max<uint64_t>(full.root_frame_bytes / 4, 1);
    for (uint64_t k = 0; budgets.size() < 30; k = 2 * k + 1) {
      const uint64_t b = full.least_budget + k * step;
      budgets.push_back(b);
      velumox::CarryStats stats;
      ASSERT_TRUE(velumox::sample_carried(s, c.qargs, c.shots, seed_of(9), nullptr, b, &stats));
      if (stats.rooted == 1 && stats.rebuilt == 0) break;
    }
    ASSERT_LT(budgets.size(), 30u) << c.name << ": no budget kept every copy";
    for (uint64_t budget : budgets) {
      const std::string what = c.name + ", budget " + std::to_string(budget);
      velumox::CarryStats stats;
      velumox::NodeNorms trace;
      const auto got = velumox::sample_carried(s, c.qargs, c.shots, seed_of(9), &trace, budget, &stats);
      ASSERT_TRUE(got) << what;
      EXPECT_EQ(*ref, *got) << what;
      sampling_routes::expect_same_trace(ref_trace, trace, what);
      EXPECT_LE(stats.peak_estimate, budget) << what;
      if (budget < full.least_budget) {
        EXPECT_TRUE(stats.chunked > 0 || stats.rooted == 0) << what;
      }
      streamed |= stats.streamed > 0;
      runs |= stats.chunked > 0;
      rooted_below |= stats.chunked == 0 && stats.rooted > 1;
      rebuilt |= stats.rebuilt > 0;
      copies |= stats.peak_frames > 1;
    }
  }
  EXPECT_TRUE(streamed && runs && rooted_below && rebuilt && copies)
      << streamed << runs << rooted_below << rebuilt << copies;
}

// A stop asked for anywhere, while carries are rooted below the root or
// pairs are streamed included, ends the call with the interrupted error; a
// call that is not stopped gives the result of one never asked to stop.
TEST(CarriedSampling, StopsWhileCarriesAreRootedOrStreamed) {
  std::vector<uint64_t> qargs(12);
  for (unsigned k = 0; k < 12; ++k) qargs[k] = (k * 5 + 1) % 12;
  const BudgetCase c = {"12 of 12 qubits", wide_circuit(12, 12, 512), qargs, 30, true};
  const StabilizerDecomposedState s = fixture::compile(c.circuit);
  velumox::CarryStats full;
  const auto want =
      velumox::sample_carried(s, c.qargs, c.shots, seed_of(9), nullptr, velumox::kCarriedBudgetBytes, &full);
  ASSERT_TRUE(want);
  for (uint64_t budget : {full.least_budget, full.least_budget - full.root_frame_bytes / 2, uint64_t{0}}) {
    bool stopped_deep = false;
    for (uint64_t stop_at = 1;; stop_at += 1 + stop_at / 16) {
      ASSERT_LT(stop_at, 10000u);
      StopAt ask{0, stop_at};
      velumox::StopScope scope(StopAt::hook, &ask);
      velumox::CarryStats stats;
      const auto got = velumox::sample_carried(s, c.qargs, c.shots, seed_of(9), nullptr, budget, &stats);
      if (!got) {
        EXPECT_TRUE(got.error().is_interrupted()) << "stop at ask " << stop_at << ": " << got.error().to_string();
        stopped_deep |= stats.rooted > 1 || stats.streamed > 1;
        continue;
      }
      EXPECT_EQ(*got, *want) << "budget " << budget;
      EXPECT_TRUE(stats.rooted > 1 || stats.streamed > 0) << "budget " << budget;
      break;
    }
    EXPECT_TRUE(stopped_deep) << "budget " << budget;
  }
}

TEST(CarriedSampling, EdgeStates) {
  // No terms: every probability is 0/0, refused alike.
  StabilizerDecomposedState empty;
  empty.num_qubits = 3;
  expect_same(empty, {0, 2}, 10, 1, "no terms");

  // Terms that cancel exactly.
  StabilizerDecomposedState cancel;
  cancel.num_qubits = 2;
  cancel.terms = {{*ChFormState::create(2), Coefficient::make(0, 0)}, {*ChFormState::create(2), Coefficient::make(4, 0)}};
  expect_same(cancel, {1, 0}, 10, 2, "cancelling");

  // Zero shots.
  Circuit ghz(4);
  ghz.apply_h(0);
  for (unsigned k = 1; k < 4; ++k) ghz.apply_cx(0, k);
  ghz.apply_t(2);
  const auto g = fixture::compile(ghz);
  expect_same(g, {0, 1, 2, 3}, 0, 3, "zero shots");
  // Determined outcomes after the first qubit, and terms dropped by it.
  expect_same(g, {3, 1, 0, 2}, 1000, 4, "ghz");

  // A basis state with T gates: every outcome determined, terms with zero weight.
  Circuit basis(5);
  basis.apply_x(1);
  basis.apply_x(4);
  basis.apply_t(1);
  basis.apply_t(4);
  basis.apply_tdg(0);
  expect_same(fixture::compile(basis), {0, 1, 2, 3, 4}, 100, 5, "basis");

  // A zero coefficient and a global factor other than one.
  StabilizerDecomposedState mixed = fixture::compile(fixture::random_clifford_t(4, 30, 5, 9).circuit);
  ASSERT_GE(mixed.terms.size(), 2u);
  mixed.terms[1].coefficient = Coefficient{false, 0, 0};
  mixed.global_factor = {0.6, -0.8};
  expect_same(mixed, {2, 0, 3}, 500, 6, "zero coefficient");

  // Invalid qubit lists are refused the same way.
  expect_same(mixed, {7}, 5, 7, "out of range");
  expect_same(mixed, {1, 1}, 5, 8, "duplicate");
}

// measure written out literally: two projected copies and two squared norms
// per qubit, one uniform double, the chosen copy renormalised.
velumox::Result<std::vector<bool>> measure_literally(StabilizerDecomposedState& state,
                                                     const std::vector<uint64_t>& qargs, uint64_t seed) {
  if (auto st = velumox::validate_qubit_indices(state.num_qubits, qargs); !st) return std::unexpected(st.error());
  tarnwell::ChaChaRng rng = tarnwell::ChaChaRng::from_seed(seed_of(seed));
  StabilizerDecomposedState current = state;
  std::vector<bool> out;
  for (uint64_t q : qargs) {
    StabilizerDecomposedState zero = current, one = current;
    EXPECT_TRUE(zero.project_unnormalized(q, false));
    EXPECT_TRUE(one.project_unnormalized(q, true));
    const double s0 = *zero.norm_squared(), s1 = *one.norm_squared();
    if (std::fabs(s0 + s1) < 1e-12) return std::unexpected(velumox::Error::not_implemented("zero-norm state"));
    const bool outcome = !(rng.next_double() < s0 / (s0 + s1));
    current = outcome ? one : zero;
    const double root = std::sqrt(outcome ? s1 : s0);
    if (std::fabs(root) < 1e-12) return std::unexpected(velumox::Error::not_implemented("zero-norm outcome"));
    current.global_factor = tarnwell::cmul(current.global_factor, tarnwell::Complex{1.0 / root, 0.0});
    out.push_back(outcome);
  }
  state = current;
  return out;
}

// measure takes its squared norms from carried pairs: the same outcomes and
// the same collapsed state, bit for bit, as the literal route (whose global
// factor carries the chosen squared norm of every step). With a budget, the
// carried pairs are held within it.
void expect_same_measure(const StabilizerDecomposedState& s, const std::vector<uint64_t>& qargs, uint64_t seed,
                         const std::string& what, const uint64_t* budget = nullptr,
                         velumox::CarryStats* stats = nullptr) {
  StabilizerDecomposedState literal = s, fast = s;
  const auto want = measure_literally(literal, qargs, seed);
  const auto got = budget ? velumox::measure_carried(fast, qargs, seed_of(seed), *budget, stats)
                          : fast.measure(qargs, seed_of(seed));
  ASSERT_EQ(want.has_value(), got.has_value()) << what;
  if (!want) return;
  EXPECT_EQ(*want, *got) << what;
  ASSERT_EQ(literal.terms.size(), fast.terms.size()) << what;
  EXPECT_TRUE(literal.terms == fast.terms) << what;
  EXPECT_TRUE(same_bits(literal.global_factor.re, fast.global_factor.re) &&
              same_bits(literal.global_factor.im, fast.global_factor.im))
      << what;
}

TEST(CarriedMeasure, MatchesTheLiteralRoute) {
  std::mt19937_64 rng(23);
  for (int trial = 0; trial < 40; ++trial) {
    const unsigned n = 1 + static_cast<unsigned>(rng() % 9);
    const unsigned t = static_cast<unsigned>(rng() % 12);
    StabilizerDecomposedState s = fixture::compile(fixture::random_clifford_t(n, 6 * n + 4 * t + 5, t, 2000 + trial).circuit);
    if (trial % 5 == 0 && s.terms.size() > 1) s.terms[1].coefficient = Coefficient{false, 0, 0};
    if (trial % 3 == 0) s.global_factor = {0.6, -0.8};
    const auto qargs = random_qargs(n, rng);
    expect_same_measure(s, qargs, rng(), "trial " + std::to_string(trial));
  }
}

// Widths around one word (full pair forms up to 64 qubits, reduced ones
// beyond) and beyond two words, in the caller's order; with more than half
// the qubits measured in rows of as many words the wide forms are carried
// whole.
TEST(CarriedMeasure, WideStatesMatchTheLiteralRoute) {
  struct Case {
    std::string name;
    Circuit circuit;
    std::vector<uint64_t> qargs;
  };
  std::vector<uint64_t> many(66), half(40), most(66);
  for (unsigned k = 0; k < 66; ++k) many[k] = (k * 11 + 4) % 131;
  for (unsigned k = 0; k < 40; ++k) half[k] = (k * 3 + 7) % 70;
  for (unsigned k = 0; k < 66; ++k) most[k] = (k * 3 + 5) % 70;
  const auto rich = fixture::random_clifford_t(7, 60, 12, 43).circuit;
  const Case cases[] = {
      {"layers 63", wide_circuit(63, 8, 194), {0, 62, 31}},
      {"layers 64", wide_circuit(64, 8, 195), {63, 5, 40, 1}},
      {"layers 65", wide_circuit(65, 8, 196), {64, 0, 63}},
      {"layers 66", wide_circuit(66, 6, 197), {3, 65}},
      {"layers 131, 66 qubits", wide_circuit(131, 6, 262), many},
      {"layers 70, 40 qubits", wide_circuit(70, 6, 201), half},
      {"layers 70, 66 qubits", wide_circuit(70, 6, 202), most},
      {"layers 130", wide_circuit(130, 6, 261), {3, 129, 64, 128}},
      {"layers 200", wide_circuit(200, 5, 331), {150, 2, 199}},
      {"layers 257", wide_circuit(257, 4, 388), {256, 0}},
      {"spread 64", spread(rich, 64, {0, 63, 62, 1, 31, 32, 20}), {63, 0, 62, 1, 31, 32}},
      {"spread 65", spread(rich, 65, {0, 63, 64, 1, 62, 33, 30}), {64, 0, 63, 62, 1, 33}},
      {"spread 257", spread(rich, 257, {0, 63, 64, 127, 128, 190, 256}), {256, 0, 128, 64, 63, 190}},
  };
  std::mt19937_64 rng(25);
  int k = 0;
  for (const auto& c : cases) {
    StabilizerDecomposedState s = fixture::compile(c.circuit);
    ASSERT_GE(s.terms.size(), 2u) << c.name;
    if (++k % 3 == 0) s.terms[1].coefficient = Coefficient{false, 0, 0};
    if (k % 2 == 0) s.global_factor = {0.6, -0.8};
    expect_same_measure(s, c.qargs, rng(), c.name);
  }
}

// measure within budgets from nothing to enough: every qubit streamed; runs
// of entries rooted at the state collapsed so far, down to runs of two with
// a last qubit streamed; one carry for every qubit. Reduced pairs (66 of 131
// qubits) and whole ones (37 of 40; 66 of 70 in two-word rows).
TEST(CarriedMeasure, BudgetsFromNothingToAll) {
  std::vector<uint64_t> many(66), every(37), most(66);
  for (unsigned k = 0; k < 66; ++k) many[k] = (k * 11 + 4) % 131;
  for (unsigned k = 0; k < 37; ++k) every[k] = (k * 7 + 3) % 40;
  for (unsigned k = 0; k < 66; ++k) most[k] = (k * 3 + 5) % 70;
  const struct {
    std::string name;
    Circuit circuit;
    std::vector<uint64_t> qargs;
  } cases[] = {
      {"66 of 131 qubits", wide_circuit(131, 6, 262), many},
      {"37 of 40 qubits", wide_circuit(40, 8, 440), every},
      {"66 of 70 qubits", wide_circuit(70, 6, 202), most},
  };
  bool streamed = false, runs = false, last_streamed = false, one = false;
  for (const auto& c : cases) {
    const StabilizerDecomposedState s = fixture::compile(c.circuit);
    ASSERT_GE(s.terms.size(), 4u) << c.name;
    velumox::CarryStats full;
    expect_same_measure(s, c.qargs, 31, c.name, &velumox::kCarriedBudgetBytes, &full);
    ASSERT_TRUE(full.rooted == 1 && full.chunked == 0 && full.streamed == 0) << c.name;
    // A frame's pairs take about (entries + 1) rows each: the second budget
    // has room for runs of two, and the last of an odd count is streamed.
    const uint64_t frame = full.root_frame_bytes, entries = c.qargs.size();
    for (uint64_t budget : {uint64_t{0}, full.least_budget - frame + frame * 5 / (2 * entries + 2),
                            full.least_budget - frame + frame / 8, full.least_budget - frame / 2,
                            full.least_budget - 1, full.least_budget}) {
      const std::string what = c.name + ", budget " + std::to_string(budget);
      velumox::CarryStats stats;
      expect_same_measure(s, c.qargs, 31, what, &budget, &stats);
      EXPECT_LE(stats.peak_estimate, budget) << what;
      streamed |= stats.rooted == 0 && stats.streamed == c.qargs.size();
      runs |= stats.rooted > 1;
      last_streamed |= stats.rooted > 1 && stats.streamed > 0;
      one |= stats.rooted == 1 && stats.chunked == 0 && stats.streamed == 0;
      if (budget < full.least_budget) {
        EXPECT_TRUE(stats.rooted == 0 || stats.chunked > 0) << what;
      }
    }
  }
  EXPECT_TRUE(streamed && runs && last_streamed && one) << streamed << runs << last_streamed << one;
}

// A carry's pairs are reduced up to some number of entries (64 on 128
// qubits, 128 on 161), and one entry further the estimate drops with the
// reducer's storage. For budgets from just below the carry over that first
// unreduced entry to the carry over all, no carry is rooted past its room,
// and the root's run is the shortest that fits and leaves no more runs than
// the longest that fits: the first unreduced length where half the entries
// do not fit, then half, then all. On 161 qubits half (81 entries, reduced)
// needs more than 129 carried whole, so one search over every length, which
// turns 81 down first, would never reach the lengths carried whole. Every
// qubit, in a shuffled order, of a two-term state whose terms both survive
// every outcome (H on every qubit, then T and H on one).
TEST(CarriedMeasure, RunsFitWhereTheEstimateDropsAsEntriesGrow) {
  const struct {
    unsigned qubits;
    std::size_t last_reduced;
  } widths[] = {{128, 64}, {161, 128}};
  for (const auto& w : widths) {
    const unsigned n = w.qubits;
    Circuit c(n);
    for (unsigned q = 0; q < n; ++q) c.apply_h(q);
    c.apply_t(0);
    c.apply_h(0);
    const StabilizerDecomposedState s = fixture::compile(c);
    ASSERT_EQ(s.terms.size(), 2u) << n;
    // The root's carry over the first `entries` qubits.
    auto estimate = [&](std::size_t entries) {
      std::vector<uint64_t> qargs(entries);
      for (std::size_t k = 0; k < entries; ++k) qargs[k] = k;
      StabilizerDecomposedState t = s;
      velumox::CarryStats stats;
      EXPECT_TRUE(velumox::measure_carried(t, qargs, seed_of(3), velumox::kCarriedBudgetBytes, &stats));
      return stats.least_budget;
    };
    const std::size_t half = (n + 1) / 2;
    const uint64_t reduced = estimate(w.last_reduced), whole = estimate(w.last_reduced + 1), halves = estimate(half),
                   every = estimate(n);
    ASSERT_LT(whole, reduced) << n;
    ASSERT_LT(whole, halves) << n;
    ASSERT_LT(halves, every) << n;
    std::vector<uint64_t> qargs(n);
    for (unsigned k = 0; k < n; ++k) qargs[k] = (k * 37 + 5) % n;
    const uint64_t step = (every - whole) / 12;
    for (uint64_t budget : {whole - 1, whole, whole + step, halves - 1, halves, halves + step, every - 1, every}) {
      const std::string what = std::to_string(n) + " qubits, budget " + std::to_string(budget);
      velumox::CarryStats stats;
      expect_same_measure(s, qargs, 41, what, &budget, &stats);
      EXPECT_LE(stats.peak_estimate, budget) << what;
      if (budget >= whole) {
        const std::size_t want = budget < halves ? w.last_reduced + 1 : budget < every ? half : n;
        EXPECT_EQ(stats.root_entries, want) << what;
      } else {
        EXPECT_LT(stats.root_entries, half) << what;
      }
    }
  }
}

// A stop asked for anywhere in measure, while a run of entries is rooted at
// the collapsed state or a qubit is streamed, ends the call with the
// interrupted error and leaves the state as it was.
TEST(CarriedMeasure, StopsLeaveTheStateAsItWas) {
  std::vector<uint64_t> qargs(30);
  for (unsigned k = 0; k < 30; ++k) qargs[k] = (k * 7 + 3) % 40;
  const StabilizerDecomposedState s = fixture::compile(wide_circuit(40, 8, 440));
  velumox::CarryStats full;
  StabilizerDecomposedState whole = s;
  const auto want = velumox::measure_carried(whole, qargs, seed_of(5), velumox::kCarriedBudgetBytes, &full);
  ASSERT_TRUE(want);
  for (uint64_t budget : {full.least_budget - full.root_frame_bytes / 2, uint64_t{0}}) {
    bool stopped_deep = false;
    for (uint64_t stop_at = 1;; stop_at += 1 + stop_at / 16) {
      ASSERT_LT(stop_at, 10000u);
      StopAt ask{0, stop_at};
      velumox::StopScope scope(StopAt::hook, &ask);
      StabilizerDecomposedState t = s;
      velumox::CarryStats stats;
      const auto got = velumox::measure_carried(t, qargs, seed_of(5), budget, &stats);
      if (!got) {
        EXPECT_TRUE(got.error().is_interrupted()) << "stop at ask " << stop_at << ": " << got.error().to_string();
        EXPECT_TRUE(t.terms == s.terms && same_bits(t.global_factor.re, s.global_factor.re) &&
                    same_bits(t.global_factor.im, s.global_factor.im))
            << "stop at ask " << stop_at;
        stopped_deep |= stats.rooted > 1 || stats.streamed > 1;
        continue;
      }
      EXPECT_EQ(*got, *want) << "budget " << budget;
      EXPECT_TRUE(t.terms == whole.terms) << "budget " << budget;
      EXPECT_TRUE(stats.rooted > 1 || stats.streamed > 0) << "budget " << budget;
      break;
    }
    EXPECT_TRUE(stopped_deep) << "budget " << budget;
  }
}

}  // namespace
