// An independent reference for the statistics of graduation: dense matrices in long double,
// Cholesky factorisation, the inverse from the inverse of the factor, the penalty's
// pseudo-determinant from a basis of its null space, and the criteria from their definitions.
#ifndef KERVEL_TESTS_STAT_ORACLE_H
#define KERVEL_TESTS_STAT_ORACLE_H

#include <vector>

namespace kvtest {

// A problem of row x col values stored row by row (one dimension: row 1, vorder 0): family 0
// (Gaussian: y observations, wt weights, disp the given dispersion or 0) or 1 (Poisson: y
// deaths, wt exposures).
struct StatCase {
  int family, row, col, horder, vorder;
  double hrate, vrate, disp;
  std::vector<double> y, wt;
};

struct StatRef {
  std::vector<long double> grad, dinv, se;
  long double logdet_a, logdet_pen, edf, fit, sh, sv, disp;
  long double crit[4];  // REML, GCV, AIC, BIC
  int m;
};

// Every statistic at the factors (h, v), all in long double.
StatRef StatAt(const StatCase& c, double h, double v);

// The minimiser of criterion crit (1..4) over log10 h in [lo[0], hi[0]] (and log10 v in
// [lo[1], hi[1]] in two dimensions): a grid of 0.05 decade (two dimensions: 0.5), then golden
// sections about the best grid point (two dimensions: nested), to 1e-7 decade. x receives the
// minimiser.
void StatArgMin(const StatCase& c, int crit, const double* lo, const double* hi, double* x);

}  // namespace kvtest

#endif
