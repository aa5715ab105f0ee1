// Term-by-term operations, gate dispatch, projection without renormalisation,
// qubit discard and the tensor product of decomposed states.
#include "velumox/state/decomposed_state.hpp"

#include <algorithm>
#include <utility>

#include "tarnwell/core/result.hpp"
#include "velumox/stop.hpp"

namespace velumox {

namespace {

// Applies `op` to every term in order and stops at the first library error.
// Terms before the failing one keep the change; with no terms nothing is
// tested at all.
template <class Op>
Status for_each_term(std::vector<Term>& terms, Op op) {
  for (Term& term : terms) {
    tarnwell::Status s = op(term.form);
    if (!s) return std::unexpected(Error::chform(std::move(s.error())));
  }
  return {};
}

}  // namespace

Status StabilizerDecomposedState::apply_h(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_h(q); });
}
Status StabilizerDecomposedState::apply_x(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_x(q); });
}
Status StabilizerDecomposedState::apply_y(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_y(q); });
}
Status StabilizerDecomposedState::apply_z(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_z(q); });
}
Status StabilizerDecomposedState::apply_s(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_s(q); });
}
Status StabilizerDecomposedState::apply_sdg(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_sdg(q); });
}
Status StabilizerDecomposedState::apply_sqrt_x(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_sqrt_x(q); });
}
Status StabilizerDecomposedState::apply_sqrt_xdg(uint64_t q) {
  return for_each_term(terms, [q](ChFormState& t) { return t.apply_sqrt_xdg(q); });
}
Status StabilizerDecomposedState::apply_cx(uint64_t control, uint64_t target) {
  return for_each_term(terms, [=](ChFormState& t) { return t.apply_cx(control, target); });
}
Status StabilizerDecomposedState::apply_cz(uint64_t a, uint64_t b) {
  return for_each_term(terms, [=](ChFormState& t) { return t.apply_cz(a, b); });
}
Status StabilizerDecomposedState::apply_swap(uint64_t a, uint64_t b) {
  return for_each_term(terms, [=](ChFormState& t) { return t.apply_swap(a, b); });
}

Status StabilizerDecomposedState::apply_gate(const Gate& gate) {
  const uint64_t a = gate.q[0], b = gate.q[1];
  switch (gate.kind) {
    case GateKind::H: return apply_h(a);
    case GateKind::X: return apply_x(a);
    case GateKind::Y: return apply_y(a);
    case GateKind::Z: return apply_z(a);
    case GateKind::S: return apply_s(a);
    case GateKind::Sdg: return apply_sdg(a);
    case GateKind::SqrtX: return apply_sqrt_x(a);
    case GateKind::SqrtXdg: return apply_sqrt_xdg(a);
    case GateKind::CX: return apply_cx(a, b);
    case GateKind::CZ: return apply_cz(a, b);
    case GateKind::Swap: return apply_swap(a, b);
    case GateKind::T:
    case GateKind::Tdg:
    case GateKind::CCX: break;
  }
  // Refused before any term is looked at, also on a state without terms.
  return std::unexpected(Error::non_clifford_gate_application(gate.name()));
}

Status StabilizerDecomposedState::apply_gates(const std::vector<Gate>& gates) {
  for (const Gate& g : gates)
    if (Status s = apply_gate(g); !s) return s;
  return {};
}

Status StabilizerDecomposedState::discard(uint64_t q) {
  // All or nothing, so that every term keeps num_qubits qubits: the index is
  // checked against the state's own count (also without terms, so the count
  // never wraps below zero), then every term must hold qubit q as |0>, and
  // only then is anything changed.
  if (num_qubits == 0) return std::unexpected(Error::qubit_index_out_of_bounds(q, 0));
  if (q >= num_qubits)
    return std::unexpected(Error::chform(ChFormError::qubit_index_out_of_bounds(q, num_qubits)));
  for (const Term& term : terms) {
    auto outcome = term.form.deterministic_outcome(q);
    if (!outcome) return std::unexpected(Error::chform(std::move(outcome.error())));
    if (!outcome->has_value() || **outcome)
      return std::unexpected(Error::chform(ChFormError::cannot_discard_qubit(q)));
  }
  for (Term& term : terms) {
    tarnwell::Status s = term.form.discard(q);
    if (!s) tarnwell::internal_error("Discarding a qubit in state |0> failed: " + s.error().debug_string());
  }
  num_qubits -= 1;
  return {};
}

Status StabilizerDecomposedState::project_unnormalized(uint64_t q, bool outcome) {
  if (q >= num_qubits) return std::unexpected(Error::qubit_index_out_of_bounds(q, num_qubits));
  // Compacts the kept terms to the front in place: they are moved, never copied.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    auto r = terms[i].form.project(q, outcome);
    if (!r) continue;  // impossible outcome for this term: it contributes nothing
    // A random outcome leaves sqrt(2) times the projection in the form.
    if (!*r) terms[i].coefficient = terms[i].coefficient.scaled(1);
    if (kept != i) terms[kept] = std::move(terms[i]);
    ++kept;
  }
  terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(kept), terms.end());
  return {};
}

Result<StabilizerDecomposedState> StabilizerDecomposedState::kron(const StabilizerDecomposedState& other) const {
  StabilizerDecomposedState r;
  r.num_qubits = num_qubits + other.num_qubits;
  r.global_factor = Complex{1.0, 0.0};
  r.terms.reserve(terms.size() * other.terms.size());
  for (const Term& a : terms) {
    for (const Term& b : other.terms) {
      if (stop_poll().tick(8 * gate_units(r.num_qubits))) return std::unexpected(Error::interrupted());
      auto t = a.form.kron(b.form);
      if (!t) return std::unexpected(Error::chform(std::move(t.error())));
      r.terms.push_back({std::move(*t), a.coefficient.times(b.coefficient)});
    }
  }
  return r;
}

}  // namespace velumox
