// One-dimensional graduation through KVSM1: the solution against an independent dense solve,
// validation, status messages, outputs on failure, and the refusals of a system that is not
// positive definite (every route's refusals are in test_allocation_failures.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fault_heap.h"
#include "kervel.h"
#include "oracle.h"
#include "refusal.h"

namespace {

// The full text of a failure message is the status line followed by this declaration, compared
// byte for byte; its lines end in \n alone while the status lines end in \r\n.
constexpr const char* kDeclare1 =
    "C Declare:\n"
    "int KVSM1(long n, long order, double h,\n"
    "   double *raw, double *weight,\n"
    "   double *grad, double *stat, char *msg)\n";

// Four parallel arrays, one entry per position: observations with their weights, then the weights
// and values of the standard table that the call uses when l is not zero.
struct Data {
  std::vector<double> raw, weight, stdwt, stdv;
};

// Builds the same data for the same arguments, so a failure can be repeated. A zeroed weight (i =
// 2, 7, 12, ...) skips its draw from the generator, so turning with_zero_weights on also changes
// the random values that come after it.
Data MakeData(int n, unsigned seed, bool with_zero_weights) {
  Data d;
  unsigned s = seed;
  auto rnd = [&s] {
    s = s * 1664525u + 1013904223u;
    // Dropping the low 8 bits of a 32-bit state leaves 24 bits, and dividing by 2^24 puts the
    // result in [0, 1).
    return (s >> 8) / 16777216.0;
  };
  for (int i = 0; i < n; ++i) {
    // The noise factor lies between 0.85 and 1.15, so every observation stays positive.
    d.raw.push_back(std::exp(-6.0 + 0.08 * i) * (1.0 + 0.3 * (rnd() - 0.5)));
    d.weight.push_back(with_zero_weights && i % 5 == 2 ? 0.0 : 100.0 + 900.0 * rnd());
    d.stdwt.push_back(50.0 + 100.0 * rnd());
    d.stdv.push_back(std::exp(-6.1 + 0.081 * i));
  }
  return d;
}

TEST(KVSM1, MatchesADenseSolveOfTheNormalEquations) {
  for (int order = 1; order <= 4; ++order)
    for (double rate : {0.0, 0.05, -0.5})
      for (double l : {0.0, 0.3, 1.0})
        for (int n : {2 * order + 1, 37}) {
          SCOPED_TRACE(testing::Message()
                       << "order " << order << " rate " << rate << " l " << l << " n " << n);
          // The seed depends on order and n only, so all the rates and values of l are tried on
          // the same data. The smaller n, 2 * order + 1, is the least that validation accepts.
          const Data d = MakeData(n, 7 * order + n, true);
          const double h = 2.5;
          std::vector<double> grad(n);
          double stat[5];
          char msg[KVSM1_MSG_SIZE];
          ASSERT_EQ(KVSM1(n, order, h, rate, l, d.raw.data(), d.weight.data(), grad.data(), stat,
                          d.stdwt.data(), d.stdv.data(), msg),
                    0);
          const kvtest::Graduation1D want =
              kvtest::Graduate1D(n, order, h, rate, l, d.raw, d.weight, d.stdwt, d.stdv);
          for (int i = 0; i < n; ++i) ASSERT_LE(kvtest::RelDiff(grad[i], want.grad[i]), 1e-10) << i;
          // stat[3] is left out because it must be exactly zero, which is checked on its own
          // below.
          for (int k : {0, 1, 2, 4})
            EXPECT_LE(kvtest::RelDiff(stat[k], want.stat[k], 1e-12L), 1e-8) << "stat " << k;
          EXPECT_EQ(stat[3], 0.0);
          // Exact equality holds only if the library adds the terms in this grouping, since
          // floating-point addition is not associative; regrouping the sum on either side can
          // change the last bit.
          EXPECT_EQ(stat[0], ((1 - l) * stat[1] + h * stat[2]) + l * stat[4]);
          if (l == 0) {
            EXPECT_EQ(stat[4], 0.0);
          }
        }
}

// Observations on a polynomial of degree below the order are reproduced.
TEST(KVSM1, ReproducesPolynomialsOfLowerDegree) {
  for (int order = 1; order <= 4; ++order) {
    const int n = 30;
    std::vector<double> raw(n), weight(n, 3.0), grad(n);
    // Differences of the given order vanish on a polynomial of degree order - 1, so even h = 1000
    // costs nothing and the data are their own best fit. Order 3, for example, gets (0.1 i)^2 + 1.
    for (int i = 0; i < n; ++i) raw[i] = order == 1 ? 2.5 : std::pow(0.1 * i, order - 1) + 1;
    double stat[5];
    char msg[KVSM1_MSG_SIZE];
    ASSERT_EQ(KVSM1(n, order, 1e3, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                    nullptr, msg),
              0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(grad[i], raw[i], 1e-9);
    EXPECT_LT(stat[1], 1e-15);
    EXPECT_LT(stat[2], 1e-18);
  }
}

// Cases with several bad arguments fix the order of the checks: size, order range, weights, h,
// then l. "size before range" breaks all five and must still return 11.
TEST(KVSM1, ValidationOrderAndMessages) {
  struct Case {
    const char* name;
    int n, order;
    double h, l;
    int bad_weight;  // index given weight -1, or -1 for none
    int want;
    const char* line;
  };
  const char* k11 = "rc=11.  Order must be less than number of elements.\r\n";
  const char* k12 = "rc=12.  Order must be 1, 2, 3, or 4.\r\n";
  const char* k13 = "rc=13.  One or more of the weights is negative.\r\n";
  const char* k14 = "rc=14.  The smoothness factor is not positive.\r\n";
  const char* k15 = "rc=15.  The factor for fit to a table must be in the range [0,1].\r\n";
  const char* k21 = "rc=-21.  Difference matrix is not positive definite.  Cannot solve.\r\n";
  // The size rule is n >= 2 * order + 1: order 5 needs 11 values, so 10 give 11 and 11 values get
  // as far as the range check, giving 12. For order 1 << 30 that bound is 2^31 + 1, which
  // overflows a 32-bit int. NaN compares false with everything, so it slips through the range
  // checks and surfaces only as a failed factorisation.
  const Case cases[] = {
      {"order 2 with 4 values", 4, 2, 1.0, 0.0, -1, 11, k11},
      {"order 5 with 10 values", 10, 5, 1.0, 0.0, -1, 11, k11},
      {"order 5 with 11 values", 11, 5, 1.0, 0.0, -1, 12, k12},
      {"order 0 with 1 value", 1, 0, 1.0, 0.0, -1, 12, k12},
      {"order 0 with 0 values", 0, 0, 1.0, 0.0, -1, 11, k11},
      {"negative n", -5, 1, 1.0, 0.0, -1, 11, k11},
      {"huge order", 1000, 1 << 30, 1.0, 0.0, -1, 11, k11},
      {"size before range", 4, 5, -1.0, 2.0, 0, 11, k11},
      {"range before weights", 11, 5, -1.0, 2.0, 0, 12, k12},
      {"negative last weight", 9, 2, 1.0, 0.0, 8, 13, k13},
      {"weights before h", 9, 2, -1.0, 2.0, 3, 13, k13},
      {"h zero", 9, 2, 0.0, 0.0, -1, 14, k14},
      {"h negative zero", 9, 2, -0.0, 0.0, -1, 14, k14},
      {"h before l", 9, 2, -1.0, 2.0, -1, 14, k14},
      {"l negative", 9, 2, 1.0, -0.5, -1, 15, k15},
      {"l just above 1", 9, 2, 1.0, std::nextafter(1.0, 2.0), -1, 15, k15},
      {"NaN h passes validation", 9, 2, NAN, 0.0, -1, -21, k21},
      {"NaN l passes validation", 9, 2, 1.0, NAN, -1, -21, k21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero or negative n still gets arrays of one element, so the pointers are valid and there
    // is an output to find unchanged.
    const int len = c.n > 0 ? c.n : 1;
    std::vector<double> raw(len, 1.0), weight(len, 1.0), stdwt(len, 1.0), stdv(len, 1.0);
    if (c.bad_weight >= 0) weight[c.bad_weight] = -1.0;
    std::vector<double> grad(len, 55.0);
    double stat[5] = {1, 2, 3, 4, 5};
    // The buffer is longer than any expected message, which leaves filler after the NUL to show an
    // overrun.
    char msg[300];
    std::memset(msg, 'x', sizeof msg);
    kvtest::HeapReset();
    EXPECT_EQ(KVSM1(c.n, c.order, c.h, 0.0, c.l, raw.data(), weight.data(), grad.data(), stat,
                    stdwt.data(), stdv.data(), msg),
              c.want);
    const std::string want = std::string(c.line) + kDeclare1;
    EXPECT_EQ(std::string(msg), want);
    EXPECT_EQ(msg[want.size() + 1], 'x') << "written past the NUL";
    EXPECT_EQ(grad, std::vector<double>(len, 55.0));
    EXPECT_EQ(std::vector<double>(stat, stat + 5), (std::vector<double>{1, 2, 3, 4, 5}));
    // Positive codes are rejected arguments and must cost no allocation. The -21 cases fail after
    // storage was requested, so for them only the release is checked.
    if (c.want > 0) {
      EXPECT_EQ(kvtest::HeapRequests(), 0) << "allocated before validating";
    }
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
  }
}

// Zero and negative-zero weights and l = -0.0 are accepted; with l zero the standard table is
// never read, so null pointers are fine.
TEST(KVSM1, ZeroWeightsAndNullStandardTable) {
  const int n = 12;
  Data d = MakeData(n, 11, true);
  // -0.0 is not less than zero, so it must not count as negative. Index 4 is not one of the zeros
  // MakeData sets here (2 and 7).
  d.weight[4] = -0.0;
  std::vector<double> grad(n, 1.0);
  double stat[5] = {9, 9, 9, 9, 9};
  char msg[KVSM1_MSG_SIZE];
  std::memset(msg, 'q', sizeof msg);
  for (double l : {0.0, -0.0}) {
    ASSERT_EQ(KVSM1(n, 3, 10.0, 0.1, l, d.raw.data(), d.weight.data(), grad.data(), stat, nullptr,
                    nullptr, msg),
              0);
    EXPECT_EQ(stat[4], 0.0);
    EXPECT_EQ(stat[3], 0.0);
    for (char ch : msg) EXPECT_EQ(ch, 'q') << "msg touched on success";
  }
}

// A zero pivot is a failure, not a success with infinite values: every weight zero under the
// order-1 penalty leaves a singular system.
TEST(KVSM1, SingularSystemIsNotPositiveDefinite) {
  // First differences cancel any constant, so without weights nothing fixes the level of the
  // solution.
  const int n = 6;
  std::vector<double> raw(n, 1.0), weight(n, 0.0), grad(n, 3.0);
  double stat[5] = {0};
  char msg[KVSM1_MSG_SIZE];
  EXPECT_EQ(KVSM1(n, 1, 1.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                  nullptr, msg),
            -21);
  EXPECT_EQ(grad, std::vector<double>(n, 3.0));
  weight[0] = NAN;
  EXPECT_EQ(KVSM1(n, 1, 1.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                  nullptr, msg),
            -21);
  // One positive weight is enough to fix the level at order 1, so this last failure can come only
  // from the NaN rate.
  weight[0] = 1.0;
  EXPECT_EQ(KVSM1(n, 1, 1.0, NAN, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                  nullptr, msg),
            -21);
}

// A NaN observation is no failure: it spreads into the graduated values and the statistics.
TEST(KVSM1, NanObservationSpreads) {
  const int n = 7;
  Data d = MakeData(n, 5, false);
  // An observation enters the right-hand side but not the matrix, so the factorisation succeeds
  // and the solve carries the NaN from index 3 to grad[0].
  d.raw[3] = NAN;
  std::vector<double> grad(n);
  double stat[5];
  char msg[KVSM1_MSG_SIZE];
  ASSERT_EQ(KVSM1(n, 2, 1.0, 0.0, 0.0, d.raw.data(), d.weight.data(), grad.data(), stat, nullptr,
                  nullptr, msg),
            0);
  EXPECT_TRUE(std::isnan(grad[0]));
  EXPECT_TRUE(std::isnan(stat[0]));
}

// A system that is not positive definite makes the call's two requests, each refusal giving its
// storage status, and with both served fails in its own band: no further request is made.
TEST(KVSM1, RefusalsOfANonDefiniteSystem) {
  const int n = 6;
  const std::vector<double> raw(n, 1.0), weight(n, 0.0);  // order 1, no weight: singular
  const std::uint64_t d = sizeof(double);
  // Each entry pairs the status expected when that request is refused with its size in bytes. The
  // band holds order + 1 = 2 doubles per value, 96 bytes for n = 6, and the right-hand side 48.
  kvtest::RefuseEachRequestInTurn(
      {{KV_NO_MEMORY_BAND, n * 2 * d}, {KV_NO_MEMORY_RHS, n * d}}, [&](int refused) {
        std::vector<double> grad(n, 3.0);
        double stat[5] = {1, 1, 1, 1, 1};
        char msg[KVSM1_MSG_SIZE];
        const int status = KVSM1(n, 1, 1.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat,
                                 nullptr, nullptr, msg);
        // refused is 0 on the run where both requests are served; only then does the call reach
        // the factorisation and fail there. The outputs must be untouched on every run.
        if (refused == 0) {
          EXPECT_EQ(status, KV_NOT_POSITIVE_DEFINITE);
        }
        EXPECT_EQ(grad, std::vector<double>(n, 3.0));
        EXPECT_EQ(std::vector<double>(stat, stat + 5), std::vector<double>(5, 1.0));
        return status;
      });
}

}  // namespace
