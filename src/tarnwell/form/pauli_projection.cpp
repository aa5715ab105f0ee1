// Pauli conjugation and Pauli projection of CH-forms.
//
// psi = omega e^(i pi phase/4) U_C U_H |s>. P U_C = U_C P' with P' the
// product of the known conjugates U_C^-1 X_p U_C = e^(i pi gamma_p/4)
// X^F_p Z^M_p and U_C^-1 Z_p U_C = Z^G_p; U_H then exchanges X and Z inside
// the Hadamard layer, and the result acts on |s> as a sign and a bit flip.
#include "tarnwell/form/pauli_projection.hpp"

#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

namespace {

using detail::parity;
inline unsigned bit(const uint64_t* w, uint64_t j) { return static_cast<unsigned>((w[j >> 6] >> (j & 63)) & 1u); }
inline void put(uint64_t* w, uint64_t j, unsigned b) {
  const uint64_t m = uint64_t{1} << (j & 63);
  w[j >> 6] = (w[j >> 6] & ~m) | (b ? m : 0);
}

// The steps on Paulis held a qubit a row: x[q] and z[q] hold bit l of Pauli
// l on qubit q, e0 and e1 the two bits of each Pauli's power of i. Words = 0
// takes the row width from `w`.
template <std::size_t Words>
void conjugate_sliced(uint64_t* x, uint64_t* z, uint64_t* e0, uint64_t* e1, std::size_t w,
                      const std::vector<InnerProductPlan::Step>& steps) {
  const std::size_t W = Words ? Words : w;
  using Kind = InnerProductPlan::StepKind;
  for (const auto& g : steps) {
    uint64_t* xa = x + g.a * W;
    uint64_t* za = z + g.a * W;
    switch (g.kind) {
      case Kind::H:
        for (std::size_t k = 0; k < W; ++k) {
          e1[k] ^= xa[k] & za[k];
          std::swap(xa[k], za[k]);
        }
        break;
      case Kind::Sdg:  // e += 3 x_a
        for (std::size_t k = 0; k < W; ++k) {
          e1[k] ^= xa[k] & ~e0[k];
          e0[k] ^= xa[k];
          za[k] ^= xa[k];
        }
        break;
      case Kind::X:
        for (std::size_t k = 0; k < W; ++k) e1[k] ^= za[k];
        break;
      case Kind::CX: {
        uint64_t* xb = x + g.b * W;
        const uint64_t* zb = z + g.b * W;
        for (std::size_t k = 0; k < W; ++k) {
          xb[k] ^= xa[k];
          za[k] ^= zb[k];
        }
        break;
      }
      case Kind::CZ: {
        const uint64_t* xb = x + g.b * W;
        uint64_t* zb = z + g.b * W;
        for (std::size_t k = 0; k < W; ++k) {
          e1[k] ^= xa[k] & xb[k];
          zb[k] ^= xa[k];
          za[k] ^= xb[k];
        }
        break;
      }
      default: internal_error(kUnreachable);
    }
  }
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

void conjugate_all_by_steps(std::vector<SignedPauli>& ps, const std::vector<InnerProductPlan::Step>& steps) {
  if (ps.empty()) return;
  const uint64_t n = ps[0].x.size();
  const std::size_t nw = ps[0].x.num_words();
  const std::size_t W = (ps.size() + 63) / 64;
  std::vector<uint64_t> rows(2 * n * W + 2 * W, 0);
  uint64_t* x = rows.data();
  uint64_t* z = x + n * W;
  uint64_t* e0 = z + n * W;
  uint64_t* e1 = e0 + W;
  auto gather = [&](const uint64_t* from, uint64_t* to, std::size_t l) {
    for (std::size_t w = 0; w < nw; ++w) {
      for (uint64_t bits = from[w]; bits; bits &= bits - 1) {
        const std::size_t q = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
        to[q * W + (l >> 6)] |= uint64_t{1} << (l & 63);
      }
    }
  };
  for (std::size_t l = 0; l < ps.size(); ++l) {
    gather(ps[l].x.words(), x, l);
    gather(ps[l].z.words(), z, l);
    e0[l >> 6] |= uint64_t{ps[l].e & 1u} << (l & 63);
    e1[l >> 6] |= uint64_t{(ps[l].e >> 1) & 1u} << (l & 63);
  }
  switch (W) {
    case 1: conjugate_sliced<1>(x, z, e0, e1, W, steps); break;
    case 2: conjugate_sliced<2>(x, z, e0, e1, W, steps); break;
    default: conjugate_sliced<0>(x, z, e0, e1, W, steps); break;
  }
  for (std::size_t l = 0; l < ps.size(); ++l) {
    for (std::size_t w = 0; w < nw; ++w) ps[l].x.words()[w] = ps[l].z.words()[w] = 0;
    ps[l].e = static_cast<uint8_t>(((e0[l >> 6] >> (l & 63)) & 1u) | (((e1[l >> 6] >> (l & 63)) & 1u) << 1));
  }
  auto scatter = [&](const uint64_t* from, BitVector SignedPauli::*to) {
    for (uint64_t q = 0; q < n; ++q) {
      for (std::size_t w = 0; w < W; ++w) {
        for (uint64_t bits = from[q * W + w]; bits; bits &= bits - 1) {
          const std::size_t l = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
          (ps[l].*to).words()[q >> 6] |= uint64_t{1} << (q & 63);
        }
      }
    }
  };
  scatter(x, &SignedPauli::x);
  scatter(z, &SignedPauli::z);
}

namespace {

// The one computation behind every Pauli action, in two halves. Words = 0
// takes the word count from the form; Words = 1 is the same code for one-word
// forms, whose rows then stay in registers (sampling reads an action for
// every pair of terms at every node).
//
// U_C^-1 P U_C: the X factors in order, each product i^e1 X^x1 Z^z1 *
// i^e2 X^x2 Z^z2 costing (-1)^(z1 . x2), then the Z factors (no phase).
template <std::size_t Words>
inline unsigned through_clifford(const ChFormState& form, const uint64_t* px, const uint64_t* pz, unsigned e,
                                 uint64_t* ax, uint64_t* az) {
  const std::size_t W = Words ? Words : form.s.num_words();
  for (std::size_t k = 0; k < W; ++k) ax[k] = az[k] = 0;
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
  return e & 3u;
}

template <std::size_t Words>
inline unsigned frame_of(const ChFormState& form, const uint64_t* px, const uint64_t* pz, unsigned e, uint64_t* ax,
                         uint64_t* az) {
  e = through_clifford<Words>(form, px, pz, e, ax, az);
  return detail::through_layer<Words>(form.s.num_words(), form.v.words(), e, ax, az);
}

template <std::size_t Words>
PauliAction action_of(const ChFormState& form, const uint64_t* px, const uint64_t* pz, unsigned e, BitVector& u) {
  const std::size_t W = Words ? Words : form.s.num_words();
  detail::PauliRows<Words> rows(W);
  e = frame_of<Words>(form, px, pz, e, rows.x, rows.z);
  return detail::action_on_basis<Words>(W, form.s.words(), e, rows.x, rows.z, u.words());
}

}  // namespace

unsigned pauli_in_frame(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e0, uint64_t* a,
                        uint64_t* b) {
  return form.s.num_words() == 1 ? frame_of<1>(form, x, z, e0, a, b) : frame_of<0>(form, x, z, e0, a, b);
}

unsigned pull_through_clifford(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e0,
                               uint64_t* a, uint64_t* b) {
  return form.s.num_words() == 1 ? through_clifford<1>(form, x, z, e0, a, b)
                                 : through_clifford<0>(form, x, z, e0, a, b);
}

PauliAction pauli_action(const ChFormState& form, const uint64_t* x, const uint64_t* z, unsigned e, BitVector& u) {
  if (u.size() != form.num_qubits) internal_error("Pauli of the wrong size for the form.");
  return form.s.num_words() == 1 ? action_of<1>(form, x, z, e, u) : action_of<0>(form, x, z, e, u);
}

PauliAction pauli_action(const ChFormState& form, const SignedPauli& p, BitVector& u) {
  const uint64_t n = form.num_qubits;
  if (p.x.size() != n || p.z.size() != n) internal_error("Pauli of the wrong size for the form.");
  return pauli_action(form, p.x.words(), p.z.words(), p.e, u);
}

void projected_zero_overlaps(const ChFormState& form, const PauliAction& action, const BitVector& u,
                             ZeroOverlap out[2]) {
  projected_zero_overlaps(form.s.num_words(), form.v.words(), form.s.words(), form.phase, action, u.words(), out);
}

void projected_zero_overlaps(std::size_t words, const uint64_t* v, const uint64_t* sw, uint8_t phase,
                             const PauliAction& action, const uint64_t* uw, ZeroOverlap out[2]) {
  // <0|U_C = <0|, and P psi = e^(i pi delta0/4) omega e^(i pi phase/4) U_C U_H |u>,
  // so both are (<0|psi> + (-1)^b <0|P psi>) / 2, two numbers of one modulus
  // 2^(-|v|/2), each present when its basis string vanishes off the layer.
  uint64_t off_s = 0, off_u = 0, hv = 0;
  for (std::size_t k = 0; k < words; ++k) {
    off_s |= sw[k] & ~v[k];
    off_u |= uw[k] & ~v[k];
    hv += static_cast<uint64_t>(std::popcount(v[k]));
  }
  const bool from_s = off_s == 0;
  const bool from_u = off_u == 0;
  for (int b = 0; b < 2; ++b) {
    const unsigned delta = (action.delta0 + 4u * static_cast<unsigned>(b)) & 7u;
    ZeroOverlap& x = out[b];
    x = {};
    if (from_s && from_u) {
      // (1 + e^(i pi delta/4)) / 2 with delta even.
      switch (delta) {
        case 0: x = {true, phase, hv}; break;
        case 2: x = {true, static_cast<uint8_t>((phase + 1) & 7), hv + 1}; break;
        case 6: x = {true, static_cast<uint8_t>((phase + 7) & 7), hv + 1}; break;
        case 4: break;
        default: internal_error("Projected overlap: odd relative phase.");
      }
    } else if (from_s) {
      x = {true, phase, hv + 2};
    } else if (from_u) {
      x = {true, static_cast<uint8_t>((phase + delta) & 7), hv + 2};
    }
  }
}

Status apply_random_projection(ChFormState& form, const PauliAction& action, const BitVector& u, bool b) {
  const uint8_t delta = static_cast<uint8_t>((action.delta0 + (b ? 4u : 0u)) & 7u);
  // The resolution reads t (the basis string itself) before rewriting it.
  return form.resolve_superposition(form.s, u, delta);
}

}  // namespace tarnwell
