#include "band/band.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace kervel {

int Smooth2DShapeCheck(std::int32_t row, std::int32_t col, std::int32_t horder,
                       std::int32_t vorder) {
  // 2*order + 1 is formed in 64 bits, so a huge order asks for more elements than there can be.
  if (static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (horder < 1 || horder > kMaxOrder) return KV_BAD_ORDER;
  if (vorder < 1 || vorder > kMaxOrder) return KV_BAD_ORDER;
  return KV_OK;
}

bool Smooth2DReadsArrays(std::int32_t row, std::int32_t col, std::int32_t horder,
                         std::int32_t vorder) {
  if (row < col) return static_cast<std::int64_t>(row) * col > 0;
  return Smooth2DShapeCheck(row, col, horder, vorder) == KV_OK;
}

// Validates in the fixed order (sizes before the range of the orders; ordered comparisons, which
// a NaN passes), then assembles one band of width col*vorder + 1 over all row*col unknowns:
// the horizontal penalty of one table row, replicated down the table; the vertical penalty of
// one column, spread at the multiples of col; the fit weights on the diagonal. Solves and
// measures with the order of operations of the criterion. Every count that involves row*col is
// formed in 64 bits and every byte size is checked, so no request is ever made of a wrapped size.
int Smooth2D(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder, double h,
             double v, double hrate, double vrate, double l, const double* raw,
             const double* weight, double* grad, double* stat, const double* stdwt,
             const double* stdval) {
  const int shape = Smooth2DShapeCheck(row, col, horder, vorder);
  if (shape != KV_OK) return shape;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;  // at least 9 from here on
  for (std::int64_t j = 0; j < n; ++j)
    if (weight[j] < 0.0) return KV_NEGATIVE_WEIGHT;
  if (h <= 0.0) return KV_FACTOR_NOT_POSITIVE;
  if (v <= 0.0) return KV_FACTOR_NOT_POSITIVE;
  if (l < 0.0) return KV_BAD_L;
  if (l > 1.0) return KV_BAD_L;
  if (l != 0.0)
    for (std::int64_t j = 0; j < n; ++j)
      if (stdwt[j] < 0.0) return KV_NEGATIVE_STDWT;

  const std::int64_t width = static_cast<std::int64_t>(col) * vorder + 1;
  Scratch<double> band(width, n, true);
  if (!band) return KV_NO_MEMORY_BAND2;
  Scratch<double> rhs(n, true);
  if (!rhs) return KV_NO_MEMORY_RHS2;
  // The factorisation writes every place of the band, the substitutions all of the right-hand
  // side.
  band.WillWriteAll();
  rhs.WillWriteAll();
  double* A = band.get();
  double* b = rhs.get();

  // Horizontal penalty of table row 0, then the same places copied to every later table row.
  double block[kPenaltyBlockSize];
  const int m = PenBlock(horder, col, h, hrate, block);
  PenBand(horder, m, horder + 1, col, width, block, A);
  for (std::int64_t r = 1; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) {
      const double* from = A + c * width;
      double* to = A + (r * col + c) * width;
      for (int p = 0; p <= horder; ++p) to[p] = from[p];
    }

  // Vertical penalty of one column as a small band, spread at the multiples of col.
  const int vw = vorder + 1;
  const int mv = PenBlock(vorder, row, v, vrate, block);
  {
    Scratch<double> vband(row, vw, true);
    if (!vband) return KV_NO_MEMORY_VBAND;
    double* V = vband.get();
    PenBand(vorder, mv, vw, row, vw, block, V);
    for (std::int64_t r = 0; r < row; ++r) {
      const double* vr = V + r * vw;
      for (std::int64_t c = 0; c < col; ++c) {
        double& d = A[(r * col + c) * width];
        d = d + vr[0];
      }
      for (int k = 1; k <= vorder; ++k)
        for (std::int64_t c = 0; c < col; ++c) A[(r * col + c) * width + k * col] = vr[k];
    }
  }

  if (l == 0.0) {
    for (std::int64_t j = 0; j < n; ++j) {
      double& d = A[j * width];
      d = d + weight[j];
      b[j] = raw[j] * weight[j];
    }
  } else {
    for (std::int64_t j = 0; j < n; ++j) {
      double& d = A[j * width];
      d = ((1.0 - l) * weight[j] + l * stdwt[j]) + d;
      b[j] = (1.0 - l) * (raw[j] * weight[j]) + l * (stdval[j] * stdwt[j]);
    }
  }

  // The band and the right-hand side are the call's own: factored and substituted in place.
  const int status = BandSolvInPlace(width, n, grad, b, A);
  if (status != 0) return status;

  double F = 0.0;
  for (std::int64_t j = 0; j < n; ++j) {
    const double e = raw[j] - grad[j];
    F = F + e * e * weight[j];
  }
  double T = 0.0;
  if (l != 0.0)
    for (std::int64_t j = 0; j < n; ++j) {
      const double e = grad[j] - stdval[j];
      T = T + e * e * stdwt[j];
    }
  double Sh = 0.0;
  for (std::int64_t r = 0; r < row; ++r) Sh = SmoothMeas(horder, col, hrate, grad + r * col) + Sh;
  // The right-hand side is done with: it takes the columns of grad, each one contiguous.
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) b[c * row + r] = grad[r * col + c];
  double Sv = 0.0;
  for (std::int64_t c = 0; c < col; ++c) Sv = SmoothMeas(vorder, row, vrate, b + c * row) + Sv;

  stat[0] = ((h * Sh + F) + v * Sv) + l * T;
  stat[1] = F;
  stat[2] = Sh;
  stat[3] = Sv;
  stat[4] = T;
  return 0;
}

}  // namespace kervel
