#pragma once
// Comparing the fast sampling routes with sampling by squared norms at every
// node: the same counts (or error) and the same (s0, s1) bits at every node.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace sampling_routes {

inline tarnwell::Seed seed_of(uint64_t k) {
  tarnwell::SeedBytes b{};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(k >> (8 * i));
  b[31] = 0x5C;
  return b;
}

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The same (s0, s1) bits at every node.
inline void expect_same_trace(const velumox::NodeNorms& ref_trace, const velumox::NodeNorms& trace,
                              const std::string& what) {
  ASSERT_EQ(ref_trace.size(), trace.size()) << what;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    ASSERT_TRUE(same_bits(ref_trace[k].first, trace[k].first) && same_bits(ref_trace[k].second, trace[k].second))
        << what << " node " << k << ": " << ref_trace[k].first << "," << ref_trace[k].second << " vs "
        << trace[k].first << "," << trace[k].second;
  }
}

// For several memory budgets of the carried forms (0: none at all; small:
// frames built again for want of room), then through the public entry.
inline void expect_same(const velumox::StabilizerDecomposedState& s, const std::vector<uint64_t>& qargs,
                        uint64_t shots, uint64_t seed, const std::string& what,
                        std::vector<uint64_t> budgets = {0, uint64_t{1} << 17, uint64_t{1} << 20,
                                                         velumox::kCarriedBudgetBytes}) {
  velumox::NodeNorms ref_trace;
  const auto ref = velumox::sample_by_norms(s, qargs, shots, seed_of(seed), &ref_trace);
  for (uint64_t budget : budgets) {
    velumox::NodeNorms trace;
    const auto got = velumox::sample_carried(s, qargs, shots, seed_of(seed), &trace, budget);
    ASSERT_EQ(ref.has_value(), got.has_value()) << what << " budget " << budget;
    if (ref) {
      EXPECT_EQ(*ref, *got) << what << " budget " << budget;
    } else {
      EXPECT_EQ(ref.error().to_string(), got.error().to_string()) << what;
    }
    expect_same_trace(ref_trace, trace, what + " budget " + std::to_string(budget));
  }
  const auto pub = s.sample(qargs, shots, seed_of(seed));
  ASSERT_EQ(pub.has_value(), ref.has_value()) << what;
  if (ref) {
    EXPECT_EQ(*pub, *ref) << what;
  }
}

}  // namespace sampling_routes
