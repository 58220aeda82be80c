// Elementary functions computed by this library's own fixed sequence of double operations, so
// that every build (every C runtime, every compiler) gives the same bits, and constants of the
// statistics.
#ifndef KERVEL_STATISTICS_STAT_MATH_H
#define KERVEL_STATISTICS_STAT_MATH_H

namespace kervel {

constexpr double kLn10 = 2.302585092994045684;
constexpr double kLn2Pi = 1.837877066409345483;  // log(2*pi)

// Returns the natural logarithm of x: -inf for +-0, NaN for x < 0 or NaN, +inf for +inf.
// Accurate to about one unit in the last place.
double Ln(double x);

// Returns e^x: 0 below the underflow threshold, +inf above the overflow threshold, NaN for NaN.
// Accurate to about one unit in the last place.
double Exp(double x);

// Returns log10 x as Ln(x) / ln 10, the scale on which the factors are searched.
inline double Log10(double x) {
  return Ln(x) / kLn10;
}

// Returns 10^x as Exp(x ln 10): the factor at the point x of the search's scale.
inline double Pow10(double x) {
  return Exp(x * kLn10);
}

}  // namespace kervel

#endif
