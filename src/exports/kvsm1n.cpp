#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/fp_env.h"

// Exported: graduates count vectors of n values lying one after another, each exactly as KVSM1
// graduates it alone, and writes each one's status. Returns the number of nonzero statuses, or
// KV_BAD_COUNT for a negative count (nothing read or written).
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM1N(int32_t count, int32_t n, int32_t order, double h,
                                                 double rate, double l, const double* raw,
                                                 const double* weight, double* grad, double* stat,
                                                 const double* stdwt, const double* stdval,
                                                 int32_t* status) {
  const kervel::FpDefaultScope fp;
  if (count < 0) return KV_BAD_COUNT;
  return kervel::Smooth1DMany(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, stdval,
                              status);
}
