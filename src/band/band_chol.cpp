#include "band/band.h"
#include "band/band_narrow.h"
#include "band/band_wide.h"

namespace kervel {
namespace {

// The narrow path for widths 2 to kBandNarrowest, with or without the forward substitution.
template <bool kForward>
int FactorNarrow(std::int64_t a_stride, std::int64_t n, double* L, const double* A, const double* b,
                 double* y) {
  switch (a_stride < n ? a_stride : n) {
    case 2:
      return band_narrow::Factor<2, kForward>(a_stride, n, L, A, b, y);
    case 3:
      return band_narrow::Factor<3, kForward>(a_stride, n, L, A, b, y);
    case 4:
      return band_narrow::Factor<4, kForward>(a_stride, n, L, A, b, y);
    default:
      return band_narrow::Factor<5, kForward>(a_stride, n, L, A, b, y);
  }
}

// The wide path on the baseline: without 256-bit registers the groups' accumulators do not fit,
// and one column at a time is the faster order.
int FactorWideBase(std::int64_t a_stride, std::int64_t n, double* L, const double* A,
                   const double* b, double* y) {
  return band_wide::Factor<false>(a_stride, n, L, A, b, y);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int FactorWideAvx2(std::int64_t a_stride, std::int64_t n, double* L,
                                                   const double* A, const double* b, double* y) {
  return band_wide::Factor<true>(a_stride, n, L, A, b, y);
}
#endif

}  // namespace

// Narrow bands take the narrow path whatever the path asked for (it is scalar); wide ones the
// path given, falling back to the baseline where the build cannot offer it. Returns 0 or
// KV_NOT_POSITIVE_DEFINITE.
int BandFactorOn(VecPath path, std::int64_t a_stride, std::int64_t n, double* L, const double* A,
                 const double* b, double* y) {
  const std::int64_t width = a_stride < n ? a_stride : n;
  if (width >= 2 && width <= kBandNarrowest)
    return y != nullptr ? FactorNarrow<true>(a_stride, n, L, A, b, y)
                        : FactorNarrow<false>(a_stride, n, L, A, b, y);
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) return FactorWideAvx2(a_stride, n, L, A, b, y);
#endif
  (void)path;
  return FactorWideBase(a_stride, n, L, A, b, y);
}

// The factorisation alone, on the given path. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandCholOn(VecPath path, std::int64_t a_stride, std::int64_t n, double* L, const double* A) {
  return BandFactorOn(path, a_stride, n, L, A, nullptr, nullptr);
}

// Factors on the fastest path of this processor, asked on every call. Returns 0 or
// KV_NOT_POSITIVE_DEFINITE.
int BandChol(std::int64_t a_stride, std::int64_t n, double* L, const double* A) {
  return BandCholOn(BestVecPath(), a_stride, n, L, A);
}

}  // namespace kervel
