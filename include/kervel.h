/*
 * Kervel: Whittaker-Henderson graduation of vectors and tables, and dense linear systems.
 *
 * Every entry point is one synchronous, self-contained computation. The library keeps no state
 * between calls and holds no locks: calls from several threads are independent as long as they
 * do not share output arrays (grad, stat, msg, status, x). It starts no threads, except that the
 * entry points KVSM2T, KVST2T and KVPO2T, asked for more than one, share a wide band's work
 * among threads that they start and join within the call (see KVSM2T below).
 *
 * Integers are signed 32-bit, reals are IEEE 754 doubles, and every array is owned by the
 * caller. Tables and dense matrices are stored row by row: element (r, c) at index r*col + c.
 */
#ifndef KERVEL_H
#define KERVEL_H

#include <stdint.h>

/* Calling convention of the entry points: callee-cleans (stdcall) on 32-bit Windows, the
 * platform's only convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define KERVEL_CALL __stdcall
#else
#define KERVEL_CALL
#endif

/* Symbol visibility: the library is built with everything hidden except these entry points. */
#if defined(KERVEL_BUILDING) && !defined(_WIN32)
#define KERVEL_API __attribute__((visibility("default")))
#else
#define KERVEL_API
#endif

/* Status codes of KVSM1 and KVSM2, and of the statistics entry points KVST1, KVST2, KVPO1 and
 * KVPO2 (which share 0, 11 to 14 and -21 with them and add 17 to 25, -22 to -24 and -41 to -45),
 * and of KVLIM (0, 22, 26, 27 and KV_BAD_COUNT). */
enum {
  KV_OK = 0,                   /* success: grad and stat written, msg untouched */
  KV_TOO_FEW_ELEMENTS = 11,    /* fewer than 2*order + 1 values in some direction */
  KV_BAD_ORDER = 12,           /* an order outside 1 to 4 */
  KV_NEGATIVE_WEIGHT = 13,     /* some weight[i] < 0 */
  KV_FACTOR_NOT_POSITIVE = 14, /* a smoothness factor h (or v) <= 0 */
  KV_BAD_L = 15,               /* l outside [0, 1] */
  KV_NEGATIVE_STDWT = 16,      /* KVSM2 only: l != 0 and some stdwt[i] < 0 */
  KV_NO_MEMORY_BAND = -2,      /* KVSM1: storage for the band exhausted */
  KV_NO_MEMORY_RHS = -3,       /* KVSM1: storage for the right-hand side exhausted */
  KV_NO_MEMORY_SOLVER = -4,    /* no longer returned: the graduations solve in their own band */
  KV_NO_MEMORY_VBAND = -5,     /* KVSM2: storage for the vertical penalty band exhausted */
  KV_NO_MEMORY_BAND2 = -11,    /* KVSM2: storage for the two-dimensional band exhausted */
  KV_NO_MEMORY_RHS2 = -12, /* KVSM2: storage for the two-dimensional right-hand side exhausted */
  KV_NOT_POSITIVE_DEFINITE = -21, /* the system is not positive definite: nothing solved */
  KV_NO_MEMORY_TRANSPOSE = -31,   /* KVSM2: storage for the transposed copies exhausted */
  KV_BAD_CRITERION = 17,          /* statistics: crit outside 0 to 4 */
  KV_NEGATIVE_DISPERSION = 18,    /* KVST1, KVST2: disp < 0 */
  KV_TOO_FEW_OBSERVATIONS = 19,   /* statistics: no more observed positions than the null space */
  KV_BAD_RANGE = 20,              /* statistics: a search range not 0 < lo <= hi < inf */
  KV_NEGATIVE_DEATHS = 21,        /* KVPO1, KVPO2: deaths[i] < 0 where expo[i] > 0 */
  KV_NOT_CONVERGED = -22,         /* KVPO1, KVPO2: the Poisson iterations did not converge */
  KV_NO_MEMORY_SYSTEM = -41,      /* statistics: storage for the band of the system exhausted */
  KV_NO_MEMORY_FACTOR = -42,      /* statistics: storage for its factor exhausted */
  KV_NO_MEMORY_VECTORS = -43,     /* statistics: storage for the working vectors exhausted */
  KV_NO_MEMORY_PENALTY = -44,     /* statistics: storage for the penalty's determinant exhausted */
  KV_NO_MEMORY_COPIES = -45,      /* KVST2, KVPO2: storage for the transposed copies exhausted */
  KV_NOT_FINITE = 22,       /* statistics: an input value, factor, rate or dispersion not finite */
  KV_NO_DEATHS = 23,        /* KVPO1, KVPO2: deaths at too few positions for the rates */
  KV_TOO_FEW_ROWS = 24,     /* KVST2, KVPO2: observed rows too few for the vertical order */
  KV_TOO_FEW_COLUMNS = 25,  /* KVST2, KVPO2: observed columns too few for the horizontal order */
  KV_BAD_LEVEL = 26,        /* KVLIM: level not in (0, 1) */
  KV_BAD_FAMILY = 27,       /* KVLIM: family neither 0 nor 1 */
  KV_NULL_ARRAY = 28,       /* an array that the call needs is a null pointer */
  KV_ILL_CONDITIONED = -23, /* statistics: the system has lost its precision at the factors */
  KV_NO_DISPERSION = -24    /* statistics: the fit interpolates, no residual left to judge it */
};

/* Size of the message buffer that the caller must provide: the longest message plus its NUL.
 * There is no length argument; a shorter buffer is overrun. 256 bytes suffice for both. */
#define KVSM1_MSG_SIZE 195
#define KVSM2_MSG_SIZE 231
#define KVST_MSG_SIZE 336 /* KVST1, KVST2, KVPO1, KVPO2 */

/* Failure results of SolvEq, all negative; a result of 0 or more is the largest residual. */
#define KV_SOLVEQ_SINGULAR (-1.0)          /* a row of the system matrix has no nonzero entry */
#define KV_SOLVEQ_BAD_TRANS (-9.0)         /* trans is neither 0 nor 1 */
#define KV_SOLVEQ_NO_MEMORY_PIVOTS (-11.0) /* storage for the pivot list (also n < 0) */
#define KV_SOLVEQ_NO_MEMORY_WORK (-12.0)   /* storage for the n x n work copy */
#define KV_SOLVEQ_NO_MEMORY_COPY (-13.0)   /* the transposed copy, or the row scale factors */
#define KV_SOLVEQ_NULL_ARRAY (-2.0)        /* n > 0 and a, b or x null (after the requests) */

/*
 * What a caller must provide. The library cannot see the length of an array or whether a pointer
 * is valid: these are the caller's to get right on every call, failing ones included, and a
 * breach is undefined behaviour (a read or write past the end of the caller's storage).
 *   - KVSM1: raw, weight and grad hold n doubles; KVSM2: raw, weight and grad hold row*col
 *     doubles. stdwt and stdval are as long when l != 0 (a NaN l counts as nonzero) and may be
 *     NULL when l == 0 (or -0.0). A null pointer where an array is needed is no crash but a
 *     status (below); msg may be NULL, and then no message is written.
 *   - stat holds 5 doubles; msg holds KVSM1_MSG_SIZE (195) or KVSM2_MSG_SIZE (231) bytes.
 *   - SolvEq: a holds n*n doubles, b and x hold n doubles.
 *   - KVSM1N, KVSM2N: count times the arrays of the single call, and status count integers
 *     (see their declarations; KVSM1NW: one row of n weights); with l == 0 stdwt and stdval may
 *     be NULL.
 *   - Output arrays (grad, stat, msg, status, x) overlap no input array and no other output array.
 *   - No other thread writes any of the arrays during the call; concurrent calls may share
 *     input arrays.
 *
 * What the library does with everything else. Every value of every integer and double argument
 * is answered with a documented result, never a crash:
 *   - a null pointer where the call needs an array (KVSM1, KVSM2: raw, weight, grad, stat, and
 *     stdwt, stdval when l != 0; the statistics entry points: raw or deaths, weight or expo,
 *     grad, stat, h and, in two dimensions, v; KVLIM: all five with n > 0) gives KV_NULL_ARRAY
 *     (28) wherever the call would read or write them, before anything is read or obtained:
 *     once the sizes and orders have passed (11 and 12 come first), and on the transposed
 *     route of KVSM2, whose copies come before the checks, whenever row*col > 0; SolvEq with n > 0
 * and a, b or x null gives KV_SOLVEQ_NULL_ARRAY (-2) after its requests and the check of trans,
 * where it would first read them; KVSM1N, KVSM1NW, KVSM2N with count > 0 give
 * KV_BATCH_NULL_ARRAY (-2) for a null status, and for a null array their problems would read or
 * write (any shape that passes 11 and 12; on the transposed route any shape, whose copies are made
 * first); nothing read or written. Callers that pass every array meet no change: the check is made
 * only when some pointer is null;
 *   - a count or order outside its range gives 11 or 12 (KVSM1, KVSM2) or -11 (SolvEq, n < 0),
 *     a negative weight 13, a factor h or v <= 0 (-0.0 included) 14, l outside [0, 1] 15, a
 *     negative stdwt with l != 0 in KVSM2 16, trans other than 0 and 1 in SolvEq -9. KVSM1 and
 *     KVSM2 on a table with row >= col reject before they allocate anything; on a table with
 *     fewer rows than columns KVSM2 first makes its transposed copies (-31 when it cannot, a
 *     negative row*col included), and SolvEq examines trans after its first two requests;
 *   - NaN passes the checks, which are ordered comparisons: a NaN weight, stdwt (l != 0),
 *     factor, rate or l ends in -21. A NaN or infinity among the observations or the standard
 *     values is no failure and spreads into grad and stat. One in a or b of SolvEq is no
 *     failure either and spreads into x and the result (NaN or infinite), except that a row of
 *     the system matrix holding only zeros and NaNs gives -1;
 *   - every heap request that the heap refuses, and every request whose byte size cannot be
 *     expressed in size_t (then not made at all, never served by a shorter block), gives the
 *     status of that array; every block obtained is released on every path;
 *   - on a nonzero status grad and stat keep every byte and msg receives its message,
 *     NUL-terminated within the buffer size above and nothing written past the NUL; on success
 *     msg is untouched. Input arrays (raw, weight, stdwt, stdval, a, b) are never written.
 *
 * What a result does not depend on. The same arguments give the same bits in every output and
 * status, whatever the address of any array or scratch block (8-byte alignment suffices: an
 * address may choose how fast a value is computed, never which value), the processor's vector
 * instructions, the stack alignment the caller gives, the thread, other calls and earlier ones,
 * and the operating system (Linux, 32- and 64-bit Windows). Nor does it depend on the caller's
 * floating-point control state: each entry point computes under round to nearest with
 * subnormals honoured and every exception masked, and gives the caller back its own state
 * (SSE control and status register, sticky flags included) on every path; no x87 arithmetic is
 * used, so the x87 control word does not enter.
 */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * KVSM1 graduates n observed values raw with weights weight: grad minimises
 *   (1 - l) * sum weight[i] (grad[i] - raw[i])^2 + h * sum (D grad)[k]^2
 *     + l * sum stdwt[i] (grad[i] - stdval[i])^2
 * with D the difference operator of the given order (1 to 4), modified by rate: the order-z
 * difference minus rate times the order-(z-1) difference (rate 0 gives plain differences).
 *
 * Arrays: raw, weight, grad hold n doubles; stat holds 5; stdwt and stdval hold n doubles and are
 * read only when l != 0 (with l == 0 both may be NULL); msg holds KVSM1_MSG_SIZE bytes.
 * Returns KV_OK, and then grad holds the graduated values and
 *   stat[0] = ((1 - l) * stat[1] + h * stat[2]) + l * stat[4], the criterion;
 *   stat[1] = sum weight[i] (grad[i] - raw[i])^2;  stat[2] = sum (D grad)[k]^2 (not times h);
 *   stat[3] = 0;  stat[4] = sum stdwt[i] (grad[i] - stdval[i])^2, or 0 when l == 0;
 * msg is untouched. Any other status leaves grad and stat as they were and writes into msg a
 * NUL-terminated status line ending in "\r\n" followed by the C declaration of the function.
 * Checks are ordered comparisons, which a NaN passes: a NaN weight, h or l yields -21.
 */
KERVEL_API int32_t KERVEL_CALL KVSM1(int32_t n, int32_t order, double h, double rate, double l,
                                     const double* raw, const double* weight, double* grad,
                                     double* stat, const double* stdwt, const double* stdval,
                                     char* msg);

/*
 * KVSM2 graduates a table of row x col values stored row by row, with separate orders (1 to 4),
 * smoothness factors and rates along a table row (horizontal: horder, h, hrate) and down a
 * column (vertical: vorder, v, vrate). Arrays of row*col doubles: raw, weight, grad, and stdwt
 * and stdval (read only when l != 0; with l == 0 both may be NULL); stat holds 5 doubles; msg
 * holds KVSM2_MSG_SIZE bytes. Returns KV_OK with grad and stat written and msg untouched, or
 * a nonzero status with grad and stat untouched and the message written into msg.
 */
KERVEL_API int32_t KERVEL_CALL KVSM2(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                     double h, double v, double hrate, double vrate, double l,
                                     const double* raw, const double* weight, double* grad,
                                     double* stat, const double* stdwt, const double* stdval,
                                     char* msg);

/*
 * SolvEq solves a x = b (trans 0) or a^T x = b (trans 1) for the n x n matrix a stored row by
 * row, by LU factorisation with scaled partial pivoting of a private copy. a (n*n doubles) and
 * b (n doubles) are only read, on every path; x (n doubles) receives the solution and must not
 * overlap a or b, since the residual is formed from them after x is complete.
 *
 * Returns the largest |(A x)[i] - b[i]| over the rows, A being a or a^T, measured against the
 * unfactored matrix: 0 or more on success. A pivot that is exactly zero is replaced by 1e-20
 * without a failure code, so a singular matrix whose rows all hold a nonzero entry comes back
 * with a huge x and a large residual: judge the solution by the result. The result is NaN when
 * some residual is NaN (a NaN in a, b or the solution makes one): x is then no solution.
 *
 * Otherwise the result is one of the KV_SOLVEQ_ codes above, the first that applies in the
 * order -11, -12, then -9 or -13 (transposed copy), then -1 or -13 (scale factors); with
 * trans 1 the row of -1 is a column of a. x is untouched after -11, -12, -9 and the -13 of the
 * transposed copy, and holds a copy of b after -1 and the -13 of the scale factors. n = 0
 * returns 0 with trans 0 or 1 and writes nothing.
 */
KERVEL_API double KERVEL_CALL SolvEq(int32_t n, const double* a, const double* b, double* x,
                                     int32_t trans);

/*
 * KVSM1N and KVSM2N graduate count independent problems of the same shape in one call on the
 * calling thread: many series or tables at the price of one foreign call, for hosts whose
 * per-call overhead outweighs a small graduation. KVSM1N solves the systems of consecutive
 * vectors side by side, in the lanes of one register (two, or four with AVX2; vectors of more
 * than 65536 values one at a time), each lane doing exactly its single call's operations;
 * KVSM2N takes tables of weights of their own one after the other. Consecutive problems whose
 * weights (and, with l != 0, standard weights) are equal bit for bit have one matrix: KVSM1N
 * and KVSM2N factor it once and substitute their right-hand sides (forward, then back) side by
 * side, each in the order of its single call's sweep. Each problem k gives, bit for bit, the
 * grad, stat and status of the single call on its slices, and its status decides nothing for
 * the others; the heap requests are those of the single calls, in the same order (a run keeps
 * the blocks of its factor until its last problem, and a block it never writes is not asked to
 * be zero-filled). The library starts no threads; a host spreads the work over its cores by
 * calling it from several threads on disjoint ranges of problems.
 *
 * Layout: the problems lie one after another, each contiguous. KVSM1N: raw, weight, grad (and
 * stdwt, stdval when l != 0) hold count*n doubles, problem k at index k*n; KVSM2N: count*row*col
 * doubles, table k at index k*row*col, each table row by row. stat holds 5*count doubles
 * (problem k's five at 5*k) and status count integers. The shared arguments (n or row, col,
 * the orders, factors, rates and l) are those of every problem. No message is written: a
 * failed problem's message is the one the single call on it writes.
 *
 * Returns the number of problems whose status is nonzero (0 when all succeeded), with status[k]
 * the status of problem k and grad and stat of a failed problem left as they were; or
 * KV_BAD_COUNT when count < 0, or KV_BATCH_NULL_ARRAY when count > 0 and raw, weight, grad,
 * stat or status (or, with l != 0, stdwt or stdval) is NULL, and then nothing is read or
 * written. count = 0 writes nothing.
 */
#define KV_BAD_COUNT (-1)
#define KV_BATCH_NULL_ARRAY (-2) /* count > 0 and an array the problems need is a null pointer */

KERVEL_API int32_t KERVEL_CALL KVSM1N(int32_t count, int32_t n, int32_t order, double h,
                                      double rate, double l, const double* raw,
                                      const double* weight, double* grad, double* stat,
                                      const double* stdwt, const double* stdval, int32_t* status);

/*
 * KVSM1NW is KVSM1N for vectors that share one row of weights (many series on one exposure
 * pattern): weight holds n doubles, the weights of every problem, and the other arrays are those
 * of KVSM1N. Every result, status and heap request is the one KVSM1N gives with that row repeated
 * for each problem.
 */
KERVEL_API int32_t KERVEL_CALL KVSM1NW(int32_t count, int32_t n, int32_t order, double h,
                                       double rate, double l, const double* raw,
                                       const double* weight, double* grad, double* stat,
                                       const double* stdwt, const double* stdval, int32_t* status);

KERVEL_API int32_t KERVEL_CALL KVSM2N(int32_t count, int32_t row, int32_t col, int32_t horder,
                                      int32_t vorder, double h, double v, double hrate,
                                      double vrate, double l, const double* raw,
                                      const double* weight, double* grad, double* stat,
                                      const double* stdwt, const double* stdval, int32_t* status);

/*
 * Statistics of the graduation: KVST1 and KVST2 (the Gaussian model of the observations, in the
 * conventions of KVSM1 and KVSM2 with l = 0) and KVPO1 and KVPO2 (the Poisson model of deaths
 * and exposures, graduating the log of the death rate). With A = W + h Ph (two dimensions:
 * W + h Ph + v Pv) the matrix of the normal equations, each call gives, besides the graduated
 * values, log det A, the diagonal of A^-1 (by selected inversion of the band Cholesky factor:
 * O(n w^2) time and O(n w) memory, no dense matrix), the effective degrees of freedom
 * tr(A^-1 W), the fit, the penalty's pseudo-log-determinant, the criteria REML, GCV, AIC and
 * BIC, the dispersion and the pointwise standard errors. The formulas are in docs/statistics.md.
 *
 * crit: 0 graduates at the factors *h (and *v) given; KV_CRIT_REML, KV_CRIT_GCV, KV_CRIT_AIC or
 * KV_CRIT_BIC chooses them as the minimiser of that criterion over log10 h (and log10 v), found
 * by a quasi-Newton search on REML's derivative or divided differences (docs/statistics.md): *h
 * and *v are then not read. range (read only when crit != 0; may be NULL) holds [hlo, hhi] (two
 * dimensions: [hlo, hhi, vlo, vhi]) bounding each factor; NULL takes the default range, written
 * into stat. On success *h (and *v) receive the factors used.
 *
 * Arrays of n (row*col, stored row by row) doubles: raw and weight (KVST), deaths and expo
 * (KVPO), grad (out: graduated values; KVPO: log-rates), se (out, may be NULL: standard errors of
 * grad: sqrt(dispersion * diag A^-1)) and dinv (out, may be NULL: diag A^-1). A position with
 * weight (exposure) 0 is no observation: raw (deaths) there is not read, and it still receives
 * a graduated value and a standard error, which widen away from the data: pad the arrays with
 * such positions to extrapolate. disp (KVST): the dispersion phi of Var(raw[i]) = phi/weight[i],
 * or 0 to estimate it. stat: KV_STAT_SIZE doubles, at the indices KV_STAT_... below. msg:
 * KVST_MSG_SIZE bytes, written only on a nonzero status, when nothing else is written.
 *
 * Checks, in this order, before any memory is obtained: sizes (11), orders (12), a null raw
 * (deaths), weight (expo), grad, stat, h or (two dimensions) v (28), criterion (17),
 * negative weights or exposures (13), negative deaths at an exposed position (21), a weight,
 * exposure, observation or death at an observed position that is infinite or NaN (22), a given
 * factor <= 0 (14) or not finite (22), a rate not finite (22), disp < 0 (18) or not finite (22;
 * NaN is no request to estimate it), the caller's range (20), no more observed positions than
 * the dimension of the penalty's null space (19), in two dimensions observed positions in fewer
 * distinct rows than vorder (24) or fewer distinct columns than horder (25): the observations then
 * cannot determine the polynomial trend that the penalty leaves free; then too few deaths (23):
 * deaths > 0 at fewer observed positions than the order (in a table: in fewer rows than vorder or
 * fewer columns than horder), where the rates that maximise the likelihood run off to zero. Then
 * the storage codes -41 to -45, and the computation's own: -21 (a band that overflowed, as with a
 * factor so large that it times the penalty is not finite), -22 (the Poisson iterations did not
 * converge), -23 and -24 below. Every scratch request is checked and released on every path; the
 * calls keep no state.
 *
 * What a success guarantees. A result is either right or refused: status 0 comes only with
 *   - grad finite; dinv finite and > 0; se finite and > 0: sqrt(dispersion * dinv), or where
 *     that product leaves the normal range sqrt(dispersion) * sqrt(dinv);
 *   - 0 <= edf <= m, m = stat[KV_STAT_OBSERVATIONS], and edf no less than the dimension q of
 *     the penalty's null space (both to 1e-9 m); fit finite and >= 0 (the Poisson deviance
 *     too: every term of it is clamped at 0 against rounding); the four criteria, log det A
 *     and the penalty's log-determinant finite; the dispersion finite and > 0;
 *   - factors finite and > 0, within the range of a search;
 * and a factorisation that kept its precision: every pivot d_i of the band Cholesky factor is at
 * least w 2^-40 of the diagonal a_ii it came from, w the band width (docs/statistics.md says
 * why). A call at given
 * factors that fails the pivot test, or whose results break the list above, returns -23
 * (KV_ILL_CONDITIONED), or -24 (KV_NO_DISPERSION) when the fit leaves no residual: m - edf at
 * most 1e-9 m (factors so small, or weights so large, that the graduation interpolates), or a
 * zero fit whose dispersion is to be estimated; neither the dispersion nor GCV can then be
 * formed. A pivot that rounding took to zero or below is -23 as well: with the checks above the
 * system is positive definite, and only a band that overflowed gives -21. A search counts such
 * factors as outside its admissible range and returns -23 (or -24) only when no point of the range
 * is admissible. The default range is finite, positive and within [1e-300, 1e300] for any finite
 * positive weights; the two-dimensional search makes at most KV_MAX_EVALUATIONS_2D graduations,
 * whatever the range.
 */
#define KV_MAX_EVALUATIONS_2D 400
#define KV_CRIT_GIVEN 0
#define KV_CRIT_REML 1
#define KV_CRIT_GCV 2
#define KV_CRIT_AIC 3
#define KV_CRIT_BIC 4

#define KV_STAT_SIZE 24
#define KV_STAT_REML 0        /* restricted likelihood criterion (Poisson: Laplace approximation) */
#define KV_STAT_GCV 1         /* generalised cross-validation */
#define KV_STAT_AIC 2         /* Akaike's criterion with edf parameters */
#define KV_STAT_BIC 3         /* Schwarz's criterion with edf parameters */
#define KV_STAT_EDF 4         /* effective degrees of freedom tr(A^-1 W) */
#define KV_STAT_FIT 5         /* KVST: sum weight (grad - raw)^2; KVPO: the deviance */
#define KV_STAT_SMOOTH_H 6    /* sum of the squared (horizontal) differences of grad */
#define KV_STAT_SMOOTH_V 7    /* sum of the squared vertical differences; 0 in one dimension */
#define KV_STAT_LOGDET_A 8    /* log det A */
#define KV_STAT_LOGDET_PEN 9  /* pseudo-log-determinant of h Ph (+ v Pv) */
#define KV_STAT_DISPERSION 10 /* dispersion of the standard errors (KVPO: 1) */
#define KV_STAT_OBSERVATIONS 11 /* positions with a positive weight (exposure) */
#define KV_STAT_H 12            /* the factors used */
#define KV_STAT_V 13
#define KV_STAT_AT_BOUND 14    /* 1: h at its lower bound, 2: upper; 4: v lower, 8: v upper (sum) */
#define KV_STAT_EVALUATIONS 15 /* graduations made (every point tried), the final one included */
#define KV_STAT_ITERATIONS 16  /* KVPO: Newton steps of the final fit; KVST: 0 */
#define KV_STAT_H_LOW 17       /* the search range (crit != 0), else 0 */
#define KV_STAT_H_HIGH 18
#define KV_STAT_V_LOW 19
#define KV_STAT_V_HIGH 20 /* places 21 to 23 hold 0 */

KERVEL_API int32_t KERVEL_CALL KVST1(int32_t n, int32_t order, int32_t crit, double* h, double rate,
                                     double disp, const double* range, const double* raw,
                                     const double* weight, double* grad, double* se, double* dinv,
                                     double* stat, char* msg);

KERVEL_API int32_t KERVEL_CALL KVST2(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                     int32_t crit, double* h, double* v, double hrate, double vrate,
                                     double disp, const double* range, const double* raw,
                                     const double* weight, double* grad, double* se, double* dinv,
                                     double* stat, char* msg);

KERVEL_API int32_t KERVEL_CALL KVPO1(int32_t n, int32_t order, int32_t crit, double* h, double rate,
                                     const double* range, const double* deaths, const double* expo,
                                     double* grad, double* se, double* dinv, double* stat,
                                     char* msg);

KERVEL_API int32_t KERVEL_CALL KVPO2(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                     int32_t crit, double* h, double* v, double hrate, double vrate,
                                     const double* range, const double* deaths, const double* expo,
                                     double* grad, double* se, double* dinv, double* stat,
                                     char* msg);

/*
 * KVSM2T, KVST2T and KVPO2T are KVSM2, KVST2 and KVPO2 with one more argument, threads: how many
 * threads the call may use, itself included. With threads 0 or 1 (or less) a call is the plain
 * entry point's on the calling thread. With more, each factorisation of a band at least 256 wide
 * (col*vorder + 1 for a table with at least as many rows as columns, row*horder + 1 otherwise)
 * and each selected inversion shares the places of every column among a team of up to that many
 * threads (at most 64, and one for every 64 places), which the call starts and joins before it
 * returns; the criterion's search gains through them. Every place of a column is an independent
 * sum, formed by one thread in the documented order: every output, status and message byte is the
 * one the plain entry point gives, whatever the number of threads (only the message names the
 * T entry point). A narrower band, or a system that refuses a thread, takes fewer threads with
 * the same result; a selected inversion by a team also asks the heap for one column of W doubles
 * per thread, and on a refusal inverts on the calling thread alone. More threads than the
 * processors free to run them slow the call: the threads wait for one another at every column.
 * The host decides: a spreadsheet that already runs calls in parallel passes 1. The message
 * buffer holds KVSM2T_MSG_SIZE (KVSM2T) or KVSTT_MSG_SIZE (KVST2T, KVPO2T) bytes.
 */
#define KVSM2T_MSG_SIZE 313
#define KVSTT_MSG_SIZE 352
KERVEL_API int32_t KERVEL_CALL KVSM2T(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                      double h, double v, double hrate, double vrate, double l,
                                      const double* raw, const double* weight, double* grad,
                                      double* stat, const double* stdwt, const double* stdval,
                                      char* msg, int32_t threads);
KERVEL_API int32_t KERVEL_CALL KVST2T(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                      int32_t crit, double* h, double* v, double hrate,
                                      double vrate, double disp, const double* range,
                                      const double* raw, const double* weight, double* grad,
                                      double* se, double* dinv, double* stat, char* msg,
                                      int32_t threads);
KERVEL_API int32_t KERVEL_CALL KVPO2T(int32_t row, int32_t col, int32_t horder, int32_t vorder,
                                      int32_t crit, double* h, double* v, double hrate,
                                      double vrate, const double* range, const double* deaths,
                                      const double* expo, double* grad, double* se, double* dinv,
                                      double* stat, char* msg, int32_t threads);

/*
 * KVLIM turns graduated values and their standard errors into the values a reader wants and
 * their pointwise limits at the two-sided level `level` (0.95 for 95 %), in the library's own
 * arithmetic, so that every host shows the same bits. z is the standard normal quantile of
 * 0.5 + level/2, formed from its lower tail as z = 0.0 - Q(0.5 - 0.5 * level), Q the library's
 * own quantile (within 3 units in the last place; the tail is exact for level >= 0.5 and
 * positive for every level < 1). With t = z * se[i]:
 *   family 0 (Gaussian, grad from KVST1/KVST2): value = grad, lower = grad - t, upper = grad + t;
 *   family 1 (Poisson, grad the log-rates of KVPO1/KVPO2): value = exp(grad),
 *     lower = exp(grad - t), upper = exp(grad + t), exp being the library's own (+inf above
 *     709.7827, 0 below -745.2).
 * Arrays of n doubles: grad and se in, value, lower, upper out (none overlapping an input).
 * Returns 0; or, checked in this order, KV_BAD_COUNT when n < 0, KV_BAD_FAMILY, KV_BAD_LEVEL
 * when level is not in (0, 1) (NaN included), KV_NOT_FINITE when some grad or se is infinite or
 * NaN or an se negative (-0.0 is not); on a nonzero status nothing is written. n = 0 reads and
 * writes nothing. No message is written and no memory obtained.
 */
KERVEL_API int32_t KERVEL_CALL KVLIM(int32_t n, int32_t family, double level, const double* grad,
                                     const double* se, double* value, double* lower, double* upper);

#ifdef __cplusplus
}
#endif

#endif /* KERVEL_H */
