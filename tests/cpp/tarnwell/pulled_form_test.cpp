// A form held as its Paulis pulled through, against the whole form: every
// action reads the same, and every random projection leaves the same v, s
// and phase, with the Paulis still to come equal to those pulled through the
// projected whole form afresh. Widths of one word to beyond eight, Paulis
// dense and sparse, every kind of pivot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "form_fixtures.hpp"
#include "support/paulis.hpp"
#include "tarnwell/form/ch_form.hpp"
#include "tarnwell/form/pauli_projection.hpp"
#include "tarnwell/form/pulled_form.hpp"

namespace {

using tarnwell::ChFormState;
using tarnwell::PulledForm;
using tarnwell::SignedPauli;

// A Hermitian Pauli, dense, or sparse: a single Z conjugated by an
// elimination, as sampling meets them.
SignedPauli random_pauli(std::mt19937_64& rng, uint64_t n, bool sparse) {
  if (sparse) {
    SignedPauli p = SignedPauli::z_on(n, rng() % n);
    const tarnwell::InnerProductPlan plan(fixtures::random_pair(rng, n, 3 * n, false).form);
    tarnwell::conjugate_by_steps(p, plan.steps());
    return p;
  }
  return support::random_hermitian_pauli(rng, n);
}

// The pulled form's storage, filled from a whole form.
struct Pulled {
  std::size_t W;
  std::vector<uint64_t> v, s, paulis;
  std::vector<uint8_t> e;
  uint8_t phase;

  Pulled(const ChFormState& form, const std::vector<SignedPauli>& ps)
      : W(form.s.num_words()),
        v(form.v.words(), form.v.words() + W),
        s(form.s.words(), form.s.words() + W),
        paulis(2 * W * ps.size()),
        e(ps.size()),
        phase(form.phase) {
    const PulledForm f = view(form.num_qubits);
    for (std::size_t l = 0; l < ps.size(); ++l) {
      e[l] = static_cast<uint8_t>(
          tarnwell::pull_through_clifford(form, ps[l].x.words(), ps[l].z.words(), ps[l].e, f.x(l), f.z(l)));
    }
  }
  PulledForm view(uint64_t n) { return {W, n, v.data(), s.data(), &phase, paulis.data(), e.data()}; }
};

void expect_matches(Pulled& p, const ChFormState& form, const std::vector<SignedPauli>& ps, std::size_t from,
                    const std::string& what) {
  const std::size_t W = p.W;
  for (std::size_t k = 0; k < W; ++k) {
    ASSERT_EQ(p.v[k], form.v.words()[k]) << what << ": v";
    ASSERT_EQ(p.s[k], form.s.words()[k]) << what << ": s";
  }
  ASSERT_EQ(p.phase, form.phase) << what << ": phase";
  std::vector<uint64_t> x(W), z(W);
  for (std::size_t l = from; l < ps.size(); ++l) {
    const unsigned e =
        tarnwell::pull_through_clifford(form, ps[l].x.words(), ps[l].z.words(), ps[l].e, x.data(), z.data());
    const PulledForm f = p.view(form.num_qubits);
    ASSERT_EQ(e, f.e[l]) << what << ": e of Pauli " << l;
    for (std::size_t k = 0; k < W; ++k) {
      ASSERT_EQ(x[k], f.x(l)[k]) << what << ": x of Pauli " << l;
      ASSERT_EQ(z[k], f.z(l)[k]) << what << ": z of Pauli " << l;
    }
  }
}

TEST(PulledForm, ProjectionsFollowTheWholeForm) {
  std::mt19937_64 rng(31);
  int random_seen = 0, determined_seen = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const uint64_t widths[] = {1, 5, 17, 63, 64, 65, 130, 200, 520, 600};
    const uint64_t n = widths[trial % 10];
    ChFormState form = trial % 2 ? fixtures::random_pair(rng, n, 4 * n + 5, false).form
                                 : fixtures::layer_form(rng, n, n + 3);
    const std::size_t count = 1 + rng() % (n < 8 ? 2 * n + 2 : 12);
    std::vector<SignedPauli> ps;
    for (std::size_t l = 0; l < count; ++l) ps.push_back(random_pauli(rng, n, (trial / 2) % 2 == 0));
    Pulled pulled(form, ps);
    expect_matches(pulled, form, ps, 0, "trial " + std::to_string(trial));
    for (std::size_t l = 0; l < count; ++l) {
      const std::string what = "trial " + std::to_string(trial) + ", Pauli " + std::to_string(l);
      tarnwell::BitVector u(n);
      std::vector<uint64_t> pu(pulled.W);
      const auto want = tarnwell::pauli_action(form, ps[l], u);
      const auto got = tarnwell::pulled_action(pulled.view(n), l, pu.data());
      ASSERT_EQ(want.random, got.random) << what;
      ASSERT_EQ(want.minus_one, got.minus_one) << what;
      ASSERT_EQ(want.delta0, got.delta0) << what;
      for (std::size_t k = 0; k < pulled.W; ++k) ASSERT_EQ(u.words()[k], pu[k]) << what;
      if (!want.random) {
        ++determined_seen;
        continue;
      }
      ++random_seen;
      const bool b = rng() % 2;
      ASSERT_TRUE(tarnwell::apply_random_projection(form, want, u, b));
      tarnwell::pulled_random_projection(pulled.view(n), got, pu.data(), b, l + 1, count);
      expect_matches(pulled, form, ps, l + 1, what);
    }
  }
  EXPECT_GT(random_seen, 300);
  EXPECT_GT(determined_seen, 100);
}

}  // namespace
