#include "literal_band.h"

#include <cmath>

namespace kvtest {

// Row r: the pivot d = A(r,r) - L(r,r-1)^2 - ... - L(r,r-K)^2, K = min(r, w-1); then for
// l = 1 .. min(n-r, w)-1, L(r+l,r) = (A(r,r+l) - sum_j L(r+l,r-j) L(r,r-j)) / L(r,r) over
// j = 1 .. min(r, w-l-1), every sum in order of increasing j.
int LiteralBandChol(std::int64_t w, std::int64_t n, double* L, const double* A,
                    std::int64_t* failed_row) {
  for (std::int64_t r = 0; r < n; ++r) {
    const std::int64_t K = r < w - 1 ? r : w - 1;
    double d = A[r * w];
    for (std::int64_t k = 1; k <= K; ++k) d = d - L[r * w + k] * L[r * w + k];
    if (!(d > 0.0)) {
      *failed_row = r;
      return -21;
    }
    L[r * w] = std::sqrt(d);
    const std::int64_t below = (n - r < w ? n - r : w) - 1;
    for (std::int64_t l = 1; l <= below; ++l) {
      const std::int64_t J = r < w - l - 1 ? r : w - l - 1;
      double s = A[r * w + l];
      for (std::int64_t j = 1; j <= J; ++j) s = s - L[(r + l) * w + l + j] * L[r * w + j];
      L[(r + l) * w + l] = s / L[r * w];
    }
  }
  *failed_row = -1;
  return 0;
}

// y(i) = (b(i) - sum_j L(i,i-j) y(i-j)) / L(i,i), j = 1 .. min(i, w-1); then
// x(i) = (y(i) - sum_k L(i+k,i) x(i+k)) / L(i,i), k = 1 .. min(n-1-i, w-1), both in increasing
// order of the distance.
void LiteralBandSubst(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L,
                      double* y) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t J = i < w - 1 ? i : w - 1;
    double t = b[i];
    for (std::int64_t j = 1; j <= J; ++j) t = t - L[i * w + j] * y[i - j];
    y[i] = t / L[i * w];
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t K = n - 1 - i < w - 1 ? n - 1 - i : w - 1;
    double t = y[i];
    for (std::int64_t k = 1; k <= K; ++k) t = t - L[(i + k) * w + k] * x[i + k];
    x[i] = t / L[i * w];
  }
}

}  // namespace kvtest
