#pragma once
// The conversions of exact coefficients into doubles that fix every read-out
// value. Norms are computed in two places (read-out and the sampler's carried
// pairs); both use these expressions so that they give the same doubles.
#include <cstdint>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "velumox/state/coefficient.hpp"

namespace velumox::coefficient_math {

using tarnwell::Complex;

// Wrapping arithmetic: exponents are never near the int64 limits in practice,
// but a signed overflow must not be undefined behaviour.
inline int64_t add_wrapping(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// |c|^2 = 2^(-exponent), computed as exp2(-0.5 * (2 * exponent)).
inline double squared_modulus(const Coefficient& c) {
  if (!c.nonzero) return 0.0;
  const int64_t twice = add_wrapping(c.exponent, c.exponent);
  return tarnwell::exact_magnitude(static_cast<double>(twice));
}

// conj(a) * b.
inline Complex pair_weight(const Coefficient& a, const Coefficient& b) {
  if (!a.nonzero || !b.nonzero) return {0.0, 0.0};
  return tarnwell::exact_to_complex(static_cast<double>((b.phase + 8 - a.phase) & 7),
                                   static_cast<double>(add_wrapping(a.exponent, b.exponent)));
}

inline Complex coefficient_value(const Coefficient& c) {
  if (!c.nonzero) return {0.0, 0.0};
  return tarnwell::exact_to_complex(static_cast<double>(c.phase), static_cast<double>(c.exponent));
}

// <t|t> as the inner product computes it: the elimination of t replayed on t
// itself ends where the elimination ended, so the exact part is
// exp2(-0.5 * 0) * (cos 0 + i sin 0) = 1 + 0i, and only conj(omega) * omega
// remains. This saves one replay per term.
inline Complex self_overlap(const tarnwell::ChFormState& t) {
  return tarnwell::cmul(tarnwell::cmul(tarnwell::conj(t.omega), t.omega), Complex{1.0, 0.0});
}

inline double real_of_product(Complex x, Complex w) { return x.re * w.re - x.im * w.im; }

inline double abs_squared(Complex z) { return z.re * z.re + z.im * z.im; }

}  // namespace velumox::coefficient_math
