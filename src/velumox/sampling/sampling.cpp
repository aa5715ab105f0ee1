// Measurement and shot sampling of a decomposed state.
//
// Probabilities are squared norms of projected copies. measure collapses the
// state qubit by qubit; sample splits the shots over the two outcomes of each
// requested qubit with one binomial draw, so its cost follows the number of
// distinct outcomes, not the number of shots. Both get the squared norms of
// a node without eliminating its terms at every node: from pairs carried
// down the path (carried_pairs.hpp), or, for a single term, from outcome
// rules read once from its form. Every route gives the doubles the literal
// squared norms give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"
#include "velumox/sampling/carried_pairs.hpp"
#include "velumox/sampling/one_term.hpp"
#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/coefficient_math.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/stop.hpp"

namespace velumox {

using tarnwell::ChaChaRng;

Status validate_qubit_indices(uint64_t n, const std::vector<uint64_t>& qargs) {
  if (qargs.empty()) return std::unexpected(Error::empty_qubit_indices());
  for (uint64_t q : qargs) {
    if (q >= n) return std::unexpected(Error::qubit_index_out_of_bounds(q, n));
  }
  if (qargs.size() >= 2) {
    std::vector<uint64_t> sorted = qargs;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      if (sorted[k] == sorted[k - 1]) return std::unexpected(Error::duplicate_qubit_index(sorted[k]));
    }
  }
  return {};
}

namespace {

using namespace coefficient_math;

// Child b of the node `state` into node.zero or node.one, once. `last`: the
// node's state is not read again, so an owned one may be taken over.
void child(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, uint64_t q, int b, bool last,
           NodeSplit& node) {
  if (node.built[b]) return;
  StabilizerDecomposedState& dst = b ? node.one : node.zero;
  if (owned && last) {
    dst = std::move(*owned);
  } else {
    dst = state;
  }
  node.built[b] = true;
  // Cannot fail for a qubit of the state: the caller checked the list.
  if (!dst.project_unnormalized(q, b == 1)) {
    tarnwell::internal_error("internal error: entered unreachable code: Both projections failed in sampling.");
  }
}

// The squared norms of both children of the node `state` at entry i. With a
// carrier they come from the node's frame or are streamed from its terms,
// and the children's states are left for child() to build, only for the
// children visited; without one both are built here and their norm_squared
// taken. `owned` may be the node's state itself, which a child then takes
// over.
Status split(PairCarrier* carrier, const StabilizerDecomposedState& state, StabilizerDecomposedState* owned,
             std::size_t i, uint64_t q, Frame* frame, NodeSplit& node) {
  node.built[0] = node.built[1] = false;
  if (carrier) {
    PairCarrier::sort_terms(state, q, node);
    if (frame) {
      carrier->carried_norms(*frame, i, state, node);
      return {};
    }
    return carrier->streamed_norms(state, i, node);
  }
  child(state, owned, q, 0, false, node);
  child(state, owned, q, 1, true, node);
  auto n0 = node.zero.norm_squared();
  if (!n0) return std::unexpected(std::move(n0.error()));
  auto n1 = node.one.norm_squared();
  if (!n1) return std::unexpected(std::move(n1.error()));
  node.s0 = *n0;
  node.s1 = *n1;
  return {};
}

// A frame for the node `state` at entry i: the one it was handed while its
// carry covers the entry, else a carry rooted here (empty where none fits).
Status frame_for(PairCarrier* carrier, const StabilizerDecomposedState& state, std::size_t i, FrameRef& frame) {
  if (!carrier || (frame && frame->carry->to > i)) return {};
  frame.reset();
  auto rooted = carrier->root(state, i);
  if (!rooted) return std::unexpected(std::move(rooted.error()));
  frame = std::move(*rooted);
  return {};
}

template <class Mask>
bool parity_of(Mask m) {
  if constexpr (sizeof(Mask) > 8) {
    return ((std::popcount(static_cast<uint64_t>(m)) + std::popcount(static_cast<uint64_t>(m >> 64))) & 1) != 0;
  } else {
    return (std::popcount(m) & 1) != 0;
  }
}

// A node whose state has a single term, and all below it. norms[r] is the
// squared norm of that state after r more random projections, through the
// expressions of norm_squared (one diagonal term); `empty` that of a state
// whose term was projected away.
struct OneTerm {
  std::vector<OutcomeRule> rules;  // rules[i - from] for entry i
  std::size_t from = 0;
  std::vector<double> norms;
  double empty = 0.0;
};

template <class Mask>
struct Sampler {
  const Order& order;
  ChaChaRng& rng;
  std::vector<std::pair<unsigned __int128, uint64_t>>& out;
  NodeNorms* trace = nullptr;
  PairCarrier* carrier = nullptr;
  bool fast = true;  // outcome rules, kept qubits and carried pairs; off: the literal route
  BinomialSampler binomials{};
  StopPoll& stop = stop_poll();  // taken once: nodes can be many and cheap
  // The nodes of the current path above the running one: the child taken at
  // each, and the node's own frame while it keeps it for its second child.
  // A kept frame only saves work: a node below that needs the room for a
  // carry of its own takes it back, deepest first, and the node then builds
  // its second child's frame another way.
  struct PathStep {
    const NodeSplit* node = nullptr;
    FrameRef kept;
    int branch = 0;
  };
  std::vector<PathStep> path_ = std::vector<PathStep>(order.size());

  // Probability of outcome 0 from the two squared norms, then the draw of
  // shots for it.
  Result<uint64_t> draw(double s0, double s1, uint64_t shots) {
    if (trace) trace->emplace_back(s0, s1);
    // Clamped so that a NaN survives and is refused below.
    double p = s0 / (s0 + s1);
    if (p < 0.0) p = 0.0;
    if (p > 1.0) p = 1.0;
    if (!(p >= 0.0)) return std::unexpected(Error::binomial(BinomialError::ProbabilityNegativeOrNaN));
    auto k = binomials.draw(shots, p, rng);
    if (!k) return std::unexpected(Error::binomial(k.error()));
    return *k;
  }

  static OneTerm one_term(const StabilizerDecomposedState& state, const Order& order, std::size_t from) {
    OneTerm o;
    o.from = from;
    o.rules = outcome_rules(state.terms[0].form, order, from);
    const double g2 = abs_squared(state.global_factor);
    const double diag = self_overlap(state.terms[0].form).re;
    Coefficient c = state.terms[0].coefficient;
    o.norms.reserve(order.size() - from + 1);
    for (std::size_t r = from; r <= order.size(); ++r) {
      double sum = 0.0;
      sum += diag * squared_modulus(c);
      o.norms.push_back(g2 * sum);
      c = c.scaled(1);
    }
    o.empty = g2 * 0.0;
    return o;
  }

  // The node at entry i whose single term went through r random projections
  // since entry o.from.
  Status run_one(const OneTerm& o, std::size_t i, uint64_t shots, Mask mask, std::size_t r) {
    if (shots == 0) return {};
    if (stop.tick(sample_node_units(0, 0))) return std::unexpected(Error::interrupted());
    if (i == order.size()) {
      out.emplace_back(static_cast<unsigned __int128>(mask), shots);
      return {};
    }
    const OutcomeRule& rule = o.rules[i - o.from];
    double s[2];
    std::size_t next = r;
    int kept = -1;  // the one outcome that keeps the term, when determined
    if (rule.determined) {
      kept = (rule.parity != parity_of(static_cast<Mask>(rule.combo) & mask)) ? 1 : 0;
      s[kept] = o.norms[r];
      s[1 - kept] = o.empty;
    } else {
      next = r + 1;
      s[0] = s[1] = o.norms[next];
    }
    auto k = draw(s[0], s[1], shots);
    if (!k) return std::unexpected(std::move(k.error()));
    // A determined outcome has probability exactly 0 or 1 (or the draw was
    // refused), so the emptied child never gets shots.
    if ((kept == 1 && *k > 0) || (kept == 0 && shots - *k > 0)) {
      tarnwell::internal_error("One-term sampling: shots for an impossible outcome.");
    }
    const auto j = order[i].second;
    if (*k > 0) {
      if (auto st = run_one(o, i + 1, *k, mask, next); !st) return st;
    }
    if (shots - *k > 0) {
      if (auto st = run_one(o, i + 1, shots - *k, mask | (Mask{1} << j), next); !st) return st;
    }
    return {};
  }

  // `state` is the node's state. A child node owns its copy (`owned` points at
  // it) and hands it on instead of copying it again; the root only reads the
  // caller's state. `frame` is the node's carried pairs, if it was handed
  // any.
  Status run(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, std::size_t i, uint64_t shots,
             Mask mask, FrameRef frame) {
    if (shots == 0) return {};
    if (stop.tick(sample_node_units(state.terms.size(), state.num_qubits))) return std::unexpected(Error::interrupted());
    if (i == order.size()) {
      out.emplace_back(static_cast<unsigned __int128>(mask), shots);
      return {};
    }
    if (fast && state.terms.size() == 1 && state.terms[0].form.num_qubits == state.num_qubits) {
      frame.reset();
      return run_one(one_term(state, order, i), i, shots, mask, 0);
    }
    const auto [q, j] = order[i];
    if (carrier && !(frame && frame->carry->to > i)) {
      // The node roots a carry: kept frames give their room back, deepest
      // first, while one over every entry left would not fit.
      frame.reset();
      for (std::size_t l = i; l-- > 0 && !carrier->root_fits(state, i);) path_[l].kept.reset();
    }
    if (auto st = frame_for(carrier, state, i, frame); !st) return st;
    NodeSplit node;
    if (auto st = split(carrier, state, owned, i, q, frame.get(), node); !st) return st;
    auto k = draw(node.s0, node.s1, shots);
    if (!k) return std::unexpected(std::move(k.error()));

    // A child's frame is its parent's, built in place; a node whose shots go
    // down both outcomes keeps its own for the second child while a copy
    // fits, and otherwise builds one again afterwards from its nearest
    // ancestor that kept one, or leaves the second child to root a carry of
    // its own, whichever costs less. Leaves, and children past the carry's
    // entries, need no frame from here.
    const bool carry_on = frame && i + 1 < frame->carry->to;
    if (!carry_on) frame.reset();
    const bool visit0 = *k > 0, visit1 = shots - *k > 0;
    // The fast routes keep the measured qubit: a qubit in a basis state
    // changes no squared norm and no outcome rule, and the qubits still to
    // come keep their indices either way.
    if (visit0) {
      child(state, owned, q, 0, !visit1, node);
      if (!fast) {
        if (auto st = node.zero.discard(q); !st) return st;
      }
      FrameRef next;
      path_[i].node = &node;
      path_[i].branch = 0;
      if (carry_on) {
        if (visit1) next = carrier->room_like(*frame, pair_count(node.size[0]));
        if (next) {
          carrier->materialize(*frame, i, 0, node, *next);
          path_[i].kept = std::move(frame);
        } else {
          carrier->materialize(*frame, i, 0, node, *frame);
          next = std::move(frame);
        }
      }
      if (auto st = run(node.zero, &node.zero, i + 1, *k, mask, std::move(next)); !st) return st;
    }
    if (visit1) {
      child(state, owned, q, 1, true, node);
      if (!fast) {
        if (auto st = node.one.apply_x(q); !st) return st;
        if (auto st = node.one.discard(q); !st) return st;
      }
      FrameRef kept = std::move(path_[i].kept);
      path_[i].node = &node;
      path_[i].branch = 1;
      FrameRef next;
      if (carry_on) {
        if (!visit0 || kept) {
          next = visit0 ? std::move(kept) : std::move(frame);
          carrier->materialize(*next, i, 1, node, *next);
        } else {
          next = rebuild(i, node);
        }
      }
      if (auto st = run(node.one, &node.one, i + 1, shots - *k, mask | (Mask{1} << j), std::move(next)); !st) {
        return st;
      }
    }
    return {};
  }

  // The frame of the second child of the node at entry i, whose first
  // child's subtree took the node's frame: built again along the current
  // path from the nearest ancestor that kept its frame, where that costs
  // less than rooting a carry at the child. Empty otherwise.
  FrameRef rebuild(std::size_t i, const NodeSplit& node) {
    std::size_t from = i;
    while (from > 0 && !path_[from - 1].kept) --from;
    if (from == 0) return {};
    const PathStep& top = path_[from - 1];
    Frame& kept = *top.kept;
    if (kept.carry->to <= i + 1) return {};
    const double again = static_cast<double>(i + 2 - from) * carrier->materialize_units(kept, from - 1);
    if (again >= carrier->root_units(node.size[1], i + 1)) return {};
    FrameRef f = carrier->room_like(kept, pair_count(top.node->size[top.branch]));
    if (!f) return {};
    ++carrier->stats.rebuilt;
    carrier->materialize(kept, from - 1, top.branch, *top.node, *f);
    for (std::size_t l = from; l <= i; ++l) {
      const PathStep& p = path_[l];
      carrier->child_actions(*f, l, p.branch, *p.node);
      carrier->materialize(*f, l, p.branch, *p.node, *f);
    }
    return f;
  }
};

template <class Mask>
Status sample_with(const Order& order, const StabilizerDecomposedState& state, uint64_t shots, ChaChaRng& rng,
                   NodeNorms* trace, PairCarrier* carrier, bool fast, SampleMasks& result) {
  Sampler<Mask> sampler{order, rng, result.counts, trace, carrier, fast};
  return sampler.run(state, nullptr, 0, shots, Mask{0}, FrameRef{});
}

// measure's path: the caller's order, one qubit after the other, without
// discarding. The collapsed state is built aside and committed only when
// every qubit has been measured: a refusal leaves the caller's state as it
// was.
Result<std::vector<bool>> measure_path(StabilizerDecomposedState& state, const Order& order, ChaChaRng& rng,
                                       PairCarrier* carrier) {
  FrameRef frame;
  std::optional<StabilizerDecomposedState> current;
  std::vector<bool> outcomes;
  outcomes.reserve(order.size());
  NodeSplit node;
  StopPoll& stop = stop_poll();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const uint64_t q = order[i].first;
    if (stop.tick(sample_node_units(state.terms.size(), state.num_qubits))) {
      return std::unexpected(Error::interrupted());
    }
    // The running copy is replaced below, so the chosen child may take it over.
    const StabilizerDecomposedState& source = current ? *current : state;
    StabilizerDecomposedState* owned = current ? &*current : nullptr;
    if (auto st = frame_for(carrier, source, i, frame); !st) return std::unexpected(std::move(st.error()));
    if (auto st = split(carrier, source, owned, i, q, frame.get(), node); !st) {
      return std::unexpected(std::move(st.error()));
    }
    const double s0 = node.s0, s1 = node.s1;
    if (std::fabs(s0 + s1) < 1e-12) {
      return std::unexpected(Error::not_implemented("Measurement on a zero-norm state is not possible."));
    }

    // One draw per qubit, also when the outcome is certain; a NaN ratio gives 1.
    const double u = rng.next_double();
    const bool outcome = !(u < s0 / (s0 + s1));
    const double s = outcome ? s1 : s0;
    child(source, owned, q, outcome ? 1 : 0, true, node);
    if (frame && i + 1 < frame->carry->to) carrier->materialize(*frame, i, outcome ? 1 : 0, node, *frame);
    StabilizerDecomposedState chosen = outcome ? std::move(node.one) : std::move(node.zero);
    current = std::move(chosen);

    const double root = std::sqrt(s);
    if (std::fabs(root) < 1e-12) {
      return std::unexpected(
          Error::not_implemented("Measurement resulted in a zero-norm state, which is not physical."));
    }
    const double inv = 1.0 / root;
    current->global_factor = tarnwell::cmul(current->global_factor, Complex{inv, 0.0});
    outcomes.push_back(outcome);
  }
  state = std::move(*current);
  return outcomes;
}

}  // namespace

Result<std::vector<bool>> measure_carried(StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                          const tarnwell::Seed& seed, uint64_t budget_bytes, CarryStats* stats) {
  if (auto st = validate_qubit_indices(state.num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);
  // One path of the sampling tree: the squared norms come from carried
  // pairs as in sample, in runs of entries whose pairs fit, each run's carry
  // rooted at the state collapsed so far.
  Order order;
  order.reserve(qargs.size());
  for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
  std::optional<PairCarrier> carrier;
  if (state.terms.size() > 1 && PairCarrier::can_carry(state)) {
    carrier.emplace(order, state.num_qubits, CarryUse::Measure, budget_bytes);
  }
  auto result = measure_path(state, order, rng, carrier ? &*carrier : nullptr);
  if (stats && carrier) *stats = carrier->stats;
  return result;
}

Result<std::vector<bool>> StabilizerDecomposedState::measure(const std::vector<uint64_t>& qargs,
                                                            const tarnwell::Seed& seed) {
  return measure_carried(*this, qargs, seed);
}

Result<std::vector<bool>> StabilizerDecomposedState::measure_all(const tarnwell::Seed& seed) {
  std::vector<uint64_t> qargs;
  qargs.reserve(static_cast<std::size_t>(num_qubits));
  for (uint64_t q = 0; q < num_qubits; ++q) qargs.push_back(q);
  return measure(qargs, seed);
}

namespace {

Result<SampleMasks> sample_impl(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace, bool fast,
                                uint64_t budget_bytes, CarryStats* stats = nullptr) {
  if (auto st = validate_qubit_indices(state.num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);

  Order order;
  order.reserve(qargs.size());
  for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
  // Highest index first: discarding it never renumbers a qubit still to come.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  const std::size_t length = qargs.size();
  if (length > 128) return std::unexpected(Error::sampling_too_many_qubits());

  // A single term takes the one-term route from the root and needs no pairs.
  std::optional<PairCarrier> carrier;
  if (fast && shots > 0 && state.terms.size() > 1 && PairCarrier::can_carry(state)) {
    carrier.emplace(order, state.num_qubits, CarryUse::Sample, budget_bytes);
  }
  PairCarrier* cp = carrier ? &*carrier : nullptr;

  SampleMasks result;
  result.length = length;
  // Room for as many outcomes as can occur, up to a million, so that a long
  // run of distinct outcomes does not keep moving the list.
  uint64_t room = std::min<uint64_t>(shots, uint64_t{1} << 20);
  if (length < 20) room = std::min<uint64_t>(room, uint64_t{1} << length);
  result.counts.reserve(static_cast<std::size_t>(room));
  Status st;
  if (length <= 32) {
    st = sample_with<uint32_t>(order, state, shots, rng, trace, cp, fast, result);
  } else if (length <= 64) {
    st = sample_with<uint64_t>(order, state, shots, rng, trace, cp, fast, result);
  } else {
    st = sample_with<unsigned __int128>(order, state, shots, rng, trace, cp, fast, result);
  }
  if (stats && carrier) *stats = carrier->stats;
  if (!st) return std::unexpected(std::move(st.error()));
  return result;
}

SampleCounts to_counts(const Result<SampleMasks>& masks) {
  SampleCounts counts;
  counts.reserve(masks->counts.size());
  for (const auto& [mask, count] : masks->counts) {
    std::vector<bool> bits(masks->length);
    for (std::size_t j = 0; j < masks->length; ++j) bits[j] = ((mask >> j) & 1u) != 0;
    counts.emplace_back(std::move(bits), count);
  }
  return counts;
}

Result<SampleCounts> expanded(Result<SampleMasks> masks) {
  if (!masks) return std::unexpected(std::move(masks.error()));
  return to_counts(masks);
}

}  // namespace

Result<SampleCounts> sample_by_norms(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                     uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace) {
  return expanded(sample_impl(state, qargs, shots, seed, trace, false, 0));
}

Result<SampleCounts> sample_carried(const StabilizerDecomposedState& state, const std::vector<uint64_t>& qargs,
                                    uint64_t shots, const tarnwell::Seed& seed, NodeNorms* trace,
                                    uint64_t budget_bytes, CarryStats* stats) {
  return expanded(sample_impl(state, qargs, shots, seed, trace, true, budget_bytes, stats));
}

Result<SampleMasks> StabilizerDecomposedState::sample_masks(const std::vector<uint64_t>& qargs, uint64_t shots,
                                                            const tarnwell::Seed& seed) const {
  return sample_impl(*this, qargs, shots, seed, nullptr, true, kCarriedBudgetBytes);
}

Result<SampleCounts> StabilizerDecomposedState::sample(const std::vector<uint64_t>& qargs, uint64_t shots,
                                                       const tarnwell::Seed& seed) const {
  return expanded(sample_masks(qargs, shots, seed));
}

}  // namespace velumox
