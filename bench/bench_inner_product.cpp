// Inner products, plan replays, tensor products and discards of random forms.
// Prints the time per operation; nothing is asserted.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tarnwell/form/ch_form.hpp"

using tarnwell::ChFormState;
using tarnwell::CliffordGate;
using tarnwell::CliffordKind;

namespace {

using Clock = std::chrono::steady_clock;

// Builds an n-qubit form by applying `gates` random gates to the form from create. The kind index
// is drawn from 0 to 10 and cast to CliffordKind. The dereference takes create's success for
// granted.
ChFormState random_form(std::mt19937_64& rng, uint64_t n, uint64_t gates) {
  ChFormState f = *ChFormState::create(n);
  for (uint64_t k = 0; k < gates; ++k) {
    const auto kind = static_cast<CliffordKind>(rng() % 11);
    const uint64_t a = rng() % n;
    // The second operand is drawn from the n - 1 values other than a and shifted past a, so a and
    // b always differ. For n = 4 and a = 2, a draw of 2 becomes 3 and a draw of 1 stays 1. Needs n
    // of at least 2, since n - 1 is the modulus.
    uint64_t b = rng() % (n - 1);
    if (b >= a) ++b;
    (void)f.apply_gate(CliffordGate{kind, a, b});
  }
  return f;
}

// Runs `op` in rounds until at least `min_seconds` have passed; returns
// seconds per call.
template <class Op>
double time_per_call(Op&& op, double min_seconds = 0.3) {
  uint64_t calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Batches double each round (1, 2, 4, ...), so the clock is read once per batch and not once per
  // call.
  uint64_t batch = 1;
  while (elapsed < min_seconds) {
    for (uint64_t k = 0; k < batch; ++k) op();
    calls += batch;
    batch *= 2;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  // All elapsed time over all calls made. If the eleventh batch crosses the limit, the divisor is
  // 1 + 2 + ... + 1024 = 2047.
  return elapsed / static_cast<double>(calls);
}

// Each timed result is added into this volatile, so the compiler cannot drop the calls as unused.
volatile double sink = 0;

}  // namespace

// Arguments: the qubit counts to time (default 16 32 64 128 256).
int main(int argc, char** argv) {
  std::vector<uint64_t> sizes;
  for (int k = 1; k < argc; ++k) sizes.push_back(std::strtoull(argv[k], nullptr, 10));
  if (sizes.empty()) sizes = {16, 32, 64, 128, 256};
  std::mt19937_64 rng(12345);
  std::printf("%-34s %8s %14s %14s\n", "operation", "qubits", "us/call", "calls/s");
  for (const uint64_t n : sizes) {
    const uint64_t gates = 20 * n;
    std::vector<ChFormState> forms;
    for (int k = 0; k < 8; ++k) forms.push_back(random_form(rng, n, gates));
    // `i` is shared by every lambda below and advances once per call, so successive calls use
    // different forms; `% 8` keeps it inside the pool.
    std::size_t i = 0;
    auto report = [&](const char* what, double sec) {
      std::printf("%-34s %8llu %14.3f %14.0f\n", what, static_cast<unsigned long long>(n), sec * 1e6, 1.0 / sec);
    };

    report("inner_product", time_per_call([&] {
             // Pairs form i with form i + 3 (mod 8), so the two sides are never the same form.
             const auto r = forms[i % 8].inner_product(forms[(i + 3) % 8]);
             sink = sink + r->re;
             ++i;
           }));

    // The plan is built once from forms[0]. Replays use forms 1 to 7, since 1 + i % 7 is never 0,
    // and reuse one scratch form.
    const tarnwell::InnerProductPlan plan(forms[0]);
    ChFormState scratch;
    report("plan replay (overlap)", time_per_call([&] {
             const auto r = plan.overlap(forms[1 + i % 7], scratch);
             sink = sink + r->re;
             ++i;
           }));
    report("plan construction", time_per_call([&] {
             const tarnwell::InnerProductPlan p(forms[i % 8]);
             sink = sink + static_cast<double>(p.num_qubits());
             ++i;
           }));

    if (n >= 64) {
      report("kron (n + n)", time_per_call([&] {
               const auto r = forms[i % 8].kron(forms[(i + 1) % 8]);
               sink = sink + static_cast<double>(r->num_qubits);
               ++i;
             }));
      // Discard needs a |0> qubit: project onto 0 (or onto 1, then X) first.
      // Only the discards are timed; refilling the pool is not.
      std::vector<ChFormState> ready;
      std::vector<uint64_t> qs;
      // ready[k] and qs[k] belong together. The loop below reads both at k % 64 (pool 512 is 8 ×
      // 64), so each discard hits the qubit that was put in |0>.
      for (int k = 0; k < 64; ++k) {
        ChFormState f = forms[k % 8];
        const uint64_t q = rng() % n;
        if (!f.project(q, false)) {
          (void)f.project(q, true);
          (void)f.apply_x(q);
        }
        ready.push_back(f);
        qs.push_back(q);
      }
      const std::size_t pool = 512;
      std::vector<ChFormState> work(pool);
      double total = 0;
      uint64_t done = 0;
      // Rounds go on until 0.3 s of discards alone have been timed, the same floor as
      // time_per_call.
      while (total < 0.3) {
        // Discard changes the form, so each round refills the pool by copying before the clock
        // starts.
        for (std::size_t k = 0; k < pool; ++k) work[k] = ready[k % ready.size()];
        const auto start = Clock::now();
        for (std::size_t k = 0; k < pool; ++k) (void)work[k].discard(qs[k % qs.size()]);
        total += std::chrono::duration<double>(Clock::now() - start).count();
        done += pool;
      }
      report("discard", total / static_cast<double>(done));
    }
  }
  return 0;
}
