/*
 * Tests ChFormState. Worked examples pin the exact fields G, F, M, gamma, v, s and phase after
 * short gate sequences. Creation and index-check tests fix the error values and require a failed
 * call to leave the form unchanged. Dense cross-checks compare chcheck::to_dense of the form with
 * the dense model after random gates. The resolution, Hadamard and right-multiplication tests
 * compare the library's word-wise updates with bit-by-bit references, mostly
 * chcheck::reference_resolve. Local helpers build bit matrices and vectors from int lists, make
 * fresh and seeded scrambled forms, and apply gates through the named methods.
 */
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
  // The column count comes from the first row, and an empty list gives a 0 by 0 matrix.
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
  // EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void.
  EXPECT_TRUE(st.has_value());
  return std::move(*st);
}

// The fields are listed in the order used by the example tables; num_qubits is checked against the
// length of v.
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
  // omega is compared exactly with 1 + 0i, since none of the examples set it.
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
  // For a kind outside the switch nothing is applied and a default Status is returned.
  return {};
}

// The same seed and gate count always give the same form, so tests can rebuild identical states.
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
  // Each expected row reads G, F, M, gamma, v, s, phase. For example, Z changes only gamma, to 4.
  // S sets M to 1 and gamma to 6. Y sets gamma to 4, s to 1 and phase to 6. SqrtX sets M, v and s
  // to 1, gamma to 6 and phase to 1.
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
    // The operations run in the listed order, so "XH" is X followed by H.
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
  // The Bell state has 1/sqrt(2) at index 0 (|00>) and index 3 (|11>).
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
      // X applied twice must restore every field exactly, phase included, not just the vector.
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
    // These sizes throw InternalError, while n = 0 above comes back as an error value.
    EXPECT_THROW((void)ChFormState::create(n), tarnwell::InternalError) << n;
  }
}

TEST(ChFormCreate, IdentityLayoutAcrossWordBoundaries) {
  // The sizes cross one and two word boundaries.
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
  // oob takes the bad index first and the qubit count second.
  const auto oob = ChFormError::qubit_index_out_of_bounds;
  const auto dup = ChFormError::duplicate_qubit_indices;
  // When both operands are out of range the first is reported, as in cx(8,9) giving 8. cx(9,9) and
  // rcz(5,5) report out of bounds rather than duplicate, so the range check comes first.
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
    // A scrambled form has non-trivial fields, so comparing it whole shows any partial update left
    // by a failing call.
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
  // A default-constructed form has zero qubits, so every index is out of bounds; swap(1,1)
  // therefore reports index 1 rather than a duplicate.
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
  // A zero-qubit circuit is refused even when it holds gates.
  EXPECT_EQ(ChFormState::from_clifford_circuit(gates0).error(), ChFormError::invalid_num_qubits(0));

  CliffordCircuit bad{{{CliffordKind::H, 0, 0}, {CliffordKind::CX, 0, 5}, {CliffordKind::X, 9, 0}}, 3};
  // CX(0,5) is the first failing gate, so its index 5 is reported and X(9) after it is not
  // reached.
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
    // Fewer seeds are used for larger n because the dense vector doubles with each qubit.
    const int seeds = n <= 4 ? 12 : 4;
    for (int seed = 0; seed < seeds; ++seed) {
      chcheck::Rng r(1000 * n + seed);
      ChFormState st = fresh(n);
      dense::Vec ref = dense::zero_state(static_cast<unsigned>(n));
      // Odd seeds go through apply_named and even seeds through apply_gate, so both entry points
      // are matched against the dense model.
      const bool named = seed % 2 == 1;
      for (int k = 0; k < 60; ++k) {
        const CliffordGate g = chcheck::random_gate(r, n);
        ASSERT_TRUE((named ? apply_named(st, g) : st.apply_gate(g)).has_value());
        // dense::Kind numbers its first eleven kinds the same way as CliffordKind, so the cast
        // passes the kind straight through. q1 is ignored by the one-qubit kinds.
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
      // The offset 1 + r.below(n - 1) lies in 1..n-1, so b never equals a. For example, with n =
      // 4, a = 3 and a draw of 2, b = (3 + 1 + 2) % 4 = 2.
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
    for (int k = 0; k < 600; ++k) {
      CliffordGate g = chcheck::random_gate(r, n);
      // One gate in four is forced to H, keeping its drawn qubit, so the Hadamard layer stays busy
      // at these sizes.
      if (r.below(4) == 0) g.kind = CliffordKind::H;
      ASSERT_TRUE(st.apply_gate(g).has_value());
      ASSERT_TRUE(chcheck::invariants_hold(st)) << "n " << n << " gate " << k << " " << chcheck::gate_text(g);
    }
  }
}

// ---- superposition resolution -------------------------------------------------

namespace {

BitVector random_bits(chcheck::Rng& r, uint64_t n, unsigned one_in) {
  BitVector b(n);
  for (uint64_t i = 0; i < n; ++i) b.set(i, r.below(one_in) == 0);
  return b;
}

}  // namespace

TEST(ChFormResolve, SweepEqualsStepByStepRightMultiplications) {
  int pivots_outside = 0, pivots_inside = 0;
  // The sizes cover one to six words, with partly used last words, so the word-wise sweep is
  // tested across boundaries.
  for (uint64_t n : {1, 2, 5, 63, 64, 65, 129, 193, 256, 257, 320}) {
    for (uint64_t seed = 0; seed < 12; ++seed) {
      chcheck::Rng r(9000 + 31 * n + seed);
      ChFormState st = scrambled(n, 700 + seed, static_cast<int>(3 * n));
      // sparse and dense differences, and differences only inside or only outside the layer
      const unsigned density = seed % 3 == 0 ? 2 : seed % 3 == 1 ? 9 : 40;
      BitVector t = random_bits(r, n, 2);
      BitVector u = t;
      BitVector d = random_bits(r, n, density);
      // For seed % 4 == 3 the differences are kept only where v is set, which forces the pivot
      // into the Hadamard layer.
      if (seed % 4 == 3) {
        for (std::size_t k = 0; k < d.num_words(); ++k) d.words()[k] &= st.v.words()[k];
      }
      // This guarantees t != u so that the sweep path runs. If the masking emptied d, the bit set
      // here may fall outside the layer.
      if (!d.any()) d.set(r.below(n), true);
      u.xor_with(d);
      // Only the even deltas 0, 2, 4 and 6 are valid; the odd ones throw, as
      // BrokenInvariantsEndTheCall shows.
      for (uint8_t delta : {0, 2, 4, 6}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " seed " << seed << " delta " << int(delta));
        ChFormState got = st, want = st;
        ASSERT_TRUE(got.resolve_superposition(t, u, delta).has_value());
        chcheck::reference_resolve(want, t, u, delta);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(chcheck::invariants_hold(got));
      }
      // which branch the pivot took
      BitVector outside = d;
      // Differences outside v mean the reference took its pivot from v0; otherwise the pivot came
      // from v1.
      for (std::size_t k = 0; k < d.num_words(); ++k) outside.words()[k] &= ~st.v.words()[k];
      (outside.any() ? pivots_outside : pivots_inside)++;
    }
  }
  // Both branches must have been exercised by the cases above.
  EXPECT_GT(pivots_outside, 0);
  EXPECT_GT(pivots_inside, 0);
}

TEST(ChFormResolve, EqualTermsAndAliasedArguments) {
  ChFormState st = scrambled(6, 42);
  chcheck::Rng r(5);
  const BitVector t = random_bits(r, 6, 2);
  // With equal terms, delta 0 adds 0 to the phase, 2 adds 1 and 6 adds 7, all mod 8. Delta 4 is
  // left out because it throws (see below).
  for (auto [delta, dphase] : {std::pair{0, 0}, {2, 1}, {6, 7}}) {
    ChFormState got = st;
    ASSERT_TRUE(got.resolve_superposition(t, t, static_cast<uint8_t>(delta)).has_value());
    ChFormState want = st;
    want.s = t;
    want.phase = static_cast<uint8_t>((st.phase + dphase) & 7);
    EXPECT_EQ(got, want) << delta;
  }
  // t and u may be the form's own basis string
  for (uint8_t delta : {0, 2, 4, 6}) {
    ChFormState a = st, b = st;
    BitVector u = st.s;
    u.flip(1);
    u.flip(4);
    const BitVector s_copy = st.s;
    // Passing a.s, the field the call itself overwrites, must behave the same as passing a
    // separate copy of it.
    ASSERT_TRUE(a.resolve_superposition(a.s, u, delta).has_value());
    ASSERT_TRUE(b.resolve_superposition(s_copy, u, delta).has_value());
    EXPECT_EQ(a, b);
    ChFormState c = st, e = st;
    ASSERT_TRUE(c.resolve_superposition(u, c.s, delta).has_value());
    ASSERT_TRUE(e.resolve_superposition(u, s_copy, delta).has_value());
    EXPECT_EQ(c, e);
  }
}

TEST(ChFormResolve, BrokenInvariantsEndTheCall) {
  ChFormState st = scrambled(3, 8);
  BitVector t(3), u(3);
  t.set(1, true);
  u.set(1, true);
  // The lambda returns the InternalError message, or "no error" when the call returns normally.
  auto message = [&](const BitVector& a, const BitVector& b, uint8_t delta) -> std::string {
    ChFormState c = st;
    try {
      (void)c.resolve_superposition(a, b, delta);
    } catch (const tarnwell::InternalError& e) {
      return e.what();
    }
    return "no error";
  };
  // Equal terms with delta 4 cancel, and the call throws with this message.
  EXPECT_EQ(message(t, u, 4), "Inconsistent state: superposition with -1 coefficient.");
  // Odd deltas and values above 7 all reach the unreachable branch.
  for (uint8_t delta : {1, 3, 5, 7, 8, 255}) {
    EXPECT_EQ(message(t, u, delta), "internal error: entered unreachable code") << int(delta);
  }
  // A 4-bit term passed to a 3-qubit form is refused by its size.
  EXPECT_EQ(message(t, BitVector(4), 0), "superposition terms do not match the qubit count");
  u.set(2, true);
  // Unequal terms reject odd deltas as well, 9 included.
  for (uint8_t delta : {1, 5, 9}) {
    EXPECT_EQ(message(t, u, delta), "internal error: entered unreachable code") << int(delta);
  }
}

// The statevector read out as one fresh copy per basis state, one X per set
// bit, must agree bit for bit with the library's walk.
TEST(ChFormDense, StatevectorEqualsPerEntryCopies) {
  for (uint64_t seed = 0; seed < 10; ++seed) {
    const uint64_t n = 1 + seed % 7;
    ChFormState st = scrambled(n, 60 + seed, 30);
    // A non-trivial unit omega, 0.6 + 0.8i, checks that each entry is scaled by it.
    st.omega = tarnwell::Complex{0.6, 0.8};
    const auto sv = *st.to_statevector();
    ASSERT_EQ(sv.size(), std::size_t{1} << n);
    for (uint64_t x = 0; x < sv.size(); ++x) {
      ChFormState c = st;
      // Applying X on each set bit of x maps |x> to |0...0>, so the copy's zero overlap equals
      // amplitude x of the original.
      for (uint64_t k = 0; k < n; ++k)
        if ((x >> k) & 1) {
          ASSERT_TRUE(c.apply_x(k).has_value());
        }
      tarnwell::Complex want{0, 0};
      // An empty zero_overlap leaves the amplitude at exactly zero. Otherwise its exact pair is
      // converted and multiplied by omega, and the result must match to_statevector bit for bit.
      if (auto z = c.zero_overlap()) {
        want = tarnwell::cmul(tarnwell::exact_to_complex(double(z->first), double(z->second)), st.omega);
      }
      EXPECT_EQ(sv[x], want) << "seed " << seed << " x " << x;
    }
  }
}

// The Hadamard update written bit by bit (t, u, alpha, beta, delta, then the
// step-by-step resolution) gives the same fields as the word-wise update.
TEST(ChFormHadamard, FieldsFollowTheBitwiseSteps) {
  for (uint64_t n : {1, 3, 6, 64, 65, 100, 193, 256, 257, 320}) {
    for (uint64_t seed = 0; seed < 3; ++seed) {
      chcheck::Rng r(n * 7 + 1 + 1000 * seed);
      ChFormState st = fresh(n);
      for (int k = 0; k < 400; ++k) {
        CliffordGate g = chcheck::random_gate(r, n);
        if (r.below(4) == 0) g.kind = CliffordKind::H;  // Hadamard-heavy, so the form entangles
        if (g.kind != CliffordKind::H) {
          ASSERT_TRUE(st.apply_gate(g).has_value());
          continue;
        }
        const uint64_t q = g.q0;
        ChFormState want = st;
        BitVector t(n), u(n);
        unsigned alpha = 0, beta = 0;
        // t, u, alpha and beta are built from row q of G, F and M together with s and v, one qubit
        // j at a time.
        for (uint64_t j = 0; j < n; ++j) {
          const bool sj = st.s.get(j), vj = st.v.get(j), gj = st.G.get(q, j), fj = st.F.get(q, j),
                     mj = st.M.get(q, j);
          t.set(j, sj != (gj && vj));
          u.set(j, (sj != (fj && !vj)) != (mj && vj));
          alpha ^= gj && !vj && sj;
          beta ^= (mj && sj && !vj) != (vj && fj && (mj != sj));
        }
        // When alpha XOR beta is 1, delta is gamma[q] shifted by 4 mod 8 (for example 6 becomes
        // 2); otherwise it is gamma[q].
        const uint8_t delta = static_cast<uint8_t>((alpha ^ beta) ? (st.gamma[q] + 4) & 7 : st.gamma[q]);
        // An alpha of 1 adds 4 to the phase before the resolution.
        if (alpha) want.phase = static_cast<uint8_t>((want.phase + 4) & 7);
        chcheck::reference_resolve(want, t, u, delta);
        ASSERT_TRUE(st.apply_h(q).has_value());
        // ASSERT stops at the first mismatch, so the later gates do not pile up failures.
        ASSERT_EQ(st, want) << "n " << n << " seed " << seed << " gate " << k;
      }
    }
  }
}

// Right multiplications against their meaning: with the form written as
// omega e^(i pi phase/4) sum_y <y|W U_H|s> U_C|y>, where U_C|y> is read from
// the form with v cleared and s = y, multiplying U_C by W from the right must
// give that vector.
TEST(ChFormRightMultiply, MatchesMeaningOnDenseColumns) {
  const dense::C i1(0, 1);
  for (uint64_t seed = 0; seed < 30; ++seed) {
    const uint64_t n = 2 + seed % 4;
    chcheck::Rng r(seed + 77);
    ChFormState st = scrambled(n, 300 + seed, 25);
    const int which = static_cast<int>(seed % 3);  // 0 S, 1 CX, 2 CZ
    const uint64_t a = r.below(n), b = (a + 1 + r.below(n - 1)) % n;

    // W U_H |s> densely
    dense::Vec amp(std::size_t{1} << n, 0);
    // s is packed into an index with qubit j at bit j, the dense layout.
    uint64_t s_idx = 0;
    for (uint64_t j = 0; j < n; ++j) s_idx |= uint64_t(st.s.get(j)) << j;
    amp[s_idx] = 1;
    // A Hadamard on each qubit in v gives U_H|s>, and W (S, CX or CZ) is then applied to it.
    for (uint64_t j = 0; j < n; ++j)
      if (st.v.get(j)) dense::apply(amp, dense::H, static_cast<unsigned>(j));
    dense::apply(amp, which == 0 ? dense::S : which == 1 ? dense::CX : dense::CZ, static_cast<unsigned>(a),
                 static_cast<unsigned>(b));

    dense::Vec want(std::size_t{1} << n, 0);
    for (uint64_t y = 0; y < amp.size(); ++y) {
      // Basis states with exactly zero amplitude contribute nothing and are skipped.
      if (std::abs(amp[y]) == 0) continue;
      ChFormState col = st;
      // Each column clears v, sets s to y and zeroes the phase, so the phase factor is applied
      // once, at the end, rather than once per column.
      col.v = BitVector(n);
      col.s = BitVector(n);
      for (uint64_t j = 0; j < n; ++j) col.s.set(j, (y >> j) & 1);
      col.phase = 0;
      const dense::Vec c = chcheck::to_dense(col);
      for (std::size_t x = 0; x < want.size(); ++x) want[x] += amp[y] * c[x];
    }
    // The global factor is e^(i pi phase / 4), with phase taken from the form before the
    // multiplication.
    const dense::C glob = std::polar(1.0, st.phase * M_PI / 4);
    for (auto& w : want) w *= glob;

    // The right multiplication must reproduce that vector without breaking the form's invariants.
    ASSERT_TRUE((which == 0 ? st.right_multiply_s(a) : which == 1 ? st.right_multiply_cx(a, b)
                                                                 : st.right_multiply_cz(a, b))
                    .has_value());
    EXPECT_TRUE(chcheck::invariants_hold(st));
    EXPECT_LT(dense::max_diff(chcheck::to_dense(st), want), 1e-12) << "seed " << seed << " kind " << which;
  }
}
