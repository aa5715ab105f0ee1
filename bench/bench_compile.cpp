// Compiles a seeded 50-qubit circuit of 500 Clifford gates and 24 T gates and
// prints the time, the number of terms, the cost per term and gate, and the
// peak resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "velumox/state/decomposed_state.hpp"

int main(int argc, char** argv) {
  const unsigned n = 50, num_clifford = 500, num_t = 24;
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::mt19937_64 rng(20261214);
  std::vector<bool> slots(num_clifford + num_t, false);
  for (unsigned i = 0; i < num_t; ++i) slots[i] = true;
  std::shuffle(slots.begin(), slots.end(), rng);
  velumox::Circuit circuit(n);
  for (bool t : slots) {
    const uint64_t a = rng() % n;
    if (t) {
      circuit.apply_t(a);
      continue;
    }
    uint64_t b = rng() % (n - 1);
    if (b >= a) ++b;
    circuit.apply_gate(velumox::Gate{static_cast<velumox::GateKind>(rng() % 11), {a, b, 0}});
  }

  double best = 1e300;
  std::size_t terms = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto state = velumox::StabilizerDecomposedState::from_circuit(circuit);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!state) {
      std::fprintf(stderr, "compile failed: %s\n", state.error().to_string().c_str());
      return 1;
    }
    terms = state->terms.size();
    best = std::min(best, secs);
  }
  // Every decomposition term runs through every gate of the lowered circuit
  // (each T becomes one CX).
  const double decomposition_terms = static_cast<double>(velumox::t_state_rank(num_t));
  const double term_gates = decomposition_terms * (num_clifford + num_t);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("compile: %u qubits, %u Clifford + %u T gates\n", n, num_clifford, num_t);
  std::printf("  seconds (best of %d)   %.4f\n", repeats, best);
  std::printf("  terms                  %zu of %.0f\n", terms, decomposition_terms);
  std::printf("  ns per term-gate       %.1f\n", best * 1e9 / term_gates);
  std::printf("  peak memory            %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
