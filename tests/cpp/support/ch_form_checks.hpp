#pragma once
// Helpers shared by the CH-form tests: invariant checks, conversion of a
// form's statevector for comparison with the dense model, and a seeded gate
// source.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "support/dense.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace chcheck {

// F G^T = I, M F^T symmetric, gamma even, padding bits zero, sizes consistent.
inline ::testing::AssertionResult invariants_hold(const tarnwell::ChFormState& st) {
  const uint64_t n = st.num_qubits;
  if (st.G.rows() != n || st.G.cols() != n || st.F.rows() != n || st.F.cols() != n || st.M.rows() != n ||
      st.M.cols() != n || st.gamma.size() != n || st.v.size() != n || st.s.size() != n)
    return ::testing::AssertionFailure() << "field sizes disagree with num_qubits " << n;
  for (uint64_t i = 0; i < n; ++i) {
    if (st.gamma[i] & 1 || st.gamma[i] > 7) return ::testing::AssertionFailure() << "gamma[" << i << "] = " << int(st.gamma[i]);
    for (uint64_t j = 0; j < n; ++j) {
      if (st.F.and_parity(i, st.G, j) != (i == j))
        return ::testing::AssertionFailure() << "(F G^T)[" << i << "][" << j << "] wrong";
      if (st.M.and_parity(i, st.F, j) != st.M.and_parity(j, st.F, i))
        return ::testing::AssertionFailure() << "M F^T not symmetric at " << i << "," << j;
    }
  }
  if (st.phase > 7) return ::testing::AssertionFailure() << "phase " << int(st.phase);
  // padding of the last word stays zero
  if (n % 64) {
    const uint64_t pad = ~uint64_t{0} << (n % 64);
    const std::size_t last = st.v.num_words() - 1;
    if ((st.v.words()[last] | st.s.words()[last]) & pad) return ::testing::AssertionFailure() << "vector padding set";
    for (uint64_t i = 0; i < n; ++i)
      if ((st.G.row(i)[last] | st.F.row(i)[last] | st.M.row(i)[last]) & pad)
        return ::testing::AssertionFailure() << "matrix padding set in row " << i;
  }
  return ::testing::AssertionSuccess();
}

inline dense::Vec to_dense(const tarnwell::ChFormState& st) {
  auto sv = st.to_statevector();
  dense::Vec out;
  if (!sv) return out;
  for (const auto& c : *sv) out.emplace_back(c.re, c.im);
  return out;
}

// A small deterministic generator (xorshift64*), independent of the library's.
struct Rng {
  uint64_t x;
  explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1Dull;
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

// A random valid gate of any of the eleven kinds (two distinct operands for
// the two-qubit kinds when n >= 2; one-qubit kinds only when n == 1).
inline tarnwell::CliffordGate random_gate(Rng& r, uint64_t n) {
  const unsigned kinds = n >= 2 ? 11 : 8;
  const auto kind = static_cast<tarnwell::CliffordKind>(r.below(kinds));
  const uint64_t a = r.below(n);
  uint64_t b = 0;
  if (n >= 2) {
    b = r.below(n - 1);
    if (b >= a) ++b;
  }
  return {kind, a, b};
}

inline std::string gate_text(const tarnwell::CliffordGate& g) {
  static const char* names[] = {"H", "X", "Y", "Z", "S", "Sdg", "SqrtX", "SqrtXdg", "CX", "CZ", "Swap"};
  return std::string(names[static_cast<int>(g.kind)]) + "(" + std::to_string(g.q0) + "," + std::to_string(g.q1) + ")";
}

// The resolution written out step by step with one right multiplication per
// partner qubit; the library's single-sweep form must give the same fields.
inline void reference_resolve(tarnwell::ChFormState& st, const tarnwell::BitVector& t, const tarnwell::BitVector& u, uint8_t delta) {
  const uint64_t n = st.num_qubits;
  if (t == u) {
    st.s = t;
    st.phase = static_cast<uint8_t>((st.phase + (delta == 2 ? 1 : delta == 6 ? 7 : 0)) & 7);
    return;
  }
  std::vector<uint64_t> v0, v1;
  for (uint64_t i = 0; i < n; ++i)
    if (t.get(i) != u.get(i)) (st.v.get(i) ? v1 : v0).push_back(i);
  uint64_t q;
  if (!v0.empty()) {
    q = v0[0];
    for (std::size_t k = 1; k < v0.size(); ++k) ASSERT_TRUE(st.right_multiply_cx(q, v0[k]).has_value());
    for (uint64_t k : v1) ASSERT_TRUE(st.right_multiply_cz(q, k).has_value());
  } else {
    q = v1[0];
    for (std::size_t k = 1; k < v1.size(); ++k) ASSERT_TRUE(st.right_multiply_cx(v1[k], q).has_value());
  }
  const bool tq = t.get(q), vq = st.v.get(q);
  st.s = tq ? u : t;
  struct Row {
    int s, v;  // v: -1 flipped
    bool rs;
    int dp;
  };
  // indexed by [tq][delta/2][vq]
  static const Row table[2][4][2] = {
      {{{0, -1, false, 0}, {0, -1, false, 0}},
       {{0, 1, true, 0}, {1, 1, true, 1}},
       {{1, -1, false, 0}, {1, -1, false, 0}},
       {{1, 1, true, 0}, {0, 1, true, 7}}},
      {{{0, -1, false, 0}, {0, -1, false, 0}},
       {{1, 1, true, 2}, {0, 1, true, 1}},
       {{1, -1, false, 4}, {1, -1, false, 4}},
       {{0, 1, true, 6}, {1, 1, true, 7}}},
  };
  const Row& row = table[tq][delta / 2][vq];
  st.s.set(q, row.s != 0);
  st.v.set(q, row.v < 0 ? !vq : true);
  if (row.rs) {
    ASSERT_TRUE(st.right_multiply_s(q).has_value());
  }
  st.phase = static_cast<uint8_t>((st.phase + row.dp) & 7);
}

}  // namespace chcheck
