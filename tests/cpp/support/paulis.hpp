#pragma once
// Random Hermitian Paulis for the tests of Pauli actions.
#include <cstdint>
#include <random>

#include "tarnwell/form/pauli_projection.hpp"

namespace support {

// i^e X^x Z^z with each qubit's factor drawn from I, X, Y, Z and e = x.z mod
// 2, so that it is Hermitian, negated at random.
inline tarnwell::SignedPauli random_hermitian_pauli(std::mt19937_64& rng, uint64_t n) {
  tarnwell::SignedPauli p{tarnwell::BitVector(n), tarnwell::BitVector(n), 0};
  unsigned xz = 0;
  for (uint64_t k = 0; k < n; ++k) {
    const unsigned op = static_cast<unsigned>(rng() % 4);
    p.x.set(k, op & 1);
    p.z.set(k, op & 2);
    xz += op == 3;
  }
  p.e = static_cast<uint8_t>(((xz & 1) + 2 * (rng() % 2)) & 3);
  return p;
}

}  // namespace support
