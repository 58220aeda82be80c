#include "statistics/stat_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kervel {
namespace {

// log(2) split so that k * kLn2Hi is exact for every exponent k of a double.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

std::uint64_t Bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double FromBits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// 2^k for -1022 <= k <= 1023, built from its exponent field.
double Pow2(int k) {
  return FromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}

}  // namespace

// Splits x = 2^k * m with m in [sqrt(1/2), sqrt(2)) from the bits (subnormals first scaled by
// 2^54), then log m = 2 atanh(s), s = (m-1)/(m+1), |s| < 0.1716, by its odd series to s^23,
// summed from the smallest term, and adds k log 2 in two parts.
double Ln(double x) {
  if (x != x || x < 0.0) return (x - x) / (x - x);  // NaN
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x > 1.7976931348623157e308) return x;  // +inf
  int k = 0;
  if (x < 2.2250738585072014e-308) {
    x = x * 18014398509481984.0;  // 2^54
    k = -54;
  }
  std::uint64_t u = Bits(x);
  k += static_cast<int>((u >> 52) & 0x7ff) - 1023;
  u = (u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;  // m in [1, 2)
  double m = FromBits(u);
  if (m > 1.4142135623730951) {
    m = m * 0.5;
    k += 1;
  }
  const double f = m - 1.0;  // exact
  const double s = f / (m + 1.0);
  const double s2 = s * s;
  // 2 atanh(s) = 2s + 2s^3/3 + ... ; the tail in Horner form, the leading 2s added last with the
  // correction that keeps f - (f s) exact in its low part.
  double p = 2.0 / 23.0;
  p = p * s2 + 2.0 / 21.0;
  p = p * s2 + 2.0 / 19.0;
  p = p * s2 + 2.0 / 17.0;
  p = p * s2 + 2.0 / 15.0;
  p = p * s2 + 2.0 / 13.0;
  p = p * s2 + 2.0 / 11.0;
  p = p * s2 + 2.0 / 9.0;
  p = p * s2 + 2.0 / 7.0;
  p = p * s2 + 2.0 / 5.0;
  p = p * s2 + 2.0 / 3.0;
  const double tail = s * (s2 * p);  // 2 atanh(s) - 2s
  // 2s = f - s f, with s f formed so that the rounding of 2s is avoided: log m = f - (s f - tail).
  const double logm = f - (s * f - tail);
  const double dk = static_cast<double>(k);
  return dk * kLn2Hi + (logm + dk * kLn2Lo);
}

// Reduces x = k log 2 + r with |r| <= log(2)/2 (k log 2 subtracted in two parts), takes e^r by
// its Taylor series to r^13 in Horner form, and scales by 2^k in two steps so that results near
// the ends of the range round once.
double Exp(double x) {
  if (x != x) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  const double t = x * 1.4426950408889634;  // x / log 2
  const double kd = t >= 0.0 ? static_cast<double>(static_cast<std::int64_t>(t + 0.5))
                             : -static_cast<double>(static_cast<std::int64_t>(0.5 - t));
  const double r = (x - kd * kLn2Hi) - kd * kLn2Lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  const double er = 1.0 + (r + r * (r * p));
  const int k = static_cast<int>(kd);
  if (k > 1000) return (er * Pow2(1000)) * Pow2(k - 1000);
  if (k < -1000) return (er * Pow2(-1000)) * Pow2(k + 1000);
  return er * Pow2(k);
}

}  // namespace kervel
