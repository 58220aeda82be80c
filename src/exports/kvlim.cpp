#include "kervel.h"
#include "platform/fp_env.h"
#include "statistics/limits.h"

// Exported: graduated values and their standard errors turned into the values shown and their
// pointwise limits at a two-sided level, in the library's own arithmetic.
extern "C" KERVEL_API int32_t KERVEL_CALL KVLIM(int32_t n, int32_t family, double level,
                                                const double* grad, const double* se, double* value,
                                                double* lower, double* upper) {
  const kervel::FpDefaultScope fp;
  return kervel::Limits(n, family, level, grad, se, value, lower, upper);
}
