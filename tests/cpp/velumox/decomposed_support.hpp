#pragma once
// Test helpers for decomposed states: the represented vector summed
// independently (std::complex, std::polar for the exact coefficient values),
// and small builders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/dense.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace support {

using velumox::ChFormState;
using velumox::Coefficient;
using velumox::StabilizerDecomposedState;

inline dense::C coefficient_value(const Coefficient& c) {
  if (!c.nonzero) return 0;
  return std::polar(std::pow(2.0, -0.5 * static_cast<double>(c.exponent)), M_PI / 4 * c.phase);
}

inline dense::Vec term_vector(const ChFormState& t) {
  auto sv = t.to_statevector();
  EXPECT_TRUE(sv.has_value());
  dense::Vec out;
  if (!sv) return out;
  for (const auto& a : *sv) out.emplace_back(a.re, a.im);
  return out;
}

// global_factor * sum_k value(c_k) * form_k as 2^n amplitudes.
inline dense::Vec sum_vector(const StabilizerDecomposedState& s) {
  dense::Vec acc(std::size_t{1} << s.num_qubits, dense::C(0, 0));
  for (std::size_t k = 0; k < s.terms.size(); ++k) {
    const dense::Vec v = term_vector(s.terms[k].form);
    EXPECT_EQ(v.size(), acc.size());
    if (v.size() != acc.size()) return acc;
    const dense::C w = coefficient_value(s.terms[k].coefficient);
    for (std::size_t x = 0; x < acc.size(); ++x) acc[x] += w * v[x];
  }
  const dense::C g(s.global_factor.re, s.global_factor.im);
  for (auto& a : acc) a *= g;
  return acc;
}

inline ChFormState zero_form(uint64_t n) {
  auto s = ChFormState::create(n);
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

// |T>^(x)t, qubit k as bit k.
inline dense::Vec t_power(unsigned t) {
  dense::Vec v(std::size_t{1} << t);
  for (std::size_t x = 0; x < v.size(); ++x)
    v[x] = std::polar(std::pow(2.0, -0.5 * t), M_PI / 4 * std::popcount(x));
  return v;
}

// The cat state: normalised even-weight part of |T>^(x)t.
inline dense::Vec cat_vector(unsigned t) {
  dense::Vec v(std::size_t{1} << t);
  for (std::size_t x = 0; x < v.size(); ++x) {
    const int w = std::popcount(x);
    v[x] = w % 2 ? dense::C(0, 0) : std::polar(std::pow(2.0, -0.5 * (t - 1)), M_PI / 4 * w);
  }
  return v;
}

// Each term's coefficient as (phase, exponent), in term order.
using PE = std::pair<int, int64_t>;
inline std::vector<PE> coefficient_list(const StabilizerDecomposedState& s) {
  std::vector<PE> out;
  for (const velumox::Term& t : s.terms) out.emplace_back(t.coefficient.phase, t.coefficient.exponent);
  return out;
}

// What every compiled or magic state holds: n-qubit forms, nonzero
// coefficients with reduced phases, a global factor of one.
inline void expect_well_formed(const StabilizerDecomposedState& s, uint64_t n) {
  EXPECT_EQ(s.num_qubits, n);
  EXPECT_EQ(s.global_factor, (velumox::Complex{1.0, 0.0}));
  for (const velumox::Term& t : s.terms) {
    EXPECT_EQ(t.form.num_qubits, n);
    EXPECT_TRUE(t.coefficient.nonzero);
    EXPECT_LT(t.coefficient.phase, 8);
  }
}

}  // namespace support
