#include <cmath>

#include "band/band.h"

namespace kervel {

// Factors A = L*L^T row by row. Every sum starts from the entry of A and subtracts one product
// at a time in order of increasing distance from the diagonal; each entry of L is rounded to a
// double when stored and later read back as stored. Returns 0 or -21.
int BandChol(std::int64_t w, std::int64_t n, double* L, const double* A) {
  for (std::int64_t r = 0; r < n; ++r) {
    const double* arow = A + r * w;
    double* lrow = L + r * w;  // lrow[k] = L(r, r-k)
    const std::int64_t K = r < w - 1 ? r : w - 1;
    double d = arow[0];
    for (std::int64_t k = 1; k <= K; ++k) d -= lrow[k] * lrow[k];
    // A zero pivot would give an infinite or NaN solution, not a factor: refuse it too.
    if (!(d > 0.0)) return kBandNotPositiveDefinite;
    lrow[0] = std::sqrt(d);
    const std::int64_t below = (n - r < w ? n - r : w) - 1;
    for (std::int64_t l = 1; l <= below; ++l) {
      const double* lnext = L + (r + l) * w;  // lnext[l + j] = L(r+l, r-j)
      const std::int64_t J = r < w - l - 1 ? r : w - l - 1;
      double s = arow[l];
      for (std::int64_t j = 1; j <= J; ++j) s -= lnext[l + j] * lrow[j];
      L[(r + l) * w + l] = s / lrow[0];
    }
  }
  return 0;
}

}  // namespace kervel
