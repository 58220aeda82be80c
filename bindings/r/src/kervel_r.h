/* Helpers shared by the package's C files. */
#ifndef KERVEL_R_H
#define KERVEL_R_H

#include <Rinternals.h>

void KvToRows(const double* m, int rows, int cols, double* out);
void KvToColumns(const double* t, int rows, int cols, double* out);
double KvPairwiseSum(const double* a, R_xlen_t n);

SEXP kv_kvsm1(SEXP raw, SEXP weight, SEXP order, SEXP h, SEXP rate, SEXP l, SEXP stdwt, SEXP std);
SEXP kv_kvsm2(SEXP raw, SEXP weight, SEXP orders, SEXP factors, SEXP rates, SEXP l, SEXP stdwt,
              SEXP std);
SEXP kv_solveq(SEXP a, SEXP b, SEXP trans);
SEXP kv_edf_exact(SEXP weight, SEXP order, SEXP h, SEXP rate);
SEXP kv_edf_probes(SEXP weight, SEXP probes, SEXP orders, SEXP factors, SEXP rates);
SEXP kv_rademacher(SEXP count, SEXP size, SEXP seed);
SEXP kv_sum(SEXP x);
SEXP kv_pow10(SEXP x);

#endif
