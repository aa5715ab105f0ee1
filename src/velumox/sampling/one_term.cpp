#include "velumox/sampling/one_term.hpp"

#include <bit>

#include "tarnwell/form/pauli_projection.hpp"

namespace velumox {

// With psi = omega U_C U_H |s>, Z_q U_C U_H = U_C U_H X^a_q Z^b_q with a_q
// the part of row q of G on the Hadamard layer v and b_q the rest (no phase:
// Z-strings map to Z-strings, and U_H turns some of their factors into X).
// So a product of the Z_q is a stabilizer of psi up to sign exactly when its
// a_q add up to zero, and its eigenvalue is then (-1)^(sum of b_q.s). The
// outcome of entry i is fixed by the earlier ones when a_q of its qubit is a
// sum of earlier ones; reducing them in processing order finds that sum (its
// caller positions in `combo`) and its parity.
std::vector<OutcomeRule> outcome_rules(const tarnwell::ChFormState& form, const SampleOrder& order,
                                       std::size_t from) {
  const std::size_t nw = form.s.num_words();
  const uint64_t* sw = form.s.words();
  struct Pivot {
    std::size_t word;
    uint64_t bit;
    unsigned __int128 combo;
    bool parity;
  };
  std::vector<Pivot> pivots;
  std::vector<uint64_t> pivot_rows;  // nw words per pivot
  std::vector<uint64_t> none(nw), z(nw), row(nw), rest(nw);
  std::vector<OutcomeRule> rules;
  rules.reserve(order.size() - from);
  for (std::size_t i = from; i < order.size(); ++i) {
    const auto [q, j] = order[i];
    z[q >> 6] = uint64_t{1} << (q & 63);
    tarnwell::pauli_in_frame(form, none.data(), z.data(), 0, row.data(), rest.data());
    z[q >> 6] = 0;
    uint64_t acc = 0;
    for (std::size_t k = 0; k < nw; ++k) acc ^= rest[k] & sw[k];
    bool parity = (std::popcount(acc) & 1) != 0;
    unsigned __int128 combo = 0;
    // Each pivot row is zero in the pivot columns before it, so one pass in
    // insertion order clears them all.
    for (std::size_t p = 0; p < pivots.size(); ++p) {
      if (!(row[pivots[p].word] & pivots[p].bit)) continue;
      const uint64_t* pr = pivot_rows.data() + p * nw;
      for (std::size_t k = 0; k < nw; ++k) row[k] ^= pr[k];
      combo ^= pivots[p].combo;
      parity ^= pivots[p].parity;
    }
    std::size_t lead = nw;
    for (std::size_t k = 0; k < nw; ++k) {
      if (row[k]) {
        lead = k;
        break;
      }
    }
    if (lead == nw) {
      rules.push_back({true, parity, combo});
      continue;
    }
    const uint64_t bit = row[lead] & (~row[lead] + 1);
    pivots.push_back({lead, bit, combo ^ (static_cast<unsigned __int128>(1) << j), parity});
    pivot_rows.insert(pivot_rows.end(), row.begin(), row.end());
    rules.push_back({});
  }
  return rules;
}

}  // namespace velumox
