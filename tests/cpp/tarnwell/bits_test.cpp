/*
 * Tests BitVector and BitMatrix against plain std::vector<bool> models. Random bits are set in
 * both, each operation is mirrored by hand on the model, and matches compares every entry. matches
 * also checks that the bits after the last column in the final word stay zero. The sizes straddle
 * the 64-bit word boundary, and a final test checks identity matrices and the refusal of sizes
 * whose storage cannot be represented.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/ch_form_checks.hpp"
#include "tarnwell/core/bits.hpp"

using tarnwell::BitMatrix;
using tarnwell::BitVector;

namespace {

using Plain = std::vector<std::vector<bool>>;

// 63, 64 and 65 sit around one word boundary; 130 needs three words, with two bits used in the
// last.
const uint64_t kSizes[] = {1, 63, 64, 65, 130};

Plain random_plain(chcheck::Rng& r, uint64_t rows, uint64_t cols) {
  Plain p(rows, std::vector<bool>(cols));
  for (auto& row : p)
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = r.below(3) == 0;
  return p;
}

BitMatrix from_plain(const Plain& p, uint64_t cols) {
  BitMatrix m(p.size(), cols);
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < cols; ++j) m.set(i, j, p[i][j]);
  return m;
}

::testing::AssertionResult matches(const BitMatrix& m, const Plain& p) {
  if (m.rows() != p.size()) return ::testing::AssertionFailure() << "rows " << m.rows();
  for (uint64_t i = 0; i < m.rows(); ++i) {
    for (uint64_t j = 0; j < m.cols(); ++j)
      if (m.get(i, j) != p[i][j]) return ::testing::AssertionFailure() << "entry " << i << "," << j;
    const uint64_t c = m.cols();
    // Shifting the last word right by cols % 64 leaves only the padding bits. For example, with c
    // = 65 one bit of word 1 is in use and the shift is 1. When cols is a multiple of 64 the last
    // word is full, so the check is skipped.
    if (c % 64 && (m.row(i)[m.words_per_row() - 1] >> (c % 64)))
      return ::testing::AssertionFailure() << "padding of row " << i;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult matches(const BitVector& v, const std::vector<bool>& p) {
  if (v.size() != p.size()) return ::testing::AssertionFailure() << "size " << v.size();
  for (uint64_t j = 0; j < v.size(); ++j)
    if (v.get(j) != p[j]) return ::testing::AssertionFailure() << "entry " << j;
  if (v.size() % 64 && (v.words()[v.num_words() - 1] >> (v.size() % 64)))
    return ::testing::AssertionFailure() << "padding";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(BitVectorOps, AgainstPlainModel) {
  for (uint64_t n : kSizes) {
    SCOPED_TRACE(n);
    // Seeding with n makes each size reproducible on its own.
    chcheck::Rng r(n);
    std::vector<bool> a(n), b(n);
    BitVector va(n), vb(n);
    EXPECT_EQ(va.num_words(), (n + 63) / 64);
    for (uint64_t j = 0; j < n; ++j) {
      a[j] = r.below(2);
      b[j] = r.below(5) == 0;
      va.set(j, a[j]);
      vb.set(j, b[j]);
    }
    ASSERT_TRUE(matches(va, a));
    // set to false, flip
    for (uint64_t j = 0; j < n; j += 3) {
      va.set(j, false);
      a[j] = false;
      // The flip runs after the clear, so when (j * 7) % n equals j (as for j = 0) the bit ends up
      // set; the model follows the same order.
      va.flip((j * 7) % n);
      a[(j * 7) % n] = !a[(j * 7) % n];
    }
    ASSERT_TRUE(matches(va, a));
    va.xor_with(vb);
    for (uint64_t j = 0; j < n; ++j) a[j] = a[j] != b[j];
    ASSERT_TRUE(matches(va, a));
    uint64_t cnt = 0;
    for (bool x : a) cnt += x;
    EXPECT_EQ(va.count(), cnt);
    EXPECT_EQ(va.any(), cnt > 0);
    // from runs past the end, up to n + 1; the expected result for any from at or beyond n is n,
    // the no-bit sentinel.
    for (uint64_t from = 0; from <= n + 1; ++from) {
      uint64_t want = n;
      for (uint64_t j = from; j < n; ++j)
        if (a[j]) { want = j; break; }
      ASSERT_EQ(va.first_set(from), want) << "from " << from;
    }
    BitVector e(n);
    EXPECT_FALSE(e.any());
    // With no bit set the result is the same sentinel n.
    EXPECT_EQ(e.first_set(), n);
    va.clear();
    EXPECT_EQ(va, BitVector(n));
  }
}

TEST(BitMatrixOps, RowOperationsAgainstPlainModel) {
  for (uint64_t n : kSizes) {
    SCOPED_TRACE(n);
    chcheck::Rng r(100 + n);
    Plain pa = random_plain(r, n, n), pb = random_plain(r, n, n);
    BitMatrix a = from_plain(pa, n), b = from_plain(pb, n);
    ASSERT_TRUE(matches(a, pa));
    for (int k = 0; k < 50; ++k) {
      const uint64_t i = r.below(n), j = r.below(n);
      // and_parity
      bool par = false;
      for (uint64_t c = 0; c < n; ++c) par ^= pa[i][c] && pb[j][c];
      ASSERT_EQ(a.and_parity(i, b, j), par);
      // row_xor from another matrix and from itself
      a.row_xor(i, b, j);
      for (uint64_t c = 0; c < n; ++c) pa[i][c] = pa[i][c] != pb[j][c];
      const uint64_t i2 = r.below(n);
      // Here a is both source and target. When i2 == j the row is XORed with itself and becomes
      // zero, which the model mirrors on the next lines.
      a.row_xor(i2, a, j);
      if (i2 == j) {
        for (uint64_t c = 0; c < n; ++c) pa[i2][c] = false;
      } else {
        for (uint64_t c = 0; c < n; ++c) pa[i2][c] = pa[i2][c] != pa[j][c];
      }
      // column xor from another matrix and from itself
      const uint64_t c1 = r.below(n), c2 = r.below(n);
      // The column XOR reads column c2 of b, so the model XORs pb into pa column by column.
      a.col_xor(c1, b, c2);
      for (uint64_t row = 0; row < n; ++row) pa[row][c1] = pa[row][c1] != pb[row][c2];
      // The source column c1 already holds the update from the previous step; when c1 == c2 the
      // column clears itself, as the model's conditional shows.
      a.col_xor(c2, a, c1);
      for (uint64_t row = 0; row < n; ++row) pa[row][c2] = c1 == c2 ? false : pa[row][c2] != pa[row][c1];
      a.flip(j, c1);
      pa[j][c1] = !pa[j][c1];
      ASSERT_TRUE(matches(a, pa)) << "step " << k;
    }
    for (uint64_t i = 0; i < n; ++i) {
      // from = n must also give n. For n = 1 some of these values repeat, which is harmless.
      for (uint64_t from : {uint64_t{0}, uint64_t{1}, n / 2, n - 1, n}) {
        uint64_t want = n;
        for (uint64_t c = from; c < n; ++c)
          if (pa[i][c]) { want = c; break; }
        ASSERT_EQ(a.first_set_in_row(i, from), want);
      }
    }
  }
}

TEST(BitMatrixOps, IdentityAndSizeChecks) {
  for (uint64_t n : kSizes) {
    const BitMatrix id = BitMatrix::identity(n);
    Plain p(n, std::vector<bool>(n));
    for (uint64_t i = 0; i < n; ++i) p[i][i] = true;
    EXPECT_TRUE(matches(id, p));
  }
  // 2^40 by 2^40 bits cannot be stored, and the constructor throws InternalError instead of trying
  // to allocate it.
  EXPECT_THROW(BitMatrix(uint64_t{1} << 40, uint64_t{1} << 40), tarnwell::InternalError);
  // column counts near 2^64 must not wrap to a zero-word row
  EXPECT_EQ(tarnwell::words_for(~uint64_t{0}), std::size_t{1} << 58);
  // A matrix with only two rows is still refused at that column count.
  EXPECT_THROW(BitMatrix(2, ~uint64_t{0}), tarnwell::InternalError);
}
