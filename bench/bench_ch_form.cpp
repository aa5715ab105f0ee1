// Cost of the CH-form updates: ns per gate for each kind on a scrambled form,
// bytes per form, and the cost of a projection with a random outcome.
//   bench_ch_form [sizes...]   (default 64 256 1024)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnwell/form/ch_form.hpp"

using tarnwell::ChFormState;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;
using Clock = std::chrono::steady_clock;

namespace {

struct XorShift {
  uint64_t x;
  uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

CliffordGate gate_of(CliffordKind k, XorShift& r, uint64_t n) {
  const uint64_t a = r.below(n);
  uint64_t b = r.below(n - 1);
  if (b >= a) ++b;
  return {k, a, b};
}

uint64_t bytes_of(const ChFormState& st) {
  const uint64_t n = st.num_qubits;
  return sizeof(ChFormState) + 3 * n * st.G.words_per_row() * 8 + n + 2 * st.v.num_words() * 8;
}

double ns_since(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

volatile uint64_t g_sink = 0;

void bench(uint64_t n) {
  XorShift r{0x9E3779B97F4A7C15ull ^ n};
  ChFormState st = std::move(*ChFormState::create(n));
  const CliffordKind all[] = {CliffordKind::H,  CliffordKind::S,  CliffordKind::CX,
                              CliffordKind::CZ, CliffordKind::X,  CliffordKind::SqrtX};
  for (uint64_t k = 0; k < 20 * n; ++k) (void)st.apply_gate(gate_of(all[r.below(6)], r, n));

  std::printf("n = %llu  bytes per state = %llu\n", (unsigned long long)n, (unsigned long long)bytes_of(st));
  struct Kind {
    const char* name;
    CliffordKind kind;
  };
  const Kind kinds[] = {{"CX", CliffordKind::CX}, {"CZ", CliffordKind::CZ}, {"S", CliffordKind::S},
                        {"X", CliffordKind::X},   {"H", CliffordKind::H},   {"Swap", CliffordKind::Swap}};
  const uint64_t reps = n <= 256 ? 200000 : 50000;
  std::vector<CliffordGate> gates(std::max<uint64_t>(reps, 20000));
  for (const Kind& k : kinds) {
    for (auto& g : gates) g = gate_of(k.kind, r, n);
    // 20,000 Hadamards, as a user's apply_gates of that many would run them.
    const uint64_t count = k.kind == CliffordKind::H ? 20000 : reps;
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < count; ++i) (void)st.apply_gate(gates[i]);
    const double ns = ns_since(t0) / double(count);
    g_sink = g_sink + st.phase;
    std::printf("  %-5s %10.1f ns/gate\n", k.name, ns);
  }

  // Mixed random gates of all eleven kinds.
  {
    for (auto& g : gates) g = gate_of(static_cast<CliffordKind>(r.below(11)), r, n);
    const uint64_t count = reps / (n / 64 + 1);
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < count; ++i) (void)st.apply_gate(gates[i]);
    std::printf("  mixed %10.1f ns/gate\n", ns_since(t0) / double(count));
  }

  // Projections whose outcome is random; the form is refreshed by a few
  // Hadamards between them (not timed).
  {
    double total = 0;
    uint64_t done = 0;
    const uint64_t want = n <= 256 ? 2000 : 300;
    while (done < want) {
      const uint64_t q = r.below(n);
      auto o = st.deterministic_outcome(q);
      if (o && !o->has_value()) {
        const auto t0 = Clock::now();
        (void)st.project(q, r.below(2) == 1);
        total += ns_since(t0);
        ++done;
      }
      for (int k = 0; k < 3; ++k) (void)st.apply_h(r.below(n));
    }
    std::printf("  project (random outcome) %10.1f ns\n", total / double(done));
  }
  // Copy of a form (every term of a decomposed state is copied this way).
  {
    ChFormState copy = st;
    const uint64_t count = 2000;
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < count; ++i) {
      copy = st;
      g_sink = g_sink + copy.phase;
    }
    std::printf("  copy  %10.1f ns\n", ns_since(t0) / double(count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {64, 256, 1024};
  for (uint64_t n : sizes) bench(n);
  return 0;
}
