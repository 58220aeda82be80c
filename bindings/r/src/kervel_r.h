/* Helpers shared by the package's C files. */
#ifndef KERVEL_R_H
#define KERVEL_R_H

#include <Rinternals.h>
#include <stddef.h>

/* Declares the helpers that reorder tables, call the library and build result lists, and the
   routines that R reaches through .Call. The helpers return their R objects unprotected, so a
   caller must protect one before allocating again. */
void KvToRows(const double* m, int rows, int cols, double* out);
void KvToColumns(const double* t, int rows, int cols, double* out);
SEXP KvNamedList(const char* const* names, int n);
/* Stops at the first NUL or after size bytes, so a full buffer without a terminator is not
   overrun. */
SEXP KvMessage(const char* msg, size_t size);
/* The caller keeps grad protected: the list is allocated before grad is stored in it. */
SEXP KvGraduationResult(int status, SEXP grad, const double* stat, const char* msg,
                        size_t msg_size);
SEXP KvSeriesCall(SEXP raw, SEXP weight, int order, double h, double rate, double l, SEXP stdwt,
                  SEXP std, int* status, double* stat, char* msg);
/* With the option unset, 99 x 101 (9999 values) stays on one thread, while 100 x 100 may use more. */
int KvTableThreads(int rows, int cols);
/* On failure the returned matrix is left unfilled, so its values count only when *status is KV_OK. */
SEXP KvTableCall(SEXP raw, SEXP weight, const int* orders, const double* factors,
                 const double* rates, double l, SEXP stdwt, SEXP std, int* status, double* stat,
                 char* msg);

SEXP kv_kvsm1(SEXP raw, SEXP weight, SEXP order, SEXP h, SEXP rate, SEXP l, SEXP stdwt, SEXP std);
SEXP kv_kvsm2(SEXP raw, SEXP weight, SEXP orders, SEXP factors, SEXP rates, SEXP l, SEXP stdwt,
              SEXP std);
SEXP kv_kvsm1n(SEXP count, SEXP n, SEXP order, SEXP h, SEXP rate, SEXP l, SEXP raw, SEXP weight,
               SEXP stdwt, SEXP std);
SEXP kv_kvsm2n(SEXP count, SEXP rows, SEXP cols, SEXP orders, SEXP factors, SEXP rates, SEXP l,
               SEXP raw, SEXP weight, SEXP stdwt, SEXP std);
SEXP kv_solveq(SEXP a, SEXP b, SEXP trans);
SEXP kv_stat(SEXP poisson, SEXP y, SEXP w, SEXP orders, SEXP crit, SEXP factors, SEXP rates,
             SEXP disp, SEXP range);
SEXP kv_kvlim(SEXP poisson, SEXP grad, SEXP se, SEXP level);
SEXP kv_criteria(void);
SEXP kv_plain_settings(SEXP dims, SEXP orders, SEXP rates, SEXP h, SEXP l, SEXP dispersion,
                       SEXP level);
SEXP kv_plain_observations(SEXP inputs, SEXP table);
SEXP kv_has_dots(SEXP made);
SEXP kv_graduate_plain(SEXP rho, SEXP table, SEXP definition, SEXP made, SEXP fields, SEXP classes,
                       SEXP stat_names);

#endif
