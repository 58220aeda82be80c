#include <cmath>
#include <limits>

#include "kervel.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGridStep1D = 1.0;    // decades between the grid points in one dimension
constexpr int kGridCells1D = 64;       // the most intervals of that grid
constexpr double kGridStep2D = 2.0;    // the grid of a table whose start is not admissible
constexpr int kGridCells2D = 12;       // and the most intervals of each factor's grid
constexpr double kLocate = 1e-4;       // a predicted step this short (decades) ends a search
constexpr double kLastStep = 5e-4;     // a predicted step this short is the last one taken
constexpr double kRegion = 1e-2;       // REML's tolerance ahead of another criterion's search
constexpr double kMaxStep = 2.0;       // the longest step, in decades of either factor
constexpr double kSufficient = 1e-4;   // the share of the predicted decrease a step must give
constexpr int kMaxIterations = 60;     // steps of one search
constexpr int kMaxTrials = 6;          // trial points of one quasi-Newton step
constexpr double kFirstRadius = 0.5;   // decades of the first step of a table's other criteria
constexpr int kMaxPoints = 40;         // points kept for the first curvature
constexpr double kBoundSlack = 1e-3;   // an optimum this close to a bound is reported there
constexpr double kWarmDistance = 0.5;  // decades within which a Poisson fit starts warm
// The derivative-free line searches of the fallback.
constexpr double kLineTolerance = 1e-4;
constexpr double kSweepTolerance = 1e-4;
constexpr double kMinWindow = 2e-3;
constexpr int kMaxSweeps = 40;

double Max(double a, double b) {
  return a > b ? a : b;
}
double Min(double a, double b) {
  return a < b ? a : b;
}
double Abs(double a) {
  return a < 0.0 ? -a : a;
}
double Clamp(double x, double lo, double hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// Admissible points of a criterion and its values there, for its first curvature and start.
struct Points {
  int n;
  double x[kMaxPoints][2];
  double f[kMaxPoints];
};

// Keeps (x, f) among the points (when all are taken, in place of the one farthest from `near`).
void Remember(Points& P, const double* x, double f, const double* near) {
  int k = P.n;
  if (P.n < kMaxPoints) {
    ++P.n;
  } else {
    double far = -1.0;
    for (int i = 0; i < P.n; ++i) {
      const double t = Max(Abs(P.x[i][0] - near[0]), Abs(P.x[i][1] - near[1]));
      if (t > far) {
        far = t;
        k = i;
      }
    }
  }
  P.x[k][0] = x[0];
  P.x[k][1] = x[1];
  P.f[k] = f;
}

// The search of one criterion: the problem, the range, the scratch, the count of evaluations, the
// best point seen and the points evaluated; `side`, when not null, collects the values of the
// criterion side_crit wherever REML's search forms the inverse for its derivative.
struct Search {
  const StatShape& s;
  const StatData& d;
  StatWork& ws;
  int crit;
  int dims;               // 1 or 2 factors
  const double *lo, *hi;  // the range, log10
  int budget;             // the most evaluations the search may make
  int evals = 0;
  int status = 0;     // status of the first fit that failed, 0 when none did
  bool warm = false;  // ws.g holds the log-rates of the last Poisson fit, made at (wh, wv)
  double wh = 0.0, wv = 0.0;
  bool ready = false;  // ws holds the factor of an admissible REML fit at `at`
  double at[2] = {0.0, 0.0};
  StatPieces last = {};                           // the pieces of the last evaluation
  double best = kInf, bx[2] = {0.0, 0.0};         // the least value seen and its point
  double curve[2][2] = {{0.0, 0.0}, {0.0, 0.0}};  // the curvature when the search ended
  Points points = {};
  Points* side = nullptr;
  int side_crit = 0;
};

// A search of criterion crit over the range [lo, hi], with no evaluation made yet.
Search Begin(const StatShape& s, const StatData& d, StatWork& ws, int crit, const double* lo,
             const double* hi) {
  const bool two = s.vorder > 0;
  return Search{s, d, ws, crit, two ? 2 : 1, lo, hi, two ? KV_MAX_EVALUATIONS_2D - 1 : 1 << 20};
}

// The criterion at x (log10 h, log10 v); +inf when the fit fails or breaks a promise of a success
// (its status kept): such factors lie outside the admissible range. A Poisson fit starts from the
// previous one when that succeeded within half a decade of this point in each factor (from
// further away the fresh start is the better one). REML is formed without the inverse, leaving
// the factor for its derivative; the other criteria need edf, hence the inverse. Once the search
// has made its budget of evaluations, returns +inf without fitting or counting. For the criteria
// other than REML, a point kept among the search's points returns its value without a fit.
double Value(Search& S, const double* x) {
  const double xh = x[0], xv = S.dims == 2 ? x[1] : 0.0;
  if (S.crit != KV_CRIT_REML) {
    // A point already graduated is not graduated again: its value is kept among the points.
    for (int i = 0; i < S.points.n; ++i)
      if (S.points.x[i][0] == xh && S.points.x[i][1] == xv) return S.points.f[i];
  }
  if (S.evals >= S.budget) return kInf;
  ++S.evals;
  const double h = Pow10(xh);
  const double v = S.dims == 2 ? Pow10(xv) : 0.0;
  const bool near =
      S.warm && std::fabs(xh - S.wh) <= kWarmDistance && std::fabs(xv - S.wv) <= kWarmDistance;
  const bool reml = S.crit == KV_CRIT_REML;
  StatPieces& p = S.last;
  int status = StatFitAt(S.s, S.d, h, v, StatForm{!reml, near, reml && S.dims == 2}, S.ws, &p);
  S.warm = status == 0 && S.d.family == kPoisson;
  S.wh = xh;
  S.wv = xv;
  double c[4];
  if (status == 0) {
    const double dispersion = StatCriteria(S.s, S.d, h, v, p, c);
    status = StatPiecesHold(S.s, S.d, p, c, dispersion, !reml);
  }
  S.ready = status == 0 && reml;
  S.at[0] = xh;
  S.at[1] = xv;
  if (status != 0) {
    if (S.status == 0) S.status = status;
    return kInf;
  }
  const double f = c[S.crit - 1];
  const double y[2] = {xh, xv};
  if (f < S.best) {
    S.best = f;
    S.bx[0] = xh;
    S.bx[1] = xv;
  }
  Remember(S.points, y, f, S.bx);
  return f;
}

// REML's derivative at x, the point of the last evaluation, into g (with respect to log10 h and
// log10 v), from the band (StatRemlSlope); with the inverse thus formed, the value of the side
// criterion there is kept. Returns false when the fit at x is not at hand.
bool RemlSlope(Search& S, const double* x, double* g) {
  g[0] = g[1] = 0.0;
  if (!(S.ready && S.at[0] == x[0] && (S.dims == 1 || S.at[1] == x[1]))) return false;
  S.ready = false;
  const double h = Pow10(x[0]), v = S.dims == 2 ? Pow10(x[1]) : 0.0;
  StatRemlSlope(S.s, S.d, h, v, S.ws, &S.last, g);
  if (S.side != nullptr) {
    double c[4];
    const double dispersion = StatCriteria(S.s, S.d, h, v, S.last, c);
    if (StatPiecesHold(S.s, S.d, S.last, c, dispersion, true) == KV_OK)
      Remember(*S.side, S.at, c[S.side_crit - 1], S.at);
  }
  return true;
}

// The first curvatures of REML's search, per decade squared, at the point x of the last
// evaluation: those of the update of Fellner and Schall, h Sh / (2 phi) per factor (ln 10
// squared for decades), with phi the dispersion (estimated as REML profiles it) or 1, so that
// the first step is theirs to first order; 0 where the data give none.
void RemlCurvature(const Search& S, const double* x, double* c) {
  const StatPieces& p = S.last;
  const double h = Pow10(x[0]), v = S.dims == 2 ? Pow10(x[1]) : 0.0;
  double phi = 1.0;
  if (S.d.family == kGaussian)
    phi = S.d.disp > 0.0 ? S.d.disp : (p.fit + (h * p.sh + v * p.sv)) / (S.d.m - S.s.q);
  const double scale = 0.5 * kLn10 * kLn10 / phi;
  c[0] = scale * (h * p.sh);
  c[1] = S.dims == 2 ? scale * (v * p.sv) : 0.0;
  for (int k = 0; k < 2; ++k)
    if (!(c[k] > 0.0 && c[k] < kInf)) c[k] = 0.0;
}

// The derivative at x, where the criterion has the value f, from forward divided differences of
// 1e-4 decade (backward beyond an upper bound, or where the forward point is not admissible), one
// evaluation per factor, into g: GCV, AIC and BIC, whose derivative would need the trace of a
// product of two inverses, which the band of the inverse does not hold. Returns false when no
// difference could be formed along some factor.
bool Differences(Search& S, const double* x, double f, double* g) {
  g[0] = g[1] = 0.0;
  for (int k = 0; k < S.dims; ++k) {
    double t = x[k] + kLocate <= S.hi[k] ? kLocate : -kLocate;
    double y[2] = {x[0], S.dims == 2 ? x[1] : 0.0};
    y[k] = x[k] + t;
    double fy = S.evals < S.budget ? Value(S, y) : kInf;
    if (!(fy < kInf) && x[k] - t >= S.lo[k] && x[k] - t <= S.hi[k] && S.evals < S.budget) {
      t = -t;
      y[k] = x[k] + t;
      fy = Value(S, y);
    }
    if (!(fy < kInf)) return false;
    g[k] = (fy - f) / (y[k] - x[k]);
  }
  return true;
}

// The derivative of the criterion at x (value f), the last point evaluated: REML's own
// (RemlSlope), the other criteria's by divided differences.
bool Slope(Search& S, const double* x, double f, double* g) {
  return S.crit == KV_CRIT_REML ? RemlSlope(S, x, g) : Differences(S, x, f, g);
}

// Solves the symmetric positive-definite m x m system M u = r (m <= 3) by Cholesky in place.
// Returns false when a pivot is not above 1e-12 of the largest diagonal entry.
bool SolveSmall(int m, double (*M)[3], const double* r, double* u) {
  double top = 0.0;
  for (int i = 0; i < m; ++i) top = Max(top, M[i][i]);
  for (int j = 0; j < m; ++j) {
    double dj = M[j][j];
    for (int k = 0; k < j; ++k) dj = dj - M[j][k] * M[j][k];
    if (!(dj > 1e-12 * top)) return false;
    M[j][j] = std::sqrt(dj);
    for (int i = j + 1; i < m; ++i) {
      double t = M[i][j];
      for (int k = 0; k < j; ++k) t = t - M[i][k] * M[j][k];
      M[i][j] = t / M[j][j];
    }
  }
  for (int i = 0; i < m; ++i) {
    double t = r[i];
    for (int k = 0; k < i; ++k) t = t - M[i][k] * u[k];
    u[i] = t / M[i][i];
  }
  for (int i = m - 1; i >= 0; --i) {
    double t = u[i];
    for (int k = i + 1; k < m; ++k) t = t - M[k][i] * u[k];
    u[i] = t / M[i][i];
  }
  return true;
}

// The first curvature B of a search from x (value f, derivative g), per decade squared. REML: that
// of the update of Fellner and Schall (RemlCurvature). The other criteria: the curvature `prior`
// of REML's search of the same data, when given and positive definite, scaled so that the first
// step is r long (returns true: the first secant is to give its scale); else the curvature H of
// f(y) - f - g^T (y - x) = (y - x)^T H (y - x) / 2 fitted by least squares to the values at the
// points within 2.5 r of x (each weighed by 1/(1 + e^2)^2 at the distance e in units of r), where
// they determine it and it is positive definite; else its positive diagonal, or none (0).
bool FirstCurvature(const Search& S, const double* x, double f, const double* g, double r,
                    const double (*prior)[2], double (*B)[2]) {
  B[0][0] = B[0][1] = B[1][0] = B[1][1] = 0.0;
  if (S.crit == KV_CRIT_REML) {
    double c[2];
    RemlCurvature(S, x, c);
    B[0][0] = c[0];
    B[1][1] = c[1];
    return false;
  }
  if (prior != nullptr) {
    // REML's curvature, scaled so that the first step is r long; the first secant rescales it.
    const double det = prior[0][0] * prior[1][1] - prior[0][1] * prior[1][0];
    if (prior[0][0] > 0.0 && det > 0.0) {
      const double p0 = (prior[1][1] * g[0] - prior[0][1] * g[1]) / det;
      const double p1 = (prior[0][0] * g[1] - prior[1][0] * g[0]) / det;
      const double len = Max(Abs(p0), Abs(p1));
      if (len > 0.0 && len < kInf) {
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) B[i][j] = prior[i][j] * (len / r);
        return true;
      }
    }
  }
  const int n = S.dims, m = n == 2 ? 3 : 1;
  double M[3][3] = {}, b[3] = {};
  int used = 0;
  for (int i = 0; i < S.points.n; ++i) {
    const double d0 = S.points.x[i][0] - x[0], d1 = n == 2 ? S.points.x[i][1] - x[1] : 0.0;
    const double e0 = d0 / r, e1 = d1 / r;
    if (Max(Abs(e0), Abs(e1)) > 2.5 || Max(Abs(e0), Abs(e1)) < 1e-2) continue;
    const double a[3] = {0.5 * e0 * e0, e0 * e1, 0.5 * e1 * e1};
    const double y = (S.points.f[i] - f) - (g[0] * d0 + g[1] * d1);
    const double e2 = e0 * e0 + e1 * e1, w = 1.0 / ((1.0 + e2) * (1.0 + e2));
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k) M[j][k] = M[j][k] + w * (a[j] * a[k]);
      b[j] = b[j] + w * (a[j] * y);
    }
    ++used;
  }
  double u[3];
  if (used < m || !SolveSmall(m, M, b, u)) return false;
  const double h00 = u[0] / (r * r);
  if (n == 1) {
    if (h00 > 0.0) B[0][0] = h00;
    return false;
  }
  const double h01 = u[1] / (r * r), h11 = u[2] / (r * r);
  if (h00 > 0.0 && h11 > 0.0 && h00 * h11 - h01 * h01 > 0.0) {
    B[0][0] = h00;
    B[0][1] = B[1][0] = h01;
    B[1][1] = h11;
  } else {
    if (h00 > 0.0) B[0][0] = h00;
    if (h11 > 0.0) B[1][1] = h11;
  }
  return false;
}

// A point of a search with the criterion's value and derivative there.
struct Point {
  double x[2], f, g[2];
};

// B s and s^T B s for the symmetric n x n curvature B.
double Curve(int n, const double (*B)[2], const double* s, double* Bs) {
  double sBs = 0.0;
  for (int i = 0; i < n; ++i) {
    Bs[i] = 0.0;
    for (int j = 0; j < n; ++j) Bs[i] = Bs[i] + B[i][j] * s[j];
    sBs = sBs + s[i] * Bs[i];
  }
  return sBs;
}

// The quasi-Newton search (BFGS, the factors kept within [lo, hi] by holding at its bound a factor
// whose derivative points out of it) from P (its value and derivative), the curvature
// starting from B; steps at most 2 decades long, shortened until the value falls by at least
// 1e-4 of the decrease the derivative predicts (a point that is not admissible counts as no
// decrease); where a step shows no positive curvature, the model's curvature along it is
// quartered, so that the steps lengthen until the criterion turns. Ends when the predicted step
// is shorter than tol in each free factor, or after a last step shorter than 5e-4 decade, taken
// with no derivative formed after it; `rescale`: B is borrowed, its scale (and with it any
// predicted length) taken from the first secant. Returns false when a step found no decrease
// (the fallback then takes over), true otherwise.
bool LocalSteps(Search& S, Point& P, const double* lo, const double* hi, double (*B)[2],
                bool rescale, double tol) {
  double* x = P.x;
  double* g = P.g;
  double& f = P.f;
  const int n = S.dims;
  bool scaled = false;
  int updated = -1;  // the free factors (bit k: factor k) when the curvature was last updated
  for (int it = 0; it < kMaxIterations && S.evals < S.budget; ++it) {
    bool free[2] = {false, false};
    int nfree = 0;
    for (int k = 0; k < n; ++k) {
      free[k] = !((x[k] <= lo[k] && g[k] > 0.0) || (x[k] >= hi[k] && g[k] < 0.0));
      if (free[k]) ++nfree;
    }
    if (nfree == 0) return true;
    // Where a factor has come to be held at its bound since the last update of the curvature, the
    // curvature of the other has not been measured alone: a step is taken along it (and the
    // curvature updated) before its predicted length may end the search.
    const int pattern = (free[0] ? 1 : 0) | (free[1] ? 2 : 0);
    if (updated < 0) updated = pattern;
    // The step on the free factors: -B^-1 g, or the steepest descent of one decade where B has no
    // curvature or is not positive definite there.
    double p[2] = {0.0, 0.0};
    bool newton = false;
    if (nfree == 2) {
      const double det = B[0][0] * B[1][1] - B[0][1] * B[1][0];
      if (B[0][0] > 0.0 && B[1][1] > 0.0 && det > 0.0) {
        p[0] = -(B[1][1] * g[0] - B[0][1] * g[1]) / det;
        p[1] = -(B[0][0] * g[1] - B[1][0] * g[0]) / det;
        newton = true;
      }
    } else {
      const int k = free[0] ? 0 : 1;
      if (B[k][k] > 0.0) {
        p[k] = -g[k] / B[k][k];
        newton = true;
      }
    }
    double slope = 0.0;
    for (int k = 0; k < n; ++k) slope = slope + g[k] * p[k];
    if (!newton || !(slope < 0.0)) {
      double gmax = 0.0;
      for (int k = 0; k < n; ++k)
        if (free[k]) gmax = Max(gmax, Abs(g[k]));
      if (!(gmax > 0.0)) return true;  // no slope: a stationary point
      for (int k = 0; k < n; ++k) p[k] = free[k] ? -g[k] / gmax : 0.0;
      newton = false;
    }
    double len = 0.0;
    for (int k = 0; k < n; ++k) len = Max(len, Abs(p[k]));
    if (len > kMaxStep)
      for (int k = 0; k < n; ++k) p[k] = p[k] * (kMaxStep / len);
    // A borrowed curvature predicts no length until the first secant has scaled it.
    const bool settled = pattern == updated;
    const bool known = newton && (!rescale || scaled) && settled;
    if (known && len <= tol) return true;
    if (known && len <= kLastStep) {
      // The last step: taken when it lowers the criterion, with no derivative formed after it.
      double xt[2] = {x[0], n == 2 ? x[1] : 0.0};
      for (int k = 0; k < n; ++k) xt[k] = Clamp(x[k] + p[k], lo[k], hi[k]);
      Value(S, xt);
      return true;
    }

    // Trial points along the step, each within the range.
    double t = 1.0, xt[2] = {x[0], n == 2 ? x[1] : 0.0}, ft = kInf;
    bool accepted = false;
    for (int trial = 0; trial < kMaxTrials && S.evals < S.budget; ++trial) {
      double moved = 0.0, predicted = 0.0;
      for (int k = 0; k < n; ++k) {
        xt[k] = Clamp(x[k] + t * p[k], lo[k], hi[k]);
        moved = Max(moved, Abs(xt[k] - x[k]));
        predicted = predicted + g[k] * (xt[k] - x[k]);
      }
      if (moved < 1e-9) break;
      ft = Value(S, xt);
      if (ft <= f + kSufficient * predicted) {
        accepted = true;
        break;
      }
      if (!(ft < kInf)) {
        t = 0.25 * t;
      } else {
        // The minimiser of the parabola through f, the slope along the step and ft.
        const double d0 = predicted / t, rise = ft - f - d0 * t;
        const double next = rise > 0.0 ? -d0 * t * t / (2.0 * rise) : 0.5 * t;
        t = Clamp(next, 0.1 * t, 0.5 * t);
      }
    }
    double gt[2];
    // A step too short to end the search but for the factor newly held that finds no decrease is
    // below what the criterion resolves: the search has ended.
    if (!accepted && newton && !settled && len <= kLastStep) return true;
    if (!accepted || !Slope(S, xt, ft, gt)) return false;
    double s[2] = {0.0, 0.0}, y[2] = {0.0, 0.0};
    double sy = 0.0, ss = 0.0, yy = 0.0;
    for (int k = 0; k < n; ++k) {
      s[k] = xt[k] - x[k];
      y[k] = gt[k] - g[k];
      sy = sy + s[k] * y[k];
      ss = ss + s[k] * s[k];
      yy = yy + y[k] * y[k];
    }
    double Bs[2];
    const double sBs = Curve(n, B, s, Bs);
    if (!(sy > 1e-12 * std::sqrt(ss * yy))) {
      if (sBs > 0.0)
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) B[i][j] = B[i][j] - 0.75 * (Bs[i] * Bs[j] / sBs);
    } else {
      // Where a factor has no curvature yet, the first secant gives its scale.
      if (!scaled) {
        // The first secant gives the scale of a borrowed curvature, and of a factor that has none.
        const double scale = rescale && sBs > 0.0 ? sy / sBs : 1.0;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) B[i][j] = B[i][j] * scale;
        for (int k = 0; k < n; ++k)
          if (!(B[k][k] > 0.0)) B[k][k] = yy / sy;
        scaled = true;
      }
      const double sBs2 = Curve(n, B, s, Bs);
      if (sBs2 > 0.0)
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) B[i][j] = (B[i][j] - Bs[i] * Bs[j] / sBs2) + y[i] * y[j] / sy;
    }
    updated = pattern;
    for (int k = 0; k < n; ++k) {
      x[k] = xt[k];
      g[k] = gt[k];
    }
    f = ft;
  }
  return true;
}

// LocalSteps, leaving its curvature in S.curve.
bool Local(Search& S, Point& P, const double* lo, const double* hi, double (*B)[2], bool rescale,
           double tol) {
  const bool done = LocalSteps(S, P, lo, hi, B, rescale, tol);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) S.curve[i][j] = B[i][j];
  return done;
}

// Brent's minimisation without derivatives (golden sections and parabolic steps) of the
// criterion along one coordinate (axis 0: xh, 1: xv) over [a, b], from the point x0 in it with
// the value f0, to the tolerance tol. Writes the best point into *x and returns its value.
// With `known`, the points already evaluated on the line nearest x0 on either side within [a, b]
// (one dimension) take the places of Brent's two previous points, and the first step may be the
// parabola's through the three.
double LineMin(Search& S, int axis, double other, double a, double b, double x0, double f0,
               double tol, double* xmin, bool known = false) {
  constexpr double kGolden = 0.3819660112501051;
  auto f = [&](double t) {
    const double y[2] = {axis == 0 ? t : other, axis == 0 ? other : t};
    return Value(S, y);
  };
  double x = x0, w = x0, v = x0, fx = f0, fw = f0, fv = f0, d = 0.0, e = 0.0;
  if (known) {
    int left = -1, right = -1;
    for (int i = 0; i < S.points.n; ++i) {
      const double t = S.points.x[i][0];
      if (t >= a && t < x0 && (left < 0 || t > S.points.x[left][0])) left = i;
      if (t <= b && t > x0 && (right < 0 || t < S.points.x[right][0])) right = i;
    }
    if (left >= 0 && right >= 0) {
      const bool lower = S.points.f[left] <= S.points.f[right];
      const int near = lower ? left : right, far = lower ? right : left;
      w = S.points.x[near][0];
      fw = S.points.f[near];
      v = S.points.x[far][0];
      fv = S.points.f[far];
      e = d = b - a;
    }
  }
  for (int it = 0; it < 200 && S.evals < S.budget; ++it) {
    const double xm = 0.5 * (a + b);
    const double tol1 = 1e-15 * std::fabs(x) + tol / 3.0;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) break;
    bool golden = true;
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0)
        p = -p;
      else
        q = -q;
      r = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = x < xm ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden) {
      e = (x < xm ? b : a) - x;
      d = kGolden * e;
    }
    const double u = x + (std::fabs(d) >= tol1 ? d : (d > 0.0 ? tol1 : -tol1));
    const double fu = f(u);
    if (fu <= fx) {
      if (u < x)
        b = x;
      else
        a = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  *xmin = x;
  return fx;
}

// The fallback when a quasi-Newton step finds no decrease: in one dimension Brent's search over
// [lo, hi] to 1e-4 decade, its first parabola through the best point and the points evaluated
// nearest it on either side; in two, line searches without derivatives along each factor in turn
// from the best point seen, each within a window about it (`window`
// at first, then four times the largest move of the previous sweep, at least 2e-3 decade) and to
// a thousandth of the window (at least 1e-4 decade), until a sweep at the finest tolerance moves
// no factor by more than 1e-4 decade (at most 40 sweeps).
void Sweeps(Search& S, const double* lo, const double* hi, double window) {
  double x[2] = {S.bx[0], S.bx[1]};
  double best = S.best;
  if (S.dims == 1) {
    // One factor: Brent's search over the whole of [lo, hi] to 1e-4 decade.
    LineMin(S, 0, 0.0, lo[0], hi[0], x[0], best, kLineTolerance, &x[0], true);
    return;
  }
  for (int sweep = 0; sweep < kMaxSweeps && S.evals < S.budget; ++sweep) {
    const double old[2] = {x[0], x[1]};
    const double tol = Max(kLineTolerance, 1e-3 * window);
    for (int k = 0; k < S.dims; ++k) {
      double t;
      const double fk = LineMin(S, k, x[1 - k], Max(lo[k], x[k] - window),
                                Min(hi[k], x[k] + window), x[k], best, tol, &t);
      if (fk < best) {
        best = fk;
        x[k] = t;
      }
    }
    double move = 0.0;
    for (int k = 0; k < S.dims; ++k) move = Max(move, Abs(x[k] - old[k]));
    if (move <= kSweepTolerance && tol <= kLineTolerance) break;
    window = Max(4.0 * move, kMinWindow);
  }
}

// The search from the best point seen: the derivative there (REML's point evaluated again when
// the last evaluation was elsewhere), the first curvature (FirstCurvature, from the points within
// 2.5 r), the quasi-Newton search within [lo, hi], and the derivative-free sweeps (`window`
// decades about the best point at first) should a step find no decrease.
void Descend(Search& S, const double* lo, const double* hi, double r, double window,
             const double (*prior)[2], double tol) {
  Point P{{S.bx[0], S.bx[1]}, S.best, {0.0, 0.0}};
  if (S.crit == KV_CRIT_REML && !(S.ready && S.at[0] == P.x[0] && S.at[1] == P.x[1]))
    P.f = Value(S, P.x);
  bool done = false;
  if (P.f < kInf && Slope(S, P.x, P.f, P.g)) {
    double B[2][2];
    const bool rescale = FirstCurvature(S, P.x, P.f, P.g, r, prior, B);
    done = Local(S, P, lo, hi, B, rescale, tol);
  }
  if (!done) Sweeps(S, lo, hi, window);
}

// The grid points lo + k (hi - lo)/K, k = 0..K, with K the least count whose spacing is at most
// `step`, but at most `cells` (K = 0 when lo = hi).
int GridCount(double lo, double hi, double step, int cells) {
  if (!(hi > lo)) return 0;
  const double span = (hi - lo) / step;
  if (!(span < cells)) return cells;
  int K = static_cast<int>(span);
  if (K < span) ++K;
  return K;
}

double GridPoint(double lo, double hi, int K, int k) {
  return K == 0 ? lo : (k == K ? hi : lo + (hi - lo) * (static_cast<double>(k) / K));
}

// Evaluates the grid of the range (spacing at most `step`, at most `cells` intervals per factor).
// Returns the largest spacing.
double Grid(Search& S, double step, int cells) {
  const int Kh = GridCount(S.lo[0], S.hi[0], step, cells);
  const int Kv = S.dims == 2 ? GridCount(S.lo[1], S.hi[1], step, cells) : 0;
  for (int kv = 0; kv <= Kv; ++kv)
    for (int kh = 0; kh <= Kh; ++kh) {
      const double x[2] = {GridPoint(S.lo[0], S.hi[0], Kh, kh),
                           S.dims == 2 ? GridPoint(S.lo[1], S.hi[1], Kv, kv) : 0.0};
      Value(S, x);
    }
  const double sh = (S.hi[0] - S.lo[0]) / (Kh > 0 ? Kh : 1);
  return S.dims == 2 ? Max(sh, (S.hi[1] - S.lo[1]) / (Kv > 0 ? Kv : 1)) : sh;
}

int BoundFlags(double x, double lo, double hi, int low_flag, int high_flag) {
  int f = 0;
  if (x - lo <= kBoundSlack) f |= low_flag;
  if (hi - x <= kBoundSlack) f |= high_flag;
  return f;
}

// Writes the result of the search S into out. Returns 0, or the status of the first fit that
// failed when no point was admissible.
int Result(const Search& S, const StatRange& r, StatChoice* out) {
  out->evals = S.evals;
  if (!(S.best < kInf)) return S.status != 0 ? S.status : KV_ILL_CONDITIONED;
  const bool two = S.dims == 2;
  out->x[0] = S.bx[0];
  out->x[1] = two ? S.bx[1] : 0.0;
  out->bound = BoundFlags(out->x[0], r.lo[0], r.hi[0], 1, 2) |
               (two ? BoundFlags(out->x[1], r.lo[1], r.hi[1], 4, 8) : 0);
  return 0;
}

}  // namespace

// One dimension: the grid of at most one decade (at most 64 intervals: a wider range takes a
// coarser grid), then the quasi-Newton search between the neighbours of its best point. Two
// dimensions: REML's quasi-Newton search from the middle of the range (when that point is not
// admissible, from the best point of a grid of at most two decades, at most 12 intervals per
// factor); for GCV, AIC and BIC then their own from the best of the values of the criterion at
// the points where REML's search formed the inverse and at the lower corner of the range, where
// the fit meets interpolation, towards which AIC and BIC with an estimated dispersion fall. The
// derivative is REML's own, or divided differences for the other criteria; the first curvature that
// of the update of Fellner and Schall for REML, the least-squares fit to the values about the start
// for the others (Descend). Should a step find no decrease, line searches without derivatives go on
// from the best point (Sweeps). The search makes at most KV_MAX_EVALUATIONS_2D - 1 evaluations in
// two dimensions, which leaves one for the final graduation. The best point seen is the result; a
// factor within 1e-3 decade of a bound is reported at that bound. Points where the fit fails or
// breaks a promise of a success are never chosen.
int StatChoose(const StatShape& s, const StatData& d, int crit, const StatRange& r, StatWork& ws,
               StatChoice* out) {
  if (s.vorder == 0) {
    Search S = Begin(s, d, ws, crit, r.lo, r.hi);
    const double spacing = Grid(S, kGridStep1D, kGridCells1D);
    if (!(S.best < kInf)) return Result(S, r, out);
    const double lo[2] = {Max(r.lo[0], S.bx[0] - spacing), 0.0};
    const double hi[2] = {Min(r.hi[0], S.bx[0] + spacing), 0.0};
    Descend(S, lo, hi, spacing, Min(spacing, 1.0), nullptr, kLocate);
    return Result(S, r, out);
  }
  Search R = Begin(s, d, ws, KV_CRIT_REML, r.lo, r.hi);
  Search C = Begin(s, d, ws, crit, r.lo, r.hi);
  if (crit != KV_CRIT_REML) {
    R.side = &C.points;
    R.side_crit = crit;
  }
  double window = 1.0;
  const double middle[2] = {0.5 * (r.lo[0] + r.hi[0]), 0.5 * (r.lo[1] + r.hi[1])};
  if (!(Value(R, middle) < kInf)) window = Grid(R, kGridStep2D, kGridCells2D);
  // Ahead of another criterion's search, REML's need only find its region.
  if (R.best < kInf)
    Descend(R, r.lo, r.hi, 1.0, window, nullptr, crit == KV_CRIT_REML ? kLocate : kRegion);
  if (crit == KV_CRIT_REML) return Result(R, r, out);

  // The criterion's own search, after REML's graduations (and warm from its last fit).
  C.evals = R.evals;
  C.status = R.status;
  C.warm = R.warm;
  C.wh = R.wh;
  C.wv = R.wv;
  for (int i = 0; i < C.points.n; ++i)
    if (C.points.f[i] < C.best) {
      C.best = C.points.f[i];
      C.bx[0] = C.points.x[i][0];
      C.bx[1] = C.points.x[i][1];
    }
  if (R.best < kInf && !(C.best < kInf)) Value(C, R.bx);
  Value(C, r.lo);
  if (!(C.best < kInf)) window = Grid(C, kGridStep2D, kGridCells2D);
  if (C.best < kInf) Descend(C, r.lo, r.hi, kFirstRadius, window, R.curve, kLocate);
  return Result(C, r, out);
}

}  // namespace kervel
