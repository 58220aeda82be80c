/*
 * The .Call entry points of the R package: each converts R's vectors and matrices into the
 * arrays that the library's entry points take, makes the call and hands back its results.
 * R stores a matrix column by column and the library a table row by row, so tables are copied
 * into row-by-row order on the way in and back on the way out: the library sees exactly the
 * arrays that any other host would pass for the same table.
 */
/* No contraction into fused multiply-adds: the same doubles on every build. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <R.h>
#include <Rinternals.h>
#include <math.h>
#include <string.h>

#include "kervel.h"
#include "kervel_r.h"

/* Big enough for every message of both graduation entry points. */
#define MSG_BYTES 256

/* Copies the rows x cols matrix m (column by column) into out row by row. */
void KvToRows(const double* m, int rows, int cols, double* out) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out[(size_t)r * cols + c] = m[(size_t)c * rows + r];
}

/* Copies the rows x cols table t (row by row) into out column by column. */
void KvToColumns(const double* t, int rows, int cols, double* out) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out[(size_t)c * rows + r] = t[(size_t)r * cols + c];
}

/* The list(status, grad, stat, msg) that both graduation calls return. */
static SEXP GraduationResult(int status, SEXP grad, const double* stat, const char* msg) {
  SEXP out = PROTECT(allocVector(VECSXP, 4));
  SEXP names = PROTECT(allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, mkChar("status"));
  SET_STRING_ELT(names, 1, mkChar("grad"));
  SET_STRING_ELT(names, 2, mkChar("stat"));
  SET_STRING_ELT(names, 3, mkChar("msg"));
  setAttrib(out, R_NamesSymbol, names);
  SET_VECTOR_ELT(out, 0, ScalarInteger(status));
  if (status == 0) {
    SEXP s = PROTECT(allocVector(REALSXP, 5));
    memcpy(REAL(s), stat, 5 * sizeof(double));
    SET_VECTOR_ELT(out, 1, grad);
    SET_VECTOR_ELT(out, 2, s);
    UNPROTECT(1);
  } else {
    SET_VECTOR_ELT(out, 3, ScalarString(mkCharLenCE(msg, (int)strnlen(msg, MSG_BYTES), CE_LATIN1)));
  }
  UNPROTECT(2);
  return out;
}

/* Standard-table arrays: read by the library only when l != 0 (a NaN l counts as nonzero). */
static const double* Standard(SEXP x, double l) {
  return (l == 0.0 || isNull(x)) ? NULL : REAL(x);
}

/* KVSM1 on numeric vectors of one length (checked by the R code, as are the types). */
SEXP kv_kvsm1(SEXP raw, SEXP weight, SEXP order, SEXP h, SEXP rate, SEXP l, SEXP stdwt, SEXP std) {
  int n = LENGTH(raw);
  double lv = asReal(l);
  SEXP grad = PROTECT(allocVector(REALSXP, n));
  double stat[5];
  char msg[MSG_BYTES] = {0};
  int status = KVSM1(n, asInteger(order), asReal(h), asReal(rate), lv, REAL(raw), REAL(weight),
                     REAL(grad), stat, Standard(stdwt, lv), Standard(std, lv), msg);
  SEXP out = GraduationResult(status, grad, stat, msg);
  UNPROTECT(1);
  return out;
}

/* KVSM2 on numeric matrices of one shape; orders, factors and rates are pairs (horizontal, along
 * a row of the table; vertical, down a column). grad comes back as a matrix of that shape. */
SEXP kv_kvsm2(SEXP raw, SEXP weight, SEXP orders, SEXP factors, SEXP rates, SEXP l, SEXP stdwt,
              SEXP std) {
  SEXP dim = getAttrib(raw, R_DimSymbol);
  int rows = INTEGER(dim)[0], cols = INTEGER(dim)[1];
  size_t count = (size_t)rows * (size_t)cols;
  double lv = asReal(l);
  int with_std = !(lv == 0.0 || isNull(stdwt) || isNull(std));
  /* Row-by-row copies: raw, weight, grad, and stdwt and std when the library reads them. */
  double* work = (double*)R_alloc(count ? count * (with_std ? 5 : 3) : 1, sizeof(double));
  double *t_raw = work, *t_weight = work + count, *t_grad = work + 2 * count;
  double *t_stdwt = NULL, *t_std = NULL;
  KvToRows(REAL(raw), rows, cols, t_raw);
  KvToRows(REAL(weight), rows, cols, t_weight);
  if (with_std) {
    t_stdwt = work + 3 * count;
    t_std = work + 4 * count;
    KvToRows(REAL(stdwt), rows, cols, t_stdwt);
    KvToRows(REAL(std), rows, cols, t_std);
  }
  double stat[5];
  char msg[MSG_BYTES] = {0};
  int status =
      KVSM2(rows, cols, INTEGER(orders)[0], INTEGER(orders)[1], REAL(factors)[0], REAL(factors)[1],
            REAL(rates)[0], REAL(rates)[1], lv, t_raw, t_weight, t_grad, stat, t_stdwt, t_std, msg);
  SEXP grad = PROTECT(allocMatrix(REALSXP, rows, cols));
  if (status == 0) KvToColumns(t_grad, rows, cols, REAL(grad));
  SEXP out = GraduationResult(status, grad, stat, msg);
  UNPROTECT(1);
  return out;
}

/* The list(result, status, grad, stat) of a batch call; grad and stat of a failed problem are
 * left as allocated (zeros). */
static SEXP BatchResult(int result, SEXP status, SEXP grad, SEXP stat) {
  SEXP out = PROTECT(allocVector(VECSXP, 4));
  SEXP names = PROTECT(allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, mkChar("result"));
  SET_STRING_ELT(names, 1, mkChar("status"));
  SET_STRING_ELT(names, 2, mkChar("grad"));
  SET_STRING_ELT(names, 3, mkChar("stat"));
  setAttrib(out, R_NamesSymbol, names);
  SET_VECTOR_ELT(out, 0, ScalarInteger(result));
  SET_VECTOR_ELT(out, 1, status);
  SET_VECTOR_ELT(out, 2, grad);
  SET_VECTOR_ELT(out, 3, stat);
  UNPROTECT(2);
  return out;
}

/* The outputs of a batch of count problems of size values each (none when count < 0), zeroed
 * and left protected: the caller unprotects the three. */
static void BatchOutputs(int count, size_t size, SEXP* status, SEXP* grad, SEXP* stat) {
  size_t problems = count > 0 ? (size_t)count : 0;
  *status = PROTECT(allocVector(INTSXP, (R_xlen_t)problems));
  *grad = PROTECT(allocVector(REALSXP, (R_xlen_t)(problems * size)));
  *stat = PROTECT(allocVector(REALSXP, (R_xlen_t)(5 * problems)));
  if (problems) {
    memset(INTEGER(*status), 0, problems * sizeof(int));
    memset(REAL(*stat), 0, 5 * problems * sizeof(double));
    if (size) memset(REAL(*grad), 0, problems * size * sizeof(double));
  }
}

/* KVSM1N on the arrays as the library lays them out (count vectors of n values one after
 * another, of the lengths the caller checks); not used by the package's functions, which
 * graduate one series per call: the tests call it to compare the batch with the other hosts. */
SEXP kv_kvsm1n(SEXP count, SEXP n, SEXP order, SEXP h, SEXP rate, SEXP l, SEXP raw, SEXP weight,
               SEXP stdwt, SEXP std) {
  int k = asInteger(count), len = asInteger(n);
  double lv = asReal(l);
  SEXP status, grad, stat;
  BatchOutputs(k, len > 0 ? (size_t)len : 0, &status, &grad, &stat);
  int result =
      KVSM1N(k, len, asInteger(order), asReal(h), asReal(rate), lv, REAL(raw), REAL(weight),
             REAL(grad), REAL(stat), Standard(stdwt, lv), Standard(std, lv), INTEGER(status));
  SEXP out = BatchResult(result, status, grad, stat);
  UNPROTECT(3);
  return out;
}

/* KVSM2N on the arrays as the library lays them out (count tables of rows x cols values one
 * after another, each row by row), as kv_kvsm1n; orders, factors and rates are pairs. */
SEXP kv_kvsm2n(SEXP count, SEXP rows, SEXP cols, SEXP orders, SEXP factors, SEXP rates, SEXP l,
               SEXP raw, SEXP weight, SEXP stdwt, SEXP std) {
  int k = asInteger(count), r = asInteger(rows), c = asInteger(cols);
  double lv = asReal(l);
  SEXP status, grad, stat;
  BatchOutputs(k, r > 0 && c > 0 ? (size_t)r * (size_t)c : 0, &status, &grad, &stat);
  int result =
      KVSM2N(k, r, c, INTEGER(orders)[0], INTEGER(orders)[1], REAL(factors)[0], REAL(factors)[1],
             REAL(rates)[0], REAL(rates)[1], lv, REAL(raw), REAL(weight), REAL(grad), REAL(stat),
             Standard(stdwt, lv), Standard(std, lv), INTEGER(status));
  SEXP out = BatchResult(result, status, grad, stat);
  UNPROTECT(3);
  return out;
}

/* SolvEq for an n x n matrix a and the columns of the n x k matrix b, one call per column.
 * Returns list(code, x, residual): code the first failure code (0 when none), x the n x k
 * solutions and residual the largest of the residuals (NaN as soon as one is NaN). */
SEXP kv_solveq(SEXP a, SEXP b, SEXP trans) {
  int n = INTEGER(getAttrib(a, R_DimSymbol))[0];
  int k = INTEGER(getAttrib(b, R_DimSymbol))[1];
  double* t_a = (double*)R_alloc((size_t)n * n + 1, sizeof(double));
  KvToRows(REAL(a), n, n, t_a);
  SEXP x = PROTECT(allocMatrix(REALSXP, n, k));
  double worst = 0.0, code = 0.0;
  for (int j = 0; j < k; ++j) {
    double* column = REAL(x) + (size_t)j * n;
    double result = SolvEq(n, t_a, REAL(b) + (size_t)j * n, column, asInteger(trans));
    if (result < 0) {
      code = result;
      break;
    }
    if (!isnan(worst) && (isnan(result) || result > worst)) worst = result;
  }
  SEXP out = PROTECT(allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, ScalarReal(code));
  SET_VECTOR_ELT(out, 1, x);
  SET_VECTOR_ELT(out, 2, ScalarReal(worst));
  UNPROTECT(2);
  return out;
}
