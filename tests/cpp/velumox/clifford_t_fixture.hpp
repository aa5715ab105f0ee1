#pragma once
// Seeded random Clifford+T circuits, built side by side as a Circuit and as a
// dense statevector, for cross-checking decomposed states.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "support/dense.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/state/decomposed_state.hpp"

namespace fixture {

struct Prepared {
  velumox::Circuit circuit;
  dense::Vec vec;
};

// A random circuit on n qubits with `gates` gates, of which at most `max_t`
// are T or Tdg. Every fourth gate or so is T-type while the budget lasts.
inline Prepared random_clifford_t(unsigned n, unsigned gates, unsigned max_t, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Prepared p{velumox::Circuit(n), dense::zero_state(n)};
  unsigned t_left = max_t;
  for (unsigned g = 0; g < gates; ++g) {
    const bool want_t = t_left > 0 && rng() % 4 == 0;
    int kind;
    if (want_t) {
      kind = rng() % 2 ? dense::T : dense::Tdg;
      --t_left;
    } else {
      kind = static_cast<int>(rng() % (n >= 2 ? 11 : 8));  // H .. Swap, or one-qubit kinds only
    }
    const unsigned a = static_cast<unsigned>(rng() % n);
    unsigned b = a;
    if (kind >= dense::CX && kind <= dense::Swap) {
      b = static_cast<unsigned>(rng() % (n - 1));
      if (b >= a) ++b;
    }
    velumox::Gate gate;
    switch (kind) {
      case dense::H: gate = velumox::Gate::H(a); break;
      case dense::X: gate = velumox::Gate::X(a); break;
      case dense::Y: gate = velumox::Gate::Y(a); break;
      case dense::Z: gate = velumox::Gate::Z(a); break;
      case dense::S: gate = velumox::Gate::S(a); break;
      case dense::Sdg: gate = velumox::Gate::Sdg(a); break;
      case dense::SqrtX: gate = velumox::Gate::SqrtX(a); break;
      case dense::SqrtXdg: gate = velumox::Gate::SqrtXdg(a); break;
      case dense::CX: gate = velumox::Gate::CX(a, b); break;
      case dense::CZ: gate = velumox::Gate::CZ(a, b); break;
      case dense::Swap: gate = velumox::Gate::Swap(a, b); break;
      case dense::T: gate = velumox::Gate::T(a); break;
      default: gate = velumox::Gate::Tdg(a); break;
    }
    p.circuit.apply_gate(gate);
    dense::apply(p.vec, kind, a, b);
  }
  return p;
}

inline velumox::StabilizerDecomposedState compile(const velumox::Circuit& c) {
  auto s = velumox::StabilizerDecomposedState::from_circuit(c);
  if (!s) {
    ADD_FAILURE() << "from_circuit failed: " << s.error().to_string();
    return {};
  }
  return std::move(*s);
}

inline dense::Vec to_dense(const std::vector<tarnwell::Complex>& v) {
  dense::Vec out(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) out[k] = dense::C(v[k].re, v[k].im);
  return out;
}

// Field-by-field equality of two states.
inline bool same_state(const velumox::StabilizerDecomposedState& a, const velumox::StabilizerDecomposedState& b) {
  return a.terms == b.terms && a.num_qubits == b.num_qubits &&
         a.global_factor == b.global_factor;
}

}  // namespace fixture
