#pragma once
// The simulator's state: global_factor * sum_k value(terms[k].coefficient) * terms[k].form,
// every form a CH-form on num_qubits qubits.
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/random/chacha.hpp"
#include "tarnwell/types/pauli.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/error.hpp"
#include "velumox/state/coefficient.hpp"

namespace velumox {

using tarnwell::ChFormState;
using tarnwell::Complex;
using tarnwell::PauliString;

// (outcome bits, count) pairs: bits[j] is the outcome of the j-th requested qubit.
using SampleCounts = std::vector<std::pair<std::vector<bool>, uint64_t>>;

// The same as outcome masks, as sampling produces them: bit j of a mask is the
// outcome of the j-th of `length` requested qubits.
struct SampleMasks {
  std::size_t length = 0;
  std::vector<std::pair<unsigned __int128, uint64_t>> counts;
};

// One term of the sum. A form and its weight travel together, so the two can
// never fall out of step.
struct Term {
  ChFormState form;
  Coefficient coefficient;
  friend bool operator==(const Term&, const Term&) = default;
};

class StabilizerDecomposedState {
 public:
  std::vector<Term> terms;
  uint64_t num_qubits = 0;
  Complex global_factor{1.0, 0.0};

  uint64_t stabilizer_rank() const { return terms.size(); }

  // Term-by-term Clifford operations.
  Status apply_h(uint64_t q);
  Status apply_x(uint64_t q);
  Status apply_y(uint64_t q);
  Status apply_z(uint64_t q);
  Status apply_s(uint64_t q);
  Status apply_sdg(uint64_t q);
  Status apply_sqrt_x(uint64_t q);
  Status apply_sqrt_xdg(uint64_t q);
  Status apply_cx(uint64_t control, uint64_t target);
  Status apply_cz(uint64_t a, uint64_t b);
  Status apply_swap(uint64_t a, uint64_t b);
  Status apply_gate(const Gate& gate);
  Status apply_gates(const std::vector<Gate>& gates);
  // All or nothing: refuses (state unchanged) unless qubit q is |0> in every term.
  Status discard(uint64_t q);

  Status project_unnormalized(uint64_t q, bool outcome);
  Result<StabilizerDecomposedState> kron(const StabilizerDecomposedState& other) const;

  // Compiles a circuit (T and Tdg through magic-state gadgets).
  static Result<StabilizerDecomposedState> from_circuit(const Circuit& circuit);

  // Read-out.
  Result<double> norm_squared() const;
  Result<double> norm() const;
  // On failure the state is exactly as it was.
  Status project_normalized(uint64_t q, bool outcome);
  Result<Complex> inner_product(const StabilizerDecomposedState& other) const;
  Result<double> exp_value(const PauliString& pauli) const;
  Result<std::vector<Complex>> to_statevector() const;

  // Measurement and sampling. On failure measure leaves the state as it was.
  Result<std::vector<bool>> measure(const std::vector<uint64_t>& qargs, const tarnwell::Seed& seed);
  Result<std::vector<bool>> measure_all(const tarnwell::Seed& seed);
  Result<SampleCounts> sample(const std::vector<uint64_t>& qargs, uint64_t shots, const tarnwell::Seed& seed) const;
  Result<SampleMasks> sample_masks(const std::vector<uint64_t>& qargs, uint64_t shots, const tarnwell::Seed& seed) const;
};

// Checks a qubit list: non-empty, every index below n (first offender), no
// repetition (smallest repeated value).
Status validate_qubit_indices(uint64_t n, const std::vector<uint64_t>& qargs);

// The compiler behind from_circuit.
std::expected<StabilizerDecomposedState, CompileError> compile_circuit(const Circuit& circuit);

// Magic-state decompositions (global factor 1, every coefficient nonzero).
Result<ChFormState> ghz_minus_i(uint64_t n);
Result<ChFormState> even_parity_state(uint64_t n);
Result<StabilizerDecomposedState> cat_state_2();
Result<StabilizerDecomposedState> cat_state_4();
Result<StabilizerDecomposedState> cat_state_6();
Result<StabilizerDecomposedState> cat_state(uint64_t t);
Status fuse_junction(StabilizerDecomposedState& state, uint64_t a, uint64_t b);
Result<StabilizerDecomposedState> t_state_decomposition(uint64_t t);
// Number of terms t_state_decomposition(t) has, without building it
// (saturates at UINT64_MAX).
uint64_t t_state_rank(uint64_t t);
// Its base-2 logarithm, which stays finite where the count passes 64 bits
// (-infinity for t = 0).
double t_state_log2_rank(uint64_t t);

}  // namespace velumox
