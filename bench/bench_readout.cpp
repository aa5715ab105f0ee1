// Read-out and sampling costs: squared norm (pairwise inner products),
// expectation value, statevector expansion and shot sampling.
#include <algorithm>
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
#include "velumox/stop.hpp"

using velumox::Circuit;
using velumox::StabilizerDecomposedState;
using bench::layered_circuit;
using bench::seconds_since;

namespace {


// Compiles the circuit or prints the error and exits with status 1, so callers get a plain state
// instead of a Result.
StabilizerDecomposedState build(const Circuit& c) {
  auto s = StabilizerDecomposedState::from_circuit(c);
  if (!s) {
    std::fprintf(stderr, "from_circuit failed: %s\n", s.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*s);
}

// One operator per qubit, each from rng() % 4 cast to PauliOperator; the seed fixes the whole
// string.
tarnwell::PauliString random_pauli(unsigned n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<tarnwell::PauliOperator> ops(n);
  for (auto& o : ops) o = static_cast<tarnwell::PauliOperator>(rng() % 4);
  return tarnwell::PauliString::dense(ops);
}

// Seed with first byte `k` and the rest zero; equal `k` gives equal draws across runs.
tarnwell::Seed seed_of(uint8_t k) {
  tarnwell::SeedBytes b{};
  b[0] = k;
  return b;
}

// A hook like the Python module's: asked often, it never stops. It keeps the
// longest time between two asks (from the start of the run, to the end).
struct Asks {
  // Hook calls summed over all rounds of one hook_cost; divided by rounds when printed.
  uint64_t count = 0;
  // Time of the previous ask; hook_cost sets it at the start of each hooked run.
  std::chrono::steady_clock::time_point last;
  double longest = 0.0;
  // Measures from `last` to now, then moves `last` forward, so `longest` keeps the largest
  // interval over every round.
  void gap() {
    const auto now = std::chrono::steady_clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
  }
};

// `context` is cast back to Asks, so it must be the pointer handed to StopScope together with this
// function.
bool never_stop(void* context) {
  auto* a = static_cast<Asks*>(context);
  ++a->count;
  a->gap();
  return false;
}

// Takes a copy, so the caller's order is untouched. For an even size it picks the upper middle:
// with 4 values, index 2. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `work` alternately without a stop hook and with one, `rounds` times
// each, and prints the median of the paired ratios (hooked / plain).
template <class F>
void hook_cost(const char* what, int rounds, F work) {
  std::vector<double> ratios;
  Asks asks;
  double plain_total = 0.0;
  // Each round runs plain and then hooked back to back, so each ratio compares neighbouring runs.
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    const double plain = seconds_since(t0);
    // The scope object lives until the end of this loop body, so the next round's plain run starts
    // after it is destroyed.
    velumox::StopScope scope(never_stop, &asks);
    t0 = std::chrono::steady_clock::now();
    // Resetting `last` here measures the first gap from the start of this hooked run and not from
    // the previous round.
    asks.last = t0;
    work();
    // Records the gap from the last ask to the end of the run.
    asks.gap();
    ratios.push_back(seconds_since(t0) / plain);
    plain_total += plain;
  }
  // The per-run ask count is the total over all rounds divided by rounds. The time is the mean of
  // the plain runs only.
  std::printf("stop hook, %s: %.3f s a run, hooked/plain median %.4f over %d pairs, asked %.0f times a run, "
              "longest gap %.1f ms\n",
              what, plain_total / rounds, median(ratios), rounds, static_cast<double>(asks.count) / rounds,
              1e3 * asks.longest);
}

}  // namespace

int main() {
  std::printf("bench_readout\n");

  {
    const auto s = build(layered_circuit(40, 8, 12, 1));
    const uint64_t L = s.stabilizer_rank();
    // The benchmark counts unordered pairs including each term with itself: L = 12 gives 78. It
    // uses this count for its rates per inner product and per pair.
    const uint64_t pairs = L * (L + 1) / 2;
    auto t0 = std::chrono::steady_clock::now();
    // The dereference takes success for granted, as for every read-out below.
    const double nrm = *s.norm();
    const double t_norm = seconds_since(t0);
    std::printf("norm, 40 qubits, 12 T, %llu terms: %.6f s (%llu inner products, %.0f per second, %.2f us each), norm %.12f\n",
                static_cast<unsigned long long>(L), t_norm, static_cast<unsigned long long>(pairs), pairs / t_norm,
                1e6 * t_norm / pairs, nrm);
    const auto p = random_pauli(40, 2);
    t0 = std::chrono::steady_clock::now();
    const double ev = *s.exp_value(p);
    const double t_ev = seconds_since(t0);
    // Divided by the same pair count as the norm, so the two per-pair figures line up.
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
    // 20 qubits give 2^20 amplitudes; MiB is size × element size / 1048576.
    std::printf("to_statevector, 20 qubits, %llu terms: %.6f s, %zu amplitudes, %.1f MiB\n",
                static_cast<unsigned long long>(s.stabilizer_rank()), t, sv.size(),
                sv.size() * sizeof(sv[0]) / 1048576.0);
  }

  {
    const auto s = build(layered_circuit(40, 8, 8, 7));
    std::vector<uint64_t> qargs;
    // Even qubits 0, 2, ..., 38: 20 of the 40.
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
    // A GHZ circuit: H on qubit 0, then CX from qubit 0 to every other qubit.
    for (uint64_t q = 1; q < 20; ++q) c.apply_cx(0, q);
    const auto s = build(c);
    std::vector<uint64_t> qargs;
    for (uint64_t q = 0; q < 20; ++q) qargs.push_back(q);
    // The same state and seed at 10 and at 10^6 shots show how time grows with the shot count.
    for (uint64_t shots : {10ull, 1000000ull}) {
      auto t0 = std::chrono::steady_clock::now();
      const auto counts = *s.sample(qargs, shots, seed_of(2));
      const double t = seconds_since(t0);
      std::printf("sample GHZ(20), %llu shots: %.6f s, %zu outcomes\n", static_cast<unsigned long long>(shots), t,
                  counts.size());
    }
  }
  {
    // The polls stay in place without a hook; the ratio is the cost of asking.
    const Circuit c = layered_circuit(50, 20, 20, 9);
    // The compiled state is thrown away; only the compile is timed.
    hook_cost("compile 50 qubits, 20 T", 9, [&] { (void)build(c); });
    const auto s = build(layered_circuit(60, 10, 20, 3));
    hook_cost("norm_squared 60 qubits, 324 terms", 9, [&] { (void)*s.norm_squared(); });
    const auto p = random_pauli(60, 4);
    hook_cost("exp_value, same state", 5, [&] { (void)*s.exp_value(p); });
    // These circuits repeat the earlier sampling and statevector blocks, so the hooked costs
    // compare with those timings.
    const auto small = build(layered_circuit(40, 8, 8, 7));
    std::vector<uint64_t> qargs;
    for (uint64_t q = 0; q < 40; q += 2) qargs.push_back(q);
    hook_cost("sample 1000 shots, 12 terms", 5, [&] { (void)*small.sample(qargs, 1000, seed_of(1)); });
    const auto wide = build(layered_circuit(20, 6, 4, 5));
    hook_cost("to_statevector 20 qubits", 5, [&] { (void)*wide.to_statevector(); });
  }
  return 0;
}
