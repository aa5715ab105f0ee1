#pragma once
// The ways sample() can reach its probabilities. All visit the same nodes,
// draw the same numbers and compute the same doubles; the carried way gets
// each pair's inner product from forms carried down the recursion instead of
// eliminating every term again at every node, and a node whose state has a
// single term reads its outcome rules instead (one_term.hpp).
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwell/random/chacha.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/state/memory.hpp"

namespace velumox {

// (s0, s1) of every node in visiting order, for cross-checks.
using NodeNorms = std::vector<std::pair<double, double>>;

// Memory the carried forms may take along the recursion path.
inline constexpr uint64_t kCarriedBudgetBytes = kCacheBudgetBytes;

// Squared norms of both projected copies at every node.
Result<SampleCounts> sample_by_norms(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                     uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace = nullptr);

// Pair inner products from carried forms while they fit in `budget_bytes`,
// squared norms below that depth; outcome rules wherever one term is left.
Result<SampleCounts> sample_carried(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                    uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace = nullptr,
                                    uint64_t budget_bytes = kCarriedBudgetBytes);

}  // namespace velumox
