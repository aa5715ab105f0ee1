/*
 * Checks ChFormState::apply_pauli against the dense model. Random forms from the fixtures, paired
 * with dense vectors, receive dense and sparse Pauli strings, and the resulting statevector is
 * compared with the same factors applied as X, Y and Z matrices. Further tests pin exact output on
 * |00>, require a string applied twice to restore the vector and identity strings to leave the
 * form equal, and check that a bad qubit index stops the call with the earlier factors left
 * applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "form_fixtures.hpp"
#include "support/dense.hpp"
#include "tarnwell/core/complex.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/types/pauli.hpp"

namespace {

using fixtures::fresh;
using fixtures::random_pair;
using fixtures::statevector;
using tarnwell::ChFormError;
using tarnwell::ChFormState;
using tarnwell::PauliOperator;
using tarnwell::PauliString;
using Op = PauliOperator;

// The dense model of one factor: X, Y, Z as matrices (Y = [[0, -i], [i, 0]]).
void apply_dense(dense::Vec& v, uint64_t q, Op op) {
  switch (op) {
    case Op::I: break;
    case Op::X: dense::apply(v, dense::X, static_cast<unsigned>(q)); break;
    case Op::Y: dense::apply(v, dense::Y, static_cast<unsigned>(q)); break;
    case Op::Z: dense::apply(v, dense::Z, static_cast<unsigned>(q)); break;
  }
}

TEST(ApplyPauli, DenseStringsMatchTheMatrices) {
  std::mt19937_64 rng(1107);
  for (uint64_t n = 1; n <= 6; ++n) {
    for (int k = 0; k < 10; ++k) {
      // The comparison below needs p.form and p.vec to start as the same state; the form is copied
      // into f and updated while p.vec gets the matching dense factors.
      auto p = random_pair(rng, n, 5 * n);
      // Shorter strings leave the top qubits alone.
      const uint64_t len = 1 + rng() % n;
      std::vector<Op> ops;
      // Values 0 to 3 include I; the sparse test below draws 1 to 3 so that every term is a real
      // factor.
      for (uint64_t q = 0; q < len; ++q) ops.push_back(static_cast<Op>(rng() % 4));
      ChFormState f = p.form;
      ASSERT_TRUE(f.apply_pauli(PauliString::dense(ops)));
      // In a dense string the position is the qubit index, so factor q goes to qubit q.
      for (uint64_t q = 0; q < len; ++q) apply_dense(p.vec, q, ops[q]);
      EXPECT_LT(dense::max_diff(statevector(f), p.vec), 1e-12) << n << " " << k;
    }
  }
}

TEST(ApplyPauli, SparseStringsApplyEachPairInOrder) {
  std::mt19937_64 rng(71);
  for (uint64_t n = 1; n <= 6; ++n) {
    for (int k = 0; k < 10; ++k) {
      auto p = random_pair(rng, n, 5 * n);
      // Pairs in any order and with repeated qubits: XZ on one qubit differs
      // from ZX by a sign, so the order shows.
      std::vector<std::pair<uint64_t, Op>> terms;
      const uint64_t count = rng() % (n + 3);
      // count can be 0, which gives an empty string, and qubits repeat freely.
      for (uint64_t t = 0; t < count; ++t) terms.emplace_back(rng() % n, static_cast<Op>(1 + rng() % 3));
      ChFormState f = p.form;
      ASSERT_TRUE(f.apply_pauli(PauliString::sparse(terms)));
      for (const auto& [q, op] : terms) apply_dense(p.vec, q, op);
      EXPECT_LT(dense::max_diff(statevector(f), p.vec), 1e-12) << n << " " << k;
    }
  }
}

TEST(ApplyPauli, SingleFactorsOnZero) {
  // X|0> = |1>, Y|0> = i|1>, Z|0> = |0>, on qubit 1 of two. The phase i comes
  // out as e^(i pi/2) converted, whose real part keeps its rounding.
  struct Case {
    Op op;
    dense::Vec want;
  };
  // The check at the EXPECT_EQ is exact, so i is built with the same cosine and sine of pi/2
  // rather than as (0, 1).
  const dense::C o(0, 0), one(1, 0), i(std::cos(2 * tarnwell::kQuarterPi), std::sin(2 * tarnwell::kQuarterPi));
  const Case cases[] = {
      {Op::X, {o, o, one, o}}, {Op::Y, {o, o, i, o}}, {Op::Z, {one, o, o, o}}, {Op::I, {one, o, o, o}}};
  for (const auto& c : cases) {
    ChFormState d = fresh(2), s = fresh(2);
    // The dense string puts c.op at position 1, which is qubit 1 and index bit 1, so a flipped
    // qubit 1 shows at index 2 of the expected vector.
    ASSERT_TRUE(d.apply_pauli(PauliString::dense({Op::I, c.op})));
    EXPECT_EQ(statevector(d), c.want);
    ASSERT_TRUE(s.apply_pauli(PauliString::sparse({{1, c.op}})));
    // The sparse form must match the dense one field for field, not only as a vector.
    EXPECT_EQ(s, d);
  }
}

TEST(ApplyPauli, TwiceGivesTheSameVector) {
  std::mt19937_64 rng(2);
  for (uint64_t n = 1; n <= 6; ++n) {
    for (int k = 0; k < 6; ++k) {
      const ChFormState f = random_pair(rng, n, 5 * n, false).form;
      std::vector<Op> ops;
      for (uint64_t q = 0; q < n; ++q) ops.push_back(static_cast<Op>(rng() % 4));
      std::vector<std::pair<uint64_t, Op>> terms;
      for (uint64_t q = 0; q < n; ++q)
        if (ops[q] != Op::I) terms.emplace_back(n - 1 - q, ops[q]);
      for (const PauliString& p : {PauliString::dense(ops), PauliString::sparse(terms)}) {
        ChFormState g = f;
        ASSERT_TRUE(g.apply_pauli(p));
        ASSERT_TRUE(g.apply_pauli(p));
        EXPECT_EQ(statevector(g), statevector(f)) << n << " " << k;
      }
    }
  }
}

TEST(ApplyPauli, IdentityStringsChangeNothing) {
  std::mt19937_64 rng(3);
  const ChFormState f = random_pair(rng, 4, 20, false).form;
  for (const PauliString& p : {PauliString::sparse({}), PauliString::dense({}),
                               PauliString::dense({Op::I, Op::I, Op::I, Op::I, Op::I, Op::I, Op::I})}) {
    ChFormState g = f;
    ASSERT_TRUE(g.apply_pauli(p));
    EXPECT_EQ(g, f);
  }
}

TEST(ApplyPauli, IndexErrorsStopAtTheFirstBadFactor) {
  struct Case {
    const char* name;
    PauliString p;
    uint64_t bad;
    std::vector<std::pair<uint64_t, Op>> applied;  // factors that stay applied
  };
  const Case cases[] = {
      {"dense IIIX", PauliString::dense({Op::I, Op::I, Op::I, Op::X}), 3, {}},
      {"dense XYZ", PauliString::dense({Op::X, Op::Y, Op::Z}), 2, {{0, Op::X}, {1, Op::Y}}},
      {"sparse X0 Z7 Y1", PauliString::sparse({{0, Op::X}, {7, Op::Z}, {1, Op::Y}}), 7, {{0, Op::X}}},
      {"sparse Y2", PauliString::sparse({{2, Op::Y}}), 2, {}},
  };
  std::mt19937_64 rng(4);
  const ChFormState base = random_pair(rng, 2, 10, false).form;
  for (const auto& c : cases) {
    ChFormState f = base;
    const auto r = f.apply_pauli(c.p);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), ChFormError::qubit_index_out_of_bounds(c.bad, 2)) << c.name;
    ChFormState want = base;
    // The expected form is rebuilt by applying the surviving factors one by one.
    for (const auto& [q, op] : c.applied) ASSERT_TRUE(want.apply_pauli(PauliString::sparse({{q, op}})));
    EXPECT_EQ(f, want) << c.name;
  }
  // I factors beyond the form are not looked at.
  ChFormState f = base;
  // Positions 1 and 2 hold I, and position 2 lies past the two-qubit form, but the call succeeds
  // and equals a single X on qubit 0.
  ASSERT_TRUE(f.apply_pauli(PauliString::dense({Op::X, Op::I, Op::I})));
  ChFormState want = base;
  ASSERT_TRUE(want.apply_x(0));
  EXPECT_EQ(f, want);
}

}  // namespace
