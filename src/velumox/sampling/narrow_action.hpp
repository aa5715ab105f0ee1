#pragma once
// The action of a Pauli projection on a CH-form of at most 64 qubits: the
// same result as tarnwell::pauli_action, with every row one word. Sampling
// asks it for every pair of terms at every node.
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/pauli_projection.hpp"

namespace velumox {

// i^e X^a Z^b = U_H U_C^-1 P U_C U_H for P = i^e0 X^x Z^z (e in 0..3).
struct FramePauli {
  unsigned e;
  uint64_t a, b;
};
FramePauli pauli_in_frame_one_word(const tarnwell::ChFormState& form, uint64_t x, uint64_t z, unsigned e);

// Requires form.num_qubits <= 64 and p and u of the form's size.
tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, const tarnwell::SignedPauli& p,
                                            tarnwell::BitVector& u);
// The same for i^e X^x Z^z given by its words.
tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, uint64_t x, uint64_t z, unsigned e,
                                            tarnwell::BitVector& u);

}  // namespace velumox
