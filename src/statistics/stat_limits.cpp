#include <cmath>

#include "kervel.h"
#include "statistics/limits.h"
#include "statistics/stat_math.h"

namespace kervel {

// The quantile of 0.5 + level/2 from its lower tail 0.5 - 0.5*level, which is exact for every
// level >= 0.5 and positive for every level < 1 (the upper form 0.5 + 0.5*level rounds to 1 within
// 2^-54 of it). 0.0 - z keeps the result +0 when the tail rounds to one half.
double LevelQuantile(double level) {
  return 0.0 - NormalQuantile(0.5 - 0.5 * level);
}

// Checks the arguments in the order of the contract, then writes value, lower and upper at each
// position from grad[i] and t = z * se[i]; on a refusal nothing is written. Returns the status.
int Limits(std::int32_t n, std::int32_t family, double level, const double* grad, const double* se,
           double* value, double* lower, double* upper) {
  if (n < 0) return KV_BAD_COUNT;
  if (family != kLimitsGaussian && family != kLimitsPoisson) return KV_BAD_FAMILY;
  if (!(level > 0.0 && level < 1.0)) return KV_BAD_LEVEL;
  if (n > 0 && (grad == nullptr || se == nullptr || value == nullptr || lower == nullptr ||
                upper == nullptr))
    return KV_NULL_ARRAY;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(grad[i]) || !std::isfinite(se[i]) || se[i] < 0.0) return KV_NOT_FINITE;
  }
  const double z = LevelQuantile(level);
  if (family == kLimitsGaussian) {
    for (std::int32_t i = 0; i < n; ++i) {
      const double g = grad[i];
      const double t = z * se[i];
      value[i] = g;
      lower[i] = g - t;
      upper[i] = g + t;
    }
  } else {
    for (std::int32_t i = 0; i < n; ++i) {
      const double g = grad[i];
      const double t = z * se[i];
      value[i] = Exp(g);
      lower[i] = Exp(g - t);
      upper[i] = Exp(g + t);
    }
  }
  return KV_OK;
}

}  // namespace kervel
