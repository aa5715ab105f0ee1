#include "velumox/circuit/circuit.hpp"

namespace velumox {

void Circuit::append(const Circuit& other) {
  // `other` may be this circuit: copy the count first so the loop is bounded.
  const std::size_t n = other.gates.size();
  gates.reserve(gates.size() + n);
  for (std::size_t i = 0; i < n; ++i) gates.push_back(other.gates[i]);
}

Circuit Circuit::tensor(const Circuit& other) const {
  Circuit r(num_qubits + other.num_qubits);
  r.gates.reserve(gates.size() + other.gates.size());
  r.gates = gates;
  for (Gate g : other.gates) {
    for (unsigned i = 0; i < g.arity(); ++i) g.q[i] += num_qubits;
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

Circuit Circuit::random_clifford(uint64_t n, const Seed& seed) {
  const tarnwell::CliffordCircuit c = tarnwell::CliffordCircuit::random_clifford(n, seed);
  Circuit r(n);
  r.gates.reserve(c.gates.size());
  for (const auto& g : c.gates) r.gates.push_back(Gate::from_clifford_gate(g));
  return r;
}

}  // namespace velumox
