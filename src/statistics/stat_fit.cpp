#include <cmath>

#include "band/band.h"
#include "band/band_selinv.h"
#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr int kMaxIterations = 100;  // Newton steps of the Poisson fit
constexpr int kMaxHalvings = 30;     // halvings of one step that does not decrease the objective
constexpr double kStepTolerance = 1e-10;
constexpr double kStallTolerance = 1e-5;

// The least share of its diagonal entry a_ii that a pivot d_i = L(i,i)^2 of the factor must keep,
// per place of the band: w 2^-40. A pivot is a_ii less the sum of the squares of its row of L,
// each at most a_ii, so rounding moves it by at most about w u a_ii (u = 2^-53): above the
// threshold every pivot is known to 2^-13 (about 1e-4) of itself even in the worst case, while
// one of order u a_ii is rounding noise, a direction of the fit that the observations do not
// determine and only the penalty (or nothing) holds.
constexpr double kPivotSharePerPlace = 9.094947017729282e-13;  // 2^-40

// Whether every pivot of the factor L of the band A keeps its share of the diagonal.
bool PivotsHold(const StatShape& s, const double* A, const double* L) {
  const double share = kPivotSharePerPlace * static_cast<double>(s.w);
  for (std::int64_t i = 0; i < s.n; ++i) {
    const double l = L[i * s.w];
    if (!(l * l >= share * A[i * s.w])) return false;
  }
  return true;
}

// The status of a factorisation of the band A that found a pivot not positive. With finite
// weights and factors, and observations that determine the penalty's null space (both checked
// before), the matrix is positive definite: a pivot at or below zero is one that rounding has
// swamped, KV_ILL_CONDITIONED. Only a band that overflowed is KV_NOT_POSITIVE_DEFINITE.
int FactorFailure(const StatShape& s, const double* A) {
  for (std::int64_t i = 0; i < s.n; ++i)
    if (!(A[i * s.w] <= 1.7976931348623157e308)) return KV_NOT_POSITIVE_DEFINITE;
  return KV_ILL_CONDITIONED;
}

// Factors the band of the weights wt at (h, v) and solves for the right-hand side b into x.
// Returns 0, KV_NOT_POSITIVE_DEFINITE, or KV_ILL_CONDITIONED when a pivot has lost its
// precision.
int Solve(const StatShape& s, double h, double v, const double* wt, StatWork& ws, double* x) {
  StatBand(s, h, v, wt, ws);
  if (BandFactorTeam(ws.threads, s.w, s.n, ws.L, ws.A, ws.b, ws.y) != 0)
    return FactorFailure(s, ws.A);
  if (!PivotsHold(s, ws.A, ws.L)) return KV_ILL_CONDITIONED;
  BandBackSub(s.w, s.n, x, ws.y, ws.L);
  return 0;
}

// The objective of the Poisson fit, half the penalised deviance up to a constant:
// sum over observed positions of (mu - d g) plus (h Sh + v Sv) / 2, with mu = e exp(g) written.
double PoissonObjective(const StatShape& s, const StatData& d, double h, double v, const double* g,
                        double* mu) {
  double t = 0.0;
  for (std::int64_t j = 0; j < s.n; ++j) {
    if (d.wt[j] > 0.0) {
      mu[j] = d.wt[j] * Exp(g[j]);
      t = t + (mu[j] - d.y[j] * g[j]);
    } else {
      mu[j] = 0.0;
    }
  }
  double sh, sv;
  StatSmooth(s, g, &sh, &sv);
  return t + 0.5 * (h * sh + v * sv);
}

// Penalised iteratively reweighted least squares for the log-rate g: from the Gaussian
// graduation of log((d + 1/2)/e) with weights d + 1/2 (or, when `warm`, from the g in ws.g),
// Newton steps
//   (diag(mu) + h Ph + v Pv) g' = mu g + (d - mu),   mu = e exp(g),
// each one band solve, a step halved (up to 30 times) while it does not decrease the
// objective. Converged when no position moves by more than 1e-10 max(1, max |g'|), or by more
// than 1e-5 max(1, max |g'|) and at least half the largest move of the step before; at most 100
// steps. Leaves g in ws.g and mu in ws.mu. Returns 0, -21, -22 when not converged, or -23 when
// the weights of a step no longer determine the fit.
int PoissonIrls(const StatShape& s, const StatData& d, double h, double v, bool warm, StatWork& ws,
                int* iterations) {
  double* g = ws.g;
  double* mu = ws.mu;
  double* x = ws.x;
  if (!warm) {
    for (std::int64_t j = 0; j < s.n; ++j) {
      if (d.wt[j] > 0.0) {
        mu[j] = d.y[j] + 0.5;
        ws.b[j] = mu[j] * Ln(mu[j] / d.wt[j]);
      } else {
        mu[j] = 0.0;
        ws.b[j] = 0.0;
      }
    }
    const int status = Solve(s, h, v, mu, ws, g);
    if (status != 0) return status;
  }
  double phi = PoissonObjective(s, d, h, v, g, mu);
  if (phi != phi) return KV_NOT_CONVERGED;
  double last = 0.0;  // the largest move of the previous step
  for (int it = 1; it <= kMaxIterations; ++it) {
    for (std::int64_t j = 0; j < s.n; ++j)
      ws.b[j] = d.wt[j] > 0.0 ? mu[j] * g[j] + (d.y[j] - mu[j]) : 0.0;
    // A step whose weights no longer make the system positive definite (every mu underflowed)
    // ends the iterations unconverged; one whose weights no longer determine the fit (the
    // rates running off to zero where the deaths do not hold them) is refused as such.
    const int status = Solve(s, h, v, mu, ws, x);
    if (status == KV_ILL_CONDITIONED) return status;
    if (status != 0) return KV_NOT_CONVERGED;
    // ws.b is free again: it takes mu at the candidate.
    double next = PoissonObjective(s, d, h, v, x, ws.b);
    for (int k = 0; k < kMaxHalvings && !(next <= phi + 1e-12 * std::fabs(phi)); ++k) {
      for (std::int64_t j = 0; j < s.n; ++j) x[j] = g[j] + 0.5 * (x[j] - g[j]);
      next = PoissonObjective(s, d, h, v, x, ws.b);
    }
    if (next != next) return KV_NOT_CONVERGED;
    double step = 0.0, size = 1.0;
    for (std::int64_t j = 0; j < s.n; ++j) {
      const double e = std::fabs(x[j] - g[j]);
      if (e > step) step = e;
      if (std::fabs(x[j]) > size) size = std::fabs(x[j]);
      g[j] = x[j];
      mu[j] = ws.b[j];
    }
    phi = next;
    // Converged at the tolerance, or at the precision that the system allows: a small step
    // (1e-5 relative) that is not even half the one before, which Newton's method, converging
    // quadratically, would have shrunk far more.
    if (step <= kStepTolerance * size || (step <= kStallTolerance * size && step >= 0.5 * last)) {
      *iterations = it;
      return 0;
    }
    last = step;
  }
  return KV_NOT_CONVERGED;
}

}  // namespace

int StatFitAt(const StatShape& s, const StatData& d, double h, double v, const StatForm& form,
              StatWork& ws, StatPieces* p) {
  const double* wt = d.wt;
  p->iterations = 0;
  double fit = 0.0;
  if (d.family == kGaussian) {
    for (std::int64_t j = 0; j < s.n; ++j) ws.b[j] = wt[j] != 0.0 ? d.y[j] * wt[j] : 0.0;
    const int status = Solve(s, h, v, wt, ws, ws.x);
    if (status != 0) return status;
    for (std::int64_t j = 0; j < s.n; ++j) {
      if (wt[j] == 0.0) continue;
      const double e = ws.x[j] - d.y[j];
      fit = e * e * wt[j] + fit;
    }
  } else {
    const int status = PoissonIrls(s, d, h, v, form.warm, ws, &p->iterations);
    if (status != 0) return status;
    // The factor at the fit itself, and the deviance 2 sum (d log(d/mu) - (d - mu)).
    StatBand(s, h, v, ws.mu, ws);
    if (BandFactorTeam(ws.threads, s.w, s.n, ws.L, ws.A, nullptr, nullptr) != 0)
      return FactorFailure(s, ws.A);
    if (!PivotsHold(s, ws.A, ws.L)) return KV_ILL_CONDITIONED;
    // Each term d log(d/mu) - (d - mu) is >= 0; one that rounds below 0 counts as 0. A ratio
    // d/mu below the normal range takes log d - log mu instead.
    for (std::int64_t j = 0; j < s.n; ++j) {
      ws.x[j] = ws.g[j];
      if (!(wt[j] > 0.0)) continue;
      const double dj = d.y[j], m = ws.mu[j];
      double t = 0.0;
      if (dj > 0.0) {
        const double ratio = dj / m;
        t = ratio >= 2.2250738585072014e-308 ? dj * Ln(ratio) : dj * (Ln(dj) - Ln(m));
      }
      const double term = t - (dj - m);
      fit = fit + 2.0 * (term > 0.0 ? term : 0.0);
    }
  }
  p->fit = fit;
  StatSmooth(s, ws.x, &p->sh, &p->sv);
  p->logdet_a = StatLogDetA(s, ws.L);
  p->logdet_pen = PenPseudoLogDet(s, ws, h, v, form.slope ? &p->qh : nullptr);
  p->edf = 0.0;
  if (form.inverse) StatInverse(s, d, ws, p);
  return 0;
}

// The band is done with until the next assembly: it takes the rows of the inverse. The weights
// of edf are the observations' (Gaussian) or the means at the fit (Poisson).
void StatInverse(const StatShape& s, const StatData& d, StatWork& ws, StatPieces* p) {
  const double* wt = d.family == kGaussian ? d.wt : ws.mu;
  BandSelInvTeam(ws.threads, s.w, s.n, ws.L, ws.A, ws.u);
  double edf = 0.0;
  for (std::int64_t j = 0; j < s.n; ++j) edf = edf + wt[j] * ws.L[j * s.w];
  p->edf = edf;
}

// Gaussian, with m observed positions, q = dimension of the null space, pen = h Sh + v Sv:
//   given dispersion phi > 0:  REML = ((fit + pen)/phi + (m - q) log(2 pi phi) - sum log w
//                                      - logdet_pen + logdet_a) / 2,
//                              -2 log L = fit/phi + m log(2 pi phi) - sum log w;
//   estimated (phi = 0):       REML = ((m - q)(1 + log(2 pi (fit + pen)/(m - q))) - sum log w
//                                      - logdet_pen + logdet_a) / 2,
//                              -2 log L = m (1 + log(2 pi fit/m)) - sum log w;
//   AIC = -2 log L + 2 edf, BIC = -2 log L + log(m) edf, GCV = m fit / (m - edf)^2;
//   dispersion phi, or fit / (m - edf) when estimated.
// Poisson (fit = deviance): REML = (fit + pen - logdet_pen + logdet_a) / 2, AIC = fit + 2 edf,
//   BIC = fit + log(m) edf, GCV = m fit / (m - edf)^2, dispersion 1.
double StatCriteria(const StatShape& s, const StatData& d, double h, double v, const StatPieces& p,
                    double* c) {
  const double m = d.m, q = s.q, edf = p.edf;
  const double pen = h * p.sh + v * p.sv;
  const double dets = p.logdet_a - p.logdet_pen;
  const double gcv_den = m - edf;
  c[1] = m * p.fit / (gcv_den * gcv_den);
  double m2ll, disp;
  if (d.family == kPoisson) {
    c[0] = 0.5 * ((p.fit + pen) + dets);
    m2ll = p.fit;
    disp = 1.0;
  } else if (d.disp > 0.0) {
    const double lphi = kLn2Pi + Ln(d.disp);
    c[0] = 0.5 * ((((p.fit + pen) / d.disp + (m - q) * lphi) - d.sum_log_wt) + dets);
    m2ll = (p.fit / d.disp + m * lphi) - d.sum_log_wt;
    disp = d.disp;
  } else {
    c[0] =
        0.5 * ((((m - q) * (1.0 + (kLn2Pi + Ln((p.fit + pen) / (m - q))))) - d.sum_log_wt) + dets);
    m2ll = m * (1.0 + (kLn2Pi + Ln(p.fit / m))) - d.sum_log_wt;
    disp = p.fit / (m - edf);
  }
  c[2] = m2ll + 2.0 * edf;
  c[3] = m2ll + Ln(m) * edf;
  return disp;
}

}  // namespace kervel
