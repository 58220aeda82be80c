#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {

// Obtains the factor's storage (n*w doubles, not cleared: every place read is written first),
// then y at once, and runs the forward substitution in the same sweep as the factorisation
// (bands of width 2 to 5 in a sweep of their own that keeps its values in registers), then the
// back substitution. Should y not be available, the factorisation alone still decides between
// -21 and -4, as it would before the substitution's request. Returns 0, -4 or -21.
int BandSolvOn(VecPath path, std::int64_t w, std::int64_t n, double* x, const double* b,
               const double* A) {
  Scratch<double> L(n, w, false);
  if (!L) return kBandNoMemory;
  const std::int64_t W = w < n ? w : n;
  if (W == 1) {
    const int status = BandCholOn(path, w, n, L.get(), A);
    if (status != 0) return status;
    return BandSubst(w, n, x, b, L.get());
  }
  Scratch<double> y(n, false);
  if (!y) {
    const int status = BandCholOn(path, w, n, L.get(), A);
    return status != 0 ? status : kBandNoMemory;
  }
  if (W <= kBandNarrowest) return BandSolvNarrow(w, n, x, b, A, L.get(), y.get());
  const int status = BandCholForwardOn(path, w, n, L.get(), A, b, y.get());
  if (status != 0) return status;
  BandBackSubst(w, n, x, y.get(), L.get());
  return 0;
}

// Solves on the fastest path of this processor; narrow bands, whose sums are chains of
// dependent scalar operations, do not ask. Returns 0, -4 or -21.
int BandSolv(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A) {
  const std::int64_t W = w < n ? w : n;
  return BandSolvOn(W > kBandNarrowest ? BestVecPath() : VecPath::kBase, w, n, x, b, A);
}

}  // namespace kervel
