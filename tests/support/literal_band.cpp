#include "literal_band.h"

#include <cmath>
#include <vector>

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
void LiteralBandBackSub(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L,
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

// The lanes of the dot product are named by their place in a chunk of sixteen.
void LiteralBandSelInv(std::int64_t w, std::int64_t n, double* L, double* R) {
  const std::int64_t W = w < n ? w : n;
  // Z(a, b) for a >= b, inside the band, in the places of L.
  auto z = [&](std::int64_t a, std::int64_t b) -> double& {
    return a >= b ? L[b * W + (a - b)] : L[a * W + (b - a)];
  };
  std::vector<double> u(W), t(W);
  for (std::int64_t j = n - 1; j >= 0; --j) {
    const std::int64_t m = W < n - j ? W : n - j;
    const double d = L[j * W];
    for (std::int64_t l = 1; l < m; ++l) u[l] = L[j * W + l];
    for (std::int64_t l = 1; l < m; ++l) {
      double s = 0.0;
      for (std::int64_t k = 1; k < m; ++k) s = s + z(j + l, j + k) * u[k];
      t[l] = -s / d;
    }
    const std::int64_t len = m - 1;
    double lane[16] = {};
    std::int64_t p = 0;
    for (; p + 16 <= len; p += 16)
      for (int q = 0; q < 16; ++q) lane[q] = lane[q] + u[1 + p + q] * t[1 + p + q];
    for (; p + 4 <= len; p += 4)
      for (int q = 0; q < 4; ++q) lane[q] = lane[q] + u[1 + p + q] * t[1 + p + q];
    double four[4];
    for (int q = 0; q < 4; ++q) four[q] = (lane[q] + lane[4 + q]) + (lane[8 + q] + lane[12 + q]);
    double s = (four[0] + four[1]) + (four[2] + four[3]);
    for (; p < len; ++p) s = s + u[1 + p] * t[1 + p];
    L[j * W] = (1.0 / d - s) / d;
    for (std::int64_t l = 1; l < m; ++l) L[j * W + l] = t[l];
    for (std::int64_t l = 0; l < m; ++l) R[(j + l) * W + (W - 1 - l)] = L[j * W + l];
  }
}

}  // namespace kvtest
