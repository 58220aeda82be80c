#include "graduation/penalty.h"
#include "statistics/statistics.h"

namespace kervel {

// Zeros, then PenTableBand: the same operations, in the same order, as the one- and
// two-dimensional graduation cores with l = 0, so that the band holds the same doubles. In two
// dimensions the vertical band of one column is formed past the double-double band of Dv^T Dv,
// in the work of the determinant, which holds nothing between evaluations.
void StatBand(const StatShape& s, double h, double v, const double* wt, StatWork& ws) {
  for (std::int64_t k = 0; k < s.n * s.w; ++k) ws.A[k] = 0.0;
  double* V = s.vorder > 0 ? ws.pv + 2 * s.row * (s.vorder + 1) : nullptr;
  const TablePenalty p{s.row, s.col, s.horder, s.vorder, h, v, s.hrate, s.vrate};
  PenTableBand(p, wt, s.w, V, ws.A);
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
