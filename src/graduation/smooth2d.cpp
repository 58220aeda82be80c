#include "band/band.h"
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace kervel {

bool Smooth2DReadsArrays(std::int32_t row, std::int32_t col, std::int32_t horder,
                         std::int32_t vorder) {
  if (TableTransposed(row, col)) return static_cast<std::int64_t>(row) * col > 0;
  return ShapeCheck(kTable, row, col, horder, vorder) == KV_OK;
}

// The penalty of the table through PenTableBand, the assembler that the statistics share, with
// the fit weights on its diagonal for l = 0; for l != 0 the blend of the fit weights and the
// standard table's added to it afterwards, ((1-l) weight + l stdwt) + d. A must be zero-filled.
// Out of line, so that every caller runs the same instructions.
__attribute__((noinline)) void Smooth2DBand(std::int32_t row, std::int32_t col, std::int32_t horder,
                                            std::int32_t vorder, double h, double v, double hrate,
                                            double vrate, double l, const double* weight,
                                            const double* stdwt, std::int64_t w, double* V,
                                            double* A) {
  const TablePenalty p{row, col, horder, vorder, h, v, hrate, vrate};
  PenTableBand(p, l == 0.0 ? weight : nullptr, w, V, A);
  if (l == 0.0) return;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  for (std::int64_t j = 0; j < n; ++j) {
    double& d = A[j * w];
    d = ((1.0 - l) * weight[j] + l * stdwt[j]) + d;
  }
}

// b = raw weight, or (1-l) (raw weight) + l (stdval stdwt), element by element. Out of line, so
// that every caller runs the same instructions (where two NaNs meet in the sum, the one that
// survives is the instructions' choice).
__attribute__((noinline)) void Smooth2DRhs(std::int64_t n, double l, const double* raw,
                                           const double* weight, const double* stdwt,
                                           const double* stdval, double* b) {
  if (l == 0.0) {
    for (std::int64_t j = 0; j < n; ++j) b[j] = raw[j] * weight[j];
  } else {
    for (std::int64_t j = 0; j < n; ++j)
      b[j] = (1.0 - l) * (raw[j] * weight[j]) + l * (stdval[j] * stdwt[j]);
  }
}

// The fit, standard-table, horizontal and vertical sums, each from +0.0 in its own order (the
// vertical one over the columns of grad, turned into `turned`), and the criterion. Out of line,
// so that every caller runs the same instructions (where two NaNs meet in a sum, the one that
// survives is the instructions' choice).
__attribute__((noinline)) void Smooth2DMeasure(std::int32_t row, std::int32_t col,
                                               std::int32_t horder, std::int32_t vorder, double h,
                                               double v, double hrate, double vrate, double l,
                                               const double* raw, const double* weight,
                                               const double* grad, const double* stdwt,
                                               const double* stdval, double* turned, double* stat) {
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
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
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) turned[c * row + r] = grad[r * col + c];
  double Sv = 0.0;
  for (std::int64_t c = 0; c < col; ++c) Sv = SmoothMeas(vorder, row, vrate, turned + c * row) + Sv;

  stat[0] = ((h * Sh + F) + v * Sv) + l * T;
  stat[1] = F;
  stat[2] = Sh;
  stat[3] = Sv;
  stat[4] = T;
}

// Validates in the fixed order (GraduationCheck), then assembles one band of width
// col*vorder + 1 over all row*col unknowns (Smooth2DBand) and the right-hand side (Smooth2DRhs),
// solves in place, the forward substitution in the factorisation's sweep, and measures
// (Smooth2DMeasure). The factorisation shares its columns among up to `threads` threads
// (BandSolvInPlaceTeam), with the same doubles whatever their number. Every count that involves
// row*col is formed in 64 bits and every byte size is checked, so no request is ever made of a
// wrapped size.
int Smooth2D(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder, double h,
             double v, double hrate, double vrate, double l, const double* raw,
             const double* weight, double* grad, double* stat, const double* stdwt,
             const double* stdval, int threads) {
  const int checked = GraduationCheck(kTable, row, col, horder, vorder, h, v, l, weight, stdwt);
  if (checked != KV_OK) return checked;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;  // at least 9 from here on

  const std::int64_t w = static_cast<std::int64_t>(col) * vorder + 1;
  Scratch<double> band(w, n, true);
  if (!band) return KV_NO_MEMORY_BAND2;
  Scratch<double> rhs(n, true);
  if (!rhs) return KV_NO_MEMORY_RHS2;
  // The factorisation writes every place of the band, the substitutions all of the right-hand
  // side.
  band.WillWriteAll();
  rhs.WillWriteAll();
  double* A = band.get();
  double* b = rhs.get();

  // The vertical band of one column is formed in a block of its own.
  {
    Scratch<double> vband(row, vorder + 1, true);
    if (!vband) return KV_NO_MEMORY_VBAND;
    Smooth2DBand(row, col, horder, vorder, h, v, hrate, vrate, l, weight, stdwt, w, vband.get(), A);
  }
  Smooth2DRhs(n, l, raw, weight, stdwt, stdval, b);

  // The band and the right-hand side are the call's own: factored (by a team of threads when
  // asked for and the band is wide enough) and substituted in place.
  const int status = BandSolvInPlaceTeam(threads, w, n, grad, b, A);
  if (status != 0) return status;

  // The right-hand side is done with: it takes the columns of grad.
  Smooth2DMeasure(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stdwt, stdval,
                  b, stat);
  return 0;
}

}  // namespace kervel
