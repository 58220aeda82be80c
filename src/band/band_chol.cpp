#include "band/band.h"
#include "band/band_narrow.h"
#include "band/band_wide.h"

namespace kervel {
namespace {

// The narrow path for widths 2 to kBandNarrowest, with or without the forward substitution.
template <bool kForward>
int FactorNarrow(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
                 double* y) {
  switch (w < n ? w : n) {
    case 2:
      return band_narrow::Factor<2, kForward>(w, n, L, A, b, y);
    case 3:
      return band_narrow::Factor<3, kForward>(w, n, L, A, b, y);
    case 4:
      return band_narrow::Factor<4, kForward>(w, n, L, A, b, y);
    default:
      return band_narrow::Factor<5, kForward>(w, n, L, A, b, y);
  }
}

// The wide path on the baseline: without 256-bit registers the groups' accumulators do not fit,
// and one column at a time is the faster order.
int FactorWideBase(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
                   double* y) {
  return band_wide::Factor<false, 4>(w, n, L, A, b, y);
}

#if defined(KERVEL_HAVE_AVX2)
// The groups in tiles of two vectors of four places.
KERVEL_TARGET_AVX2 int FactorWideAvx2(std::int64_t w, std::int64_t n, double* L, const double* A,
                                      const double* b, double* y) {
  return band_wide::Factor<true, 4>(w, n, L, A, b, y);
}
#endif

#if defined(KERVEL_HAVE_AVX512)
// The groups in tiles of two vectors of eight places.
KERVEL_TARGET_AVX512 int FactorWideAvx512(std::int64_t w, std::int64_t n, double* L,
                                          const double* A, const double* b, double* y) {
  return band_wide::Factor<true, 8>(w, n, L, A, b, y);
}
#endif

}  // namespace

// Narrow bands take the narrow path whatever the path asked for (it is scalar); wide ones the
// path given, as BuiltVecPath runs it. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandFactorOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A,
                 const double* b, double* y) {
  const std::int64_t W = w < n ? w : n;
  if (W >= 2 && W <= kBandNarrowest)
    return y != nullptr ? FactorNarrow<true>(w, n, L, A, b, y)
                        : FactorNarrow<false>(w, n, L, A, b, y);
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) return FactorWideAvx512(w, n, L, A, b, y);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) return FactorWideAvx2(w, n, L, A, b, y);
#endif
  (void)path;
  return FactorWideBase(w, n, L, A, b, y);
}

// The factorisation and forward substitution on the path of the band's width. Returns 0 or
// KV_NOT_POSITIVE_DEFINITE.
int BandFactor(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
               double* y) {
  return BandFactorOn(BandVecPath(w < n ? w : n), w, n, L, A, b, y);
}

// The factorisation alone, on the given path. Returns 0 or KV_NOT_POSITIVE_DEFINITE.
int BandCholOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A) {
  return BandFactorOn(path, w, n, L, A, nullptr, nullptr);
}

// The factorisation alone, on the path of the band's width. Returns 0 or
// KV_NOT_POSITIVE_DEFINITE.
int BandChol(std::int64_t w, std::int64_t n, double* L, const double* A) {
  return BandCholOn(BandVecPath(w < n ? w : n), w, n, L, A);
}

}  // namespace kervel
