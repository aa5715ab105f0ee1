/*
 * Checks tensor products (kron) and the removal of a qubit fixed at |0> (discard) on CH-form
 * states, along with the unit-magnitude rule on the global factor omega. Results are compared with
 * dense statevectors through fixtures::statevector, and checked for the form's internal relations
 * by expect_valid. At widths too large for dense vectors they are checked through inner products
 * that must come out exactly one. reduce builds the expected dense vector after a discard by
 * keeping the entries whose bit for that qubit has a given value. Discard is exercised after
 * projections, in refusals that must leave the form untouched, and as the inverse of kron with a
 * fresh qubit on either side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "form_fixtures.hpp"
#include "support/dense.hpp"
#include "tarnwell/core/complex.hpp"
#include "tarnwell/core/result.hpp"
#include "tarnwell/form/ch_form.hpp"

namespace {

using fixtures::fresh;
using fixtures::random_pair;
using fixtures::statevector;
using tarnwell::ChFormError;
using tarnwell::ChFormState;
using tarnwell::Complex;

// Unwraps kron. On error it records a failure and returns a default form, which has zero qubits,
// so later size checks fail as well.
ChFormState kron(const ChFormState& a, const ChFormState& b) {
  auto r = a.kron(b);
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {};
  }
  return *r;
}

// F G^T = I, M F^T symmetric, gamma even, sizes consistent.
void expect_valid(const ChFormState& f, const std::string& where) {
  // ASSERT_* in a void helper returns only from the helper, so a size mismatch skips the element
  // checks that would otherwise index out of range.
  const uint64_t n = f.num_qubits;
  ASSERT_EQ(f.G.rows(), n) << where;
  ASSERT_EQ(f.F.rows(), n) << where;
  ASSERT_EQ(f.M.rows(), n) << where;
  ASSERT_EQ(f.gamma.size(), n) << where;
  ASSERT_EQ(f.v.size(), n) << where;
  ASSERT_EQ(f.s.size(), n) << where;
  for (uint64_t i = 0; i < n; ++i) {
    EXPECT_EQ(f.gamma[i] % 2, 0) << where;
    for (uint64_t j = 0; j < n; ++j) {
      // and_parity(i, G, j) is used as the parity of row i of this matrix ANDed with row j of G.
      // That makes this entry (F G^T)[i][j], which must be 1 only on the diagonal.
      EXPECT_EQ(f.F.and_parity(i, f.G, j), i == j) << where << " FG^T at " << i << "," << j;
      // Symmetry is checked over all ordered pairs, so each off-diagonal pair is compared twice.
      EXPECT_EQ(f.M.and_parity(i, f.F, j), f.M.and_parity(j, f.F, i)) << where << " MF^T at " << i << "," << j;
    }
  }
}

// Entries of v whose bit q equals `bit`, in order, times `scale`.
dense::Vec reduce(const dense::Vec& v, unsigned q, bool bit, double scale) {
  // Example: for four entries and q = 0, bit = false keeps indices 0 and 2 and bit = true keeps 1
  // and 3, each multiplied by scale.
  dense::Vec r;
  for (std::size_t x = 0; x < v.size(); ++x) {
    if (((x >> q) & 1) == static_cast<std::size_t>(bit)) r.push_back(v[x] * scale);
  }
  return r;
}

// ---------------------------------------------------------------- kron

TEST(Kron, StatevectorIsTheProductWithSelfOnLowQubits) {
  std::mt19937_64 rng(1106);
  for (uint64_t na = 1; na <= 4; ++na) {
    for (uint64_t nb = 1; nb <= 4; ++nb) {
      for (int k = 0; k < 3; ++k) {
        const auto a = random_pair(rng, na, 5 * na);
        const auto b = random_pair(rng, nb, 5 * nb);
        const ChFormState r = kron(a.form, b.form);
        const std::string where = std::to_string(na) + "+" + std::to_string(nb);
        EXPECT_EQ(r.num_qubits, na + nb) << where;
        expect_valid(r, where);
        // Qubit i of the product is bit i of the index, so self fills bits 0..na-1 and other the
        // bits above. With na = 1, xa = 1 and xb = 1 land at 1 + (1 << 1) = 3.
        dense::Vec want(std::size_t{1} << (na + nb));
        for (std::size_t xa = 0; xa < a.vec.size(); ++xa)
          for (std::size_t xb = 0; xb < b.vec.size(); ++xb) want[xa + (xb << na)] = a.vec[xa] * b.vec[xb];
        EXPECT_LT(dense::max_diff(statevector(r), want), 1e-12) << where;
      }
    }
  }
}

TEST(Kron, BasisStatesLandOnTheRightIndex) {
  const ChFormState zero = fresh(1);
  ChFormState one = fresh(1);
  ASSERT_TRUE(one.apply_x(0));
  struct Case {
    const ChFormState* a;
    const ChFormState* b;
    std::size_t index;
  };
  // With self on the low qubit, |0> (x) |1> is index 2 and |1> (x) |0> is index 1. The amplitudes
  // must be exactly 1 and 0.
  const Case cases[] = {{&zero, &one, 2}, {&one, &zero, 1}, {&one, &one, 3}, {&zero, &zero, 0}};
  for (const auto& c : cases) {
    const auto v = statevector(kron(*c.a, *c.b));
    ASSERT_EQ(v.size(), 4u);
    for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(v[x], dense::C(x == c.index ? 1.0 : 0.0, 0.0)) << c.index << " " << x;
  }
}

TEST(Kron, ZeroQubitOperandOnlyChangesOmegaAndPhase) {
  std::mt19937_64 rng(5);
  auto psi = random_pair(rng, 5, 30, false).form;
  // psi gets a nonzero phase byte and a non-trivial omega, so the combination rule for both shows
  // in the result.
  psi.phase = 6;
  psi.set_global_phase({0.6, 0.8});
  ChFormState empty;  // 0 qubits
  empty.phase = 3;
  empty.set_global_phase({0.0, 1.0});
  for (bool empty_first : {false, true}) {
    // In both operand orders the matrices and vectors of psi must come through unchanged.
    const ChFormState r = empty_first ? kron(empty, psi) : kron(psi, empty);
    ChFormState want = psi;
    want.phase = 1;  // 6 + 3 mod 8
    want.omega = empty_first ? tarnwell::cmul(empty.omega, psi.omega) : tarnwell::cmul(psi.omega, empty.omega);
    EXPECT_EQ(r, want) << empty_first;
  }
}

// Two 0-qubit operands are refused with invalid_num_qubits(0) rather than giving a 0-qubit
// product.
TEST(Kron, TwoZeroQubitFormsAreRefused) {
  const ChFormState a, b;
  const auto r = a.kron(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ChFormError::invalid_num_qubits(0));
}

TEST(Kron, WideFormsFactorTheInnerProduct) {
  // Block offsets that are not multiples of the word size, and totals beyond
  // one and two words.
  std::mt19937_64 rng(77);
  // The second factor starts at offsets 40, 63, 64, 1 and 70, and the totals are 90, 65, 128, 101
  // and 73.
  const std::pair<uint64_t, uint64_t> sizes[] = {{40, 50}, {63, 2}, {64, 64}, {1, 100}, {70, 3}};
  for (const auto& [na, nb] : sizes) {
    for (int k = 0; k < 2; ++k) {
      const auto a = random_pair(rng, na, 4 * na, false).form;
      const auto c = random_pair(rng, nb, 4 * nb, false).form;
      auto b = a, d = c;
      for (int g = 0; g < 2; ++g) {
        // apply_both takes a Pair. At these widths the form is paired with an empty dense vector,
        // and the updated form is copied back afterwards.
        fixtures::Pair pb{b, {}}, pd{d, {}};
        fixtures::apply_both(pb, fixtures::random_gate(rng, na));
        fixtures::apply_both(pd, fixtures::random_gate(rng, nb));
        b = pb.form;
        d = pd.form;
      }
      const ChFormState ac = kron(a, c), bd = kron(b, d);
      const std::string where = std::to_string(na) + "+" + std::to_string(nb);
      expect_valid(ac, where);
      const Complex got = *ac.inner_product(bd);
      // <a (x) c | b (x) d> = <a|b><c|d>. Each factor is rounded on its own, so the product is
      // matched within 1e-12 rather than bit for bit.
      const Complex want = tarnwell::cmul(*a.inner_product(b), *c.inner_product(d));
      EXPECT_NEAR(got.re, want.re, 1e-12) << where;
      EXPECT_NEAR(got.im, want.im, 1e-12) << where;
      const Complex self = *ac.inner_product(ac);
      EXPECT_EQ(self.re, 1.0) << where;
      EXPECT_EQ(self.im, 0.0) << where;
    }
  }
}

TEST(SetGlobalPhase, RefusesNonUnitValues) {
  struct Case {
    Complex w;
    bool accepted;
  };
  // The cases put 1 + 4e-9 inside the accepted band and 1 + 1e-8 outside it. NaN is accepted,
  // while infinity, zero and 2 are refused.
  const Case cases[] = {
      {{1.0, 0.0}, true},       {{0.6, 0.8}, true},           {{1.0 + 4e-9, 0.0}, true},
      {{1.0 + 1e-8, 0.0}, false}, {{2.0, 0.0}, false},          {{0.0, 0.0}, false},
      {{NAN, 0.0}, true},       {{INFINITY, 0.0}, false},
  };
  for (const auto& c : cases) {
    ChFormState f = fresh(1);
    if (c.accepted) {
      f.set_global_phase(c.w);
      // NaN never compares equal, so an accepted NaN is checked with isnan.
      EXPECT_TRUE(f.omega.re == c.w.re || (std::isnan(c.w.re) && std::isnan(f.omega.re)));
      EXPECT_EQ(f.omega.im, c.w.im);
    } else {
      try {
        f.set_global_phase(c.w);
        ADD_FAILURE() << "accepted " << c.w.re << "+" << c.w.im << "i";
      } catch (const tarnwell::InternalError& e) {
        EXPECT_STREQ(e.what(), "Global phase must be a unit complex number.");
      }
    }
  }
  // kron checks the product of the two factors.
  ChFormState a = fresh(1), b = fresh(1);
  // Writing omega directly skips the check in set_global_phase; kron must still throw
  // InternalError on the non-unit product.
  a.omega = {1.5, 0.0};
  EXPECT_THROW((void)a.kron(b), tarnwell::InternalError);
}

// ---------------------------------------------------------------- discard

TEST(Discard, AfterProjectionGivesTheReducedVector) {
  std::mt19937_64 rng(2718);
  int random_outcomes = 0, determined = 0, flipped = 0;
  for (uint64_t n = 1; n <= 7; ++n) {
    for (int k = 0; k < 6; ++k) {
      const auto base = random_pair(rng, n, 6 * n);
      for (uint64_t q = 0; q < n; ++q) {
        const std::string where = "n=" + std::to_string(n) + " k=" + std::to_string(k) + " q=" + std::to_string(q);
        ChFormState f = base.form;
        double scale = 1.0;
        bool bit = false;
        // project gives an error when the outcome is fixed at the other value. Otherwise its value
        // is true for an outcome that was already determined and false for a random one.
        auto pr = f.project(q, false);
        if (pr) {
          if (*pr) ++determined; else ++random_outcomes;
          // A random outcome halves the squared norm of the dense model, so the kept entries are
          // scaled by sqrt(2) to match the renormalized form.
          if (!*pr) scale = std::sqrt(2.0);
        } else {
          // Determined as 1: the callers' way is X after projecting onto 1.
          ASSERT_EQ(pr.error(), ChFormError::impossible_projection(q, false)) << where;
          ASSERT_TRUE(f.project(q, true)) << where;
          ASSERT_TRUE(f.apply_x(q)) << where;
          // bit marks that the kept entries of the original vector are those with qubit q at 1,
          // since the X moved them to 0.
          bit = true;
          ++flipped;
        }
        const dense::Vec full = statevector(f);
        // want_exact comes from the projected form itself and must equal the discarded form bit
        // for bit. want_model, built from the original dense vector, is checked within 1e-12.
        const dense::Vec want_exact = reduce(full, static_cast<unsigned>(q), false, 1.0);
        const dense::Vec want_model = reduce(base.vec, static_cast<unsigned>(q), bit, scale);
        ASSERT_TRUE(f.discard(q)) << where;
        EXPECT_EQ(f.num_qubits, n - 1) << where;
        expect_valid(f, where);
        const dense::Vec got = statevector(f);
        EXPECT_EQ(got, want_exact) << where;  // both exact: equal bit for bit
        EXPECT_LT(dense::max_diff(got, want_model), 1e-12) << where;
      }
    }
  }
  EXPECT_GT(random_outcomes, 20);
  EXPECT_GT(determined, 20);
  EXPECT_GT(flipped, 10);
}

TEST(Discard, QubitsNotInZeroAreRefusedAndTheFormIsUntouched) {
  std::mt19937_64 rng(161);
  int refused = 0, accepted = 0;
  for (uint64_t n = 1; n <= 6; ++n) {
    for (int k = 0; k < 8; ++k) {
      const ChFormState base = random_pair(rng, n, 4 * n, false).form;
      for (uint64_t q = 0; q < n; ++q) {
        ChFormState f = base;
        // deterministic_outcome gives no value for a random qubit and the fixed bit otherwise;
        // only a fixed 0 may be discarded.
        const auto o = *f.deterministic_outcome(q);
        const auto r = f.discard(q);
        if (o.has_value() && !*o) {
          EXPECT_TRUE(r) << n << " " << q;
          ++accepted;
        } else {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error(), ChFormError::cannot_discard_qubit(q));
          // A refusal must leave every field as it was.
          EXPECT_EQ(f, base);
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(refused, 30);
  EXPECT_GT(accepted, 30);
}

TEST(Discard, NamedRefusals) {
  struct Case {
    const char* name;
    uint64_t n;
    std::vector<tarnwell::CliffordGate> gates;
    uint64_t q;
  };
  using K = tarnwell::CliffordKind;
  // Each case leaves qubit q either at 1 or without a fixed outcome, and discard refuses both with
  // cannot_discard_qubit.
  const Case cases[] = {
      {"|1>", 1, {{K::X, 0, 0}}, 0},
      {"|+>", 1, {{K::H, 0, 0}}, 0},
      {"|->", 1, {{K::X, 0, 0}, {K::H, 0, 0}}, 0},
      {"H0 on |00>", 2, {{K::H, 0, 0}}, 0},
      {"Bell, qubit 1", 2, {{K::H, 0, 0}, {K::CX, 0, 1}}, 1},
      {"|1> above |0>", 2, {{K::X, 1, 0}}, 1},
      {"-|1> above zeros", 3, {{K::Y, 2, 0}, {K::S, 2, 0}}, 2},
  };
  for (const auto& c : cases) {
    ChFormState f = fresh(c.n);
    for (const auto& g : c.gates) ASSERT_TRUE(f.apply_gate(g)) << c.name;
    const ChFormState before = f;
    const auto r = f.discard(c.q);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), ChFormError::cannot_discard_qubit(c.q)) << c.name;
    EXPECT_EQ(r.error().to_string(),
              "Cannot discard qubit " + std::to_string(c.q) + " because it is not in a proper state")
        << c.name;
    EXPECT_EQ(f, before) << c.name;
  }
}

TEST(Discard, IndexOutOfBounds) {
  ChFormState f = fresh(3);
  ASSERT_TRUE(f.apply_h(1));
  const ChFormState before = f;
  const auto r = f.discard(5);
  ASSERT_FALSE(r);
  // qubit_index_out_of_bounds carries the index and then the qubit count.
  EXPECT_EQ(r.error(), ChFormError::qubit_index_out_of_bounds(5, 3));
  EXPECT_EQ(f, before);
  ChFormState empty;
  const auto e = empty.discard(0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), ChFormError::qubit_index_out_of_bounds(0, 0));
}

TEST(Discard, AllZeroStateLosesOneQubit) {
  // n takes the values 2, 19, 36, 53 and 70, crossing the 64-qubit edge, and q covers the lowest,
  // a middle and the highest qubit.
  for (uint64_t n = 2; n <= 70; n += 17) {
    for (uint64_t q : {uint64_t{0}, n / 2, n - 1}) {
      ChFormState f = fresh(n);
      ASSERT_TRUE(f.discard(q));
      // Discarding from |0...0> must give exactly the fresh form one qubit smaller, field by
      // field.
      EXPECT_EQ(f, fresh(n - 1)) << n << " " << q;
    }
  }
}

TEST(Discard, LastQubitLeavesTheGlobalFactor) {
  ChFormState f = fresh(1);
  f.phase = 3;
  f.set_global_phase({0.6, 0.8});
  // Discarding the only qubit empties every field, and the phase byte and omega remain as the
  // whole state.
  ASSERT_TRUE(f.discard(0));
  EXPECT_EQ(f.num_qubits, 0u);
  EXPECT_EQ(f.G.rows(), 0u);
  EXPECT_EQ(f.gamma.size(), 0u);
  EXPECT_EQ(f.v.size(), 0u);
  const auto v = f.to_statevector();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 1u);
  // The single amplitude is phase byte 3 converted exactly, times omega.
  const Complex want = tarnwell::cmul(tarnwell::exact_to_complex(3.0, 0.0), {0.6, 0.8});
  EXPECT_EQ((*v)[0], want);
  // A 0-qubit form refuses every qubit.
  EXPECT_EQ(f.discard(0).error(), ChFormError::qubit_index_out_of_bounds(0, 0));
}

TEST(Discard, UndoesKronWithZero) {
  std::mt19937_64 rng(8);
  for (uint64_t n : {1, 3, 6}) {
    const auto psi = random_pair(rng, n, 6 * n, false).form;
    const dense::Vec want = statevector(psi);
    // kron puts its left operand on the low qubits, so a fresh qubit on the left is qubit 0 and
    // one on the right is qubit n.
    ChFormState low = kron(fresh(1), psi);
    ASSERT_TRUE(low.discard(0));
    EXPECT_EQ(statevector(low), want) << n;
    ChFormState high = kron(psi, fresh(1));
    ASSERT_TRUE(high.discard(n));
    EXPECT_EQ(statevector(high), want) << n;
  }
}

TEST(Discard, WideFormsAgreeThroughInnerProduct) {
  // psi = |0>_q (x) psi' on either side of word boundaries: move q to the top
  // by swaps (keeping the others in order), then kron(psi', |0>) must be that
  // state exactly.
  std::mt19937_64 rng(65536);
  for (uint64_t n : {40, 64, 65, 129}) {
    // q values of 0, 31, 63 and 64 sit on either side of word edges; values not below n are
    // skipped.
    for (uint64_t q : {uint64_t{0}, uint64_t{31}, uint64_t{63}, uint64_t{64}, n / 2, n - 2, n - 1}) {
      if (q >= n) continue;
      ChFormState psi = random_pair(rng, n, 3 * n, false).form;
      // Qubit q is forced to |0>: it is projected onto 0 where possible, otherwise onto 1 and then
      // flipped back with X.
      auto pr = psi.project(q, false);
      if (!pr) {
        ASSERT_TRUE(psi.project(q, true));
        ASSERT_TRUE(psi.apply_x(q));
      }
      ChFormState moved = psi;
      // Adjacent swaps carry qubit q to position n-1 and shift each qubit above it down by one,
      // matching the order discard leaves.
      for (uint64_t k = q; k + 1 < n; ++k) ASSERT_TRUE(moved.apply_swap(k, k + 1));
      ChFormState reduced = psi;
      ASSERT_TRUE(reduced.discard(q)) << n << " " << q;
      const std::string where = std::to_string(n) + " " + std::to_string(q);
      expect_valid(reduced, where);
      // kron(reduced, |0>) puts the |0> at the top. An overlap of exactly 1 + 0i means the two
      // forms give the same state, including the global phase.
      const Complex got = *kron(reduced, fresh(1)).inner_product(moved);
      EXPECT_EQ(got.re, 1.0) << where;
      EXPECT_EQ(got.im, 0.0) << where;
    }
  }
}

}  // namespace
