// Replaying an inner-product plan is the inner loop of pairwise sums over
// terms: after the first call on forms of one size it must not touch the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "form_fixtures.hpp"
#include "support/alloc_counter.hpp"
#include "tarnwell/form/ch_form.hpp"

TEST(InnerProductAllocation, PlanReplayReusesScratch) {
  std::mt19937_64 rng(64);
  // One word a row, fixed widths, and a width handled at run time.
  for (uint64_t n : {3, 64, 100, 300, 577}) {
    SCOPED_TRACE(n);
    const auto left = fixtures::random_pair(rng, n, 4 * n, false).form;
    std::vector<tarnwell::ChFormState> rights;
    for (int k = 0; k < 6; ++k) rights.push_back(fixtures::random_pair(rng, n, 4 * n, false).form);
    rights.push_back(left);
    const tarnwell::InnerProductPlan plan(left);
    tarnwell::ChFormState scratch;
    ASSERT_TRUE(plan.overlap(rights[0], scratch));  // sizes the scratch
    alloc_counter::allocations = 0;
    alloc_counter::counting = true;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
      for (const auto& r : rights) ok &= plan.overlap(r, scratch).has_value();
    }
    alloc_counter::counting = false;
    EXPECT_TRUE(ok);
    EXPECT_EQ(alloc_counter::allocations, 0);
  }
}
