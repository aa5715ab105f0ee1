// Stopping long operations through the caller's stop hook: the poll's
// counting, and every long operation ending with the interrupted error while
// leaving its state as it was, or, when nothing stops it, polling without
// changing its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clifford_t_fixture.hpp"
#include "velumox/state/decomposed_state.hpp"
#include "velumox/stop.hpp"

namespace {

using velumox::Error;
using velumox::StabilizerDecomposedState;
using velumox::stop_poll;
using velumox::StopPoll;
using velumox::StopScope;

// Records how many times the hook has been asked; with the default stop_at of UINT64_MAX the count
// never reaches it, so the hook never says stop.
struct Counter {
  uint64_t asked = 0;
  uint64_t stop_at = UINT64_MAX;  // the ask (counting from 1) that says stop
};

// Gets the Counter back from the context pointer passed to StopScope and says stop from the
// stop_at-th ask onward; with stop_at = 2, the first ask returns false and the second returns
// true.
bool count_hook(void* context) {
  auto* c = static_cast<Counter*>(context);
  ++c->asked;
  return c->asked >= c->stop_at;
}

// Ignores its context, so it can be installed with nullptr.
bool always_stop(void*) { return true; }

TEST(StopPoll, AsksAtTheFirstTickThenOnceAnInterval) {
  Counter c;
  StopScope scope(count_hook, &c);
  StopPoll& poll = stop_poll();
  // The first tick in a fresh scope asks the hook even though it is only one unit.
  EXPECT_FALSE(poll.tick(1));
  EXPECT_EQ(c.asked, 1u);
  // kInterval units in ticks of 1000 reach the next ask only with the tick
  // that would exhaust them.
  const uint64_t per = StopPoll::kInterval / 1000;
  // These ticks add up to per * 1000 units, which is at most kInterval, and none of them asks.
  for (uint64_t k = 0; k < per; ++k) EXPECT_FALSE(poll.tick(1000));
  EXPECT_EQ(c.asked, 1u);
  // This tick pushes the running total past the interval, so it makes the second ask.
  EXPECT_FALSE(poll.tick(1000));
  EXPECT_EQ(c.asked, 2u);
  // A tick larger than the interval asks at once.
  EXPECT_FALSE(poll.tick(10 * StopPoll::kInterval));
  EXPECT_EQ(c.asked, 3u);
  EXPECT_FALSE(scope.stopped());
}

// With stop_at = 2, the first tick asks and gets false, and the kInterval tick asks a second time
// and gets true.
TEST(StopPoll, AStopStaysAndTheHookIsNotAskedAgain) {
  Counter c;
  c.stop_at = 2;
  StopScope scope(count_hook, &c);
  StopPoll& poll = stop_poll();
  EXPECT_FALSE(poll.tick(1));
  EXPECT_TRUE(poll.tick(StopPoll::kInterval));
  EXPECT_TRUE(scope.stopped());
  // Once stopped, every tick returns true, even a tick of zero, without calling the hook again, so
  // asked stays at 2.
  EXPECT_TRUE(poll.tick(0));
  EXPECT_TRUE(poll.tick(1));
  EXPECT_EQ(c.asked, 2u);
}

TEST(StopPoll, ScopesNestAndRestoreTheOuterState) {
  // Outside any StopScope there is no hook, so even a full interval does not stop.
  EXPECT_FALSE(stop_poll().tick(StopPoll::kInterval));  // no hook: never stops
  Counter outer;
  StopScope a(count_hook, &outer);
  // This is the first tick under scope a, so it asks the outer hook once.
  EXPECT_FALSE(stop_poll().tick(1));
  {
    // The inner scope replaces the hook, and always_stop stops at its first tick.
    StopScope b(always_stop, nullptr);
    EXPECT_TRUE(stop_poll().tick(1));
    EXPECT_TRUE(b.stopped());
  }
  // Leaving b brings back a's state, which is still not stopped; the next full-interval tick asks
  // outer a second time.
  EXPECT_FALSE(a.stopped());
  EXPECT_FALSE(stop_poll().tick(StopPoll::kInterval));
  EXPECT_EQ(outer.asked, 2u);
}

// ---------------------------------------------------------------------------
// The long operations.

StabilizerDecomposedState state_of(unsigned n, unsigned gates, unsigned t, uint64_t seed) {
  // Builds a state by compiling a random Clifford+T circuit through the fixture; the n, gates, t
  // and seed arguments are passed straight through.
  return fixture::compile(fixture::random_clifford_t(n, gates, t, seed).circuit);
}

// Writes k into the first byte of value-initialised seed bytes, so different k give different
// seeds.
tarnwell::Seed seed_of(uint8_t k) {
  tarnwell::SeedBytes b{};
  b[0] = k;
  return b;
}

// One operation on `s` (and a second state `o`), reduced to its outcome: the
// error when it fails, else a text of its result exact to the bit.
struct Operation {
  // Shown through SCOPED_TRACE, so a failure names the operation.
  std::string name;
  std::function<std::expected<std::string, Error>(StabilizerDecomposedState& s, const StabilizerDecomposedState& o)>
      run;
};

template <class T>
std::expected<std::string, Error> describe(velumox::Result<T>&& r, std::function<std::string(const T&)> text) {
  // Moves a failure's error through unchanged; only a success is turned into text.
  if (!r) return std::unexpected(std::move(r.error()));
  return text(*r);
}

// Compares the exact bit pattern rather than a decimal print, so values that differ only in the
// last bit, or 0.0 and -0.0, give different text.
std::string bits_of(double x) { return std::to_string(std::bit_cast<uint64_t>(x)); }
std::string bits_of(tarnwell::Complex z) { return bits_of(z.re) + "," + bits_of(z.im); }

std::vector<Operation> operations() {
  using R = std::expected<std::string, Error>;
  // Parsed once and captured by copy into exp_value; the result is dereferenced without a check.
  auto pauli = *tarnwell::PauliString::from_str("X0 Y3 Z5");
  return {
      {"from_circuit",
       [](StabilizerDecomposedState&, const StabilizerDecomposedState&) -> R {
         // Ignores s and o and compiles its own circuit, so whether s is left unchanged is not
         // touched by this entry; the text lists each term's phase/exponent followed by the term
         // count.
         auto r = StabilizerDecomposedState::from_circuit(fixture::random_clifford_t(8, 60, 10, 3).circuit);
         if (!r) return std::unexpected(std::move(r.error()));
         std::string t;
         for (const auto& [form, c] : r->terms) t += std::to_string(c.phase) + "/" + std::to_string(c.exponent) + " ";
         return t + std::to_string(r->terms.size());
       }},
      {"norm_squared",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<double>(s.norm_squared(), [](const double& x) { return bits_of(x); });
       }},
      {"norm",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<double>(s.norm(), [](const double& x) { return bits_of(x); });
       }},
      {"inner_product",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState& o) -> R {
         return describe<tarnwell::Complex>(s.inner_product(o), [](const tarnwell::Complex& z) { return bits_of(z); });
       }},
      {"exp_value",
       [pauli](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<double>(s.exp_value(pauli), [](const double& x) { return bits_of(x); });
       }},
      {"to_statevector",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<std::vector<tarnwell::Complex>>(s.to_statevector(), [](const auto& v) {
           std::string t;
           for (const auto& a : v) t += bits_of(a) + " ";
           return t;
         });
       }},
      {"project_normalized",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         // Projects s in place, so the outcome is read back from s.global_factor after the call.
         auto r = s.project_normalized(2, true);
         if (!r) return std::unexpected(std::move(r.error()));
         return bits_of(s.global_factor);
       }},
      {"measure",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<std::vector<bool>>(s.measure({4, 0, 6}, seed_of(5)), [](const auto& v) {
           std::string t;
           for (bool b : v) t += b ? '1' : '0';
           return t;
         });
       }},
      {"measure_all",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         return describe<std::vector<bool>>(s.measure_all(seed_of(6)), [](const auto& v) {
           std::string t;
           for (bool b : v) t += b ? '1' : '0';
           return t;
         });
       }},
      {"sample",
       [](StabilizerDecomposedState& s, const StabilizerDecomposedState&) -> R {
         // Takes 500 shots over qubits 0 to 7 with a fixed seed, so two runs can be compared text
         // for text.
         return describe<velumox::SampleCounts>(s.sample({0, 1, 2, 3, 4, 5, 6, 7}, 500, seed_of(7)), [](const auto& v) {
           std::string t;
           for (const auto& [bits, count] : v) {
             for (bool b : bits) t += b ? '1' : '0';
             t += ':';
             t += std::to_string(count);
             t += ' ';
           }
           return t;
         });
       }},
  };
}

// With stop_at = 1 the very first ask stops, so each operation must poll at least once and then
// give up.
TEST(StopHook, EveryLongOperationStopsWithTheInterruptedErrorAndLeavesItsStates) {
  const StabilizerDecomposedState base = state_of(8, 60, 10, 1);
  const StabilizerDecomposedState other = state_of(8, 60, 10, 2);
  ASSERT_GE(base.terms.size(), 4u);
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    StabilizerDecomposedState s = base;
    Counter c;
    c.stop_at = 1;
    {
      StopScope scope(count_hook, &c);
      auto r = op.run(s, other);
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().is_interrupted()) << r.error().debug_string();
      EXPECT_TRUE(scope.stopped());
    }
    // Exactly one ask shows that nothing calls the hook again after the stop; same_state shows s
    // was left as base.
    EXPECT_EQ(c.asked, 1u);
    EXPECT_TRUE(fixture::same_state(s, base));
    // Nothing of the stop outlives its scope.
    auto again = op.run(s, other);
    EXPECT_TRUE(again.has_value());
  }
}

TEST(StopHook, AHookThatNeverStopsIsPolledAndChangesNoResult) {
  const StabilizerDecomposedState base = state_of(8, 60, 10, 1);
  const StabilizerDecomposedState other = state_of(8, 60, 10, 2);
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    StabilizerDecomposedState plain = base;
    // The run without a hook gives the reference text; the hooked run must match it bit for bit.
    const auto expected = op.run(plain, other);
    ASSERT_TRUE(expected.has_value()) << expected.error().to_string();
    StabilizerDecomposedState hooked = base;
    Counter c;
    {
      StopScope scope(count_hook, &c);
      const auto got = op.run(hooked, other);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *expected);
    }
    // At least one ask shows each operation polls even when no stop ever comes.
    EXPECT_GE(c.asked, 1u);
    EXPECT_TRUE(fixture::same_state(hooked, plain));
  }
}

TEST(StopHook, ALongSquaredNormIsPolledAboutOnceAnInterval) {
  const StabilizerDecomposedState s = state_of(14, 200, 20, 4);
  const uint64_t L = s.terms.size();
  ASSERT_GE(L, 60u);
  // One tick per term and one per pair.
  const uint64_t units = velumox::overlap_units(s.num_qubits);
  // Cost units for L terms plus L(L-1)/2 distinct pairs; with L = 60 that is (60 + 1770) * units.
  const uint64_t total = (L + L * (L - 1) / 2) * units;
  ASSERT_GT(total, 4 * StopPoll::kInterval);
  Counter c;
  StopScope scope(count_hook, &c);
  ASSERT_TRUE(s.norm_squared().has_value());
  // A poll falls about once every kInterval units, but one tick can overshoot by up to units, so
  // the bounds divide by kInterval plus or minus units; the 2 allows for the first-tick ask and
  // rounding.
  EXPECT_GE(c.asked, total / (StopPoll::kInterval + units));
  EXPECT_LE(c.asked, 2 + total / (StopPoll::kInterval - units));
}

// Long runs of cheap steps: gates in the compiler, nodes of a one-term
// sampling with many distinct outcomes.
TEST(StopHook, LongRunsOfCheapStepsArePolledAndStopMidWay) {
  const auto circuit = fixture::random_clifford_t(14, 600, 20, 9).circuit;
  // H on all 16 qubits gives one stabilizer term whose samples spread over many distinct outcomes.
  velumox::Circuit plus(16);
  for (uint64_t q = 0; q < 16; ++q) plus.apply_h(q);
  const StabilizerDecomposedState uniform = fixture::compile(plus);
  ASSERT_EQ(uniform.terms.size(), 1u);
  std::vector<uint64_t> all(16);
  for (uint64_t q = 0; q < 16; ++q) all[q] = q;
  const std::vector<std::pair<std::string, std::function<velumox::Status()>>> cases = {
      {"compile",
       [&]() -> velumox::Status {
         auto r = StabilizerDecomposedState::from_circuit(circuit);
         if (!r) return std::unexpected(std::move(r.error()));
         return {};
       }},
      {"sample one term",
       [&]() -> velumox::Status {
         auto r = uniform.sample(all, 200000, seed_of(3));
         if (!r) return std::unexpected(std::move(r.error()));
         return {};
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    Counter whole;
    {
      StopScope scope(count_hook, &whole);
      ASSERT_TRUE(run().has_value());
    }
    // At least 3 asks keeps stop_at = asked / 2 at 1 or more, so the second run stops before its
    // full run would end.
    ASSERT_GE(whole.asked, 3u);
    Counter c;
    c.stop_at = whole.asked / 2;
    // Declared inside the loop body, so each case's hook ends with its own iteration.
    StopScope scope(count_hook, &c);
    const auto r = run();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is_interrupted()) << r.error().debug_string();
    // asked equals stop_at, which shows the operation stopped at the ask that said stop and asked
    // nothing more.
    EXPECT_EQ(c.asked, c.stop_at);
  }
}

TEST(StopHook, TheInterruptedErrorsHaveTextsOfTheirOwn) {
  EXPECT_EQ(Error::interrupted().to_string(), "Interrupted.");
  EXPECT_EQ(Error::interrupted().debug_string(), "Interrupted");
  EXPECT_EQ(Error::compile(velumox::CompileError::interrupted()).debug_string(), "Compile(Interrupted)");
  EXPECT_FALSE(Error::not_implemented("x").is_interrupted());
  EXPECT_FALSE(Error::compile(velumox::CompileError::gate_not_supported("CCX")).is_interrupted());
  // A compile error wrapping Interrupted keeps its kind and also counts as interrupted for the
  // outer Error.
  const Error compile = Error::compile(velumox::CompileError::interrupted());
  EXPECT_EQ(compile.compile_error().kind(), velumox::CompileError::Kind::Interrupted);
  EXPECT_TRUE(compile.is_interrupted());
}

}  // namespace
