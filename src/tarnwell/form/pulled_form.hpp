#pragma once
// A CH-form that is only projected onto Paulis known in advance and read
// against |0...0>, held as those Paulis pulled through its Clifford part
// instead of the Clifford part itself.
//
// For psi = omega e^(i pi phase/4) U_C U_H |s>, a projection onto (I +- P)/2
// reads of U_C only Q = U_C^-1 P U_C, and the resolution that follows
// right-multiplies U_C by CX, CZ and S gates g, which take every Pauli still
// to come from Q' to g^-1 Q' g; the overlap with |0...0> reads nothing of U_C
// (<0|U_C = <0|). So with the Paulis pulled through once, the form is v, s,
// the phase and 2W words a Pauli left, where U_C takes 3n rows, and a
// projection updates the Paulis left instead of every row of U_C. omega is
// not kept: projections never change it.
#include <cstddef>
#include <cstdint>

#include "tarnwell/form/pauli_projection.hpp"

namespace tarnwell {

// A view of the caller's storage: a form on `num_qubits` qubits whose bit
// vectors take `words` words each, with its Paulis pulled through. A
// projection updates the Paulis' rows through restrict pointers while it
// reads the resolution's masks (a buffer of its own) and writes `e`: the
// caller keeps `e` apart from `paulis`.
struct PulledForm {
  std::size_t words = 0;
  uint64_t num_qubits = 0;
  uint64_t* v = nullptr;
  uint64_t* s = nullptr;
  uint8_t* phase = nullptr;
  // Pauli l is i^e[l] X^x(l) Z^z(l), x and z one after the other.
  uint64_t* paulis = nullptr;
  uint8_t* e = nullptr;

  uint64_t* x(std::size_t l) const { return paulis + 2 * l * words; }
  uint64_t* z(std::size_t l) const { return paulis + (2 * l + 1) * words; }
};

// The action of the original Pauli l on the form, as pauli_action reads it
// from the whole form; `u` (words) receives the basis string P maps s to.
PauliAction pulled_action(const PulledForm& f, std::size_t l, uint64_t* u);

// For a random action: form := sqrt(2) (I + (-1)^b P)/2 form, the v, s and
// phase that apply_random_projection leaves in the whole form, with Paulis
// [from, to) pulled through its new Clifford part.
void pulled_random_projection(const PulledForm& f, const PauliAction& action, const uint64_t* u, bool b,
                              std::size_t from, std::size_t to);

}  // namespace tarnwell
