#include "velumox/circuit/gate.hpp"

namespace velumox {

namespace {
constexpr bool rows_in_kind_order() {
  for (std::size_t k = 0; k < std::size(kGateKinds); ++k)
    if (static_cast<std::size_t>(kGateKinds[k].kind) != k) return false;
  return std::size(kGateKinds) == 14;
}
static_assert(rows_in_kind_order());
}  // namespace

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

}  // namespace velumox
