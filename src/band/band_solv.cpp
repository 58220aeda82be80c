#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {

// Obtains the factor's storage (not cleared: every place read is written first), then y, and
// runs the forward substitution in the sweep of the factorisation, then the back substitution.
// A diagonal band is factored before y is requested, and y = b / L(i,i) is formed afterwards.
// Returns 0, KV_NO_MEMORY_SOLVER or KV_NOT_POSITIVE_DEFINITE.
int BandSolvOn(VecPath path, std::int64_t a_stride, std::int64_t n, double* x, const double* b,
               const double* A) {
  Scratch<double> L(n, a_stride, false);
  if (!L) return KV_NO_MEMORY_SOLVER;
  const std::int64_t width = a_stride < n ? a_stride : n;
  if (width == 1) {
    const int status = BandCholOn(path, a_stride, n, L.get(), A);
    if (status != 0) return status;
    Scratch<double> y(n, false);
    if (!y) return KV_NO_MEMORY_SOLVER;
    for (std::int64_t i = 0; i < n; ++i) y.get()[i] = b[i] / L.get()[i];
    BandBackSubst(a_stride, n, x, y.get(), L.get());
    return 0;
  }
  Scratch<double> y(n, false);
  if (!y) {
    const int status = BandCholOn(path, a_stride, n, L.get(), A);
    return status != 0 ? status : KV_NO_MEMORY_SOLVER;
  }
  const int status = BandFactorOn(path, a_stride, n, L.get(), A, b, y.get());
  if (status != 0) return status;
  BandBackSubst(a_stride, n, x, y.get(), L.get());
  return 0;
}

// Solves on the fastest path of this processor; narrow bands, whose sums are chains of
// dependent scalar operations, do not ask. Returns 0, KV_NO_MEMORY_SOLVER or
// KV_NOT_POSITIVE_DEFINITE.
int BandSolv(std::int64_t a_stride, std::int64_t n, double* x, const double* b, const double* A) {
  const std::int64_t width = a_stride < n ? a_stride : n;
  return BandSolvOn(width > kBandNarrowest ? BestVecPath() : VecPath::kBase, a_stride, n, x, b, A);
}

}  // namespace kervel
