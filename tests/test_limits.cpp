// The standard normal quantile against a long-double reference over the whole unit interval, and
// KVLIM: its refusals (nothing written), its values and limits equal to the documented formula
// in the library's own Exp bit for bit, their order and symmetry, and their independence of the
// caller's floating-point state.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define KV_TEST_X86 1
#endif

#include "case_runner.h"
#include "identity.h"
#include "kervel.h"
#include "statistics/limits.h"
#include "statistics/stat_math.h"
#include "test_size.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using kvtest::Bits;
using kvtest::Rng;

// The quantile of p in long double, by bisection on the form of Phi that keeps its precision
// there: the lower tail 0.5 erfc(-x/sqrt 2) = p below 1/4, erf(x/sqrt 2) = 2p - 1 in the
// middle, the upper tail 0.5 erfc(x/sqrt 2) = 1 - p above 3/4 (2p - 1 and 1 - p exact).
long double ReferenceQuantile(double p) {
  const long double root2 = std::sqrt(2.0L);
  auto below = [&](long double x) {  // true when Phi(x) < p
    if (p < 0.25) return 0.5L * std::erfc(-x / root2) < static_cast<long double>(p);
    if (p <= 0.75) return std::erf(x / root2) < static_cast<long double>(2.0 * p - 1.0);
    return 0.5L * std::erfc(x / root2) > static_cast<long double>(1.0 - p);
  };
  long double lo = -40.0L, hi = 40.0L;
  for (int k = 0; k < 200; ++k) {
    const long double mid = 0.5L * (lo + hi);
    if (mid == lo || mid == hi) break;
    (below(mid) ? lo : hi) = mid;
  }
  return 0.5L * (lo + hi);
}

// The distance of z from the reference in units in the last place of the double nearest it.
double UlpsOff(double z, long double ref) {
  const double r = static_cast<double>(ref);
  const double unit = std::nextafter(std::fabs(r), kInf) - std::fabs(r);
  return static_cast<double>(std::fabs(static_cast<long double>(z) - ref) / unit);
}

TEST(NormalQuantile, WithinThreeUnitsOfTheReferenceOverTheUnitInterval) {
  if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double is no wider than double here";
  // valgrind computes long double arithmetic in double precision: the reference is not one.
  if (kvtest::UnderValgrind()) GTEST_SKIP() << "valgrind's long double is a double";
  std::vector<double> ps = {0.975,
                            0.025,
                            0.5 + 0x1p-52,
                            0.5 - 0x1p-54,
                            0.075,
                            0.925,
                            0.07499999999999998,
                            0.9250000000000002,
                            std::exp(-25.0),
                            1.0 - std::exp(-25.0),
                            1e-300,
                            1.0 - 1e-16,
                            0.5 - 1e-9,
                            0.7};
  Rng rng{20240611};
  for (int k = 0; k < 1500; ++k) {
    ps.push_back(std::pow(10.0, -300.0 * rng.Next()) * 0.5);       // lower tail, log-uniform
    ps.push_back(0.075 + 0.85 * rng.Next());                       // the central piece
    ps.push_back(1.0 - std::pow(10.0, -0.3 - 15.7 * rng.Next()));  // upper tail to 1 - 1e-16
  }
  double worst = 0.0, worst_p = 0.0;
  for (const double p : ps) {
    const double off = UlpsOff(kervel::NormalQuantile(p), ReferenceQuantile(p));
    if (off > worst) worst = off, worst_p = p;
  }
  EXPECT_LE(worst, 3.0) << "at p = " << worst_p;
}

TEST(NormalQuantile, EndsOutsideValuesAndOddness) {
  EXPECT_EQ(Bits(kervel::NormalQuantile(0.5)), Bits(0.0));
  EXPECT_EQ(kervel::NormalQuantile(0.0), -kInf);
  EXPECT_EQ(kervel::NormalQuantile(1.0), kInf);
  for (const double p : {-1e-300, -1.0, 1.0 + 0x1p-52, 2.0, kInf, -kInf, kNaN}) {
    EXPECT_TRUE(std::isnan(kervel::NormalQuantile(p))) << p;
  }
  // -0.0 compares equal to 0: the quantile of zero.
  EXPECT_EQ(kervel::NormalQuantile(-0.0), -kInf);
  EXPECT_TRUE(std::isfinite(kervel::NormalQuantile(0x1p-1074)));
  // Q(1 - p) = -Q(p) exactly wherever 1 - p is exact, across all three pieces.
  Rng rng{7};
  for (int k = 0; k < 3000; ++k) {
    const double p = 0.5 + 0.5 * rng.Next();
    const double c = 1.0 - p;  // exact: p lies in [1/2, 1)
    ASSERT_EQ(Bits(kervel::NormalQuantile(c)), Bits(-kervel::NormalQuantile(p))) << p;
  }
}

// Outputs pre-filled with a pattern, so that a refused call's writes show.
struct Outputs {
  std::vector<double> value, lower, upper;
  explicit Outputs(std::size_t n) : value(n, 12345.5), lower(n, -777.25), upper(n, 31.0) {}
  bool Untouched() const {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (Bits(value[i]) != Bits(12345.5) || Bits(lower[i]) != Bits(-777.25) ||
          Bits(upper[i]) != Bits(31.0)) {
        return false;
      }
    }
    return true;
  }
};

TEST(Kvlim, RefusesInTheDocumentedOrderAndWritesNothing) {
  struct Case {
    const char* what;
    std::int32_t n, family;
    double level;
    int at;           // position given a bad grad or se, -1 for none
    double grad, se;  // the values put there
    std::int32_t status;
  };
  const Case cases[] = {
      {"n < 0", -1, 0, 0.95, -1, 0, 0, KV_BAD_COUNT},
      {"n < 0 before the family", -5, 2, kNaN, -1, 0, 0, KV_BAD_COUNT},
      {"family 2", 4, 2, 0.95, -1, 0, 0, KV_BAD_FAMILY},
      {"family -1", 4, -1, 0.95, -1, 0, 0, KV_BAD_FAMILY},
      {"family before the level", 4, 3, 1.0, -1, 0, 0, KV_BAD_FAMILY},
      {"level 0", 4, 0, 0.0, -1, 0, 0, KV_BAD_LEVEL},
      {"level -0.0", 4, 1, -0.0, -1, 0, 0, KV_BAD_LEVEL},
      {"level 1", 4, 1, 1.0, -1, 0, 0, KV_BAD_LEVEL},
      {"level NaN", 4, 0, kNaN, -1, 0, 0, KV_BAD_LEVEL},
      {"level inf", 4, 0, kInf, -1, 0, 0, KV_BAD_LEVEL},
      {"level negative", 4, 1, -0.5, -1, 0, 0, KV_BAD_LEVEL},
      {"level before the values", 4, 1, 2.0, 1, kNaN, 0.1, KV_BAD_LEVEL},
      {"NaN grad", 4, 0, 0.95, 3, kNaN, 0.1, KV_NOT_FINITE},
      {"+inf grad", 4, 1, 0.95, 0, kInf, 0.1, KV_NOT_FINITE},
      {"-inf grad", 4, 1, 0.95, 2, -kInf, 0.1, KV_NOT_FINITE},
      {"NaN se", 4, 1, 0.95, 3, -3.0, kNaN, KV_NOT_FINITE},
      {"inf se", 4, 0, 0.95, 1, -3.0, kInf, KV_NOT_FINITE},
      {"negative se", 4, 0, 0.95, 3, -3.0, -1e-300, KV_NOT_FINITE},
      {"n = 0 checks the level", 0, 0, 1.5, -1, 0, 0, KV_BAD_LEVEL},
  };
  for (const Case& c : cases) {
    std::vector<double> grad = {-4.0, -3.5, -3.0, -2.5}, se = {0.1, 0.2, 0.0, 0.3};
    if (c.at >= 0) grad[c.at] = c.grad, se[c.at] = c.se;
    const std::vector<double> grad0 = grad, se0 = se;
    Outputs out(4);
    EXPECT_EQ(KVLIM(c.n, c.family, c.level, grad.data(), se.data(), out.value.data(),
                    out.lower.data(), out.upper.data()),
              c.status)
        << c.what;
    EXPECT_TRUE(out.Untouched()) << c.what;
    EXPECT_EQ(std::memcmp(grad.data(), grad0.data(), 4 * sizeof(double)), 0) << c.what;
    EXPECT_EQ(std::memcmp(se.data(), se0.data(), 4 * sizeof(double)), 0) << c.what;
  }
  // n = 0 reads and writes nothing: no array is needed.
  EXPECT_EQ(KVLIM(0, 1, 0.95, nullptr, nullptr, nullptr, nullptr, nullptr), KV_OK);
  // -0.0 is no negative standard error.
  const double g[1] = {0.5}, s[1] = {-0.0};
  double v, lo, up;
  EXPECT_EQ(KVLIM(1, 0, 0.95, g, s, &v, &lo, &up), KV_OK);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(up, 0.5);
}

// n log-rates about a Gompertz-like line and standard errors in [0, 0.5], with some extremes.
void Series(std::size_t n, std::uint64_t seed, std::vector<double>* grad, std::vector<double>* se) {
  Rng rng{seed};
  grad->resize(n);
  se->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    (*grad)[i] = -9.0 + 0.09 * static_cast<double>(i) + 0.3 * (rng.Next() - 0.5);
    (*se)[i] = 0.5 * rng.Next();
  }
  (*se)[0] = 0.0;
  (*grad)[1] = -0.0;
  (*grad)[2] = 700.0;   // the rate's upper limit overflows
  (*grad)[3] = -740.0;  // rates in the subnormal range
  (*se)[4] = 1e300;     // limits beyond every double
}

TEST(Kvlim, ValuesAndLimitsAreTheFormulaBitForBit) {
  std::vector<double> grad, se;
  Series(101, 99, &grad, &se);
  const std::size_t n = grad.size();
  for (const double level : {0.95, 0.5, 0.99, 0.8, 1e-300, 0.999999999999, 1.0 - 0x1p-53}) {
    const double z = 0.0 - kervel::NormalQuantile(0.5 - 0.5 * level);
    ASSERT_EQ(Bits(kervel::LevelQuantile(level)), Bits(z)) << level;
    for (const std::int32_t family : {0, 1}) {
      Outputs out(n);
      ASSERT_EQ(KVLIM(static_cast<std::int32_t>(n), family, level, grad.data(), se.data(),
                      out.value.data(), out.lower.data(), out.upper.data()),
                KV_OK);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = z * se[i];
        const double v = family == 0 ? grad[i] : kervel::Exp(grad[i]);
        const double lo = family == 0 ? grad[i] - t : kervel::Exp(grad[i] - t);
        const double up = family == 0 ? grad[i] + t : kervel::Exp(grad[i] + t);
        ASSERT_EQ(Bits(out.value[i]), Bits(v)) << level << " family " << family << " at " << i;
        ASSERT_EQ(Bits(out.lower[i]), Bits(lo)) << level << " family " << family << " at " << i;
        ASSERT_EQ(Bits(out.upper[i]), Bits(up)) << level << " family " << family << " at " << i;
      }
    }
  }
  // The z of 95 %: the quantile of the double 0.975 (1.95996398454005385560...), whose tail
  // 0.5 - 0.5 * 0.95 is exact, within three units of 2^-52.
  EXPECT_NEAR(kervel::LevelQuantile(0.95), 1.9599639845400538556, 3 * 0x1p-52);
  EXPECT_EQ(Bits(kervel::LevelQuantile(1e-300)), Bits(0.0));
  EXPECT_TRUE(std::isfinite(kervel::LevelQuantile(1.0 - 0x1p-53)));
}

TEST(Kvlim, LimitsAreOrderedNestedAndSymmetric) {
  std::vector<double> grad, se;
  Series(64, 5, &grad, &se);
  const std::int32_t n = static_cast<std::int32_t>(grad.size());
  std::vector<double> mirrored(grad.size());
  for (std::size_t i = 0; i < grad.size(); ++i) mirrored[i] = -grad[i];
  for (const std::int32_t family : {0, 1}) {
    Outputs narrow(grad.size()), wide(grad.size()), mirror(grad.size());
    ASSERT_EQ(KVLIM(n, family, 0.8, grad.data(), se.data(), narrow.value.data(),
                    narrow.lower.data(), narrow.upper.data()),
              KV_OK);
    ASSERT_EQ(KVLIM(n, family, 0.99, grad.data(), se.data(), wide.value.data(), wide.lower.data(),
                    wide.upper.data()),
              KV_OK);
    ASSERT_EQ(KVLIM(n, family, 0.99, mirrored.data(), se.data(), mirror.value.data(),
                    mirror.lower.data(), mirror.upper.data()),
              KV_OK);
    for (std::size_t i = 0; i < grad.size(); ++i) {
      EXPECT_LE(wide.lower[i], narrow.lower[i]) << family << " at " << i;
      EXPECT_LE(narrow.lower[i], narrow.value[i]) << family << " at " << i;
      EXPECT_LE(narrow.value[i], narrow.upper[i]) << family << " at " << i;
      EXPECT_LE(narrow.upper[i], wide.upper[i]) << family << " at " << i;
      if (se[i] == 0.0) {
        EXPECT_EQ(narrow.lower[i], narrow.value[i]);
        EXPECT_EQ(narrow.upper[i], narrow.value[i]);
      }
      // The values of -grad mirror those of grad: the lower limit of one is the negated upper
      // limit of the other (Gaussian), its reciprocal to the rounding of Exp (Poisson).
      if (family == 0) {
        EXPECT_EQ(Bits(mirror.lower[i]), Bits(-wide.upper[i])) << i;
        EXPECT_EQ(Bits(mirror.upper[i]), Bits(-wide.lower[i])) << i;
      } else if (std::isfinite(wide.upper[i]) && wide.upper[i] > 1e-300 && wide.upper[i] < 1e300 &&
                 mirror.lower[i] > 1e-300) {
        EXPECT_NEAR(mirror.lower[i] * wide.upper[i], 1.0, 1e-15) << i;
      }
    }
  }
}

#ifdef KV_TEST_X86
TEST(Kvlim, SameBitsUnderEveryCallerStateWhichItGivesBack) {
  // valgrind's processor computes in the default state whatever MXCSR says.
  if (kvtest::UnderValgrind()) GTEST_SKIP() << "valgrind does not model MXCSR";
  std::vector<double> grad, se;
  Series(40, 17, &grad, &se);
  const std::int32_t n = static_cast<std::int32_t>(grad.size());
  const std::size_t bytes = grad.size() * sizeof(double);
  for (const std::int32_t family : {0, 1}) {
    Outputs ref(grad.size());
    ASSERT_EQ(KVLIM(n, family, 0.95, grad.data(), se.data(), ref.value.data(), ref.lower.data(),
                    ref.upper.data()),
              KV_OK);
    for (const KvFpState& state : kKvFpStates) {
      Outputs out(grad.size());
      _mm_setcsr(state.mxcsr);
      const std::int32_t status = KVLIM(n, family, 0.95, grad.data(), se.data(), out.value.data(),
                                        out.lower.data(), out.upper.data());
      const std::uint32_t after = _mm_getcsr();
      _mm_setcsr(0x1F80u);
      EXPECT_EQ(status, KV_OK) << state.name;
      EXPECT_EQ(after, state.mxcsr) << state.name;
      EXPECT_EQ(std::memcmp(out.value.data(), ref.value.data(), bytes), 0) << state.name;
      EXPECT_EQ(std::memcmp(out.lower.data(), ref.lower.data(), bytes), 0) << state.name;
      EXPECT_EQ(std::memcmp(out.upper.data(), ref.upper.data(), bytes), 0) << state.name;
    }
  }
}
#endif

}  // namespace
