#pragma once
// An ordered list of gates over a declared number of qubits. Building a
// circuit checks nothing; operands are tested when it is compiled.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velumox/circuit/gate.hpp"
#include "tarnwell/core/memory.hpp"
#include "tarnwell/random/chacha.hpp"

namespace velumox {

using tarnwell::Seed;

// A tensor product whose qubit count or a shifted operand would pass
// 2^64 - 1; it names both qubit counts.
struct TensorOverflow {
  uint64_t left = 0, right = 0;
  std::string to_string() const;
};

struct Circuit {
  std::vector<Gate> gates;
  uint64_t num_qubits = 0;

  Circuit() = default;
  explicit Circuit(uint64_t n) : num_qubits(n) {}

  void apply_h(uint64_t t) { gates.push_back(Gate::H(t)); }
  void apply_x(uint64_t t) { gates.push_back(Gate::X(t)); }
  void apply_y(uint64_t t) { gates.push_back(Gate::Y(t)); }
  void apply_z(uint64_t t) { gates.push_back(Gate::Z(t)); }
  void apply_s(uint64_t t) { gates.push_back(Gate::S(t)); }
  void apply_sdg(uint64_t t) { gates.push_back(Gate::Sdg(t)); }
  void apply_sqrt_x(uint64_t t) { gates.push_back(Gate::SqrtX(t)); }
  void apply_sqrt_xdg(uint64_t t) { gates.push_back(Gate::SqrtXdg(t)); }
  void apply_t(uint64_t t) { gates.push_back(Gate::T(t)); }
  void apply_tdg(uint64_t t) { gates.push_back(Gate::Tdg(t)); }
  void apply_cx(uint64_t c, uint64_t t) { gates.push_back(Gate::CX(c, t)); }
  void apply_cz(uint64_t a, uint64_t b) { gates.push_back(Gate::CZ(a, b)); }
  void apply_swap(uint64_t a, uint64_t b) { gates.push_back(Gate::Swap(a, b)); }
  void apply_ccx(uint64_t c1, uint64_t c2, uint64_t t) { gates.push_back(Gate::CCX(c1, c2, t)); }
  void apply_gate(const Gate& g) { gates.push_back(g); }

  // Appends copies of other's gates; num_qubits stays.
  void append(const Circuit& other);
  // This circuit on the low qubits, other's gates shifted up by num_qubits.
  std::expected<Circuit, TensorOverflow> tensor(const Circuit& other) const;
  // "QuantumCircuit(num_qubits=N) [G1, G2]"
  std::string to_string() const;
  // Refused, before its memory is taken, when the draw and this circuit's
  // copy of it cannot fit in memory.
  static std::expected<Circuit, tarnwell::OutOfMemory> random_clifford(uint64_t n, const Seed& seed);

  // QASM (the parser module).
  std::string to_qasm_str(std::string_view reg_name) const;
  Status to_qasm_file(std::string_view path, std::string_view reg_name) const;
  static Result<Circuit> from_qasm_str(std::string_view text);
  static Result<Circuit> from_qasm_file(std::string_view path);
};

// The QASM writer and reader behind the Circuit members.
std::string to_qasm(const Circuit& circuit, std::string_view reg_name);
Result<Circuit> from_qasm(std::string_view text);

}  // namespace velumox
