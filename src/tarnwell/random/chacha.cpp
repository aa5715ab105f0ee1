#include "tarnwell/random/chacha.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "tarnwell/core/result.hpp"

namespace tarnwell {
namespace {

// One word of a block, or the same word of several blocks side by side.
template <class W>
inline W rotl(W x, int r) { return (x << r) | (x >> (32 - r)); }

template <class W>
inline void quarter_round(W* x, int a, int b, int c, int d) {
  x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl(x[d], 16);
  x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl(x[b], 12);
  x[a] += x[b]; x[d] ^= x[a]; x[d] = rotl(x[d], 8);
  x[c] += x[d]; x[b] ^= x[c]; x[b] = rotl(x[b], 7);
}

// A double round is a column round then a diagonal round; an odd count ends
// after a column round.
template <class W>
inline void run_rounds(W* x, int rounds) {
  for (int r = 0; r < rounds; r += 2) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    if (r + 1 >= rounds) break;
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
}

// "expand 32-byte k" as four little-endian words.
constexpr uint32_t kSigma[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

}  // namespace

void chacha_block(const uint32_t input[16], uint32_t output[16], int rounds) {
  uint32_t x[16];
  std::memcpy(x, input, sizeof x);
  run_rounds(x, rounds);
  for (int i = 0; i < 16; ++i) output[i] = x[i] + input[i];
}

SeedBytes os_random_key() {
  SeedBytes key{};
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t r = getrandom(key.data() + got, key.size() - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      internal_error(std::string("cannot read the operating system's random source: ") + std::strerror(err));
    }
    got += static_cast<std::size_t>(r);
  }
  return key;
}

ChaChaRng::ChaChaRng(const SeedBytes& key, int rounds) : rounds_(rounds) {
  for (int i = 0; i < 8; ++i) {
    key_[i] = static_cast<uint32_t>(key[4 * i]) | (static_cast<uint32_t>(key[4 * i + 1]) << 8) |
              (static_cast<uint32_t>(key[4 * i + 2]) << 16) | (static_cast<uint32_t>(key[4 * i + 3]) << 24);
  }
  std::memset(buf_, 0, sizeof buf_);
}

ChaChaRng ChaChaRng::from_seed(const Seed& seed) { return ChaChaRng(seed ? *seed : os_random_key()); }

// The four blocks of one refill run side by side, one vector lane per block.
using Lanes = uint32_t __attribute__((vector_size(16)));


void ChaChaRng::refill() {
  Lanes in[16];
  for (int i = 0; i < 4; ++i) in[i] = Lanes{kSigma[i], kSigma[i], kSigma[i], kSigma[i]};
  for (int i = 0; i < 8; ++i) in[4 + i] = Lanes{key_[i], key_[i], key_[i], key_[i]};
  Lanes lo{}, hi{};
  for (int l = 0; l < 4; ++l) {
    const uint64_t ctr = counter_ + static_cast<uint64_t>(l);
    lo[l] = static_cast<uint32_t>(ctr);
    hi[l] = static_cast<uint32_t>(ctr >> 32);
  }
  in[12] = lo;
  in[13] = hi;
  in[14] = Lanes{0, 0, 0, 0};
  in[15] = Lanes{0, 0, 0, 0};
  Lanes x[16];
  for (int i = 0; i < 16; ++i) x[i] = in[i];
  run_rounds(x, rounds_);
  for (int i = 0; i < 16; ++i) {
    const Lanes out = x[i] + in[i];
    for (int l = 0; l < 4; ++l) buf_[16 * l + i] = out[l];
  }
  counter_ += 4;
  pos_ = 0;
}

uint32_t ChaChaRng::next_u32() {
  if (pos_ >= 64) refill();
  return buf_[pos_++];
}

uint64_t ChaChaRng::next_u64() {
  // Two separate draws keep the low-word-first order across a refill.
  const uint64_t lo = next_u32();
  const uint64_t hi = next_u32();
  return lo | (hi << 32);
}

double ChaChaRng::next_double() {
  return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

bool ChaChaRng::next_bit() { return (next_u32() >> 31) != 0; }

}  // namespace tarnwell
