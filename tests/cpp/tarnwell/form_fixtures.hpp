#pragma once
// Random CH-forms built from random Clifford gate sequences, together with the
// dense vector the same gates give. Fixed seeds; the generator's raw output is
// used so the sequences do not depend on the standard library's distributions.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "support/dense.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace fixtures {

using tarnwell::ChFormState;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;

struct Pair {
  ChFormState form;
  dense::Vec vec;  // empty when the dense model was not built
};

inline ChFormState fresh(uint64_t n) {
  auto r = ChFormState::create(n);
  if (!r) ADD_FAILURE() << r.error().to_string();
  return *r;
}

inline CliffordGate random_gate(std::mt19937_64& rng, uint64_t n) {
  const auto kind = static_cast<CliffordKind>(rng() % (n >= 2 ? 11 : 8));
  const uint64_t a = rng() % n;
  uint64_t b = n >= 2 ? rng() % (n - 1) : 0;
  if (b >= a) ++b;
  return CliffordGate{kind, a, b};
}

inline void apply_both(Pair& p, const CliffordGate& g) {
  const auto st = p.form.apply_gate(g);
  if (!st) ADD_FAILURE() << st.error().to_string();
  if (!p.vec.empty()) dense::apply(p.vec, static_cast<int>(g.kind), static_cast<unsigned>(g.q0), static_cast<unsigned>(g.q1));
}

// A form on n qubits after `gates` random gates; the dense vector is built
// only when `with_dense` (n must then be small).
inline Pair random_pair(std::mt19937_64& rng, uint64_t n, uint64_t gates, bool with_dense = true) {
  Pair p{fresh(n), with_dense ? dense::zero_state(static_cast<unsigned>(n)) : dense::Vec{}};
  for (uint64_t k = 0; k < gates; ++k) apply_both(p, random_gate(rng, n));
  return p;
}

// Like the terms of a compiled Clifford+T state: H on every qubit, then
// `gates` random gates. Few gates leave G, F and M sparse.
inline ChFormState layer_form(std::mt19937_64& rng, uint64_t n, uint64_t gates) {
  ChFormState f = fresh(n);
  for (uint64_t q = 0; q < n; ++q) (void)f.apply_h(q);
  for (uint64_t k = 0; k < gates; ++k) (void)f.apply_gate(random_gate(rng, n));
  return f;
}

inline dense::Vec to_dense(const std::vector<tarnwell::Complex>& v) {
  dense::Vec r(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) r[k] = dense::C(v[k].re, v[k].im);
  return r;
}

inline dense::Vec statevector(const ChFormState& f) {
  auto r = f.to_statevector();
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {};
  }
  return to_dense(*r);
}

}  // namespace fixtures
