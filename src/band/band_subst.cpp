#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {

// Forward substitution L*y = b into scratch y, then back substitution L^T*x = y into x. Each sum
// starts from b(i) or y(i) and subtracts products in order of increasing distance from the
// diagonal, then divides by the stored diagonal of L. Returns 0, or -4 without writing x.
int BandSubst(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L) {
  Scratch<double> y(n, false);
  if (!y) return kBandNoMemory;
  double* yv = y.get();
  for (std::int64_t i = 0; i < n; ++i) {
    const double* lrow = L + i * w;  // lrow[j] = L(i, i-j)
    const std::int64_t J = i < w - 1 ? i : w - 1;
    double t = b[i];
    for (std::int64_t j = 1; j <= J; ++j) t -= lrow[j] * yv[i - j];
    yv[i] = t / lrow[0];
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t K = n - 1 - i < w - 1 ? n - 1 - i : w - 1;
    double t = yv[i];
    for (std::int64_t k = 1; k <= K; ++k) t -= L[(i + k) * w + k] * x[i + k];
    x[i] = t / L[i * w];
  }
  return 0;
}

}  // namespace kervel
