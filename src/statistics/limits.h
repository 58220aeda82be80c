// Pointwise limits of graduated values: the standard normal quantile in this library's own
// arithmetic, and the values and limits that KVLIM returns, the same bits on every build.
#ifndef KERVEL_STATISTICS_LIMITS_H
#define KERVEL_STATISTICS_LIMITS_H

#include <cstdint>

namespace kervel {

// The families of KVLIM: values on their own scale, or log-rates turned into rates.
constexpr int kLimitsGaussian = 0;
constexpr int kLimitsPoisson = 1;

// Returns the standard normal quantile z with Phi(z) = p: -inf at p = 0, +inf at p = 1, NaN for
// p outside [0, 1] or NaN. Within 3 units in the last place of z for every p in (0, 1), and
// odd about one half: NormalQuantile(1 - p) = -NormalQuantile(p) whenever 1 - p is exact.
double NormalQuantile(double p);

// The z of the two-sided level (0 < level < 1): 0.0 - NormalQuantile(0.5 - 0.5 * level), the
// quantile of 0.5 + level/2 taken through its exact lower tail.
double LevelQuantile(double level);

// KVLIM: with t = z * se[i] (z = LevelQuantile(level)), family 0 writes value = grad,
// lower = grad - t, upper = grad + t; family 1 value = Exp(grad), lower = Exp(grad - t),
// upper = Exp(grad + t). Returns 0, or, checked in this order and with nothing written,
// KV_BAD_COUNT (n < 0), KV_BAD_FAMILY, KV_BAD_LEVEL (level not in (0, 1)) or KV_NOT_FINITE
// (some grad[i] or se[i] infinite or NaN, or se[i] < 0).
int Limits(std::int32_t n, std::int32_t family, double level, const double* grad, const double* se,
           double* value, double* lower, double* upper);

}  // namespace kervel

#endif
