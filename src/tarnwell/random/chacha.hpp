#pragma once
// The seeded generator: ChaCha with 12 rounds, 64-bit block counter from 0,
// zero 64-bit nonce, words buffered four blocks at a time.
#include <array>
#include <cstdint>
#include <optional>

namespace tarnwell {

using SeedBytes = std::array<uint8_t, 32>;
// Absent: key from the operating system's random source.
using Seed = std::optional<SeedBytes>;

// One ChaCha block: `rounds` rounds (two per double round) over the 16 input
// words, then the input added back in.
void chacha_block(const uint32_t input[16], uint32_t output[16], int rounds);

// 32 bytes from the operating system's random source; a failure is an internal error.
SeedBytes os_random_key();

class ChaChaRng {
 public:
  explicit ChaChaRng(const SeedBytes& key, int rounds = 12);
  // Keyed from the seed, or from the operating system when it is absent.
  static ChaChaRng from_seed(const Seed& seed);

  uint32_t next_u32();
  uint64_t next_u64();  // two words, the first the low half
  double next_double();  // (next_u64() >> 11) * 2^-53
  bool next_bit();       // the top bit of one 32-bit word

 private:
  void refill();
  uint32_t key_[8];
  uint64_t counter_ = 0;
  int rounds_;
  uint32_t buf_[64];
  unsigned pos_ = 64;  // fresh generators hold no words
};

}  // namespace tarnwell
