#pragma once
// The ways sample() can reach its probabilities. All visit the same nodes,
// draw the same numbers and compute the same doubles; the carried way gets
// each pair's inner product from forms carried down the recursion instead of
// eliminating every term again at every node, and a node whose state has a
// single term reads its outcome rules instead (one_term.hpp).
#include <cstddef>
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

// What the carried route did: whether it carried pairs at all, the least
// budget that carries them and the bytes of the root's frame in it, the most
// frames it held at once, and how often a frame was built again (from the
// root's forms, or from an ancestor's frame) because a copy did not fit.
struct CarryStats {
  bool carried = false;
  uint64_t least_budget = 0;
  uint64_t root_frame_bytes = 0;
  std::size_t peak_frames = 0;
  std::size_t rebuilt = 0;
  std::size_t rebuilt_from_root = 0;
};

// Pair inner products from carried forms when the root's fit in
// `budget_bytes` (squared norms otherwise); outcome rules wherever one term
// is left.
Result<SampleCounts> sample_carried(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                    uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace = nullptr,
                                    uint64_t budget_bytes = kCarriedBudgetBytes, CarryStats* stats = nullptr);

}  // namespace velumox
