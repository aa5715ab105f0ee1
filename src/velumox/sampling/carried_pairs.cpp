#include "velumox/sampling/carried_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnwell/core/complex.hpp"
#include "tarnwell/core/memory.hpp"
#include "velumox/sampling/reduced_pair.hpp"
#include "velumox/state/coefficient_math.hpp"
#include "velumox/state/memory.hpp"
#include "velumox/stop.hpp"

namespace velumox {

namespace {

using tarnwell::cmul;
using tarnwell::InnerProductPlan;
using tarnwell::SignedPauli;
using tarnwell::words_for;
using namespace coefficient_math;

std::size_t tri(std::size_t a, std::size_t b, std::size_t m) { return a * m - a * (a + 1) / 2 + (b - a - 1); }

// Bytes of a Pauli on n qubits (two bit vectors with their bookkeeping).
double pauli_bytes(uint64_t n) { return 2.0 * static_cast<double>(words_for(n)) * 8.0 + 64.0; }

// Whether pairs carried reduced to D of n qubits (at most 128) take rows of
// fewer words, or at most half as many rows: only then does what a node
// saves on every pair repay the reduction on one path.
bool reduction_pays(uint64_t n, std::size_t D) {
  const uint64_t d = D;
  return d < n && d <= 128 && (words_for(d) < words_for(n) || 2 * d <= n);
}

// How many pairs ahead a pass over a frame fetches.
constexpr std::size_t kAhead = 4;

// v resized to n elements, allocated to exactly n where it grows: the budget
// counts what a frame asks for, not what growth by doubling would take. What
// it held is not kept.
template <class T>
void fit(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) {
    std::vector<T> exact;
    exact.reserve(n);
    v.swap(exact);
  }
  v.resize(n);
}

// Bytes of a frame of `pairs` pairs of `terms` terms: each pair's head,
// slot, action and basis string, and each term's place.
double frame_bytes(std::size_t slot_words, std::size_t words, double pairs, double terms) {
  return sizeof(Frame) + 6 * tarnwell::kAllocationOverhead + terms * (sizeof(std::size_t) + sizeof(uint32_t)) +
         pairs * (8.0 * static_cast<double>(slot_words + words) + sizeof(PairHead) + sizeof(tarnwell::PauliAction));
}

}  // namespace

// exact_to_complex(phase, h) for the small h that pairs meet again and again,
// each computed once by that same function.
class PairCarrier::ExactValues {
 public:
  Complex get(uint8_t phase, int64_t h) {
    if (h < 0 || h >= kKept) return tarnwell::exact_to_complex(static_cast<double>(phase), static_cast<double>(h));
    // The table is made on first use: a call that never reads a pair would
    // spend most of its time clearing it.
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

FrameRef& FrameRef::operator=(FrameRef&& o) noexcept {
  if (this != &o) {
    reset();
    carrier_ = o.carrier_;
    frame_ = std::exchange(o.frame_, nullptr);
  }
  return *this;
}

void FrameRef::reset() {
  if (frame_) carrier_->release(std::exchange(frame_, nullptr));
}

// What a carry over entries [from, to) of a node's terms takes.
struct PairCarrier::Shape {
  std::size_t from = 0, to = 0;
  bool reduced = false;
  uint64_t qubits = 0;
  std::size_t words = 0, slot_words = 0;
  double carry = 0.0, frame = 0.0, building = 0.0;
  double total() const { return carry + frame + building; }
};

PairCarrier::PairCarrier(const Order& order, uint64_t num_qubits, CarryUse use, uint64_t budget_bytes)
    : order_(order),
      use_(use),
      n_(num_qubits),
      limit_(static_cast<double>(budget_bytes)),
      exact_(std::make_unique<ExactValues>()) {}

PairCarrier::~PairCarrier() = default;

bool PairCarrier::can_carry(const StabilizerDecomposedState& state) {
  if (state.num_qubits == 0) return false;
  for (const auto& t : state.terms) {
    if (t.form.num_qubits != state.num_qubits) return false;
  }
  return true;
}

bool PairCarrier::reduces(std::size_t levels) const {
  // Below 64 entries, reduced pairs take one word a row: sample's paths of
  // many shots repay their reduction whatever n. measure's one path repays
  // it only beyond 64 qubits, where the rows of whole forms take more words.
  if (use_ == CarryUse::Sample) return (levels < 64 && levels < n_) || reduction_pays(n_, levels);
  return n_ > 64 && reduction_pays(n_, levels);
}

PairCarrier::Shape PairCarrier::shape(std::size_t terms, std::size_t from, std::size_t to) const {
  Shape s;
  s.from = from;
  s.to = to;
  const std::size_t levels = to - from;
  s.reduced = reduces(levels);
  s.qubits = s.reduced ? levels : n_;
  s.words = words_for(s.qubits);
  s.slot_words = Carry::slot_words_for(s.words, levels);
  const double pairs = static_cast<double>(pair_count(terms));
  const double L = static_cast<double>(terms);
  const double n = static_cast<double>(n_);
  // Kept while frames of it live: the left phases and the reduced pairs'
  // shifts; then one frame. Alive while the root is built: one elimination,
  // one row's projectors (also held a qubit a row while they are
  // conjugated), one whole pair form and, for reduced pairs, the
  // reduction's storage.
  s.carry = sizeof(Carry) + L + (s.reduced ? pairs * sizeof(Carry::Shift) : 0.0) + 4 * tarnwell::kAllocationOverhead;
  s.frame = frame_bytes(s.slot_words, s.words, pairs, L);
  s.building = plan_bytes(n) + static_cast<double>(levels) * pauli_bytes(n_) +
               2.0 * n * static_cast<double>(words_for(levels)) * 8.0 + tarnwell::ch_form_bytes(n) +
               (s.reduced ? PairReducer::scratch_bytes(n, static_cast<double>(levels)) : 0.0);
  return s;
}

double PairCarrier::room() const {
  double free_bytes = 0.0;
  for (const Frame* f : free_) free_bytes += f->bytes;
  return limit_ - held_ + free_bytes;
}

// What a carry takes grows with its entries, except where they become too
// many to reduce: whole pairs, without the reduction's storage, can take
// less than reduced ones of one entry fewer. Pairs are reduced up to some
// number of entries, so the lengths carried reduced and those carried whole
// are searched apart, the estimate growing over each.
std::size_t PairCarrier::longest_run(std::size_t terms, std::size_t i, double fits) const {
  const std::size_t left = order_.size() - i;
  // The largest k in [lo, hi], lo >= 1, for which holds(k), where it holds
  // up to some length and not beyond; 0 when it holds for none.
  auto last = [](std::size_t lo, std::size_t hi, auto holds) {
    std::size_t found = 0;
    while (lo <= hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (holds(mid)) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  };
  auto fit = [&](std::size_t k) { return shape(terms, i, i + k).total() <= fits; };
  const std::size_t reduced = last(1, left, [&](std::size_t k) { return reduces(k); });
  return std::max(last(2, reduced, fit), last(std::max<std::size_t>(reduced + 1, 2), left, fit));
}

bool PairCarrier::root_fits(const StabilizerDecomposedState& state, std::size_t i) const {
  const std::size_t L = state.terms.size();
  if (L < 2 || order_.size() - i < 2) return true;
  return shape(L, i, order_.size()).total() <= room();
}

Result<FrameRef> PairCarrier::root(const StabilizerDecomposedState& state, std::size_t i) {
  const std::size_t L = state.terms.size();
  const std::size_t end = order_.size();
  if (i == 0 && L >= 2) {
    const Shape full = shape(L, i, end);
    stats.least_budget = static_cast<uint64_t>(std::ceil(full.total()));
    stats.root_frame_bytes = static_cast<uint64_t>(full.frame);
  }
  // One entry is read as cheaply while its pairs are built as from a frame.
  if (L < 2 || end - i < 2 || pair_count(L) > UINT32_MAX) return FrameRef{};
  // Runs of about equal length, each as long as fits: each costs a
  // building of the pairs, the last as much as the first.
  const double fits = room();
  const std::size_t left = end - i;
  const std::size_t most = longest_run(L, i, fits);
  if (most < 2) return FrameRef{};
  const std::size_t runs = (left + most - 1) / most;
  // The shortest run that fits and still covers what is left in as many.
  std::size_t levels = (left + runs - 1) / runs;
  while (shape(L, i, i + levels).total() > fits) ++levels;
  const Shape s = shape(L, i, i + levels);
  if (s.total() > limit_ - held_) drop_free();

  auto carry = std::make_unique<Carry>();
  Carry& c = *carry;
  c.from = s.from;
  c.to = s.to;
  c.reduced = s.reduced;
  c.qubits = s.qubits;
  c.words = s.words;
  c.slot_words = s.slot_words;
  c.bytes = s.carry;
  c.left_phase.assign(L, 0);
  if (c.reduced) fit(c.shifts, pair_count(L));
  held_ += c.bytes;
  carries_.push_back(std::move(carry));
  Frame* f = acquire(c, pair_count(L), L);
  if (f == nullptr) tarnwell::internal_error("Carried sampling: a frame that fits could not be had.");
  FrameRef ref(this, f);
  if (i == 0) stats.root_entries = levels;
  ++stats.rooted;
  if (levels < left) ++stats.chunked;
  stats.peak_estimate = std::max(stats.peak_estimate, static_cast<uint64_t>(std::ceil(s.total())));
  if (!fill(state, c, *f)) return std::unexpected(Error::interrupted());
  return ref;
}

Frame* PairCarrier::acquire(Carry& c, std::size_t pairs, std::size_t terms) {
  const double need = frame_bytes(c.slot_words, c.words, static_cast<double>(pairs), static_cast<double>(terms));
  // The largest free frame, grown where it is short; the others are given
  // back first when there is no room for that.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::size_t best = free_.size();
    for (std::size_t k = 0; k < free_.size(); ++k) {
      if (best == free_.size() || free_[k]->bytes > free_[best]->bytes) best = k;
    }
    Frame* f = nullptr;
    if (best < free_.size()) {
      Frame* cand = free_[best];
      const double growth = std::max(0.0, need - cand->bytes);
      if (held_ + growth <= limit_) {
        held_ += growth;
        cand->bytes += growth;
        f = cand;
        free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
      }
    } else if (held_ + need <= limit_) {
      held_ += need;
      frames_.push_back(std::make_unique<Frame>());
      f = frames_.back().get();
      f->bytes = need;
    }
    if (f) {
      f->carry = &c;
      ++c.frames;
      fit(f->heads, pairs);
      fit(f->slots, pairs * c.slot_words);
      fit(f->acts, pairs);
      fit(f->us, pairs * c.words);
      ++in_use_;
      stats.peak_bytes = std::max(stats.peak_bytes, static_cast<uint64_t>(held_));
      stats.peak_frames = std::max(stats.peak_frames, in_use_);
      return f;
    }
    if (free_.empty()) break;
    drop_free();
  }
  return nullptr;
}

FrameRef PairCarrier::room_like(const Frame& f, std::size_t pairs) {
  return FrameRef(this, acquire(*f.carry, pairs, f.alive.size()));
}

void PairCarrier::release(Frame* f) {
  Carry* c = f->carry;
  f->carry = nullptr;
  free_.push_back(f);
  --in_use_;
  // A carry no frame holds is of no more use: its storage goes back.
  if (--c->frames == 0) {
    held_ -= c->bytes;
    std::erase_if(carries_, [c](const std::unique_ptr<Carry>& p) { return p.get() == c; });
  }
}

void PairCarrier::drop_free() {
  for (Frame* f : free_) {
    held_ -= f->bytes;
    std::erase_if(frames_, [f](const std::unique_ptr<Frame>& p) { return p.get() == f; });
  }
  free_.clear();
}

// The rooting node's frame: every pair (i, j), i < j, starts as W_i t_j with
// the projectors of the carry's entries pulled through, whole or reduced.
// False when the call was told to stop.
bool PairCarrier::fill(const StabilizerDecomposedState& state, Carry& c, Frame& out) {
  const std::size_t L = state.terms.size();
  const uint64_t n = state.num_qubits;
  const std::size_t levels = c.levels();
  out.alive.resize(L);
  out.r.assign(L, 0);
  for (std::size_t i = 0; i < L; ++i) out.alive[i] = i;
  std::vector<SignedPauli> row;  // the projectors of the current left term
  ChFormState wide;
  PairReducer reducer;
  StopPoll& stop = stop_poll();
  // The last term is a left term of no pair.
  for (std::size_t i = 0; i + 1 < L; ++i) {
    const InnerProductPlan plan(state.terms[i].form);
    c.left_phase[i] = plan.left_phase();
    row.clear();
    for (std::size_t l = c.from; l < c.to; ++l) row.push_back(SignedPauli::z_on(n, order_[l].first));
    tarnwell::conjugate_all_by_steps(row, plan.steps());
    for (std::size_t j = i + 1; j < L; ++j) {
      if (stop.tick(overlap_units(n))) return false;
      const std::size_t idx = tri(i, j, L);
      wide = state.terms[j].form;
      if (!plan.replay(wide)) tarnwell::internal_error("Carried sampling: a pair could not be eliminated.");
      PairHead& head = out.heads[idx];
      head.root = static_cast<uint32_t>(idx);
      head.k = 0;
      head.nonzero = 1;
      const tarnwell::PulledForm p = c.pulled(out.slot(idx));
      if (c.reduced) {
        const ReducedPair rp = reducer.reduce(wide, row);
        head.nonzero = !rp.zero;
        std::memcpy(p.v, rp.v, c.words * 8);
        std::memcpy(p.s, rp.s, c.words * 8);
        *p.phase = 0;
        for (std::size_t l = 0; l < levels; ++l) {
          const NarrowPauli& np = reducer.paulis()[l];
          std::memcpy(p.x(l), np.x, c.words * 8);
          std::memcpy(p.z(l), np.z, c.words * 8);
          p.e[l] = np.e;
        }
        if (rp.h_shift != static_cast<int32_t>(rp.h_shift)) {
          tarnwell::internal_error("Carried sampling: shift out of range.");
        }
        c.shifts[idx] = {static_cast<int32_t>(rp.h_shift), rp.phase_shift};
      } else {
        std::memcpy(p.v, wide.v.words(), c.words * 8);
        std::memcpy(p.s, wide.s.words(), c.words * 8);
        *p.phase = wide.phase;
        for (std::size_t l = 0; l < levels; ++l) {
          p.e[l] = static_cast<uint8_t>(
              tarnwell::pull_through_clifford(wide, row[l].x.words(), row[l].z.words(), row[l].e, p.x(l), p.z(l)));
        }
      }
    }
  }
  return true;
}

void PairCarrier::sort_terms(const StabilizerDecomposedState& state, uint64_t q, NodeSplit& node) {
  node.outcomes.clear();
  node.outcomes.reserve(state.terms.size());
  std::size_t next[2] = {0, 0};
  for (int b = 0; b < 2; ++b) node.pos[b].assign(state.terms.size(), kNpos);
  for (std::size_t a = 0; a < state.terms.size(); ++a) {
    const auto det = state.terms[a].form.deterministic_outcome(q);
    if (!det) tarnwell::internal_error("Carried sampling: projection check failed.");
    node.outcomes.push_back(det->has_value() ? (**det ? 1 : 0) : -1);
    for (int b = 0; b < 2; ++b) {
      if (node.outcomes[a] < 0 || node.outcomes[a] == b) node.pos[b][a] = next[b]++;
    }
  }
  node.size[0] = next[0];
  node.size[1] = next[1];
}

// The squared norms of both children through the expressions of
// norm_squared, in its order of pairs. With W_a the elimination of a term
// t_a of the rooting node (W_a t_a = omega_a e^(i pi phi_a/4) |0...0>), a pair
// form S with W_a Pi t_b = 2^(-k/2) S gives
//   <t_a|Pi|t_b> = conj(omega_a e^(i pi phi_a/4)) 2^(-k/2) <0|S>,
// and the node's terms are A_a = 2^(r_a/2) Pi t_a, hence the exact
// <A_a|A_b> = 2^((r_a + r_b - k)/2) conj(...) <0|S>. pair(a, b, x, h, phi)
// gives <0|Pi_c S> of both children c as x[c], with k and the reduction's
// shift in h, and phi_a; r[a] counts the random projections since the
// rooting node (none when r is null). Term a keeps its form's omega in both
// children, and its coefficient takes one more factor 1/sqrt2 there when
// its outcome is random, as project_unnormalized would leave it.
template <class Pair>
void PairCarrier::sum_children(const StabilizerDecomposedState& state, NodeSplit& node,
                               const std::vector<uint32_t>* r, Pair&& pair) {
  const std::vector<int>& outcomes = node.outcomes;
  const std::vector<std::size_t>(&pos)[2] = node.pos;
  child_coefficients_.clear();
  for (std::size_t a = 0; a < state.terms.size(); ++a) {
    const Coefficient& k = state.terms[a].coefficient;
    child_coefficients_.push_back(outcomes[a] < 0 ? k.scaled(1) : k);
  }
  const std::size_t m = state.terms.size();
  double sum[2] = {0.0, 0.0};
  for (std::size_t a = 0; a < m; ++a) {
    const uint32_t ra = (r ? (*r)[a] : 0u) + (outcomes[a] < 0 ? 1u : 0u);
    for (int b = 0; b < 2; ++b) {
      if (pos[b][a] == kNpos) continue;
      sum[b] += self_overlap(state.terms[a].form).re * squared_modulus(child_coefficients_[a]);
    }
    for (std::size_t bb = a + 1; bb < m; ++bb) {
      const bool live[2] = {pos[0][a] != kNpos && pos[0][bb] != kNpos, pos[1][a] != kNpos && pos[1][bb] != kNpos};
      if (!live[0] && !live[1]) continue;
      tarnwell::ZeroOverlap x[2];
      int64_t h_add = 0;
      uint8_t left_phase = 0;
      pair(a, bb, x, h_add, left_phase);
      const uint32_t rb = (r ? (*r)[bb] : 0u) + (outcomes[bb] < 0 ? 1u : 0u);
      const Complex w = cmul(tarnwell::conj(state.terms[a].form.omega), state.terms[bb].form.omega);
      for (int b = 0; b < 2; ++b) {
        if (!live[b]) continue;
        Complex cv{0.0, 0.0};
        if (x[b].nonzero) {
          const int64_t h = static_cast<int64_t>(x[b].h) + h_add - static_cast<int64_t>(ra) - static_cast<int64_t>(rb);
          if (h < 0) tarnwell::internal_error("Carried sampling: overlap above one.");
          cv = exact_->get(static_cast<uint8_t>((x[b].phase + 8 - left_phase) & 7), h);
        }
        const Complex y = cmul(w, cv);
        sum[b] += 2.0 * real_of_product(y, exact_->pair_weight(child_coefficients_[a], child_coefficients_[bb]));
      }
    }
  }
  node.s0 = abs_squared(state.global_factor) * sum[0];
  node.s1 = abs_squared(state.global_factor) * sum[1];
}

void PairCarrier::carried_norms(Frame& f, std::size_t i, const StabilizerDecomposedState& state, NodeSplit& node) {
  const Carry& c = *f.carry;
  if (state.terms.size() != f.alive.size()) tarnwell::internal_error("Carried sampling: terms and pairs disagree.");
  const std::size_t m = f.alive.size();
  const std::size_t level = i - c.from;
  auto pair = [&](std::size_t a, std::size_t bb, tarnwell::ZeroOverlap* x, int64_t& h, uint8_t& left) {
    left = c.left_phase[f.alive[a]];
    const std::size_t idx = tri(a, bb, m);
    const PairHead head = f.heads[idx];
    if (!head.nonzero) return;
    uint8_t phase_shift = 0;
    h = head.k;
    if (c.reduced) {
      const Carry::Shift& sh = c.shifts[head.root];
      phase_shift = sh.phase;
      h += sh.h;
    }
    if (idx + kAhead < f.heads.size()) c.prefetch(f.slot(idx + kAhead), level);
    const tarnwell::PulledForm p = c.pulled(f.slot(idx));
    f.acts[idx] = tarnwell::pulled_action(p, level, f.u(idx));
    tarnwell::projected_zero_overlaps(c.words, p.v, p.s, *p.phase, f.acts[idx], f.u(idx), x);
    for (int b = 0; b < 2; ++b) x[b].phase = static_cast<uint8_t>((x[b].phase + phase_shift) & 7);
  };
  sum_children(state, node, &f.r, pair);
}

Status PairCarrier::streamed_norms(const StabilizerDecomposedState& state, std::size_t i, NodeSplit& node) {
  ++stats.streamed;
  const uint64_t n = state.num_qubits;
  const uint64_t q = order_[i].first;
  StopPoll& stop = stop_poll();
  // A left term's elimination and projector are made at its first pair
  // that either child keeps.
  std::unique_ptr<InnerProductPlan> plan;
  std::size_t plan_of = kNpos;
  SignedPauli projector;
  ChFormState wide;
  tarnwell::BitVector u(n);
  bool stopped = false;
  auto pair = [&](std::size_t a, std::size_t bb, tarnwell::ZeroOverlap* x, int64_t&, uint8_t& left) {
    if (stopped || stop.tick(overlap_units(n))) {
      stopped = true;
      return;
    }
    if (plan_of != a) {
      plan = std::make_unique<InnerProductPlan>(state.terms[a].form);
      plan_of = a;
      projector = SignedPauli::z_on(n, q);
      tarnwell::conjugate_by_steps(projector, plan->steps());
    }
    left = plan->left_phase();
    wide = state.terms[bb].form;
    if (!plan->replay(wide)) tarnwell::internal_error("Carried sampling: a pair could not be eliminated.");
    const tarnwell::PauliAction act = tarnwell::pauli_action(wide, projector, u);
    tarnwell::projected_zero_overlaps(wide, act, u, x);
  };
  sum_children(state, node, nullptr, pair);
  if (stopped) return std::unexpected(Error::interrupted());
  return {};
}

void PairCarrier::materialize(Frame& f, std::size_t i, int b, const NodeSplit& node, Frame& out) {
  const Carry& c = *f.carry;
  const std::vector<int>& outcomes = node.outcomes;
  const std::vector<std::size_t>& pos = node.pos[b];
  const bool in_place = &f == &out;
  const std::size_t m = f.alive.size();
  const std::size_t level = i - c.from;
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
  if (!in_place) {
    out.heads.resize(np);
    out.slots.resize(np * c.slot_words);
  }
  // Every pair moves to an index no higher than its own, so in place the
  // slots it overwrites have been read.
  for (std::size_t a = 0; a < m; ++a) {
    if (pos[a] == kNpos) continue;
    for (std::size_t bb = a + 1; bb < m; ++bb) {
      if (pos[bb] == kNpos) continue;
      const std::size_t idx = tri(a, bb, m);
      const std::size_t dst = tri(pos[a], pos[bb], mb);
      if (idx + kAhead < f.heads.size()) c.prefetch_from(f.slot(idx + kAhead), level + 1);
      const PairHead head = f.heads[idx];
      const tarnwell::PauliAction& act = f.acts[idx];
      PairHead& to = out.heads[dst];
      if (!head.nonzero || (!act.random && act.minus_one != (b == 1))) {
        to.nonzero = 0;
        continue;
      }
      to = head;
      if (!in_place || dst != idx) std::memcpy(out.slot(dst), f.slot(idx), c.slot_words * 8);
      if (act.random) {
        tarnwell::pulled_random_projection(c.pulled(out.slot(dst)), act, f.u(idx), b == 1, level + 1, c.levels());
        ++to.k;
      }
    }
  }
  if (in_place) {
    out.heads.resize(np);
    out.slots.resize(np * c.slot_words);
  }
}

void PairCarrier::child_actions(Frame& f, std::size_t i, int b, const NodeSplit& node) {
  const Carry& c = *f.carry;
  const std::vector<std::size_t>& pos = node.pos[b];
  const std::size_t m = f.alive.size();
  const std::size_t level = i - c.from;
  for (std::size_t a = 0; a < m; ++a) {
    if (pos[a] == kNpos) continue;
    for (std::size_t bb = a + 1; bb < m; ++bb) {
      const std::size_t idx = tri(a, bb, m);
      if (pos[bb] == kNpos || !f.heads[idx].nonzero) continue;
      if (idx + kAhead < f.heads.size()) c.prefetch(f.slot(idx + kAhead), level);
      f.acts[idx] = tarnwell::pulled_action(c.pulled(f.slot(idx)), level, f.u(idx));
    }
  }
}

double PairCarrier::materialize_units(const Frame& f, std::size_t i) const {
  // Each pair's action, and for about half of them a projection through the
  // projectors left.
  const Carry& c = *f.carry;
  const double left = static_cast<double>(c.to - i);
  return static_cast<double>(pair_count(f.alive.size())) * (48.0 + 2.0 * left * static_cast<double>(c.words));
}

double PairCarrier::root_units(std::size_t terms, std::size_t i) const {
  // Each pair's elimination, which in the sparse forms of compiled states
  // costs about half what overlap_units allows, and each projector pulled
  // through it, a quarter of the rows each.
  const double levels = static_cast<double>(order_.size() - i);
  const double n = static_cast<double>(n_);
  return static_cast<double>(pair_count(terms)) *
         (0.5 * static_cast<double>(overlap_units(n_)) + levels * n * static_cast<double>(words_for(n_)) / 4.0);
}

}  // namespace velumox
