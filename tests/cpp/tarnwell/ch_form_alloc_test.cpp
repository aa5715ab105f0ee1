// The gate updates and projection are the simulator's inner loop: once a
// thread has worked on forms of one size they must not touch the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "support/ch_form_checks.hpp"
#include "support/alloc_counter.hpp"
#include "tarnwell/form/ch_form.hpp"

using tarnwell::ChFormState;

TEST(ChFormAllocation, GatesAndProjectionsReuseScratch) {
  for (uint64_t n : {3, 64, 100}) {
    SCOPED_TRACE(n);
    ChFormState st = std::move(*ChFormState::create(n));
    chcheck::Rng r(n);
    // warm-up: sizes the per-thread scratch for n
    for (int k = 0; k < 50; ++k) ASSERT_TRUE(st.apply_gate(chcheck::random_gate(r, n)).has_value());
    {
      ChFormState h = std::move(*ChFormState::create(n));
      ASSERT_TRUE(h.apply_h(0).has_value());
      ASSERT_FALSE(*h.project(0, false));  // a random outcome sizes the projection scratch
    }
    ChFormState copy = st;
    alloc_counter::allocations = 0;
    alloc_counter::counting = true;
    bool ok = true;
    for (int k = 0; k < 2000; ++k) ok &= st.apply_gate(chcheck::random_gate(r, n)).has_value();
    for (uint64_t q = 0; q < n; ++q) {
      auto p = st.project(q, r.below(2) == 1);
      ok &= p.has_value() || p.error().kind() == tarnwell::ChFormError::Kind::ImpossibleProjection;
      ok &= st.deterministic_outcome(q).has_value();
    }
    (void)st.zero_overlap();
    copy = st;  // assignment between forms of one size reuses storage
    alloc_counter::counting = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(alloc_counter::allocations, 0);
  }
}
