// Pauli conjugation and Pauli projection of CH-forms.
//
// psi = omega e^(i pi phase/4) U_C U_H |s>. P U_C = U_C P' with P' the
// product of the known conjugates U_C^-1 X_p U_C = e^(i pi gamma_p/4)
// X^F_p Z^M_p and U_C^-1 Z_p U_C = Z^G_p; U_H then exchanges X and Z inside
// the Hadamard layer, and the result acts on |s> as a sign and a bit flip.
#include "tarnwell/form/pauli_projection.hpp"

#include <bit>
#include <cstddef>

#include "tarnwell/core/result.hpp"

namespace tarnwell {

namespace {

inline unsigned parity(uint64_t x) { return static_cast<unsigned>(std::popcount(x) & 1); }
inline unsigned bit(const uint64_t* w, uint64_t j) { return static_cast<unsigned>((w[j >> 6] >> (j & 63)) & 1u); }
inline void put(uint64_t* w, uint64_t j, unsigned b) {
  const uint64_t m = uint64_t{1} << (j & 63);
  w[j >> 6] = (w[j >> 6] & ~m) | (b ? m : 0);
}

}  // namespace

SignedPauli SignedPauli::z_on(uint64_t n, uint64_t q) {
  SignedPauli p{BitVector(n), BitVector(n), 0};
  p.z.set(q, true);
  return p;
}

void conjugate_by_steps(SignedPauli& p, const std::vector<InnerProductPlan::Step>& steps) {
  uint64_t* x = p.x.words();
  uint64_t* z = p.z.words();
  unsigned e = p.e;
  using Kind = InnerProductPlan::StepKind;
  for (const auto& g : steps) {
    switch (g.kind) {
      case Kind::H: {  // H: X^x Z^z -> Z^x X^z = (-1)^(xz) X^z Z^x
        const unsigned xa = bit(x, g.a), za = bit(z, g.a);
        e += 2u * (xa & za);
        put(x, g.a, za);
        put(z, g.a, xa);
        break;
      }
      case Kind::Sdg: {  // Sdg: X -> -Y = i^3 X Z
        const unsigned xa = bit(x, g.a);
        e += 3u * xa;
        put(z, g.a, bit(z, g.a) ^ xa);
        break;
      }
      case Kind::X:  // X: Z -> -Z
        e += 2u * bit(z, g.a);
        break;
      case Kind::CX:  // CX(a, b): X_a -> X_a X_b, Z_b -> Z_a Z_b
        put(x, g.b, bit(x, g.b) ^ bit(x, g.a));
        put(z, g.a, bit(z, g.a) ^ bit(z, g.b));
        break;
      case Kind::CZ: {  // CZ(a, b): X_a -> X_a Z_b, X_b -> Z_a X_b; reordering costs (-1)^(x_a x_b)
        const unsigned xa = bit(x, g.a), xb = bit(x, g.b);
        e += 2u * (xa & xb);
        put(z, g.b, bit(z, g.b) ^ xa);
        put(z, g.a, bit(z, g.a) ^ xb);
        break;
      }
      default: internal_error(kUnreachable);
    }
  }
  p.e = static_cast<uint8_t>(e & 3u);
}

PauliAction pauli_action(const ChFormState& form, const SignedPauli& p, BitVector& u) {
  const std::size_t W = form.s.num_words();
  const uint64_t n = form.num_qubits;
  if (p.x.size() != n || p.z.size() != n || u.size() != n) internal_error("Pauli of the wrong size for the form.");
  constexpr std::size_t kStack = 64;
  uint64_t ax_s[kStack], az_s[kStack];
  std::vector<uint64_t> heap;
  uint64_t* ax = ax_s;
  uint64_t* az = az_s;
  if (W > kStack) {
    heap.assign(2 * W, 0);
    ax = heap.data();
    az = heap.data() + W;
  }
  for (std::size_t w = 0; w < W; ++w) ax[w] = az[w] = 0;

  // U_C^-1 P U_C: the X factors in order, each product i^e1 X^x1 Z^z1 *
  // i^e2 X^x2 Z^z2 costing (-1)^(z1 . x2), then the Z factors (no phase).
  unsigned e = p.e;
  const uint64_t* px = p.x.words();
  const uint64_t* pz = p.z.words();
  for (std::size_t w = 0; w < W; ++w) {
    for (uint64_t bits = px[w]; bits; bits &= bits - 1) {
      const uint64_t q = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(bits));
      const uint64_t* f = form.F.row(q);
      const uint64_t* m = form.M.row(q);
      uint64_t acc = 0;
      for (std::size_t k = 0; k < W; ++k) {
        acc ^= az[k] & f[k];
        ax[k] ^= f[k];
        az[k] ^= m[k];
      }
      e += form.gamma[q] / 2u + 2u * parity(acc);
    }
  }
  for (std::size_t w = 0; w < W; ++w) {
    for (uint64_t bits = pz[w]; bits; bits &= bits - 1) {
      const uint64_t q = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(bits));
      const uint64_t* g = form.G.row(q);
      for (std::size_t k = 0; k < W; ++k) az[k] ^= g[k];
    }
  }

  // Through U_H (X^a Z^b -> (-1)^(ab) X^b Z^a inside the layer), then onto |s>.
  const uint64_t* v = form.v.words();
  const uint64_t* s = form.s.words();
  uint64_t* uw = u.words();
  uint64_t sign = 0, flip = 0;
  for (std::size_t k = 0; k < W; ++k) {
    const uint64_t a = (ax[k] & ~v[k]) | (az[k] & v[k]);
    const uint64_t b = (az[k] & ~v[k]) | (ax[k] & v[k]);
    sign ^= (ax[k] & az[k] & v[k]) ^ (b & s[k]);
    flip |= a;
    uw[k] = s[k] ^ a;
  }
  e += 2u * parity(sign);
  PauliAction out;
  out.delta0 = static_cast<uint8_t>((2u * e) & 7u);
  if (flip) {
    out.random = true;
    return out;
  }
  if (e & 1u) internal_error("A Hermitian Pauli has an imaginary eigenvalue.");
  out.minus_one = (e & 3u) == 2u;
  return out;
}

Status apply_random_projection(ChFormState& form, const PauliAction& action, const BitVector& u, bool b) {
  const uint8_t delta = static_cast<uint8_t>((action.delta0 + (b ? 4u : 0u)) & 7u);
  // The resolution reads t (the basis string itself) before rewriting it.
  return form.resolve_superposition(form.s, u, delta);
}

}  // namespace tarnwell
