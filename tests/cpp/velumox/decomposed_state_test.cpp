/*
 * Checks the stabilizer-decomposed state (a list of CH-form terms, each with an exact coefficient,
 * times a global factor) against an independent dense statevector model. Small builders make
 * random or fixed states, and `sum_vector` turns any state into its 2^n amplitudes, so each gate,
 * projection, tensor product or discard can be replayed on plain vectors and compared within
 * 1e-12. Other cases pin down the error kind and text for bad indices, duplicate operands and
 * non-Clifford gates. They also show that a refused call leaves every field unchanged, and that
 * copies share no data.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/dense.hpp"
#include "velumox/decomposed_support.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace {

using support::sum_vector;
using support::zero_form;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using velumox::ChFormError;
using velumox::ChFormState;
using velumox::Coefficient;
using velumox::Error;
using velumox::Gate;
using velumox::GateKind;
using velumox::StabilizerDecomposedState;
using velumox::Status;

using Op = std::function<Status(StabilizerDecomposedState&)>;

// Starts from |0…0> on n qubits and applies the gates in order; a failing gate marks the test as
// failed but the form is still returned with the gates applied so far.
ChFormState form(uint64_t n, const std::vector<CliffordGate>& gates) {
  ChFormState f = zero_form(n);
  for (const auto& g : gates) EXPECT_TRUE(f.apply_gate(g).has_value());
  return f;
}

// The single-qubit helper fills the second operand with 0; `g2` sets both operands for two-qubit
// kinds.
CliffordGate g1(CliffordKind k, uint64_t q) { return {k, q, 0}; }
CliffordGate g2(CliffordKind k, uint64_t a, uint64_t b) { return {k, a, b}; }

// A random gate of one of the eleven Clifford kinds on distinct operands below n.
Gate random_clifford_gate(std::mt19937_64& rng, uint64_t n) {
  // With n = 1 only kinds 0..7 are drawn, so no two-qubit kind is asked for on a single qubit.
  const auto kind = static_cast<GateKind>(rng() % (n >= 2 ? 11 : 8));
  const uint64_t a = rng() % n;
  // For n ≥ 2, b is drawn from n−1 values and then shifted past a, so the two operands always
  // differ: with n = 4, a = 2 and a draw of 2, b becomes 3. For n = 1 the modulus is 1 and both
  // operands are 0.
  uint64_t b = rng() % (n - (n >= 2 ? 1 : 0));
  if (b >= a && n >= 2) ++b;
  return {kind, {a, b, 0}};
}

// Hands the gate to the dense model as its integer kind and three operand indices; the third index
// is passed even for one- and two-qubit kinds.
void dense_apply(dense::Vec& v, const Gate& g) {
  dense::apply(v, static_cast<int>(g.kind), static_cast<unsigned>(g.q[0]), static_cast<unsigned>(g.q[1]),
               static_cast<unsigned>(g.q[2]));
}

// A state on n qubits with `rank` terms, each prepared by random gates, with
// assorted coefficients.
StabilizerDecomposedState random_state(std::mt19937_64& rng, uint64_t n, std::size_t rank) {
  // The global factor is left at its default; only the terms are randomised.
  StabilizerDecomposedState s;
  s.num_qubits = n;
  for (std::size_t k = 0; k < rank; ++k) {
    ChFormState f = zero_form(n);
    // Twelve random Clifford gates give each term an arbitrary stabilizer state rather than a
    // computational basis state.
    for (int i = 0; i < 12; ++i) {
      auto g = random_clifford_gate(rng, n).to_clifford_gate();
      EXPECT_TRUE(f.apply_gate(*g).has_value());
    }
    // Phase is drawn from 0..7 and exponent from −2..2 (`rng() % 5 − 2`), so coefficient
    // magnitudes 2^(−e/2) range from 1/2 up to 2.
    s.terms.push_back({std::move(f), Coefficient::make(static_cast<uint8_t>(rng() % 8), static_cast<int64_t>(rng() % 5) - 2)});
  }
  return s;
}

// Two terms on three qubits: |000> and a superposition.
StabilizerDecomposedState two_terms() {
  StabilizerDecomposedState s;
  s.num_qubits = 3;
  // The first term is |000> with coefficient (1, 0); the second is entangled between qubits 0 and
  // 2, with an S on qubit 1, and carries coefficient (6, 3).
  s.terms.push_back({zero_form(3), Coefficient::make(1, 0)});
  s.terms.push_back({form(3, {g1(CliffordKind::H, 0), g2(CliffordKind::CX, 0, 2), g1(CliffordKind::S, 1)}),
                     Coefficient::make(6, 3)});
  return s;
}

// Two states count as the same only if qubit count, every term (form and coefficient, in order)
// and the global factor all match.
void expect_same(const StabilizerDecomposedState& a, const StabilizerDecomposedState& b) {
  EXPECT_EQ(a.num_qubits, b.num_qubits);
  EXPECT_TRUE(a.terms == b.terms);
  EXPECT_EQ(a.global_factor, b.global_factor);
}

// ---------------------------------------------------------------------------

TEST(DecomposedStateNoTerms, GatesTestNothing) {
  StabilizerDecomposedState s;
  s.num_qubits = 3;
  // With no terms, none of these gates is validated: out-of-range indices such as 1000 and
  // duplicate operands such as CX(3, 3) still succeed, because the checks run per term.
  const std::vector<Gate> gates = {Gate::H(1000),     Gate::X(3),         Gate::Y(99),      Gate::Z(3),
                                   Gate::S(4),        Gate::Sdg(7),       Gate::SqrtX(3),   Gate::SqrtXdg(3),
                                   Gate::CX(3, 3),    Gate::CZ(1, 1),     Gate::Swap(9, 9), Gate::CX(0, 1000)};
  for (const Gate& g : gates) EXPECT_TRUE(s.apply_gate(g).has_value()) << g.to_string();
  EXPECT_TRUE(s.apply_cx(3, 3).has_value());
  EXPECT_TRUE(s.apply_h(1000).has_value());
  EXPECT_EQ(s.num_qubits, 3u);
  EXPECT_TRUE(s.terms.empty());
}

// Unlike gates, projection checks the qubit index even when no term exists, and reports it as a
// top-level QubitIndexOutOfBounds rather than a CH-form error.
TEST(DecomposedStateNoTerms, ProjectionStillChecksTheIndex) {
  StabilizerDecomposedState s;
  s.num_qubits = 3;
  auto r = s.project_unnormalized(3, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Error::Kind::QubitIndexOutOfBounds);
  EXPECT_EQ(r.error().to_string(), "Qubit index 3 is out of bounds for 3 qubits.");
  // Projecting an empty sum is a no-op that still succeeds.
  EXPECT_TRUE(s.project_unnormalized(2, true).has_value());
  EXPECT_TRUE(s.terms.empty());
  EXPECT_EQ(s.num_qubits, 3u);
}

TEST(DecomposedStateNoTerms, DiscardChecksTheIndexAndNeverWraps) {
  StabilizerDecomposedState s;
  s.num_qubits = 3;
  // With qubits present, a bad index comes back wrapped as a CH-form error carrying both the index
  // and the qubit count.
  auto r = s.discard(7);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(r.error().kind(), Error::Kind::ChForm);
  EXPECT_EQ(r.error().chform_error(), ChFormError::qubit_index_out_of_bounds(7, 3));
  EXPECT_EQ(s.num_qubits, 3u);

  // Each discard of qubit 0 lowers the count by one: 3 → 2 → 1 → 0.
  for (uint64_t expect : {2u, 1u, 0u}) {
    ASSERT_TRUE(s.discard(0).has_value());
    EXPECT_EQ(s.num_qubits, expect);
  }
  // At zero qubits the index 0 is out of range; the error is top-level, reports (0, 0), and the
  // count stays 0 rather than wrapping below zero.
  auto z = s.discard(0);
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().kind(), Error::Kind::QubitIndexOutOfBounds);
  EXPECT_EQ(z.error().first(), 0u);
  EXPECT_EQ(z.error().second(), 0u);
  EXPECT_EQ(s.num_qubits, 0u);
}

TEST(DecomposedStateGates, NonCliffordGatesRefusedBeforeAnyTerm) {
  const Gate refused[] = {Gate::T(0), Gate::Tdg(1), Gate::CCX(0, 1, 2)};
  const char* names[] = {"T", "Tdg", "CCX"};
  for (int i = 0; i < 3; ++i) {
    // Each non-Clifford gate is tried on both a populated and an empty state, so the refusal does
    // not depend on there being terms to reject it.
    for (bool with_terms : {true, false}) {
      StabilizerDecomposedState s = two_terms();
      if (!with_terms) s.terms.clear();
      const StabilizerDecomposedState before = s;
      auto r = s.apply_gate(refused[i]);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), Error::Kind::NonCliffordGateApplication);
      EXPECT_EQ(r.error().text(), names[i]);
      EXPECT_EQ(r.error().to_string(),
                std::string("Direct application of non-Clifford gate ") + names[i] + " is not supported.");
      // The refusal happens before any term is touched, so the whole state equals the copy taken
      // before the call.
      expect_same(s, before);
    }
  }
}

TEST(DecomposedStateGates, ApplyGatesStopsAtTheFirstError) {
  struct Case {
    std::vector<Gate> gates;
    Error::Kind kind;
  };
  // In each case H(0) succeeds, the second gate fails (non-Clifford, duplicate operands, index 9
  // of 3), and the trailing X(0) must never run.
  const Case cases[] = {
      {{Gate::H(0), Gate::T(0), Gate::X(0)}, Error::Kind::NonCliffordGateApplication},
      {{Gate::H(0), Gate::CX(1, 1), Gate::X(0)}, Error::Kind::ChForm},
      {{Gate::H(0), Gate::S(9), Gate::X(0)}, Error::Kind::ChForm},
  };
  for (const Case& c : cases) {
    StabilizerDecomposedState s = two_terms();
    StabilizerDecomposedState expected = two_terms();
    // The expected state keeps the H(0) applied before the failure: earlier gates are not rolled
    // back, and later ones are not applied.
    ASSERT_TRUE(expected.apply_h(0).has_value());
    auto r = s.apply_gates(c.gates);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    expect_same(s, expected);
  }
  StabilizerDecomposedState s = two_terms();
  // An empty gate list succeeds and leaves the state as it was.
  EXPECT_TRUE(s.apply_gates({}).has_value());
  expect_same(s, two_terms());
}

TEST(DecomposedStateGates, IndexAndDuplicateErrorsChangeNoTerm) {
  using S = StabilizerDecomposedState;
  struct Case {
    const char* name;
    Op op;
    ChFormError expected;
  };
  const Case cases[] = {
      {"h 5", [](S& s) { return s.apply_h(5); }, ChFormError::qubit_index_out_of_bounds(5, 3)},
      {"x 3", [](S& s) { return s.apply_x(3); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"y 3", [](S& s) { return s.apply_y(3); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"z 4", [](S& s) { return s.apply_z(4); }, ChFormError::qubit_index_out_of_bounds(4, 3)},
      {"s 3", [](S& s) { return s.apply_s(3); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"sdg 3", [](S& s) { return s.apply_sdg(3); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"sqrt_x 3", [](S& s) { return s.apply_sqrt_x(3); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"sqrt_xdg 8", [](S& s) { return s.apply_sqrt_xdg(8); }, ChFormError::qubit_index_out_of_bounds(8, 3)},
      {"cx 0 7", [](S& s) { return s.apply_cx(0, 7); }, ChFormError::qubit_index_out_of_bounds(7, 3)},
      {"cx 9 9", [](S& s) { return s.apply_cx(9, 9); }, ChFormError::qubit_index_out_of_bounds(9, 3)},
      {"cx 1 1", [](S& s) { return s.apply_cx(1, 1); }, ChFormError::duplicate_qubit_indices(1)},
      {"cz 2 2", [](S& s) { return s.apply_cz(2, 2); }, ChFormError::duplicate_qubit_indices(2)},
      {"cz 3 0", [](S& s) { return s.apply_cz(3, 0); }, ChFormError::qubit_index_out_of_bounds(3, 3)},
      {"swap 1 1", [](S& s) { return s.apply_swap(1, 1); }, ChFormError::duplicate_qubit_indices(1)},
      {"swap 0 5", [](S& s) { return s.apply_swap(0, 5); }, ChFormError::qubit_index_out_of_bounds(5, 3)},
      {"gate swap 4 0", [](S& s) { return s.apply_gate(Gate::Swap(4, 0)); },
       ChFormError::qubit_index_out_of_bounds(4, 3)},
  };
  for (const Case& c : cases) {
    // A fresh two-term state for each case; after the failure every term must still equal the
    // unmodified builder output.
    StabilizerDecomposedState s = two_terms();
    auto r = c.op(s);
    ASSERT_FALSE(r.has_value()) << c.name;
    ASSERT_EQ(r.error().kind(), Error::Kind::ChForm) << c.name;
    EXPECT_EQ(r.error().chform_error(), c.expected) << c.name;
    EXPECT_EQ(r.error().to_string(), c.expected.to_string()) << c.name;
    expect_same(s, two_terms());
  }
}

TEST(DecomposedStateGates, EveryKindMatchesTheDenseModel) {
  // One random stream drives both the initial states and the gate sequences, so every run replays
  // the same cases.
  std::mt19937_64 rng(20261214);
  for (uint64_t n : {1u, 2u, 4u}) {
    StabilizerDecomposedState s = random_state(rng, n, 3);
    dense::Vec expected = sum_vector(s);
    // Comparing after every one of the 150 gates localises a mismatch to the first gate that
    // caused it.
    for (int i = 0; i < 150; ++i) {
      const Gate g = random_clifford_gate(rng, n);
      ASSERT_TRUE(s.apply_gate(g).has_value()) << g.to_string();
      dense_apply(expected, g);
      ASSERT_LT(dense::max_diff(sum_vector(s), expected), 1e-12) << "n=" << n << " after " << g.to_string();
    }
  }
}

TEST(DecomposedStateGates, NamedOperationsMatchTheDenseModel) {
  using S = StabilizerDecomposedState;
  struct Case {
    Op op;
    Gate gate;
  };
  // Each named method is paired with the Gate that `dense_apply` replays, covering all eleven
  // Clifford kinds once.
  const Case cases[] = {
      {[](S& s) { return s.apply_h(1); }, Gate::H(1)},
      {[](S& s) { return s.apply_x(2); }, Gate::X(2)},
      {[](S& s) { return s.apply_y(0); }, Gate::Y(0)},
      {[](S& s) { return s.apply_z(1); }, Gate::Z(1)},
      {[](S& s) { return s.apply_s(2); }, Gate::S(2)},
      {[](S& s) { return s.apply_sdg(0); }, Gate::Sdg(0)},
      {[](S& s) { return s.apply_sqrt_x(1); }, Gate::SqrtX(1)},
      {[](S& s) { return s.apply_sqrt_xdg(2); }, Gate::SqrtXdg(2)},
      {[](S& s) { return s.apply_cx(2, 0); }, Gate::CX(2, 0)},
      {[](S& s) { return s.apply_cz(0, 2); }, Gate::CZ(0, 2)},
      {[](S& s) { return s.apply_swap(1, 2); }, Gate::Swap(1, 2)},
  };
  std::mt19937_64 rng(7);
  for (const Case& c : cases) {
    StabilizerDecomposedState s = random_state(rng, 3, 3);
    dense::Vec expected = sum_vector(s);
    dense_apply(expected, c.gate);
    ASSERT_TRUE(c.op(s).has_value());
    EXPECT_LT(dense::max_diff(sum_vector(s), expected), 1e-12) << c.gate.to_string();
  }
}

// ---------------------------------------------------------------------------

TEST(DecomposedStateProjection, SingleTermZeroState) {
  StabilizerDecomposedState s;
  s.num_qubits = 1;
  // The coefficient (3, 2) is arbitrary; the point is that it is kept exactly.
  s.terms.push_back({zero_form(1), Coefficient::make(3, 2)});
  StabilizerDecomposedState kept = s;
  // Qubit 0 of |0> is determined 0, so projecting onto 0 must leave the term bit for bit
  // unchanged.
  ASSERT_TRUE(kept.project_unnormalized(0, false).has_value());
  expect_same(kept, s);

  // Projecting the determined |0> onto 1 gives zero, so the term is dropped rather than kept with
  // a zero value.
  ASSERT_TRUE(s.project_unnormalized(0, true).has_value());
  EXPECT_TRUE(s.terms.empty());
  EXPECT_EQ(s.num_qubits, 1u);
}

TEST(DecomposedStateProjection, RandomOutcomeAddsOneToTheExponentOnly) {
  // The third coefficient is an explicit zero, whose phase and exponent must not be treated as a
  // value.
  const Coefficient coefficients[] = {Coefficient::make(3, 5), Coefficient::make(0, -4), Coefficient{false, 0, 0}};
  for (const Coefficient& c : coefficients) {
    for (bool outcome : {false, true}) {
      StabilizerDecomposedState s;
      s.num_qubits = 2;
      s.terms.push_back({form(2, {g1(CliffordKind::H, 1)}), c});                         // qubit 1 random
      s.terms.push_back({form(2, {g1(CliffordKind::X, 0)}), Coefficient::make(5, -2)});  // qubit 1 determined 0
      const bool survives_determined = !outcome;
      // Qubit 1 of the first term is in equal superposition, so either outcome keeps it, scaled by
      // 1/√2. That adds 1 to the exponent, since a value is 2^(−e/2): (3, 5) becomes (3, 6).
      ASSERT_TRUE(s.project_unnormalized(1, outcome).has_value());
      // The second term survives only for outcome 0, and then unchanged in form and coefficient.
      ASSERT_EQ(s.terms.size(), survives_determined ? 2u : 1u);
      if (c.nonzero) {
        EXPECT_EQ(s.terms[0].coefficient, Coefficient::make(c.phase, c.exponent + 1));
      } else {
        // A zero coefficient stays zero; only its nonzero flag is checked, as its other fields
        // carry no meaning.
        EXPECT_FALSE(s.terms[0].coefficient.nonzero);
      }
      if (survives_determined) {
        EXPECT_EQ(s.terms[1].coefficient, Coefficient::make(5, -2));
        EXPECT_TRUE(s.terms[1].form == form(2, {g1(CliffordKind::X, 0)}));
      }
    }
  }
}

TEST(DecomposedStateProjection, SurvivorsKeepTheirOrder) {
  StabilizerDecomposedState s;
  s.num_qubits = 2;
  const ChFormState t0 = zero_form(2);
  const ChFormState t1 = form(2, {g1(CliffordKind::X, 0)});
  const ChFormState t2 = form(2, {g1(CliffordKind::H, 1)});
  s.terms = {{t0, Coefficient::make(1, 0)}, {t1, Coefficient::make(2, 1)}, {t2, Coefficient::make(3, 2)}};
  // Qubit 0 is determined 0 in t0 and t2 and 1 in t1, so projecting onto 0 removes only the middle
  // term.
  ASSERT_TRUE(s.project_unnormalized(0, false).has_value());
  ASSERT_EQ(s.terms.size(), 2u);
  EXPECT_TRUE(s.terms[0] == (velumox::Term{t0, Coefficient::make(1, 0)}));
  EXPECT_TRUE(s.terms[1] == (velumox::Term{t2, Coefficient::make(3, 2)}));
}

TEST(DecomposedStateProjection, MatchesTheDenseProjector) {
  std::mt19937_64 rng(99);
  for (uint64_t n : {1u, 3u, 4u}) {
    for (uint64_t q = 0; q < n; ++q) {
      for (bool outcome : {false, true}) {
        StabilizerDecomposedState s = random_state(rng, n, 4);
        dense::Vec expected = sum_vector(s);
        // The dense reference zeroes every amplitude whose bit q differs from the outcome, without
        // renormalising, as the unnormalized projection also does.
        for (std::size_t x = 0; x < expected.size(); ++x)
          if (((x >> q) & 1) != static_cast<std::size_t>(outcome)) expected[x] = 0;
        ASSERT_TRUE(s.project_unnormalized(q, outcome).has_value());
        EXPECT_LT(dense::max_diff(sum_vector(s), expected), 1e-12) << n << " " << q << " " << outcome;
      }
    }
  }
}

TEST(DecomposedStateProjection, IndexOutOfRangeChangesNothing) {
  StabilizerDecomposedState s = two_terms();
  auto r = s.project_unnormalized(3, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Error::Kind::QubitIndexOutOfBounds);
  EXPECT_EQ(r.error().first(), 3u);
  EXPECT_EQ(r.error().second(), 3u);
  expect_same(s, two_terms());
}

// ---------------------------------------------------------------------------

TEST(DecomposedStateKron, CoefficientsMultiply) {
  StabilizerDecomposedState a;
  a.num_qubits = 1;
  a.terms.push_back({zero_form(1), Coefficient::make(7, 1)});
  // The left operand's global factor of i is ignored, and the product's factor is exactly 1.
  a.global_factor = {0.0, 1.0};  // not used by the product
  StabilizerDecomposedState b;
  b.num_qubits = 2;
  b.terms = {{zero_form(2), Coefficient::make(2, 0)}, {form(2, {g1(CliffordKind::H, 0)}), Coefficient::make(0, 2)}};
  const StabilizerDecomposedState a0 = a, b0 = b;

  // Coefficients multiply by adding phases mod 8 and adding exponents: (7, 1)·(2, 0) = (1, 1) and
  // (7, 1)·(0, 2) = (7, 3).
  auto k = a.kron(b);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->num_qubits, 3u);
  EXPECT_EQ(k->global_factor, (velumox::Complex{1.0, 0.0}));
  ASSERT_EQ(k->terms.size(), 2u);
  EXPECT_EQ(k->terms[0].coefficient, Coefficient::make(1, 1));
  EXPECT_EQ(k->terms[1].coefficient, Coefficient::make(7, 3));
  // kron leaves both operands unchanged.
  expect_same(a, a0);
  expect_same(b, b0);
}

TEST(DecomposedStateKron, TermOrderAndDenseProduct) {
  std::mt19937_64 rng(5);
  StabilizerDecomposedState a = random_state(rng, 2, 3);
  StabilizerDecomposedState b = random_state(rng, 3, 2);
  auto k = a.kron(b);
  ASSERT_TRUE(k.has_value());
  ASSERT_EQ(k->terms.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 2; ++j) {
      auto t = a.terms[i].form.kron(b.terms[j].form);
      ASSERT_TRUE(t.has_value());
      // Terms appear in row-major order, index i·|b| + j, each being a's i-th form joined to b's
      // j-th form with the product coefficient.
      EXPECT_TRUE(k->terms[i * 2 + j].form == *t);
      EXPECT_EQ(k->terms[i * 2 + j].coefficient, a.terms[i].coefficient.times(b.terms[j].coefficient));
    }
  const dense::Vec va = sum_vector(a), vb = sum_vector(b);
  dense::Vec expected(va.size() * vb.size());
  for (std::size_t x = 0; x < va.size(); ++x)
    for (std::size_t y = 0; y < vb.size(); ++y) expected[x + va.size() * y] = va[x] * vb[y];
  EXPECT_LT(dense::max_diff(sum_vector(*k), expected), 1e-12);
}

TEST(DecomposedStateKron, EmptyOperandAndLibraryError) {
  StabilizerDecomposedState a = two_terms();
  StabilizerDecomposedState empty;
  empty.num_qubits = 2;
  // An empty right operand gives an empty product, while the qubit counts still add: 3 + 2 = 5.
  auto k = a.kron(empty);
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->terms.empty());
  EXPECT_EQ(k->num_qubits, 5u);

  // Two forms of no qubits cannot be joined.
  ChFormState none = zero_form(1);
  // Discarding the only qubit leaves a zero-qubit form.
  ASSERT_TRUE(none.discard(0).has_value());
  StabilizerDecomposedState z;
  z.num_qubits = 0;
  z.terms.push_back({none, Coefficient::make(0, 0)});
  // Joining two zero-qubit forms is refused by the CH-form library, and the error passes through
  // as a CH-form error.
  auto bad = z.kron(z);
  ASSERT_FALSE(bad.has_value());
  ASSERT_EQ(bad.error().kind(), Error::Kind::ChForm);
  EXPECT_EQ(bad.error().chform_error(), ChFormError::invalid_num_qubits(0));
}

TEST(DecomposedStateCopy, SharesNothing) {
  StabilizerDecomposedState s = two_terms();
  s.global_factor = {0.5, -0.5};
  // The copy must carry its own terms: later changes to c's forms, coefficients and factor must
  // not reach s.
  StabilizerDecomposedState c = s;
  expect_same(c, s);
  ASSERT_TRUE(c.apply_h(2).has_value());
  c.terms[0].coefficient = Coefficient::make(4, 4);
  c.global_factor = {1.0, 0.0};
  StabilizerDecomposedState expected = two_terms();
  expected.global_factor = {0.5, -0.5};
  expect_same(s, expected);

  StabilizerDecomposedState d = s;
  // Projecting and then flipping qubit 1 of the original must not reach d, the second copy.
  ASSERT_TRUE(s.project_unnormalized(0, true).has_value());
  ASSERT_TRUE(s.apply_x(1).has_value());
  expect_same(d, expected);
}

// ---------------------------------------------------------------------------

// Qubit 1 is |0> in both terms.
StabilizerDecomposedState discardable() {
  StabilizerDecomposedState s;
  s.num_qubits = 3;
  // The first term entangles qubits 0 and 2 only, so qubit 1 stays |0>.
  s.terms.push_back(
      {form(3, {g1(CliffordKind::H, 0), g2(CliffordKind::CX, 0, 2), g1(CliffordKind::SqrtX, 2)}), Coefficient::make(2, 1)});
  // In the second term, CX(1, 2) has a |0> control and does nothing; the two swaps cancel, so
  // qubit 1 is still |0>.
  s.terms.push_back({form(3, {g1(CliffordKind::H, 2), g1(CliffordKind::S, 2), g1(CliffordKind::X, 0),
                              g2(CliffordKind::CX, 1, 2), g2(CliffordKind::Swap, 0, 1), g2(CliffordKind::Swap, 0, 1)}),
                     Coefficient::make(5, 0)});
  return s;
}

TEST(DecomposedStateDiscard, RemovesAZeroQubitFromEveryTerm) {
  StabilizerDecomposedState s = discardable();
  const dense::Vec full = sum_vector(s);
  ASSERT_TRUE(s.discard(1).has_value());
  EXPECT_EQ(s.num_qubits, 2u);
  for (const velumox::Term& t : s.terms) EXPECT_EQ(t.form.num_qubits, 2u);
  dense::Vec expected;
  for (std::size_t x = 0; x < full.size(); ++x) {
    // Every amplitude with bit 1 set must already be zero; the rest, kept in index order, form the
    // two-qubit reference because dropping bit 1 preserves the order of the other bits.
    if ((x >> 1) & 1) {
      EXPECT_LT(std::abs(full[x]), 1e-12);
      continue;
    }
    expected.push_back(full[x]);
  }
  EXPECT_LT(dense::max_diff(sum_vector(s), expected), 1e-12);
}

TEST(DecomposedStateDiscard, RefusalLeavesEverythingUnchanged) {
  struct Case {
    const char* name;
    std::vector<CliffordGate> extra;  // applied to one term
    std::size_t term;
    uint64_t q;
    ChFormError expected;
  };
  // The faults placed in the last term show that every term is checked before any is changed,
  // since the first term would otherwise already have lost its qubit.
  const Case cases[] = {
      {"random in the last term", {g1(CliffordKind::H, 1)}, 1, 1, ChFormError::cannot_discard_qubit(1)},
      {"random in the first term", {g1(CliffordKind::SqrtX, 1)}, 0, 1, ChFormError::cannot_discard_qubit(1)},
      {"one in the last term", {g1(CliffordKind::X, 1)}, 1, 1, ChFormError::cannot_discard_qubit(1)},
      {"entangled", {g1(CliffordKind::H, 0), g2(CliffordKind::CX, 0, 1)}, 1, 1,
       ChFormError::cannot_discard_qubit(1)},
      {"out of range", {}, 0, 3, ChFormError::qubit_index_out_of_bounds(3, 3)},
  };
  for (const Case& c : cases) {
    StabilizerDecomposedState s = discardable();
    // The extra gates go straight onto one term's form, bypassing the state's own gate methods.
    for (const auto& g : c.extra) ASSERT_TRUE(s.terms[c.term].form.apply_gate(g).has_value());
    const StabilizerDecomposedState before = s;
    auto r = s.discard(c.q);
    ASSERT_FALSE(r.has_value()) << c.name;
    ASSERT_EQ(r.error().kind(), Error::Kind::ChForm) << c.name;
    EXPECT_EQ(r.error().chform_error(), c.expected) << c.name;
    EXPECT_EQ(r.error().to_string(), c.expected.to_string()) << c.name;
    expect_same(s, before);
  }
}

TEST(DecomposedStateDiscard, DownToNoQubits) {
  StabilizerDecomposedState s;
  s.num_qubits = 1;
  s.terms.push_back({zero_form(1), Coefficient::make(6, 1)});
  // Discarding the last qubit leaves one zero-qubit term, whose coefficient is kept.
  ASSERT_TRUE(s.discard(0).has_value());
  EXPECT_EQ(s.num_qubits, 0u);
  ASSERT_EQ(s.terms.size(), 1u);
  EXPECT_EQ(s.terms[0].form.num_qubits, 0u);
  const StabilizerDecomposedState before = s;
  // A further discard fails with the top-level out-of-bounds error and leaves the zero-qubit state
  // untouched.
  auto r = s.discard(0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), Error::Kind::QubitIndexOutOfBounds);
  EXPECT_EQ(r.error().to_string(), "Qubit index 0 is out of bounds for 0 qubits.");
  expect_same(s, before);
}

}  // namespace
