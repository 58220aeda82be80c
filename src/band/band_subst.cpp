#include "band/band.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// Forward and back substitution with the column-held factor (stride W). Each sum starts from
// b(i) or y(i) and subtracts products in order of increasing distance from the diagonal, then
// divides by the stored diagonal. kW, when not 0, is W known at compile time. The two sums are
// chains of dependent subtractions, so they stay scalar.
template <int kW>
inline __attribute__((always_inline)) void Substitute(std::int64_t W, std::int64_t n, double* x,
                                                      const double* b, const double* L, double* y) {
  if (kW != 0) W = kW;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t J = i < W - 1 ? i : W - 1;
    double t = b[i];
    if (kW != 0 && J == W - 1) {
      for (std::int64_t j = 1; j < kW; ++j) t -= L[(i - j) * W + j] * y[i - j];
    } else {
      for (std::int64_t j = 1; j <= J; ++j) t -= L[(i - j) * W + j] * y[i - j];
    }
    y[i] = t / L[i * W];
  }
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t K = n - 1 - i < W - 1 ? n - 1 - i : W - 1;
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    double t = y[i];
    if (kW != 0 && K == W - 1) {
      for (std::int64_t k = 1; k < kW; ++k) t -= col[k] * x[i + k];
    } else {
      for (std::int64_t k = 1; k <= K; ++k) t -= col[k] * x[i + k];
    }
    x[i] = t / col[0];
  }
}

}  // namespace

// Back substitution alone, L^T*x = y, with the column-held factor: each sum starts from y(i) and
// subtracts L(i+k,i)*x(i+k) in order of increasing k, then divides by L(i,i).
void BandBackSubst(std::int64_t w, std::int64_t n, double* x, const double* y, const double* L) {
  const std::int64_t W = w < n ? w : n;
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const std::int64_t K = n - 1 - i < W - 1 ? n - 1 - i : W - 1;
    const double* col = L + i * W;  // col[k] = L(i+k, i)
    double t = y[i];
    for (std::int64_t k = 1; k <= K; ++k) t -= col[k] * x[i + k];
    x[i] = t / col[0];
  }
}

// Solves L*y = b into scratch y, then L^T*x = y into x. Returns 0, or -4 without writing x.
int BandSubst(std::int64_t w, std::int64_t n, double* x, const double* b, const double* L) {
  Scratch<double> y(n, false);
  if (!y) return kBandNoMemory;
  const std::int64_t W = w < n ? w : n;
  switch (W) {
    case 2:
      Substitute<2>(W, n, x, b, L, y.get());
      break;
    case 3:
      Substitute<3>(W, n, x, b, L, y.get());
      break;
    case 4:
      Substitute<4>(W, n, x, b, L, y.get());
      break;
    case 5:
      Substitute<5>(W, n, x, b, L, y.get());
      break;
    default:
      Substitute<0>(W, n, x, b, L, y.get());
  }
  return 0;
}

}  // namespace kervel
