#include <cmath>

#include "graduation/penalty.h"
#include "kervel.h"
#include "platform/scratch.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr double kLog10Of4 = 0.6020599913279624;
constexpr double kLog10OfPi = 0.4971498726941339;
constexpr double kWidestDecade = 300.0;  // the default range stays within 10^-300 .. 10^300

constexpr double kSmallestFactor = 1e-300;  // the default range's factors lie in [1e-300, 1e300]
constexpr double kLargestFactor = 1e300;

// x, or the nearer of lo and hi when it lies outside [lo, hi].
double Clamp(double x, double lo, double hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// Writes the row x col table `from` into `to` as the col x row table of its columns.
void Transpose(std::int64_t row, std::int64_t col, const double* from, double* to) {
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) to[c * row + r] = from[r * col + c];
}

// The default range of log10 of a factor for a direction of N values and order z, with s the
// mean weight of the observed positions (Poisson: the mean deaths): from s 10^-2 / 4^z, where
// even the roughest pattern is barely smoothed, to s 10^2 (N/pi)^(2z), where the smoothest
// pattern that is not a polynomial of degree < z is smoothed away; both ends kept within
// [-300, 300], so that every factor of the range is a normal double whatever the weights.
void DefaultRange(double s, std::int64_t N, int z, double* lo, double* hi) {
  const double ls = Log10(s);
  *lo = (ls - 2.0) - z * kLog10Of4;
  *hi = (ls + 2.0) + 2.0 * z * (Log10(static_cast<double>(N)) - kLog10OfPi);
  if (*lo < -kWidestDecade) *lo = -kWidestDecade;
  if (*lo > kWidestDecade) *lo = kWidestDecade;
  if (*hi < *lo) *hi = *lo;
  if (*hi > kWidestDecade) *hi = kWidestDecade;
}

// Chooses or takes the factors, graduates at them and writes the outputs in the caller's
// orientation, with the scratch of ws in place. Returns 0 or the status of the fit.
int Compute(const StatShape& s, int dims, Family family, int crit, double* h, double* v,
            double disp, const double* range, const double* sy, const double* swt, double m,
            double scale, double sum_log_wt, StatWork& ws, double* grad, double* se, double* dinv,
            double* stat) {
  const bool flip = s.flip;
  const std::int64_t n = s.n;
  StatData d{family, sy, swt, m, sum_log_wt, family == kGaussian ? disp : 0.0};
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};    // log10 of the bounds, for the search
  double flo[2] = {0.0, 0.0}, fhi[2] = {0.0, 0.0};  // the bounds themselves
  int bound = 0, evals = 0;
  double fh, fv = 0.0;
  if (crit == 0) {
    fh = flip ? *v : *h;
    if (dims == 2) fv = flip ? *h : *v;
  } else {
    if (range != nullptr) {
      const int ih = flip ? 2 : 0, iv = flip ? 0 : 2;
      flo[0] = range[ih];
      fhi[0] = range[ih + 1];
      if (dims == 2) {
        flo[1] = range[iv];
        fhi[1] = range[iv + 1];
      }
      for (int k = 0; k < dims; ++k) {
        lo[k] = Log10(flo[k]);
        hi[k] = Log10(fhi[k]);
      }
    } else {
      DefaultRange(scale, s.col, s.horder, &lo[0], &hi[0]);
      if (dims == 2) DefaultRange(scale, s.row, s.vorder, &lo[1], &hi[1]);
      for (int k = 0; k < dims; ++k) {
        flo[k] = Clamp(Pow10(lo[k]), kSmallestFactor, kLargestFactor);
        fhi[k] = Clamp(Pow10(hi[k]), kSmallestFactor, kLargestFactor);
      }
    }
    double x[2];
    const int status = StatChoose(s, d, crit, lo, hi, ws, x, &bound, &evals);
    if (status != 0) return status;
    // 10^x rounds, and may fall an ulp outside a bound: the factor is kept within them.
    fh = Clamp(Pow10(x[0]), flo[0], fhi[0]);
    if (dims == 2) fv = Clamp(Pow10(x[1]), flo[1], fhi[1]);
  }

  StatPieces p;
  int status = StatFitAt(s, d, fh, fv, true, false, ws, &p);
  if (status != 0) return status;
  ++evals;
  double c[4];
  const double dispersion = StatCriteria(s, d, fh, fv, p, c);
  status = StatPiecesHold(s, d, p, c, dispersion, true);
  if (status == 0) status = StatValuesHold(s, ws, dispersion);
  if (status != 0) return status;

  // Outputs, in the caller's orientation.
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t k = flip ? (j % s.col) * s.row + j / s.col : j;
    const double z = ws.L[j * s.w];
    grad[k] = ws.x[j];
    if (dinv != nullptr) dinv[k] = z;
    if (se != nullptr) se[k] = StatStandardError(dispersion, z);
  }
  for (int i = 0; i < KV_STAT_SIZE; ++i) stat[i] = 0.0;
  stat[KV_STAT_REML] = c[0];
  stat[KV_STAT_GCV] = c[1];
  stat[KV_STAT_AIC] = c[2];
  stat[KV_STAT_BIC] = c[3];
  stat[KV_STAT_EDF] = p.edf;
  stat[KV_STAT_FIT] = p.fit;
  stat[flip ? KV_STAT_SMOOTH_V : KV_STAT_SMOOTH_H] = p.sh;
  stat[flip ? KV_STAT_SMOOTH_H : KV_STAT_SMOOTH_V] = p.sv;
  stat[KV_STAT_LOGDET_A] = p.logdet_a;
  stat[KV_STAT_LOGDET_PEN] = p.logdet_pen;
  stat[KV_STAT_DISPERSION] = dispersion;
  stat[KV_STAT_OBSERVATIONS] = m;
  stat[flip ? KV_STAT_V : KV_STAT_H] = fh;
  if (dims == 2) stat[flip ? KV_STAT_H : KV_STAT_V] = fv;
  if (flip) bound = ((bound & 3) << 2) | ((bound >> 2) & 3);
  stat[KV_STAT_AT_BOUND] = bound;
  stat[KV_STAT_EVALUATIONS] = evals;
  stat[KV_STAT_ITERATIONS] = p.iterations;
  if (crit != 0) {
    stat[flip ? KV_STAT_V_LOW : KV_STAT_H_LOW] = flo[0];
    stat[flip ? KV_STAT_V_HIGH : KV_STAT_H_HIGH] = fhi[0];
    if (dims == 2) {
      stat[flip ? KV_STAT_H_LOW : KV_STAT_V_LOW] = flo[1];
      stat[flip ? KV_STAT_H_HIGH : KV_STAT_V_HIGH] = fhi[1];
    }
  }
  *h = stat[KV_STAT_H];
  if (dims == 2) *v = stat[KV_STAT_V];
  return 0;
}

// Obtains the band, its factor, the vectors and the penalty's determinant data, then computes.
int RunOriented(const StatShape& s, int dims, Family family, int crit, double* h, double* v,
                double disp, const double* range, const double* sy, const double* swt, double m,
                double scale, double sum_log_wt, double* grad, double* se, double* dinv,
                double* stat) {
  const std::int64_t n = s.n;
  Scratch<double> band(n, s.w, true);
  if (!band) return KV_NO_MEMORY_SYSTEM;
  Scratch<double> factor(n, s.w, false);
  if (!factor) return KV_NO_MEMORY_FACTOR;
  Scratch<double> vectors(5 * n + s.w, 1, false);
  if (!vectors) return KV_NO_MEMORY_VECTORS;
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
      if (!pen) return KV_NO_MEMORY_PENALTY;
      if (PenLogDet(s.horder, s.col, s.hrate, pen.get(), &ws.ldp) != 0)
        return KV_NOT_POSITIVE_DEFINITE;
    }
    return Compute(s, dims, family, crit, h, v, disp, range, sy, swt, m, scale, sum_log_wt, ws,
                   grad, se, dinv, stat);
  }
  // The rows of Dh and its eigenvalues (the shorter side), then three double-double bands of
  // the longer side: Dv^T Dv, and the shifted band with its factor for each evaluation.
  const std::int64_t rows = s.col * mh, bands = 6 * s.row * (s.vorder + 1);
  Scratch<double> eig(rows + mh + bands, 1, false);
  if (!eig) return KV_NO_MEMORY_PENALTY;
  double* e = eig.get();
  PenEigen(s.horder, s.col, s.hrate, e, e + rows);
  ws.eh = e + rows;
  ws.pv = e + rows + mh;
  if (PenLogDet(s.vorder, s.row, s.vrate, ws.pv, &ws.ldp) != 0) return KV_NOT_POSITIVE_DEFINITE;
  PenGramDD(s.vorder, s.row, s.vrate, ws.pv);
  return Compute(s, dims, family, crit, h, v, disp, range, sy, swt, m, scale, sum_log_wt, ws, grad,
                 se, dinv, stat);
}

}  // namespace

// Validation first (nothing is obtained before it, StatCheck gives the order), then the
// transposed copies of the inputs (-45) for a table with fewer rows than columns, the band
// (-41), its factor (-42), the vectors (-43) and the penalty's determinant data (-44).
int StatRun(int dims, Family family, std::int32_t row, std::int32_t col, std::int32_t horder,
            std::int32_t vorder, std::int32_t crit, double* h, double* v, double hrate,
            double vrate, double disp, const double* range, const double* y, const double* wt,
            double* grad, double* se, double* dinv, double* stat) {
  const int checked = StatCheck(dims, family, row, col, horder, vorder, crit, h, v, hrate, vrate,
                                disp, range, y, wt, grad, stat);
  if (checked != KV_OK) return checked;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  double m = 0.0, total = 0.0, sum_log_wt = 0.0, largest = 0.0;
  for (std::int64_t j = 0; j < n; ++j)
    if (wt[j] > 0.0) {
      const double t = family == kPoisson ? y[j] : wt[j];
      m = m + 1.0;
      total = total + t;
      if (t > largest) largest = t;
      if (family == kGaussian) sum_log_wt = sum_log_wt + Ln(wt[j]);
    }
  // The mean that sets the default range; when the plain sum overflows, the mean of the values
  // divided by the largest, times the largest.
  double scale = total / m;
  if (!(total <= 1.7976931348623157e308)) {
    double t = 0.0;
    for (std::int64_t j = 0; j < n; ++j)
      if (wt[j] > 0.0) t = t + (family == kPoisson ? y[j] : wt[j]) / largest;
    scale = largest * (t / m);
  }
  const int q = dims == 2 ? horder * vorder : horder;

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
    return RunOriented(s, dims, family, crit, h, v, disp, range, y, wt, m, scale, sum_log_wt, grad,
                       se, dinv, stat);
  Scratch<double> copies(n, 2, false);
  if (!copies) return KV_NO_MEMORY_COPIES;
  Transpose(row, col, y, copies.get());
  Transpose(row, col, wt, copies.get() + n);
  return RunOriented(s, dims, family, crit, h, v, disp, range, copies.get(), copies.get() + n, m,
                     scale, sum_log_wt, grad, se, dinv, stat);
}

}  // namespace kervel
