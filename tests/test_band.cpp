// The banded Cholesky solver: diagonal and over-wide bands, pivots that are not positive, the
// order of its requests and what refusing each gives, and the accuracy of a well-conditioned
// solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "band/band.h"
#include "fault_heap.h"
#include "refusal.h"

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

// A band of 7 rows of 7 places: diag on the diagonal, 0.5 everywhere else.
std::vector<double> WideBand(double diag) {
  std::vector<double> A(49, 0.5);
  for (int i = 0; i < 7; ++i) A[i * 7] = diag;
  return A;
}

// The factor's storage, then y: on a diagonal band y is requested only after the factorisation,
// so a system that is not positive definite makes one request; on wider bands a refused y
// leaves the factorisation to decide between the two failures. x is unchanged on every failure.
TEST(BandSolv, RefusalsInTurn) {
  const std::uint64_t d = sizeof(double);
  struct Case {
    const char* name;
    int w, n;
    std::vector<double> A;
    int status;  // with nothing refused
    std::vector<kvtest::Request> requests;
  };
  const std::vector<Case> cases = {
      {"diagonal", 1, 3, {4, 1, 2}, 0, {{-4, 3 * d}, {-4, 3 * d}}},
      {"diagonal, zero pivot", 1, 3, {4, 0, 2}, -21, {{-4, 3 * d}}},
      {"narrow", 2, 3, {4, 1, 4, 1, 4, 0}, 0, {{-4, 6 * d}, {-4, 3 * d}}},
      {"narrow, indefinite", 2, 3, {1, 2, 1, 0, 4, 0}, -21, {{-4, 6 * d}, {-21, 3 * d}}},
      {"wide", 7, 7, WideBand(8.0), 0, {{-4, 49 * d}, {-4, 7 * d}}},
      {"wide, singular", 7, 7, WideBand(0.5), -21, {{-4, 49 * d}, {-21, 7 * d}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> b(c.n, 1.0);
    kvtest::RefuseEachRequestInTurn(c.requests, [&](int refused) {
      std::vector<double> x(c.n, 7.0);
      const int status = BandSolv(c.w, c.n, x.data(), b.data(), c.A.data());
      if (refused == 0) {
        EXPECT_EQ(status, c.status);
      }
      if (status != 0) {
        EXPECT_EQ(x, std::vector<double>(c.n, 7.0));
      }
      return status;
    });
  }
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
