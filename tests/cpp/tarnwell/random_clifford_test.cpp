#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/dense.hpp"
#include "tarnwell/circuit/clifford.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/random/chacha.hpp"

namespace {

using tarnwell::ChaChaRng;
using tarnwell::CliffordCircuit;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using tarnwell::SeedBytes;

SeedBytes seed_of(uint64_t v) {
  SeedBytes k{};
  for (int i = 0; i < 8; ++i) k[i] = static_cast<uint8_t>(v >> (8 * i));
  return k;
}

CliffordCircuit draw(uint64_t n, uint64_t s) { return CliffordCircuit::random_clifford(n, seed_of(s)).value(); }

// ---- dense model ----------------------------------------------------------

using Matrix = std::vector<dense::Vec>;  // columns

Matrix unitary_of(const CliffordCircuit& c) {
  const unsigned n = static_cast<unsigned>(c.num_qubits);
  const std::size_t dim = std::size_t{1} << n;
  Matrix u(dim);
  for (std::size_t b = 0; b < dim; ++b) {
    dense::Vec v(dim, 0.0);
    v[b] = 1.0;
    for (const CliffordGate& g : c.gates) {
      dense::apply(v, static_cast<int>(g.kind), static_cast<unsigned>(g.q0), static_cast<unsigned>(g.q1));
    }
    u[b] = v;
  }
  return u;
}

dense::C at(const Matrix& u, std::size_t row, std::size_t col) { return u[col][row]; }

bool is_unitary(const Matrix& u) {
  for (std::size_t a = 0; a < u.size(); ++a) {
    for (std::size_t b = 0; b < u.size(); ++b) {
      const dense::C d = dense::vdot(u[a], u[b]);
      if (std::abs(d - dense::C(a == b ? 1.0 : 0.0)) > 1e-9) return false;
    }
  }
  return true;
}

// Pauli letters 0..3 = I X Y Z; word i holds qubit i.
dense::C pauli_entry(const std::vector<int>& letters, std::size_t row, std::size_t col) {
  dense::C e = 1.0;
  for (std::size_t q = 0; q < letters.size(); ++q) {
    const int r = (row >> q) & 1, c = (col >> q) & 1;
    switch (letters[q]) {
      case 0: e *= (r == c) ? 1.0 : 0.0; break;
      case 1: e *= (r != c) ? 1.0 : 0.0; break;
      case 2: e *= (r == c) ? 0.0 : (r == 1 ? dense::C(0, 1) : dense::C(0, -1)); break;
      case 3: e *= (r != c) ? 0.0 : (r == 0 ? 1.0 : -1.0); break;
    }
  }
  return e;
}

using Dense = std::vector<std::vector<dense::C>>;

Dense pauli_matrix(const std::vector<int>& letters) {
  const std::size_t dim = std::size_t{1} << letters.size();
  Dense m(dim, std::vector<dense::C>(dim));
  for (std::size_t r = 0; r < dim; ++r)
    for (std::size_t c = 0; c < dim; ++c) m[r][c] = pauli_entry(letters, r, c);
  return m;
}

// All 4^n Pauli strings on n qubits with their matrices, built once per n.
const std::vector<std::pair<std::vector<int>, Dense>>& all_paulis(unsigned n) {
  static std::map<unsigned, std::vector<std::pair<std::vector<int>, Dense>>> cache;
  auto& list = cache[n];
  if (list.empty()) {
    for (std::size_t code = 0; code < (std::size_t{1} << (2 * n)); ++code) {
      std::vector<int> q(n);
      for (unsigned i = 0; i < n; ++i) q[i] = static_cast<int>((code >> (2 * i)) & 3);
      list.emplace_back(q, pauli_matrix(q));
    }
  }
  return list;
}

// U·P·U† as "±letters", or "" when it is not a signed Pauli string.
std::string conjugate_pauli(const Matrix& u, const std::vector<int>& p) {
  const std::size_t dim = u.size();
  const unsigned n = static_cast<unsigned>(p.size());
  const Dense pm = pauli_matrix(p);
  Dense up(dim, std::vector<dense::C>(dim, 0.0)), v(dim, std::vector<dense::C>(dim, 0.0));
  for (std::size_t r = 0; r < dim; ++r)
    for (std::size_t b = 0; b < dim; ++b)
      for (std::size_t a = 0; a < dim; ++a) up[r][b] += at(u, r, a) * pm[a][b];
  for (std::size_t r = 0; r < dim; ++r)
    for (std::size_t c = 0; c < dim; ++c)
      for (std::size_t b = 0; b < dim; ++b) v[r][c] += up[r][b] * std::conj(at(u, c, b));
  for (const auto& [q, qm] : all_paulis(n)) {
    dense::C tr = 0;  // tr(Q V) / dim
    for (std::size_t r = 0; r < dim; ++r)
      for (std::size_t c = 0; c < dim; ++c) tr += qm[r][c] * v[c][r];
    tr /= static_cast<double>(dim);
    if (std::abs(tr) > 0.5) {
      if (std::abs(std::abs(tr.real()) - 1.0) > 1e-9 || std::abs(tr.imag()) > 1e-9) return "";
      std::string s(1, tr.real() > 0 ? '+' : '-');
      for (unsigned i = 0; i < n; ++i) s += "IXYZ"[q[i]];
      return s;
    }
  }
  return "";
}

// The images of X_q and Z_q for every q: the Clifford up to global phase.
std::string clifford_class(const Matrix& u, unsigned n) {
  std::string key;
  for (unsigned q = 0; q < n; ++q) {
    for (int letter : {1, 3}) {
      std::vector<int> p(n, 0);
      p[q] = letter;
      const std::string img = conjugate_pauli(u, p);
      if (img.empty()) return "";
      key += img + " ";
    }
  }
  return key;
}

// The unitary up to global phase: scaled so that its first nonzero entry is
// real and positive, entries rounded to a fine grid.
std::string phase_free_key(const Matrix& u) {
  dense::C phase = 0;
  std::string key;
  for (std::size_t c = 0; c < u.size(); ++c) {
    for (std::size_t r = 0; r < u.size(); ++r) {
      dense::C e = at(u, r, c);
      if (phase == 0.0 && std::abs(e) > 1e-6) phase = std::conj(e) / std::abs(e);
      e *= phase;
      for (double part : {e.real(), e.imag()}) {
        key += std::to_string(static_cast<long>(std::lround(part * 1e6))) + ",";
      }
    }
  }
  return key;
}

// ---- structure ------------------------------------------------------------

// Rank of each gate in the fixed layer order; a gate kind may occur in two
// Hadamard-free layers, so the smallest rank not below the current one wins.
// Returns false when the gates are out of layer order.
bool layers_in_order(const CliffordCircuit& c, std::vector<int>& ranks) {
  int cur = 0;
  ranks.clear();
  for (const CliffordGate& g : c.gates) {
    std::vector<int> allowed;
    switch (g.kind) {
      case CliffordKind::CX: allowed = {0, 5}; break;
      case CliffordKind::S:
      case CliffordKind::CZ: allowed = {1, 6}; break;
      case CliffordKind::X:
      case CliffordKind::Y:
      case CliffordKind::Z: allowed = {2}; break;
      case CliffordKind::Swap: allowed = {3}; break;
      case CliffordKind::H: allowed = {4}; break;
      default: return false;
    }
    int chosen = -1;
    for (int a : allowed) {
      if (a >= cur) {
        chosen = a;
        break;
      }
    }
    if (chosen < 0) return false;
    cur = chosen;
    ranks.push_back(chosen);
  }
  return true;
}

// perm (from the Swap layer) and had (from the H layer).
struct Canonical {
  std::vector<uint64_t> perm;
  std::vector<bool> had;
};

Canonical canonical_of(const CliffordCircuit& c) {
  Canonical k;
  k.perm.resize(c.num_qubits);
  k.had.assign(c.num_qubits, false);
  for (uint64_t i = 0; i < c.num_qubits; ++i) k.perm[i] = i;
  for (const CliffordGate& g : c.gates) {
    if (g.kind == CliffordKind::Swap) std::swap(k.perm[g.q0], k.perm[g.q1]);
    if (g.kind == CliffordKind::H) k.had[g.q0] = true;
  }
  return k;
}

// ---- tests ----------------------------------------------------------------

TEST(RandomClifford, SameSeedSameCircuitOtherSeedOtherCircuit) {
  for (uint64_t n : {1u, 2u, 5u, 40u}) {
    const CliffordCircuit a = draw(n, 11), b = draw(n, 11);
    EXPECT_EQ(a.num_qubits, n);
    EXPECT_EQ(a.gates, b.gates) << "n = " << n;
  }
  EXPECT_NE(draw(40, 11).gates, draw(40, 12).gates);
  EXPECT_NE(draw(5, 1).gates, draw(5, 2).gates);
}

std::string render(const CliffordCircuit& c) {
  static const char* const names[] = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap"};
  std::string out;
  for (const CliffordGate& g : c.gates) {
    const int kind = static_cast<int>(g.kind);
    if (!out.empty()) out += ' ';
    out += names[kind];
    out += '(';
    out += std::to_string(g.q0);
    if (kind >= 8) {
      out += ',';
      out += std::to_string(g.q1);
    }
    out += ')';
  }
  return out;
}

// Seeded circuits are fixed: these were cross-checked against a separate
// transcription of the algorithm with its own ChaCha.
TEST(RandomClifford, SeededCircuitsAreFixed) {
  EXPECT_EQ(render(draw(2, 2)), "CX(0,1) CZ(1,0) X(1) H(0) H(1) S(1) CZ(1,0)");
  EXPECT_EQ(render(draw(3, 1003)),
            "CX(0,2) S(0) S(1) CZ(1,0) S(2) CZ(2,1) X(0) Y(1) Swap(0,1) H(0) H(2) CX(0,1) CX(0,2) S(0) CZ(2,0)");
  EXPECT_EQ(render(draw(5, 1005)),
            "CX(0,1) CX(0,4) CX(1,3) CX(2,3) CX(3,4) CZ(1,0) CZ(2,1) CZ(3,0) CZ(4,0) CZ(4,3) Z(0) X(2) Z(3) Z(4) "
            "H(0) H(1) H(2) H(3) H(4) CX(0,2) CX(0,4) CX(1,2) CX(2,3) CX(2,4) CX(3,4) CZ(1,0) S(2) CZ(2,0) "
            "CZ(2,1) CZ(3,2) CZ(4,0)");
}

TEST(RandomClifford, ZeroQubitsGiveAnEmptyCircuit) {
  for (const tarnwell::Seed& s : {tarnwell::Seed{}, tarnwell::Seed{seed_of(3)}}) {
    const CliffordCircuit c = CliffordCircuit::random_clifford(0, s).value();
    EXPECT_EQ(c.num_qubits, 0u);
    EXPECT_TRUE(c.gates.empty());
  }
}

TEST(RandomClifford, UnseededDrawsWork) {
  const CliffordCircuit c = CliffordCircuit::random_clifford(6, std::nullopt).value();
  EXPECT_EQ(c.num_qubits, 6u);
  std::vector<int> ranks;
  EXPECT_TRUE(layers_in_order(c, ranks));
}

TEST(RandomClifford, LayersOperandsAndOrderWithinLayers) {
  for (uint64_t n = 1; n <= 12; ++n) {
    for (uint64_t s = 0; s < 8; ++s) {
      const CliffordCircuit c = draw(n, 100 * n + s);
      std::vector<int> ranks;
      ASSERT_TRUE(layers_in_order(c, ranks)) << "n = " << n << ", seed " << s;
      std::vector<CliffordGate> prev(7, CliffordGate{CliffordKind::H, UINT64_MAX, UINT64_MAX});
      std::set<uint64_t> pauli_qubits;
      for (std::size_t i = 0; i < c.gates.size(); ++i) {
        const CliffordGate& g = c.gates[i];
        const CliffordGate& p = prev[ranks[i]];
        const bool first = p.q0 == UINT64_MAX;
        ASSERT_LT(g.q0, n);
        switch (g.kind) {
          case CliffordKind::CX:
            ASSERT_LT(g.q0, g.q1);
            ASSERT_LT(g.q1, n);
            // i ascending, then j ascending.
            if (!first) {
              EXPECT_TRUE(p.q0 < g.q0 || (p.q0 == g.q0 && p.q1 < g.q1));
            }
            break;
          case CliffordKind::CZ:
            ASSERT_GT(g.q0, g.q1);
            // Row j ascending; within a row S(j) first, then k ascending.
            if (!first) {
              EXPECT_TRUE(p.q0 < g.q0 || (p.q0 == g.q0 && (p.kind == CliffordKind::S || p.q1 < g.q1)));
            }
            break;
          case CliffordKind::S:
            if (!first) {
              EXPECT_LT(p.q0, g.q0);
            }
            break;
          case CliffordKind::X:
          case CliffordKind::Y:
          case CliffordKind::Z:
            EXPECT_TRUE(pauli_qubits.insert(g.q0).second);
            if (!first) {
              EXPECT_LT(p.q0, g.q0);
            }
            break;
          case CliffordKind::Swap:
            ASSERT_LT(g.q0, g.q1);
            ASSERT_LT(g.q1, n);
            // One Swap per position at most, positions ascending.
            if (!first) {
              EXPECT_LT(p.q0, g.q0);
            }
            break;
          case CliffordKind::H:
            if (!first) {
              EXPECT_LT(p.q0, g.q0);
            }
            break;
          default:
            FAIL() << "unexpected gate kind";
        }
        prev[ranks[i]] = g;
      }
    }
  }
}

// The Swap at position j brings perm_j to j: after it, position j never moves
// again, so replaying the Swaps on 0 … n−1 yields a permutation whose entry j
// is settled by the Swap with first operand j (or was already in place).
TEST(RandomClifford, SwapLayerBuildsThePermutation) {
  for (uint64_t n : {2u, 3u, 7u, 30u}) {
    for (uint64_t s = 0; s < 6; ++s) {
      const CliffordCircuit c = draw(n, 7 * n + s);
      std::vector<uint64_t> list(n);
      for (uint64_t i = 0; i < n; ++i) list[i] = i;
      uint64_t settled = 0;
      for (const CliffordGate& g : c.gates) {
        if (g.kind != CliffordKind::Swap) continue;
        ASSERT_GE(g.q0, settled) << "a Swap disturbs an already settled position";
        std::swap(list[g.q0], list[g.q1]);
        settled = g.q0 + 1;
      }
      std::vector<uint64_t> sorted = list;
      std::sort(sorted.begin(), sorted.end());
      for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
    }
  }
}

// One qubit: the Mallows double (two words), then z, x, Γ′, and Γ only after a
// Hadamard. Expected circuit: [S] [Pauli] [H] [S].
TEST(RandomClifford, OneQubitDrawsInOrder) {
  for (uint64_t s = 0; s < 300; ++s) {
    ChaChaRng rng(seed_of(s));
    const double r = rng.next_double();
    const bool had = r > 0.0 && std::ceil(std::log2((std::pow(4.0, 1.0) - 1.0) * r + 1.0)) == 2.0;
    const bool z = rng.next_bit(), x = rng.next_bit(), g1 = rng.next_bit();
    const bool g = had && rng.next_bit();
    std::vector<CliffordGate> want;
    if (g1) want.push_back({CliffordKind::S, 0, 0});
    if (z && !x) want.push_back({CliffordKind::Z, 0, 0});
    if (!z && x) want.push_back({CliffordKind::X, 0, 0});
    if (z && x) want.push_back({CliffordKind::Y, 0, 0});
    if (had) want.push_back({CliffordKind::H, 0, 0});
    if (g) want.push_back({CliffordKind::S, 0, 0});
    const CliffordCircuit c = draw(1, s);
    EXPECT_EQ(c.num_qubits, 1u);
    EXPECT_EQ(c.gates, want) << "seed " << s;
  }
}

double chi_square(const std::map<std::string, int>& counts, std::size_t classes, int draws) {
  const double e = static_cast<double>(draws) / static_cast<double>(classes);
  double chi2 = 0;
  for (const auto& [key, seen] : counts) chi2 += (seen - e) * (seen - e) / e;
  chi2 += static_cast<double>(classes - counts.size()) * e;  // classes never seen
  return chi2;
}

// The 24 one-qubit Cliffords up to phase come out uniformly.
TEST(RandomClifford, OneQubitCliffordsAreUniform) {
  constexpr int kDraws = 4800;
  std::map<std::string, int> counts;
  for (int s = 0; s < kDraws; ++s) {
    const CliffordCircuit c = draw(1, 5000 + s);
    const Matrix u = unitary_of(c);
    ASSERT_TRUE(is_unitary(u));
    const std::string key = clifford_class(u, 1);
    ASSERT_FALSE(key.empty());
    ++counts[key];
  }
  EXPECT_EQ(counts.size(), 24u);
  // 23 degrees of freedom: the 0.9999 quantile is about 58.
  EXPECT_LT(chi_square(counts, 24, kDraws), 60.0);
}

// Two qubits: all 11520 Cliffords up to phase (720 symplectic maps times 16
// sign choices), uniformly.
TEST(RandomClifford, TwoQubitCliffordsAreUniform) {
  constexpr int kDraws = 11520 * 6;
  std::map<std::string, int> counts;
  for (int s = 0; s < kDraws; ++s) {
    ++counts[phase_free_key(unitary_of(draw(2, 900000 + s)))];
  }
  // About e^-6 of the classes stay unseen at six draws a class.
  EXPECT_LE(counts.size(), 11520u);
  EXPECT_GT(counts.size(), 11400u);
  // 11519 degrees of freedom, standard deviation about 152.
  EXPECT_LT(chi_square(counts, 11520, kDraws), 11519 + 6 * 152);
}

TEST(RandomClifford, SmallCircuitsAreUnitaryCliffords) {
  for (uint64_t n = 1; n <= 4; ++n) {
    for (uint64_t s = 0; s < 5; ++s) {
      const Matrix u = unitary_of(draw(n, 31 * n + s));
      EXPECT_TRUE(is_unitary(u)) << "n = " << n;
      EXPECT_FALSE(clifford_class(u, static_cast<unsigned>(n)).empty()) << "n = " << n;
    }
  }
}

// Each Mallows step with m indices left draws an index i in 0 … 2m−1 with
// probability 2^(2m−1−i)/(4^m − 1); i < m puts a Hadamard and takes position
// i of the remaining indices, i >= m takes position 2m−1−i without one.
TEST(RandomClifford, MallowsStepsFollowTheirDistribution) {
  constexpr uint64_t n = 4;
  constexpr int kDraws = 3000;
  std::vector<std::vector<int>> seen(n);
  for (uint64_t j = 0; j < n; ++j) seen[j].assign(2 * (n - j), 0);
  for (int s = 0; s < kDraws; ++s) {
    const Canonical k = canonical_of(draw(n, 40000 + s));
    std::vector<uint64_t> inds = {0, 1, 2, 3};
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t m = n - j;
      const auto it = std::find(inds.begin(), inds.end(), k.perm[j]);
      ASSERT_NE(it, inds.end());
      const uint64_t pos = static_cast<uint64_t>(it - inds.begin());
      inds.erase(it);
      ++seen[j][k.had[j] ? pos : 2 * m - 1 - pos];
    }
  }
  for (uint64_t j = 0; j < n; ++j) {
    const uint64_t m = n - j;
    double chi2 = 0;
    for (uint64_t i = 0; i < 2 * m; ++i) {
      const double e = kDraws * std::ldexp(1.0, static_cast<int>(2 * m - 1 - i)) / (std::ldexp(1.0, static_cast<int>(2 * m)) - 1.0);
      chi2 += (seen[j][i] - e) * (seen[j][i] - e) / e;
    }
    // At most 7 degrees of freedom: the 0.9999 quantile is about 29.9.
    EXPECT_LT(chi2, 30.0) << "step " << j;
  }
}

// With 512 or more indices left, the Mallows step still draws a geometric
// index: a Hadamard almost surely, at position 0 half of the time, 1 a
// quarter of the time, and so on.
TEST(RandomClifford, LargeCircuitsKeepTheMallowsDistribution) {
  constexpr uint64_t n = 600;
  std::vector<int> index_counts(8, 0);
  int steps = 0;
  for (uint64_t s = 0; s < 4; ++s) {
    const Canonical k = canonical_of(draw(n, 77 + s));
    std::vector<uint64_t> inds(n);
    for (uint64_t i = 0; i < n; ++i) inds[i] = i;
    for (uint64_t j = 0; j < n; ++j) {
      const auto it = std::find(inds.begin(), inds.end(), k.perm[j]);
      ASSERT_NE(it, inds.end());
      const uint64_t pos = static_cast<uint64_t>(it - inds.begin());
      inds.erase(it);
      if (n - j >= 512) {
        EXPECT_TRUE(k.had[j]) << "step " << j;
        ++steps;
        ++index_counts[std::min<uint64_t>(pos, 7)];
      }
    }
  }
  ASSERT_EQ(steps, 4 * 89);
  // Binomial(356, 1/2) and (356, 1/4) within five standard deviations.
  EXPECT_NEAR(index_counts[0], 178, 5 * 9.4);
  EXPECT_NEAR(index_counts[1], 89, 5 * 8.2);
  EXPECT_GT(index_counts[2] + index_counts[3], 0);
}

TEST(RandomClifford, RefusesWhatCannotFitInMemory) {
  const std::string suffix = " GiB, more than this machine's memory";
  for (uint64_t n : {uint64_t{1} << 20, uint64_t{1} << 32, uint64_t{1} << 33, UINT64_MAX}) {
    for (uint64_t copy : {0u, 32u}) {
      const auto r = CliffordCircuit::random_clifford(n, seed_of(1), copy);
      ASSERT_FALSE(r.has_value()) << "n = " << n;
      const std::string& text = r.error().message;
      const std::string prefix = "a random Clifford circuit on " + std::to_string(n) + " qubits needs about ";
      EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
      ASSERT_GT(text.size(), prefix.size() + suffix.size()) << text;
      EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    }
  }
  // 2^20 qubits: about 2^40 gates of 24 bytes, with the caller's copy 32
  // more each, beside four 2^20 x 2^20 bit matrices (512 GiB).
  EXPECT_EQ(CliffordCircuit::random_clifford(uint64_t{1} << 20, seed_of(1)).error().message,
            "a random Clifford circuit on 1048576 qubits needs about 25088.0 GiB, more than this machine's memory");
  EXPECT_EQ(CliffordCircuit::random_clifford(uint64_t{1} << 20, seed_of(1), 32).error().message,
            "a random Clifford circuit on 1048576 qubits needs about 57856.0 GiB, more than this machine's memory");
}

}  // namespace
