/*
 * Works on a circuit's gate list: appends another circuit's gates, builds a tensor product with
 * overflow checks, renders the text form, and converts a random Clifford draw into gates.
 */
#include "velumox/circuit/circuit.hpp"

#include <utility>

namespace velumox {

void Circuit::append(const Circuit& other) {
  // `other` may be this circuit: copy the count first so the loop is bounded.
  const std::size_t n = other.gates.size();
  // Reserving first means the push_backs never reallocate, so other.gates[i] stays valid even when
  // other is this circuit.
  gates.reserve(gates.size() + n);
  for (std::size_t i = 0; i < n; ++i) gates.push_back(other.gates[i]);
}

std::string TensorOverflow::to_string() const {
  return "cannot tensor circuits of " + std::to_string(left) + " and " + std::to_string(right) +
         " qubits: the qubit count or an operand exceeds 2**64 - 1";
}

std::expected<Circuit, TensorOverflow> Circuit::tensor(const Circuit& other) const {
  const TensorOverflow overflow{num_qubits, other.num_qubits};
  uint64_t count = 0;
  // When the qubit count overflows, the error names both counts instead of wrapping around.
  if (__builtin_add_overflow(num_qubits, other.num_qubits, &count)) return std::unexpected(overflow);
  Circuit r(count);
  r.gates.reserve(gates.size() + other.gates.size());
  r.gates = gates;
  // Each gate is taken by value, so shifting its operands leaves other unchanged.
  for (Gate g : other.gates) {
    for (unsigned i = 0; i < g.arity(); ++i) {
      // Operands of `other` are not bounded by its count, so each sum is checked.
      if (__builtin_add_overflow(g.q[i], num_qubits, &g.q[i])) return std::unexpected(overflow);
    }
    r.gates.push_back(g);
  }
  return r;
}

std::string Circuit::to_string() const {
  std::string s = "QuantumCircuit(num_qubits=" + std::to_string(num_qubits) + ") [";
  for (std::size_t i = 0; i < gates.size(); ++i) {
    if (i) s += ", ";
    s += gates[i].to_string();
  }
  return s + "]";
}

std::expected<Circuit, tarnwell::OutOfMemory> Circuit::random_clifford(uint64_t n, const Seed& seed) {
  auto drawn = tarnwell::CliffordCircuit::random_clifford(n, seed, sizeof(Gate));
  // A refused draw passes its OutOfMemory error through unchanged.
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  Circuit r(n);
  r.gates.reserve(drawn->gates.size());
  for (const auto& g : drawn->gates) r.gates.push_back(Gate::from_clifford_gate(g));
  // The result keeps n qubits, and its gates appear in the order the draw produced them.
  return r;
}

}  // namespace velumox
