// Throughput of the seeded generator, random Clifford circuits and binomial
// draws. Prints figures; asserts nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "tarnwell/circuit/clifford.hpp"
#include "tarnwell/random/chacha.hpp"
#include "velumox/sampling/binomial.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Builds a seed whose first byte is `tag` and whose other bytes are zero, so each tag gives a
// different, repeatable seed.
tarnwell::SeedBytes key(uint8_t tag) {
  tarnwell::SeedBytes k{};
  k[0] = tag;
  return k;
}

void bench_chacha() {
  tarnwell::ChaChaRng rng(key(1));
  // 2^26 words are drawn. Each is XORed into sink, which is printed, so the loop's work stays
  // observable.
  constexpr uint64_t kWords = uint64_t{1} << 26;
  uint32_t sink = 0;
  const auto t0 = Clock::now();
  for (uint64_t i = 0; i < kWords; ++i) sink ^= rng.next_u32();
  const double s = seconds_since(t0);
  std::printf("chacha12 next_u32   %10.1f Mwords/s  (%.2f ns/word, sink %08x)\n", kWords / s / 1e6, s / kWords * 1e9,
              sink);

  // The same generator continues after the word loop. The sum of draws is printed as a mean, which
  // also keeps the loop observable.
  double acc = 0;
  constexpr uint64_t kDoubles = uint64_t{1} << 25;
  const auto t1 = Clock::now();
  for (uint64_t i = 0; i < kDoubles; ++i) acc += rng.next_double();
  const double s1 = seconds_since(t1);
  std::printf("chacha12 next_double %9.1f M/s      (%.2f ns/draw, mean %.4f)\n", kDoubles / s1 / 1e6,
              s1 / kDoubles * 1e9, acc / kDoubles);
}

// Each rep seeds with tag r, so the reps build different circuits. ns/gate divides the mean time
// per circuit by the mean gate count. The dereference takes generation's success for granted.
void bench_random_clifford(uint64_t n, int reps) {
  uint64_t gates = 0;
  const auto t0 = Clock::now();
  for (int r = 0; r < reps; ++r) {
    gates += tarnwell::CliffordCircuit::random_clifford(n, key(static_cast<uint8_t>(r)))->gates.size();
  }
  const double s = seconds_since(t0) / reps;
  std::printf("random_clifford n=%-5llu %9.3f ms/circuit  %8.0f gates  (%.1f ns/gate)\n",
              static_cast<unsigned long long>(n), s * 1e3, double(gates) / reps, s / (double(gates) / reps) * 1e9);
}

// `label` is only printed; the draws go through the same call whatever the label says.
void bench_binomial(const char* label, uint64_t n, double p, int draws) {
  tarnwell::ChaChaRng rng(key(2));
  uint64_t sum = 0;
  const auto t0 = Clock::now();
  // The mean printed is sum over draws, which should lie near n·p; for n = 20 and p = 0.3 that is
  // 6.
  for (int i = 0; i < draws; ++i) sum += *velumox::binomial(n, p, rng);
  const double s = seconds_since(t0);
  std::printf("binomial %-6s n=%-20llu p=%-8g %8.2f Mdraws/s  (%.1f ns/draw, mean %.6g)\n", label,
              static_cast<unsigned long long>(n), p, draws / s / 1e6, s / draws * 1e9, double(sum) / draws);
}

}  // namespace

int main() {
  bench_chacha();
  // Reps shrink as n grows (200, 20, 2).
  bench_random_clifford(64, 200);
  bench_random_clifford(256, 20);
  bench_random_clifford(1024, 2);
  bench_binomial("BINV", 20, 0.3, 2000000);
  bench_binomial("BINV", 1000000, 5e-6, 2000000);
  bench_binomial("BTPE", 100, 0.3, 2000000);
  bench_binomial("BTPE", 1000000, 0.5, 2000000);
  bench_binomial("BTPE", uint64_t{1} << 40, 0.3, 2000000);
  return 0;
}
