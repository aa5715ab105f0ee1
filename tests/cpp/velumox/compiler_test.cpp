/*
 * Tests compiling a Circuit into a StabilizerDecomposedState against a dense statevector run and
 * against a literal gadget construction. Clifford-only circuits must give one term. T-type gates
 * give terms whose coefficients and order follow `t_state_decomposition`, with terms pruned early
 * where an ancilla outcome is fixed. The error tests fix which failure wins when several apply:
 * CCX first, then the qubit count, then operands in gate order, and only then the memory estimate.
 * They also show that T-type gates on valid qubits never change which operand error is reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/dense.hpp"
#include "velumox/decomposed_support.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace {

using support::sum_vector;
using support::term_vector;
using velumox::ChFormError;
using velumox::Circuit;
using velumox::Coefficient;
using velumox::CompileError;
using velumox::Error;
using velumox::Gate;
using velumox::GateKind;
using velumox::StabilizerDecomposedState;
using support::PE;
using support::coefficient_list;
using support::expect_well_formed;

// Sets the gate list directly, so invalid operands reach the compiler unchecked.
Circuit make(uint64_t n, std::vector<Gate> gates) {
  Circuit c(n);
  c.gates = std::move(gates);
  return c;
}

// Reference amplitudes: applies each gate to a dense vector, passing the GateKind number as the
// dense gate code and all three slots, whether used or not.
dense::Vec dense_run(const Circuit& c) {
  dense::Vec v = dense::zero_state(static_cast<unsigned>(c.num_qubits));
  for (const Gate& g : c.gates)
    dense::apply(v, static_cast<int>(g.kind), static_cast<unsigned>(g.q[0]), static_cast<unsigned>(g.q[1]),
                 static_cast<unsigned>(g.q[2]));
  return v;
}

TEST(Compiler, EmptyCircuit) {
  auto s = StabilizerDecomposedState::from_circuit(Circuit(3));
  ASSERT_TRUE(s.has_value());
  expect_well_formed(*s, 3);
  ASSERT_EQ(s->terms.size(), 1u);
  EXPECT_TRUE(s->terms[0].form == support::zero_form(3));
  // With no gates, the one term is the all-zero form with coefficient {0, 0}.
  EXPECT_EQ(coefficient_list(*s), (std::vector<PE>{{0, 0}}));
}

TEST(Compiler, CliffordOnlyIsOneTerm) {
  const Circuit c = make(3, {Gate::H(0), Gate::CX(0, 2), Gate::SqrtX(1), Gate::Swap(1, 2), Gate::Y(0)});
  auto s = StabilizerDecomposedState::from_circuit(c);
  ASSERT_TRUE(s.has_value());
  expect_well_formed(*s, 3);
  ASSERT_EQ(s->terms.size(), 1u);
  EXPECT_EQ(coefficient_list(*s), (std::vector<PE>{{0, 0}}));
  // Only one term may be kept, yet its vector must equal the dense run to within rounding.
  EXPECT_LT(dense::max_diff(sum_vector(*s), dense_run(c)), 1e-12);
}

TEST(Compiler, WorkedOneQubitCases) {
  const double r = 1 / std::sqrt(2.0);
  struct Case {
    const char* name;
    std::vector<Gate> gates;
    std::vector<PE> coefficients;
    std::vector<dense::Vec> terms;
  };
  // T and Tdg on |0> leave one term. After H, each gives two terms whose coefficients and vectors
  // are fixed exactly; the last two lines then check H T's summed amplitudes numerically.
  const Case cases[] = {
      {"T", {Gate::T(0)}, {{0, 0}}, {{1, 0}}},
      {"Tdg", {Gate::Tdg(0)}, {{0, 0}}, {{1, 0}}},
      {"H T", {Gate::H(0), Gate::T(0)}, {{0, 1}, {7, 1}}, {{1, 0}, {0, dense::C(0, 1)}}},
      {"H Tdg", {Gate::H(0), Gate::Tdg(0)}, {{0, 1}, {7, 1}}, {{1, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    const Circuit circuit = make(1, c.gates);
    auto s = StabilizerDecomposedState::from_circuit(circuit);
    ASSERT_TRUE(s.has_value()) << c.name;
    expect_well_formed(*s, 1);
    EXPECT_EQ(coefficient_list(*s), c.coefficients) << c.name;
    ASSERT_EQ(s->terms.size(), c.terms.size()) << c.name;
    for (std::size_t k = 0; k < c.terms.size(); ++k)
      EXPECT_LT(dense::max_diff(term_vector(s->terms[k].form), c.terms[k]), 1e-15) << c.name << " term " << k;
    EXPECT_LT(dense::max_diff(sum_vector(*s), dense_run(circuit)), 1e-12) << c.name;
  }
  auto ht = StabilizerDecomposedState::from_circuit(make(1, {Gate::H(0), Gate::T(0)}));
  const dense::Vec v = sum_vector(*ht);
  EXPECT_LT(std::abs(v[0] - r), 1e-15);
  // The amplitude of |1> after H then T is r·e^{iπ/4}, so the T phase must land on the |1> term.
  EXPECT_LT(std::abs(v[1] - std::polar(r, M_PI / 4)), 1e-15);
}

// The error each circuit must give, whether or not T-type gates are added on
// valid qubits; the operands are judged against the circuit's own qubit count.
TEST(Compiler, OperandErrorsDoNotDependOnTGates) {
  struct Case {
    const char* name;
    Circuit circuit;
    CompileError expected;
  };
  // Precedence the cases pin down: range before duplicate within one gate, first operand before
  // second, and gates in circuit order. A zero qubit count beats any operand, and CCX beats
  // everything.
  const Case cases[] = {
      {"duplicate cx", make(2, {Gate::CX(0, 0)}), CompileError::chform(ChFormError::duplicate_qubit_indices(0))},
      {"h beyond", make(2, {Gate::H(5)}), CompileError::chform(ChFormError::qubit_index_out_of_bounds(5, 2))},
      {"h on the first ancilla", make(2, {Gate::H(2)}),
       CompileError::chform(ChFormError::qubit_index_out_of_bounds(2, 2))},
      {"cz onto an ancilla", make(2, {Gate::CZ(0, 2)}),
       CompileError::chform(ChFormError::qubit_index_out_of_bounds(2, 2))},
      {"t on qubit n", make(2, {Gate::T(2)}), CompileError::chform(ChFormError::qubit_index_out_of_bounds(2, 2))},
      {"tdg beyond", make(2, {Gate::Tdg(9)}), CompileError::chform(ChFormError::qubit_index_out_of_bounds(9, 2))},
      {"range before duplicate", make(2, {Gate::Swap(7, 7)}),
       CompileError::chform(ChFormError::qubit_index_out_of_bounds(7, 2))},
      {"first operand first", make(3, {Gate::CX(4, 3)}),
       CompileError::chform(ChFormError::qubit_index_out_of_bounds(4, 3))},
      {"gate order", make(3, {Gate::H(0), Gate::CZ(1, 1), Gate::X(8)}),
       CompileError::chform(ChFormError::duplicate_qubit_indices(1))},
      {"gate order 2", make(3, {Gate::X(8), Gate::CZ(1, 1)}),
       CompileError::chform(ChFormError::qubit_index_out_of_bounds(8, 3))},
      {"no qubits", make(0, {}), CompileError::chform(ChFormError::invalid_num_qubits(0))},
      {"no qubits, bad operand", make(0, {Gate::H(5)}), CompileError::chform(ChFormError::invalid_num_qubits(0))},
      {"ccx wins", make(0, {Gate::H(5), Gate::CX(1, 1), Gate::CCX(0, 1, 2)}), CompileError::gate_not_supported("CCX")},
      {"ccx valid operands", make(3, {Gate::CCX(0, 1, 2)}), CompileError::gate_not_supported("CCX")},
  };
  // Each circuit is tried as is, with T(0) and Tdg(n - 1) put before it, and with T(0) appended
  // after it. All forms must give the same error.
  for (const Case& c : cases) {
    std::vector<Circuit> variants = {c.circuit};
    if (c.circuit.num_qubits > 0) {
      Circuit before(c.circuit.num_qubits), after = c.circuit;
      before.apply_t(0);
      before.apply_tdg(c.circuit.num_qubits - 1);
      before.append(c.circuit);
      after.apply_t(0);
      variants.push_back(before);
      variants.push_back(after);
    } else {
      // With no qubits no operand is valid, so the single variant just appends T(0) and must still
      // report the count.
      variants.push_back(c.circuit);
      variants.back().apply_t(0);
    }
    for (const Circuit& v : variants) {
      auto r = velumox::compile_circuit(v);
      ASSERT_FALSE(r.has_value()) << c.name << ": " << v.to_string();
      EXPECT_EQ(r.error().debug_string(), c.expected.debug_string()) << c.name << ": " << v.to_string();
      // The wrapper's error must carry the same text under the Compile kind and must not be read
      // as out of memory.
      auto e = StabilizerDecomposedState::from_circuit(v);
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error().kind(), Error::Kind::Compile);
      EXPECT_EQ(e.error().to_string(), c.expected.to_string()) << c.name;
      EXPECT_FALSE(e.error().is_out_of_memory());
    }
  }
}

TEST(Compiler, ErrorTexts) {
  struct Case {
    Circuit circuit;
    const char* text;
  };
  // The plain-English text of each error kind, preceded by valid T gates where a qubit count
  // allows it.
  const Case cases[] = {
      {make(0, {Gate::T(0)}), "Number of qubits must be greater than zero, got 0."},
      {make(0, {Gate::CCX(0, 1, 2)}), "Gate CCX is not supported."},
      {make(2, {Gate::T(0), Gate::H(5)}), "Qubit index 5 is out of bounds for 2 qubits."},
      {make(2, {Gate::T(1), Gate::CX(0, 0)}), "Two-qubit gate requires two different qubit indices, but got the same: 0."},
  };
  for (const Case& c : cases) {
    auto e = StabilizerDecomposedState::from_circuit(c.circuit);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().to_string(), c.text);
  }
}

TEST(Compiler, RefusesWhatCannotFitInMemory) {
  struct Case {
    Circuit circuit;
    std::string prefix;
  };
  // 200 T gates exceed a 64-bit term count; 120 alternating Tdg gates fit in 64 bits but not in
  // memory. One T on 2^40 qubits needs only 2 terms, each too wide.
  Circuit many(1);
  for (int i = 0; i < 200; ++i) many.apply_t(0);
  Circuit big_terms(2);
  for (int i = 0; i < 120; ++i) big_terms.apply_tdg(i % 2);
  Circuit wide(uint64_t{1} << 40);
  wide.apply_t(0);
  const Case cases[] = {
      {many, "200 T-type gates need more than 18446744073709551615 stabilizer terms (about "},
      {big_terms, "120 T-type gates need " + std::to_string(velumox::t_state_rank(120)) + " stabilizer terms (about "},
      {wide, "1 T-type gates need 2 stabilizer terms (about "},
  };
  // Fixes the 120-gate rank so the message above is checked against a known number.
  EXPECT_EQ(velumox::t_state_rank(120), 274521509459532ull);
  for (const Case& c : cases) {
    auto e = StabilizerDecomposedState::from_circuit(c.circuit);
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().is_out_of_memory());
    ASSERT_EQ(e.error().compile_error().kind(), CompileError::Kind::OutOfMemory);
    const std::string text = e.error().to_string();
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    const std::string suffix = " GiB), more than this machine's memory";
    ASSERT_GE(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
  }
  // A CCX or a bad operand is still reported first.
  Circuit ccx = many;
  // CCX is reported even with repeated operands and too many T gates.
  ccx.apply_ccx(0, 0, 0);
  EXPECT_EQ(velumox::compile_circuit(ccx).error().kind(), CompileError::Kind::GateNotSupported);
  Circuit bad = many;
  // Qubit 1 is out of range for one qubit; that operand error is reported ahead of the memory
  // refusal.
  bad.apply_h(1);
  EXPECT_EQ(velumox::compile_circuit(bad).error().kind(), CompileError::Kind::ChForm);
}

// The memory estimate takes its term count from the decomposition's own
// rank, in log form where the count passes 64 bits.
TEST(Compiler, MemoryEstimateRankIsTheDecompositionsRank) {
  // The log form must agree with the exact rank wherever the exact rank is computed.
  for (uint64_t t = 1; t <= 160; ++t) {
    EXPECT_NEAR(velumox::t_state_log2_rank(t), std::log2(static_cast<double>(velumox::t_state_rank(t))), 1e-9) << t;
  }
  // Four more T-type gates add log2 3 to the log rank, a factor of three in terms.
  EXPECT_NEAR(velumox::t_state_log2_rank(164) - velumox::t_state_log2_rank(160), std::log2(3.0), 1e-9);
  // Even the largest gate count gives a finite log rank, so an estimate can always be formed.
  EXPECT_TRUE(std::isfinite(velumox::t_state_log2_rank(UINT64_MAX)));
}

// A seeded Clifford+T circuit on distinct, valid operands.
Circuit random_circuit(std::mt19937_64& rng, unsigned n, unsigned num_t, unsigned num_clifford) {
  Circuit c(n);
  // Exactly num_t of the slots are T-type; the shuffle scatters them among the Clifford gates.
  std::vector<bool> slots(num_t + num_clifford, false);
  for (unsigned i = 0; i < num_t; ++i) slots[i] = true;
  std::shuffle(slots.begin(), slots.end(), rng);
  for (bool t : slots) {
    const uint64_t a = rng() % n;
    if (t) {
      c.apply_gate(rng() % 2 ? Gate::T(a) : Gate::Tdg(a));
      continue;
    }
    // Kinds 0 to 10 with two or more qubits, and only the eight one-qubit kinds 0 to 7 on one
    // qubit.
    const auto kind = static_cast<GateKind>(rng() % (n >= 2 ? 11 : 8));
    // b is drawn from n - 1 values and skips a. For n = 4 and a = 2, a draw of 2 becomes 3, so b
    // is 0, 1 or 3. On one qubit b stays 0 and is unused.
    uint64_t b = n >= 2 ? rng() % (n - 1) : 0;
    if (n >= 2 && b >= a) ++b;
    c.apply_gate(Gate{kind, {a, b, 0}});
  }
  return c;
}

TEST(Compiler, RandomCircuitsMatchTheDenseReference) {
  std::mt19937_64 rng(0x5eed);
  for (unsigned n = 1; n <= 8; ++n) {
    for (unsigned rep = 0; rep < 6; ++rep) {
      const unsigned num_t = static_cast<unsigned>(rng() % 15);
      const Circuit c = random_circuit(rng, n, num_t, 10 + 4 * n);
      auto s = StabilizerDecomposedState::from_circuit(c);
      ASSERT_TRUE(s.has_value()) << c.to_string();
      expect_well_formed(*s, n);
      uint64_t k = 0;
      for (const Gate& g : c.gates) k += g.is_t_type();
      // k T-type gates allow at most t_state_rank(k) terms, and at least one term even when k is
      // 0.
      EXPECT_LE(s->terms.size(), std::max<uint64_t>(1, velumox::t_state_rank(k)));
      const dense::Vec got = sum_vector(*s);
      EXPECT_LT(dense::max_diff(got, dense_run(c)), 1e-9) << c.to_string();
      // The summed state must also have unit norm, not just match the dense run.
      EXPECT_NEAR(std::sqrt(std::real(dense::vdot(got, got))), 1.0, 1e-9);
    }
  }
}

TEST(Compiler, TermsFollowTheDecompositionOrder) {
  // With every qubit in |+> before the gadgets no ancilla can be determined 1,
  // so every term of the decomposition survives, in its order and with its phase.
  const unsigned n = 3;
  // H on every qubit, then T on every qubit.
  Circuit c(n);
  for (unsigned q = 0; q < n; ++q) c.apply_h(q);
  for (unsigned q = 0; q < n; ++q) c.apply_t(q);
  auto s = StabilizerDecomposedState::from_circuit(c);
  ASSERT_TRUE(s.has_value());
  auto d = velumox::t_state_decomposition(n);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(s->terms.size(), d->terms.size());
  // Matching phases check that terms keep the decomposition's order; a shuffled order would fail
  // here.
  for (std::size_t k = 0; k < d->terms.size(); ++k) EXPECT_EQ(s->terms[k].coefficient.phase, d->terms[k].coefficient.phase);
  EXPECT_LT(dense::max_diff(sum_vector(*s), dense_run(c)), 1e-12);
}

}  // namespace

namespace {

// Every T-type gate realised literally: all gadgets applied in the order of the
// circuit, then every ancilla projected onto 0 from the top down, counting the
// determined outcomes, then removed from the top down.
StabilizerDecomposedState reference_compile(const Circuit& c) {
  const uint64_t n = c.num_qubits;
  uint64_t k = 0;
  std::vector<tarnwell::CliffordGate> lowered;
  for (const Gate& g : c.gates) {
    if (g.is_t_type()) {
      // Each T-type gate becomes a CX from its qubit onto a fresh ancilla n + k, numbered in the
      // order the gates appear.
      lowered.push_back({tarnwell::CliffordKind::CX, g.q[0], n + k++});
      // A Tdg also gets an Sdg on its qubit after the CX.
      if (g.kind == GateKind::Tdg) lowered.push_back({tarnwell::CliffordKind::Sdg, g.q[0], 0});
    } else {
      // Every other gate is Clifford here, because random_circuit never draws CCX.
      lowered.push_back(*g.to_clifford_gate());
    }
  }
  auto d = velumox::t_state_decomposition(k);
  EXPECT_TRUE(d.has_value());
  StabilizerDecomposedState out;
  out.num_qubits = n;
  for (std::size_t i = 0; i < d->terms.size(); ++i) {
    // Each term of the k-qubit decomposition sits above the n circuit qubits, all starting in
    // zero.
    auto w = support::zero_form(n).kron(d->terms[i].form);
    EXPECT_TRUE(w.has_value());
    for (const auto& g : lowered) EXPECT_TRUE(w->apply_gate(g).has_value());
    int64_t determined = 0;
    bool possible = true;
    // Visits q = n + k - 1 down to n; with n = 2 and k = 3 that is 4, 3, 2. A projection that
    // fails drops the whole term.
    for (uint64_t q = n + k; q-- > n && possible;) {
      auto r = w->project(q, false);
      if (!r) possible = false;
      else determined += *r;
    }
    if (!possible) continue;
    // Ancillas are removed from the top down, so the index of each remaining one is unchanged.
    for (uint64_t q = n + k; q-- > n;) EXPECT_TRUE(w->discard(q).has_value());
    // Each determined outcome scales the term's coefficient by -1 step; with two determined
    // ancillas the scale is -2.
    out.terms.push_back({std::move(*w), d->terms[i].coefficient.scaled(-determined)});
  }
  return out;
}

TEST(Compiler, EarlyPostSelectionEqualsTheLiteralGadgets) {
  std::mt19937_64 rng(424242);
  for (unsigned n = 1; n <= 6; ++n) {
    for (unsigned rep = 0; rep < 5; ++rep) {
      // Between 1 and 10 T-type gates, so every circuit has at least one gadget.
      const Circuit c = random_circuit(rng, n, 1 + static_cast<unsigned>(rng() % 10), 6 + 3 * n);
      auto s = StabilizerDecomposedState::from_circuit(c);
      ASSERT_TRUE(s.has_value());
      const StabilizerDecomposedState ref = reference_compile(c);
      ASSERT_EQ(s->terms.size(), ref.terms.size()) << c.to_string();
      for (std::size_t t = 0; t < ref.terms.size(); ++t) {
        // Coefficients must match exactly and in order, so early pruning keeps the same terms as
        // the literal construction.
        EXPECT_TRUE(s->terms[t].coefficient == ref.terms[t].coefficient) << c.to_string();
        // Exact amplitudes: the representations may differ, the vectors may not.
        EXPECT_TRUE(*s->terms[t].form.to_statevector() == *ref.terms[t].form.to_statevector()) << c.to_string() << " term " << t;
      }
    }
  }
}

}  // namespace
