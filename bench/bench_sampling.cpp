// Shot sampling by squared norms at every node against sampling with pair
// forms carried down the recursion: seconds for each and whether the counts
// agree. `bench_sampling quick` skips the squared-norm run on the largest state.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench_circuits.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/decomposed_state.hpp"

using velumox::Circuit;
using velumox::StabilizerDecomposedState;
using bench::layered_circuit;
using bench::seconds_since;

namespace {


tarnwell::Seed seed_of(uint8_t k) {
  tarnwell::SeedBytes b{};
  b[0] = k;
  return b;
}

void run(unsigned n, unsigned t, bool with_old) {
  auto built = StabilizerDecomposedState::from_circuit(layered_circuit(n, 10, t, 7 + n));
  if (!built) {
    std::fprintf(stderr, "from_circuit failed: %s\n", built.error().to_string().c_str());
    std::exit(1);
  }
  const StabilizerDecomposedState s = std::move(*built);
  std::vector<uint64_t> qargs;
  for (uint64_t q = 0; q < n && qargs.size() < 20; q += 2) qargs.push_back(q);
  const uint64_t shots = 1000;

  velumox::NodeNorms nodes;
  auto t0 = std::chrono::steady_clock::now();
  const auto fast = velumox::sample_carried(s, qargs, shots, seed_of(1), &nodes);
  const double t_new = seconds_since(t0);
  if (!fast) {
    std::fprintf(stderr, "sample failed: %s\n", fast.error().to_string().c_str());
    std::exit(1);
  }
  std::printf("%u qubits, %u T, %llu terms, %llu shots on %zu qubits, %zu nodes, %zu outcomes\n", n, t,
              static_cast<unsigned long long>(s.stabilizer_rank()), static_cast<unsigned long long>(shots),
              qargs.size(), nodes.size(), fast->size());
  std::printf("  carried pairs:  %.3f s\n", t_new);
  if (!with_old) {
    std::printf("  squared norms:  skipped\n");
    return;
  }
  t0 = std::chrono::steady_clock::now();
  const auto old = velumox::sample_by_norms(s, qargs, shots, seed_of(1));
  const double t_old = seconds_since(t0);
  std::printf("  squared norms:  %.3f s  (x%.1f), counts %s\n", t_old, t_old / t_new,
              old && *old == *fast ? "identical" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("bench_sampling\n");
  run(40, 8, true);
  run(50, 16, !quick);
  return 0;
}
