#pragma once
// The library's Clifford gates and circuits.
#include <cstdint>
#include <vector>

#include "tarnwell/random/chacha.hpp"

namespace tarnwell {

enum class CliffordKind : uint8_t { H, X, Y, Z, S, Sdg, SqrtX, SqrtXdg, CX, CZ, Swap };

struct CliffordGate {
  CliffordKind kind;
  uint64_t q0 = 0;  // target, control, or first operand
  uint64_t q1 = 0;  // second operand of CX/CZ/Swap; meaningless otherwise
  friend bool operator==(const CliffordGate&, const CliffordGate&) = default;
};

struct CliffordCircuit {
  std::vector<CliffordGate> gates;
  uint64_t num_qubits = 0;

  void add_gate(const CliffordGate& g) { gates.push_back(g); }
  // A uniformly random Clifford circuit on n qubits (Bravyi-Maslov canonical
  // form with quantum Mallows sampling). Never fails.
  static CliffordCircuit random_clifford(uint64_t n, const Seed& seed);
};

CliffordCircuit random_clifford(uint64_t n, const Seed& seed);

}  // namespace tarnwell
