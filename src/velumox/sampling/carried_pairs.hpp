#pragma once
// The pairs of terms that measure and sample carry down a path of the
// sampling tree, so that a node's squared norms come from word operations on
// small forms instead of eliminating every term again.
//
// A carry is rooted at a node (the root of the tree or a deeper one) and
// covers a run of the entries still to come. For every pair (i, j), i < j, of
// that node's terms it holds W_i t_j, or that form reduced to one qubit per
// entry (reduced_pair.hpp), with the entries' projectors pulled through it
// (pulled_form.hpp). A frame is a carry's pairs as they stand at one node of
// the run; a child's frame is its parent's, projected onto the child's
// outcome. A call keeps within its memory budget: where the pairs for every
// entry to come do not fit, a carry covers as many as fit, and the node
// where it ends roots the next; where not even two entries fit, a node reads
// its pairs afresh from its terms (streamed), one elimination each, keeping
// nothing. Every route gives the doubles the literal squared norms give.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarnwell/form/pauli_projection.hpp"
#include "tarnwell/form/pulled_form.hpp"
#include "velumox/sampling/one_term.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace velumox {

using Order = SampleOrder;

// Which rule decides whether a carry's pairs are reduced: sample's paths of
// many shots repay a reduction that one path of measure may not.
enum class CarryUse { Sample, Measure };

// The pairs of one node's terms over the entries [from, to) of the order.
struct Carry {
  // A reduced pair's shifts: |v| - dim, at most the qubit count, and a phase.
  struct Shift {
    int32_t h = 0;
    uint8_t phase = 0;
  };
  std::size_t from = 0, to = 0;
  bool reduced = false;
  uint64_t qubits = 0;          // of a pair form: one per entry when reduced
  std::size_t words = 0;        // of each of its bit vectors
  std::size_t slot_words = 0;   // of one pair in a frame
  std::vector<uint8_t> left_phase;  // [term of the rooting node]
  std::vector<Shift> shifts;        // reduced: [pair at the rooting node]
  std::size_t frames = 0;           // frames of it held
  double bytes = 0.0;               // charged to the call

  std::size_t levels() const { return to - from; }
  // The pair form in a frame's slot: v and s, the projectors' powers of i
  // and the phase as bytes, then two rows of `words` words for each entry's
  // projector. What every projection reads comes first.
  static std::size_t head_words(std::size_t words, std::size_t levels) { return 2 * words + (levels + 1 + 7) / 8; }
  static std::size_t slot_words_for(std::size_t words, std::size_t levels) {
    return head_words(words, levels) + 2 * words * levels;
  }
  std::size_t head_words() const { return head_words(words, levels()); }
  tarnwell::PulledForm pulled(uint64_t* slot) const {
    uint8_t* bytes_at = reinterpret_cast<uint8_t*>(slot + 2 * words);
    return {words, qubits, slot, slot + words, bytes_at + levels(), slot + head_words(), bytes_at};
  }
  // Starts fetching what reading the projector of `level` touches: a node
  // reads one row of every pair, and the pairs outgrow the caches.
  void prefetch(const uint64_t* slot, std::size_t level) const {
    __builtin_prefetch(slot);
    __builtin_prefetch(slot + head_words() + 2 * words * level);
  }
  // The same for a projection, which reads the rows of every entry after it.
  void prefetch_from(const uint64_t* slot, std::size_t level) const {
    __builtin_prefetch(slot);
    const uint64_t* row = slot + head_words() + 2 * words * level;
    for (const uint64_t* end = slot + slot_words; row < end; row += 8) __builtin_prefetch(row);
  }
};

// A pair of a frame: its index among the pairs of its carry's rooting node,
// and the random projections it went through since. A zero pair stays zero.
struct PairHead {
  uint32_t root = 0;
  uint32_t k : 31 = 0;
  uint32_t nonzero : 1 = 0;
};

struct Frame {
  Carry* carry = nullptr;
  std::vector<std::size_t> alive;  // terms of the rooting node still alive, in order
  std::vector<uint32_t> r;         // random projections each went through since
  std::vector<PairHead> heads;     // pair (a, b), a < b positions in `alive`, row by row
  std::vector<uint64_t> slots;     // their forms, carry->slot_words each
  // The action of the node's projection on each pair, read for the norms and
  // reused when a child's frame is built; u takes carry->words each.
  std::vector<tarnwell::PauliAction> acts;
  std::vector<uint64_t> us;
  double bytes = 0.0;  // charged to the call

  uint64_t* slot(std::size_t idx) { return slots.data() + idx * carry->slot_words; }
  uint64_t* u(std::size_t idx) { return us.data() + idx * carry->words; }
};

// Both children of a node: their squared norms and, once built, the node's
// state projected onto outcome 0 and 1 of its qubit.
struct NodeSplit {
  StabilizerDecomposedState zero, one;
  bool built[2] = {false, false};
  double s0 = 0.0, s1 = 0.0;
  std::vector<int> outcomes;        // per node term: outcome 0 or 1 for certain, or -1
  std::vector<std::size_t> pos[2];  // per node term: its position in child b, or kNpos
  std::size_t size[2] = {0, 0};     // terms of child b
};

inline constexpr std::size_t kNpos = ~std::size_t{0};

inline std::size_t pair_count(std::size_t m) { return m < 2 ? 0 : m * (m - 1) / 2; }

class PairCarrier;

// A frame held until it is handed on or given back to its carrier.
class FrameRef {
 public:
  FrameRef() = default;
  FrameRef(PairCarrier* carrier, Frame* frame) : carrier_(carrier), frame_(frame) {}
  FrameRef(FrameRef&& o) noexcept : carrier_(o.carrier_), frame_(std::exchange(o.frame_, nullptr)) {}
  FrameRef& operator=(FrameRef&& o) noexcept;
  FrameRef(const FrameRef&) = delete;
  FrameRef& operator=(const FrameRef&) = delete;
  ~FrameRef() { reset(); }

  void reset();
  Frame* get() const { return frame_; }
  Frame* operator->() const { return frame_; }
  Frame& operator*() const { return *frame_; }
  explicit operator bool() const { return frame_ != nullptr; }

 private:
  PairCarrier* carrier_ = nullptr;
  Frame* frame_ = nullptr;
};

// What the carried route did in one call, for the tests.
struct CarrierStats {
  uint64_t least_budget = 0;      // bytes the root's carry over every entry needs
  uint64_t root_frame_bytes = 0;  // of which its frame
  std::size_t root_entries = 0;   // the entries the root's carry covers
  std::size_t rooted = 0;         // carries built, the root's included
  std::size_t chunked = 0;        // of which covered fewer entries than were left
  std::size_t streamed = 0;       // nodes read without a frame
  std::size_t rebuilt = 0;        // frames built again from an ancestor's
  std::size_t peak_frames = 0;    // frames held at once
  uint64_t peak_bytes = 0;        // the most the carries and frames held
  uint64_t peak_estimate = 0;     // the largest estimate of a carry rooted, its building included
};

// The carries and frames of one call, within its memory budget.
class PairCarrier {
 public:
  // For the states of one call, all of `num_qubits` qubits.
  PairCarrier(const Order& order, uint64_t num_qubits, CarryUse use, uint64_t budget_bytes);
  ~PairCarrier();
  PairCarrier(const PairCarrier&) = delete;
  PairCarrier& operator=(const PairCarrier&) = delete;

  // Whether the pairs of `state` can be carried at all: every form has the
  // state's qubit count.
  static bool can_carry(const StabilizerDecomposedState& state);

  // The frame of the node `state` at entry i: its pairs carried over as many
  // of the entries from i on as fit, in runs of about equal length; empty
  // when fewer than two fit (the node then streams). Fails only when told to
  // stop.
  Result<FrameRef> root(const StabilizerDecomposedState& state, std::size_t i);
  // Whether root() would carry the node's pairs over every entry left.
  bool root_fits(const StabilizerDecomposedState& state, std::size_t i) const;
  // A frame of f's carry with room for `pairs` pairs, or empty when it does
  // not fit.
  FrameRef room_like(const Frame& f, std::size_t pairs);
  void release(Frame* f);

  // Which terms of the node `state` survive in each child, and where.
  static void sort_terms(const StabilizerDecomposedState& state, uint64_t q, NodeSplit& node);
  // The squared norms of both children of the node at entry i, from its
  // frame (keeping each pair's action for materialize), or streamed from
  // its terms; sort_terms first. Streaming fails only when told to stop.
  void carried_norms(Frame& f, std::size_t i, const StabilizerDecomposedState& state, NodeSplit& node);
  Status streamed_norms(const StabilizerDecomposedState& state, std::size_t i, NodeSplit& node);
  // Child b's frame from f, the frame at entry i whose actions are read,
  // into `out`: a copy, or, when `out` is f, in place.
  void materialize(Frame& f, std::size_t i, int b, const NodeSplit& node, Frame& out);
  // The actions materialize reads to build child b's frame, where
  // carried_norms has not read them (a frame built again).
  void child_actions(Frame& f, std::size_t i, int b, const NodeSplit& node);

  // Estimated work, in the units of StopPoll::tick: of building a child's
  // frame from f at entry i, its actions read again, and of rooting a carry
  // at a node of `terms` terms at entry i.
  double materialize_units(const Frame& f, std::size_t i) const;
  double root_units(std::size_t terms, std::size_t i) const;

  CarrierStats stats;

 private:
  struct Shape;
  Shape shape(std::size_t terms, std::size_t from, std::size_t to) const;
  // What the call may still take, the free frames' storage included.
  double room() const;
  bool reduces(std::size_t levels) const;
  // The most entries from i on whose carry over a node of `terms` terms
  // fits in `fits` bytes; below 2 when not even two do.
  std::size_t longest_run(std::size_t terms, std::size_t i, double fits) const;
  bool fill(const StabilizerDecomposedState& state, Carry& c, Frame& out);
  Frame* acquire(Carry& c, std::size_t pairs, std::size_t terms);
  void drop_free();
  template <class Pair>
  void sum_children(const StabilizerDecomposedState& state, NodeSplit& node, const std::vector<uint32_t>* r,
                    Pair&& pair);

  const Order& order_;
  CarryUse use_;
  uint64_t n_ = 0;
  double limit_ = 0.0, held_ = 0.0;
  std::vector<std::unique_ptr<Carry>> carries_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::vector<Frame*> free_;
  std::size_t in_use_ = 0;
  // Working storage kept for the whole call.
  class ExactValues;
  std::unique_ptr<ExactValues> exact_;
  std::vector<Coefficient> child_coefficients_;
};

}  // namespace velumox
