// Exact statistics of Whittaker-Henderson graduation at band cost: the graduation with its
// log-determinant, selected inverse, effective degrees of freedom, criteria (REML, GCV, AIC, BIC)
// and standard errors, in the Gaussian model of the observations and in the Poisson model of
// deaths and exposures, at given smoothness factors or at the factors that minimise a criterion.
#ifndef KERVEL_STATISTICS_STATISTICS_H
#define KERVEL_STATISTICS_STATISTICS_H

#include <cstdint>

#include "graduation/shape.h"
#include "kervel.h"

namespace kervel {

// The model of the observations.
enum Family { kGaussian = 0, kPoisson = 1 };

// A statistics call as its entry point receives it: the model, a row x col table stored row by
// row (a vector: row 1, col n, vorder 0, v null), the criterion (KV_CRIT_...), the factors (read
// with crit 0, written on success), the rates, the dispersion (0: estimated; Poisson: 0), the
// search range or null, the observations y and weights wt (Poisson: deaths and exposures) and
// the outputs (se and dinv may be null), and the threads its factorisations and selected
// inversions may share (0 or 1: the calling thread alone).
struct StatCall {
  Dimension dims;
  Family family;
  std::int32_t row, col, horder, vorder, crit;
  double *h, *v;
  double hrate, vrate, disp;
  const double* range;
  const double *y, *wt;
  double *grad, *se, *dinv, *stat;
  std::int32_t threads;
};

// The problem in the orientation in which its band is formed: a row x col table (one dimension:
// row 1, col n) with the horizontal operator of order horder along each row and, in two
// dimensions, the vertical operator of order vorder down each column (vorder 0 in one
// dimension). n = row*col unknowns, band width w, q = dimension of the penalty's null space.
struct StatShape {
  std::int64_t row, col, n, w;
  int horder, vorder, q;
  double hrate, vrate;
};

// Scratch of one call, shared by every evaluation of the criterion: the band A (n*w; after the
// factorisation it takes the rows of the selected inverse), its factor and then selected inverse
// L (n*w), vectors of n doubles b, y, x, g, mu, u of w doubles, and the penalty's determinant
// data: ldp, log det D D^T of the only (one dimension) or the vertical (two dimensions)
// operator; in two dimensions also the col - horder nonzero eigenvalues eh of Dh^T Dh and, in
// pv, the double-double band of Dv^T Dv followed by the work of two such bands (which, between
// determinants, holds the vertical band of one column while the band A is assembled). threads:
// how many threads each factorisation and selected inversion may share (band.h, BandTeamSize).
struct StatWork {
  double *A, *L, *b, *y, *x, *g, *mu, *u;
  double ldp;
  const double* eh;
  double* pv;
  int threads;
};

// What one evaluation at the factors (h, v) yields. The fit is RSS (Gaussian) or the deviance
// (Poisson); pen = h*sh + v*sv; edf only when the selected inverse was formed; qh, the
// derivative of logdet_pen with respect to log h, only when asked for (StatForm).
struct StatPieces {
  double fit, sh, sv, logdet_a, logdet_pen, edf, qh;
  int iterations;
};

// What a graduation at the factors forms besides the fit and the determinants: the selected
// inverse (inverse), a Poisson fit started from the log-rates left in ws.g by the previous one
// (warm), the derivative qh of the penalty's pseudo-log-determinant (slope).
struct StatForm {
  bool inverse, warm, slope;
};

// The data of a call: observations y and weights wt (Gaussian) or deaths y and exposures wt
// (Poisson); m positions observed (wt > 0) and, for the Gaussian criteria, sum of log wt over
// them; disp the given dispersion (0: estimated).
struct StatData {
  Family family;
  const double *y, *wt;
  double m, sum_log_wt, disp;
};

// Writes the band of W + h Ph + v Pv into ws.A (all n*w places), with the weights wt on the
// diagonal, by the assembler of the graduation entry points (PenTableBand), so that it holds the
// same doubles.
void StatBand(const StatShape& s, double h, double v, const double* wt, StatWork& ws);

// Returns the smoothness measures of the n values g in sh (along the rows) and sv (down the
// columns; 0 in one dimension).
void StatSmooth(const StatShape& s, const double* g, double* sh, double* sv);

// Returns log det D D^T of the (n-order) x n operator of order modified by rate in *ldp, from the
// L D L^T factorisation of the band D D^T in double-double arithmetic; band (2*(n-order)*(order+1)
// doubles) is scratch. Returns 0, or -21 when a pivot is not positive.
int PenLogDet(int order, std::int64_t n, double rate, double* band, double* ldp);

// Writes the n-order eigenvalues of D D^T for the operator of order modified by rate into eig,
// as the squared row norms of D after one-sided Jacobi rotations; rows (n*(n-order) doubles) is
// scratch.
void PenEigen(int order, std::int64_t n, double rate, double* rows, double* eig);

// Writes the band of D^T D over N values (order, modified by rate) into P (2*N*(order+1) doubles)
// as exact double-double sums.
void PenGramDD(int order, std::int64_t N, double rate, double* P);

// Returns log det A = 2 * sum over c of log L(c,c) for the band Cholesky factor L of A (n columns
// of w places), the logarithms (the library's own) added in order of increasing c.
double StatLogDetA(const StatShape& s, const double* L);

// Returns the pseudo-log-determinant of h Ph + v Pv (one dimension: h Ph) from ws, and, when qh is
// not null, its derivative with respect to log h in *qh (the traces formed in ws.b and ws.y).
double PenPseudoLogDet(const StatShape& s, StatWork& ws, double h, double v, double* qh);

// Graduates at (h, v): the Gaussian fit (a single solve) or the Poisson fit (penalised IRLS,
// from the log-rates left in ws.g by a previous fit when form.warm), into ws.x, with ws.L holding
// the factor at the fit (Poisson: ws.g the log-rates, ws.mu the means), or, with form.inverse,
// the selected inverse. Fills p. Returns 0, -21 (not positive definite), -22 (IRLS did not
// converge) or -23 (a pivot of a factor below its share of the diagonal: the system has lost its
// precision).
int StatFitAt(const StatShape& s, const StatData& d, double h, double v, const StatForm& form,
              StatWork& ws, StatPieces* p);

// Overwrites the factor in ws.L by the selected inverse (ws.A takes its rows) and sets p->edf.
void StatInverse(const StatShape& s, const StatData& d, StatWork& ws, StatPieces* p);

// The derivative of criterion crit at (h, v) with respect to log10 h and log10 v into g[0..1]
// (g[1] = 0 in one dimension), for the criteria whose derivative the band gives: REML, from
// ws as StatFitAt left it with form.slope (the factor in ws.L, not yet inverted). Forms the
// selected inverse (p->edf set). Returns 0.
int StatRemlSlope(const StatShape& s, const StatData& d, double h, double v, StatWork& ws,
                  StatPieces* p, double* g);

// Computes the four criteria from the pieces into c[0..3] (REML, GCV, AIC, BIC) and returns the
// dispersion estimate; p.edf must be set for GCV, AIC and BIC.
double StatCriteria(const StatShape& s, const StatData& d, double h, double v, const StatPieces& p,
                    double* c);

// Whether the pieces of a graduation keep the promises of a success: fit finite and >= 0,
// log-determinants and the REML criterion finite and, when the selected inverse was formed
// (`inverse`), q <= edf <= m (each to 1e-9 m, edf >= 0), m - edf above 1e-9 m, every criterion
// finite and the dispersion finite and > 0. Returns 0, KV_NO_DISPERSION when the fit leaves no
// residual (m - edf at most 1e-9 m, or a zero fit whose dispersion is to be estimated), else
// KV_ILL_CONDITIONED.
int StatPiecesHold(const StatShape& s, const StatData& d, const StatPieces& p, const double* c,
                   double dispersion, bool inverse);

// Returns the standard error sqrt(dispersion * dinv) of a graduated value; where that product
// leaves the normal range (it underflows or overflows although the root would not), the product
// of the two roots instead.
double StatStandardError(double dispersion, double dinv);

// Whether the graduated values ws.x are finite and the diagonal of the selected inverse in ws.L
// finite and > 0, with finite positive standard errors at the dispersion. Returns 0 or
// KV_ILL_CONDITIONED.
int StatValuesHold(const StatShape& s, const StatWork& ws, double dispersion);

// The range of a search on the log10 scale of the factors: lo[0] <= hi[0] for h and, in two
// dimensions, lo[1] <= hi[1] for v.
struct StatRange {
  double lo[2], hi[2];
};

// What a search found: the minimiser x (log10 h, log10 v; 0 for v in one dimension), the bound
// flags of KV_STAT_AT_BOUND and the number of graduations made.
struct StatChoice {
  double x[2];
  int bound, evals;
};

// Minimises criterion crit (1 REML, 2 GCV, 3 AIC, 4 BIC) over the range r. Fills *out. Returns
// 0, or the status of the fit when no point of the range could be evaluated.
int StatChoose(const StatShape& s, const StatData& d, int crit, const StatRange& r, StatWork& ws,
               StatChoice* out);

// Checks the arguments of a statistics call in the documented order (sizes, orders, NULL arrays,
// criterion, weights, deaths, values not finite, factors, rates, dispersion, range, observed
// positions, rows and columns, deaths), with the shared checks of graduation/shape.h for the
// sizes, orders, weights and factors, reading nothing but the arguments. Returns 0 or the status
// of the first check that fails.
int StatCheck(const StatCall& c);

// The whole computation behind the four statistics entry points: validates, orients by the
// orientation rule (a table with fewer rows than columns is transposed), obtains the scratch,
// chooses or takes the factors, graduates and writes the outputs. Returns 0 or a status code.
int StatRun(const StatCall& c);

}  // namespace kervel

#endif
