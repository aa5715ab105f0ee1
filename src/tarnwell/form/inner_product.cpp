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
// first operand, go to the kernel as one run, and the run of Hadamards near
// the end goes to the kernel's transposed route.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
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

// Runs of at least this many Hadamards on forms of at least this many qubits
// are done on transposed matrices; below, the transposes cost more than the
// sweeps they save.
constexpr std::size_t kColumnHadamards = 8;
constexpr uint64_t kColumnQubits = 48;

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
        if (j - i >= kColumnHadamards && vw.nq >= kColumnQubits) {
          thread_local std::vector<uint64_t> buf;
          const std::size_t words = detail::Columns::words_needed(vw.W());
          if (buf.size() < words) buf.resize(words);
          detail::hadamards_by_columns(vw, buf.data(), j - i, [run](std::size_t x) { return run[x].a; });
        } else {
          for (std::size_t x = 0; x < j - i; ++x) detail::hadamard(vw, run[x].a);
        }
        break;
      case Kind::Sdg: detail::left_s(vw, g.a, 2); break;
      case Kind::X: detail::left_x(vw, g.a); break;
      default: internal_error(kUnreachable);
    }
    i = j;
  }
}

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

// Records the elimination of `a` into `steps`, applying each block of steps
// to `a` before the next decision reads it.
template <std::size_t NW>
void eliminate(ChFormState& a, uint64_t* scratch, std::vector<Step>& steps) {
  const uint64_t n = a.num_qubits;
  // Fields are stored one by one: copying a freshly built Step would read a
  // byte store and word stores back as one wide load, which stalls.
  auto add = [&steps](Kind kind, uint64_t p, uint64_t q) {
    Step& g = steps.emplace_back();
    g.kind = kind;
    g.a = p;
    g.b = q;
  };
  auto flush = [&](std::size_t from) { run_steps<NW>(a, scratch, steps, from, steps.size()); };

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
      const std::size_t from = steps.size();
      add(Kind::CX, t, j);
      add(Kind::CX, j, t);
      add(Kind::CX, t, j);
      flush(from);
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
    const std::size_t from = steps.size();
    for (std::size_t w = 0; w < W; ++w) {
      for (uint64_t x = cj[w]; x; x &= x - 1) {
        add(Kind::CX, j, (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x)));
      }
    }
    flush(from);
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
  std::size_t from = steps.size();
  for (uint64_t k = 0; k < n; ++k) {
    uint64_t* mk = a.M.row(k);
    for (std::size_t w = (k >> 6); w < W; ++w) {
      uint64_t x = mk[w];
      if (w == (k >> 6)) x &= (~uint64_t{0} << (k & 63)) << 1;
      mk[w] ^= x;
      for (; x; x &= x - 1) {
        const uint64_t l = (static_cast<uint64_t>(w) << 6) + static_cast<uint64_t>(std::countr_zero(x));
        add(Kind::CZ, k, l);
        flip_bit(a.M.row(l), k);
      }
    }
  }
  from = steps.size();
  // Diagonal of M; Sdg(k) clears M[k][k] alone.
  for (uint64_t k = 0; k < n; ++k) {
    if (a.M.get(k, k)) add(Kind::Sdg, k, 0);
  }
  flush(from);
  // Hadamard layer, one gate at a time: each resolution may move v.
  for (uint64_t l = 0; l < n; ++l) {
    if (a.v.get(l)) {
      from = steps.size();
      add(Kind::H, l, 0);
      flush(from);
    }
  }
  // Basis string, read as each qubit is reached.
  for (uint64_t m = 0; m < n; ++m) {
    if (a.s.get(m)) {
      from = steps.size();
      add(Kind::X, m, 0);
      flush(from);
    }
  }
}

}  // namespace

InnerProductPlan::InnerProductPlan(const ChFormState& left)
    : n_(left.num_qubits), phase_left_(0), omega_left_(left.omega) {
  ChFormState a = left;
  const std::size_t nw = a.s.num_words();
  detail::MaskBuffer buf(nw);
  // Room for a typical elimination: about n^2/2 CX and n^2/4 CZ.
  if (n_ <= 4096) steps_.reserve(static_cast<std::size_t>(n_ * n_ * 3 / 4 + 4 * n_));
  detail::by_width(nw, [&](auto w) { eliminate<decltype(w)::value>(a, buf.data(), steps_); });
  phase_left_ = a.phase;
}

Result<Complex> InnerProductPlan::overlap(const ChFormState& right, ChFormState& scratch) const {
  if (right.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, right.num_qubits));
  }
  scratch = right;
  const std::size_t nw = scratch.s.num_words();
  detail::MaskBuffer buf(nw);
  detail::by_width(nw, [&](auto w) { run_steps<decltype(w)::value>(scratch, buf.data(), steps_, 0, steps_.size()); });

  Complex c{0.0, 0.0};
  if (const auto z = scratch.zero_overlap()) {
    const uint8_t diff = static_cast<uint8_t>((z->first + 8 - phase_left_) & 7);
    c = exact_to_complex(static_cast<double>(diff), static_cast<double>(z->second));
  }
  const Complex w = cmul(conj(omega_left_), right.omega);
  return cmul(w, c);
}

Status InnerProductPlan::replay(ChFormState& form) const {
  if (form.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, form.num_qubits));
  }
  const std::size_t nw = form.s.num_words();
  detail::MaskBuffer buf(nw);
  detail::by_width(nw, [&](auto w) { run_steps<decltype(w)::value>(form, buf.data(), steps_, 0, steps_.size()); });
  return {};
}

Result<Complex> ChFormState::inner_product(const ChFormState& other) const {
  if (num_qubits != other.num_qubits) {
    return std::unexpected(
        ChFormError::qubit_count_mismatch("calculating inner product", num_qubits, other.num_qubits));
  }
  const InnerProductPlan plan(*this);
  ChFormState scratch;
  return plan.overlap(other, scratch);
}

}  // namespace tarnwell
