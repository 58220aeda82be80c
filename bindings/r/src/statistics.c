/*
 * The .Call entry points of the statistics: KVST1 and KVST2 (the Gaussian model of values and
 * weights) and KVPO1 and KVPO2 (the Poisson model of deaths and exposures), for a vector or a
 * matrix, and KVLIM (the values and limits shown). Tables are copied into row-by-row order on the
 * way in and back on the way out, as for the graduation entry points in glue.c.
 */
/* No contraction into fused multiply-adds: the same doubles on every build. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <R.h>
#include <Rinternals.h>
#include <string.h>

#include "kervel.h"
#include "kervel_r.h"

/* One of a vector of n doubles, or of a rows x cols matrix turned back into R's column order. */
static SEXP Shaped(const double* t, int table, int rows, int cols) {
  size_t n = (size_t)rows * (size_t)cols;
  SEXP out = PROTECT(table ? allocMatrix(REALSXP, rows, cols) : allocVector(REALSXP, (R_xlen_t)n));
  if (table)
    KvToColumns(t, rows, cols, REAL(out));
  else if (n)
    memcpy(REAL(out), t, n * sizeof(double));
  UNPROTECT(1);
  return out;
}

/* The statistics of a graduation. poisson: FALSE for KVST1/KVST2 (y the values, w the weights),
 * TRUE for KVPO1/KVPO2 (y the deaths, w the exposures); y and w a numeric vector (one dimension)
 * or matrix (a table) of one shape, checked by the R code as the types are; orders, factors and
 * rates hold one value (vector) or the pair (horizontal, vertical); crit the library's code of
 * the criterion (0: at the factors given); disp the dispersion (Gaussian); range NULL or the
 * 2 (4) bounds of the search. Returns list(status, grad, se, dinv, stat, h, msg): on status 0
 * everything but msg, the factors used in h; otherwise status and the library's message only. */
SEXP kv_stat(SEXP poisson, SEXP y, SEXP w, SEXP orders, SEXP crit, SEXP factors, SEXP rates,
             SEXP disp, SEXP range) {
  SEXP dim = getAttrib(y, R_DimSymbol);
  int table = !isNull(dim);
  int rows = table ? INTEGER(dim)[0] : 1;
  int cols = table ? INTEGER(dim)[1] : LENGTH(y);
  size_t n = (size_t)rows * (size_t)cols;
  /* Row-by-row inputs and the three outputs. */
  double* work = (double*)R_alloc(n ? n * 5 : 1, sizeof(double));
  double *t_y = work, *t_w = work + n, *t_grad = work + 2 * n, *t_se = work + 3 * n,
         *t_dinv = work + 4 * n;
  if (table) {
    KvToRows(REAL(y), rows, cols, t_y);
    KvToRows(REAL(w), rows, cols, t_w);
  } else if (n) {
    memcpy(t_y, REAL(y), n * sizeof(double));
    memcpy(t_w, REAL(w), n * sizeof(double));
  }
  double stat[KV_STAT_SIZE];
  char msg[KVSTT_MSG_SIZE] = {0};
  const int threads = table ? KvTableThreads(rows, cols) : 1;
  double h = REAL(factors)[0], v = table ? REAL(factors)[1] : 0.0;
  const double* bounds = isNull(range) ? NULL : REAL(range);
  const int* z = INTEGER(orders);
  const double* r = REAL(rates);
  int c = asInteger(crit), status;
  if (asLogical(poisson)) {
    if (table)
      status = threads > 1 ? KVPO2T(rows, cols, z[0], z[1], c, &h, &v, r[0], r[1], bounds, t_y, t_w,
                                    t_grad, t_se, t_dinv, stat, msg, threads)
                           : KVPO2(rows, cols, z[0], z[1], c, &h, &v, r[0], r[1], bounds, t_y, t_w,
                                   t_grad, t_se, t_dinv, stat, msg);
    else
      status = KVPO1(cols, z[0], c, &h, r[0], bounds, t_y, t_w, t_grad, t_se, t_dinv, stat, msg);
  } else {
    if (table)
      status = threads > 1 ? KVST2T(rows, cols, z[0], z[1], c, &h, &v, r[0], r[1], asReal(disp),
                                    bounds, t_y, t_w, t_grad, t_se, t_dinv, stat, msg, threads)
                           : KVST2(rows, cols, z[0], z[1], c, &h, &v, r[0], r[1], asReal(disp),
                                   bounds, t_y, t_w, t_grad, t_se, t_dinv, stat, msg);
    else
      status = KVST1(cols, z[0], c, &h, r[0], asReal(disp), bounds, t_y, t_w, t_grad, t_se, t_dinv,
                     stat, msg);
  }
  static const char* const names[] = {"status", "grad", "se", "dinv", "stat", "h", "msg"};
  SEXP out = PROTECT(KvNamedList(names, 7));
  SET_VECTOR_ELT(out, 0, ScalarInteger(status));
  if (status == KV_OK) {
    SET_VECTOR_ELT(out, 1, Shaped(t_grad, table, rows, cols));
    SET_VECTOR_ELT(out, 2, Shaped(t_se, table, rows, cols));
    SET_VECTOR_ELT(out, 3, Shaped(t_dinv, table, rows, cols));
    SEXP s = PROTECT(allocVector(REALSXP, KV_STAT_SIZE));
    memcpy(REAL(s), stat, sizeof stat);
    SET_VECTOR_ELT(out, 4, s);
    SEXP used = PROTECT(allocVector(REALSXP, table ? 2 : 1));
    REAL(used)[0] = h;
    if (table) REAL(used)[1] = v;
    SET_VECTOR_ELT(out, 5, used);
    UNPROTECT(2);
  } else {
    SET_VECTOR_ELT(out, 6, KvMessage(msg, sizeof msg));
  }
  UNPROTECT(1);
  return out;
}

/* The values and pointwise limits of KVLIM. poisson: FALSE for family 0 (values and values -/+
 * z se), TRUE for family 1 (grad the log-rates: exp(grad) and exp(grad -/+ z se)); grad and se
 * numeric of one length (an R matrix is passed in its own order: KVLIM works element by element);
 * level the two-sided level. Returns list(status, value, lower, upper), the three arrays plain
 * vectors and written only on status 0 (else NULL). */
SEXP kv_kvlim(SEXP poisson, SEXP grad, SEXP se, SEXP level) {
  R_xlen_t n = XLENGTH(grad);
  SEXP value = PROTECT(allocVector(REALSXP, n));
  SEXP lower = PROTECT(allocVector(REALSXP, n));
  SEXP upper = PROTECT(allocVector(REALSXP, n));
  int status = KVLIM((int32_t)n, asLogical(poisson) ? 1 : 0, asReal(level), REAL(grad), REAL(se),
                     REAL(value), REAL(lower), REAL(upper));
  static const char* const names[] = {"status", "value", "lower", "upper"};
  SEXP out = PROTECT(KvNamedList(names, 4));
  SET_VECTOR_ELT(out, 0, ScalarInteger(status));
  if (status == KV_OK) {
    SET_VECTOR_ELT(out, 1, value);
    SET_VECTOR_ELT(out, 2, lower);
    SET_VECTOR_ELT(out, 3, upper);
  }
  UNPROTECT(4);
  return out;
}

/* The library's codes of the criteria, named as the package names them: given (at the factors
 * given), reml, gcv, aic and bic. */
SEXP kv_criteria(void) {
  static const char* const names[] = {"given", "reml", "gcv", "aic", "bic"};
  static const int codes[] = {KV_CRIT_GIVEN, KV_CRIT_REML, KV_CRIT_GCV, KV_CRIT_AIC, KV_CRIT_BIC};
  SEXP out = PROTECT(allocVector(INTSXP, 5));
  SEXP out_names = PROTECT(allocVector(STRSXP, 5));
  for (int i = 0; i < 5; ++i) {
    INTEGER(out)[i] = codes[i];
    SET_STRING_ELT(out_names, i, mkChar(names[i]));
  }
  setAttrib(out, R_NamesSymbol, out_names);
  UNPROTECT(2);
  return out;
}
