#include "velumox/sampling/narrow_action.hpp"

#include <bit>
#include <cstdint>

namespace velumox {

// As in tarnwell::pauli_action: U_C^-1 P U_C is the product of the X
// conjugates (row p of F and M, phase gamma_p) in order and the Z conjugates
// (row p of G); U_H then swaps X and Z inside the Hadamard layer.
FramePauli pauli_in_frame_one_word(const tarnwell::ChFormState& form, uint64_t x, uint64_t z, unsigned e) {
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
  e += 2u * static_cast<unsigned>(std::popcount(ax & az & v) & 1);
  return {e & 3u, (ax & ~v) | (az & v), (az & ~v) | (ax & v)};
}

tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, const tarnwell::SignedPauli& p,
                                            tarnwell::BitVector& u) {
  return pauli_action_one_word(form, p.x.words()[0], p.z.words()[0], p.e, u);
}

// The Pauli in the frame then acts on |s> as a sign and a flip.
tarnwell::PauliAction pauli_action_one_word(const tarnwell::ChFormState& form, uint64_t x, uint64_t z, unsigned e,
                                            tarnwell::BitVector& u) {
  const FramePauli f = pauli_in_frame_one_word(form, x, z, e);
  const uint64_t s = form.s.words()[0];
  const unsigned total = f.e + 2u * static_cast<unsigned>(std::popcount(f.b & s) & 1);
  u.words()[0] = s ^ f.a;
  tarnwell::PauliAction out;
  out.delta0 = static_cast<uint8_t>((2u * total) & 7u);
  if (f.a) {
    out.random = true;
    return out;
  }
  if (total & 1u) tarnwell::internal_error("A Hermitian Pauli has an imaginary eigenvalue.");
  out.minus_one = (total & 3u) == 2u;
  return out;
}

}  // namespace velumox
