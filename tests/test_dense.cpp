// Dense systems: the pivot choices of the factorisation, singular rows, the skipped leading rows
// of the forward substitution, SolvEq's codes in their order with every request released, and
// random systems checked against a column-by-column transcription of the factorisation and an
// extended-precision solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dense/dense.h"
#include "fault_heap.h"
#include "identity.h"
#include "kervel.h"
#include "literal_lu.h"
#include "oracle.h"
#include "refusal.h"

namespace kervel {
namespace {

using Vec = std::vector<double>;
using Piv = std::vector<std::int32_t>;

using kvtest::Rng;
using kvtest::SameBits;
using kvtest::SameBitsOrNaN;

// Deterministic values in [-1, 1).
double Centred(Rng& r) {
  return 2.0 * r.Next() - 1.0;
}

Vec RandomMatrix(int n, std::uint64_t seed) {
  Rng r{seed};
  Vec a(static_cast<std::size_t>(n) * n);
  for (double& v : a) v = Centred(r);
  return a;
}

// ---------------------------------------------------------------------------------------------
// LUDecomp and LUBackSub

TEST(LUDecomp, PivotChoices) {
  struct Case {
    const char* name;
    int n;
    Vec a;
    Piv piv;
    Vec factors;  // empty: not checked
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"1 x 1", 1, {5}, {0}, {5}},
      {"tie goes to the later row; vanishing pivot", 2, {1, 1, 1, 1}, {1, 1}, {1, 1, 1, 1e-20}},
      {"scaled merits keep row 0", 2, {2, 1, 2, 3}, {0, 1}, {2, 1, 1, 2}},
      {"zero first column takes the last row", 3, {0, 1, 2, 0, 3, 1, 0, 1, 1}, {2, 1, 2}, {}},
      {"all-NaN column takes the last row", 2, {nan, 1, nan, 2}, {1, 1}, {}},
      {"negative zero pivot", 2, {1, -0.0, 1, 0}, {1, 1}, {1, 0, 1, 1e-20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec a = c.a;
    Piv piv(c.n, -7);
    kvtest::HeapReset();
    EXPECT_EQ(LUDecomp(a.data(), c.n, piv.data()), 0);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    EXPECT_EQ(kvtest::HeapRequestSizes(), std::vector<std::size_t>{c.n * sizeof(double)});
    EXPECT_EQ(piv, c.piv);
    if (!c.factors.empty()) {
      EXPECT_TRUE(SameBits(a, c.factors));
    }
    Vec ref = c.a;
    Piv rpiv(c.n);
    kvtest::LiteralLUDecomp(ref, c.n, rpiv);
    EXPECT_TRUE(SameBitsOrNaN(a, ref));
  }
}

// A row holding only zeros or only zeros and NaNs is singular; the matrix and piv are left as
// they were and the scale factors released.
TEST(LUDecomp, RowWithoutNonzeroEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int n;
    Vec a;
  };
  const Case cases[] = {
      {"1 x 1 zero", 1, {0}},
      {"zero last row", 3, {1, 2, 3, 4, 5, 6, 0, -0.0, 0}},
      {"zero first row", 2, {0, 0, 1, 2}},
      {"NaN and zero row", 3, {1, 2, 3, nan, 0, nan, 7, 8, 9}},
      {"NaN-only row", 2, {nan, nan, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec a = c.a;
    Piv piv(c.n, -7);
    kvtest::HeapReset();
    EXPECT_EQ(LUDecomp(a.data(), c.n, piv.data()), -1);
    EXPECT_TRUE(SameBits(a, c.a));
    EXPECT_EQ(piv, Piv(c.n, -7));
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  }
}

TEST(LUDecomp, ScaleFactorsRefused) {
  const Vec a0 = {4, 1, 2, 3};
  kvtest::RefuseEachRequestInTurn({{-13, 2 * sizeof(double)}}, [&](int refused) {
    Vec a = a0;
    Piv piv(2, -7);
    const int status = LUDecomp(a.data(), 2, piv.data());
    if (refused != 0) {
      EXPECT_TRUE(SameBits(a, a0));
      EXPECT_EQ(piv, Piv(2, -7));
    }
    return status;
  });
}

// The row-wise updates give the bits of the column-by-column formulation: random matrices that
// pivot freely, singular ones with vanishing pivots, and ones carrying infinities and NaNs.
TEST(LUDecomp, SameBitsAsColumnByColumn) {
  for (int n : {0, 1, 2, 3, 7, 16, 33, 100}) {
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", kind " << kind);
      Vec a = RandomMatrix(n, 1000 + n * 7 + kind);
      if (kind == 1 && n >= 3) {  // rank deficient: row 2 = row 0 + row 1 in small integers
        for (double& v : a) v = std::round(4 * v);
        for (int j = 0; j < n; ++j) a[2 * n + j] = a[j] + a[n + j];
      }
      if (kind == 2 && n >= 2) a[static_cast<std::size_t>(n) * n / 2] = INFINITY;
      if (kind == 3 && n >= 2) a[n + 1] = NAN;
      Vec ref = a;
      Piv piv(n, -7), rpiv(n, -7);
      EXPECT_EQ(LUDecomp(a.data(), n, piv.data()), kvtest::LiteralLUDecomp(ref, n, rpiv));
      EXPECT_EQ(piv, rpiv);
      EXPECT_TRUE(SameBitsOrNaN(a, ref));
    }
  }
}

TEST(LUBackSub, OneByOneAndEmpty) {
  const double a[] = {5};
  const std::int32_t piv[] = {0};
  double b[] = {10};
  LUBackSub(a, 1, piv, b);
  EXPECT_EQ(b[0], 2.0);
  LUBackSub(nullptr, 0, nullptr, nullptr);
}

// Rows before the first nonzero value of the exchanged right-hand side add no products: an
// infinite multiplier in a skipped row does not turn the solution into NaN, and with finite
// factors the skipping changes nothing.
TEST(LUBackSub, LeadingZerosAreSkipped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double lu[] = {2,   1,    0,  //
                       inf, 4,    1,  //
                       0.5, 0.25, 8};
  const std::int32_t piv[] = {1, 1, 2};  // b[0] and b[1] exchanged first
  double b[] = {0.0, -0.0, 3};
  LUBackSub(lu, 3, piv, b);
  // Forward: (-0, 0, 3); back: x2 = 3/8, x1 = (0 - 3/8)/4, x0 = (-0 - x1)/2.
  EXPECT_EQ(b[2], 0.375);
  EXPECT_EQ(b[1], -0.375 / 4);
  EXPECT_EQ(b[0], 0.375 / 8);

  // Finite factors: the same values as forward sums over every earlier row.
  Vec a = RandomMatrix(6, 77);
  Piv p(6);
  ASSERT_EQ(LUDecomp(a.data(), 6, p.data()), 0);
  Vec rhs = {0, 0, 0, 1.5, -2, 0.25};
  Vec full = rhs;
  for (int i = 0; i < 6; ++i) {
    double t = full[p[i]];
    full[p[i]] = full[i];
    for (int k = 0; k < i; ++k) t -= a[i * 6 + k] * full[k];
    full[i] = t;
  }
  for (int i = 5; i >= 0; --i) {
    double t = full[i];
    for (int k = i + 1; k < 6; ++k) t -= a[i * 6 + k] * full[k];
    full[i] = t / a[i * 6 + i];
  }
  LUBackSub(a.data(), 6, p.data(), rhs.data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rhs[i], full[i]) << i;
}

// ---------------------------------------------------------------------------------------------
// SolvEq

// One call of SolvEq that also checks that a and b are not written and that every request is
// released. x starts filled with 99.
struct Outcome {
  double result;
  Vec x;
  int requests;
};
Outcome Solve(int n, const Vec& a, const Vec& b, int trans, int fail_at = 0) {
  const Vec a0 = a, b0 = b;
  Outcome out{0.0, Vec(b.size(), 99.0), 0};
  kvtest::HeapReset(fail_at);
  out.result = SolvEq(n, a.data(), b.data(), out.x.data(), trans);
  out.requests = kvtest::HeapRequests();
  EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  EXPECT_TRUE(SameBits(a, a0));
  EXPECT_TRUE(SameBits(b, b0));
  return out;
}

TEST(SolvEq, SmallSystems) {
  const Vec a = {1, 2, 3, 4}, b = {5, 6};
  Outcome o = Solve(2, a, b, 0);
  EXPECT_NEAR(o.x[0], -4.0, 1e-14);
  EXPECT_NEAR(o.x[1], 4.5, 1e-14);
  EXPECT_GE(o.result, 0.0);
  EXPECT_LT(o.result, 1e-14);
  o = Solve(2, a, b, 1);
  EXPECT_NEAR(o.x[0], -1.0, 1e-14);
  EXPECT_NEAR(o.x[1], 2.0, 1e-14);
  EXPECT_GE(o.result, 0.0);
  EXPECT_LT(o.result, 1e-14);
}

// A singular matrix whose rows all hold a nonzero entry is solved with the 1e-20 pivot and
// shows only in the size of x and the residual; a zero row of the system matrix is -1.
TEST(SolvEq, SingularSystems) {
  Outcome o = Solve(2, {1, 2, 2, 4}, {1, 1}, 0);
  EXPECT_EQ(o.result, 1.0);
  EXPECT_EQ(o.x[1], 0.5 / 1e-20);
  EXPECT_EQ(o.x[0], -2 * o.x[1]);

  const Vec zero_column = {1, 0, 2, 0}, b = {1, 1};
  EXPECT_EQ(Solve(2, zero_column, b, 0).result, 0.5);
  o = Solve(2, zero_column, b, 1);
  EXPECT_EQ(o.result, -1.0);
  EXPECT_EQ(o.x, b);
}

// A NaN residual is reported as NaN, never passed over as a perfect fit.
TEST(SolvEq, NaNResidualIsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Vec a, b;
  };
  const Case cases[] = {
      {"NaN in b", {1, 0, 0, 1}, {nan, 1}},
      {"NaN in a beside a nonzero entry", {2, nan, 1, 1}, {1, 1}},
      {"infinite b: inf - inf in the residual", {1, 0, 0, 1}, {inf, 1}},
      {"NaN in the last row only", {4, 1, 1, 3, 1, 1, nan, 1, 5}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.b.size());
    for (int trans : {0, 1}) EXPECT_TRUE(std::isnan(Solve(n, c.a, c.b, trans).result));
  }
}

TEST(SolvEq, EmptyNegativeAndBadTrans) {
  double x = 99;
  for (int trans : {0, 1}) {
    kvtest::HeapReset();
    EXPECT_EQ(SolvEq(0, nullptr, nullptr, &x, trans), 0.0);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  }
  kvtest::HeapReset();
  EXPECT_EQ(SolvEq(0, nullptr, nullptr, &x, 3), -9.0);
  EXPECT_EQ(kvtest::HeapRequests(), 2);  // the empty requests come before trans is examined
  EXPECT_EQ(x, 99.0);

  kvtest::HeapReset();
  EXPECT_EQ(SolvEq(-1, nullptr, nullptr, &x, 0), -11.0);
  EXPECT_EQ(kvtest::HeapRequests(), 0);
  EXPECT_EQ(SolvEq(std::numeric_limits<std::int32_t>::min(), nullptr, nullptr, &x, 7), -11.0);
  EXPECT_EQ(x, 99.0);

  for (int trans : {2, -1, 1 << 30}) {
    Outcome o = Solve(2, {1, 2, 3, 4}, {5, 6}, trans);
    EXPECT_EQ(o.result, -9.0);
    EXPECT_EQ(o.x, Vec(2, 99.0));
    EXPECT_EQ(o.requests, 2);
  }
  // -9 outranks -1: the matrix is never looked at.
  EXPECT_EQ(Solve(2, {0, 0, 0, 0}, {5, 6}, 2).result, -9.0);
}

// The storage failures outrank the others: refusing each request in turn gives its code even
// for a bad trans or a matrix with a zero row, x untouched before the copy of b and holding b
// once the factorisation's own request is refused. (The routes of a regular system are in
// test_allocation_failures.cpp.)
TEST(SolvEq, RefusalsOutrankTheOtherFailures) {
  const std::uint64_t nn = 9 * sizeof(double), n3 = 3 * sizeof(double);
  const Vec b = {1, 2, 3};
  struct Case {
    const char* name;
    Vec a;
    int trans;
    double want;  // with nothing refused
    std::vector<kvtest::Request> requests;
  };
  const Case cases[] = {
      {"bad trans", {4, 1, 2, 1, 5, 1, 2, 1, 6}, 2, -9, {{-11, 12}, {-12, nn}}},
      {"zero row", {4, 1, 2, 0, 0, 0, 2, 1, 6}, 0, -1, {{-11, 12}, {-12, nn}, {-13, n3}}},
      {"zero column, transposed",
       {4, 0, 2, 1, 0, 1, 2, 0, 6},
       1,
       -1,
       {{-11, 12}, {-12, nn}, {-13, nn}, {-13, n3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t copy_of_b = c.requests.size();  // the factorisation's request
    kvtest::RefuseEachRequestInTurn(c.requests, [&](int refused) {
      const Outcome o = Solve(3, c.a, b, c.trans, refused);
      if (refused == 0) {
        EXPECT_EQ(o.result, c.want);
      }
      const bool x_holds_b = c.want == -1 && (refused == 0 || refused == int(copy_of_b));
      EXPECT_EQ(o.x, x_holds_b ? b : Vec(3, 99.0));
      return o.result;
    });
  }
}

// The largest order: the pivot list is asked for in full, not in a wrapped 32-bit size.
TEST(SolvEq, LargestOrderSizesDoNotWrap) {
  double x = 99;
  kvtest::HeapReset(1);
  EXPECT_EQ(SolvEq(std::numeric_limits<std::int32_t>::max(), nullptr, nullptr, &x, 0), -11.0);
  // On a 32-bit size type the pivot list's 4 * (2^31 - 1) bytes cannot be expressed: no request.
  if (sizeof(std::size_t) == 4) {
    EXPECT_TRUE(kvtest::HeapRequestSizes().empty());
  } else {
    EXPECT_EQ(kvtest::HeapRequestSizes(), std::vector<std::size_t>{std::size_t{0x7FFFFFFF} * 4});
  }
  EXPECT_EQ(x, 99.0);
}

// Random systems: x equals, bit for bit, the column-by-column factorisation followed by the
// substitution; it agrees with an extended-precision solve; the result is the largest residual
// against the unfactored system matrix and lies at the level of rounding.
TEST(SolvEq, RandomSystems) {
  for (int n : {1, 2, 5, 17, 64, 150}) {
    for (int trans : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", trans " << trans);
      const Vec a = RandomMatrix(n, 31 * n + trans);
      Rng r{static_cast<std::uint64_t>(5 + n)};
      Vec b(n);
      for (double& v : b) v = 10 * Centred(r);
      const Outcome o = Solve(n, a, b, trans);

      Vec sys(a.size());
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) sys[i * n + j] = trans ? a[j * n + i] : a[i * n + j];
      Vec lu = sys, ref = b;
      Piv piv(n);
      ASSERT_EQ(kvtest::LiteralLUDecomp(lu, n, piv), 0.0);
      LUBackSub(lu.data(), n, piv.data(), ref.data());
      EXPECT_TRUE(SameBits(o.x, ref));

      kvtest::Dense A(sys.begin(), sys.end());
      const std::vector<long double> xo =
          kvtest::DenseSolve(n, A, std::vector<long double>(b.begin(), b.end()));
      double worst = 0.0, scale = 0.0, res = 0.0;
      for (int i = 0; i < n; ++i) {
        worst = std::fmax(worst, kvtest::RelDiff(o.x[i], xo[i], 1.0L));
        double s = 0.0, mag = std::fabs(b[i]);
        for (int j = 0; j < n; ++j) {
          s += sys[i * n + j] * o.x[j];
          mag += std::fabs(sys[i * n + j] * o.x[j]);
        }
        res = std::fmax(res, std::fabs(s - b[i]));
        scale = std::fmax(scale, mag);
      }
      EXPECT_LT(worst, 1e-10);
      EXPECT_EQ(o.result, res);
      EXPECT_LE(o.result, 4 * n * std::numeric_limits<double>::epsilon() * scale);
    }
  }
}

}  // namespace
}  // namespace kervel
