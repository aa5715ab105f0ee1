#pragma once
// The ways measure and sample can reach their probabilities. All visit the
// same nodes, draw the same numbers and compute the same doubles; the carried
// way gets each pair's inner product from pairs carried down the recursion
// (carried_pairs.hpp) instead of eliminating every term again at every node,
// and a node whose state has a single term reads its outcome rules instead
// (one_term.hpp).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/carried_pairs.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/state/memory.hpp"

namespace velumox {

// (s0, s1) of every node in visiting order, for cross-checks.
using NodeNorms = std::vector<std::pair<double, double>>;

// Memory the carried pairs of one call may take.
inline constexpr uint64_t kCarriedBudgetBytes = kCacheBudgetBytes;

// Squared norms of both projected copies at every node.
Result<SampleCounts> sample_by_norms(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                     uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace = nullptr);

// What the carried route did.
using CarryStats = CarrierStats;

// Pair inner products from carried pairs within `budget_bytes`, streamed
// where none fit; outcome rules wherever one term is left.
Result<SampleCounts> sample_carried(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                    uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace = nullptr,
                                    uint64_t budget_bytes = kCarriedBudgetBytes, CarryStats* stats = nullptr);

// measure with its carried pairs held within `budget_bytes`.
Result<std::vector<bool>> measure_carried(StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                          const tarnwell::Seed& seed, uint64_t budget_bytes = kCarriedBudgetBytes,
                                          CarryStats* stats = nullptr);

}  // namespace velumox
