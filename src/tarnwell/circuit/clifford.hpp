#pragma once
// The library's Clifford gates and circuits.
#include <cstdint>
#include <expected>
#include <vector>

#include "tarnwell/core/memory.hpp"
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
  // form with quantum Mallows sampling). Refused before its memory is taken
  // when the draw cannot fit in memory, counting `copy_bytes_per_gate` more a
  // gate for a converted copy that the caller will hold beside the result.
  static std::expected<CliffordCircuit, OutOfMemory> random_clifford(uint64_t n, const Seed& seed,
                                                                     uint64_t copy_bytes_per_gate = 0);
};

// Bytes a random Clifford draw on n qubits with `gates` gates holds at its
// peak: its working data, its gate list and the caller's copy of it.
double random_clifford_bytes(uint64_t n, double gates, uint64_t copy_bytes_per_gate);

}  // namespace tarnwell
