#include <cmath>

#include "graduation/penalty.h"
#include "platform/scratch.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr double kLog10Of4 = 0.6020599913279624;
constexpr double kLog10OfPi = 0.4971498726941339;

double Log10(double x) {
  return Ln(x) / kLn10;
}
double Pow10(double x) {
  return Exp(x * kLn10);
}

// Writes the row x col table `from` into `to` as the col x row table of its columns.
void Transpose(std::int64_t row, std::int64_t col, const double* from, double* to) {
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) to[c * row + r] = from[r * col + c];
}

// The default range of log10 of a factor for a direction of N values and order z, with s the
// mean weight of the observed positions (Poisson: the mean deaths): from s 10^-2 / 4^z, where
// even the roughest pattern is barely smoothed, to s 10^2 (N/pi)^(2z), where the smoothest
// pattern that is not a polynomial of degree < z is smoothed away.
void DefaultRange(double s, std::int64_t N, int z, double* lo, double* hi) {
  const double ls = Log10(s);
  *lo = (ls - 2.0) - z * kLog10Of4;
  *hi = (ls + 2.0) + 2.0 * z * (Log10(static_cast<double>(N)) - kLog10OfPi);
}

// A caller's range [lo, hi] of a factor: 0 < lo <= hi < inf, NaN refused.
bool RangeValid(double lo, double hi) {
  return lo > 0.0 && hi >= lo && hi <= 1.7976931348623157e308;
}

// Chooses or takes the factors, graduates at them and writes the outputs in the caller's
// orientation, with the scratch of ws in place. Returns 0 or the status of the fit.
int Compute(const StatShape& s, int dims, int family, int crit, double* h, double* v, double disp,
            const double* range, const double* sy, const double* swt, double m, double total,
            double sum_log_wt, StatWork& ws, double* grad, double* se, double* dinv, double* stat) {
  const bool flip = s.flip;
  const std::int64_t n = s.n;
  StatData d{family, sy, swt, m, sum_log_wt, family == kGaussian ? disp : 0.0};
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
  int bound = 0, evals = 0;
  double fh, fv = 0.0;
  if (crit == 0) {
    fh = flip ? *v : *h;
    if (dims == 2) fv = flip ? *h : *v;
  } else {
    const double scale = total > 0.0 ? total / m : 1.0;
    if (range != nullptr) {
      const int ih = flip ? 2 : 0, iv = flip ? 0 : 2;
      lo[0] = Log10(range[ih]);
      hi[0] = Log10(range[ih + 1]);
      if (dims == 2) {
        lo[1] = Log10(range[iv]);
        hi[1] = Log10(range[iv + 1]);
      }
    } else {
      DefaultRange(scale, s.col, s.horder, &lo[0], &hi[0]);
      if (dims == 2) DefaultRange(scale, s.row, s.vorder, &lo[1], &hi[1]);
    }
    double x[2];
    const int status = StatChoose(s, d, crit, lo, hi, ws, x, &bound, &evals);
    if (status != 0) return status;
    fh = Pow10(x[0]);
    if (dims == 2) fv = Pow10(x[1]);
  }

  StatPieces p;
  const int status = StatFitAt(s, d, fh, fv, true, false, ws, &p);
  if (status != 0) return status;
  ++evals;
  double c[4];
  const double dispersion = StatCriteria(s, d, fh, fv, p, c);

  // Outputs, in the caller's orientation.
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t k = flip ? (j % s.col) * s.row + j / s.col : j;
    const double z = ws.L[j * s.w];
    grad[k] = ws.x[j];
    if (dinv != nullptr) dinv[k] = z;
    if (se != nullptr) se[k] = std::sqrt(dispersion * z);
  }
  for (int i = 0; i < kStatSize; ++i) stat[i] = 0.0;
  stat[kStReml] = c[0];
  stat[kStGcv] = c[1];
  stat[kStAic] = c[2];
  stat[kStBic] = c[3];
  stat[kStEdf] = p.edf;
  stat[kStFit] = p.fit;
  stat[flip ? kStSmoothV : kStSmoothH] = p.sh;
  stat[flip ? kStSmoothH : kStSmoothV] = p.sv;
  stat[kStLogDetA] = p.logdet_a;
  stat[kStLogDetPen] = p.logdet_pen;
  stat[kStDispersion] = dispersion;
  stat[kStObservations] = m;
  stat[flip ? kStV : kStH] = fh;
  if (dims == 2) stat[flip ? kStH : kStV] = fv;
  if (flip) bound = ((bound & 3) << 2) | ((bound >> 2) & 3);
  stat[kStAtBound] = bound;
  stat[kStEvaluations] = evals;
  stat[kStIterations] = p.iterations;
  if (crit != 0) {
    stat[flip ? kStVLow : kStHLow] = Pow10(lo[0]);
    stat[flip ? kStVHigh : kStHHigh] = Pow10(hi[0]);
    if (dims == 2) {
      stat[flip ? kStHLow : kStVLow] = Pow10(lo[1]);
      stat[flip ? kStHHigh : kStVHigh] = Pow10(hi[1]);
    }
  }
  *h = stat[kStH];
  if (dims == 2) *v = stat[kStV];
  return 0;
}

// Obtains the band, its factor, the vectors and the penalty's determinant data, then computes.
int RunOriented(const StatShape& s, int dims, int family, int crit, double* h, double* v,
                double disp, const double* range, const double* sy, const double* swt, double m,
                double total, double sum_log_wt, double* grad, double* se, double* dinv,
                double* stat) {
  const std::int64_t n = s.n;
  Scratch<double> band(n, s.w, true);
  if (!band) return -41;
  Scratch<double> factor(n, s.w, false);
  if (!factor) return -42;
  Scratch<double> vectors(5 * n + s.w, 1, false);
  if (!vectors) return -43;
  StatWork ws;
  ws.A = band.get();
  ws.L = factor.get();
  ws.b = vectors.get();
  ws.y = ws.b + n;
  ws.x = ws.y + n;
  ws.g = ws.x + n;
  ws.mu = ws.g + n;
  ws.u = ws.mu + n;
  ws.ldp = 0.0;
  ws.eh = nullptr;
  ws.pv = nullptr;
  const std::int64_t mh = s.col - s.horder;
  if (dims == 1) {
    {
      Scratch<double> pen(2 * mh, s.horder + 1, false);
      if (!pen) return -44;
      if (PenLogDet(s.horder, s.col, s.hrate, pen.get(), &ws.ldp) != 0) return -21;
    }
    return Compute(s, dims, family, crit, h, v, disp, range, sy, swt, m, total, sum_log_wt, ws,
                   grad, se, dinv, stat);
  }
  // The rows of Dh and its eigenvalues (the shorter side), then three double-double bands of
  // the longer side: Dv^T Dv, and the shifted band with its factor for each evaluation.
  const std::int64_t rows = s.col * mh, bands = 6 * s.row * (s.vorder + 1);
  Scratch<double> eig(rows + mh + bands, 1, false);
  if (!eig) return -44;
  double* e = eig.get();
  PenEigen(s.horder, s.col, s.hrate, e, e + rows);
  ws.eh = e + rows;
  ws.pv = e + rows + mh;
  if (PenLogDet(s.vorder, s.row, s.vrate, ws.pv, &ws.ldp) != 0) return -21;
  PenGramDD(s.vorder, s.row, s.vrate, ws.pv);
  return Compute(s, dims, family, crit, h, v, disp, range, sy, swt, m, total, sum_log_wt, ws, grad,
                 se, dinv, stat);
}

}  // namespace

// Validation first (nothing is obtained before it), in the order: sizes (11), orders (12),
// criterion (17), weights or exposures (13), deaths (21), factors when they are given (14),
// dispersion (18), range when the factors are chosen (20), observed positions (19). Then the
// transposed copies of the inputs (-45) for a table with fewer rows than columns, the band
// (-41), its factor (-42), the vectors (-43) and the penalty's determinant data (-44).
int StatRun(int dims, int family, std::int32_t row, std::int32_t col, std::int32_t horder,
            std::int32_t vorder, std::int32_t crit, double* h, double* v, double hrate,
            double vrate, double disp, const double* range, const double* y, const double* wt,
            double* grad, double* se, double* dinv, double* stat) {
  if (static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1) return 11;
  if (dims == 2 && static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1)
    return 11;
  if (horder < 1 || horder > kMaxOrder) return 12;
  if (dims == 2 && (vorder < 1 || vorder > kMaxOrder)) return 12;
  if (crit < 0 || crit > 4) return 17;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  for (std::int64_t j = 0; j < n; ++j)
    if (wt[j] < 0.0) return 13;
  if (family == kPoisson)
    for (std::int64_t j = 0; j < n; ++j)
      if (wt[j] > 0.0 && y[j] < 0.0) return 21;
  if (crit == 0) {
    if (*h <= 0.0) return 14;
    if (dims == 2 && *v <= 0.0) return 14;
  }
  if (disp < 0.0) return 18;
  if (crit != 0 && range != nullptr) {
    if (!RangeValid(range[0], range[1])) return 20;
    if (dims == 2 && !RangeValid(range[2], range[3])) return 20;
  }
  double m = 0.0, total = 0.0, sum_log_wt = 0.0;
  for (std::int64_t j = 0; j < n; ++j)
    if (wt[j] > 0.0) {
      m = m + 1.0;
      total = total + (family == kPoisson ? y[j] : wt[j]);
      if (family == kGaussian) sum_log_wt = sum_log_wt + Ln(wt[j]);
    }
  const int q = dims == 2 ? horder * vorder : horder;
  if (!(m > q)) return 19;

  // The orientation of the band: a table with fewer rows than columns is transposed, every
  // per-direction argument exchanged.
  const bool flip = dims == 2 && row < col;
  StatShape s;
  s.row = flip ? col : row;
  s.col = flip ? row : col;
  s.horder = flip ? vorder : horder;
  s.vorder = dims == 2 ? (flip ? horder : vorder) : 0;
  s.hrate = flip ? vrate : hrate;
  s.vrate = dims == 2 ? (flip ? hrate : vrate) : 0.0;
  s.n = n;
  s.w = dims == 2 ? s.col * s.vorder + 1 : s.horder + 1;
  s.q = q;
  s.flip = flip;

  if (!flip)
    return RunOriented(s, dims, family, crit, h, v, disp, range, y, wt, m, total, sum_log_wt, grad,
                       se, dinv, stat);
  Scratch<double> copies(n, 2, false);
  if (!copies) return -45;
  Transpose(row, col, y, copies.get());
  Transpose(row, col, wt, copies.get() + n);
  return RunOriented(s, dims, family, crit, h, v, disp, range, copies.get(), copies.get() + n, m,
                     total, sum_log_wt, grad, se, dinv, stat);
}

}  // namespace kervel
