/*
 * Formats gates and converts them to and from the library's Clifford gate type. A compile-time
 * check ties the kind table to the enumeration order, so gate_kind_row can index the table by a
 * kind's number. Two switches map kinds in each direction by name. T, Tdg and CCX have no library
 * kind, so is_clifford is false for them and to_clifford_gate refuses them. Slots past a kind's
 * arity are left out of printing, qubits() and conversion, and are set to 0 when a gate is built
 * from a library gate.
 */
#include "velumox/circuit/gate.hpp"

#include <optional>
#include <string>

#include "tarnwell/core/result.hpp"

namespace velumox {

namespace {
// True only when row k holds kind k for every row, so that indexing by a kind's number finds that
// kind's row.
constexpr bool rows_in_kind_order() {
  for (std::size_t k = 0; k < std::size(kGateKinds); ++k)
    if (static_cast<std::size_t>(kGateKinds[k].kind) != k) return false;
  // 14 is one more than CCX, the last enumerator, so every kind from H to CCX has exactly one row.
  return std::size(kGateKinds) == 14;
}
static_assert(rows_in_kind_order());

using tarnwell::CliffordKind;

// A kind and the library's kind pair up by name, not by number. Each switch
// names every kind of its enumeration, and the build refuses one left out: a
// kind added to either enumeration, or moved in it, cannot turn a gate into
// another.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

// The library's kind; none for T, Tdg and CCX.
std::optional<CliffordKind> library_kind(GateKind kind) {
  switch (kind) {
    case GateKind::H: return CliffordKind::H;
    case GateKind::X: return CliffordKind::X;
    case GateKind::Y: return CliffordKind::Y;
    case GateKind::Z: return CliffordKind::Z;
    case GateKind::S: return CliffordKind::S;
    case GateKind::Sdg: return CliffordKind::Sdg;
    case GateKind::SqrtX: return CliffordKind::SqrtX;
    case GateKind::SqrtXdg: return CliffordKind::SqrtXdg;
    case GateKind::CX: return CliffordKind::CX;
    case GateKind::CZ: return CliffordKind::CZ;
    case GateKind::Swap: return CliffordKind::Swap;
    case GateKind::T:
    case GateKind::Tdg:
    case GateKind::CCX: return std::nullopt;
  }
  // Reached only for a value outside the named enumerators, such as a byte cast to GateKind; the
  // message carries that number.
  tarnwell::internal_error(std::string(tarnwell::kUnreachable) + ": gate kind " +
                           std::to_string(static_cast<unsigned>(kind)));
}

GateKind gate_kind(CliffordKind kind) {
  switch (kind) {
    case CliffordKind::H: return GateKind::H;
    case CliffordKind::X: return GateKind::X;
    case CliffordKind::Y: return GateKind::Y;
    case CliffordKind::Z: return GateKind::Z;
    case CliffordKind::S: return GateKind::S;
    case CliffordKind::Sdg: return GateKind::Sdg;
    case CliffordKind::SqrtX: return GateKind::SqrtX;
    case CliffordKind::SqrtXdg: return GateKind::SqrtXdg;
    case CliffordKind::CX: return GateKind::CX;
    case CliffordKind::CZ: return GateKind::CZ;
    case CliffordKind::Swap: return GateKind::Swap;
  }
  // Same as above, for a library kind value that names no enumerator.
  tarnwell::internal_error(std::string(tarnwell::kUnreachable) + ": Clifford gate kind " +
                           std::to_string(static_cast<unsigned>(kind)));
}

#pragma GCC diagnostic pop
}  // namespace

// True exactly for the kinds that library_kind maps, from H to Swap.
bool Gate::is_clifford() const { return library_kind(kind).has_value(); }

std::string Gate::to_string() const {
  std::string s = name();
  s += '(';
  // Only the used slots are printed: CX with q = {0, 1, 7} gives "CX(0, 1)".
  for (unsigned i = 0; i < arity(); ++i) {
    if (i) s += ", ";
    s += std::to_string(q[i]);
  }
  return s + ')';
}

std::vector<uint64_t> Gate::qubits() const { return std::vector<uint64_t>(q.begin(), q.begin() + arity()); }

Result<tarnwell::CliffordGate> Gate::to_clifford_gate() const {
  const std::optional<CliffordKind> library = library_kind(kind);
  if (!library) return std::unexpected(Error::gate_not_clifford(name()));
  // The second operand is q[1] for two-qubit kinds and 0 for one-qubit kinds; CCX never gets here,
  // because library_kind gives none for it.
  return tarnwell::CliffordGate{*library, q[0], arity() == 2 ? q[1] : 0};
}

Gate Gate::from_clifford_gate(const tarnwell::CliffordGate& g) {
  Gate r{gate_kind(g.kind), {g.q0, 0, 0}};
  // q1 is copied only for two-qubit kinds, so a one-qubit gate keeps 0 in its unused slots.
  if (r.arity() == 2) r.q[1] = g.q1;
  return r;
}

}  // namespace velumox
