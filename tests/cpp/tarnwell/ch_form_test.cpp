#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/ch_form_checks.hpp"
#include "support/dense.hpp"
#include "tarnwell/form/ch_form.hpp"

using tarnwell::BitMatrix;
using tarnwell::BitVector;
using tarnwell::ChFormError;
using tarnwell::ChFormState;
using tarnwell::CliffordCircuit;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using tarnwell::Status;

namespace {

BitMatrix mat(std::vector<std::vector<int>> rows) {
  BitMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m.set(i, j, rows[i][j] != 0);
  return m;
}

BitVector vec(std::vector<int> bits) {
  BitVector b(bits.size());
  for (std::size_t i = 0; i < bits.size(); ++i) b.set(i, bits[i] != 0);
  return b;
}

ChFormState fresh(uint64_t n) {
  auto st = ChFormState::create(n);
  EXPECT_TRUE(st.has_value());
  return std::move(*st);
}

struct Fields {
  std::vector<std::vector<int>> G, F, M;
  std::vector<uint8_t> gamma;
  std::vector<int> v, s;
  uint8_t phase;
};

void expect_fields(const ChFormState& st, const Fields& f) {
  EXPECT_EQ(st.G, mat(f.G));
  EXPECT_EQ(st.F, mat(f.F));
  EXPECT_EQ(st.M, mat(f.M));
  EXPECT_EQ(st.gamma, f.gamma);
  EXPECT_EQ(st.v, vec(f.v));
  EXPECT_EQ(st.s, vec(f.s));
  EXPECT_EQ(st.phase, f.phase);
  EXPECT_EQ(st.omega.re, 1.0);
  EXPECT_EQ(st.omega.im, 0.0);
  EXPECT_EQ(st.num_qubits, f.v.size());
}

// Applies a gate through the named public operation rather than the dispatch.
Status apply_named(ChFormState& st, const CliffordGate& g) {
  switch (g.kind) {
    case CliffordKind::H: return st.apply_h(g.q0);
    case CliffordKind::X: return st.apply_x(g.q0);
    case CliffordKind::Y: return st.apply_y(g.q0);
    case CliffordKind::Z: return st.apply_z(g.q0);
    case CliffordKind::S: return st.apply_s(g.q0);
    case CliffordKind::Sdg: return st.apply_sdg(g.q0);
    case CliffordKind::SqrtX: return st.apply_sqrt_x(g.q0);
    case CliffordKind::SqrtXdg: return st.apply_sqrt_xdg(g.q0);
    case CliffordKind::CX: return st.apply_cx(g.q0, g.q1);
    case CliffordKind::CZ: return st.apply_cz(g.q0, g.q1);
    case CliffordKind::Swap: return st.apply_swap(g.q0, g.q1);
  }
  return {};
}

ChFormState scrambled(uint64_t n, uint64_t seed, int gates = 40) {
  ChFormState st = fresh(n);
  chcheck::Rng r(seed);
  for (int k = 0; k < gates; ++k) EXPECT_TRUE(st.apply_gate(chcheck::random_gate(r, n)).has_value());
  return st;
}

}  // namespace

// ---- worked examples --------------------------------------------------------

TEST(ChFormExamples, SingleQubitFieldValues) {
  using Seq = std::vector<std::function<Status(ChFormState&)>>;
  struct Case {
    const char* name;
    Seq ops;
    Fields want;
  };
  const Case cases[] = {
      {"new", {}, {{{1}}, {{1}}, {{0}}, {0}, {0}, {0}, 0}},
      {"Z", {[](ChFormState& s) { return s.apply_z(0); }}, {{{1}}, {{1}}, {{0}}, {4}, {0}, {0}, 0}},
      {"S", {[](ChFormState& s) { return s.apply_s(0); }}, {{{1}}, {{1}}, {{1}}, {6}, {0}, {0}, 0}},
      {"Sdg", {[](ChFormState& s) { return s.apply_sdg(0); }}, {{{1}}, {{1}}, {{1}}, {2}, {0}, {0}, 0}},
      {"Y", {[](ChFormState& s) { return s.apply_y(0); }}, {{{1}}, {{1}}, {{0}}, {4}, {0}, {1}, 6}},
      {"X", {[](ChFormState& s) { return s.apply_x(0); }}, {{{1}}, {{1}}, {{0}}, {0}, {0}, {1}, 0}},
      {"H", {[](ChFormState& s) { return s.apply_h(0); }}, {{{1}}, {{1}}, {{0}}, {0}, {1}, {0}, 0}},
      {"HH",
       {[](ChFormState& s) { return s.apply_h(0); }, [](ChFormState& s) { return s.apply_h(0); }},
       {{{1}}, {{1}}, {{0}}, {0}, {0}, {0}, 0}},
      {"XH",
       {[](ChFormState& s) { return s.apply_x(0); }, [](ChFormState& s) { return s.apply_h(0); }},
       {{{1}}, {{1}}, {{0}}, {0}, {1}, {1}, 0}},
      {"SqrtX", {[](ChFormState& s) { return s.apply_sqrt_x(0); }}, {{{1}}, {{1}}, {{1}}, {6}, {1}, {1}, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChFormState st = fresh(1);
    for (const auto& op : c.ops) ASSERT_TRUE(op(st).has_value());
    expect_fields(st, c.want);
  }
}

TEST(ChFormExamples, BellStateFields) {
  ChFormState st = fresh(2);
  ASSERT_TRUE(st.apply_h(0).has_value());
  ASSERT_TRUE(st.apply_cx(0, 1).has_value());
  expect_fields(st, {{{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 0}, {0, 0}}, {0, 0}, {1, 0}, {0, 0}, 0});
  const dense::Vec sv = chcheck::to_dense(st);
  const double r = std::exp2(-0.5);
  EXPECT_LT(dense::max_diff(sv, {r, 0, 0, r}), 1e-15);
}

TEST(ChFormExamples, XTwiceRestoresBasisAndPhase) {
  for (uint64_t seed = 0; seed < 20; ++seed) {
    ChFormState st = scrambled(5, seed);
    const ChFormState before = st;
    for (uint64_t q = 0; q < 5; ++q) {
      ASSERT_TRUE(st.apply_x(q).has_value());
      ASSERT_TRUE(st.apply_x(q).has_value());
      EXPECT_EQ(st, before) << "seed " << seed << " qubit " << q;
    }
  }
}

// ---- creation and index checks ---------------------------------------------

TEST(ChFormCreate, ZeroQubitsAndUnrepresentableSizes) {
  auto z = ChFormState::create(0);
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error(), ChFormError::invalid_num_qubits(0));
  // n^2 beyond 2^63 - 1 is refused before anything is sized from n.
  for (uint64_t n : {uint64_t{3037000500}, uint64_t{1} << 32, ~uint64_t{0}, ~uint64_t{0} - 62}) {
    EXPECT_THROW((void)ChFormState::create(n), tarnwell::InternalError) << n;
  }
}

TEST(ChFormCreate, IdentityLayoutAcrossWordBoundaries) {
  for (uint64_t n : {1, 63, 64, 65, 130}) {
    ChFormState st = fresh(n);
    EXPECT_EQ(st.G, BitMatrix::identity(n));
    EXPECT_EQ(st.F, BitMatrix::identity(n));
    EXPECT_EQ(st.M, BitMatrix(n, n));
    EXPECT_EQ(st.gamma, std::vector<uint8_t>(n, 0));
    EXPECT_EQ(st.v, BitVector(n));
    EXPECT_EQ(st.s, BitVector(n));
    EXPECT_EQ(st.phase, 0);
    EXPECT_TRUE(chcheck::invariants_hold(st));
  }
}

TEST(ChFormIndexChecks, ErrorsInOperandOrderAndStateUntouched) {
  using Op = std::function<Status(ChFormState&)>;
  struct Case {
    const char* name;
    uint64_t n;
    Op op;
    ChFormError want;
  };
  const auto oob = ChFormError::qubit_index_out_of_bounds;
  const auto dup = ChFormError::duplicate_qubit_indices;
  const Case cases[] = {
      {"cx(0,7)", 3, [](ChFormState& s) { return s.apply_cx(0, 7); }, oob(7, 3)},
      {"cx(9,9)", 3, [](ChFormState& s) { return s.apply_cx(9, 9); }, oob(9, 3)},
      {"cx(9,1)", 3, [](ChFormState& s) { return s.apply_cx(9, 1); }, oob(9, 3)},
      {"cx(8,9)", 3, [](ChFormState& s) { return s.apply_cx(8, 9); }, oob(8, 3)},
      {"cx(1,1)", 3, [](ChFormState& s) { return s.apply_cx(1, 1); }, dup(1)},
      {"cz(1,1)", 3, [](ChFormState& s) { return s.apply_cz(1, 1); }, dup(1)},
      {"cz(3,0)", 3, [](ChFormState& s) { return s.apply_cz(3, 0); }, oob(3, 3)},
      {"swap(2,2)", 3, [](ChFormState& s) { return s.apply_swap(2, 2); }, dup(2)},
      {"swap(0,5)", 3, [](ChFormState& s) { return s.apply_swap(0, 5); }, oob(5, 3)},
      {"h(3)", 3, [](ChFormState& s) { return s.apply_h(3); }, oob(3, 3)},
      {"x(3)", 3, [](ChFormState& s) { return s.apply_x(3); }, oob(3, 3)},
      {"y(4)", 3, [](ChFormState& s) { return s.apply_y(4); }, oob(4, 3)},
      {"z(3)", 3, [](ChFormState& s) { return s.apply_z(3); }, oob(3, 3)},
      {"s(3)", 3, [](ChFormState& s) { return s.apply_s(3); }, oob(3, 3)},
      {"sdg(3)", 3, [](ChFormState& s) { return s.apply_sdg(3); }, oob(3, 3)},
      {"sqrt_x(3)", 3, [](ChFormState& s) { return s.apply_sqrt_x(3); }, oob(3, 3)},
      {"sqrt_xdg(64)", 3, [](ChFormState& s) { return s.apply_sqrt_xdg(64); }, oob(64, 3)},
      {"rs(3)", 3, [](ChFormState& s) { return s.right_multiply_s(3); }, oob(3, 3)},
      {"rcx(0,3)", 3, [](ChFormState& s) { return s.right_multiply_cx(0, 3); }, oob(3, 3)},
      {"rcx(2,2)", 3, [](ChFormState& s) { return s.right_multiply_cx(2, 2); }, dup(2)},
      {"rcz(5,5)", 3, [](ChFormState& s) { return s.right_multiply_cz(5, 5); }, oob(5, 3)},
      {"rcz(0,0)", 3, [](ChFormState& s) { return s.right_multiply_cz(0, 0); }, dup(0)},
      {"gate cz(1,1)", 3, [](ChFormState& s) { return s.apply_gate({CliffordKind::CZ, 1, 1}); }, dup(1)},
      {"gate swap(0,4)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::Swap, 0, 4}); }, oob(4, 2)},
      {"gate swap(1,1)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::Swap, 1, 1}); }, dup(1)},
      {"gate y(2)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::Y, 2, 0}); }, oob(2, 2)},
      {"gate z(2)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::Z, 2, 0}); }, oob(2, 2)},
      {"gate sqrtx(2)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::SqrtX, 2, 0}); }, oob(2, 2)},
      {"gate cx(0,2)", 2, [](ChFormState& s) { return s.apply_gate({CliffordKind::CX, 0, 2}); }, oob(2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChFormState st = scrambled(c.n, 99);
    const ChFormState before = st;
    const Status r = c.op(st);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(r.error().to_string(), c.want.to_string());
    EXPECT_EQ(st, before);
  }
}

TEST(ChFormIndexChecks, ZeroQubitFormRefusesEveryIndex) {
  ChFormState st;  // what discarding the last qubit leaves
  const ChFormState before = st;
  EXPECT_EQ(st.apply_h(0).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
  EXPECT_EQ(st.apply_z(0).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
  EXPECT_EQ(st.apply_cx(0, 1).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
  EXPECT_EQ(st.apply_swap(1, 1).error(), ChFormError::qubit_index_out_of_bounds(1, 0));
  EXPECT_EQ(st, before);
}

TEST(ChFormCircuit, BuildingFromACircuit) {
  CliffordCircuit empty0{{}, 0};
  EXPECT_EQ(ChFormState::from_clifford_circuit(empty0).error(), ChFormError::invalid_num_qubits(0));
  CliffordCircuit gates0{{{CliffordKind::H, 0, 0}}, 0};
  EXPECT_EQ(ChFormState::from_clifford_circuit(gates0).error(), ChFormError::invalid_num_qubits(0));

  CliffordCircuit bad{{{CliffordKind::H, 0, 0}, {CliffordKind::CX, 0, 5}, {CliffordKind::X, 9, 0}}, 3};
  EXPECT_EQ(ChFormState::from_clifford_circuit(bad).error(), ChFormError::qubit_index_out_of_bounds(5, 3));

  CliffordCircuit none{{}, 4};
  EXPECT_EQ(*ChFormState::from_clifford_circuit(none), fresh(4));

  CliffordCircuit bell{{{CliffordKind::H, 0, 0}, {CliffordKind::CX, 0, 1}}, 2};
  ChFormState want = fresh(2);
  ASSERT_TRUE(want.apply_h(0).has_value());
  ASSERT_TRUE(want.apply_cx(0, 1).has_value());
  EXPECT_EQ(*ChFormState::from_clifford_circuit(bell), want);
}

// ---- dense cross-check -------------------------------------------------------

TEST(ChFormDense, RandomSequencesMatchGateMatrices) {
  for (uint64_t n = 1; n <= 10; ++n) {
    const int seeds = n <= 4 ? 12 : 4;
    for (int seed = 0; seed < seeds; ++seed) {
      chcheck::Rng r(1000 * n + seed);
      ChFormState st = fresh(n);
      dense::Vec ref = dense::zero_state(static_cast<unsigned>(n));
      const bool named = seed % 2 == 1;
      for (int k = 0; k < 60; ++k) {
        const CliffordGate g = chcheck::random_gate(r, n);
        ASSERT_TRUE((named ? apply_named(st, g) : st.apply_gate(g)).has_value());
        dense::apply(ref, static_cast<int>(g.kind), static_cast<unsigned>(g.q0), static_cast<unsigned>(g.q1));
        ASSERT_TRUE(chcheck::invariants_hold(st)) << "n " << n << " seed " << seed << " gate " << k;
        ASSERT_LT(dense::max_diff(chcheck::to_dense(st), ref), 1e-12)
            << "n " << n << " seed " << seed << " gate " << k << " " << chcheck::gate_text(g);
      }
    }
  }
}

// Every single gate kind, on states that already carry a Hadamard layer and
// entanglement, against the dense model.
TEST(ChFormDense, EachKindOnScrambledStates) {
  for (int kind = 0; kind < 11; ++kind) {
    for (uint64_t seed = 0; seed < 8; ++seed) {
      const uint64_t n = 4;
      ChFormState st = scrambled(n, 500 + seed, 30);
      dense::Vec ref = chcheck::to_dense(st);
      chcheck::Rng r(seed);
      const uint64_t a = r.below(n), b = (a + 1 + r.below(n - 1)) % n;
      ASSERT_TRUE(st.apply_gate({static_cast<CliffordKind>(kind), a, b}).has_value());
      dense::apply(ref, kind, static_cast<unsigned>(a), static_cast<unsigned>(b));
      EXPECT_LT(dense::max_diff(chcheck::to_dense(st), ref), 1e-12) << "kind " << kind << " seed " << seed;
    }
  }
}

// ---- many qubits --------------------------------------------------------------

TEST(ChFormLarge, InvariantsAfterEveryGate) {
  for (uint64_t n : {64, 65, 70, 130}) {
    chcheck::Rng r(n);
    ChFormState st = fresh(n);
    for (int k = 0; k < 300; ++k) {
      const CliffordGate g = chcheck::random_gate(r, n);
      ASSERT_TRUE(st.apply_gate(g).has_value());
      ASSERT_TRUE(chcheck::invariants_hold(st)) << "n " << n << " gate " << k << " " << chcheck::gate_text(g);
    }
  }
}
