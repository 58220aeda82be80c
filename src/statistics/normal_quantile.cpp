#include <cmath>
#include <limits>

#include "statistics/limits.h"
#include "statistics/stat_math.h"

namespace kervel {
namespace {

// Splits a into hi + lo with hi holding the upper 26 bits of the significand (Veltkamp), so
// that products of the halves are exact.
void Split(double a, double* hi, double* lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  *hi = c - (c - a);
  *lo = a - *hi;
}

// Returns a * b rounded, with the rounding error (exact, barring underflow) in *err.
double TwoProduct(double a, double b, double* err) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  *err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return p;
}

// Returns a + b rounded, with the rounding error (exact) in *err.
double TwoSum(double a, double b, double* err) {
  const double s = a + b;
  const double bb = s - a;
  *err = (a - (s - bb)) + (b - bb);
  return s;
}

// The polynomial c[0] + c[1] r + ... + c[7] r^7 by Horner's rule with the rounding error of
// every step carried alongside (compensated): returns the leading part, *low the trailing one,
// their sum as accurate as Horner's rule in twice the precision.
double Horner(const double* c, double r, double* low) {
  double s = c[7];
  double e = 0.0;
  for (int k = 6; k >= 0; --k) {
    double ep, es;
    const double p = TwoProduct(s, r, &ep);
    s = TwoSum(p, c[k], &es);
    e = e * r + (ep + es);
  }
  *low = e;
  return s;
}

// Returns the rational function num(r)/den(r) of degree 7 over 7 (den[0] = 1) as a leading
// part and a trailing one in *low: both polynomials compensated, their quotient corrected by its
// remainder against them.
double Rational(const double* num, const double* den, double r, double* low) {
  double al, bl;
  const double a = Horner(num, r, &al);
  const double b = Horner(den, r, &bl);
  const double q = a / b;
  double pl;
  const double ph = TwoProduct(q, b, &pl);
  // (a + al) - q (b + bl), its leading difference exact: q b lies within a unit of a.
  const double rem = (((a - ph) - pl) + al) - q * bl;
  *low = rem / b;
  return q;
}

// |p - 1/2| <= 0.425: z = q num(r)/den(r), r = 0.180625 - q^2.
constexpr double kCentralNum[8] = {3.3871328727963666080e0,  1.3314166789178437745e+2,
                                   1.9715909503065514427e+3, 1.3731693765509461125e+4,
                                   4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                   3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double kCentralDen[8] = {1.0,
                                   4.2313330701600911252e+1,
                                   6.8718700749205790830e+2,
                                   5.3941960214247511077e+3,
                                   2.1213794301586595867e+4,
                                   3.9307895800092710610e+4,
                                   2.8729085735721942674e+4,
                                   5.2264952788528545610e+3};

// Tails with s = sqrt(-log(tail)) <= 5: |z| = num(s - 1.6)/den(s - 1.6).
constexpr double kNearNum[8] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                                5.76949722146069140550e0,  3.64784832476320460504e0,
                                1.27045825245236838258e0,  2.41780725177450611770e-1,
                                2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double kNearDen[8] = {1.0,
                                2.05319162663775882187e0,
                                1.67638483018380384940e0,
                                6.89767334985100004550e-1,
                                1.48103976427480074590e-1,
                                1.51986665636164571966e-2,
                                5.47593808499534494600e-4,
                                1.05075007164441684324e-9};

// Far tails, s > 5: |z| = num(s - 5)/den(s - 5).
constexpr double kFarNum[8] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                               1.78482653991729133580e0,  2.96560571828504891230e-1,
                               2.65321895265761230930e-2, 1.24266094738807843860e-3,
                               2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kFarDen[8] = {1.0,
                               5.99832206555887937690e-1,
                               1.36929880922735805310e-1,
                               1.48753612908506148525e-2,
                               7.86869131145613259100e-4,
                               1.84631831751005468180e-5,
                               1.42151175831644588870e-7,
                               2.04426310338993978564e-15};

}  // namespace

// Three rational approximations of degree 7 over 7 (a published set, good to about 1e-16): one
// in q = p - 1/2 about the centre, two in s = sqrt(-log(tail)) with tail = min(p, 1 - p) (exact:
// 1 - p is formed only for p > 0.5), the sign that of q. The polynomials carry their rounding
// errors, so that the result lies within about 2.5 units in the last place of z; Ln is the
// library's own and sqrt is correctly rounded, so the value is the same on every build.
double NormalQuantile(double p) {
  if (!(p >= 0.0 && p <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  const double q = p - 0.5;
  double low;
  if (std::fabs(q) <= 0.425) {
    const double f = Rational(kCentralNum, kCentralDen, 0.180625 - q * q, &low);
    double el;
    const double z = TwoProduct(q, f, &el);
    return z + (el + q * low);
  }
  if (p == 0.0) return -std::numeric_limits<double>::infinity();
  if (p == 1.0) return std::numeric_limits<double>::infinity();
  const double tail = q < 0.0 ? p : 1.0 - p;
  const double s = std::sqrt(-Ln(tail));
  const double f = s <= 5.0 ? Rational(kNearNum, kNearDen, s - 1.6, &low)
                            : Rational(kFarNum, kFarDen, s - 5.0, &low);
  const double z = f + low;
  return q < 0.0 ? -z : z;
}

}  // namespace kervel
