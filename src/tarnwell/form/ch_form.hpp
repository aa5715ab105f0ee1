#pragma once
// One stabilizer state in CH-form:
//   psi = omega * e^(i*pi*phase/4) * U_C * U_H * |s>
// with U_C known through G, F, M and gamma (see the field comments).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/circuit/clifford.hpp"
#include "tarnwell/core/bits.hpp"
#include "tarnwell/core/complex.hpp"
#include "tarnwell/error.hpp"

namespace tarnwell {

class PauliString;

class ChFormState {
 public:
  BitMatrix G;                 // row p: Z-string that U_C conjugates Z_p into
  BitMatrix F;                 // row p: X part of U_C^-1 X_p U_C
  BitMatrix M;                 // row p: Z part of it
  std::vector<uint8_t> gamma;  // phase of that Pauli in eighths; always even
  BitVector v;                 // Hadamard layer
  BitVector s;                 // basis string
  uint64_t num_qubits = 0;
  Complex omega{1.0, 0.0};
  uint8_t phase = 0;

  // |0...0> on n qubits; n = 0 gives InvalidNumQubits(0). (The name `new` is a keyword.)
  // Copies are deep; assignment into a state of the same size reuses its
  // storage.
  static Result<ChFormState> create(uint64_t n);

  // Right multiplications of U_C (U_C := U_C * gate).
  Status right_multiply_s(uint64_t q);
  Status right_multiply_cx(uint64_t control, uint64_t target);
  Status right_multiply_cz(uint64_t a, uint64_t b);

  // Folds omega e^(i pi phase/4) U_C U_H (|t> + e^(i pi delta/4)|u>) back into
  // one CH-form (normalised when t != u).
  Status resolve_superposition(const BitVector& t, const BitVector& u, uint8_t delta);

  // Gates applied from the left (state := gate * state), exact including
  // global phase. Index checks come first; an error leaves the state untouched.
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
  Status apply_gate(const CliffordGate& gate);
  static Result<ChFormState> from_clifford_circuit(const CliffordCircuit& circuit);

  // Projection and read-out.
  // No value: the outcome of Z on q is random; otherwise false = 0, true = 1.
  Result<std::optional<bool>> deterministic_outcome(uint64_t q) const;
  // true: the outcome was determined and equal (state untouched); false: random,
  // the state now holds sqrt(2) * P_b |psi>.
  Result<bool> project(uint64_t q, bool outcome);
  // <0...0|psi> = omega * e^(i pi p/4) * 2^(-h/2) as (p, h), or no value for 0.
  std::optional<std::pair<uint8_t, uint64_t>> zero_overlap() const;
  // 2^n amplitudes; entry x is <x|psi> with qubit k as bit k of x.
  Result<std::vector<Complex>> to_statevector() const;

  // <self|other>, exact up to the final conversion.
  Result<Complex> inner_product(const ChFormState& other) const;

  // Tensor product: self on the low qubits, other on the high ones.
  Result<ChFormState> kron(const ChFormState& other) const;
  // Removes qubit q, which must be |0> (checked: otherwise CannotDiscardQubit(q)
  // and the state is untouched).
  Status discard(uint64_t q);
  // Stores w as omega after checking it is a unit complex number (within 1e-8).
  void set_global_phase(Complex w);

  // state := P * state; factors before a failing one stay applied.
  Status apply_pauli(const PauliString& pauli);

  friend bool operator==(const ChFormState&, const ChFormState&) = default;

 private:
  Status check_one(uint64_t q) const {
    if (q >= num_qubits) return std::unexpected(ChFormError::qubit_index_out_of_bounds(q, num_qubits));
    return {};
  }
  Status check_two(uint64_t a, uint64_t b) const {
    if (a >= num_qubits) return std::unexpected(ChFormError::qubit_index_out_of_bounds(a, num_qubits));
    if (b >= num_qubits) return std::unexpected(ChFormError::qubit_index_out_of_bounds(b, num_qubits));
    if (a == b) return std::unexpected(ChFormError::duplicate_qubit_indices(a));
    return {};
  }
};

namespace detail {
// Consecutive steps of one kind on forms of at most 64 qubits, as one word:
// the second operands of CX or CZ with first operand `a`, or the qubits of H,
// Sdg or X; each run applies its qubits in ascending order.
struct StepRun {
  uint8_t kind;  // an InnerProductPlan::StepKind, or a swap (see inner_product.cpp)
  uint8_t a;
  uint64_t set;
};
}  // namespace detail

// The elimination W that turns a left form into a multiple of |0...0>, done
// once and replayed on any number of right forms. overlap(right) equals
// left.inner_product(right) bit for bit.
class InnerProductPlan {
 public:
  explicit InnerProductPlan(const ChFormState& left);
  uint64_t num_qubits() const { return n_; }
  // <left|right>. `scratch` is working storage: after the first call on forms
  // of one size, no call allocates.
  Result<Complex> overlap(const ChFormState& right, ChFormState& scratch) const;

  enum class StepKind : uint8_t { H, Sdg, X, CX, CZ };
  struct Step {
    StepKind kind;
    uint64_t a, b;  // b: the second operand of CX (target) and CZ
  };

  // The recorded elimination W (applied first to last), the phase in eighths
  // of W left, which is that multiple of |0...0>, and the left omega.
  const std::vector<Step>& steps() const { return steps_; }
  uint8_t left_phase() const { return phase_left_; }
  Complex left_omega() const { return omega_left_; }
  // form := W form, for a form of the left's qubit count.
  Status replay(ChFormState& form) const;

 private:
  uint64_t n_;
  uint8_t phase_left_;
  Complex omega_left_;
  std::vector<Step> steps_;
  std::vector<detail::StepRun> runs_;  // the steps as runs, for one-word rows
};

}  // namespace tarnwell
