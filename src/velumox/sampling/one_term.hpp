#pragma once
// Z outcomes of one stabilizer state along a sampling path.
//
// Measuring the requested qubits one after the other, each next outcome is
// either fixed by the earlier ones (a parity of them plus a constant) or
// uniformly random. Which, and the parity, follow from one elimination over
// GF(2) of the requested rows of G restricted to the Hadamard layer, done
// once per path instead of projecting copies at every node.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarnwell/form/ch_form.hpp"

namespace velumox {

// (qubit, position in the caller's list), in processing order.
using SampleOrder = std::vector<std::pair<uint64_t, std::size_t>>;

struct OutcomeRule {
  bool determined = false;
  // Determined: the outcome is `parity` xor the parity of the outcomes at the
  // caller positions set in `combo` (all processed earlier).
  bool parity = false;
  unsigned __int128 combo = 0;
};

// One rule for each entry of `order` from `from` on (element k for entry
// from + k). Every qubit of those entries must be below the form's qubit count.
std::vector<OutcomeRule> outcome_rules(const tarnwell::ChFormState& form, const SampleOrder& order,
                                       std::size_t from);

}  // namespace velumox
