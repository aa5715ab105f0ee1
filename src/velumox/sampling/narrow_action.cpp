#include "velumox/sampling/narrow_action.hpp"

#include <bit>
#include <cstdint>

namespace velumox {

// As in tarnwell::pauli_action: U_C^-1 P U_C is the product of the X
// conjugates (row p of F and M, phase gamma_p) in order and the Z conjugates
// (row p of G); U_H then swaps X and Z inside the Hadamard layer, and the
// result acts on |s> as a sign and a flip.
tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, const tarnwell::SignedPauli& p,
                                            tarnwell::BitVector& u) {
  return pauli_action_one_word(form, p.x.words()[0], p.z.words()[0], p.e, u);
}

tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, uint64_t x, uint64_t z, unsigned e,
                                            tarnwell::BitVector& u) {
  uint64_t ax = 0, az = 0;
  const uint8_t* gamma = form.gamma.data();
  for (uint64_t bits = x; bits; bits &= bits - 1) {
    const auto q = static_cast<uint64_t>(std::countr_zero(bits));
    const uint64_t f = form.F.row(q)[0];
    e += gamma[q] / 2u + 2u * static_cast<unsigned>(std::popcount(az & f) & 1);
    ax ^= f;
    az ^= form.M.row(q)[0];
  }
  for (uint64_t bits = z; bits; bits &= bits - 1) {
    az ^= form.G.row(static_cast<uint64_t>(std::countr_zero(bits)))[0];
  }
  const uint64_t v = form.v.words()[0];
  const uint64_t s = form.s.words()[0];
  const uint64_t a = (ax & ~v) | (az & v);
  const uint64_t b = (az & ~v) | (ax & v);
  e += 2u * static_cast<unsigned>(std::popcount((ax & az & v) ^ (b & s)) & 1);
  u.words()[0] = s ^ a;
  tarnwell::PauliAction out;
  out.delta0 = static_cast<uint8_t>((2u * e) & 7u);
  if (a) {
    out.random = true;
    return out;
  }
  if (e & 1u) tarnwell::internal_error("A Hermitian Pauli has an imaginary eigenvalue.");
  out.minus_one = (e & 3u) == 2u;
  return out;
}

}  // namespace velumox
