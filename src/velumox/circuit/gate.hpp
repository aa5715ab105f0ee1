#pragma once
// One gate of a circuit: a kind and up to three qubit slots. Nothing is
// checked when a gate is made.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwell/circuit/clifford.hpp"
#include "velumox/error.hpp"

namespace velumox {

enum class GateKind : uint8_t { H, X, Y, Z, S, Sdg, SqrtX, SqrtXdg, CX, CZ, Swap, T, Tdg, CCX };

// Everything a kind is called, one row per kind in kind order: the display
// name (also the name errors carry), the QASM name the writer puts out and the
// reader looks up among the kinds with as many operands, and the number of
// used slots.
struct GateKindRow {
  GateKind kind;
  const char* name;
  std::string_view qasm_name;
  unsigned arity;
};

inline constexpr GateKindRow kGateKinds[] = {
    {GateKind::H, "H", "h", 1},
    {GateKind::X, "X", "x", 1},
    {GateKind::Y, "Y", "y", 1},
    {GateKind::Z, "Z", "z", 1},
    {GateKind::S, "S", "s", 1},
    {GateKind::Sdg, "Sdg", "sdg", 1},
    {GateKind::SqrtX, "SqrtX", "sx", 1},
    {GateKind::SqrtXdg, "SqrtXdg", "sxdg", 1},
    {GateKind::CX, "CX", "cx", 2},
    {GateKind::CZ, "CZ", "cz", 2},
    {GateKind::Swap, "Swap", "swap", 2},
    {GateKind::T, "T", "t", 1},
    {GateKind::Tdg, "Tdg", "tdg", 1},
    {GateKind::CCX, "CCX", "ccx", 3},
};

inline constexpr const GateKindRow& gate_kind_row(GateKind kind) { return kGateKinds[static_cast<uint8_t>(kind)]; }

struct Gate {
  GateKind kind = GateKind::H;
  std::array<uint64_t, 3> q{};  // used slots in order; the others carry no meaning

  static Gate H(uint64_t t) { return {GateKind::H, {t, 0, 0}}; }
  static Gate X(uint64_t t) { return {GateKind::X, {t, 0, 0}}; }
  static Gate Y(uint64_t t) { return {GateKind::Y, {t, 0, 0}}; }
  static Gate Z(uint64_t t) { return {GateKind::Z, {t, 0, 0}}; }
  static Gate S(uint64_t t) { return {GateKind::S, {t, 0, 0}}; }
  static Gate Sdg(uint64_t t) { return {GateKind::Sdg, {t, 0, 0}}; }
  static Gate SqrtX(uint64_t t) { return {GateKind::SqrtX, {t, 0, 0}}; }
  static Gate SqrtXdg(uint64_t t) { return {GateKind::SqrtXdg, {t, 0, 0}}; }
  static Gate CX(uint64_t c, uint64_t t) { return {GateKind::CX, {c, t, 0}}; }
  static Gate CZ(uint64_t a, uint64_t b) { return {GateKind::CZ, {a, b, 0}}; }
  static Gate Swap(uint64_t a, uint64_t b) { return {GateKind::Swap, {a, b, 0}}; }
  static Gate T(uint64_t t) { return {GateKind::T, {t, 0, 0}}; }
  static Gate Tdg(uint64_t t) { return {GateKind::Tdg, {t, 0, 0}}; }
  static Gate CCX(uint64_t c1, uint64_t c2, uint64_t t) { return {GateKind::CCX, {c1, c2, t}}; }

  // Number of used slots: 1, 2 or 3.
  unsigned arity() const { return gate_kind_row(kind).arity; }
  // The kind's name: "H", ..., "SqrtXdg", "CX", "CZ", "Swap", "T", "Tdg", "CCX".
  const char* name() const { return gate_kind_row(kind).name; }
  std::string_view qasm_name() const { return gate_kind_row(kind).qasm_name; }
  bool is_clifford() const;  // H to Swap: the kinds the library has too
  bool is_t_type() const { return kind == GateKind::T || kind == GateKind::Tdg; }

  std::string to_string() const;          // e.g. "CX(0, 1)"
  std::vector<uint64_t> qubits() const;   // used slots in order
  Result<tarnwell::CliffordGate> to_clifford_gate() const;
  static Gate from_clifford_gate(const tarnwell::CliffordGate& g);

  friend bool operator==(const Gate& a, const Gate& b) {
    if (a.kind != b.kind) return false;
    for (unsigned i = 0; i < a.arity(); ++i)
      if (a.q[i] != b.q[i]) return false;
    return true;
  }
};

}  // namespace velumox
