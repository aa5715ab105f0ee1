#pragma once
// Binomial draws driven by the call's ChaCha generator: BINV for small means,
// BTPE (Kachitvichyanukul and Schmeiser, 1988) otherwise.
#include <array>
#include <cstdint>
#include <expected>

#include "tarnwell/random/chacha.hpp"
#include "velumox/error.hpp"

namespace velumox {

// p = 0 and p = 1 draw nothing. p < 0 or NaN, and p > 1, are refused.
std::expected<uint64_t, BinomialError> binomial(uint64_t n, double p, tarnwell::ChaChaRng& rng);

// The same draws, keeping q^n of inversion for small n at the last
// probability asked for: sampling asks for one p over and over (one half at
// every random node of a stabilizer state), and q^n costs an exp and a log.
class BinomialSampler {
 public:
  std::expected<uint64_t, BinomialError> draw(uint64_t n, double p, tarnwell::ChaChaRng& rng);

 private:
  static constexpr uint64_t kKept = 32;
  double kept_p_ = -1.0;
  std::array<double, kKept> kept_{};  // q^n, or -1 when not yet computed
};

}  // namespace velumox
