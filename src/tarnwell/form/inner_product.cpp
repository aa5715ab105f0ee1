// Inner product of two CH-forms.
//
// A circuit W of H, Sdg, X, CX and CZ is found that turns the left form into a
// multiple of |0...0>; then <left|right> = <W left|W right> is read from the
// zero overlap of W applied to the right form. W is recorded once, so one left
// form can be paired with many right forms by replaying it.
//
// The gate sequence is fixed gate by gate (it decides the phases that come
// out), but the updates themselves are done here on whole words without the
// index checks: every operand is valid by construction.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace tarnwell {
namespace {

enum StepKind : uint8_t { kH = 0, kSdg = 1, kX = 2, kCX = 3, kCZ = 4 };

inline void cx(ChFormState& st, uint64_t c, uint64_t t) {
  const std::size_t nw = st.G.words_per_row();
  uint64_t* gc = st.G.row(c);
  uint64_t* gt = st.G.row(t);
  uint64_t* fc = st.F.row(c);
  const uint64_t* ft = st.F.row(t);
  uint64_t* mc = st.M.row(c);
  const uint64_t* mt = st.M.row(t);
  uint64_t acc = 0;
  for (std::size_t k = 0; k < nw; ++k) acc ^= mc[k] & ft[k];
  const unsigned d = static_cast<unsigned>(std::popcount(acc) & 1);
  st.gamma[c] = static_cast<uint8_t>((st.gamma[c] + st.gamma[t] + 4 * d) & 7);
  for (std::size_t k = 0; k < nw; ++k) {
    gt[k] ^= gc[k];
    fc[k] ^= ft[k];
    mc[k] ^= mt[k];
  }
}

inline void cz(ChFormState& st, uint64_t a, uint64_t b) {
  const std::size_t nw = st.G.words_per_row();
  uint64_t* ma = st.M.row(a);
  uint64_t* mb = st.M.row(b);
  const uint64_t* ga = st.G.row(a);
  const uint64_t* gb = st.G.row(b);
  for (std::size_t k = 0; k < nw; ++k) {
    ma[k] ^= gb[k];
    mb[k] ^= ga[k];
  }
}

inline void sdg(ChFormState& st, uint64_t q) {
  st.M.row_xor(q, st.G, q);
  st.gamma[q] = static_cast<uint8_t>((st.gamma[q] + 2) & 7);
}

inline void x(ChFormState& st, uint64_t q) {
  const std::size_t nw = st.s.num_words();
  const uint64_t* f = st.F.row(q);
  const uint64_t* m = st.M.row(q);
  const uint64_t* v = st.v.words();
  uint64_t* s = st.s.words();
  uint64_t acc = 0;
  for (std::size_t k = 0; k < nw; ++k) acc ^= (m[k] & s[k] & ~v[k]) ^ (v[k] & f[k] & (m[k] ^ s[k]));
  unsigned p = st.phase;
  if (std::popcount(acc) & 1) p += 4;
  for (std::size_t k = 0; k < nw; ++k) s[k] ^= (f[k] & ~v[k]) | (m[k] & v[k]);
  st.phase = static_cast<uint8_t>((p + st.gamma[q]) & 7);
}

inline void h(ChFormState& st, uint64_t q) {
  // The Hadamard folds a superposition back into one form; that is the one
  // update not worth duplicating here.
  if (!st.left_multiply_h(q)) internal_error(std::string(kUnreachable) + ": Hadamard on a valid qubit failed");
}

inline void apply_step(ChFormState& st, const InnerProductPlan::Step& g) {
  switch (g.kind) {
    case kH: h(st, g.a); break;
    case kSdg: sdg(st, g.a); break;
    case kX: x(st, g.a); break;
    case kCX: cx(st, g.a, g.b); break;
    case kCZ: cz(st, g.a, g.b); break;
    default: internal_error(kUnreachable);
  }
}

}  // namespace

InnerProductPlan::InnerProductPlan(const ChFormState& left)
    : n_(left.num_qubits), phase_left_(0), omega_left_(left.omega) {
  ChFormState a = left;
  const uint64_t n = n_;
  auto record = [&](uint8_t kind, uint64_t p, uint64_t q) {
    const Step g{kind, p, q};
    steps_.push_back(g);
    apply_step(a, g);
  };

  // G to the identity, column by column. Adding row j to row k (CX(j, k))
  // changes only row k, so the column is read as the loop goes.
  for (uint64_t j = 0; j < n; ++j) {
    const std::size_t wj = static_cast<std::size_t>(j >> 6);
    const unsigned bj = j & 63;
    const std::size_t wpr = a.G.words_per_row();
    const uint64_t* col = a.G.row(0) + wj;  // column j, stride wpr
    if (!((col[j * wpr] >> bj) & 1)) {
      uint64_t t = j + 1;
      while (t < n && !((col[t * wpr] >> bj) & 1)) ++t;
      if (t == n) {
        internal_error(std::string(kUnreachable) + ": G matrix is not full rank, invalid stabilizer state.");
      }
      // Exchanges rows t and j of G.
      record(kCX, t, j);
      record(kCX, j, t);
      record(kCX, t, j);
    }
    for (uint64_t k = 0; k < n; ++k) {
      if (k != j && ((col[k * wpr] >> bj) & 1)) record(kCX, j, k);
    }
  }

  // Off-diagonal part of M. With G = I, CZ(k, l) flips M[k][l] and M[l][k].
  for (uint64_t k = 0; k < n; ++k) {
    for (uint64_t l = a.M.first_set_in_row(k, k + 1); l < n; l = a.M.first_set_in_row(k, l + 1)) {
      record(kCZ, k, l);
    }
  }
  // Diagonal of M.
  for (uint64_t k = 0; k < n; ++k) {
    if (a.M.get(k, k)) record(kSdg, k, 0);
  }
  // Hadamard layer.
  for (uint64_t l = a.v.first_set(); l < n; l = a.v.first_set(l + 1)) record(kH, l, 0);
  // Basis string; X(m) flips only s_m once G = F = I and M = 0, v = 0.
  for (uint64_t m = 0; m < n; ++m) {
    if (a.s.get(m)) record(kX, m, 0);
  }
  phase_left_ = a.phase;
}

Result<Complex> InnerProductPlan::overlap(const ChFormState& right, ChFormState& scratch) const {
  if (right.num_qubits != n_) {
    return std::unexpected(ChFormError::qubit_count_mismatch("calculating inner product", n_, right.num_qubits));
  }
  scratch = right;
  for (const Step& g : steps_) apply_step(scratch, g);

  Complex c{0.0, 0.0};
  if (const auto z = scratch.zero_overlap()) {
    const uint8_t diff = static_cast<uint8_t>((z->first + 8 - phase_left_) & 7);
    const double m = std::exp2(-0.5 * static_cast<double>(z->second));
    const double theta = static_cast<double>(diff) * kQuarterPi;
    c = Complex{m * std::cos(theta), m * std::sin(theta)};
  }
  const Complex w = cmul(conj(omega_left_), right.omega);
  return cmul(w, c);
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
