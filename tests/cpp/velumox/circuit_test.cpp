/*
 * Checks the gate and circuit types through their text forms and conversions. It covers each gate
 * kind's display and used operands, the round trip to and from the library's Clifford gates,
 * building, appending, tensoring, and the seeded random Clifford draw. Most checks compare
 * `to_string` output, so any change to a text format breaks several tests at once. The tensor
 * tests fix the exact 64-bit overflow boundary, and the random Clifford tests compare against the
 * library's own draw with the same seed and bound the memory estimate behind refusals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnwell/core/bits.hpp"
#include "velumox/circuit/circuit.hpp"

using velumox::Circuit;
using velumox::Error;
using velumox::Gate;
using velumox::GateKind;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;

namespace {
// The largest uint64_t, 2^64 - 1. It probes printing of the widest operand and the overflow edges
// of `tensor`.
constexpr uint64_t kMax = 18446744073709551615ull;

// Sets the gate list directly, skipping the apply methods, so a case can hold any operands,
// including ones at or beyond `n`.
Circuit circuit_with(uint64_t n, std::vector<Gate> gates) {
  Circuit c(n);
  c.gates = std::move(gates);
  return c;
}
}

TEST(GateText, DisplayTextAndQubitsOfEveryKind) {
  struct Case {
    Gate gate;
    const char* text;
    std::vector<uint64_t> qubits;
  };
  // One case per constructor, plus two hand-built gates whose third slots hold values the kind
  // does not use. `to_string` and `qubits()` must list only the slots the kind uses.
  const Case cases[] = {
      {Gate::H(0), "H(0)", {0}},
      {Gate::X(1), "X(1)", {1}},
      {Gate::Y(2), "Y(2)", {2}},
      {Gate::Z(3), "Z(3)", {3}},
      {Gate::S(4), "S(4)", {4}},
      {Gate::Sdg(5), "Sdg(5)", {5}},
      {Gate::SqrtX(6), "SqrtX(6)", {6}},
      {Gate::SqrtXdg(kMax), "SqrtXdg(18446744073709551615)", {kMax}},
      {Gate::CX(0, 1), "CX(0, 1)", {0, 1}},
      {Gate::CZ(9, 2), "CZ(9, 2)", {9, 2}},
      {Gate::Swap(3, 3), "Swap(3, 3)", {3, 3}},
      {Gate::T(12), "T(12)", {12}},
      {Gate::Tdg(0), "Tdg(0)", {0}},
      {Gate::CCX(4, 0, 7), "CCX(4, 0, 7)", {4, 0, 7}},
      // Unused slots carry no meaning and never show.
      {Gate{GateKind::H, {5, 6, 7}}, "H(5)", {5}},
      {Gate{GateKind::CX, {5, 6, 7}}, "CX(5, 6)", {5, 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.gate.to_string(), c.text);
    EXPECT_EQ(c.gate.qubits(), c.qubits) << c.text;
  }
}

TEST(GateClifford, ConversionsOfEveryKind) {
  // Kinds 0 to 10 are the eleven Clifford kinds. The check on the kind number below requires
  // GateKind and CliffordKind to share these numbers.
  for (uint8_t k = 0; k <= 10; ++k) {
    // The third slot, 99, has no place among a CliffordGate's two operands. So the round trip
    // below passes only if Gate equality disregards slots the kind does not use.
    const Gate g{static_cast<GateKind>(k), {7, 3, 99}};
    const auto c = g.to_clifford_gate();
    EXPECT_TRUE(g.is_clifford()) << g.to_string();
    ASSERT_TRUE(c.has_value()) << g.to_string();
    EXPECT_EQ(static_cast<uint8_t>(c->kind), k);
    EXPECT_EQ(c->q0, 7u);
    // A one-qubit kind's second operand carries no meaning, so q1 is compared only for two-qubit
    // kinds.
    if (g.arity() == 2) {
      EXPECT_EQ(c->q1, 3u);
    }
    EXPECT_EQ(Gate::from_clifford_gate(*c), g);
    EXPECT_EQ(Gate::from_clifford_gate(*c).to_string(), g.to_string());
  }
  // Checks the whole converted value once: the kind and both operands in order.
  const auto swap = Gate::Swap(1, 2).to_clifford_gate();
  ASSERT_TRUE(swap.has_value());
  EXPECT_EQ(*swap, (CliffordGate{CliffordKind::Swap, 1, 2}));

  struct Refused {
    Gate gate;
    const char* name;
  };
  // T, Tdg and CCX are refused. The error keeps the kind's name as its text and appends it to a
  // fixed message.
  const Refused refused[] = {{Gate::T(0), "T"}, {Gate::Tdg(1), "Tdg"}, {Gate::CCX(0, 1, 2), "CCX"}};
  for (const Refused& r : refused) {
    EXPECT_FALSE(r.gate.is_clifford()) << r.name;
    const auto c = r.gate.to_clifford_gate();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind(), Error::Kind::GateNotClifford);
    EXPECT_EQ(c.error().text(), r.name);
    EXPECT_EQ(c.error().to_string(), std::string("Attempted to convert a non-Clifford gate to a Clifford gate: ") + r.name);
  }
}

TEST(CircuitText, HeaderAndGates) {
  // A circuit with no qubits and no gates still prints its header and an empty list.
  EXPECT_EQ(Circuit(0).to_string(), "QuantumCircuit(num_qubits=0) []");
  Circuit c(2);
  c.apply_h(0);
  c.apply_cx(0, 1);
  c.apply_ccx(5, 6, 7);  // beyond num_qubits: kept and printed like any other
  EXPECT_EQ(c.to_string(), "QuantumCircuit(num_qubits=2) [H(0), CX(0, 1), CCX(5, 6, 7)]");
}

// The circuit has one qubit but takes operands up to 18. Appending checks no range, and apply_gate
// records the same way as the named methods.
TEST(CircuitBuild, AppendingMethodsRecordKindsAndOperandsInOrder) {
  Circuit c(1);
  c.apply_h(0);
  c.apply_x(1);
  c.apply_y(2);
  c.apply_z(3);
  c.apply_s(4);
  c.apply_sdg(5);
  c.apply_sqrt_x(6);
  c.apply_sqrt_xdg(7);
  c.apply_t(8);
  c.apply_tdg(9);
  c.apply_cx(10, 11);
  // Repeated operands are also accepted at build time; they are refused only later, by the
  // compiler.
  c.apply_cz(12, 12);
  c.apply_swap(13, 14);
  c.apply_ccx(15, 16, 17);
  c.apply_gate(Gate::Y(18));
  EXPECT_EQ(c.to_string(),
            "QuantumCircuit(num_qubits=1) [H(0), X(1), Y(2), Z(3), S(4), Sdg(5), SqrtX(6), SqrtXdg(7), T(8), "
            "Tdg(9), CX(10, 11), CZ(12, 12), Swap(13, 14), CCX(15, 16, 17), Y(18)]");
}

TEST(CircuitAppend, KeepsCountAndCopiesGates) {
  Circuit a(2);
  a.apply_h(0);
  Circuit b(10);
  b.apply_cx(8, 9);
  b.apply_t(7);
  // `a` keeps its own qubit count, 2, not b's 10. b's gates are copied after a's, and b is left
  // unchanged.
  a.append(b);
  EXPECT_EQ(a.num_qubits, 2u);
  EXPECT_EQ(a.to_string(), "QuantumCircuit(num_qubits=2) [H(0), CX(8, 9), T(7)]");
  EXPECT_EQ(b.to_string(), "QuantumCircuit(num_qubits=10) [CX(8, 9), T(7)]");

  a.append(a);  // appending a circuit to itself doubles it
  EXPECT_EQ(a.to_string(), "QuantumCircuit(num_qubits=2) [H(0), CX(8, 9), T(7), H(0), CX(8, 9), T(7)]");
}

// The result has a's count plus b's. b's used operands are shifted by a's count, a's gates are
// kept as they are, and neither input changes.
TEST(CircuitTensor, ShiftsTheSecondCircuitsUsedSlots) {
  struct Case {
    Circuit a, b;
    const char* text;
  };
  // First case: counts 2 + 3 = 5, and b's CCX(0, 1, 2) shifted by 2 becomes CCX(2, 3, 4).
  const Case cases[] = {
      {circuit_with(2, {Gate::H(0)}), circuit_with(3, {Gate::CCX(0, 1, 2), Gate::T(2)}),
       "QuantumCircuit(num_qubits=5) [H(0), CCX(2, 3, 4), T(4)]"},
      {circuit_with(3, {Gate::CX(0, 1), Gate::Swap(2, 2)}), circuit_with(0, {}),
       "QuantumCircuit(num_qubits=3) [CX(0, 1), Swap(2, 2)]"},
      {circuit_with(0, {}), circuit_with(2, {Gate::CZ(0, 1)}), "QuantumCircuit(num_qubits=2) [CZ(0, 1)]"},
      // The largest sums that fit: the count and an operand of b beyond its
      // own count reach 2^64 - 1 exactly; a's gates are not shifted.
      {circuit_with(kMax - 3, {Gate::X(kMax)}), circuit_with(3, {Gate::H(2), Gate::CCX(0, 1, 3)}),
       "QuantumCircuit(num_qubits=18446744073709551615) [X(18446744073709551615), H(18446744073709551614), "
       "CCX(18446744073709551612, 18446744073709551613, 18446744073709551615)]"},
      {circuit_with(kMax, {}), circuit_with(0, {}), "QuantumCircuit(num_qubits=18446744073709551615) []"},
      {circuit_with(0, {}), circuit_with(kMax, {Gate::X(kMax)}), "QuantumCircuit(num_qubits=18446744073709551615) [X(18446744073709551615)]"},
  };
  for (const Case& c : cases) {
    const std::string a_before = c.a.to_string(), b_before = c.b.to_string();
    EXPECT_EQ(c.a.tensor(c.b).value().to_string(), c.text);
    EXPECT_EQ(c.a.to_string(), a_before);
    EXPECT_EQ(c.b.to_string(), b_before);
  }
}

TEST(CircuitTensor, UnusedSlotsAreCopiedUnshifted) {
  Circuit a(4);
  Circuit b(2);
  b.apply_gate(Gate{GateKind::H, {1, 70, 80}});
  b.apply_gate(Gate{GateKind::CX, {0, 1, 90}});
  b.apply_gate(Gate{GateKind::Z, {0, kMax, kMax}});  // unused slots cannot overflow
  const Circuit t = a.tensor(b).value();
  ASSERT_EQ(t.gates.size(), 3u);
  // H uses one slot, so only 1 becomes 1 + 4 = 5. For CX both 0 and 1 shift to 4 and 5, and 90
  // stays as it is.
  EXPECT_EQ(t.gates[0].q, (std::array<uint64_t, 3>{5, 70, 80}));
  EXPECT_EQ(t.gates[1].q, (std::array<uint64_t, 3>{4, 5, 90}));
  EXPECT_EQ(t.gates[2].q, (std::array<uint64_t, 3>{4, kMax, kMax}));
}

TEST(CircuitTensor, RefusesAQubitCountOrOperandBeyond64Bits) {
  struct Case {
    Circuit a, b;
    const char* text;
  };
  // Traced: kMax + 3 and (kMax - 2) + 3 overflow the count. In the last two cases the count (kMax
  // - 3) + 3 fits, but b's operand 4 shifts to kMax + 1, whether it is the third operand or the
  // first. Operand kMax - 2 plus 5 also overflows.
  const Case cases[] = {
      {circuit_with(kMax, {Gate::X(0)}), circuit_with(3, {}),
       "cannot tensor circuits of 18446744073709551615 and 3 qubits: the qubit count or an operand exceeds 2**64 - 1"},
      {circuit_with(kMax - 2, {}), circuit_with(3, {Gate::H(0)}),
       "cannot tensor circuits of 18446744073709551613 and 3 qubits: the qubit count or an operand exceeds 2**64 - 1"},
      // The counts fit; an operand of b at or beyond its count does not.
      {circuit_with(5, {}), circuit_with(3, {Gate::H(0), Gate::H(kMax - 2)}),
       "cannot tensor circuits of 5 and 3 qubits: the qubit count or an operand exceeds 2**64 - 1"},
      {circuit_with(kMax - 3, {}), circuit_with(3, {Gate::CCX(0, 1, 4)}),
       "cannot tensor circuits of 18446744073709551612 and 3 qubits: the qubit count or an operand exceeds 2**64 - "
       "1"},
      {circuit_with(kMax - 3, {}), circuit_with(3, {Gate::CX(4, 0)}),
       "cannot tensor circuits of 18446744073709551612 and 3 qubits: the qubit count or an operand exceeds 2**64 - "
       "1"},
  };
  for (const Case& c : cases) {
    const std::string a_before = c.a.to_string(), b_before = c.b.to_string();
    const auto t = c.a.tensor(c.b);
    ASSERT_FALSE(t.has_value()) << c.text;
    EXPECT_EQ(t.error().to_string(), c.text);
    EXPECT_EQ(c.a.to_string(), a_before);
    EXPECT_EQ(c.b.to_string(), b_before);
  }
}

TEST(CircuitRandomClifford, ConvertsTheLibraryCircuitGateByGate) {
  // A fixed seed, so this draw and the library's repeat exactly.
  tarnwell::SeedBytes key{};
  key[0] = 42;
  const tarnwell::Seed seed = key;

  // Zero qubits is not an error: it gives an empty circuit.
  const Circuit none = Circuit::random_clifford(0, seed).value();
  EXPECT_EQ(none.num_qubits, 0u);
  EXPECT_TRUE(none.gates.empty());

  for (uint64_t n : {1u, 2u, 5u}) {
    const Circuit c = Circuit::random_clifford(n, seed).value();
    // The library draw with the same seed. The circuit must be exactly its gates converted one by
    // one, in the same order.
    const tarnwell::CliffordCircuit lib = tarnwell::CliffordCircuit::random_clifford(n, seed).value();
    EXPECT_EQ(c.num_qubits, n);
    ASSERT_EQ(c.gates.size(), lib.gates.size());
    for (std::size_t i = 0; i < c.gates.size(); ++i) {
      const auto back = c.gates[i].to_clifford_gate();
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->kind, lib.gates[i].kind);
      EXPECT_EQ(back->q0, lib.gates[i].q0);
      if (c.gates[i].arity() == 2) {
        EXPECT_EQ(back->q1, lib.gates[i].q1);
      }
    }
    // A second draw with the same seed must print the same.
    EXPECT_EQ(Circuit::random_clifford(n, seed).value().to_string(), c.to_string());
  }
}

TEST(CircuitRandomClifford, RefusesWhatCannotFitInMemory) {
  // Each size is refused before any drawing, with a message that begins with the qubit count.
  for (uint64_t n : {uint64_t{1} << 20, uint64_t{1} << 32, kMax}) {
    const auto c = Circuit::random_clifford(n, tarnwell::SeedBytes{});
    ASSERT_FALSE(c.has_value()) << n;
    const std::string prefix = "a random Clifford circuit on " + std::to_string(n) + " qubits needs about ";
    EXPECT_EQ(c.error().message.rfind(prefix, 0), 0u) << c.error().message;
  }
  // Both gate lists count: the library's and this circuit's copy.
  EXPECT_EQ(Circuit::random_clifford(uint64_t{1} << 20, tarnwell::SeedBytes{}).error().message,
            "a random Clifford circuit on 1048576 qubits needs about 57856.0 GiB, more than this machine's memory");
}

// The estimate the refusal rests on covers what the draw and its conversion
// hold at once: both gate lists at their capacity and the four bit matrices.
TEST(CircuitRandomClifford, MemoryEstimateCoversWhatIsHeld) {
  // Sizes on both sides of 64, each with three seeds, so gate counts and capacities vary.
  for (uint64_t n : {1u, 7u, 64u, 65u, 300u, 1000u}) {
    for (uint8_t s = 0; s < 3; ++s) {
      tarnwell::SeedBytes key{};
      key[0] = s;
      const Circuit c = Circuit::random_clifford(n, key).value();
      const tarnwell::CliffordCircuit lib = tarnwell::CliffordCircuit::random_clifford(n, key).value();
      // Four bit matrices, each n rows of words_for(n) words of 8 bytes.
      const double matrices = 4.0 * static_cast<double>(n * tarnwell::words_for(n) * 8);
      // Bytes actually held at the peak: the capacities of both gate vectors, not just their
      // sizes, plus the matrices.
      const double held = static_cast<double>(lib.gates.capacity() * sizeof(CliffordGate) +
                                              c.gates.capacity() * sizeof(Gate)) +
                          matrices;
      // The estimate from the library's real gate capacity and this circuit's gate size must cover
      // what is held.
      const double estimate =
          tarnwell::random_clifford_bytes(n, static_cast<double>(lib.gates.capacity()), sizeof(Gate));
      EXPECT_GE(estimate, held) << "n = " << n;
      // Only from 64 qubits on must the estimate also be within 10% above what is held.
      if (n >= 64) {
        EXPECT_LT(estimate, 1.1 * held) << "n = " << n;
      }
      // The pre-allocation figure, about n^2 gates, is near the real one.
      const double guess = tarnwell::random_clifford_bytes(n, static_cast<double>(n * n), sizeof(Gate));
      // For small n the n^2 guess is looser, so it is compared only from 300 qubits, to within 2%.
      if (n >= 300) {
        EXPECT_NEAR(guess / held, 1.0, 0.02) << "n = " << n;
      }
    }
  }
}
