#include "velumox/sampling/reduced_pair.hpp"

#include <bit>
#include <cmath>

namespace velumox {

namespace {

// D-bit sets over the requested qubits: one word up to 64 of them, two up to
// 128, with the same code.
using Wide = unsigned __int128;

unsigned popcount(uint64_t x) { return static_cast<unsigned>(std::popcount(x)); }
unsigned popcount(Wide x) { return popcount(static_cast<uint64_t>(x)) + popcount(static_cast<uint64_t>(x >> 64)); }
unsigned parity(uint64_t x) { return popcount(x) & 1; }
unsigned parity(Wide x) { return parity(static_cast<uint64_t>(x) ^ static_cast<uint64_t>(x >> 64)); }
unsigned lowest(uint64_t x) { return static_cast<unsigned>(std::countr_zero(x)); }
unsigned lowest(Wide x) {
  const auto lo = static_cast<uint64_t>(x);
  return lo ? lowest(lo) : 64 + lowest(static_cast<uint64_t>(x >> 64));
}
// The lowest D bits.
template <class Set>
Set below(std::size_t D) {
  return D == 8 * sizeof(Set) ? ~Set{0} : (Set{1} << D) - 1;
}

// Parity of x . y over `words` words.
unsigned dot(const uint64_t* x, const uint64_t* y, std::size_t words) {
  uint64_t acc = 0;
  for (std::size_t k = 0; k < words; ++k) acc ^= x[k] & y[k];
  return parity(acc);
}

}  // namespace

double PairReducer::scratch_bytes(double n, double D) {
  const double words = std::ceil(n / 64.0);
  // a, b and e; A's columns, and the basis and W's CXs by requested qubit,
  // at most two words each; the list of projectors handed out.
  return 2.0 * D * words * 8.0 + D * 4.0 + n * 16.0 + D * 48.0 + D * static_cast<double>(sizeof(NarrowPauli)) +
         4.0 * 32.0;
}

ReducedPair PairReducer::reduce(const tarnwell::ChFormState& s, const std::vector<tarnwell::SignedPauli>& paulis) {
  const std::size_t D = paulis.size();
  const std::size_t W = s.s.num_words();
  a_.resize(D * W);
  b_.resize(D * W);
  e_.resize(D);
  for (std::size_t l = 0; l < D; ++l) {
    e_[l] = tarnwell::pauli_in_frame(s, paulis[l].x.words(), paulis[l].z.words(), paulis[l].e, &a_[l * W],
                                     &b_[l * W]);
  }

  return D <= 64 ? solve<uint64_t>(s, D) : solve<Wide>(s, D);
}

template <class Set>
ReducedPair PairReducer::solve(const tarnwell::ChFormState& s, std::size_t D) {
  const std::size_t W = s.s.num_words();
  const uint64_t* v = s.v.words();
  const uint64_t* sw = s.s.words();
  Sets<Set>& sets = this->sets<Set>();
  std::vector<Set>& cols = sets.cols;
  const Set one = 1;
  // Column j of A (bit l of it is a_l[j]), for every qubit j.
  cols.assign(s.num_qubits, Set{0});
  for (std::size_t l = 0; l < D; ++l) {
    for (std::size_t w = 0; w < W; ++w) {
      for (uint64_t bits = a_[l * W + w]; bits; bits &= bits - 1) {
        cols[64 * w + static_cast<std::size_t>(std::countr_zero(bits))] |= one << l;
      }
    }
  }

  // C g = c: one equation per qubit off the layer, over the D bits of g. A
  // qubit that no a_l flips gives 0 = s_j; the others join, one at a time, a
  // basis in reduced row echelon form: basis[p] for each pivot p, the only
  // row that holds p, with its right-hand side as bit p of g0. One solution
  // (g0) and a basis of the kernel are read from it.
  ReducedPair out;
  std::vector<Set>& basis = sets.rows;
  basis.assign(D, Set{0});
  Set pivots = 0, g0 = 0;
  for (std::size_t w = 0; w < W; ++w) {
    const uint64_t width = s.num_qubits - 64 * w;
    const uint64_t off = ~v[w] & (width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1);
    uint64_t flipped = 0;
    for (std::size_t l = 0; l < D; ++l) flipped |= a_[l * W + w];
    flipped &= off;
    if (sw[w] & off & ~flipped) out.zero = true;  // 0 = 1: no solution
    for (uint64_t bits = flipped; bits; bits &= bits - 1) {
      const auto j = static_cast<unsigned>(std::countr_zero(bits));
      Set row = cols[64 * w + j];
      Set rhs = (sw[w] >> j) & 1u;
      // Each basis row holds one pivot, so clearing the row's pivots one by
      // one sets no other.
      for (Set known = row & pivots; known; known &= known - 1) {
        const unsigned p = lowest(known);
        row ^= basis[p];
        rhs ^= (g0 >> p) & 1u;
      }
      if (!row) {
        if (rhs) out.zero = true;  // 0 = 1: no solution
        continue;
      }
      const unsigned p = lowest(row);
      const Set bit = one << p;
      for (Set others = pivots; others; others &= others - 1) {
        const unsigned c = lowest(others);
        if (basis[c] & bit) {
          basis[c] ^= row;
          g0 ^= rhs << c;
        }
      }
      basis[p] = row;
      pivots |= bit;
      g0 |= rhs << p;
    }
  }

  // Phi = 2^(-dim/2) sum over g0 + span(kernel) of |g> is X^g0 C H|0^D>: H on
  // each free bit, C the CX from each free bit into the pivot bits its kernel
  // vector sets, g0 on the pivot bits. W = H C X^g0 (X first) takes Phi to
  // |0^D> exactly, and V = W|0^D> = H|g0> (the CXs' controls are 0 in |g0>).
  const Set free = out.zero ? Set{0} : ~pivots & below<Set>(D);
  if (out.zero) g0 = 0;
  const int64_t dim = popcount(free);
  // <Phi|Pi~|0> = <0|W Pi~ W^dagger W|0>.
  out.phase_shift = s.phase;
  out.h_shift = static_cast<int64_t>(s.v.count()) - dim;
  // X on g0 flips s; H on the free bits, which are 0 in g0, joins them to
  // the layer: neither touches U_C or the phase.
  out.v[0] = static_cast<uint64_t>(free);
  out.s[0] = static_cast<uint64_t>(g0);
  if constexpr (sizeof(Set) > 8) {
    out.v[1] = static_cast<uint64_t>(free >> 64);
    out.s[1] = static_cast<uint64_t>(g0 >> 64);
  }

  // The projectors i^e X^x Z^z, conjugated by W a layer at a time: X^g0
  // negates Z on g0; the CXs (free controls, pivot targets: they commute)
  // add to each pivot's X the parity of the free X bits of its row, and each
  // pivot's row to the free Z bits when the pivot has Z; H exchanges X and Z
  // on the free bits, at a sign for each Y.
  // The CXs in columns: for each free bit, the pivots whose rows hold it;
  // for each pivot, its row's free bits.
  std::vector<Set>& into = sets.into;
  std::vector<Set>& from = sets.from;
  into.assign(D, Set{0});
  from.assign(D, Set{0});
  for (Set bits = pivots; bits; bits &= bits - 1) {
    const unsigned p = lowest(bits);
    from[p] = basis[p] & free;
    for (Set fb = from[p]; fb; fb &= fb - 1) into[lowest(fb)] |= one << p;
  }
  paulis_.resize(D);
  for (std::size_t l = 0; l < D; ++l) {
    const uint64_t* bl = &b_[l * W];
    // z_l[m] = b_l . a_m: the columns of A at the qubits of b_l.
    Set x = one << l, z = 0;
    for (std::size_t w = 0; w < W; ++w) {
      for (uint64_t bits = bl[w]; bits; bits &= bits - 1) {
        z ^= cols[64 * w + static_cast<std::size_t>(std::countr_zero(bits))];
      }
    }
    unsigned e = e_[l] + 2u * dot(bl, sw, W) + 2u * parity(z & g0);
    const Set cx = x ^ into[l];
    Set cz = z;
    for (Set bits = z & pivots; bits; bits &= bits - 1) cz ^= from[lowest(bits)];
    e += 2u * parity(cx & cz & free);
    x = (cx & ~free) | (cz & free);
    z = (cz & ~free) | (cx & free);
    NarrowPauli& p = paulis_[l];
    p.x[0] = static_cast<uint64_t>(x);
    p.z[0] = static_cast<uint64_t>(z);
    if constexpr (sizeof(Set) > 8) {
      p.x[1] = static_cast<uint64_t>(x >> 64);
      p.z[1] = static_cast<uint64_t>(z >> 64);
    }
    p.e = static_cast<uint8_t>(e & 3u);
  }
  return out;
}

}  // namespace velumox
