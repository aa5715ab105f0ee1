#include "velumox/sampling/one_term.hpp"

#include <bit>

namespace velumox {

// With psi = omega U_C U_H |s> and U_C^-1 Z^a U_C = Z^(aG) (a a set of rows),
// Z^a is a stabilizer of psi up to sign exactly when aG vanishes on the
// Hadamard layer v, and then its eigenvalue is (-1)^((aG).s). The outcome of
// entry i is fixed by the earlier ones when row G[q_i] restricted to v is a
// sum of earlier such rows; reducing the rows in processing order finds that
// sum (its caller positions in `combo`) and its parity of G.s.
std::vector<OutcomeRule> outcome_rules(const tarnwell::ChFormState& form, const SampleOrder& order,
                                       std::size_t from) {
  const std::size_t nw = form.v.num_words();
  const uint64_t* vw = form.v.words();
  const uint64_t* sw = form.s.words();
  struct Pivot {
    std::size_t word;
    uint64_t bit;
    unsigned __int128 combo;
    bool parity;
  };
  std::vector<Pivot> pivots;
  std::vector<uint64_t> pivot_rows;  // nw words per pivot
  std::vector<uint64_t> row(nw);
  std::vector<OutcomeRule> rules;
  rules.reserve(order.size() - from);
  for (std::size_t i = from; i < order.size(); ++i) {
    const auto [q, j] = order[i];
    const uint64_t* g = form.G.row(q);
    uint64_t acc = 0;
    for (std::size_t k = 0; k < nw; ++k) {
      row[k] = g[k] & vw[k];
      acc ^= g[k] & sw[k];
    }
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
