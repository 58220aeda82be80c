#include "graduation/penalty.h"
#include "statistics/statistics.h"

namespace kervel {

// Zeros, then the horizontal penalty of every table row, the vertical penalty at the multiples of
// col, then the weights added to the diagonal: the same operations, in the same order, as the
// one- and two-dimensional graduation cores with l = 0, so that the band holds the same doubles.
void StatBand(const StatShape& s, double h, double v, const double* wt, double* A) {
  const std::int64_t W = s.w, col = s.col;
  for (std::int64_t k = 0; k < s.n * W; ++k) A[k] = 0.0;
  double block[kPenaltyBlockSize];
  const int m = PenBlock(s.horder, col, h, s.hrate, block);
  for (std::int64_t r = 0; r < s.row; ++r)
    PenBand(s.horder, m, s.horder + 1, col, W, block, A + r * col * W);
  if (s.vorder > 0) {
    const int vw = s.vorder + 1;
    const int mv = PenBlock(s.vorder, s.row, v, s.vrate, block);
    // Row r of the vertical band: block row r at the top, the interior row, the bottom rows.
    for (std::int64_t r = 0; r < s.row; ++r) {
      std::int64_t src;
      if (mv == s.row || r < s.vorder)
        src = r;
      else if (r <= s.row - s.vorder - 1)
        src = s.vorder;
      else
        src = r - (s.row - 2 * s.vorder - 1);
      const double* vr = block + src * vw;
      for (std::int64_t c = 0; c < col; ++c) {
        double& d = A[(r * col + c) * W];
        d = d + vr[0];
      }
      for (int k = 1; k <= s.vorder; ++k)
        for (std::int64_t c = 0; c < col; ++c) A[(r * col + c) * W + k * col] = vr[k];
    }
  }
  for (std::int64_t j = 0; j < s.n; ++j) {
    double& d = A[j * W];
    d = d + wt[j];
  }
}

// Along each row by SmoothMeas, rows added in order; down each column the same sums with a
// stride of col, columns added in order.
void StatSmooth(const StatShape& s, const double* g, double* sh, double* sv) {
  double a = 0.0;
  for (std::int64_t r = 0; r < s.row; ++r)
    a = a + SmoothMeas(s.horder, s.col, s.hrate, g + r * s.col);
  *sh = a;
  double b = 0.0;
  if (s.vorder > 0) {
    double c[5];
    ModCoef(s.vorder, s.vrate, c);
    for (std::int64_t col = 0; col < s.col; ++col) {
      double t = 0.0;
      for (std::int64_t i = 0; i + s.vorder < s.row; ++i) {
        double d = 0.0;
        for (int k = 0; k <= s.vorder; ++k) d += c[k] * g[(i + k) * s.col + col];
        t += d * d;
      }
      b = b + t;
    }
  }
  *sv = b;
}

}  // namespace kervel
