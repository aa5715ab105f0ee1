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

// The same draws, keeping the probabilities f(0) ... f(n) that inversion
// walks for small n at the last probability asked for: sampling asks for
// one p over and over (one half at every random node of a stabilizer state),
// and making them costs an exp, a log and a division a step.
class BinomialSampler {
 public:
  std::expected<uint64_t, BinomialError> draw(uint64_t n, double p, tarnwell::ChaChaRng& rng);

 private:
  static constexpr uint64_t kKept = 32;
  double kept_p_ = -1.0;
  std::array<bool, kKept> made_{};
  std::array<std::array<double, kKept>, kKept> rows_{};  // row n: f(0) ... f(n)
};

}  // namespace velumox
