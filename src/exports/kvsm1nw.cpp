#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/fp_env.h"

// Exported: graduates count vectors of n values lying one after another that share one row of n
// weights, each exactly as KVSM1 graduates it alone with those weights, and writes each one's
// status. Returns the number of nonzero statuses, or KV_BAD_COUNT for a negative count or
// KV_BATCH_NULL_ARRAY for a needed array that is NULL (nothing read or written).
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM1NW(int32_t count, int32_t n, int32_t order, double h,
                                                  double rate, double l, const double* raw,
                                                  const double* weight, double* grad, double* stat,
                                                  const double* stdwt, const double* stdval,
                                                  int32_t* status) {
  const kervel::FpDefaultScope fp;
  if (count < 0) return KV_BAD_COUNT;
  // A shape that every problem rejects reads no array, and writes only the statuses.
  if (count > 0 && (status == nullptr ||
                    (kervel::Smooth1DShapeCheck(n, order) == KV_OK &&
                     kervel::GraduationArraysMissing(l, raw, weight, grad, stat, stdwt, stdval))))
    return KV_BATCH_NULL_ARRAY;
  return kervel::Smooth1DMany(count, n, order, h, rate, l, raw, weight, 0, grad, stat, stdwt,
                              stdval, status);
}
