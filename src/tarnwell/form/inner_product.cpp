// Inner product of two CH-forms.
//
// A circuit W of H, Sdg, X, CX and CZ is found that turns the left form into a
// multiple of |0...0>; then <left|right> = <W left|W right> is read from the
// zero overlap of W applied to the right form. W is recorded once, so one left
// form can be paired with many right forms by replaying it.
//
// The gate sequence is fixed gate by gate. Its updates are the shared kernels
// of kernel.hpp without index checks (every operand is valid by
// construction); consecutive CX gates with one control, or CZ gates with one
// first operand, go to the kernel as one run, and so does the run of
// Hadamards near the end (which takes the rows or the transposed route,
// whichever costs less on the form at hand). For forms of at most 64
// qubits the steps are also kept as runs with their qubits in one word
// (StepRun): the elimination records only those and every replay applies
// them, without reading the step list or searching it for the ends of runs;
// the plan writes the step list out from them once, and inner_product not at
// all.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"

namespace tarnwell {

using detail::bit_of;
using detail::flip_bit;
namespace {

using Step = InnerProductPlan::Step;
using Kind = InnerProductPlan::StepKind;
using Run = detail::StepRun;
// A run of kind kSwap exchanges qubit a with the one qubit of its set.
constexpr uint8_t kSwap = 5;

// Applies steps[begin, end) to the form in order.
template <std::size_t NW>
void run_steps(ChFormState& st, uint64_t* masks, const std::vector<Step>& steps, std::size_t begin,
               std::size_t end) {
  const detail::View<NW> vw(st, masks);
  std::size_t i = begin;
  while (i < end) {
    const Step& g = steps[i];
    const Step* const run = &steps[i];
    auto second = [run](std::size_t x) { return run[x].b; };
    std::size_t j = i + 1;
    switch (g.kind) {
      case Kind::CX:
        while (j < end && steps[j].kind == Kind::CX && steps[j].a == g.a) ++j;
        detail::cx_run<true>(vw, g.a, j - i, second);
        break;
      case Kind::CZ:
        while (j < end && steps[j].kind == Kind::CZ && steps[j].a == g.a) ++j;
        detail::cz_run<true>(vw, g.a, j - i, second);
        break;
      case Kind::H:
        while (j < end && steps[j].kind == Kind::H) ++j;
        detail::hadamard_run(vw, j - i, [run](std::size_t x) { return run[x].a; });
        break;
      case Kind::Sdg: detail::left_s(vw, g.a, 2); break;
      case Kind::X: detail::left_x(vw, g.a); break;
      default: internal_error(kUnreachable);
    }
    i = j;
  }
}

// Applies runs[0, count) to a form with one word a row.
void run_runs(ChFormState& st, uint64_t* masks, const Run* runs, std::size_t count) {
  const detail::View<1> vw(st, masks);
  for (const Run* r = runs; r != runs + count; ++r) {
    if (r->kind == kSwap) {
      const uint64_t t = r->a, j = static_cast<uint64_t>(std::countr_zero(r->set));
      std::swap(*vw.G(t), *vw.G(j));
      std::swap(*vw.F(t), *vw.F(j));
      std::swap(*vw.M(t), *vw.M(j));
      std::swap(vw.gam[t], vw.gam[j]);
      continue;
    }
    // The run's qubits in ascending order, one per call.
    auto next = [set = r->set](std::size_t) mutable {
      const uint64_t q = static_cast<uint64_t>(std::countr_zero(set));
      set &= set - 1;
      return q;
    };
    const auto size = static_cast<std::size_t>(detail::count_bits(r->set));
    switch (static_cast<Kind>(r->kind)) {
      case Kind::CX: detail::cx_run<true>(vw, r->a, size, next); break;
      case Kind::CZ: detail::cz_run<true>(vw, r->a, size, next); break;
      case Kind::H: {
        // The route's choice reads qubits of the whole run before any is applied.
        uint8_t qubits[64];
        for (std::size_t x = 0; x < size; ++x) qubits[x] = static_cast<uint8_t>(next(x));
        detail::hadamard_run(vw, size, [&qubits](std::size_t x) { return uint64_t{qubits[x]}; });
        break;
      }
      case Kind::Sdg:
        for (std::size_t x = 0; x < size; ++x) detail::left_s(vw, next(x), 2);
        break;
      case Kind::X:
        for (std::size_t x = 0; x < size; ++x) detail::left_x(vw, next(x));
        break;
      default: internal_error(kUnreachable);
    }
  }
}

// Takes the elimination's steps as they are decided: into runs for one-word
// rows, into the step list otherwise. flush applies to the form what was
// taken since the last flush.
template <std::size_t NW>
class Recorder {
 public:
  explicit Recorder(std::vector<Step>& steps) requires(NW != 1) : steps_(&steps) {}
  explicit Recorder(std::vector<Run>& runs) requires(NW == 1) : runs_(&runs) {}

  void add(Kind kind, uint64_t p, uint64_t q) {
    const bool pair = kind == Kind::CX || kind == Kind::CZ;
    if constexpr (NW == 1) {
      merge(kind, pair ? p : 0, uint64_t{1} << (pair ? q : p));
    } else {
      push(kind, p, q);
    }
  }

  // CX(t, j), CX(j, t), CX(t, j): rows t and j of G, F, M and gamma trade
  // places (the three CX make a swap, whose tableau is the old one's rows
  // exchanged).
  void add_swap(uint64_t t, uint64_t j) {
    if constexpr (NW == 1) {
      Run& r = runs_->emplace_back();
      r.kind = kSwap;
      r.a = static_cast<uint8_t>(t);
      r.set = uint64_t{1} << j;
    } else {
      push(Kind::CX, t, j);
      push(Kind::CX, j, t);
      push(Kind::CX, t, j);
    }
  }

  // CX or CZ from `first` to the qubits of word w of a row, in ascending
  // order; each(q) is called for every such qubit q.
  template <class Each>
  void add_pairs(Kind kind, uint64_t first, uint64_t set, std::size_t w, Each each) {
    if constexpr (NW == 1) {
      if (set) merge(kind, first, set);
    }
    for (uint64_t x = set; x; x &= x - 1) {
      const uint64_t q = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
      if constexpr (NW != 1) push(kind, first, q);
      each(q);
    }
  }

 private:
  void push(Kind kind, uint64_t p, uint64_t q) {
    // Fields are stored one by one: copying a freshly built Step would read
    // a byte store and word stores back as one wide load, which stalls.
    Step& g = steps_->emplace_back();
    g.kind = kind;
    g.a = p;
    g.b = q;
  }

  // Appends `set` to the last run if it continues it in ascending order.
  void merge(Kind kind, uint64_t first, uint64_t set) {
    if (!runs_->empty()) {
      Run& r = runs_->back();
      if (r.kind == static_cast<uint8_t>(kind) && r.a == first && r.set < (set & (0 - set))) {
        r.set |= set;
        return;
      }
    }
    Run& r = runs_->emplace_back();
    r.kind = static_cast<uint8_t>(kind);
    r.a = static_cast<uint8_t>(first);
    r.set = set;
  }

 public:
  void flush(ChFormState& a, uint64_t* scratch) {
    if constexpr (NW == 1) {
      if (runs_done_ < runs_->size()) {
        // The first run may have been applied in part before it grew.
        Run head = (*runs_)[runs_done_];
        head.set &= ~head_done_;
        if (head.set) run_runs(a, scratch, &head, 1);
        run_runs(a, scratch, runs_->data() + runs_done_ + 1, runs_->size() - runs_done_ - 1);
      }
    } else {
      run_steps<NW>(a, scratch, *steps_, steps_done_, steps_->size());
    }
    skip();
  }

  // Marks what was taken as applied (its effect was made by hand).
  void skip() {
    if constexpr (NW != 1) {
      steps_done_ = steps_->size();
    } else if (!runs_->empty()) {
      // A run may still grow after a flush (the Hadamards, decided one at a
      // time, form one run), so the applied part of the last one is kept.
      runs_done_ = runs_->size() - 1;
      head_done_ = runs_->back().set;
    }
  }

 private:
  std::vector<Step>* steps_ = nullptr;
  std::vector<Run>* runs_ = nullptr;
  std::size_t steps_done_ = 0;
  std::size_t runs_done_ = 0;
  uint64_t head_done_ = 0;
};

// out = in transposed, both n x n with W words a row; padding stays zero.
void transpose_square(const uint64_t* in, uint64_t* out, uint64_t n, std::size_t W) {
  uint64_t block[64];
  for (std::size_t rb = 0; rb < W; ++rb) {
    for (std::size_t cb = 0; cb < W; ++cb) {
      for (uint64_t i = 0; i < 64; ++i) {
        const uint64_t r = rb * 64 + i;
        block[i] = r < n ? in[r * W + cb] : 0;
      }
      detail::transpose64(block);
      for (uint64_t i = 0; i < 64 && cb * 64 + i < n; ++i) out[(cb * 64 + i) * W + rb] = block[i];
    }
  }
}

// Records the elimination of `a` into `rec`, applying each block of steps
// to `a` before the next decision reads it.
template <std::size_t NW>
void eliminate(ChFormState& a, uint64_t* scratch, Recorder<NW>& rec) {
  const uint64_t n = a.num_qubits;
  auto add = [&rec](Kind kind, uint64_t p, uint64_t q) { rec.add(kind, p, q); };
  auto flush = [&] { rec.flush(a, scratch); };

  // G to the identity, column by column. The columns are kept transposed in
  // `cols` (column c of G as a bit mask over the rows) so that each decision
  // reads a mask instead of n scattered bits; the recorded row operations keep
  // it current for the columns still to come.
  const std::size_t W = a.s.num_words();
  std::vector<uint64_t> cols(static_cast<std::size_t>(n) * W, 0);
  transpose_square(a.G.row(0), cols.data(), n, W);
  for (uint64_t j = 0; j < n; ++j) {
    uint64_t* cj = cols.data() + j * W;
    if (!bit_of(cj, j)) {
      const uint64_t t = BitVector::first_set_in(cj, W, n, j + 1);
      if (t == n) {
        internal_error(std::string(kUnreachable) + ": G matrix is not full rank, invalid stabilizer state.");
      }
      // Exchanges rows t and j of G.
      rec.add_swap(t, j);
      flush();
      // Bits t and j differ exactly in the columns where rows t and j differ.
      const uint64_t* rt = a.G.row(t);
      const uint64_t* rj = a.G.row(j);
      for (std::size_t w = (j >> 6); w < W; ++w) {
        uint64_t x = rt[w] ^ rj[w];
        if (w == (j >> 6)) x &= ~uint64_t{0} << (j & 63);
        while (x) {
          const uint64_t c = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
          x &= x - 1;
          uint64_t* cc = cols.data() + c * W;
          flip_bit(cc, t);
          flip_bit(cc, j);
        }
      }
    }
    // CX(j, k) adds row j of G to row k and changes no other row, so every
    // row to clear in column j is known before the first is cleared.
    flip_bit(cj, j);
    for (std::size_t w = 0; w < W; ++w) rec.add_pairs(Kind::CX, j, cj[w], w, [](uint64_t) {});
    flush();
    // Rows k flipped their bit in every later column where row j has a 1.
    const uint64_t* rj = a.G.row(j);
    for (std::size_t w = (j >> 6); w < W; ++w) {
      uint64_t x = rj[w];
      if (w == (j >> 6)) x &= (~uint64_t{0} << (j & 63)) << 1;
      while (x) {
        const uint64_t c = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
        x &= x - 1;
        uint64_t* cc = cols.data() + c * W;
        for (std::size_t v = 0; v < W; ++v) cc[v] ^= cj[v];
      }
    }
  }

  // Off-diagonal part of M. With G = I, CZ(k, l) flips only M[k][l] and
  // M[l][k] (l > k), entries that no later decision reads, so all of them are
  // read from M as step 3 left it, and the update is those two flips: row k
  // is read before its own flips, and M[l][k] lies left of what row l will
  // be read for.
  for (uint64_t k = 0; k < n; ++k) {
    uint64_t* mk = a.M.row(k);
    for (std::size_t w = (k >> 6); w < W; ++w) {
      uint64_t x = mk[w];
      if (w == (k >> 6)) x &= (~uint64_t{0} << (k & 63)) << 1;
      mk[w] ^= x;
      rec.add_pairs(Kind::CZ, k, x, w, [&](uint64_t l) { flip_bit(a.M.row(l), k); });
    }
  }
  rec.skip();
  // The single gates from here on are applied as they are taken.
  const detail::View<NW> vw(a, scratch);
  // Diagonal of M; Sdg(k) clears M[k][k] alone.
  for (uint64_t k = 0; k < n; ++k) {
    if (bit_of(vw.M(k), k)) {
      add(Kind::Sdg, k, 0);
      detail::left_s(vw, k, 2);
    }
  }
  // Hadamard layer, one gate at a time: each resolution may move v.
  for (uint64_t l = 0; l < n; ++l) {
    if (bit_of(vw.v, l)) {
      add(Kind::H, l, 0);
      detail::hadamard(vw, l);
    }
  }
  // Basis string, read as each qubit is reached.
  for (uint64_t m = 0; m < n; ++m) {
    if (bit_of(vw.s, m)) {
      add(Kind::X, m, 0);
      detail::left_x(vw, m);
    }
  }
}

// steps := the runs written out step by step.
void expand_runs(const std::vector<Run>& runs, std::vector<Step>& steps) {
  std::size_t count = 0;
  for (const Run& r : runs) count += r.kind == kSwap ? 3 : detail::count_bits(r.set);
  steps.resize(count);
  Step* out = steps.data();
  auto push = [&out](Kind kind, uint64_t p, uint64_t q) {
    out->kind = kind;
    out->a = p;
    out->b = q;
    ++out;
  };
  for (const Run& r : runs) {
    const uint64_t first = r.a;
    if (r.kind == kSwap) {
      const auto j = static_cast<uint64_t>(std::countr_zero(r.set));
      push(Kind::CX, first, j);
      push(Kind::CX, j, first);
      push(Kind::CX, first, j);
      continue;
    }
    const auto kind = static_cast<Kind>(r.kind);
    const bool pair = kind == Kind::CX || kind == Kind::CZ;
    for (uint64_t x = r.set; x; x &= x - 1) {
      const auto q = static_cast<uint64_t>(std::countr_zero(x));
      push(kind, pair ? first : q, pair ? q : 0);
    }
  }
}

// <left|right> from the right form after W and the left's phase after W.
Complex finish(const ChFormState& right_after, uint8_t phase_left, Complex omega_left, Complex omega_right) {
  Complex c{0.0, 0.0};
  if (const auto z = right_after.zero_overlap()) {
    const uint8_t diff = static_cast<uint8_t>((z->first + 8 - phase_left) & 7);
    c = exact_to_complex(static_cast<double>(diff), static_cast<double>(z->second));
  }
  return cmul(cmul(conj(omega_left), omega_right), c);
}

}  // namespace

InnerProductPlan::InnerProductPlan(const ChFormState& left)
    : n_(left.num_qubits), phase_left_(0), omega_left_(left.omega) {
  ChFormState a = left;
  const std::size_t nw = a.s.num_words();
  detail::MaskBuffer buf(nw);
  detail::by_width(nw, [&](auto w) {
    constexpr std::size_t NW = decltype(w)::value;
    if constexpr (NW == 1) {
      // At most four runs a column of G, one a row of M, and a few more. The
      // step list is written out from the runs at the end, in one pass.
      runs_.reserve(static_cast<std::size_t>(5 * n_ + 8));
      Recorder<1> rec(runs_);
      eliminate(a, buf.data(), rec);
      expand_runs(runs_, steps_);
    } else {
      // Room for a typical elimination: about n^2/2 CX and n^2/4 CZ.
      if (n_ <= 4096) steps_.reserve(static_cast<std::size_t>(n_ * n_ * 3 / 4 + 4 * n_));
      Recorder<NW> rec(steps_);
      eliminate(a, buf.data(), rec);
    }
  });
  phase_left_ = a.phase;
}

Result<Complex> InnerProductPlan::overlap(const ChFormState& right, ChFormState& scratch) const {
  if (right.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, right.num_qubits));
  }
  scratch = right;
  (void)replay(scratch);
  return finish(scratch, phase_left_, omega_left_, right.omega);
}

Status InnerProductPlan::replay(ChFormState& form) const {
  if (form.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, form.num_qubits));
  }
  const std::size_t nw = form.s.num_words();
  detail::MaskBuffer buf(nw);
  if (nw == 1) {
    run_runs(form, buf.data(), runs_.data(), runs_.size());
  } else {
    detail::by_width(nw, [&](auto w) { run_steps<decltype(w)::value>(form, buf.data(), steps_, 0, steps_.size()); });
  }
  return {};
}

Result<Complex> ChFormState::inner_product(const ChFormState& other) const {
  if (num_qubits != other.num_qubits) {
    return std::unexpected(
        ChFormError::qubit_count_mismatch("calculating inner product", num_qubits, other.num_qubits));
  }
  if (s.num_words() != 1) {
    const InnerProductPlan plan(*this);
    ChFormState scratch;
    return plan.overlap(other, scratch);
  }
  // One word a row: the runs alone, in per-thread storage.
  thread_local ChFormState left, right;
  thread_local std::vector<Run> runs;
  left = *this;
  runs.clear();
  detail::MaskBuffer buf(1);
  Recorder<1> rec(runs);
  eliminate(left, buf.data(), rec);
  right = other;
  run_runs(right, buf.data(), runs.data(), runs.size());
  return finish(right, left.phase, omega, other.omega);
}

}  // namespace tarnwell
