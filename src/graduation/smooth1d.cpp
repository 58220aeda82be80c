#include "band/band.h"
#include "band/band_narrow.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {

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
    double diagonal;
    if (l == 0.0) {
      diagonal = from[0] + weight[i];
      b[i] = raw[i] * weight[i];
    } else {
      diagonal = ((1.0 - l) * weight[i] + l * stdwt[i]) + from[0];
      b[i] = (1.0 - l) * (raw[i] * weight[i]) + l * (stdval[i] * stdwt[i]);
    }
    // Stored two places at a time, as the sweep reads them back at once: a read of two places
    // that two separate stores wrote would wait for both to reach the cache.
    KERVEL_VEC_AT(Vec<2>::At, row) = Vec<2>::Lanes{diagonal, from[1]};
    for (int k = 2; k + 1 < w; k += 2)
      KERVEL_VEC_AT(Vec<2>::At, row + k) = Vec<2>::Lanes{from[k], from[k + 1]};
    if (w % 2 != 0) row[w - 1] = from[w - 1];
  };
  const int status = band_narrow::SolveAssembledInPlace(w, n, grad, b, A, assemble);
  if (status != 0) return status;

  Smooth1DMeasure(n, order, h, rate, l, raw, weight, grad, stdwt, stdval, stat);
  return 0;
}

}  // namespace kervel
