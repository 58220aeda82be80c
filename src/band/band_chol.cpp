#include "band/band.h"
#include "band/band_kernel.h"

namespace kervel {
namespace {

// Factors column by column. Narrow bands take their interior columns through a copy of the
// kernel compiled for that width, whose loops unroll completely; the first and last W-1
// columns, where the ranges clip at the edges of the matrix, take the general kernel.
template <int kW>
inline __attribute__((always_inline)) int FactorNarrow(std::int64_t w, std::int64_t n, double* L,
                                                       const double* A, const double* b,
                                                       double* y) {
  using band_kernel::FactorColumns;
  const std::int64_t W = kW;
  if (n < 2 * W) return FactorColumns<0>(w, n, W, 0, n, L, A, b, y);
  int status = FactorColumns<0>(w, n, W, 0, W - 1, L, A, b, y);
  if (status == 0) status = FactorColumns<kW>(w, n, W, W - 1, n - W + 1, L, A, b, y);
  if (status == 0) status = FactorColumns<0>(w, n, W, n - W + 1, n, L, A, b, y);
  return status;
}

// Bands at least this wide form their interior columns in pairs.
constexpr std::int64_t kPairWidth = 48;

// The first W-1 columns one at a time, then the interior columns in pairs, then the rest.
inline __attribute__((always_inline)) int FactorWide(std::int64_t w, std::int64_t n, std::int64_t W,
                                                     double* L, const double* A, const double* b,
                                                     double* y) {
  using band_kernel::FactorColumns;
  std::int64_t c = W - 1 < n ? W - 1 : n;
  if (FactorColumns<0>(w, n, W, 0, c, L, A, b, y) != 0) return kBandNotPositiveDefinite;
  for (; c + 1 + W <= n; c += 2) {
    if (!band_kernel::PairColumns<2>(w, W, c, L, A, b, y)) return kBandNotPositiveDefinite;
  }
  return FactorColumns<0>(w, n, W, c, n, L, A, b, y);
}

template <bool kPairs>
inline __attribute__((always_inline)) int Factor(std::int64_t w, std::int64_t n, double* L,
                                                 const double* A, const double* b, double* y) {
  const std::int64_t W = w < n ? w : n;
  switch (W) {
    case 2:
      return FactorNarrow<2>(w, n, L, A, b, y);
    case 3:
      return FactorNarrow<3>(w, n, L, A, b, y);
    case 4:
      return FactorNarrow<4>(w, n, L, A, b, y);
    case 5:
      return FactorNarrow<5>(w, n, L, A, b, y);
    default:
      return kPairs && W >= kPairWidth ? FactorWide(w, n, W, L, A, b, y)
                                       : band_kernel::FactorColumns<0>(w, n, W, 0, n, L, A, b, y);
  }
}

// Without 256-bit registers the pairs' eight accumulators do not fit, and one column at a time
// is the faster order.
int FactorBase(std::int64_t w, std::int64_t n, double* L, const double* A, const double* b,
               double* y) {
  return Factor<false>(w, n, L, A, b, y);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) int FactorAvx2(std::int64_t w, std::int64_t n, double* L,
                                               const double* A, const double* b, double* y) {
  return Factor<true>(w, n, L, A, b, y);
}
#endif

}  // namespace

// Runs the factorisation on the given path; a path the build cannot offer falls back to the
// baseline, which stores the same doubles. Returns 0 or -21.
int BandCholOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) return FactorAvx2(w, n, L, A, nullptr, nullptr);
#endif
  (void)path;
  return FactorBase(w, n, L, A, nullptr, nullptr);
}

// The factorisation with the forward substitution L*y = b in the same sweep, on the given path.
// Returns 0 or -21.
int BandCholForwardOn(VecPath path, std::int64_t w, std::int64_t n, double* L, const double* A,
                      const double* b, double* y) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) return FactorAvx2(w, n, L, A, b, y);
#endif
  (void)path;
  return FactorBase(w, n, L, A, b, y);
}

// Factors on the fastest path of this processor, asked on every call. Returns 0 or -21.
int BandChol(std::int64_t w, std::int64_t n, double* L, const double* A) {
  return BandCholOn(BestVecPath(), w, n, L, A);
}

}  // namespace kervel
