#pragma once
// Ending long operations early. The caller installs a hook on its thread for
// the length of one call (StopScope); the long loops of the core count their
// work on this thread's StopPoll, which asks the hook about once a
// millisecond of work whether to stop. A loop told to stop returns
// Error::interrupted() (CompileError::interrupted() in the compiler) before
// it has changed anything its caller can see. The core does not know who
// asks or why.
#include <cstdint>

namespace velumox {

// True when the running operation must stop.
using StopHook = bool (*)(void* context);

class StopPoll {
 public:
  // Work is counted in units of about a nanosecond (see the estimates
  // below); the hook is asked at the first tick and then once every
  // kInterval units.
  static constexpr uint64_t kInterval = uint64_t{1} << 20;

  // Counts `units` of work; true when the operation must stop. Once the hook
  // has said stop, every later tick says so too, so that a loop whose result
  // is not an error (a fallback, a dropped term) cannot hide the stop.
  bool tick(uint64_t units) {
    if (units < left_) {
      left_ -= units;
      return false;
    }
    return ask();
  }
  bool stopped() const { return stopped_; }

 private:
  friend class StopScope;
  bool ask() {
    if (!stopped_ && hook_ && hook_(context_)) stopped_ = true;
    left_ = stopped_ ? 0 : kInterval;
    return stopped_;
  }
  StopHook hook_ = nullptr;
  void* context_ = nullptr;
  uint64_t left_ = 0;
  bool stopped_ = false;
};

// This thread's poll. Loops take the reference once, before they start.
StopPoll& stop_poll();

// Installs `hook` on this thread for the scope's life and restores the
// previous state (another scope's, or none) when it ends.
class StopScope {
 public:
  StopScope(StopHook hook, void* context);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
  // True when the hook has said stop during this scope.
  bool stopped() const { return stop_poll().stopped(); }

 private:
  StopPoll saved_;
};

// Work estimates, in the units of StopPoll::tick, measured on this code:
// one gate on a CH-form of n qubits; one inner product of two CH-forms on n
// qubits (the replay of an elimination); `count` amplitudes of a statevector;
// one node of the sampler's recursion over `terms` terms on n qubits.
constexpr uint64_t gate_units(uint64_t n) { return 4 * n + 32; }
constexpr uint64_t overlap_units(uint64_t n) { return 5 * n * n + 64; }
constexpr uint64_t amplitude_units(uint64_t count) { return 20 * count; }
constexpr uint64_t sample_node_units(uint64_t terms, uint64_t n) {
  return 3 * (terms + 1) * (terms + 1) * gate_units(n);
}

}  // namespace velumox
