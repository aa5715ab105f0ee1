// Sampling and measurement workloads, each timed on its own (best of a few
// runs), and the two sampling routes compared on Clifford+T states.
//
//   bench_sampling                 every workload below
//   bench_sampling NAME...         only those (names as printed)
//   bench_sampling routes [quick]  squared norms at every node against carried
//                                  pairs; quick skips the squared norms on the
//                                  largest state
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_circuits.hpp"
#include "velumox/circuit/circuit.hpp"
#include "velumox/sampling/sample_paths.hpp"
#include "velumox/state/decomposed_state.hpp"

using bench::layered_circuit;
using bench::seconds_since;
using velumox::Circuit;
using velumox::StabilizerDecomposedState;

namespace {

// Seed with first byte `k` and the rest zero.
tarnwell::Seed seed_of(uint8_t k) {
  tarnwell::SeedBytes b{};
  b[0] = k;
  return b;
}

// Returns the compiled state or prints the error and exits with status 1.
StabilizerDecomposedState compiled(const Circuit& c) {
  auto built = StabilizerDecomposedState::from_circuit(c);
  if (!built) {
    std::fprintf(stderr, "from_circuit failed: %s\n", built.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*built);
}

// `count` qubits spread evenly over n.
std::vector<uint64_t> spread(uint64_t n, uint64_t count) {
  // Qubit k is k·n/count, rounded down. For n = 50 and count = 20 that gives 0, 2, 5, 7, 10, ....
  // Values are distinct while count ≤ n, and count = n gives 0 to n - 1.
  std::vector<uint64_t> q;
  for (uint64_t k = 0; k < count; ++k) q.push_back(k * n / count);
  return q;
}

// Unwraps a Result by moving its value out. On error it prints the message and exits, so callers
// never see a failure.
template <class T>
T ok(velumox::Result<T> r) {
  if (!r) {
    std::fprintf(stderr, "failed: %s\n", r.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

struct Workload {
  const char* name;
  const char* what;
  std::function<std::string()> run;  // one timed run; returns a short summary
};

// Keeps the fastest of `runs` runs; `summary` holds the text from the last run.
double best_of(const Workload& w, int runs, std::string& summary) {
  double best = 1e300;
  for (int k = 0; k < runs; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    summary = w.run();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

std::vector<Workload> workloads() {
  std::vector<Workload> all;
  // Returns a timed run that holds the state by reference and the qubits by value. The states
  // below are function statics, so the references outlive workloads(). The fixed seed makes every
  // run draw the same shots.
  auto sample = [](const StabilizerDecomposedState& s, std::vector<uint64_t> qargs, uint64_t shots) {
    return [&s, qargs, shots] {
      const auto counts = ok(s.sample(qargs, shots, seed_of(1)));
      return std::to_string(counts.size()) + " outcomes";
    };
  };
  // Statics are compiled once, on the first call. They back the references held by the runs. These
  // layered circuits have no T gates.
  static const StabilizerDecomposedState c100 = compiled(layered_circuit(100, 16, 0, 100));
  static const StabilizerDecomposedState c20 = compiled(layered_circuit(20, 16, 0, 20));
  static const StabilizerDecomposedState c500 = compiled(Circuit::random_clifford(500, seed_of(5)).value());
  static const StabilizerDecomposedState t108 = compiled(layered_circuit(50, 10, 16, 1));
  all.push_back({"clifford100", "Clifford, 100 qubits, depth 16: 10,000 shots on all 100",
                 sample(c100, spread(100, 100), 10'000)});
  all.push_back({"clifford20", "Clifford, 20 qubits, depth 16: 1,000,000 shots on all 20",
                 sample(c20, spread(20, 20), 1'000'000)});
  all.push_back({"clifford500", "random_clifford(500): 2,000 shots on 64 qubits", sample(c500, spread(500, 64), 2'000)});
  all.push_back({"t108_sample", "50 qubits, 16 T, 108 terms: 100 shots on 20 qubits", sample(t108, spread(50, 20), 100)});
  // measure changes the state, so each run first copies t108, and that copy is inside the timed
  // run. The lambda captures nothing; it names the static directly.
  all.push_back({"t108_measure", "the same state: measure 20 qubits", [] {
                   StabilizerDecomposedState s = t108;
                   const auto bits = ok(s.measure(spread(50, 20), seed_of(2)));
                   return std::to_string(std::count(bits.begin(), bits.end(), true)) + " ones";
                 }});
  return all;
}

void routes(unsigned n, unsigned t, bool with_old) {
  const StabilizerDecomposedState s = compiled(layered_circuit(n, 10, t, 7 + n));
  // 20 qubits spread over the first min(n, 40) qubits.
  const std::vector<uint64_t> qargs = spread(std::min(n, 40u), 20);
  const uint64_t shots = 1000;

  velumox::NodeNorms nodes;
  auto t0 = std::chrono::steady_clock::now();
  // `nodes` is filled by the carried-pairs sampler; only its size is printed.
  const auto fast = ok(velumox::sample_carried(s, qargs, shots, seed_of(1), &nodes));
  const double t_new = seconds_since(t0);
  std::printf("%u qubits, %u T, %llu terms, %llu shots on %zu qubits, %zu nodes, %zu outcomes\n", n, t,
              static_cast<unsigned long long>(s.stabilizer_rank()), static_cast<unsigned long long>(shots),
              qargs.size(), nodes.size(), fast.size());
  std::printf("  carried pairs:  %.3f s\n", t_new);
  if (!with_old) {
    std::printf("  squared norms:  skipped\n");
    return;
  }
  t0 = std::chrono::steady_clock::now();
  const auto old = velumox::sample_by_norms(s, qargs, shots, seed_of(1));
  const double t_old = seconds_since(t0);
  // Both samplers use the same state, qubits, shots and seed. "identical" is printed only when the
  // norms route succeeded and its counts equal the carried route's.
  std::printf("  squared norms:  %.3f s  (x%.1f), counts %s\n", t_old, t_old / t_new,
              old && *old == fast ? "identical" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each line appear as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 1 && std::strcmp(argv[1], "routes") == 0) {
    // "quick" only skips the norms route on the 50-qubit state; the 40-qubit comparison always
    // runs.
    const bool quick = argc > 2 && std::strcmp(argv[2], "quick") == 0;
    routes(40, 8, true);
    routes(50, 16, !quick);
    return 0;
  }
  std::printf("bench_sampling (best of 3)\n");
  for (const Workload& w : workloads()) {
    // With no arguments every workload runs; otherwise only those whose name equals one of the
    // arguments.
    bool wanted = argc == 1;
    for (int k = 1; k < argc; ++k) wanted = wanted || std::strcmp(argv[k], w.name) == 0;
    if (!wanted) continue;
    std::string summary;
    const double s = best_of(w, 3, summary);
    std::printf("  %-13s %9.4f s   %s (%s)\n", w.name, s, w.what, summary.c_str());
  }
  return 0;
}
