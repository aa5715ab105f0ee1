#pragma once
// Binomial draws driven by the call's ChaCha generator: BINV for small means,
// BTPE (Kachitvichyanukul and Schmeiser, 1988) otherwise.
#include <cstdint>
#include <expected>

#include "tarnwell/random/chacha.hpp"
#include "velumox/error.hpp"

namespace velumox {

// p = 0 and p = 1 draw nothing. p < 0 or NaN, and p > 1, are refused.
std::expected<uint64_t, BinomialError> binomial(uint64_t n, double p, tarnwell::ChaChaRng& rng);

}  // namespace velumox
