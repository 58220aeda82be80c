#include <cmath>
#include <limits>

#include "kervel.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr double kGridStep1D = 1.0;       // decades between the grid points in one dimension
constexpr double kMinWindow = 2e-3;       // half-width of the narrowest window of a sweep
constexpr double kGridStep2D = 2.0;       // and in two
constexpr int kGridCells1D = 64;          // the most intervals of the grid in one dimension
constexpr int kGridCells2D = 12;          // and of each factor's grid in two
constexpr double kLineTolerance = 1e-4;   // of each line search, in decades
constexpr double kSweepTolerance = 1e-4;  // largest move of a sweep that ends the search
constexpr double kBoundSlack = 1e-3;      // an optimum this close to a bound is reported there
constexpr int kMaxSweeps = 40;
constexpr double kWarmDistance = 0.5;  // decades within which a Poisson fit starts warm

// The larger and the smaller of two numbers (the C library's fmax and fmin are not in every
// runtime the library links).
double Max(double a, double b) {
  return a > b ? a : b;
}
double Min(double a, double b) {
  return a < b ? a : b;
}

// The search: the problem, the criterion, the scratch and the count of evaluations.
struct Search {
  const StatShape& s;
  const StatData& d;
  int crit;
  StatWork& ws;
  int evals;
  int budget;  // the most evaluations the search may make
  int status;  // status of the first fit that failed, 0 when none did
  bool warm;   // ws.g holds the log-rates of the last Poisson fit, made at (wh, wv)
  double wh, wv;
};

// The criterion at log10 h = xh, log10 v = xv; +inf when the fit fails or breaks a promise of
// a success (its status kept): such factors lie outside the admissible range. A Poisson fit
// starts from the previous one when that succeeded within half a decade of this point in each
// factor (from further away the fresh start is the better one).
double Criterion(Search& S, double xh, double xv) {
  ++S.evals;
  const double h = Pow10(xh);
  const double v = S.s.vorder > 0 ? Pow10(xv) : 0.0;
  StatPieces p;
  const bool near =
      S.warm && std::fabs(xh - S.wh) <= kWarmDistance && std::fabs(xv - S.wv) <= kWarmDistance;
  const bool inverse = S.crit != KV_CRIT_REML;
  int status = StatFitAt(S.s, S.d, h, v, inverse, near, S.ws, &p);
  S.warm = status == 0 && S.d.family == kPoisson;
  S.wh = xh;
  S.wv = xv;
  double c[4];
  if (status == 0) {
    const double dispersion = StatCriteria(S.s, S.d, h, v, p, c);
    status = StatPiecesHold(S.s, S.d, p, c, dispersion, inverse);
  }
  if (status != 0) {
    if (S.status == 0) S.status = status;
    return std::numeric_limits<double>::infinity();
  }
  return c[S.crit - 1];
}

// Brent's minimisation without derivatives (golden sections and parabolic steps) of the
// criterion along one coordinate (axis 0: xh, 1: xv) over [a, b], from the point x0 in it with
// the value f0, to the tolerance tol. Writes the best point into *x and returns its value.
double LineMin(Search& S, int axis, double other, double a, double b, double x0, double f0,
               double tol, double* xmin) {
  constexpr double kGolden = 0.3819660112501051;
  auto f = [&](double t) { return axis == 0 ? Criterion(S, t, other) : Criterion(S, other, t); };
  double x = x0, w = x0, v = x0, fx = f0, fw = f0, fv = f0, d = 0.0, e = 0.0;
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

// The grid points lo + k (hi - lo)/K, k = 0..K, with K the least count whose spacing is at most
// `step`, but at most `cells` (K = 0 when lo = hi).
int GridCount(double lo, double hi, double step, int cells) {
  const double span = (hi - lo) / step;
  if (!(span < cells)) return cells;
  int K = static_cast<int>(span);
  if (K < span) ++K;
  return K;
}

double GridPoint(double lo, double hi, int K, int k) {
  return K == 0 ? lo : (k == K ? hi : lo + (hi - lo) * (static_cast<double>(k) / K));
}

int BoundFlags(double x, double lo, double hi, int low_flag, int high_flag) {
  int f = 0;
  if (x - lo <= kBoundSlack) f |= low_flag;
  if (hi - x <= kBoundSlack) f |= high_flag;
  return f;
}

}  // namespace

// One dimension: the grid of at most one decade (at most 64 intervals: a wider range takes a
// coarser grid), then Brent's search between the neighbours of the best grid point, to 1e-4
// decade. Two dimensions: a grid of at most two decades in each factor (at most 12 intervals
// each), then line searches along each factor in turn, each within a window about the current
// point (the grid's spacing, then four times the largest move of the previous sweep, at least
// 2e-3) and to a thousandth of its half-width (at least 1e-4), until a sweep with the finest
// tolerance moves neither factor by more than 1e-4 decade (at most 40 sweeps), or the search
// has made KV_MAX_EVALUATIONS_2D - 1 evaluations, which leaves one for the final graduation.
// The best point seen is the result; a factor within 1e-3 decade of a bound is reported at that
// bound. Points where the fit fails or breaks a promise of a success are never chosen.
int StatChoose(const StatShape& s, const StatData& d, int crit, const double* lo, const double* hi,
               StatWork& ws, double* x, int* bound, int* evals) {
  const bool two = s.vorder > 0;
  Search S{s, d, crit, ws, 0, two ? KV_MAX_EVALUATIONS_2D - 1 : 1 << 20, 0, false, 0.0, 0.0};
  const double step = two ? kGridStep2D : kGridStep1D;
  const int cells = two ? kGridCells2D : kGridCells1D;
  const int Kh = GridCount(lo[0], hi[0], step, cells);
  const int Kv = two ? GridCount(lo[1], hi[1], step, cells) : 0;
  double best = std::numeric_limits<double>::infinity();
  int bh = 0, bv = 0;
  for (int kv = 0; kv <= Kv; ++kv)
    for (int kh = 0; kh <= Kh; ++kh) {
      const double f = Criterion(S, GridPoint(lo[0], hi[0], Kh, kh),
                                 two ? GridPoint(lo[1], hi[1], Kv, kv) : 0.0);
      if (f < best) {
        best = f;
        bh = kh;
        bv = kv;
      }
    }
  *evals = S.evals;
  // Every point failed or broke a promise: the status of the first.
  if (!(best < std::numeric_limits<double>::infinity()))
    return S.status != 0 ? S.status : KV_ILL_CONDITIONED;
  double xh = GridPoint(lo[0], hi[0], Kh, bh);
  double xv = two ? GridPoint(lo[1], hi[1], Kv, bv) : 0.0;
  {
    if (!two) {
      const double a = bh > 0 ? GridPoint(lo[0], hi[0], Kh, bh - 1) : lo[0];
      const double b = bh < Kh ? GridPoint(lo[0], hi[0], Kh, bh + 1) : hi[0];
      double t;
      const double f = LineMin(S, 0, 0.0, a, b, xh, best, kLineTolerance, &t);
      if (f < best) {
        best = f;
        xh = t;
      }
    } else {
      double window = Max((hi[0] - lo[0]) / (Kh > 0 ? Kh : 1), (hi[1] - lo[1]) / (Kv > 0 ? Kv : 1));
      if (window < step) window = step;
      for (int sweep = 0; sweep < kMaxSweeps && S.evals < S.budget; ++sweep) {
        const double oh = xh, ov = xv;
        const double tol = Max(kLineTolerance, 1e-3 * window);
        double t;
        double f =
            LineMin(S, 0, xv, Max(lo[0], xh - window), Min(hi[0], xh + window), xh, best, tol, &t);
        if (f < best) {
          best = f;
          xh = t;
        }
        f = LineMin(S, 1, xh, Max(lo[1], xv - window), Min(hi[1], xv + window), xv, best, tol, &t);
        if (f < best) {
          best = f;
          xv = t;
        }
        const double move = Max(std::fabs(xh - oh), std::fabs(xv - ov));
        if (move <= kSweepTolerance && tol <= kLineTolerance) break;
        window = Max(4.0 * move, kMinWindow);
      }
    }
  }
  x[0] = xh;
  x[1] = xv;
  *bound = BoundFlags(xh, lo[0], hi[0], 1, 2) | (two ? BoundFlags(xv, lo[1], hi[1], 4, 8) : 0);
  *evals = S.evals;
  return 0;
}

}  // namespace kervel
