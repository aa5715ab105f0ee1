// Uniformly random Clifford circuits: the Bravyi-Maslov canonical form
// F1 · P · S · H · F2, with the Hadamard positions and the permutation drawn
// from the quantum Mallows distribution.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tarnwell/circuit/clifford.hpp"
#include "tarnwell/core/bits.hpp"
#include "tarnwell/core/memory.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"

namespace tarnwell {
namespace {

// ceil(log2(y)) as a signed 64-bit integer: NaN gives 0 and out-of-range
// values saturate (a plain cast would be undefined there).
int64_t saturating_to_i64(double d) {
  if (std::isnan(d)) return 0;
  if (d > 9.223372036854775e18) return std::numeric_limits<int64_t>::max();
  if (d < -9.223372036854775e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// The exponent d of one Mallows step with m indices left, from the uniform r.
int64_t mallows_exponent(uint64_t m, double r) {
  if (m < 512) {
    const double y = (std::pow(4.0, static_cast<double>(static_cast<int32_t>(m))) + (-1.0)) * r + 1.0;
    return saturating_to_i64(std::ceil(std::log2(y)));
  }
  // From m = 512 on, 4^m overflows doubles. There ceil(log2((4^m − 1)·r + 1))
  // is 2m + ceil(log2(r)) for every r > 0 (the ±1 lie far below the
  // resolution of 4^m·r), and r = j·2^-53 exactly, so ceil(log2(r)) is the
  // integer ceil(log2(j)) − 53.
  if (r == 0.0) return 0;
  const uint64_t j = static_cast<uint64_t>(r * 0x1p53);
  return static_cast<int64_t>(2 * m) + static_cast<int64_t>(std::bit_width(j - 1)) - 53;
}

std::optional<OutOfMemory> refusal(uint64_t n, double gates, uint64_t copy_bytes_per_gate) {
  const double bytes = random_clifford_bytes(n, gates, copy_bytes_per_gate);
  if (!exceeds_memory(bytes)) return std::nullopt;
  return OutOfMemory{
      memory_refusal_text("a random Clifford circuit on " + std::to_string(n) + " qubits", std::log2(bytes))};
}

// Set entries of the lower triangle (row > column, or >= with the diagonal).
uint64_t count_lower(const BitMatrix& m, bool with_diagonal) {
  uint64_t total = 0;
  for (uint64_t r = 0; r < m.rows(); ++r) {
    const uint64_t end = with_diagonal ? r + 1 : r;  // columns [0, end)
    const uint64_t* row = m.row(r);
    const std::size_t full = static_cast<std::size_t>(end >> 6);
    for (std::size_t k = 0; k < full; ++k) total += static_cast<uint64_t>(std::popcount(row[k]));
    if (end & 63) total += static_cast<uint64_t>(std::popcount(row[full] & ((uint64_t{1} << (end & 63)) - 1)));
  }
  return total;
}

// CX, S, CZ of a Hadamard-free layer, then its Pauli gates when given.
void push_hadamard_free_layer(CliffordCircuit& c, uint64_t n, const BitMatrix& gamma, const BitMatrix& delta,
                              const BitVector* z, const BitVector* x) {
  for (uint64_t i = 0; i < n; ++i) {
    for (uint64_t j = i + 1; j < n; ++j) {
      if (delta.get(j, i)) c.add_gate({CliffordKind::CX, i, j});
    }
  }
  for (uint64_t j = 0; j < n; ++j) {
    if (gamma.get(j, j)) c.add_gate({CliffordKind::S, j, 0});
    for (uint64_t k = gamma.first_set_in_row(j); k < j; k = gamma.first_set_in_row(j, k + 1)) {
      c.add_gate({CliffordKind::CZ, j, k});
    }
  }
  if (z == nullptr) return;
  for (uint64_t k = 0; k < n; ++k) {
    const bool zk = z->get(k), xk = x->get(k);
    if (zk && !xk) c.add_gate({CliffordKind::Z, k, 0});
    if (!zk && xk) c.add_gate({CliffordKind::X, k, 0});
    if (zk && xk) c.add_gate({CliffordKind::Y, k, 0});
  }
}

BitVector random_bits(uint64_t n, ChaChaRng& rng) {
  BitVector v(n);
  for (uint64_t i = 0; i < n; ++i) v.set(i, rng.next_bit());
  return v;
}

}  // namespace

std::expected<CliffordCircuit, OutOfMemory> CliffordCircuit::random_clifford(uint64_t n, const Seed& seed,
                                                                             uint64_t copy_bytes_per_gate) {
  CliffordCircuit circuit;
  circuit.num_qubits = n;
  if (n == 0) return circuit;
  // A draw has about n^2 gates (each of the four triangles holds a set bit at
  // about half of its n^2/2 places). What cannot fit even so is refused
  // before anything is allocated; the exact count is checked once drawn.
  const double nd = static_cast<double>(n);
  if (auto r = refusal(n, nd * nd, copy_bytes_per_gate)) return std::unexpected(std::move(*r));

  ChaChaRng rng = ChaChaRng::from_seed(seed);

  // Quantum Mallows sampling of the Hadamard positions and the permutation.
  std::vector<bool> had(n, false);
  std::vector<uint64_t> perm(n);
  std::vector<uint64_t> inds(n);
  for (uint64_t i = 0; i < n; ++i) inds[i] = i;
  for (uint64_t j = 0; j < n; ++j) {
    const uint64_t m = n - j;
    const double r = rng.next_double();
    const int64_t di = mallows_exponent(m, r);
    // e and k in two's complement, as unsigned arithmetic wraps.
    int64_t e = static_cast<int64_t>(2 * m + 1 - static_cast<uint64_t>(di));
    if (e < 2) e = 1;
    had[j] = e <= static_cast<int64_t>(m);
    const uint64_t k = had[j] ? static_cast<uint64_t>(e) - 1 : 2 * m - static_cast<uint64_t>(e);
    if (inds.empty()) internal_error(std::string(kUnreachable) + ": Mallows index list is empty");
    // k = −1 (r = 0) falls through to the last entry.
    const uint64_t at = k < inds.size() ? k : inds.size() - 1;
    perm[j] = inds[at];
    inds.erase(inds.begin() + static_cast<std::ptrdiff_t>(at));
  }

  const BitVector z = random_bits(n, rng);
  const BitVector x = random_bits(n, rng);

  BitMatrix gamma(n, n), gamma1(n, n);
  BitMatrix delta = BitMatrix::identity(n), delta1 = BitMatrix::identity(n);
  for (uint64_t j = 0; j < n; ++j) {
    gamma1.set(j, j, rng.next_bit());
    if (had[j]) gamma.set(j, j, rng.next_bit());
  }
  for (uint64_t i = 1; i < n; ++i) {
    for (uint64_t j = 0; j < i; ++j) {
      const uint64_t pi = perm[i], pj = perm[j];
      const bool hi = had[i], hj = had[j];
      const bool b = rng.next_bit();
      gamma1.set(i, j, b);
      gamma1.set(j, i, b);
      delta1.set(i, j, rng.next_bit());
      if ((hi && (pi < pj || hj)) || (hj && pj < pi)) {
        const bool g = rng.next_bit();
        gamma.set(i, j, g);
        gamma.set(j, i, g);
      }
      if ((pi < pj || hj) && (!hi || (hj && pj < pi))) delta.set(i, j, rng.next_bit());
    }
  }

  // The gate count is known once the bits are drawn (swaps counted at their
  // most, n): check it, then reserve it exactly, so the list never grows.
  uint64_t paulis = 0;
  for (uint64_t k = 0; k < n; ++k) paulis += (z.get(k) || x.get(k)) ? 1 : 0;
  uint64_t hadamards = 0;
  for (uint64_t j = 0; j < n; ++j) hadamards += had[j] ? 1 : 0;
  const uint64_t gates = count_lower(delta1, false) + count_lower(gamma1, true) + paulis + n + hadamards +
                         count_lower(delta, false) + count_lower(gamma, true);
  if (auto r = refusal(n, static_cast<double>(gates), copy_bytes_per_gate)) return std::unexpected(std::move(*r));
  circuit.gates.reserve(static_cast<std::size_t>(gates));

  push_hadamard_free_layer(circuit, n, gamma1, delta1, &z, &x);

  // Permutation layer: Swaps that turn 0 … n−1 into perm, each taking the
  // value wanted at j from the position where it currently sits.
  std::vector<uint64_t> s(n), where(n);
  for (uint64_t i = 0; i < n; ++i) s[i] = where[i] = i;
  for (uint64_t j = 0; j < n; ++j) {
    if (s[j] == perm[j]) continue;
    const uint64_t k = where[perm[j]];
    if (k <= j || k >= n) internal_error(std::string(kUnreachable) + ": permutation entry not found");
    circuit.add_gate({CliffordKind::Swap, j, k});
    where[s[j]] = k;
    where[s[k]] = j;
    std::swap(s[j], s[k]);
  }

  for (uint64_t j = 0; j < n; ++j) {
    if (had[j]) circuit.add_gate({CliffordKind::H, j, 0});
  }

  push_hadamard_free_layer(circuit, n, gamma, delta, nullptr, nullptr);
  return circuit;
}

double random_clifford_bytes(uint64_t n, double gates, uint64_t copy_bytes_per_gate) {
  const double nd = static_cast<double>(n);
  const double words = std::ceil(nd / 64.0);
  // had, z and x; perm, inds, s and where; the four n x n bit matrices.
  const double working = 3.0 * words * 8.0 + 4.0 * nd * 8.0 + 4.0 * nd * words * 8.0 + 11.0 * kAllocationOverhead;
  // The gate list and the caller's copy, each reserved exactly. The copy is
  // made after the working data is freed; counting all three bounds the peak.
  const double lists = gates * (static_cast<double>(sizeof(CliffordGate)) + static_cast<double>(copy_bytes_per_gate)) +
                       2.0 * kAllocationOverhead;
  return working + lists;
}

}  // namespace tarnwell
