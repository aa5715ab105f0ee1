// A run of Hadamards (the end of the inner product's elimination) goes by rows
// or on transposed matrices, the route chosen from the form at hand. Each
// route, and the choice, must leave the fields that the public apply_h leaves
// one gate at a time, on sparse forms like the terms of compiled states and on
// dense random ones, at every row width.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "form_fixtures.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/kernel.hpp"

namespace {

using fixtures::layer_form;
using fixtures::random_pair;
using tarnwell::ChFormState;
namespace detail = tarnwell::detail;

enum class Route { Rows, Columns, Chosen };

ChFormState run(const ChFormState& form, const std::vector<uint64_t>& qubits, Route route) {
  ChFormState st = form;
  detail::MaskBuffer masks(st.s.num_words());
  std::vector<uint64_t> buf(detail::Columns::words_needed(st.s.num_words()));
  auto qubit = [&qubits](std::size_t x) { return qubits[x]; };
  detail::by_width(st.s.num_words(), [&](auto w) {
    const detail::View<decltype(w)::value> vw(st, masks.data());
    switch (route) {
      case Route::Rows:
        for (uint64_t q : qubits) detail::hadamard(vw, q);
        break;
      case Route::Columns: detail::hadamards_by_columns(vw, buf.data(), qubits.size(), qubit); break;
      case Route::Chosen: detail::hadamard_run(vw, qubits.size(), qubit); break;
    }
  });
  return st;
}

TEST(HadamardRun, EveryRouteEqualsTheGatesOneByOne) {
  std::mt19937_64 rng(2026);
  struct Family {
    const char* name;
    ChFormState (*make)(std::mt19937_64&, uint64_t);
  };
  const Family families[] = {
      {"compiled-like", [](std::mt19937_64& r, uint64_t n) { return layer_form(r, n, n / 8 + 1); }},
      {"half dense", [](std::mt19937_64& r, uint64_t n) { return layer_form(r, n, 2 * n); }},
      {"random", [](std::mt19937_64& r, uint64_t n) { return random_pair(r, n, 8 * n, false).form; }},
  };
  for (uint64_t n : {9, 33, 63, 64, 65, 128, 129, 193, 256, 257, 320}) {
    for (const Family& family : families) {
      const ChFormState form = family.make(rng, n);
      // The layer's qubits in ascending order, as the elimination runs them,
      // then a few anywhere, as a run may hold after other steps.
      std::vector<uint64_t> qubits;
      for (uint64_t q = 0; q < n; ++q) {
        if (form.v.get(q)) qubits.push_back(q);
      }
      for (int k = 0; k < 4; ++k) qubits.push_back(rng() % n);
      ChFormState want = form;
      for (uint64_t q : qubits) ASSERT_TRUE(want.apply_h(q));
      const std::string where = std::string(family.name) + " n=" + std::to_string(n);
      EXPECT_EQ(run(form, qubits, Route::Rows), want) << where;
      EXPECT_EQ(run(form, qubits, Route::Columns), want) << where;
      EXPECT_EQ(run(form, qubits, Route::Chosen), want) << where;
    }
  }
}

}  // namespace
