#include <cmath>

#include "band/band.h"
#include "band/band_kernel.h"

namespace kervel {
namespace {

// Factor and forward substitution in one sweep over the columns of a band of width kW (2..5),
// and then the back substitution. The interior columns keep the last kW-1 columns of the factor
// and of y in registers, so that each dependent value travels from one operation to the next
// without a round trip through memory. Every sum is that of BandChol and BandSubst, term for
// term. Returns 0 with x written, or -21 (x unchanged).
template <int kW>
int SolveNarrow(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A,
                double* L, double* y) {
  constexpr std::int64_t W = kW;
  std::int64_t c = 0;
  const std::int64_t head = n < W - 1 ? n : W - 1;
  for (; c < head; ++c) {
    if (band_kernel::FactorColumns<0>(w, n, W, c, c + 1, L, A) != 0)
      return kBandNotPositiveDefinite;
    y[c] = band_kernel::ForwardRow(W, c, L, b, y);
  }
  if (n - c >= W) {
    double P[kW - 1][kW];  // P[j-1][l] = L(c-j+l, c-j), the previous columns
    double Y[kW - 1];      // Y[j-1] = y(c-j)
    for (int j = 1; j < kW; ++j) {
      for (int l = 0; l < kW; ++l) P[j - 1][l] = L[(c - j) * W + l];
      Y[j - 1] = y[c - j];
    }
    for (; c + W <= n; ++c) {
      double s[kW];
      for (int l = 0; l < kW; ++l) s[l] = A[c * w + l];
      for (int j = 1; j < kW; ++j) {
        const double f = P[j - 1][j];
        for (int l = 0; l + j < kW; ++l) s[l] -= P[j - 1][j + l] * f;
      }
      if (!(s[0] > 0.0)) return kBandNotPositiveDefinite;
      const double root = std::sqrt(s[0]);
      s[0] = root;
      for (int l = 1; l < kW; ++l) s[l] = s[l] / root;
      double t = b[c];
      for (int j = 1; j < kW; ++j) t -= P[j - 1][j] * Y[j - 1];
      const double yc = t / root;
      for (int l = 0; l < kW; ++l) L[c * W + l] = s[l];
      y[c] = yc;
      for (int j = kW - 2; j >= 1; --j) {
        for (int l = 0; l < kW; ++l) P[j][l] = P[j - 1][l];
        Y[j] = Y[j - 1];
      }
      for (int l = 0; l < kW; ++l) P[0][l] = s[l];
      Y[0] = yc;
    }
  }
  for (; c < n; ++c) {
    if (band_kernel::FactorColumns<0>(w, n, W, c, c + 1, L, A) != 0)
      return kBandNotPositiveDefinite;
    y[c] = band_kernel::ForwardRow(W, c, L, b, y);
  }

  // Back substitution: x(i) = (y(i) - L(i+1,i) x(i+1) - ... - L(i+K,i) x(i+K)) / L(i,i).
  std::int64_t i = n - 1;
  for (; i >= 0 && n - 1 - i < W - 1; --i) {
    const double* col = L + i * W;
    double t = y[i];
    for (std::int64_t k = 1; k <= n - 1 - i; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
  if (i >= 0) {
    double X[kW - 1];  // X[k-1] = x(i+k)
    for (int k = 1; k < kW; ++k) X[k - 1] = x[i + k];
    for (; i >= 0; --i) {
      const double* col = L + i * W;
      double t = y[i];
      for (int k = 1; k < kW; ++k) t -= col[k] * X[k - 1];
      const double xi = t / col[0];
      x[i] = xi;
      for (int k = kW - 2; k >= 1; --k) X[k] = X[k - 1];
      X[0] = xi;
    }
  }
  return 0;
}

}  // namespace

// Dispatches on the width; the caller guarantees 2 <= min(w, n) <= 5.
int BandSolvNarrow(std::int64_t w, std::int64_t n, double* x, const double* b, const double* A,
                   double* L, double* y) {
  switch (w < n ? w : n) {
    case 2:
      return SolveNarrow<2>(w, n, x, b, A, L, y);
    case 3:
      return SolveNarrow<3>(w, n, x, b, A, L, y);
    case 4:
      return SolveNarrow<4>(w, n, x, b, A, L, y);
    default:
      return SolveNarrow<5>(w, n, x, b, A, L, y);
  }
}

}  // namespace kervel
