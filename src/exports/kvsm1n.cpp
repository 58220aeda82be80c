#include <cstddef>

#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/fp_env.h"

namespace {

// The address of element offset of array, or NULL for an absent array (the standard table
// when l == 0).
const double* Slice(const double* array, std::ptrdiff_t offset) {
  return array == nullptr ? nullptr : array + offset;
}

}  // namespace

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
  // A negative n is rejected by every call before it reads anything: no slice moves.
  const std::ptrdiff_t stride = n > 0 ? n : 0;
  int32_t failed = 0;
  for (int32_t k = 0; k < count; ++k) {
    const std::ptrdiff_t at = k * stride;
    const int s = kervel::Smooth1D(n, order, h, rate, l, raw + at, weight + at, grad + at,
                                   stat + 5 * static_cast<std::ptrdiff_t>(k), Slice(stdwt, at),
                                   Slice(stdval, at));
    status[k] = s;
    if (s != 0) ++failed;
  }
  return failed;
}
