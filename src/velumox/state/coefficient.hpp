#pragma once
// The exact weight of one term: 2^(-exponent/2) * e^(i*pi*phase/4), or zero.
#include <cstdint>

namespace velumox {

struct Coefficient {
  bool nonzero = true;
  uint8_t phase = 0;      // eighths of a turn, 0..7
  int64_t exponent = 0;   // power of 1/sqrt(2); may be negative

  static Coefficient make(uint8_t phase, int64_t exponent) { return {true, static_cast<uint8_t>(phase & 7), exponent}; }
  Coefficient times(const Coefficient& o) const {
    if (!nonzero || !o.nonzero) return {false, 0, 0};
    return {true, static_cast<uint8_t>((phase + o.phase) & 7), exponent + o.exponent};
  }
  // Multiplies by 2^(-k/2): k = 1 is 1/sqrt(2), k = -1 is sqrt(2).
  Coefficient scaled(int64_t k) const { return nonzero ? Coefficient{true, phase, exponent + k} : *this; }
  // Multiplies by e^(i*pi*k/4).
  Coefficient rotated(uint8_t k) const {
    return nonzero ? Coefficient{true, static_cast<uint8_t>((phase + k) & 7), exponent} : *this;
  }

  friend bool operator==(const Coefficient&, const Coefficient&) = default;
};

}  // namespace velumox
