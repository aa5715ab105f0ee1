#include "velumox/sampling/reduced_pair.hpp"

#include <bit>

#include "velumox/sampling/narrow_action.hpp"

namespace velumox {

namespace {

unsigned parity(uint64_t x) { return static_cast<unsigned>(std::popcount(x) & 1); }

}  // namespace

std::optional<ReducedPair> reduce_pair(const tarnwell::ChFormState& s,
                                       const std::vector<const tarnwell::SignedPauli*>& paulis) {
  const std::size_t D = paulis.size();
  const uint64_t v = s.v.words()[0];
  const uint64_t sw = s.s.words()[0];
  std::vector<FramePauli> q(D);
  for (std::size_t l = 0; l < D; ++l) {
    q[l] = pauli_in_frame_one_word(s, paulis[l]->x.words()[0], paulis[l]->z.words()[0], paulis[l]->e);
  }

  // C g = c: one equation per qubit off the layer, over the D bits of g.
  // Reduced row echelon form, then one solution and a basis of the kernel.
  std::vector<uint64_t> rows;
  std::vector<unsigned> rhs;
  for (uint64_t off = ~v & (s.num_qubits == 64 ? ~uint64_t{0} : (uint64_t{1} << s.num_qubits) - 1); off;
       off &= off - 1) {
    const auto j = static_cast<unsigned>(std::countr_zero(off));
    uint64_t row = 0;
    for (std::size_t l = 0; l < D; ++l) row |= ((q[l].a >> j) & 1u) << l;
    rows.push_back(row);
    rhs.push_back(static_cast<unsigned>((sw >> j) & 1u));
  }
  std::vector<std::size_t> pivot_col;
  std::size_t rank = 0;
  for (std::size_t col = 0; col < D && rank < rows.size(); ++col) {
    std::size_t r = rank;
    while (r < rows.size() && !((rows[r] >> col) & 1u)) ++r;
    if (r == rows.size()) continue;
    std::swap(rows[r], rows[rank]);
    std::swap(rhs[r], rhs[rank]);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (k != rank && ((rows[k] >> col) & 1u)) {
        rows[k] ^= rows[rank];
        rhs[k] ^= rhs[rank];
      }
    }
    pivot_col.push_back(col);
    ++rank;
  }
  ReducedPair out;
  for (std::size_t k = rank; k < rows.size(); ++k) {
    if (rhs[k]) out.zero = true;  // 0 = 1: no solution
  }

  // Phi = 2^(-dim/2) sum over g0 + span(kernel) of |g>: H on each free bit,
  // CX from it into the pivot bits its kernel vector sets, X on g0.
  auto phi = tarnwell::ChFormState::create(D);
  if (!phi) return std::nullopt;
  uint64_t pivots = 0;
  for (std::size_t col : pivot_col) pivots |= uint64_t{1} << col;
  int64_t dim = 0;
  if (!out.zero) {
    for (std::size_t f = 0; f < D; ++f) {
      if ((pivots >> f) & 1u) continue;
      ++dim;
      if (!phi->apply_h(f)) return std::nullopt;
      for (std::size_t k = 0; k < rank; ++k) {
        if (((rows[k] >> f) & 1u) && !phi->apply_cx(f, pivot_col[k])) return std::nullopt;
      }
    }
    for (std::size_t k = 0; k < rank; ++k) {
      if (rhs[k] && !phi->apply_x(pivot_col[k])) return std::nullopt;
    }
  }
  if (!(phi->omega == tarnwell::Complex{1.0, 0.0})) return std::nullopt;
  const tarnwell::InnerProductPlan plan(*phi);

  // <Phi|Pi~|0> = conj(e^(i pi p_Phi/4)) <0|W Pi~ W^dagger W|0>.
  out.phase_shift = static_cast<uint8_t>((s.phase + 8 - plan.left_phase()) & 7);
  out.h_shift = static_cast<int64_t>(std::popcount(v)) - dim;
  auto zero_state = tarnwell::ChFormState::create(D);
  if (!zero_state) return std::nullopt;
  out.form = std::move(*zero_state);
  if (!plan.replay(out.form)) return std::nullopt;
  out.paulis.reserve(D);
  for (std::size_t l = 0; l < D; ++l) {
    tarnwell::SignedPauli p{tarnwell::BitVector(D), tarnwell::BitVector(D), 0};
    p.x.set(l, true);
    for (std::size_t m = 0; m < D; ++m) p.z.set(m, parity(q[l].b & q[m].a) != 0);
    p.e = static_cast<uint8_t>((q[l].e + 2u * parity(q[l].b & sw)) & 3u);
    tarnwell::conjugate_by_steps(p, plan.steps());
    out.paulis.push_back({p.x.words()[0], p.z.words()[0], p.e});
  }
  return out;
}

}  // namespace velumox
