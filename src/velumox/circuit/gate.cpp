#include "velumox/circuit/gate.hpp"

namespace velumox {

namespace {
constexpr const char* kNames[] = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg",
                                  "CX", "CZ", "Swap", "T", "Tdg", "CCX"};
constexpr const char* kQasmNames[] = {"h", "x", "y", "z", "s", "sdg", "sx", "sxdg",
                                      "cx", "cz", "swap", "t", "tdg", "ccx"};
}  // namespace

unsigned Gate::arity() const {
  switch (kind) {
    case GateKind::CX:
    case GateKind::CZ:
    case GateKind::Swap: return 2;
    case GateKind::CCX: return 3;
    default: return 1;
  }
}

const char* Gate::name() const { return kNames[static_cast<uint8_t>(kind)]; }

std::string Gate::to_string() const {
  std::string s = name();
  s += '(';
  for (unsigned i = 0; i < arity(); ++i) {
    if (i) s += ", ";
    s += std::to_string(q[i]);
  }
  return s + ')';
}

std::vector<uint64_t> Gate::qubits() const { return std::vector<uint64_t>(q.begin(), q.begin() + arity()); }

Result<tarnwell::CliffordGate> Gate::to_clifford_gate() const {
  if (!is_clifford()) return std::unexpected(Error::gate_not_clifford(name()));
  return tarnwell::CliffordGate{static_cast<tarnwell::CliffordKind>(kind), q[0], arity() == 2 ? q[1] : 0};
}

Gate Gate::from_clifford_gate(const tarnwell::CliffordGate& g) {
  Gate r{static_cast<GateKind>(g.kind), {g.q0, 0, 0}};
  if (r.arity() == 2) r.q[1] = g.q1;
  return r;
}

std::string Gate::to_qasm_line(std::string_view reg) const {
  std::string s = kQasmNames[static_cast<uint8_t>(kind)];
  s += ' ';
  for (unsigned i = 0; i < arity(); ++i) {
    if (i) s += ", ";
    s += reg;
    s += '[';
    s += std::to_string(q[i]);
    s += ']';
  }
  return s + ';';
}

}  // namespace velumox
