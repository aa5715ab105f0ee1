#include "velumox/sampling/reduced_pair.hpp"

#include <bit>
#include <cmath>


namespace velumox {

namespace {

unsigned parity(uint64_t x) { return static_cast<unsigned>(std::popcount(x) & 1); }

// Parity of x . y over `words` words.
unsigned dot(const uint64_t* x, const uint64_t* y, std::size_t words) {
  uint64_t acc = 0;
  for (std::size_t k = 0; k < words; ++k) acc ^= x[k] & y[k];
  return parity(acc);
}

}  // namespace

double PairReducer::scratch_bytes(double n, double D) {
  const double words = std::ceil(n / 64.0);
  // a, b and e; C and c (at most one row per qubit) with the pivots; W's
  // steps; the projector being conjugated and the list of them.
  return 2.0 * D * words * 8.0 + D * 4.0 + n * 9.0 + D * 8.0 +
         (D * D + 2.0 * D) * static_cast<double>(sizeof(tarnwell::InnerProductPlan::Step)) + 2.0 * 8.0 + 64.0 +
         D * static_cast<double>(sizeof(NarrowPauli)) + 64.0;
}

std::optional<ReducedPair> PairReducer::reduce(const tarnwell::ChFormState& s,
                                               const std::vector<tarnwell::SignedPauli>& paulis) {
  const std::size_t D = paulis.size();
  const std::size_t W = s.s.num_words();
  const uint64_t* v = s.v.words();
  const uint64_t* sw = s.s.words();
  a_.resize(D * W);
  b_.resize(D * W);
  e_.resize(D);
  for (std::size_t l = 0; l < D; ++l) {
    e_[l] = tarnwell::pauli_in_frame(s, paulis[l].x.words(), paulis[l].z.words(), paulis[l].e, &a_[l * W],
                                     &b_[l * W]);
  }

  // C g = c: one equation per qubit off the layer, over the D bits of g.
  // Reduced row echelon form, then one solution and a basis of the kernel.
  rows_.clear();
  rhs_.clear();
  for (std::size_t w = 0; w < W; ++w) {
    const uint64_t width = s.num_qubits - 64 * w;
    const uint64_t valid = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    for (uint64_t off = ~v[w] & valid; off; off &= off - 1) {
      const auto j = static_cast<unsigned>(std::countr_zero(off));
      uint64_t row = 0;
      for (std::size_t l = 0; l < D; ++l) row |= ((a_[l * W + w] >> j) & 1u) << l;
      rows_.push_back(row);
      rhs_.push_back(static_cast<unsigned char>((sw[w] >> j) & 1u));
    }
  }
  pivot_col_.clear();
  std::size_t rank = 0;
  for (std::size_t col = 0; col < D && rank < rows_.size(); ++col) {
    std::size_t r = rank;
    while (r < rows_.size() && !((rows_[r] >> col) & 1u)) ++r;
    if (r == rows_.size()) continue;
    std::swap(rows_[r], rows_[rank]);
    std::swap(rhs_[r], rhs_[rank]);
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      if (k != rank && ((rows_[k] >> col) & 1u)) {
        rows_[k] ^= rows_[rank];
        rhs_[k] ^= rhs_[rank];
      }
    }
    pivot_col_.push_back(col);
    ++rank;
  }
  ReducedPair out;
  for (std::size_t k = rank; k < rows_.size(); ++k) {
    if (rhs_[k]) out.zero = true;  // 0 = 1: no solution
  }

  // Phi = 2^(-dim/2) sum over g0 + span(kernel) of |g> is X^g0 C H|0^D>: H on
  // each free bit, C the CX from each free bit into the pivot bits its kernel
  // vector sets, g0 on the pivot bits. W = H C X^g0 (X first) takes Phi to
  // |0^D> exactly, so V = W|0^D> = H|g0>, and the projectors are conjugated
  // by those steps.
  using Step = tarnwell::InnerProductPlan::Step;
  using Kind = tarnwell::InnerProductPlan::StepKind;
  steps_.clear();
  uint64_t pivots = 0;
  for (std::size_t col : pivot_col_) pivots |= uint64_t{1} << col;
  int64_t dim = 0;
  if (!out.zero) {
    for (std::size_t k = 0; k < rank; ++k) {
      if (rhs_[k]) steps_.push_back({Kind::X, pivot_col_[k], 0});
    }
    for (std::size_t f = 0; f < D; ++f) {
      if ((pivots >> f) & 1u) continue;
      for (std::size_t k = 0; k < rank; ++k) {
        if ((rows_[k] >> f) & 1u) steps_.push_back({Kind::CX, f, pivot_col_[k]});
      }
    }
    for (std::size_t f = 0; f < D; ++f) {
      if ((pivots >> f) & 1u) continue;
      ++dim;
      steps_.push_back({Kind::H, f, 0});
    }
  }
  // <Phi|Pi~|0> = <0|W Pi~ W^dagger W|0>.
  out.phase_shift = s.phase;
  out.h_shift = static_cast<int64_t>(s.v.count()) - dim;
  auto zero_state = tarnwell::ChFormState::create(D);
  if (!zero_state) return std::nullopt;
  out.form = std::move(*zero_state);
  for (const Step& g : steps_) {
    if (g.kind == Kind::X && !out.form.apply_x(g.a)) return std::nullopt;
    if (g.kind == Kind::H && !out.form.apply_h(g.a)) return std::nullopt;
  }
  out.paulis.reserve(D);
  tarnwell::SignedPauli p{tarnwell::BitVector(D), tarnwell::BitVector(D), 0};
  for (std::size_t l = 0; l < D; ++l) {
    const uint64_t* bl = &b_[l * W];
    p.x.clear();
    p.x.set(l, true);
    for (std::size_t m = 0; m < D; ++m) p.z.set(m, dot(bl, &a_[m * W], W) != 0);
    p.e = static_cast<uint8_t>((e_[l] + 2u * dot(bl, sw, W)) & 3u);
    tarnwell::conjugate_by_steps(p, steps_);
    out.paulis.push_back({p.x.words()[0], p.z.words()[0], p.e});
  }
  return out;
}

}  // namespace velumox
