// Circuits whose stabilizer states cannot fit in memory, at the edge of what fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "velumox/state/decomposed_state.hpp"

using velumox::Circuit;
using velumox::CompileError;
using velumox::Gate;
using velumox::StabilizerDecomposedState;

namespace {

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// A Clifford-only circuit whose single term cannot be laid out is refused like
// one with T-type gates: a memory error, not a broken invariant.
TEST(CompilerMemory, CliffordOnlyCircuitTooWideForMemory) {
  const uint64_t wide = uint64_t{1} << 40;
  for (bool with_gate : {false, true}) {
    Circuit c(wide);
    if (with_gate) c.apply_h(0);
    auto r = StabilizerDecomposedState::from_circuit(c);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is_out_of_memory());
    ASSERT_EQ(r.error().compile_error().kind(), CompileError::Kind::OutOfMemory);
    const std::string text = r.error().to_string();
    EXPECT_TRUE(starts_with(text, "a stabilizer state on 1099511627776 qubits needs about ")) << text;
    EXPECT_TRUE(ends_with(text, " GiB, more than this machine's memory")) << text;
  }

  // CCX and operand errors are still reported first.
  Circuit ccx(wide);
  ccx.apply_ccx(0, 1, 2);
  EXPECT_EQ(velumox::compile_circuit(ccx).error().kind(), CompileError::Kind::GateNotSupported);
  Circuit dup(wide);
  dup.apply_cx(3, 3);
  auto e = velumox::compile_circuit(dup);
  ASSERT_FALSE(e.has_value());
  ASSERT_EQ(e.error().kind(), CompileError::Kind::ChForm);
  EXPECT_EQ(e.error().chform_error(), tarnwell::ChFormError::duplicate_qubit_indices(3));
}

TEST(CompilerMemory, WideCliffordCircuitThatFitsStillCompiles) {
  Circuit c(3000);
  c.apply_h(2999);
  c.apply_cx(2999, 0);
  auto r = StabilizerDecomposedState::from_circuit(c);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->num_qubits, 3000u);
  EXPECT_EQ(r->stabilizer_rank(), 1u);
}
