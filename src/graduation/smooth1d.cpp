#include "band/band.h"
#include "band/band_narrow.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace kervel {

// The sizes before the range of the order; neither reads an array.
int Smooth1DShapeCheck(std::int32_t n, std::int32_t order) {
  // 2*order + 1 is formed in 64 bits, so a huge order asks for more elements than n can be.
  if (static_cast<std::int64_t>(n) < 2 * static_cast<std::int64_t>(order) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (order < 1 || order > kMaxOrder) return KV_BAD_ORDER;
  return 0;
}

// Validates the arguments of a one-dimensional graduation in the fixed order: sizes before the
// range of the order, then the weights, h and l (ordered comparisons, which a NaN passes).
// Returns 0 or the status of the first rejected argument (11..15).
int Smooth1DCheck(std::int32_t n, std::int32_t order, double h, double l, const double* weight) {
  const int shape = Smooth1DShapeCheck(n, order);
  if (shape != 0) return shape;
  for (std::int32_t i = 0; i < n; ++i)
    if (weight[i] < 0.0) return KV_NEGATIVE_WEIGHT;
  if (h <= 0.0) return KV_FACTOR_NOT_POSITIVE;
  if (l < 0.0) return KV_BAD_L;
  if (l > 1.0) return KV_BAD_L;
  return 0;
}

// Validates, then solves the penalty band with the fit weights on its diagonal, each row
// assembled in the solver's sweep, and measures. The statistics follow the order of
// operations of the criterion exactly.
int Smooth1D(std::int32_t n, std::int32_t order, double h, double rate, double l, const double* raw,
             const double* weight, double* grad, double* stat, const double* stdwt,
             const double* stdval) {
  const int checked = Smooth1DCheck(n, order, h, l, weight);
  if (checked != 0) return checked;
  const int w = order + 1;
  // Not cleared: the penalty assigns every place of every row.
  Scratch<double> band(n, w, false);
  if (!band) return KV_NO_MEMORY_BAND;
  Scratch<double> rhs(n, false);
  if (!rhs) return KV_NO_MEMORY_RHS;
  // The sweep writes every place of both.
  band.WillWriteAll();
  rhs.WillWriteAll();
  double* A = band.get();
  double* b = rhs.get();

  // Each row of the band, with the fit weights on its diagonal, and the right-hand side are
  // assembled in the solver's sweep just before the row becomes a column of the factor: the
  // band and the right-hand side are the call's own, factored and substituted in place.
  double block[kPenaltyBlockSize];
  const int m = PenBlock(order, n, h, rate, block);
  auto assemble = [&](std::int64_t i) {
    const double* from = block + PenBandSource(order, m, n, i) * w;
    double* row = A + i * w;
    for (int k = 0; k < w; ++k) row[k] = from[k];
    if (l == 0.0) {
      row[0] = row[0] + weight[i];
      b[i] = raw[i] * weight[i];
    } else {
      row[0] = ((1.0 - l) * weight[i] + l * stdwt[i]) + row[0];
      b[i] = (1.0 - l) * (raw[i] * weight[i]) + l * (stdval[i] * stdwt[i]);
    }
  };
  const int status = band_narrow::SolveAssembledInPlace(w, n, grad, b, A, assemble);
  if (status != 0) return status;

  Smooth1DMeasure(n, order, h, rate, l, raw, weight, grad, stdwt, stdval, stat);
  return 0;
}

}  // namespace kervel
