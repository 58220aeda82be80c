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
#include "dense/lu_kernel.h"
#include "fault_heap.h"
#include "identity.h"
#include "kervel.h"
#include "literal_lu.h"
#include "platform/cpu.h"
#include "test_size.h"

namespace kervel {
namespace {

using Vec = std::vector<double>;
using Piv = std::vector<std::int32_t>;
using kvtest::Rng;
using kvtest::SameBitsOrNaN;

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
  for (VecPath path : kvtest::VecPaths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(std::string(kvtest::VecPathName(path)) + ", offset " + std::to_string(offset));
      kvtest::PlacedDoubles placed(a.size(), offset, 0.0);
      std::memcpy(placed.data(), a.data(), a.size() * sizeof(double));
      Piv piv(n, -7);
      kvtest::HeapPlaceAt(offset);
      const double got = LUDecompOn(path, placed.data(), n, piv.data());
      kvtest::HeapPlaceAt(0);
      ASSERT_EQ(got, want);
      EXPECT_EQ(piv, rpiv);
      const Vec f(placed.data(), placed.data() + a.size());
      EXPECT_TRUE(SameBitsOrNaN(f, ref)) << "factors differ";
      if (want != 0.0) continue;
      Vec x = b;
      LUBackSub(f.data(), n, piv.data(), x.data());
      EXPECT_TRUE(SameBitsOrNaN(x, xref)) << "solution differs";
    }
}

const int kSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 17, 31, 47, 48, 49, 50, 95, 96, 97, 130};

TEST(LUIdentity, RandomAcrossBlockAndTileEdges) {
  for (int n : kSizes) ExpectSameBits("random", n, Random(n, 10u + n));
  if (!kvtest::QuickTests())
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
      for (VecPath path : kvtest::VecPaths())
        for (std::size_t offset : kvtest::TestedHeapOffsets()) {
          SCOPED_TRACE(std::string(kvtest::VecPathName(path)) + ", offset " +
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
  for (int n : {1, 4, 48, 97, kvtest::QuickTests() ? 130 : 257}) {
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
        EXPECT_TRUE(SameBitsOrNaN(x, xref));
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The trailing matrix's tiles in vectors of eight places

// One of the routines that apply steps to a block of the matrix, with vectors of kL places: 0 to
// 2 Update in the tiles of the AVX2 and AVX-512 paths (6 x 2 vectors), of the upper rows (4 x 2)
// and of the baseline (2 x 2) on rows r0..r1-1; 3 and 4 TrailingBlock through its buffer in the
// first two, on rows r0..n-1; columns c0..c1-1 and steps k0..k1-1 for all.
struct Block {
  std::int64_t r0, r1, c0, c1, k0, k1;
};

template <int kL>
inline __attribute__((always_inline)) void ApplySteps(int routine, std::int64_t n, double* a,
                                                      const Block& g, double* pack) {
  switch (routine) {
    case 0:
      return lu_kernel::Update<kL, 6, 2>(n, a, g.r0, g.r1, g.c0, g.c1, g.k0, g.k1);
    case 1:
      return lu_kernel::Update<kL, 4, 2>(n, a, g.r0, g.r1, g.c0, g.c1, g.k0, g.k1);
    case 2:
      return lu_kernel::Update<kL, 2, 2>(n, a, g.r0, g.r1, g.c0, g.c1, g.k0, g.k1);
    case 3:
      return lu_kernel::TrailingBlock<kL, 6, 2>(n, a, g.r0, g.c0, g.c1, g.k0, g.k1, pack);
    default:
      return lu_kernel::TrailingBlock<kL, 2, 2>(n, a, g.r0, g.c0, g.c1, g.k0, g.k1, pack);
  }
}

// Compiled for AVX2 where the processor has it, for the baseline otherwise: the code of the
// AVX-512 path (kL = 8) and of the others (kL = 4), checked on any processor.
void ApplyStepsBase(int kL, int routine, std::int64_t n, double* a, const Block& g, double* pack) {
  kL == 8 ? ApplySteps<8>(routine, n, a, g, pack) : ApplySteps<4>(routine, n, a, g, pack);
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void ApplyStepsAvx2(int kL, int routine, std::int64_t n, double* a,
                                       const Block& g, double* pack) {
  kL == 8 ? ApplySteps<8>(routine, n, a, g, pack) : ApplySteps<4>(routine, n, a, g, pack);
}
#endif

// Each routine with vectors of eight places, and of four, on blocks across every tile edge below
// and right of the steps' rows and columns, with the matrix at every offset, against the
// elements' literal sums: a(i,c) - a(i,k0)*a(k0,c) -
// a(i,k0+1)*a(k0+1,c) - ..., one product at a time.
TEST(LUIdentity, TilesOfEightAndFourPlacesGiveTheLiteralSums) {
  const std::int64_t n = 300;
  const Vec a0 = Random(static_cast<int>(n), 77u);
  std::vector<double> pack(lu_kernel::kMaxSteps * lu_kernel::kPackColumns);
  std::vector<Block> blocks;
  for (std::int64_t steps : {1, 48})
    for (std::int64_t cols : {1, 3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 33, 47, 64, 97, 192})
      for (std::int64_t rows : {1, 6, 13})
        blocks.push_back({60, 60 + rows, 61, 61 + cols, 3, 3 + steps});
  for (int kL : {4, 8})
    for (int routine = 0; routine < 5; ++routine)
      for (const Block& g0 : blocks) {
        Block g = g0;
        if (routine >= 3) g.r1 = n;  // TrailingBlock takes every row below r0
        SCOPED_TRACE(testing::Message()
                     << kL << " places, routine " << routine << ", rows " << g.r1 - g.r0
                     << ", columns " << g.c1 - g.c0 << ", steps " << g.k1 - g.k0);
        Vec want = a0;
        for (std::int64_t i = g.r0; i < g.r1; ++i)
          for (std::int64_t c = g.c0; c < g.c1; ++c) {
            double t = want[i * n + c];
            for (std::int64_t k = g.k0; k < g.k1; ++k) t = t - want[i * n + k] * want[k * n + c];
            want[i * n + c] = t;
          }
        for (std::size_t offset : kvtest::TestedHeapOffsets()) {
          kvtest::PlacedDoubles placed(a0.size(), offset, 0.0);
          std::memcpy(placed.data(), a0.data(), a0.size() * sizeof(double));
#if defined(KERVEL_HAVE_AVX2)
          if (VecPathRuns(VecPath::kAvx2))
            ApplyStepsAvx2(kL, routine, n, placed.data(), g, pack.data());
          else
#endif
            ApplyStepsBase(kL, routine, n, placed.data(), g, pack.data());
          ASSERT_TRUE(kvtest::SameBits(placed.data(), want.data(), n * n)) << "offset " << offset;
        }
      }
}

// The code paths above are those that run here; the others are named here, as a skipped test,
// so that a run says which paths it could not check (the eight-place kernels of the AVX-512 path
// are checked above all the same, compiled for this processor).
TEST(LUIdentity, PathsThatCannotRunHere) {
  const std::string missing = kvtest::VecPathsNotRun();
  if (!missing.empty()) GTEST_SKIP() << "not run here: " << missing;
}

}  // namespace
}  // namespace kervel
