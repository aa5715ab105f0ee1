#pragma once
// Circuits and timing shared by the read-out and sampling benchmarks.
#include <chrono>
#include <cstdint>
#include <random>

#include "velumox/circuit/circuit.hpp"

namespace bench {

using velumox::Circuit;

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Layers of H, S and CX over all qubits, with `t_gates` T gates spread over
// the circuit on qubits that have just had an H.
inline Circuit layered_circuit(unsigned n, unsigned layers, unsigned t_gates, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Circuit c(n);
  unsigned t_left = t_gates;
  for (unsigned l = 0; l < layers; ++l) {
    for (unsigned q = 0; q < n; ++q) {
      switch (rng() % 3) {
        case 0: c.apply_h(q); break;
        case 1: c.apply_s(q); break;
        default: break;
      }
    }
    for (unsigned q = 0; q + 1 < n; q += 2) {
      const unsigned a = static_cast<unsigned>(rng() % n);
      unsigned b = static_cast<unsigned>(rng() % (n - 1));
      if (b >= a) ++b;
      c.apply_cx(a, b);
    }
    const unsigned here = (t_left + (layers - l) - 1) / (layers - l);
    for (unsigned k = 0; k < here; ++k) {
      const unsigned q = static_cast<unsigned>(rng() % n);
      c.apply_h(q);
      c.apply_t(q);
    }
    t_left -= here;
  }
  return c;
}

}  // namespace bench
