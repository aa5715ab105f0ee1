#include "velumox/sampling/binomial.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using tarnwell::ChaChaRng;
using tarnwell::SeedBytes;
using velumox::binomial;
using velumox::BinomialError;

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

SeedBytes seed(uint8_t tag) {
  SeedBytes k{};
  k[0] = tag;
  k[31] = 0x5a;
  return k;
}

// Draws nothing: the next word equals the first word of a fresh generator.
void expect_untouched(ChaChaRng& rng, uint8_t tag) {
  ChaChaRng fresh(seed(tag));
  EXPECT_EQ(rng.next_u64(), fresh.next_u64());
}

TEST(Binomial, RefusesBadProbabilitiesWithoutDrawing) {
  struct Case {
    double p;
    BinomialError error;
  };
  const Case cases[] = {
      {-0.0001, BinomialError::ProbabilityNegativeOrNaN},
      {-std::numeric_limits<double>::infinity(), BinomialError::ProbabilityNegativeOrNaN},
      {std::numeric_limits<double>::quiet_NaN(), BinomialError::ProbabilityNegativeOrNaN},
      {-std::numeric_limits<double>::quiet_NaN(), BinomialError::ProbabilityNegativeOrNaN},
      {std::nextafter(1.0, 2.0), BinomialError::ProbabilityAboveOne},
      {2.0, BinomialError::ProbabilityAboveOne},
      {std::numeric_limits<double>::infinity(), BinomialError::ProbabilityAboveOne},
  };
  for (const Case& c : cases) {
    for (uint64_t n : {uint64_t{0}, uint64_t{10}, kMax64}) {
      ChaChaRng rng(seed(1));
      auto r = binomial(n, c.p, rng);
      ASSERT_FALSE(r.has_value()) << "p = " << c.p << ", n = " << n;
      EXPECT_EQ(r.error(), c.error) << "p = " << c.p;
      expect_untouched(rng, 1);
    }
  }
}

TEST(Binomial, CertainOutcomesDrawNothing) {
  for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{1} << 40, kMax64}) {
    for (double p : {0.0, -0.0, 1.0}) {
      ChaChaRng rng(seed(2));
      auto r = binomial(n, p, rng);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, p == 1.0 ? n : 0) << "n = " << n << ", p = " << p;
      expect_untouched(rng, 2);
    }
  }
}

TEST(Binomial, SameSeedSameDraws) {
  for (auto [n, p] : {std::pair<uint64_t, double>{30, 0.2}, {1000000, 0.37}, {1000000, 0.8}}) {
    ChaChaRng a(seed(3)), b(seed(3));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(*binomial(n, p, a), *binomial(n, p, b));
  }
}

// The sampler that keeps q^n between draws gives the draws of binomial()
// itself, through repeats, changes of p (flipped ones too) and both algorithms.
TEST(Binomial, KeptSetupDrawsAlike) {
  std::mt19937_64 pick(4);
  const double ps[] = {0.5, 0.5, 0.25, 0.75, 0.5, 1e-9, 0.1};
  ChaChaRng a(seed(4)), b(seed(4));
  velumox::BinomialSampler kept;
  for (int i = 0; i < 5000; ++i) {
    const uint64_t n = i % 7 == 0 ? 1 + pick() % 200 : 1 + pick() % 40;
    const double p = ps[pick() % 7];
    ASSERT_EQ(*kept.draw(n, p, a), *binomial(n, p, b)) << "draw " << i << " n " << n << " p " << p;
  }
  EXPECT_EQ(a.next_u64(), b.next_u64());
}

// Mean and variance of many seeded draws, as deviations from n·p so that n
// near 2^64 loses nothing in the sums. Every draw must lie in [0, n].
TEST(Binomial, MeanAndVarianceAcrossBothAlgorithms) {
  struct Case {
    uint64_t n;
    double p;
  };
  const Case cases[] = {
      {1, 0.5},                      // inversion, one trial
      {20, 0.3},                     // inversion
      {1000, 0.003},                 // inversion, small p
      {1000, 0.997},                 // inversion on 1 - p
      {2147483647, 4e-9},            // inversion at the largest n it takes by size
      {100, 0.25},                   // BTPE near its smallest mean
      {1000000, 0.5},                // BTPE
      {1000000, 0.9},                // BTPE on 1 - p
      {uint64_t{1} << 40, 0.3},      // BTPE, n beyond 32 bits
      {uint64_t{1} << 40, 3e-12},    // small mean with a huge n
      {uint64_t{1} << 40, 1.5e-11},  // mean 16.5 with a huge n
      {kMax64, 0.5},                 // the largest n
      {kMax64, 1e-18},               // the largest n, mean 18.4
      {kMax64, 1.0 - 1e-16},         // the largest n, the flipped small mean
  };
  constexpr int kDraws = 20000;
  for (const Case& c : cases) {
    ChaChaRng rng(seed(4));
    const long double nl = static_cast<long double>(c.n);
    const long double pl = c.p;
    const long double mean = nl * pl;
    const long double var = nl * pl * (1.0L - pl);
    long double s1 = 0, s2 = 0;
    for (int i = 0; i < kDraws; ++i) {
      auto r = binomial(c.n, c.p, rng);
      ASSERT_TRUE(r.has_value());
      ASSERT_LE(*r, c.n);
      const long double d = static_cast<long double>(*r) - mean;
      s1 += d;
      s2 += d * d;
    }
    const long double got_mean = s1 / kDraws;
    const long double got_var = s2 / kDraws - got_mean * got_mean;
    // Five standard errors of the mean; the variance within a relative band
    // of six standard errors of a sample variance (kurtosis is near normal
    // except at tiny means, hence the extra slack there).
    EXPECT_LE(std::fabs(static_cast<double>(got_mean)), 5.0 * std::sqrt(static_cast<double>(var) / kDraws) + 1e-9)
        << "n = " << c.n << ", p = " << c.p;
    const double rel = 6.0 * std::sqrt(2.0 / kDraws) + (var < 20 ? 1.5 / std::sqrt(static_cast<double>(var) * kDraws) : 0.0);
    EXPECT_NEAR(static_cast<double>(got_var / var), 1.0, rel) << "n = " << c.n << ", p = " << c.p;
  }
}

// Exact pmf by the ratio recursion in long double.
std::vector<long double> binomial_pmf(uint64_t n, double p, uint64_t kmax) {
  std::vector<long double> f(kmax + 1);
  const long double pl = p, ql = 1.0L - pl;
  f[0] = std::exp(static_cast<long double>(n) * std::log1p(-pl));
  for (uint64_t k = 1; k <= kmax; ++k) {
    f[k] = f[k - 1] * (static_cast<long double>(n - k + 1) / static_cast<long double>(k)) * (pl / ql);
  }
  return f;
}

// Chi-square of draws against the exact pmf over the range [lo, hi] of k,
// with everything below lo and above hi pooled into the two end cells.
TEST(Binomial, MatchesExactDistribution) {
  struct Case {
    uint64_t n;
    double p;
    uint64_t lo, hi;
  };
  const Case cases[] = {
      {20, 0.3, 1, 11},                        // inversion
      {20, 0.8, 10, 19},                       // inversion on 1 - p
      {1000, 0.005, 0, 11},                    // inversion, small p
      {50, 0.4, 11, 29},                       // BTPE
      {50, 0.6, 21, 39},                       // BTPE on 1 - p
      {200, 0.1, 9, 32},                       // BTPE near its smallest mean
      {2000, 0.5, 940, 1060},                  // BTPE, squeeze and final test
      {uint64_t{1} << 40, 1.1e-11, 3, 22},     // BTPE with a huge n (mean 12.1)
      {uint64_t{1} << 40, 5e-12, 0, 12},       // small mean with a huge n
  };
  constexpr int kDraws = 60000;
  for (const Case& c : cases) {
    const bool flipped = c.p > 0.5;
    const auto pmf = binomial_pmf(c.n, flipped ? 1.0 - c.p : c.p, std::min<uint64_t>(c.n, c.hi + 400));
    auto prob = [&](uint64_t k) -> long double {
      const uint64_t j = flipped ? c.n - k : k;
      return j < pmf.size() ? pmf[j] : 0.0L;
    };
    const std::size_t cells = static_cast<std::size_t>(c.hi - c.lo + 3);
    std::vector<long double> expected(cells, 0.0L);
    long double inner = 0;
    for (uint64_t k = c.lo; k <= c.hi; ++k) {
      expected[k - c.lo + 1] = prob(k);
      inner += prob(k);
    }
    long double below = 0;
    for (uint64_t k = 0; k < c.lo; ++k) below += prob(k);
    expected[0] = below;
    expected[cells - 1] = 1.0L - inner - below;

    std::vector<double> seen(cells, 0.0);
    ChaChaRng rng(seed(5));
    for (int i = 0; i < kDraws; ++i) {
      const uint64_t k = *binomial(c.n, c.p, rng);
      ASSERT_LE(k, c.n);
      seen[k < c.lo ? 0 : k > c.hi ? cells - 1 : static_cast<std::size_t>(k - c.lo + 1)] += 1;
    }
    double chi2 = 0;
    int dof = -1;
    for (std::size_t i = 0; i < cells; ++i) {
      const double e = static_cast<double>(expected[i]) * kDraws;
      if (e < 1.0) {
        EXPECT_LE(seen[i], 8.0) << "n = " << c.n << ", p = " << c.p << ", cell " << i;
        continue;
      }
      chi2 += (seen[i] - e) * (seen[i] - e) / e;
      ++dof;
    }
    // Far beyond the 0.999 quantile for these degrees of freedom.
    EXPECT_LT(chi2, dof + 6.0 * std::sqrt(2.0 * dof) + 10.0) << "n = " << c.n << ", p = " << c.p << ", dof " << dof;
  }
}

}  // namespace
