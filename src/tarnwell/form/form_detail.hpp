#pragma once
// Small helpers shared by the CH-form updates.
#include <cstdint>

#include "tarnwell/core/bits.hpp"

namespace tarnwell::detail {

// Phases are eighths of a turn, kept in 0..7.
inline uint8_t add8(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b) & 7u); }

// Per-thread scratch vectors are reused across calls and reallocated only when
// the qubit count changes; callers overwrite every word before reading it.
inline BitVector& sized(BitVector& b, uint64_t n) {
  if (b.size() != n) b = BitVector(n);
  return b;
}

}  // namespace tarnwell::detail
