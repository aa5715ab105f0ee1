// The circuit compiler: a Circuit becomes the decomposed state it prepares
// from |0...0>.
//
// Clifford gates act on CH-form terms directly. The k-th T-type gate on qubit
// q becomes CX(q, n + k) onto an ancilla holding |T> (then Sdg(q) for Tdg);
// post-selecting the ancilla on 0 leaves T (or Tdg) applied times 1/sqrt(2).
// All ancillas together hold |T>^(x)k, which is decomposed exactly; each term
// runs through the Clifford gates, has its ancillas projected onto 0 and
// removed, and gets sqrt(2) back for every projection whose outcome was
// already determined (a random one has supplied its factor already).
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "tarnwell/core/result.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/state/memory.hpp"
#include "velumox/stop.hpp"

namespace velumox {

namespace {

using tarnwell::CliffordGate;
using tarnwell::CliffordKind;

std::unexpected<CompileError> chform_error(ChFormError e) {
  return std::unexpected(CompileError::chform(std::move(e)));
}

// Every operand is checked against the circuit's own qubit count before
// anything is built, in the order in which applying the gates to an n-qubit
// state reports them. With T-type gates the working state is larger, and an
// operand aimed at an ancilla would otherwise act on it silently.
std::optional<ChFormError> check_operands(const Circuit& circuit) {
  const uint64_t n = circuit.num_qubits;
  if (n == 0) return ChFormError::invalid_num_qubits(0);
  for (const Gate& g : circuit.gates) {
    const unsigned arity = g.arity();
    for (unsigned i = 0; i < arity; ++i)
      if (g.q[i] >= n) return ChFormError::qubit_index_out_of_bounds(g.q[i], n);
    if (arity == 2 && g.q[0] == g.q[1]) return ChFormError::duplicate_qubit_indices(g.q[0]);
  }
  return std::nullopt;
}

// log2 of the bytes a compilation with k >= 1 T-type gates on n qubits holds
// at its peak: the decomposition's terms (k qubits, built with two spare
// junction qubits), the result terms on n qubits and the working forms on
// n + k qubits. In log form the term count cannot overflow.
double log2_peak_bytes(uint64_t n, uint64_t k) {
  const double nd = static_cast<double>(n), kd = static_cast<double>(k);
  const double per_term = term_list_bytes(1.0, nd) + term_list_bytes(1.0, kd + 2.0);
  const double working = 2.0 * tarnwell::ch_form_bytes(nd + kd);
  const double log2_total = t_state_log2_rank(k) + std::log2(per_term);
  const double total = std::exp2(log2_total);
  return std::isfinite(total) ? std::log2(total + working) : log2_total;
}

// Refuses, before anything is allocated, a compilation whose terms cannot fit
// in this machine's memory. Without T-type gates the one term on n qubits is
// all there is.
std::optional<CompileError> check_memory(uint64_t n, uint64_t k) {
  const double log2_bytes =
      k == 0 ? std::log2(tarnwell::ch_form_bytes(static_cast<double>(n))) : log2_peak_bytes(n, k);
  if (!tarnwell::exceeds_memory(std::exp2(log2_bytes))) return std::nullopt;
  if (k == 0) {
    return CompileError::out_of_memory(
        tarnwell::memory_refusal_text("a stabilizer state on " + std::to_string(n) + " qubits", log2_bytes));
  }
  const uint64_t terms = t_state_rank(k);
  const std::string count = terms == UINT64_MAX ? "more than " + std::to_string(UINT64_MAX) : std::to_string(terms);
  return CompileError::out_of_memory(std::to_string(k) + " T-type gates need " + count +
                                     " stabilizer terms (about " + tarnwell::gib_text(log2_bytes) +
                                     " GiB), more than this machine's memory");
}

// One step of the lowered circuit; a gadget's CX is followed by the
// post-selection of its ancilla.
struct Step {
  CliffordGate gate;
  bool post_select;
};

CliffordGate to_clifford(const Gate& g) {
  auto c = g.to_clifford_gate();
  if (!c) tarnwell::internal_error("Lowering a Clifford gate failed: " + c.error().debug_string());
  return *c;
}

}  // namespace

std::expected<StabilizerDecomposedState, CompileError> compile_circuit(const Circuit& circuit) {
  const uint64_t n = circuit.num_qubits;

  // Translation. CCX is refused whatever else the circuit holds.
  uint64_t k = 0;
  for (const Gate& g : circuit.gates) {
    if (g.kind == GateKind::CCX) return std::unexpected(CompileError::gate_not_supported("CCX"));
    if (g.is_t_type()) ++k;
  }
  if (auto e = check_operands(circuit)) return chform_error(std::move(*e));
  if (auto e = check_memory(n, k)) return std::unexpected(std::move(*e));

  StabilizerDecomposedState result;
  result.num_qubits = n;
  result.global_factor = Complex{1.0, 0.0};

  if (k == 0) {
    tarnwell::CliffordCircuit lowered;
    lowered.num_qubits = n;
    lowered.gates.reserve(circuit.gates.size());
    for (const Gate& g : circuit.gates) lowered.add_gate(to_clifford(g));
    auto st = ChFormState::from_clifford_circuit(lowered);
    if (!st) return chform_error(std::move(st.error()));
    result.terms.push_back({std::move(*st), Coefficient::make(0, 0)});
    return result;
  }

  // Ancilla j starts at qubit n + j. No gate after its gadget touches it
  // (every operand is below n), so its projection onto 0 commutes with the rest
  // of the circuit and is done right after the gadget's CX; the ancilla is then
  // removed, which brings the next ancilla down to qubit n. This gives the same
  // vector as post-selecting all ancillas at the end: the product of the
  // projectors does not depend on their order, and since every step leaves a
  // unit vector, the number of random outcomes (hence of determined ones) is
  // fixed by that product's norm. A term whose ancilla cannot be 0 is dropped
  // as soon as that shows, and the working state shrinks as the circuit runs.
  std::vector<Step> steps;
  steps.reserve(circuit.gates.size() + k);
  for (const Gate& g : circuit.gates) {
    if (!g.is_t_type()) {
      steps.push_back({to_clifford(g), false});
      continue;
    }
    steps.push_back({CliffordGate{CliffordKind::CX, g.q[0], n}, true});
    if (g.kind == GateKind::Tdg) steps.push_back({CliffordGate{CliffordKind::Sdg, g.q[0], 0}, false});
  }

  auto d = t_state_decomposition(k);
  if (!d && d.error().is_interrupted()) return std::unexpected(CompileError::interrupted());
  if (!d) tarnwell::internal_error("Building the T-state decomposition failed: " + d.error().debug_string());
  const std::size_t rank = d->terms.size();

  auto zero = ChFormState::create(n);
  if (!zero) return chform_error(std::move(zero.error()));

  result.terms.reserve(rank);
  StopPoll& stop = stop_poll();
  for (std::size_t i = 0; i < rank; ++i) {
    auto w = zero->kron(d->terms[i].form);
    if (!w) return chform_error(std::move(w.error()));
    d->terms[i].form = ChFormState{};  // consumed: release it early
    int64_t determined = 0;
    bool possible = true;
    for (const Step& step : steps) {
      if (stop.tick(gate_units(n))) return std::unexpected(CompileError::interrupted());
      if (auto s = w->apply_gate(step.gate); !s) return chform_error(std::move(s.error()));
      if (!step.post_select) continue;
      auto r = w->project(n, false);
      if (!r) {
        possible = false;  // the ancilla is 1 in this term: it contributes nothing
        break;
      }
      determined += *r ? 1 : 0;
      if (auto s = w->discard(n); !s)
        tarnwell::internal_error("Discarding a post-selected ancilla failed: " + s.error().debug_string());
    }
    if (!possible) continue;
    result.terms.push_back({std::move(*w), d->terms[i].coefficient.scaled(-determined)});
  }
  return result;
}

Result<StabilizerDecomposedState> StabilizerDecomposedState::from_circuit(const Circuit& circuit) {
  auto r = compile_circuit(circuit);
  if (!r) return std::unexpected(Error::compile(std::move(r.error())));
  return std::move(*r);
}

}  // namespace velumox
