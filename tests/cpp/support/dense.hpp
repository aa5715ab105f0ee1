/*
 * Gives the tests a dense reference model to check the library against. zero_state builds 2^n
 * amplitudes holding |0...0>, and apply multiplies the vector in place by one gate's matrix. The
 * one-qubit kinds go through apply_1q with their 2x2 entries, while CX, CZ, Swap and CCX swap or
 * negate amplitudes chosen by index bit masks. vdot and max_diff then compare two vectors, and the
 * tests bound max_diff by a tolerance.
 */
#pragma once
// An independent dense statevector model for the tests: the gate matrices
// applied to 2^n amplitudes, global phase included; qubit k is bit k.
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace dense {

using C = std::complex<double>;
using Vec = std::vector<C>;

// Gate kinds in the system's numbering: H X Y Z S Sdg SqrtX SqrtXdg CX CZ Swap T Tdg CCX.
enum Kind { H, X, Y, Z, S, Sdg, SqrtX, SqrtXdg, CX, CZ, Swap, T, Tdg, CCX };

inline Vec zero_state(unsigned n) {
  // The length is 2^n, so n must stay below the bit width of size_t.
  Vec v(std::size_t{1} << n, C(0, 0));
  v[0] = 1;
  return v;
}

inline void apply_1q(Vec& v, unsigned q, C a, C b, C c, C d) {  // [[a, b], [c, d]]
  const std::size_t m = std::size_t{1} << q;
  // Only indices with bit q clear start an update, and the pair (x, x|m) is read into x0 and x1
  // before either entry is written, so each pair is transformed once. For example, q = 1 on two
  // qubits pairs index 0 with 2 and index 1 with 3.
  for (std::size_t x = 0; x < v.size(); ++x) {
    if (x & m) continue;
    const C x0 = v[x], x1 = v[x | m];
    v[x] = a * x0 + b * x1;
    v[x | m] = c * x0 + d * x1;
  }
}

inline void apply(Vec& v, int kind, unsigned q0, unsigned q1 = 0, unsigned q2 = 0) {
  const double r = 1.0 / std::sqrt(2.0);
  const C i(0, 1);
  // w is e^(i pi/4), the T phase; Tdg uses its conjugate.
  const C w = std::polar(1.0, M_PI / 4);
  switch (kind) {
    case H: apply_1q(v, q0, r, r, r, -r); break;
    case X: apply_1q(v, q0, 0, 1, 1, 0); break;
    case Y: apply_1q(v, q0, 0, -i, i, 0); break;
    case Z: apply_1q(v, q0, 1, 0, 0, -1); break;
    case S: apply_1q(v, q0, 1, 0, 0, i); break;
    case Sdg: apply_1q(v, q0, 1, 0, 0, -i); break;
    // This matrix squares to X: the diagonal of the square is (0.5+0.5i)^2 + (0.5-0.5i)^2 = 0.5i -
    // 0.5i = 0, and the off-diagonal is 2(0.5+0.5i)(0.5-0.5i) = 1.
    case SqrtX: apply_1q(v, q0, C(0.5, 0.5), C(0.5, -0.5), C(0.5, -0.5), C(0.5, 0.5)); break;
    case SqrtXdg: apply_1q(v, q0, C(0.5, -0.5), C(0.5, 0.5), C(0.5, 0.5), C(0.5, -0.5)); break;
    case T: apply_1q(v, q0, 1, 0, 0, w); break;
    case Tdg: apply_1q(v, q0, 1, 0, 0, std::conj(w)); break;
    case CX: {
      const std::size_t c = std::size_t{1} << q0, t = std::size_t{1} << q1;
      // Only indices with the control set and the target clear start a swap, so each pair is
      // swapped once; starting from both members would undo it.
      for (std::size_t x = 0; x < v.size(); ++x)
        if ((x & c) && !(x & t)) std::swap(v[x], v[x | t]);
      break;
    }
    case CZ: {
      const std::size_t a = std::size_t{1} << q0, b = std::size_t{1} << q1;
      for (std::size_t x = 0; x < v.size(); ++x)
        if ((x & a) && (x & b)) v[x] = -v[x];
      break;
    }
    case Swap: {
      const std::size_t a = std::size_t{1} << q0, b = std::size_t{1} << q1;
      for (std::size_t x = 0; x < v.size(); ++x)
        if ((x & a) && !(x & b)) std::swap(v[x], v[(x & ~a) | b]);
      break;
    }
    case CCX: {
      const std::size_t a = std::size_t{1} << q0, b = std::size_t{1} << q1, t = std::size_t{1} << q2;
      for (std::size_t x = 0; x < v.size(); ++x)
        if ((x & a) && (x & b) && !(x & t)) std::swap(v[x], v[x | t]);
      break;
    }
  }
}

inline C vdot(const Vec& a, const Vec& b) {
  C s = 0;
  // The first argument is conjugated, and the loop runs over a's length, so b must be at least as
  // long.
  for (std::size_t k = 0; k < a.size(); ++k) s += std::conj(a[k]) * b[k];
  return s;
}

inline double max_diff(const Vec& a, const Vec& b) {
  // Vectors of different lengths give infinity, so any tolerance check fails.
  if (a.size() != b.size()) return INFINITY;
  double m = 0;
  for (std::size_t k = 0; k < a.size(); ++k) m = std::max(m, std::abs(a[k] - b[k]));
  return m;
}

}  // namespace dense
