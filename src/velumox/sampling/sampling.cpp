// Measurement and shot sampling of a decomposed state.
//
// Probabilities are squared norms of projected copies. measure collapses the
// state qubit by qubit; sample splits the shots over the two outcomes of each
// requested qubit with one binomial draw, so its cost follows the number of
// distinct outcomes, not the number of shots. Both get the squared norms of
// a node without eliminating its terms: from pair forms carried down the
// path, or, for a single term, from outcome rules read once from its form.
// Pair forms are carried reduced to one qubit per requested qubit, whatever
// the width of the state, when fewer than 64 qubits are requested out of more,
// or up to 128 where their rows take fewer words or are at most half as many
// (for measure only that, and only beyond 64 qubits), and whole otherwise.
// Every route gives the doubles the literal squared norms give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/pauli_projection.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"
#include "velumox/sampling/one_term.hpp"
#include "velumox/sampling/reduced_pair.hpp"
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

using tarnwell::cmul;
using tarnwell::InnerProductPlan;
using tarnwell::SignedPauli;

// (qubit, position in the caller's list), in processing order: highest qubit
// first for sample, the caller's order for measure.
using Order = SampleOrder;

// The terms of norm_squared, with the expressions read-out uses.
using namespace coefficient_math;

// Pair (i, j), i < j, of root terms alive at a node with path projector Pi.
// With W_i the elimination of t_i (W_i t_i = omega_i e^(i pi phi_i/4) |0...0>),
// S is the unit form with W_i Pi t_j = 2^(-k/2) S, k the number of random
// projections it went through, so
//   <t_i|Pi|t_j> = conj(omega_i e^(i pi phi_i/4)) 2^(-k/2) <0|S>.
// The node's own terms are A_i = 2^(r_i/2) Pi t_i, hence the exact
// <A_i|A_j> = 2^((r_i + r_j - k)/2) conj(...) <0|S>. Projecting the pair onto
// Z_q of the path is projecting S onto P = W_i Z_q W_i^dagger. A zero pair
// stays zero below. A reduced pair (reduced_pair.hpp) carries the D-qubit
// form V in place of S, with <0|S> read from <0|V> and the pair's shifts.
struct PairSlot {
  bool nonzero = false;
  uint32_t k = 0;
  std::size_t root = 0;  // the pair's index at the root
  ChFormState form;
};

struct Frame {
  std::vector<std::size_t> alive;  // root indices, in order
  std::vector<uint32_t> r;         // random projections each alive term went through
  std::vector<PairSlot> pairs;     // (a, b), a < b positions in `alive`, row by row
  // The action of the node's projection on each pair, read for the norms and
  // reused when a child's frame is built.
  std::vector<tarnwell::PauliAction> acts;
  std::vector<tarnwell::BitVector> us;
};

constexpr std::size_t kNpos = ~std::size_t{0};

std::size_t tri(std::size_t a, std::size_t b, std::size_t m) { return a * m - a * (a + 1) / 2 + (b - a - 1); }
std::size_t pair_count(std::size_t m) { return m < 2 ? 0 : m * (m - 1) / 2; }

// The frames of one call, within its share of the memory budget. A path
// needs one frame: a child's frame is built in place of its parent's. Only a
// node whose shots go down both outcomes keeps its own until its second child
// is built, and hands its first child a copy in a frame of its own. Released
// frames keep their storage for the next copy.
class FramePool {
 public:
  // `pair_bytes`: one pair's share of a frame; `fixed`: the rest of a frame.
  void set_limit(long double limit, long double pair_bytes, long double fixed) {
    limit_ = limit;
    pair_bytes_ = pair_bytes;
    fixed_ = fixed;
  }
  // A frame with room for `pairs` pairs, or null when it does not fit.
  Frame* acquire(std::size_t pairs) {
    std::size_t best = free_.size();
    for (std::size_t k = 0; k < free_.size(); ++k) {
      if (best == free_.size() || free_[k]->pairs.size() > free_[best]->pairs.size()) best = k;
    }
    Frame* f = nullptr;
    if (best < free_.size()) {
      f = free_[best];
      const std::size_t have = f->pairs.size();
      const long double growth = pairs > have ? (pairs - have) * pair_bytes_ : 0.0L;
      if (held_ + growth > limit_) return nullptr;
      held_ += growth;
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
    } else {
      const long double cost = pairs * pair_bytes_ + fixed_;
      if (held_ + cost > limit_) return nullptr;
      held_ += cost;
      frames_.push_back(std::make_unique<Frame>());
      f = frames_.back().get();
    }
    if (f->pairs.size() < pairs) f->pairs.resize(pairs);
    ++in_use_;
    peak_in_use_ = std::max(peak_in_use_, in_use_);
    return f;
  }
  void release(Frame* f) {
    free_.push_back(f);
    --in_use_;
  }
  // Gives the storage of the free frames back.
  void drop_free() {
    for (Frame* f : free_) {
      held_ -= f->pairs.size() * pair_bytes_ + fixed_;
      std::erase_if(frames_, [f](const std::unique_ptr<Frame>& p) { return p.get() == f; });
    }
    free_.clear();
  }
  std::size_t peak_in_use() const { return peak_in_use_; }

 private:
  std::vector<std::unique_ptr<Frame>> frames_;
  std::vector<Frame*> free_;
  long double limit_ = 0.0L, pair_bytes_ = 0.0L, fixed_ = 0.0L, held_ = 0.0L;
  std::size_t in_use_ = 0, peak_in_use_ = 0;
};

// Everything fixed at the root. Of the elimination W_i of a root term only
// its phase is read below the root; full pair forms meet P = W_i Z_q W_i^dagger
// for each requested qubit q.
struct Carry {
  std::vector<uint8_t> left_phase;               // [root term]
  std::vector<std::vector<SignedPauli>> paulis;  // full forms: [root term][position in order]
  // Reduced pairs (reduced_pair.hpp): their forms have one qubit per entry of
  // the order, and each pair has projectors and shifts of its own.
  struct Shift {
    uint8_t phase = 0;
    int64_t h = 0;
  };
  bool reduced = false;
  std::vector<Shift> shifts;                     // [root pair]
  std::vector<NarrowPauli> narrow;               // [position in order * pairs + root pair]
  FramePool frames;
  Frame* root = nullptr;                         // from `frames`, filled by fill_root
  tarnwell::BitVector u;
};

// Both children of a node: their squared norms and, once built, the node's
// state projected onto outcome 0 and 1 of qubit q (PairNorms::split and
// PairNorms::child).
struct NodeSplit {
  StabilizerDecomposedState zero, one;
  bool built[2] = {false, false};
  double s0 = 0.0, s1 = 0.0;
  std::vector<int> outcomes;       // per node term: outcome 0 or 1 for certain, or -1
  std::vector<std::size_t> pos[2];  // per node term: its position in child b, or npos
  std::size_t size[2] = {0, 0};     // terms of child b
};

// exact_to_complex(phase, h) for the small h that pairs meet again and again,
// each computed once by that same function.
class ExactValues {
 public:
  Complex get(uint8_t phase, int64_t h) {
    if (h < 0 || h >= kKept) return tarnwell::exact_to_complex(static_cast<double>(phase), static_cast<double>(h));
    // The table is made on first use: a call that never reads a pair (a
    // state of one term, a measurement of a few microseconds) would spend
    // most of its time clearing it.
    if (kept_.empty()) kept_.resize(8 * kKept);
    Slot& x = kept_[static_cast<std::size_t>((phase & 7) * kKept + h)];
    if (!x.set) x = {tarnwell::exact_to_complex(static_cast<double>(phase), static_cast<double>(h)), true};
    return x.value;
  }
  // pair_weight(a, b) through the kept values.
  Complex pair_weight(const Coefficient& a, const Coefficient& b) {
    if (!a.nonzero || !b.nonzero) return {0.0, 0.0};
    return get(static_cast<uint8_t>((b.phase + 8 - a.phase) & 7), add_wrapping(a.exponent, b.exponent));
  }

 private:
  static constexpr int64_t kKept = 256;
  struct Slot {
    Complex value;
    bool set = false;
  };
  std::vector<Slot> kept_;  // [phase * kKept + h]
};

// The split of one node (with its pair frame, if any) and the building of a
// child's frame; kept for one whole sample or measure call.
struct PairNorms {
  explicit PairNorms(Carry* c) : carry(c) {}

  Carry* carry;  // may stay null when no frame is ever passed
  ExactValues exact;
  std::vector<Coefficient> child_coefficients;  // the node's terms' coefficients in a child

  // The squared norms of both children from the node's frame `f`.
  // outcomes[a]: the node's term a has outcome 0 or 1 for certain, or -1.
  // pos[b][a]: position of term a in child b, or npos when it is dropped.
  // `state` is the node's state: term a keeps its form's omega in both
  // children, and its coefficient takes one more factor 1/sqrt2 there when
  // its outcome is random, as project_unnormalized would leave it.
  void carried_norms(Frame& f, std::size_t i, const std::vector<int>& outcomes,
                     const std::vector<std::size_t> (&pos)[2], const StabilizerDecomposedState& state, double& s0,
                     double& s1) {
    Carry& c = *carry;
    child_coefficients.clear();
    for (std::size_t a = 0; a < state.terms.size(); ++a) {
      const Coefficient& k = state.terms[a].coefficient;
      child_coefficients.push_back(outcomes[a] < 0 ? k.scaled(1) : k);
    }
    const std::size_t m = f.alive.size();
    size_actions(f);
    double sum[2] = {0.0, 0.0};
    for (std::size_t a = 0; a < m; ++a) {
      const uint8_t left_phase = c.left_phase[f.alive[a]];
      for (int b = 0; b < 2; ++b) {
        if (pos[b][a] == kNpos) continue;
        sum[b] += self_overlap(state.terms[a].form).re * squared_modulus(child_coefficients[a]);
      }
      for (std::size_t bb = a + 1; bb < m; ++bb) {
        const bool live0 = pos[0][a] != kNpos && pos[0][bb] != kNpos;
        const bool live1 = pos[1][a] != kNpos && pos[1][bb] != kNpos;
        if (!live0 && !live1) continue;
        const std::size_t idx = tri(a, bb, m);
        const PairSlot& src = f.pairs[idx];
        // The forms lie apart on the heap and a frame outgrows the caches:
        // fetch the next pair's rows while this one is read.
        if (bb + 1 < m) tarnwell::prefetch(f.pairs[idx + 1].form);
        tarnwell::ZeroOverlap x[2];
        int64_t h_shift = 0;
        if (src.nonzero) {
          uint8_t phase_shift = 0;
          if (c.reduced) {
            const Carry::Shift& sh = c.shifts[src.root];
            phase_shift = sh.phase;
            h_shift = sh.h;
          }
          act(f, i, a, idx);
          tarnwell::projected_zero_overlaps(src.form, f.acts[idx], f.us[idx], x);
          for (tarnwell::ZeroOverlap& e : x) e.phase = static_cast<uint8_t>((e.phase + phase_shift) & 7);
        }
        for (int b = 0; b < 2; ++b) {
          if (!(b == 0 ? live0 : live1)) continue;
          // <A_i|A_j> = conj(omega_i e^(i pi phi_i/4)) 2^((r_i + r_j - k)/2) <0|Pi_b S>.
          Complex cv{0.0, 0.0};
          if (x[b].nonzero) {
            const uint32_t ra = f.r[a] + (outcomes[a] < 0 ? 1u : 0u);
            const uint32_t rb = f.r[bb] + (outcomes[bb] < 0 ? 1u : 0u);
            const int64_t h = static_cast<int64_t>(x[b].h) + h_shift + static_cast<int64_t>(src.k) -
                              static_cast<int64_t>(ra) - static_cast<int64_t>(rb);
            if (h < 0) tarnwell::internal_error("Carried sampling: overlap above one.");
            const uint8_t diff = static_cast<uint8_t>((x[b].phase + 8 - left_phase) & 7);
            cv = exact.get(diff, h);
          }
          const Complex w = cmul(tarnwell::conj(state.terms[a].form.omega), state.terms[bb].form.omega);
          const Complex y = cmul(w, cv);
          sum[b] += 2.0 * real_of_product(y, exact.pair_weight(child_coefficients[a], child_coefficients[bb]));
        }
      }
    }
    s0 = abs_squared(state.global_factor) * sum[0];
    s1 = abs_squared(state.global_factor) * sum[1];
  }

  // Room for the actions of every pair of `f`.
  void size_actions(Frame& f) const {
    const std::size_t np = pair_count(f.alive.size());
    if (f.acts.size() < np) f.acts.resize(np);
    if (f.us.size() < np) f.us.resize(np, tarnwell::BitVector(carry->u.size()));
  }

  // The action of entry i's projection on pair idx of `f`, whose left term
  // is at position a.
  void act(Frame& f, std::size_t i, std::size_t a, std::size_t idx) const {
    const Carry& c = *carry;
    const PairSlot& src = f.pairs[idx];
    if (c.reduced) {
      const NarrowPauli& np = c.narrow[i * c.shifts.size() + src.root];
      f.acts[idx] = tarnwell::pauli_action(src.form, np.x, np.z, np.e, f.us[idx]);
    } else {
      f.acts[idx] = tarnwell::pauli_action(src.form, c.paulis[f.alive[a]][i], f.us[idx]);
    }
  }

  // The actions materialize() reads to build child b's frame from `f`, the
  // frame at entry i, when carried_norms() has not read them.
  void child_actions(Frame& f, std::size_t i, const std::vector<std::size_t>& pos) const {
    const std::size_t m = f.alive.size();
    size_actions(f);
    for (std::size_t a = 0; a < m; ++a) {
      if (pos[a] == kNpos) continue;
      for (std::size_t bb = a + 1; bb < m; ++bb) {
        const std::size_t idx = tri(a, bb, m);
        if (pos[bb] == kNpos || !f.pairs[idx].nonzero) continue;
        if (bb + 1 < m) tarnwell::prefetch(f.pairs[idx + 1].form);
        act(f, i, a, idx);
      }
    }
  }

  // Child b's frame from the node's frame `f`, into `out`: a copy, or, when
  // `out` is `f`, in place (every pair moves to an index no higher than its
  // own, and the actions stay where they are).
  void materialize(Frame& f, int b, const std::vector<int>& outcomes, const std::vector<std::size_t>& pos,
                   Frame& out) {
    const bool in_place = &f == &out;
    const std::size_t m = f.alive.size();
    if (!in_place) {
      out.alive.resize(m);
      out.r.resize(m);
    }
    std::size_t mb = 0;
    for (std::size_t a = 0; a < m; ++a) {
      if (pos[a] == kNpos) continue;
      out.alive[mb] = f.alive[a];
      out.r[mb] = f.r[a] + (outcomes[a] < 0 ? 1u : 0u);
      ++mb;
    }
    out.alive.resize(mb);
    out.r.resize(mb);
    const std::size_t np = pair_count(mb);
    if (out.pairs.size() < np) out.pairs.resize(np);
    for (std::size_t a = 0; a < m; ++a) {
      if (pos[a] == kNpos) continue;
      for (std::size_t bb = a + 1; bb < m; ++bb) {
        if (pos[bb] == kNpos) continue;
        const std::size_t idx = tri(a, bb, m);
        PairSlot& src = f.pairs[idx];
        PairSlot& dst = out.pairs[tri(pos[a], pos[bb], mb)];
        if (bb + 1 < m) tarnwell::prefetch(f.pairs[idx + 1].form);
        const tarnwell::PauliAction& act = f.acts[idx];
        if (!src.nonzero || (!act.random && act.minus_one != (b == 1))) {
          dst.nonzero = false;
          continue;
        }
        if (&dst != &src) {
          if (in_place) {
            std::swap(dst.form, src.form);
          } else {
            dst.form = src.form;
          }
          dst.k = src.k;
          dst.root = src.root;
        }
        dst.nonzero = true;
        if (act.random) {
          if (auto st = tarnwell::apply_random_projection(dst.form, act, f.us[idx], b == 1); !st) {
            tarnwell::internal_error("Carried sampling: resolution failed.");
          }
          ++dst.k;
        }
      }
    }
  }

  // The squared norms of both children of the node `state`. With a frame
  // they come from the carried pairs and the children's states are left
  // for child() to build, only for the children visited; without one both
  // are built here and their norm_squared taken. `owned` may be the node's
  // state itself, which a child then takes over.
  Status split(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, std::size_t i,
               uint64_t q, Frame* frame, NodeSplit& out) {
    out.built[0] = out.built[1] = false;
    if (frame) {
      if (state.terms.size() != frame->alive.size()) {
        tarnwell::internal_error("Carried sampling: terms and pairs disagree.");
      }
      // Which terms survive in each child, and where.
      out.outcomes.clear();
      out.outcomes.reserve(state.terms.size());
      std::size_t next[2] = {0, 0};
      for (int b = 0; b < 2; ++b) out.pos[b].assign(state.terms.size(), kNpos);
      for (std::size_t a = 0; a < state.terms.size(); ++a) {
        const auto det = state.terms[a].form.deterministic_outcome(q);
        if (!det) tarnwell::internal_error("Carried sampling: projection check failed.");
        out.outcomes.push_back(det->has_value() ? (**det ? 1 : 0) : -1);
        for (int b = 0; b < 2; ++b) {
          if (out.outcomes[a] < 0 || out.outcomes[a] == b) out.pos[b][a] = next[b]++;
        }
      }
      out.size[0] = next[0];
      out.size[1] = next[1];
      carried_norms(*frame, i, out.outcomes, out.pos, state, out.s0, out.s1);
      return {};
    }

    child(state, owned, q, 0, false, out);
    child(state, owned, q, 1, true, out);
    auto n0 = out.zero.norm_squared();
    if (!n0) return std::unexpected(std::move(n0.error()));
    auto n1 = out.one.norm_squared();
    if (!n1) return std::unexpected(std::move(n1.error()));
    out.s0 = *n0;
    out.s1 = *n1;
    return {};
  }

  // Child b of the node `state` into out.zero or out.one, once. `last`: the
  // node's state is not read again, so an owned one may be taken over.
  static void child(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, uint64_t q, int b,
                    bool last, NodeSplit& out) {
    if (out.built[b]) return;
    StabilizerDecomposedState& dst = b ? out.one : out.zero;
    if (owned && last) {
      dst = std::move(*owned);
    } else {
      dst = state;
    }
    out.built[b] = true;
    // Cannot fail for a qubit of the state: the caller checked the list.
    if (!dst.project_unnormalized(q, b == 1)) {
      tarnwell::internal_error("internal error: entered unreachable code: Both projections failed in sampling.");
    }
  }
};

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

bool fill_root(const StabilizerDecomposedState& state, const Order& order, Carry& c, Frame& out);

template <class Mask>
struct Sampler {
  const StabilizerDecomposedState& root_state;
  const Order& order;
  ChaChaRng& rng;
  std::vector<std::pair<unsigned __int128, uint64_t>>& out;
  NodeNorms* trace = nullptr;
  Carry* carry = nullptr;
  bool fast = true;  // outcome rules and kept qubits; off: the literal route
  BinomialSampler binomials{};
  StopPoll& stop = stop_poll();  // taken once: nodes can be many and cheap
  PairNorms pairs{carry};
  CarryStats stats{};
  // The nodes of the current path above the running one: the child taken at
  // each, and the node's own frame while it keeps it for its second child.
  struct PathStep {
    const NodeSplit* node = nullptr;
    Frame* kept = nullptr;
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
  // caller's state. `frame` is the node's carried pairs, if any.
  Status run(const StabilizerDecomposedState& state, StabilizerDecomposedState* owned, std::size_t i, uint64_t shots,
             Mask mask, Frame* frame) {
    if (shots == 0) return {};
    if (stop.tick(sample_node_units(state.terms.size(), state.num_qubits))) return std::unexpected(Error::interrupted());
    if (i == order.size()) {
      out.emplace_back(static_cast<unsigned __int128>(mask), shots);
      return {};
    }
    if (fast && state.terms.size() == 1 && state.terms[0].form.num_qubits == state.num_qubits) {
      return run_one(one_term(state, order, i), i, shots, mask, 0);
    }
    const auto [q, j] = order[i];

    const bool carried = frame != nullptr && carry != nullptr;
    NodeSplit node;
    if (!carried) frame = nullptr;
    if (auto st = pairs.split(state, owned, i, q, frame, node); !st) return st;
    StabilizerDecomposedState& zero = node.zero;
    StabilizerDecomposedState& one = node.one;
    const std::vector<int>& outcomes = node.outcomes;
    const std::vector<std::size_t>(&pos)[2] = node.pos;
    const double s0 = node.s0, s1 = node.s1;
    auto k = draw(s0, s1, shots);
    if (!k) return std::unexpected(std::move(k.error()));

    // Leaves need no frame. A child's frame is its parent's, rebuilt in
    // place; a node whose shots go down both outcomes keeps its own for the
    // second child while a copy fits, and otherwise builds it again
    // afterwards from its nearest ancestor that kept one.
    const bool carry_on = carried && i + 1 < order.size();
    const bool visit0 = *k > 0, visit1 = shots - *k > 0;
    bool kept = false;
    // The fast routes keep the measured qubit: a qubit in a basis state
    // changes no squared norm and no outcome rule, and the qubits still to
    // come keep their indices either way.
    if (visit0) {
      PairNorms::child(state, owned, q, 0, !visit1, node);
      if (!fast) {
        if (auto st = zero.discard(q); !st) return st;
      }
      Frame* child = carry_on ? frame : nullptr;
      Frame* copy = carry_on && visit1 ? carry->frames.acquire(pair_count(node.size[0])) : nullptr;
      if (copy) child = copy;
      kept = copy != nullptr;
      if (child) pairs.materialize(*frame, 0, outcomes, pos[0], *child);
      path_[i] = {&node, kept ? frame : nullptr, 0};
      auto st = run(zero, &zero, i + 1, *k, mask, child);
      if (copy) carry->frames.release(copy);
      if (!st) return st;
    }
    if (visit1) {
      PairNorms::child(state, owned, q, 1, true, node);
      if (!fast) {
        if (auto st = one.apply_x(q); !st) return st;
        if (auto st = one.discard(q); !st) return st;
      }
      path_[i] = {&node, nullptr, 1};
      if (carry_on) {
        if (visit0 && !kept) {
          if (auto st = rebuild(i, *frame); !st) return st;
        }
        pairs.materialize(*frame, 1, outcomes, pos[1], *frame);
      }
      if (auto st = run(one, &one, i + 1, shots - *k, mask | (Mask{1} << j), carry_on ? frame : nullptr); !st) {
        return st;
      }
    }
    return {};
  }

  // The frame of the node at entry i, whose first child's subtree has used
  // it, built again into `f` along the current path: from the nearest
  // ancestor that kept its frame, or else from the root's forms.
  Status rebuild(std::size_t i, Frame& f) {
    ++stats.rebuilt;
    std::size_t from = i;
    while (from > 0 && path_[from - 1].kept == nullptr) --from;
    if (from == 0) {
      // With no ancestor keeping a frame, `f` is the root's own frame: only
      // a kept node hands out another. Its building storage takes the place
      // of the free frames.
      ++stats.rebuilt_from_root;
      carry->frames.drop_free();
      if (!fill_root(root_state, order, *carry, f)) {
        if (stop.stopped()) return std::unexpected(Error::interrupted());
        tarnwell::internal_error("Carried sampling: the root's pairs could not be built again.");
      }
    } else {
      const PathStep& p = path_[from - 1];
      pairs.materialize(*p.kept, p.branch, p.node->outcomes, p.node->pos[p.branch], f);
    }
    for (std::size_t l = from; l <= i; ++l) {
      const PathStep& p = path_[l];
      pairs.child_actions(f, l, p.node->pos[p.branch]);
      if (l < i) pairs.materialize(f, p.branch, p.node->outcomes, p.node->pos[p.branch], f);
    }
    return {};
  }
};

template <class Mask>
Status sample_with(const StabilizerDecomposedState& state, const Order& order, uint64_t shots, ChaChaRng& rng,
                   NodeNorms* trace, Carry* carry, bool fast, SampleMasks& result, CarryStats* stats) {
  Sampler<Mask> sampler{state, order, rng, result.counts, trace, carry, fast};
  auto st = sampler.run(state, nullptr, 0, shots, Mask{0}, carry ? carry->root : nullptr);
  if (stats) {
    stats->rebuilt = sampler.stats.rebuilt;
    stats->rebuilt_from_root = sampler.stats.rebuilt_from_root;
    stats->carried = carry != nullptr;
    stats->peak_frames = carry ? carry->frames.peak_in_use() : 0;
  }
  return st;
}

// Bytes of a Pauli on n qubits (two bit vectors with their bookkeeping).
long double pauli_bytes(uint64_t n) { return 2.0L * ((n + 63) / 64) * 8 + 64; }

// The root's frame into `out`: every pair (i, j), i < j, starts as W_i t_j,
// with what the frames below read of the root (the left phases, and the
// projectors of full forms or the reduced pairs' projectors and shifts).
// False when a step fails (not expected) or the call was told to stop.
bool fill_root(const StabilizerDecomposedState& state, const Order& order, Carry& c, Frame& out) {
  const std::size_t L = state.terms.size();
  const uint64_t n = state.num_qubits;
  const std::size_t D = order.size();
  out.alive.resize(L);
  out.r.assign(L, 0);
  for (std::size_t i = 0; i < L; ++i) out.alive[i] = i;
  if (out.pairs.size() < pair_count(L)) out.pairs.resize(pair_count(L));
  std::vector<SignedPauli> row;  // reduced pairs: the projectors of the current left term
  ChFormState wide;
  PairReducer reducer;
  // The last term is a left term of no pair.
  for (std::size_t i = 0; i + 1 < L; ++i) {
    const InnerProductPlan plan(state.terms[i].form);
    c.left_phase[i] = plan.left_phase();
    std::vector<SignedPauli>& paulis = c.reduced ? row : c.paulis[i];
    paulis.clear();
    paulis.reserve(D);
    for (const auto& [q, pos] : order) paulis.push_back(SignedPauli::z_on(n, q));
    tarnwell::conjugate_all_by_steps(paulis, plan.steps());
    for (std::size_t j = i + 1; j < L; ++j) {
      if (stop_poll().tick(overlap_units(n))) return false;  // the sampler's first poll then stops too
      const std::size_t idx = tri(i, j, L);
      PairSlot& slot = out.pairs[idx];
      ChFormState& form = c.reduced ? wide : slot.form;
      form = state.terms[j].form;
      if (auto st = plan.replay(form); !st) return false;
      slot.nonzero = true;
      slot.k = 0;
      slot.root = idx;
      if (!c.reduced) continue;
      auto rp = reducer.reduce(form, paulis);
      if (!rp) return false;
      slot.form = std::move(rp->form);
      slot.nonzero = !rp->zero;
      for (std::size_t l = 0; l < D; ++l) c.narrow[l * c.shifts.size() + idx] = reducer.paulis()[l];
      c.shifts[idx] = {rp->phase_shift, rp->h_shift};
    }
  }
  return true;
}

// Whether pairs carried reduced to D of n qubits (at most 128) take rows of
// fewer words, or at most half as many rows: only then does what a node
// saves on every pair repay the reduction on one path.
bool reduction_pays(uint64_t n, std::size_t D) {
  const uint64_t d = D;
  return d < n && d <= 128 && ((d + 63) / 64 < (n + 63) / 64 || 2 * d <= n);
}

// What the carried route keeps for a call, with the root's frame, its pairs
// reduced when `reduced` and whole otherwise. nullopt when the state's shape
// is unusual or the root's frame does not fit (then every node uses squared
// norms).
std::optional<Carry> build_carry(const StabilizerDecomposedState& state, const Order& order, uint64_t budget,
                                 bool reduced, CarryStats* stats = nullptr) {
  const std::size_t L = state.terms.size();
  const uint64_t n = state.num_qubits;
  if (n == 0) return std::nullopt;
  for (const auto& t : state.terms) {
    if (t.form.num_qubits != n) return std::nullopt;
  }
  const std::size_t D = order.size();
  if (reduced && !(D < n && D <= 128)) tarnwell::internal_error("Carried sampling: no reduction to that size.");
  const uint64_t m = reduced ? D : n;  // qubits of a carried form
  const uint64_t words = (m + 63) / 64;
  // One pair: its form (G, F, M, v, s, gamma and the bookkeeping of their
  // vectors) and the projection's action with its basis string.
  const long double pair_bytes = tarnwell::ch_form_bytes(static_cast<double>(m)) + sizeof(PairSlot) + 8 * 32 +
                                 sizeof(tarnwell::PauliAction) + sizeof(tarnwell::BitVector) + words * 8 + 32;
  const long double frame_fixed = L * 16.0L + 64;
  const long double pairs = pair_count(L);
  // Kept for the whole call: each term's left phase and, for full forms, its
  // projectors; for reduced pairs each pair's shifts and projectors. Alive
  // while the root is built: one elimination at a time and, for reduced
  // pairs, one row's projectors, one full pair form and the reduction's
  // working storage.
  const long double kept =
      static_cast<long double>(L) * (1 + (reduced ? 0.0L : D * pauli_bytes(n))) +
      (reduced ? pairs * (sizeof(Carry::Shift) + D * sizeof(NarrowPauli)) : 0.0L);
  const long double building =
      plan_bytes(static_cast<double>(n)) +
      (reduced ? D * pauli_bytes(n) + tarnwell::ch_form_bytes(static_cast<double>(n)) +
                     PairReducer::scratch_bytes(static_cast<double>(n), static_cast<double>(D))
               : 0.0L);
  const long double frame = pairs * pair_bytes + frame_fixed;
  if (stats) {
    stats->least_budget = static_cast<uint64_t>(std::ceil(kept + building + frame));
    stats->root_frame_bytes = static_cast<uint64_t>(frame);
  }
  if (kept + building + frame > static_cast<long double>(budget)) return std::nullopt;

  Carry c;
  // Frames take what the kept data leave; the root's building storage is
  // gone before a second frame is made.
  c.frames.set_limit(static_cast<long double>(budget) - kept, pair_bytes, frame_fixed);
  c.u = tarnwell::BitVector(m);
  c.reduced = reduced;
  c.left_phase.assign(L, 0);
  if (reduced) {
    c.shifts.resize(static_cast<std::size_t>(pairs));
    c.narrow.resize(D * c.shifts.size());
  } else {
    c.paulis.resize(L);
  }
  c.root = c.frames.acquire(static_cast<std::size_t>(pairs));
  if (c.root == nullptr || !fill_root(state, order, c, *c.root)) return std::nullopt;
  return c;
}

}  // namespace

Result<std::vector<bool>> StabilizerDecomposedState::measure(const std::vector<uint64_t>& qargs,
                                                            const tarnwell::Seed& seed) {
  if (auto st = validate_qubit_indices(num_qubits, qargs); !st) return std::unexpected(std::move(st.error()));
  ChaChaRng rng = ChaChaRng::from_seed(seed);

  // One path of the sampling tree, in the caller's order and without
  // discarding: the squared norms come from carried pairs when their frame
  // fits, as in sample. Full pair forms cost a copy and a resolution of
  // n-qubit rows per pair and level of the path, reduced ones a reduction per
  // pair at the root: up to 64 qubits the two cost about the same for few
  // measured qubits and reducing loses for many; beyond, reducing wins where
  // it pays on one path.
  Order order;
  order.reserve(qargs.size());
  for (std::size_t j = 0; j < qargs.size(); ++j) order.emplace_back(qargs[j], j);
  std::optional<Carry> carry;
  const bool reduce = num_qubits > 64 && reduction_pays(num_qubits, qargs.size());
  if (terms.size() > 1) carry = build_carry(*this, order, kCarriedBudgetBytes, reduce);
  Frame* frame = carry ? carry->root : nullptr;
  PairNorms pairs{carry ? &*carry : nullptr};

  // The collapsed state is built aside and committed only when every qubit
  // has been measured: a refusal leaves the caller's state as it was.
  std::optional<StabilizerDecomposedState> current;
  std::vector<bool> outcomes;
  outcomes.reserve(qargs.size());
  NodeSplit node;
  StopPoll& stop = stop_poll();
  for (std::size_t i = 0; i < qargs.size(); ++i) {
    const uint64_t q = qargs[i];
    if (stop.tick(sample_node_units(terms.size(), num_qubits))) return std::unexpected(Error::interrupted());
    // The running copy is replaced below, so the chosen child may take it over.
    const StabilizerDecomposedState& source = current ? *current : *this;
    StabilizerDecomposedState* owned = current ? &*current : nullptr;
    if (auto st = pairs.split(source, owned, i, q, frame, node); !st) return std::unexpected(std::move(st.error()));
    const double s0 = node.s0, s1 = node.s1;
    if (std::fabs(s0 + s1) < 1e-12) {
      return std::unexpected(Error::not_implemented("Measurement on a zero-norm state is not possible."));
    }

    // One draw per qubit, also when the outcome is certain; a NaN ratio gives 1.
    const double u = rng.next_double();
    const bool outcome = !(u < s0 / (s0 + s1));
    const double s = outcome ? s1 : s0;
    PairNorms::child(source, owned, q, outcome ? 1 : 0, true, node);
    if (frame && i + 1 < qargs.size()) {
      pairs.materialize(*frame, outcome ? 1 : 0, node.outcomes, node.pos[outcome ? 1 : 0], *frame);
    }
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
  *this = std::move(*current);
  return outcomes;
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

  std::optional<Carry> carry;
  // A single term takes the one-term route from the root and needs no pairs.
  // Below 64 requested qubits, reduced pairs take one word a row: the paths
  // of many shots repay their reduction whatever n.
  if (fast && shots > 0 && state.terms.size() > 1) {
    const uint64_t n = state.num_qubits;
    const bool reduce = (length < 64 && length < n) || reduction_pays(n, length);
    carry = build_carry(state, order, budget_bytes, reduce, stats);
  }
  Carry* cp = carry ? &*carry : nullptr;

  SampleMasks result;
  result.length = length;
  // Room for as many outcomes as can occur, up to a million, so that a long
  // run of distinct outcomes does not keep moving the list.
  uint64_t room = std::min<uint64_t>(shots, uint64_t{1} << 20);
  if (length < 20) room = std::min<uint64_t>(room, uint64_t{1} << length);
  result.counts.reserve(static_cast<std::size_t>(room));
  Status st;
  if (length <= 32) {
    st = sample_with<uint32_t>(state, order, shots, rng, trace, cp, fast, result, stats);
  } else if (length <= 64) {
    st = sample_with<uint64_t>(state, order, shots, rng, trace, cp, fast, result, stats);
  } else {
    st = sample_with<unsigned __int128>(state, order, shots, rng, trace, cp, fast, result, stats);
  }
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
