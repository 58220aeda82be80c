#include "graduation/penalty.h"
#include "kervel.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

// Calls visit(i, k, a) for every entry a = (h Ph)(i, i+k), k = 0..horder, of the upper band of
// the horizontal penalty of the table (when `vertical` is false) or a = (v Pv)(i, i+k*col),
// k = 0..vorder, of the vertical one, every table row (column) from the penalty block.
template <typename Visit>
void ForEachPenaltyEntry(const StatShape& s, double h, double v, bool vertical, Visit visit) {
  double block[kPenaltyBlockSize];
  const int order = vertical ? s.vorder : s.horder;
  const std::int64_t len = vertical ? s.row : s.col;    // values along the direction
  const std::int64_t lines = vertical ? s.col : s.row;  // lines of the table in that direction
  const std::int64_t along = vertical ? s.col : 1;      // index step along a line
  const std::int64_t across = vertical ? 1 : s.col;     // index step from line to line
  const int m = PenBlock(order, len, vertical ? v : h, vertical ? s.vrate : s.hrate, block);
  for (std::int64_t t = 0; t < len; ++t) {
    const double* row = block + PenBandSource(order, m, len, t) * (order + 1);
    for (int k = 0; k <= order && t + k < len; ++k)
      for (std::int64_t line = 0; line < lines; ++line)
        visit(line * across + t * along, k * along, row[k]);
  }
}

// tr(A^-1 S) for the penalty S of one direction, from the selected inverse in ws.L (place l of
// column c holds Z(c+l, c)): the sum over the band of Z(i, i+k) S(i, i+k), off the diagonal twice.
double TraceWith(const StatShape& s, double h, double v, bool vertical, const StatWork& ws) {
  double t = 0.0;
  ForEachPenaltyEntry(s, h, v, vertical, [&](std::int64_t i, std::int64_t k, double a) {
    const double z = ws.L[i * s.w + k];
    t = t + (k == 0 ? a * z : 2.0 * (a * z));
  });
  return t;
}

// out = S g for the penalty S of one direction.
void PenaltyTimes(const StatShape& s, double h, double v, bool vertical, const double* g,
                  double* out) {
  for (std::int64_t j = 0; j < s.n; ++j) out[j] = 0.0;
  ForEachPenaltyEntry(s, h, v, vertical, [&](std::int64_t i, std::int64_t k, double a) {
    out[i] = out[i] + a * g[i + k];
    if (k != 0) out[i + k] = out[i + k] + a * g[i];
  });
}

// Solves L L^T x = b in place for the band factor L of ws.L (n columns of w places): the forward
// substitution column by column, then the back substitution row by row.
void SolveInPlace(const StatShape& s, const double* L, double* b) {
  const std::int64_t n = s.n, w = s.w;
  for (std::int64_t c = 0; c < n; ++c) {
    const double* col = L + c * w;
    const double y = b[c] / col[0];
    b[c] = y;
    for (std::int64_t p = 1; p < w && c + p < n; ++p) b[c + p] = b[c + p] - col[p] * y;
  }
  for (std::int64_t c = n - 1; c >= 0; --c) {
    const double* col = L + c * w;
    double t = b[c];
    for (std::int64_t p = 1; p < w && c + p < n; ++p) t = t - col[p] * b[c + p];
    b[c] = t / col[0];
  }
}

}  // namespace

// With phi the dispersion (given; estimated as (fit + pen)/(m - q), as REML profiles it; Poisson
// 1), T = tr(A^-1 S) and Q the derivative of log|h Ph + v Pv|+ for the penalty S of each
// direction (Q_v = n - q - Q_h, the pseudo-determinant being homogeneous of degree n - q), the
// derivative of REML with respect to log h is
//   (h Sh / phi + T_h - Q_h) / 2   (Gaussian: the fit and penalty are stationary in the fit),
//   (h Sh + T_h - Q_h + sum_j Z(j,j) mu_j t_j) / 2   (Poisson, at the IRLS fit),
// with t = -A^-1 (h Ph g), the move of the log-rates g, through the means mu in log det A; the same
// for v. Times ln 10 for log10 h.
int StatRemlSlope(const StatShape& s, const StatData& d, double h, double v, StatWork& ws,
                  StatPieces* p, double* g) {
  const bool two = s.vorder > 0;
  const bool poisson = d.family == kPoisson;
  if (poisson) {
    // Before the factor turns into the inverse: the moves of the log-rates, in ws.b and ws.y.
    PenaltyTimes(s, h, v, false, ws.g, ws.b);
    SolveInPlace(s, ws.L, ws.b);
    if (two) {
      PenaltyTimes(s, h, v, true, ws.g, ws.y);
      SolveInPlace(s, ws.L, ws.y);
    }
  }
  StatInverse(s, d, ws, p);
  double phi = 1.0;
  if (!poisson) phi = d.disp > 0.0 ? d.disp : (p->fit + (h * p->sh + v * p->sv)) / (d.m - s.q);
  const double qh = two ? p->qh : static_cast<double>(s.col - s.horder);
  const double qv = static_cast<double>(s.n - s.q) - qh;
  double mh = 0.0, mv = 0.0;
  if (poisson)
    for (std::int64_t j = 0; j < s.n; ++j) {
      const double zm = ws.L[j * s.w] * ws.mu[j];
      mh = mh - zm * ws.b[j];
      if (two) mv = mv - zm * ws.y[j];
    }
  const double th = TraceWith(s, h, v, false, ws);
  g[0] = 0.5 * kLn10 * (((h * p->sh / phi + th) - qh) + mh);
  g[1] = 0.0;
  if (two) {
    const double tv = TraceWith(s, h, v, true, ws);
    g[1] = 0.5 * kLn10 * (((v * p->sv / phi + tv) - qv) + mv);
  }
  return 0;
}

}  // namespace kervel
