#include "tarnwell/random/chacha.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tarnwell::ChaChaRng;
using tarnwell::chacha_block;
using tarnwell::SeedBytes;

constexpr uint32_t kC0 = 0x61707865u, kC1 = 0x3320646eu, kC2 = 0x79622d32u, kC3 = 0x6b206574u;

SeedBytes counting_key(uint8_t start = 0) {
  SeedBytes k{};
  for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(start + i);
  return k;
}

// Words 4..11 of the input block for the key 00 01 02 ... 1f.
constexpr uint32_t kCountingKeyWords[8] = {0x03020100u, 0x07060504u, 0x0b0a0908u, 0x0f0e0d0cu,
                                           0x13121110u, 0x17161514u, 0x1b1a1918u, 0x1f1e1d1cu};

struct BlockCase {
  const char* name;
  uint32_t input[16];
  int rounds;
  uint32_t expected[16];
};

const BlockCase kBlockCases[] = {
    // The 20-round block function example with key 00..1f, counter 1 and
    // nonce 00:00:00:09:00:00:00:4a:00:00:00:00, fed as state words.
    {"20 rounds, published example",
     {kC0, kC1, kC2, kC3, 0x03020100u, 0x07060504u, 0x0b0a0908u, 0x0f0e0d0cu, 0x13121110u, 0x17161514u,
      0x1b1a1918u, 0x1f1e1d1cu, 0x00000001u, 0x09000000u, 0x4a000000u, 0x00000000u},
     20,
     {0xe4e7f110u, 0x15593bd1u, 0x1fdd0f50u, 0xc47120a3u, 0xc7f4d1c7u, 0x0368c033u, 0x9aaa2204u, 0x4e6cd4c3u,
      0x466482d2u, 0x09aa9f07u, 0x05d7c214u, 0xa2028bd9u, 0xd19c12b5u, 0xb94e16deu, 0xe883d0cbu, 0x4e3c50a2u}},
    // All-zero key, counter and nonce: keystream 76 b8 e0 ad a0 f1 3d 90 ...
    {"20 rounds, zero key",
     {kC0, kC1, kC2, kC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     20,
     {0xade0b876u, 0x903df1a0u, 0xe56a5d40u, 0x28bd8653u, 0xb819d2bdu, 0x1aed8da0u, 0xccef36a8u, 0xc70d778bu,
      0x7c5941dau, 0x8d485751u, 0x3fe02477u, 0x374ad8b8u, 0xf4b8436au, 0x1ca11815u, 0x69b687c3u, 0x8665eeb2u}},
    // A block with a counter above 2^32 and a nonzero nonce (the high counter
    // word matters); checked against a second, independent 20-round cipher.
    {"20 rounds, high counter",
     {kC0, kC1, kC2, kC3, 0x67666564u, 0x6b6a6968u, 0x6f6e6d6cu, 0x73727170u, 0x77767574u, 0x7b7a7978u,
      0x7f7e7d7cu, 0x83828180u, 0x00000005u, 0x00000001u, 0xdeadbeefu, 0x01234567u},
     20,
     {0xebeb22c8u, 0xb701a4ccu, 0x85859d16u, 0x33e11af4u, 0xadb240d7u, 0x58846950u, 0x6c41b4e4u, 0x168e12a2u,
      0x19bac841u, 0xd2e252bbu, 0x95822d73u, 0x76ef60ccu, 0x3e122f7fu, 0x283dc5bbu, 0x6b9de90du, 0xec4c63cfu}},
    // The same input at 12 rounds.
    {"12 rounds, high counter",
     {kC0, kC1, kC2, kC3, 0x67666564u, 0x6b6a6968u, 0x6f6e6d6cu, 0x73727170u, 0x77767574u, 0x7b7a7978u,
      0x7f7e7d7cu, 0x83828180u, 0x00000005u, 0x00000001u, 0xdeadbeefu, 0x01234567u},
     12,
     {0x579882abu, 0x33460446u, 0x7217ea72u, 0xd273160fu, 0xa0b86c4fu, 0xf805b753u, 0xe022f3d5u, 0xa2f0cea1u,
      0x85e9368cu, 0x19c84f32u, 0xa910e9e4u, 0xcec26719u, 0x7ee61885u, 0x3e49473bu, 0x12280344u, 0x77fe7005u}},
};

TEST(ChaChaBlock, KnownAnswers) {
  for (const BlockCase& c : kBlockCases) {
    uint32_t out[16];
    chacha_block(c.input, out, c.rounds);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.name << ", word " << i;
  }
}

// The 12-round generator with an all-zero key: the published ChaCha12
// keystream for key 0 and IV 0 begins 9b f4 9a 6a 07 55 f9 53 81 1f ce 12 ...
TEST(ChaChaRng, ZeroKeyMatchesPublishedTwelveRoundStream) {
  ChaChaRng rng(SeedBytes{});
  const uint32_t expected[8] = {0x6a9af49bu, 0x53f95507u, 0x12ce1f81u, 0xd583265fu,
                                0xbbc32904u, 0x1474e049u, 0xa589007eu, 0x5f15ae2eu};
  for (uint32_t e : expected) EXPECT_EQ(rng.next_u32(), e);
}

// The first block of the counting key, and the structure of the stream: word
// 16*b + i is word i of block b with counter b in words 12-13 and zero nonce.
TEST(ChaChaRng, StreamIsTheBlocksInCounterOrder) {
  ChaChaRng rng(counting_key());
  std::vector<uint32_t> words(200);
  for (auto& w : words) w = rng.next_u32();

  const uint32_t first[16] = {0xfff931f2u, 0x5ec67ad1u, 0x25f30544u, 0xaa40e9d7u, 0x1f601349u, 0xbc46bec2u,
                              0xc3cac3e9u, 0x361a1ad9u, 0x08b34059u, 0x9f7c85c2u, 0x54e2d629u, 0x9ad42885u,
                              0x0a1b2b61u, 0x165d76e6u, 0xfbae85e5u, 0x79883646u};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(words[i], first[i]) << "word " << i;

  for (uint32_t b = 0; b * 16 < words.size(); ++b) {
    uint32_t in[16] = {kC0, kC1, kC2, kC3};
    for (int i = 0; i < 8; ++i) in[4 + i] = kCountingKeyWords[i];
    in[12] = b;
    uint32_t out[16];
    chacha_block(in, out, 12);
    for (uint32_t i = 0; i < 16 && b * 16 + i < words.size(); ++i) {
      ASSERT_EQ(words[b * 16 + i], out[i]) << "block " << b << ", word " << i;
    }
  }
}

TEST(ChaChaRng, SameKeySameStreamOtherKeyOtherStream) {
  ChaChaRng a(counting_key()), b(counting_key()), c(counting_key(1));
  int same_as_other = 0;
  for (int i = 0; i < 300; ++i) {
    const uint32_t x = a.next_u32();
    EXPECT_EQ(x, b.next_u32());
    same_as_other += (x == c.next_u32());
  }
  EXPECT_LT(same_as_other, 2);
}

TEST(ChaChaRng, WideDrawsTakeLowWordFirstAcrossRefill) {
  ChaChaRng words(counting_key());
  std::vector<uint32_t> w(130);
  for (auto& x : w) x = words.next_u32();
  ASSERT_EQ(w[63], 0x4b626621u);
  ASSERT_EQ(w[64], 0x56e96aa5u);

  // 63 single words, then a 64-bit draw straddling the first refill.
  ChaChaRng rng(counting_key());
  for (int i = 0; i < 63; ++i) EXPECT_EQ(rng.next_u32(), w[i]);
  EXPECT_EQ(rng.next_u64(), uint64_t{0x56e96aa5u} << 32 | 0x4b626621u);
  EXPECT_EQ(rng.next_u32(), w[65]);

  // Aligned 64-bit draws pair words (0, 1), (2, 3), ...
  ChaChaRng pairs(counting_key());
  for (int i = 0; i + 1 < 130; i += 2) {
    EXPECT_EQ(pairs.next_u64(), uint64_t{w[i + 1]} << 32 | w[i]) << "pair at " << i;
  }
}

TEST(ChaChaRng, DoublesAndBitsFromKnownWords) {
  ChaChaRng words(counting_key());
  std::vector<uint32_t> w(70);
  for (auto& x : w) x = words.next_u32();

  ChaChaRng rng(counting_key());
  for (int i = 0; i < 64; i += 2) {
    const uint64_t u = uint64_t{w[i + 1]} << 32 | w[i];
    const double d = rng.next_double();
    EXPECT_EQ(d, static_cast<double>(u >> 11) * 1.1102230246251565e-16) << "double at " << i;
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
  }
  // The first double of the counting key: word 1 high, word 0 low.
  ChaChaRng first(counting_key());
  EXPECT_EQ(first.next_double(), static_cast<double>((uint64_t{0x5ec67ad1u} << 32 | 0xfff931f2u) >> 11) / 9007199254740992.0);

  // A bit takes a whole word and is its top bit.
  ChaChaRng bits(counting_key());
  for (int i = 0; i < 70; ++i) EXPECT_EQ(bits.next_bit(), (w[i] >> 31) != 0) << "bit " << i;
}

TEST(ChaChaRng, MixedDrawsConsumeWordsInOrder) {
  ChaChaRng words(counting_key());
  std::vector<uint32_t> w(8);
  for (auto& x : w) x = words.next_u32();
  ChaChaRng rng(counting_key());
  EXPECT_EQ(rng.next_bit(), (w[0] >> 31) != 0);
  EXPECT_EQ(rng.next_double(), static_cast<double>((uint64_t{w[2]} << 32 | w[1]) >> 11) * 0x1.0p-53);
  EXPECT_EQ(rng.next_u32(), w[3]);
  EXPECT_EQ(rng.next_u64(), uint64_t{w[5]} << 32 | w[4]);
}

TEST(ChaChaRng, FromSeedUsesTheSeedAsKey) {
  ChaChaRng a = ChaChaRng::from_seed(counting_key());
  ChaChaRng b(counting_key());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next_u64(), b.next_u64());
}

TEST(ChaChaRng, UnseededGeneratorsDiffer) {
  // Two keys from the operating system agree on 256 bits only by accident.
  EXPECT_NE(tarnwell::os_random_key(), tarnwell::os_random_key());
  ChaChaRng a = ChaChaRng::from_seed(std::nullopt), b = ChaChaRng::from_seed(std::nullopt);
  EXPECT_NE(a.next_u64(), b.next_u64());
}

}  // namespace
