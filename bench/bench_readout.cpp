// Read-out and sampling costs: squared norm (pairwise inner products),
// expectation value, statevector expansion and shot sampling.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "tarnwell/types/pauli.hpp"
#include "bench_circuits.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/state/decomposed_state.hpp"

using velumox::Circuit;
using velumox::StabilizerDecomposedState;
using bench::layered_circuit;
using bench::seconds_since;

namespace {


StabilizerDecomposedState build(const Circuit& c) {
  auto s = StabilizerDecomposedState::from_circuit(c);
  if (!s) {
    std::fprintf(stderr, "from_circuit failed: %s\n", s.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*s);
}

tarnwell::PauliString random_pauli(unsigned n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<tarnwell::PauliOperator> ops(n);
  for (auto& o : ops) o = static_cast<tarnwell::PauliOperator>(rng() % 4);
  return tarnwell::PauliString::dense(ops);
}

tarnwell::Seed seed_of(uint8_t k) {
  tarnwell::SeedBytes b{};
  b[0] = k;
  return b;
}

}  // namespace

int main() {
  std::printf("bench_readout\n");

  {
    const auto s = build(layered_circuit(40, 8, 12, 1));
    const uint64_t L = s.stabilizer_rank();
    const uint64_t pairs = L * (L + 1) / 2;
    auto t0 = std::chrono::steady_clock::now();
    const double nrm = *s.norm();
    const double t_norm = seconds_since(t0);
    std::printf("norm, 40 qubits, 12 T, %llu terms: %.6f s (%llu inner products, %.0f per second, %.2f us each), norm %.12f\n",
                static_cast<unsigned long long>(L), t_norm, static_cast<unsigned long long>(pairs), pairs / t_norm,
                1e6 * t_norm / pairs, nrm);
    const auto p = random_pauli(40, 2);
    t0 = std::chrono::steady_clock::now();
    const double ev = *s.exp_value(p);
    const double t_ev = seconds_since(t0);
    std::printf("exp_value, same state: %.6f s (%.2f us per pair), value %.6f\n", t_ev, 1e6 * t_ev / pairs, ev);
  }

  {
    const auto s = build(layered_circuit(60, 10, 20, 3));
    const uint64_t L = s.stabilizer_rank();
    const uint64_t pairs = L * (L + 1) / 2;
    auto t0 = std::chrono::steady_clock::now();
    const double nsq = *s.norm_squared();
    const double t = seconds_since(t0);
    std::printf("norm_squared, 60 qubits, 20 T, %llu terms: %.6f s, %.0f inner products per second, value %.12f\n",
                static_cast<unsigned long long>(L), t, pairs / t, nsq);
  }

  {
    const auto s = build(layered_circuit(20, 6, 4, 5));
    auto t0 = std::chrono::steady_clock::now();
    const auto sv = *s.to_statevector();
    const double t = seconds_since(t0);
    std::printf("to_statevector, 20 qubits, %llu terms: %.6f s, %zu amplitudes, %.1f MiB\n",
                static_cast<unsigned long long>(s.stabilizer_rank()), t, sv.size(),
                sv.size() * sizeof(sv[0]) / 1048576.0);
  }

  {
    const auto s = build(layered_circuit(40, 8, 8, 7));
    std::vector<uint64_t> qargs;
    for (uint64_t q = 0; q < 40; q += 2) qargs.push_back(q);
    auto t0 = std::chrono::steady_clock::now();
    const auto counts = *s.sample(qargs, 1000, seed_of(1));
    const double t = seconds_since(t0);
    std::printf("sample 1000 shots on 20 of 40 qubits, 8 T, %llu terms: %.6f s, %zu distinct outcomes\n",
                static_cast<unsigned long long>(s.stabilizer_rank()), t, counts.size());
  }

  {
    Circuit c(20);
    c.apply_h(0);
    for (uint64_t q = 1; q < 20; ++q) c.apply_cx(0, q);
    const auto s = build(c);
    std::vector<uint64_t> qargs;
    for (uint64_t q = 0; q < 20; ++q) qargs.push_back(q);
    for (uint64_t shots : {10ull, 1000000ull}) {
      auto t0 = std::chrono::steady_clock::now();
      const auto counts = *s.sample(qargs, shots, seed_of(2));
      const double t = seconds_since(t0);
      std::printf("sample GHZ(20), %llu shots: %.6f s, %zu outcomes\n", static_cast<unsigned long long>(shots), t,
                  counts.size());
    }
  }
  return 0;
}
