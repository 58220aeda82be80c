#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {

// Obtains the factor's storage (n*w doubles, not cleared: every place read is written first),
// factors on the given path, and substitutes only after a successful factorisation. Returns 0,
// -4 or -21.
int BandSolvOn(VecPath path, std::int64_t w, std::int64_t n, double* x, const double* b,
               const double* A) {
  Scratch<double> L(n, w, false);
  if (!L) return kBandNoMemory;
  const int status = BandCholOn(path, w, n, L.get(), A);
  if (status != 0) return status;
  return BandSubst(w, n, x, b, L.get());
}

// Solves on the fastest path of this processor. Returns 0, -4 or -21.
int BandSolv(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A) {
  return BandSolvOn(BestVecPath(), w, n, x, b, A);
}

}  // namespace kervel
