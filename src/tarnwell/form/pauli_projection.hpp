#pragma once
// Projection of a CH-form onto an eigenspace of an arbitrary Pauli operator,
// and conjugation of a Pauli by a recorded elimination.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwell/core/bits.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {

// i^e * X^x * Z^z, every X to the left of every Z.
struct SignedPauli {
  BitVector x;
  BitVector z;
  uint8_t e = 0;  // 0..3

  // Z on qubit q of n.
  static SignedPauli z_on(uint64_t n, uint64_t q);
};

// p := W p W^dagger, W being the steps applied first to last.
void conjugate_by_steps(SignedPauli& p, const std::vector<InnerProductPlan::Step>& steps);
// The same for every Pauli of `ps` (all of one size) at once: each step
// costs a few word operations on the bits the Paulis have on its qubits, not
// a few bit operations per Pauli.
void conjugate_all_by_steps(std::vector<SignedPauli>& ps, const std::vector<InnerProductPlan::Step>& steps);

// How (I + (-1)^b P) / 2 acts on a form.
struct PauliAction {
  bool random = false;
  // Determined: the eigenvalue of P is (-1)^minus_one; outcome b keeps the
  // form when b == minus_one and annihilates it otherwise.
  bool minus_one = false;
  // P psi = e^(i pi delta0/4) omega e^(i pi phase/4) U_C U_H |u>: for a random
  // action the relative phase (eighths) of the second basis string for b = 0
  // (b = 1 adds 4); for a determined one u = s and delta0 is 0 or 4.
  uint8_t delta0 = 0;
};

// P pulled through the form's Clifford part: P U_C U_H = U_C U_H i^e X^a Z^b
// for P = i^e0 X^x Z^z (e0 in 0..3). x, z, a and b hold the form's number of
// words each; returns e in 0..3.
unsigned pauli_in_frame(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e0, uint64_t* a,
                        uint64_t* b);

// The same without the last step through U_H: U_C^-1 P U_C = i^e X^a Z^b.
unsigned pull_through_clifford(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e0,
                               uint64_t* a, uint64_t* b);

// Reads the action of P on `form`; `u` (sized to the form) receives the basis
// string P maps s to. P must be Hermitian on the form's qubits.
PauliAction pauli_action(const ChFormState& form, const SignedPauli& p, BitVector& u);
// The same for P = i^e X^x Z^z given by its words (the form's number of words).
PauliAction pauli_action(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e, BitVector& u);

// <0...0| (I + (-1)^b P)/2 |psi> for b = 0 and 1, from P's action alone: each
// is omega e^(i pi phase/4) 2^(-h/2), or zero.
struct ZeroOverlap {
  bool nonzero = false;
  uint8_t phase = 0;
  uint64_t h = 0;
};
void projected_zero_overlaps(const ChFormState& form, const PauliAction& action, const BitVector& u,
                             ZeroOverlap out[2]);
// The same from the form's words alone: what it reads is v, s and the phase.
void projected_zero_overlaps(std::size_t words, const uint64_t* v, const uint64_t* s, uint8_t phase,
                             const PauliAction& action, const uint64_t* u, ZeroOverlap out[2]);

// For a random action: form := sqrt(2) * (I + (-1)^b P)/2 form, a unit form.
Status apply_random_projection(ChFormState& form, const PauliAction& action, const BitVector& u, bool b);

}  // namespace tarnwell
