// The dense factorisation against the plain column-by-column routines of tests/support: every
// stored double of the factors, every pivot and every value of the solution must be the same,
// on every code path and with the matrix and the scratch storage at every 8-byte offset past a
// 64-byte boundary, for random matrices across the block and tile edges, exact pivot ties,
// zero pivots, zero rows, widely scaled rows, infinities and NaN; and SolvEq end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dense/dense.h"
#include "fault_heap.h"
#include "kervel.h"
#include "literal_lu.h"
#include "platform/cpu.h"
#include "test_size.h"

namespace kervel {
namespace {

using Vec = std::vector<double>;
using Piv = std::vector<std::int32_t>;

// Sizes shrink under valgrind or when KERVEL_TEST_QUICK is set.
bool Quick() {
  return kvtest::QuickTests();
}

std::vector<VecPath> Paths() {
  std::vector<VecPath> paths = {VecPath::kBase};
  if (CpuHasAvx2()) paths.push_back(VecPath::kAvx2);
  return paths;
}

// The same double in every bit, signed zeros included. Two NaNs count as the same: which of two
// NaN operands a product passes on depends on the order in which the compiler places the
// operands of a commutative instruction, which no source order fixes.
bool SameBits(const Vec& a, const Vec& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i])))
      return false;
  return true;
}

struct Rng {
  unsigned long long s;
  double Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

Vec Random(int n, unsigned seed) {
  Rng r{seed};
  Vec a(static_cast<std::size_t>(n) * n);
  for (double& v : a) v = 2.0 * r.Next() - 1.0;
  return a;
}

// Factors on every path and compares with the literal routines; on success also the solutions
// of one right-hand side.
void ExpectSameBits(const std::string& name, int n, const Vec& a) {
  SCOPED_TRACE(name + ", n = " + std::to_string(n));
  Vec ref = a;
  Piv rpiv(n, -7);
  const double want = kvtest::LiteralLUDecomp(ref, n, rpiv);
  Vec b(n);
  for (int i = 0; i < n; ++i) b[i] = i % 3 == 0 ? 0.0 : 1.0 / (i + 1.0);
  Vec xref = b;
  if (want == 0.0) kvtest::LiteralLUBackSub(ref, n, rpiv, xref);
  for (VecPath path : Paths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(std::string(path == VecPath::kAvx2 ? "avx2" : "base") + ", offset " +
                   std::to_string(offset));
      kvtest::PlacedDoubles placed(a.size(), offset, 0.0);
      std::memcpy(placed.data(), a.data(), a.size() * sizeof(double));
      Piv piv(n, -7);
      kvtest::HeapPlaceAt(offset);
      const double got = LUDecompOn(path, placed.data(), n, piv.data());
      kvtest::HeapPlaceAt(0);
      ASSERT_EQ(got, want);
      EXPECT_EQ(piv, rpiv);
      const Vec f(placed.data(), placed.data() + a.size());
      EXPECT_TRUE(SameBits(f, ref)) << "factors differ";
      if (want != 0.0) continue;
      Vec x = b;
      LUBackSub(f.data(), n, piv.data(), x.data());
      EXPECT_TRUE(SameBits(x, xref)) << "solution differs";
    }
}

const int kSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 17, 31, 47, 48, 49, 50, 95, 96, 97, 130};

TEST(LUIdentity, RandomAcrossBlockAndTileEdges) {
  for (int n : kSizes) ExpectSameBits("random", n, Random(n, 10u + n));
  if (!Quick())
    for (int n : {200, 301}) ExpectSameBits("random", n, Random(n, 10u + n));
}

// Small integers make merits tie exactly, within a column and between rows of equal scale:
// the later row must win every tie, as in the literal search.
TEST(LUIdentity, ExactPivotTies) {
  for (int n : kSizes) {
    Rng r{500u + n};
    Vec a(static_cast<std::size_t>(n) * n);
    for (double& v : a) v = std::floor(5.0 * r.Next()) - 2.0;
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + i % n] = 2.0;  // no zero row
    ExpectSameBits("small integers", n, a);
    // Duplicated rows, one scaled by a power of two: equal merits column after column.
    Vec d = Random(n, 600u + n);
    for (int i = 1; i < n; i += 2)
      for (int j = 0; j < n; ++j)
        d[static_cast<std::size_t>(i) * n + j] = 4.0 * d[static_cast<std::size_t>(i - 1) * n + j];
    ExpectSameBits("rows repeated times four", n, d);
  }
}

// Rank-deficient matrices in small integers give pivots that vanish exactly and become 1e-20;
// a first column of zeros takes the last row.
TEST(LUIdentity, ZeroPivots) {
  for (int n : kSizes) {
    if (n < 3) continue;
    Rng r{700u + n};
    Vec a(static_cast<std::size_t>(n) * n);
    for (double& v : a) v = std::round(8.0 * r.Next() - 4.0);
    for (int i = 2; i < n; i += 3)
      for (int j = 0; j < n; ++j)
        a[static_cast<std::size_t>(i) * n + j] =
            a[static_cast<std::size_t>(i - 2) * n + j] + a[static_cast<std::size_t>(i - 1) * n + j];
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + 1] += 1.0;  // no zero row
    ExpectSameBits("rank deficient", n, a);
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n] = 0.0;
    ExpectSameBits("zero first column", n, a);
  }
}

// A row of zeros, or of zeros and NaN, anywhere: -1.0 with nothing written.
TEST(LUIdentity, ZeroRows) {
  for (int n : {1, 2, 5, 49, 97}) {
    for (int row : {0, n / 2, n - 1}) {
      Vec a = Random(n, 800u + n);
      for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(row) * n + j] = j % 2 ? -0.0 : 0.0;
      ExpectSameBits("zero row " + std::to_string(row), n, a);
      a[static_cast<std::size_t>(row) * n] = NAN;
      ExpectSameBits("zeros and NaN in row " + std::to_string(row), n, a);
    }
  }
}

// Rows scaled by powers of two from 2^-500 to 2^500: the implicit pivoting sees through the
// scaling while the products overflow and underflow where they may.
TEST(LUIdentity, WidelyScaledRows) {
  for (int n : kSizes) {
    Vec a = Random(n, 900u + n);
    Rng r{901u + n};
    for (int i = 0; i < n; ++i) {
      const double s = std::ldexp(1.0, static_cast<int>(1000.0 * r.Next()) - 500);
      for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i) * n + j] *= s;
    }
    ExpectSameBits("scaled rows", n, a);
    for (int j = 0; j < n; ++j) {
      const double s = std::ldexp(1.0, static_cast<int>(600.0 * r.Next()) - 300);
      for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + j] *= s;
    }
    ExpectSameBits("scaled rows and columns", n, a);
  }
}

TEST(LUIdentity, InfinitiesAndNaN) {
  for (int n : {2, 3, 8, 49, 97}) {
    Vec a = Random(n, 1000u + n);
    a[static_cast<std::size_t>(n / 2) * n + n / 3] = INFINITY;
    ExpectSameBits("an infinity", n, a);
    a[static_cast<std::size_t>(n - 1) * n + 1 % n] = NAN;
    ExpectSameBits("an infinity and a NaN", n, a);
    Vec c = Random(n, 1100u + n);
    for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i) * n + n / 2] = NAN;
    ExpectSameBits("a column of NaN", n, c);
  }
}

// The residual on every path against the plain sums, for orders across the row groups and the
// four-column blocks, with the matrix and the solution at every 8-byte offset; a NaN anywhere
// in a row's sum makes the result NaN, an infinite residual is the largest.
TEST(LUIdentity, ResidualOnEveryPath) {
  for (int n : {1, 3, 4, 5, 7, 15, 16, 17, 20, 31, 33, 47, 64, 97}) {
    const Vec sys = Random(n, 1300u + n);
    Vec x(n), b(n);
    for (int i = 0; i < n; ++i) {
      x[i] = std::cos(i + 0.5);
      b[i] = std::sin(i + 1.0);
    }
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", variant " << variant);
      Vec s = sys;
      if (variant == 1) s[static_cast<std::size_t>(n - 1) * n + n / 2] = INFINITY;
      if (variant == 2) s[static_cast<std::size_t>(n / 2) * n + n - 1] = NAN;
      double want = 0.0;
      bool nan = false;
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += s[static_cast<std::size_t>(i) * n + j] * x[j];
        const double r = std::fabs(sum - b[i]);
        if (r > want) want = r;
        if (r != r) nan = true;
      }
      for (VecPath path : Paths())
        for (std::size_t offset : kvtest::TestedHeapOffsets()) {
          SCOPED_TRACE(std::string(path == VecPath::kAvx2 ? "avx2" : "base") + ", offset " +
                       std::to_string(offset));
          kvtest::PlacedDoubles placed(s.size(), offset, 0.0), px(x.size(), offset, 0.0);
          std::memcpy(placed.data(), s.data(), s.size() * sizeof(double));
          std::memcpy(px.data(), x.data(), x.size() * sizeof(double));
          const double got = ResidualOn(path, n, placed.data(), px.data(), b.data());
          if (nan)
            EXPECT_TRUE(std::isnan(got)) << got;
          else
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
        }
    }
  }
}

// SolvEq end to end against the literal pipeline: copy, factor, substitute, residual.
TEST(LUIdentity, SolvEqEndToEnd) {
  for (int n : {1, 4, 48, 97, Quick() ? 130 : 257}) {
    for (int trans : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", trans " << trans);
      const Vec a = Random(n, 1200u + n);
      Vec b(n);
      for (int i = 0; i < n; ++i) b[i] = std::sin(i + 1.0);
      Vec sys(a.size());
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          sys[static_cast<std::size_t>(i) * n + j] = trans ? a[static_cast<std::size_t>(j) * n + i]
                                                           : a[static_cast<std::size_t>(i) * n + j];
      Vec f = sys, xref = b;
      Piv piv(n);
      ASSERT_EQ(kvtest::LiteralLUDecomp(f, n, piv), 0.0);
      kvtest::LiteralLUBackSub(f, n, piv, xref);
      double want = 0.0;
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += sys[static_cast<std::size_t>(i) * n + j] * xref[j];
        const double r = std::fabs(s - b[i]);
        if (r > want) want = r;
      }
      for (std::size_t offset : kvtest::TestedHeapOffsets()) {
        SCOPED_TRACE("heap offset " + std::to_string(offset));
        Vec x(n, -3.0);
        kvtest::HeapPlaceAt(offset);
        const double got = SolvEq(n, a.data(), b.data(), x.data(), trans);
        kvtest::HeapPlaceAt(0);
        EXPECT_TRUE(SameBits(x, xref));
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
      }
    }
  }
}

}  // namespace
}  // namespace kervel
