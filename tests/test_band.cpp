// The banded Cholesky solver: diagonal and over-wide bands, pivots that are not positive, and
// the accuracy of a well-conditioned solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "band/band.h"
#include "fault_heap.h"

namespace kervel {
namespace {

TEST(BandSolv, DiagonalDividesTwiceByTheRoot) {
  const double A[] = {4.0, 2.0, 9.0};
  const double b[] = {1.0, 3.0, 0.5};
  double x[3];
  ASSERT_EQ(BandSolv(1, 3, x, b, A), 0);
  for (int i = 0; i < 3; ++i) {
    const double root = std::sqrt(A[i]);
    EXPECT_EQ(x[i], (b[i] / root) / root);
  }
}

// A band wider than the matrix clips at the edge, never reads past it, and matches the same
// matrix stored with w = n.
TEST(BandSolv, WiderThanTheMatrix) {
  const int n = 3;
  const double narrow[] = {4, 1, 0.5, 5, 1, 99, 6, 99, 99};  // w = 3: places past the end unused
  std::vector<double> wide(n * 5, NAN);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n - i; ++k) wide[i * 5 + k] = narrow[i * 3 + k];
  const double b[] = {1, 2, 3};
  double x3[3], x5[3];
  ASSERT_EQ(BandSolv(3, n, x3, b, narrow), 0);
  ASSERT_EQ(BandSolv(5, n, x5, b, wide.data()), 0);
  EXPECT_EQ(std::memcmp(x3, x5, sizeof x3), 0);
  for (double v : x5) EXPECT_TRUE(std::isfinite(v));
}

// Every pivot that is not strictly positive is -21 and leaves x as it was; a zero pivot included,
// which would otherwise hand back infinities or NaNs as a success.
TEST(BandSolv, PivotsThatAreNotPositive) {
  struct Case {
    const char* name;
    int w, n;
    std::vector<double> A;
  };
  const Case cases[] = {
      {"negative first pivot", 2, 3, {-1, 0, 2, 0, 2, 0}},
      {"NaN on the diagonal", 2, 3, {2, 1, NAN, 1, 2, 0}},
      {"NaN reaching a pivot", 2, 3, {2, NAN, 2, 1, 2, 0}},
      {"indefinite second pivot", 2, 2, {1, 2, 1, 0}},
      {"zero pivot in a middle row", 2, 3, {1, 1, 1, 1, 2, 0}},
      {"zero pivot, diagonal band", 1, 3, {1, 0, 2}},
      {"order-1 penalty with no weight: zero last pivot", 2, 5, {1, -1, 2, -1, 2, -1, 2, -1, 1, 0}},
      {"negative zero pivot", 1, 2, {1, -0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> b(c.n, 1.0), x(c.n, 123.0);
    kvtest::HeapReset();
    EXPECT_EQ(BandSolv(c.w, c.n, x.data(), b.data(), c.A.data()), -21);
    EXPECT_EQ(x, std::vector<double>(c.n, 123.0));
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  }
}

TEST(BandSolv, StorageFailuresLeaveXUnchanged) {
  const double A[] = {4, 1, 4, 1, 4, 0};
  const double b[] = {1, 2, 3};
  for (int fail = 1; fail <= 2; ++fail) {
    SCOPED_TRACE(fail);
    double x[3] = {7, 7, 7};
    kvtest::HeapReset(fail);
    EXPECT_EQ(BandSolv(2, 3, x, b, A), -4);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    for (double v : x) EXPECT_EQ(v, 7);
  }
  double x[3];
  kvtest::HeapReset(3);
  EXPECT_EQ(BandSolv(2, 3, x, b, A), 0);
  EXPECT_EQ(kvtest::HeapRequests(), 2);
  kvtest::HeapReset();  // the third request was never made: refuse nothing in later tests
}

// A diagonally dominant system is solved to a residual at the level of rounding, and A and b
// are not written.
TEST(BandSolv, DiagonallyDominantResidualNearRounding) {
  for (int w : {2, 5, 17}) {
    const int n = 400;
    std::vector<double> A(n * w, 0.0), b(n), x(n);
    unsigned s = 12345;
    auto rnd = [&s] {
      s = s * 1103515245u + 12345u;
      return ((s >> 8) & 0xFFFF) / 65536.0 - 0.5;
    };
    for (int i = 0; i < n; ++i) {
      A[i * w] = 2.0 * w;
      for (int k = 1; k < w && i + k < n; ++k) A[i * w + k] = rnd();
      b[i] = rnd() * 10;
    }
    const std::vector<double> A0 = A, b0 = b;
    ASSERT_EQ(BandSolv(w, n, x.data(), b.data(), A.data()), 0);
    EXPECT_EQ(A, A0);
    EXPECT_EQ(b, b0);
    double worst = 0;
    for (int i = 0; i < n; ++i) {
      long double r = -b[i];
      for (int j = (i - w + 1 > 0 ? i - w + 1 : 0); j < n && j < i + w; ++j) {
        const double a = j >= i ? A[i * w + (j - i)] : A[j * w + (i - j)];
        r += static_cast<long double>(a) * x[j];
      }
      worst = std::fmax(worst, static_cast<double>(std::fabs(r)));
    }
    EXPECT_LT(worst, 1e-13) << "w = " << w;
  }
}

}  // namespace
}  // namespace kervel
