#include "velumox/sampling/binomial.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace velumox {
namespace {

// 2^64 as a double: the first double that no uint64_t can hold.
constexpr double kTwo64 = 18446744073709551616.0;

// An integer-valued double in [0, n] to an integer in [0, n]. The double form
// of n may round up (n above 2^53), so the clamp keeps the result within n
// and the conversion defined.
uint64_t clamp_to_trials(double y, uint64_t n) {
  if (!(y > 0.0)) return 0;
  if (y >= kTwo64) return n;
  const uint64_t k = static_cast<uint64_t>(y);
  return k < n ? k : n;
}

// f(0) = q^n (through log1p: a tiny p, 1 - p rounding to 1, keeps its
// weight) and the recursion f(x) = f(x - 1)·(a/x − s).
struct BinvTerms {
  double s, a, r0;
  BinvTerms(uint64_t n, double p)
      : s(p / (1.0 - p)),
        a((static_cast<double>(n) + 1.0) * s),
        r0(std::exp(static_cast<double>(n) * std::log1p(-p))) {}
  double first() const { return r0; }
  double next(uint64_t x, double r) const { return r * (a / static_cast<double>(x) - s); }
};

// Inversion (BINV): walk the probabilities f(0), f(1), ... subtracting each
// from one uniform until it falls below. p <= 0.5 and n·p is small here, so
// the walk is short.
//
// In exact arithmetic the walk stops by x = n, since the f(x) add up to one.
// In doubles they may add up to slightly less, so a uniform above the
// computed total would walk past n (and, once f(x) underflows to zero, on
// for ever). Such a uniform is thrown away and the walk restarts with a fresh
// one: that is rejection of the numerically missing mass, so the result has
// exactly the computed probabilities f(x) renormalised by their total. The
// restart happens with a probability of the order of the rounding error.
//
// `terms` gives f(0) and each next f(x): computed on the way (BinvTerms) or
// read from a row kept between draws, with the same values.
template <class Terms>
uint64_t binv(uint64_t n, const Terms& terms, tarnwell::ChaChaRng& rng) {
  while (true) {
    double u = rng.next_double();
    double r = terms.first();
    uint64_t x = 0;
    while (true) {
      if (u <= r) return x;
      if (x == n || r == 0.0) break;  // ran past the computed total: redraw
      u -= r;
      ++x;
      r = terms.next(x, r);
    }
  }
}

// f(0) ... f(n) of one n, made by the recursion of BinvTerms.
struct KeptTerms {
  const double* row;
  double first() const { return row[0]; }
  double next(uint64_t x, double) const { return row[x]; }
};

// The Stirling correction ln Γ(x) − ((x − ½)·ln x − x + ½·ln 2π), by its series
// 1/(12x) − 1/(360x³) + 1/(1260x⁵) − 1/(1680x⁷) + 1/(1188x⁹), all over 166320.
double stirling_correction(double x) {
  const double x2 = x * x;
  return (13860.0 - (462.0 - (132.0 - (99.0 - 140.0 / x2) / x2) / x2) / x2) / x / 166320.0;
}

// BTPE (Kachitvichyanukul and Schmeiser, "Binomial random variate
// generation", CACM 31(2), 1988): rejection from a hat made of a triangle, two
// parallelograms and two exponential tails around the mode, with a squeeze
// and a Stirling-based final test. p <= 0.5 and n·p >= 10 here. Every count
// is a double, so n up to 2^64 − 1 neither overflows nor wraps; near 2^64 the
// results inherit the spacing of doubles there (far below the spread).
uint64_t btpe(uint64_t n, double p, tarnwell::ChaChaRng& rng) {
  const double nd = static_cast<double>(n);
  const double q = 1.0 - p;
  const double npq = nd * p * q;
  const double f_m = nd * p + p;
  const double m = std::floor(f_m);
  const double p1 = std::floor(2.195 * std::sqrt(npq) - 4.6 * q) + 0.5;
  const double x_m = m + 0.5;
  const double x_l = x_m - p1;
  const double x_r = x_m + p1;
  const double c = 0.134 + 20.5 / (15.3 + m);
  double a = (f_m - x_l) / (f_m - x_l * p);
  const double lambda_l = a * (1.0 + 0.5 * a);
  a = (x_r - f_m) / (x_r * q);
  const double lambda_r = a * (1.0 + 0.5 * a);
  const double p2 = p1 * (1.0 + 2.0 * c);
  const double p3 = p2 + c / lambda_l;
  const double p4 = p3 + c / lambda_r;
  const double s = p / q;
  const double as = s * (nd + 1.0);

  while (true) {
    const double u = rng.next_double() * p4;
    double v = rng.next_double();
    double y;
    if (u <= p1) {
      // Triangle: wholly under the density, accepted at once.
      return clamp_to_trials(std::floor(x_m - p1 * v + u), n);
    }
    if (u <= p2) {
      // Parallelograms.
      const double x = x_l + (u - p1) / c;
      v = v * c + 1.0 - std::fabs(m - x + 0.5) / p1;
      if (v > 1.0) continue;
      y = std::floor(x);
    } else if (u <= p3) {
      // Left exponential tail.
      y = std::floor(x_l + std::log(v) / lambda_l);
      if (y < 0.0) continue;
      v = v * (u - p2) * lambda_l;
    } else {
      // Right exponential tail.
      y = std::floor(x_r - std::log(v) / lambda_r);
      if (y > nd) continue;
      v = v * (u - p3) * lambda_r;
    }

    const double k = std::fabs(y - m);
    if (k <= 20.0 || k >= npq / 2.0 - 1.0) {
      // f(y)/f(m) by the ratio recursion f(i)/f(i−1) = (n − i + 1)p/(i q).
      // Every factor moves away from the mode, so the running value only
      // falls and the walk can stop as soon as it drops below v.
      if (v <= 0.0) return clamp_to_trials(y, n);
      double f = 1.0;
      const bool up = m < y;
      const double lo = up ? m : y;  // factors for i = lo + 1 ... lo + k
      const uint64_t steps = k < kTwo64 ? static_cast<uint64_t>(k) : UINT64_MAX;
      bool rejected = false;
      for (uint64_t j = 1; j <= steps; ++j) {
        const double factor = as / (lo + static_cast<double>(j)) - s;
        f = up ? f * factor : f / factor;
        if (f < v) {
          rejected = true;
          break;
        }
      }
      if (rejected) continue;
      return clamp_to_trials(y, n);
    }

    // Squeeze on ln f(y)/f(m) around the normal approximation.
    const double rho = (k / npq) * ((k * (k / 3.0 + 0.625) + 0.1666666666666) / npq + 0.5);
    const double t = -k * k / (2.0 * npq);
    const double big_a = std::log(v);
    if (big_a < t - rho) return clamp_to_trials(y, n);
    if (big_a > t + rho) continue;

    // Final test: ln f(y)/f(m) through Stirling's formula with corrections.
    const double x1 = y + 1.0;
    const double f1 = m + 1.0;
    const double z = nd + 1.0 - m;
    const double w = nd - y + 1.0;
    const double bound = x_m * std::log(f1 / x1) + (nd - m + 0.5) * std::log(z / w) +
                         (y - m) * std::log(w * p / (x1 * q)) + stirling_correction(f1) +
                         stirling_correction(z) - stirling_correction(x1) - stirling_correction(w);
    if (big_a > bound) continue;
    return clamp_to_trials(y, n);
  }
}

}  // namespace

namespace {

// The checks, the flip to p <= 1/2 and the choice of algorithm; `small` draws
// by inversion with p' <= 1/2.
template <class Small>
std::expected<uint64_t, BinomialError> draw_with(uint64_t n, double p, tarnwell::ChaChaRng& rng, Small&& small) {
  if (!(p >= 0.0)) return std::unexpected(BinomialError::ProbabilityNegativeOrNaN);
  if (p > 1.0) return std::unexpected(BinomialError::ProbabilityAboveOne);
  if (p == 0.0) return 0;
  if (p == 1.0) return n;

  const bool flipped = p > 0.5;
  const double pp = flipped ? 1.0 - p : p;
  // Inversion for small means, BTPE otherwise. The hat of BTPE is built for
  // means of 10 and more (below about 4.4 its triangle width goes negative),
  // so a small mean takes inversion whatever n is.
  const uint64_t r = static_cast<double>(n) * pp < 10.0 ? small(n, pp) : btpe(n, pp, rng);
  return flipped ? n - r : r;
}

}  // namespace

std::expected<uint64_t, BinomialError> binomial(uint64_t n, double p, tarnwell::ChaChaRng& rng) {
  return draw_with(n, p, rng, [&](uint64_t m, double pp) { return binv(m, BinvTerms(m, pp), rng); });
}

std::expected<uint64_t, BinomialError> BinomialSampler::draw(uint64_t n, double p, tarnwell::ChaChaRng& rng) {
  return draw_with(n, p, rng, [&](uint64_t m, double pp) {
    if (m >= kKept) return binv(m, BinvTerms(m, pp), rng);
    if (std::bit_cast<uint64_t>(pp) != std::bit_cast<uint64_t>(kept_p_)) {
      kept_p_ = pp;
      made_.fill(false);
    }
    double* row = rows_[m].data();
    if (!made_[m]) {
      const BinvTerms terms(m, pp);
      row[0] = terms.first();
      for (uint64_t x = 1; x <= m; ++x) row[x] = terms.next(x, row[x - 1]);
      made_[m] = true;
    }
    return binv(m, KeptTerms{row}, rng);
  });
}

}  // namespace velumox
