#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graduation/batch1d.h"

namespace kervel {
namespace {

// True when c * (x[i] * y[i]) is NaN for some i: two at a time in the baseline's SSE2 register,
// each lane's unordered comparison ORed into one mask (no branch in the loop), the rest one at a
// time. The products are those of the right-hand side, so their NaNs are its NaNs.
bool AnyNaNTerm(std::int32_t n, double c, const double* x, const double* y) {
  std::int32_t i = 0;
  bool any = false;
#if defined(__SSE2__)
  const __m128d factor = _mm_set1_pd(c);
  __m128d nan = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_mul_pd(factor, _mm_mul_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i)));
    nan = _mm_or_pd(nan, _mm_cmpunord_pd(t, t));
  }
  any = _mm_movemask_pd(nan) != 0;
#endif
  for (; i < n; ++i) {
    const double t = c * (x[i] * y[i]);
    any = any || t != t;
  }
  return any;
}

}  // namespace

// True when, in some row of the right-hand side that Smooth1D assembles with l != 0,
// (1 - l) * (raw * weight) and l * (stdval * stdwt) are both NaN: their sum is then one of the
// two NaNs, and which one depends on the operand order that the compiler chose for the single
// call's addition, which no other code can be sure to repeat. Whether a value is NaN does not
// depend on that order. The observations' terms are scanned first, the weights being in the
// cache from the validation just before: without a NaN among them, as nearly always, no row
// adds two and the standard table is not read here. The scan is the price of the single call's
// NaNs: about 4% of a batch with l != 0 whose arrays are in the cache, up to 8% when they stream
// from memory (vectors of thousands of values); nothing with l == 0.
bool RhsAddsTwoNaNs(std::int32_t n, double l, const double* raw, const double* weight,
                    const double* stdwt, const double* stdval) {
  if (!AnyNaNTerm(n, 1.0 - l, raw, weight)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    const double fit = (1.0 - l) * (raw[i] * weight[i]);
    const double standard = l * (stdval[i] * stdwt[i]);
    if (fit != fit && standard != standard) return true;
  }
  return false;
}

// True when one of the five statistics is NaN.
bool AnyNaN(const double* stat) {
  for (int k = 0; k < 5; ++k)
    if (stat[k] != stat[k]) return true;
  return false;
}

}  // namespace kervel
