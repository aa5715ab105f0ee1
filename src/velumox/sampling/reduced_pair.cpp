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
  // a, b and e; C and c (at most one row per qubit) with the pivots; the
  // list of projectors handed out.
  return 2.0 * D * words * 8.0 + D * 4.0 + n * 9.0 + D * 8.0 + D * static_cast<double>(sizeof(NarrowPauli)) +
         4.0 * 32.0;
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

  // C g = c: one equation per qubit off the layer, over the D bits of g. A
  // qubit that no a_l flips gives 0 = s_j; the others are brought to reduced
  // row echelon form, then one solution and a basis of the kernel are read.
  ReducedPair out;
  rows_.clear();
  rhs_.clear();
  for (std::size_t w = 0; w < W; ++w) {
    const uint64_t width = s.num_qubits - 64 * w;
    const uint64_t off = ~v[w] & (width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1);
    uint64_t flipped = 0;
    for (std::size_t l = 0; l < D; ++l) flipped |= a_[l * W + w];
    flipped &= off;
    if (sw[w] & off & ~flipped) out.zero = true;  // 0 = 1: no solution
    for (uint64_t bits = flipped; bits; bits &= bits - 1) {
      const auto j = static_cast<unsigned>(std::countr_zero(bits));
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
  for (std::size_t k = rank; k < rows_.size(); ++k) {
    if (rhs_[k]) out.zero = true;  // 0 = 1: no solution
  }

  // Phi = 2^(-dim/2) sum over g0 + span(kernel) of |g> is X^g0 C H|0^D>: H on
  // each free bit, C the CX from each free bit into the pivot bits its kernel
  // vector sets, g0 on the pivot bits. W = H C X^g0 (X first) takes Phi to
  // |0^D> exactly, and V = W|0^D> = H|g0> (the CXs' controls are 0 in |g0>).
  uint64_t pivots = 0, g0 = 0;
  for (std::size_t k = 0; k < rank; ++k) {
    pivots |= uint64_t{1} << pivot_col_[k];
    if (rhs_[k]) g0 |= uint64_t{1} << pivot_col_[k];
  }
  const uint64_t free = out.zero ? 0 : ~pivots & ((uint64_t{1} << D) - 1);
  if (out.zero) g0 = 0;
  const int64_t dim = std::popcount(free);
  // <Phi|Pi~|0> = <0|W Pi~ W^dagger W|0>.
  out.phase_shift = s.phase;
  out.h_shift = static_cast<int64_t>(s.v.count()) - dim;
  auto zero_state = tarnwell::ChFormState::create(D);
  if (!zero_state) return std::nullopt;
  out.form = std::move(*zero_state);
  for (uint64_t bits = g0; bits; bits &= bits - 1) {
    if (!out.form.apply_x(static_cast<uint64_t>(std::countr_zero(bits)))) return std::nullopt;
  }
  for (uint64_t bits = free; bits; bits &= bits - 1) {
    if (!out.form.apply_h(static_cast<uint64_t>(std::countr_zero(bits)))) return std::nullopt;
  }

  // The projectors i^e X^x Z^z, conjugated by W a layer at a time: X^g0
  // negates Z on g0; the CXs (free controls, pivot targets: they commute)
  // add to each pivot's X the parity of the free X bits of its row, and each
  // pivot's row to the free Z bits when the pivot has Z; H exchanges X and Z
  // on the free bits, at a sign for each Y.
  uint64_t flipping = 0;  // the m with a_m != 0; z_l[m] = 0 for the others
  for (std::size_t m = 0; m < D; ++m) {
    for (std::size_t w = 0; w < W; ++w) {
      if (a_[m * W + w]) flipping |= uint64_t{1} << m;
    }
  }
  paulis_.resize(D);
  for (std::size_t l = 0; l < D; ++l) {
    const uint64_t* bl = &b_[l * W];
    uint64_t x = uint64_t{1} << l, z = 0;
    for (uint64_t bits = flipping; bits; bits &= bits - 1) {
      const auto m = static_cast<std::size_t>(std::countr_zero(bits));
      z |= static_cast<uint64_t>(dot(bl, &a_[m * W], W)) << m;
    }
    unsigned e = e_[l] + 2u * dot(bl, sw, W) + 2u * parity(z & g0);
    uint64_t cx = x, cz = z;
    for (std::size_t k = 0; k < rank; ++k) {
      const uint64_t row = rows_[k] & free;
      const uint64_t pivot = uint64_t{1} << pivot_col_[k];
      if (parity(x & row)) cx ^= pivot;
      if (z & pivot) cz ^= row;
    }
    e += 2u * parity(cx & cz & free);
    x = (cx & ~free) | (cz & free);
    z = (cz & ~free) | (cx & free);
    paulis_[l] = {x, z, static_cast<uint8_t>(e & 3u)};
  }
  return out;
}

}  // namespace velumox
