#include <cmath>
#include <initializer_list>

#include "graduation/shape.h"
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

// The sums over the observed positions of a call, taken in the caller's order of the positions:
// their number m, the mean s that sets the default range (of the weights; Poisson: of the deaths)
// and, for the Gaussian criteria, the sum of the logarithms of the weights.
struct StatSums {
  double m, scale, sum_log_wt;
};

// Chooses or takes the factors of the oriented call c, graduates at them and writes the outputs
// in c's orientation, with the scratch of ws in place. Returns 0 or the status of the fit.
int Compute(const StatCall& c, const StatShape& s, const StatSums& t, StatWork& ws) {
  const bool two = c.dims == kTable;
  const std::int64_t n = s.n;
  const StatData d{c.family, c.y, c.wt, t.m, t.sum_log_wt, c.family == kGaussian ? c.disp : 0.0};
  StatRange r{{0.0, 0.0}, {0.0, 0.0}};              // log10 of the bounds, for the search
  double flo[2] = {0.0, 0.0}, fhi[2] = {0.0, 0.0};  // the bounds themselves
  StatChoice choice{{0.0, 0.0}, 0, 0};
  double fh, fv = 0.0;
  if (c.crit == KV_CRIT_GIVEN) {
    fh = *c.h;
    if (two) fv = *c.v;
  } else {
    const int dims = two ? 2 : 1;
    if (c.range != nullptr) {
      for (int k = 0; k < dims; ++k) {
        flo[k] = c.range[2 * k];
        fhi[k] = c.range[2 * k + 1];
        r.lo[k] = Log10(flo[k]);
        r.hi[k] = Log10(fhi[k]);
      }
    } else {
      DefaultRange(t.scale, s.col, s.horder, &r.lo[0], &r.hi[0]);
      if (two) DefaultRange(t.scale, s.row, s.vorder, &r.lo[1], &r.hi[1]);
      for (int k = 0; k < dims; ++k) {
        flo[k] = Clamp(Pow10(r.lo[k]), kSmallestFactor, kLargestFactor);
        fhi[k] = Clamp(Pow10(r.hi[k]), kSmallestFactor, kLargestFactor);
      }
    }
    const int status = StatChoose(s, d, c.crit, r, ws, &choice);
    if (status != 0) return status;
    // 10^x rounds, and may fall an ulp outside a bound: the factor is kept within them.
    fh = Clamp(Pow10(choice.x[0]), flo[0], fhi[0]);
    if (two) fv = Clamp(Pow10(choice.x[1]), flo[1], fhi[1]);
  }

  StatPieces p;
  int status = StatFitAt(s, d, fh, fv, StatForm{true, false, false}, ws, &p);
  if (status != 0) return status;
  double crit[4];
  const double dispersion = StatCriteria(s, d, fh, fv, p, crit);
  status = StatPiecesHold(s, d, p, crit, dispersion, true);
  if (status == 0) status = StatValuesHold(s, ws, dispersion);
  if (status != 0) return status;

  for (std::int64_t j = 0; j < n; ++j) {
    const double z = ws.L[j * s.w];
    c.grad[j] = ws.x[j];
    if (c.dinv != nullptr) c.dinv[j] = z;
    if (c.se != nullptr) c.se[j] = StatStandardError(dispersion, z);
  }
  double* stat = c.stat;
  for (int i = 0; i < KV_STAT_SIZE; ++i) stat[i] = 0.0;
  stat[KV_STAT_REML] = crit[0];
  stat[KV_STAT_GCV] = crit[1];
  stat[KV_STAT_AIC] = crit[2];
  stat[KV_STAT_BIC] = crit[3];
  stat[KV_STAT_EDF] = p.edf;
  stat[KV_STAT_FIT] = p.fit;
  stat[KV_STAT_SMOOTH_H] = p.sh;
  stat[KV_STAT_SMOOTH_V] = p.sv;
  stat[KV_STAT_LOGDET_A] = p.logdet_a;
  stat[KV_STAT_LOGDET_PEN] = p.logdet_pen;
  stat[KV_STAT_DISPERSION] = dispersion;
  stat[KV_STAT_OBSERVATIONS] = t.m;
  stat[KV_STAT_H] = fh;
  if (two) stat[KV_STAT_V] = fv;
  stat[KV_STAT_AT_BOUND] = choice.bound;
  stat[KV_STAT_EVALUATIONS] = choice.evals + 1;
  stat[KV_STAT_ITERATIONS] = p.iterations;
  if (c.crit != KV_CRIT_GIVEN) {
    stat[KV_STAT_H_LOW] = flo[0];
    stat[KV_STAT_H_HIGH] = fhi[0];
    if (two) {
      stat[KV_STAT_V_LOW] = flo[1];
      stat[KV_STAT_V_HIGH] = fhi[1];
    }
  }
  *c.h = stat[KV_STAT_H];
  if (two) *c.v = stat[KV_STAT_V];
  return 0;
}

// Obtains the band (-41), its factor (-42), the vectors (-43) and the penalty's determinant data
// (-44) of the call c, given in the orientation of its band, then computes.
int RunOriented(const StatCall& c, const StatSums& t) {
  const bool two = c.dims == kTable;
  StatShape s;
  s.row = c.row;
  s.col = c.col;
  s.horder = c.horder;
  s.vorder = two ? c.vorder : 0;
  s.hrate = c.hrate;
  s.vrate = two ? c.vrate : 0.0;
  s.n = static_cast<std::int64_t>(c.row) * c.col;
  s.w = two ? s.col * s.vorder + 1 : s.horder + 1;
  s.q = two ? c.horder * c.vorder : c.horder;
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
  ws.threads = c.threads;
  const std::int64_t mh = s.col - s.horder;
  if (!two) {
    {
      Scratch<double> pen(2 * mh, s.horder + 1, false);
      if (!pen) return KV_NO_MEMORY_PENALTY;
      if (PenLogDet(s.horder, s.col, s.hrate, pen.get(), &ws.ldp) != 0)
        return KV_NOT_POSITIVE_DEFINITE;
    }
    return Compute(c, s, t, ws);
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
  return Compute(c, s, t, ws);
}

// The orientation rule's route for a table with fewer rows than columns: transposed copies of
// the observations and weights (-45), the call on the transposed table with every per-direction
// argument exchanged (rows and columns, orders, factors, rates, the halves of the range), then
// the outputs transposed back, through the copies' block, which the computation is done with,
// and the per-direction statistics exchanged.
int RunTransposed(const StatCall& c, const StatSums& t) {
  const std::int64_t n = static_cast<std::int64_t>(c.row) * c.col;
  Scratch<double> copies(n, 2, false);
  if (!copies) return KV_NO_MEMORY_COPIES;
  double* work = copies.get();
  TransposeTable(c.row, c.col, c.y, work);
  TransposeTable(c.row, c.col, c.wt, work + n);
  double range[4];
  StatCall o = c;
  o.row = c.col;
  o.col = c.row;
  o.horder = c.vorder;
  o.vorder = c.horder;
  o.h = c.v;
  o.v = c.h;
  o.hrate = c.vrate;
  o.vrate = c.hrate;
  if (c.crit != KV_CRIT_GIVEN && c.range != nullptr) {
    range[0] = c.range[2];
    range[1] = c.range[3];
    range[2] = c.range[0];
    range[3] = c.range[1];
    o.range = range;
  }
  o.y = work;
  o.wt = work + n;
  const int status = RunOriented(o, t);
  if (status != 0) return status;

  for (double* out : {c.grad, c.se, c.dinv}) {
    if (out == nullptr) continue;
    for (std::int64_t j = 0; j < n; ++j) work[j] = out[j];
    TransposeTable(c.col, c.row, work, out);
  }
  double* stat = c.stat;
  auto exchange = [stat](int a, int b) {
    const double keep = stat[a];
    stat[a] = stat[b];
    stat[b] = keep;
  };
  exchange(KV_STAT_SMOOTH_H, KV_STAT_SMOOTH_V);
  exchange(KV_STAT_H, KV_STAT_V);
  exchange(KV_STAT_H_LOW, KV_STAT_V_LOW);
  exchange(KV_STAT_H_HIGH, KV_STAT_V_HIGH);
  const int bound = static_cast<int>(stat[KV_STAT_AT_BOUND]);
  stat[KV_STAT_AT_BOUND] = ((bound & 3) << 2) | ((bound >> 2) & 3);
  return 0;
}

}  // namespace

// Validation first (nothing is obtained before it, StatCheck gives the order), then the sums
// over the observed positions in the caller's order, then the route of the orientation rule.
int StatRun(const StatCall& c) {
  const int checked = StatCheck(c);
  if (checked != KV_OK) return checked;
  const std::int64_t n = static_cast<std::int64_t>(c.row) * c.col;
  const double *y = c.y, *wt = c.wt;
  const bool poisson = c.family == kPoisson;
  double m = 0.0, total = 0.0, sum_log_wt = 0.0, largest = 0.0;
  for (std::int64_t j = 0; j < n; ++j)
    if (wt[j] > 0.0) {
      const double v = poisson ? y[j] : wt[j];
      m = m + 1.0;
      total = total + v;
      if (v > largest) largest = v;
      if (!poisson) sum_log_wt = sum_log_wt + Ln(wt[j]);
    }
  // The mean that sets the default range; when the plain sum overflows, the mean of the values
  // divided by the largest, times the largest.
  double scale = total / m;
  if (!(total <= 1.7976931348623157e308)) {
    double v = 0.0;
    for (std::int64_t j = 0; j < n; ++j)
      if (wt[j] > 0.0) v = v + (poisson ? y[j] : wt[j]) / largest;
    scale = largest * (v / m);
  }
  const StatSums t{m, scale, sum_log_wt};
  if (c.dims == kTable && TableTransposed(c.row, c.col)) return RunTransposed(c, t);
  return RunOriented(c, t);
}

}  // namespace kervel
