#pragma once
// Complex doubles as users see them. The product is written out by hand:
// std::complex's operator* adds NaN recovery and is not this formula.
#include <cmath>
#include <cstdint>

namespace tarnwell {

struct Complex {
  double re = 0.0;
  double im = 0.0;
  friend bool operator==(const Complex&, const Complex&) = default;
};

inline Complex cmul(Complex x, Complex y) {
  return {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
inline Complex conj(Complex x) { return {x.re, -x.im}; }
inline Complex cadd(Complex x, Complex y) { return {x.re + y.re, x.im + y.im}; }

inline constexpr double kQuarterPi = 0.7853981633974483;

// 2^(-h/2) as every read-out computes it.
inline double exact_magnitude(double h) { return std::exp2(-0.5 * h); }

// e^(i*pi*phase/4) * 2^(-h/2), exactly as fixed for every read-out:
// m = exp2(-0.5*h), theta = phase*pi/4, m*cos(theta) + i*m*sin(theta).
// The one place an exact value becomes a double: every read-out goes through it.
inline Complex exact_to_complex(double phase_eighths, double h) {
  const double m = exact_magnitude(h);
  const double theta = phase_eighths * kQuarterPi;
  return {m * std::cos(theta), m * std::sin(theta)};
}

}  // namespace tarnwell
