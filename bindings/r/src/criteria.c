/*
 * The pieces of the smoothing-factor search that must give the same doubles as the Python
 * package, so that R, Python and the command line choose the same factors: the trace of the hat
 * matrix (exactly, or estimated from random sign vectors), the probe vectors themselves (the
 * PCG64 stream that numpy's default generator draws from a seed), sums in numpy's pairwise order
 * and powers of ten by the C library's pow.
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
#include <stdint.h>
#include <string.h>

#include "kervel.h"
#include "kervel_r.h"

/* ---- sums in numpy's order ---- */

/* Sum of a[0..n-1] by numpy's pairwise summation: eight running sums over blocks of at most 128
 * values, halves of longer runs summed separately (each half a multiple of 8 long). */
static double Pairwise(const double* a, R_xlen_t n) {
  if (n < 8) {
    double res = 0.0;
    for (R_xlen_t i = 0; i < n; ++i) res += a[i];
    return res;
  }
  if (n <= 128) {
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    R_xlen_t i = 8;
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[i + j];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  R_xlen_t n2 = n / 2;
  n2 -= n2 % 8;
  return Pairwise(a, n2) + Pairwise(a + n2, n - n2);
}

/* The sum that numpy's add.reduce gives for a contiguous array: 0 plus the pairwise sums of the
 * successive blocks of 8192 values that its iterator hands to the inner loop. */
double KvPairwiseSum(const double* a, R_xlen_t n) {
  double total = 0.0;
  for (R_xlen_t start = 0; start < n; start += 8192)
    total += Pairwise(a + start, n - start < 8192 ? n - start : 8192);
  return total;
}

SEXP kv_sum(SEXP x) {
  return ScalarReal(KvPairwiseSum(REAL(x), XLENGTH(x)));
}

/* 10^x by pow, element by element (R's own ^ may go through long double). */
SEXP kv_pow10(SEXP x) {
  R_xlen_t n = XLENGTH(x);
  SEXP out = PROTECT(allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) REAL(out)[i] = pow(10.0, REAL(x)[i]);
  UNPROTECT(1);
  return out;
}

/* ---- the probe vectors: numpy's SeedSequence and PCG64 ---- */

typedef struct U128 {
  uint64_t hi, lo;
} U128;

static U128 Add128(U128 a, U128 b) {
  U128 r = {a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

/* The low 128 bits of a * b. */
static U128 Mul128(U128 a, U128 b) {
  uint64_t a0 = a.lo & 0xFFFFFFFFu, a1 = a.lo >> 32, b0 = b.lo & 0xFFFFFFFFu, b1 = b.lo >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  U128 r;
  r.lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32) + a.hi * b.lo + a.lo * b.hi;
  return r;
}

typedef struct Pcg64 {
  U128 state, inc;
  int has32;
  uint32_t next32;
} Pcg64;

static void PcgStep(Pcg64* g) {
  static const U128 kMult = {0x2360ED051FC65DA4ull, 0x4385DF649FCCF645ull};
  g->state = Add128(Mul128(g->state, kMult), g->inc);
}

/* The next 64 bits: XSL-RR output of the advanced state. */
static uint64_t PcgNext64(Pcg64* g) {
  PcgStep(g);
  uint64_t x = g->state.hi ^ g->state.lo;
  unsigned rot = (unsigned)(g->state.hi >> 58);
  return (x >> rot) | (x << ((64u - rot) & 63u));
}

/* The next 32 bits: the low half of a 64-bit draw, then its high half. */
static uint32_t PcgNext32(Pcg64* g) {
  if (g->has32) {
    g->has32 = 0;
    return g->next32;
  }
  uint64_t next = PcgNext64(g);
  g->has32 = 1;
  g->next32 = (uint32_t)(next >> 32);
  return (uint32_t)(next & 0xFFFFFFFFu);
}

static uint32_t HashMix(uint32_t value, uint32_t* hash_const) {
  value ^= *hash_const;
  *hash_const *= 0x931e8875u;
  value *= *hash_const;
  value ^= value >> 16;
  return value;
}

static uint32_t Mix(uint32_t x, uint32_t y) {
  uint32_t result = 0xca01f9ddu * x - 0x4973f715u * y;
  result ^= result >> 16;
  return result;
}

/* The generator that numpy.random.default_rng(seed) makes for a seed below 2^32. */
static void PcgSeed(Pcg64* g, uint32_t seed) {
  uint32_t pool[4];
  uint32_t hash_const = 0x43b0d7e5u;
  for (int i = 0; i < 4; ++i) pool[i] = HashMix(i == 0 ? seed : 0u, &hash_const);
  for (int src = 0; src < 4; ++src)
    for (int dst = 0; dst < 4; ++dst)
      if (src != dst) pool[dst] = Mix(pool[dst], HashMix(pool[src], &hash_const));
  uint32_t words[8];
  uint32_t hash_b = 0x8b51f9ddu;
  for (int i = 0; i < 8; ++i) {
    uint32_t v = pool[i % 4];
    v ^= hash_b;
    hash_b *= 0x58f38dedu;
    v *= hash_b;
    v ^= v >> 16;
    words[i] = v;
  }
  uint64_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = (uint64_t)words[2 * i] | ((uint64_t)words[2 * i + 1] << 32);
  U128 initstate = {s[0], s[1]}, initseq = {s[2], s[3]};
  g->state.hi = 0;
  g->state.lo = 0;
  g->inc.hi = (initseq.hi << 1) | (initseq.lo >> 63);
  g->inc.lo = (initseq.lo << 1) | 1u;
  PcgStep(g);
  g->state = Add128(g->state, initstate);
  PcgStep(g);
  g->has32 = 0;
  g->next32 = 0;
}

/* count * size values of -1 and +1: numpy's rng.integers(0, 2, size=(count, ...)) * 2.0 - 1.0
 * for rng = default_rng(seed), in the order of the array's elements. */
SEXP kv_rademacher(SEXP count, SEXP size, SEXP seed) {
  R_xlen_t total = (R_xlen_t)asInteger(count) * (R_xlen_t)asReal(size);
  Pcg64 g;
  PcgSeed(&g, (uint32_t)asReal(seed));
  SEXP out = PROTECT(allocVector(REALSXP, total));
  double* z = REAL(out);
  for (R_xlen_t i = 0; i < total; ++i) z[i] = (double)(PcgNext32(&g) >> 31) * 2.0 - 1.0;
  UNPROTECT(1);
  return out;
}

/* ---- the trace of the hat matrix ---- */

/* The trace of the hat matrix of KVSM1 with the given weights, order, factor and rate: the sum
 * over the observations of positive weight of element j of the graduation of the unit vector
 * e_j. Returns c(status, trace): status 0, or the first nonzero status of the library. */
SEXP kv_edf_exact(SEXP weight, SEXP order, SEXP h, SEXP rate) {
  int n = LENGTH(weight);
  const double* w = REAL(weight);
  double* unit = (double*)R_alloc((size_t)n * 2 + 1, sizeof(double));
  double* grad = unit + n;
  for (int i = 0; i < n; ++i) unit[i] = 0.0;
  double stat[5], total = 0.0;
  char msg[256];
  int status = 0;
  for (int j = 0; j < n && status == 0; ++j) {
    if (!(w[j] > 0)) continue;
    unit[j] = 1.0;
    status = KVSM1(n, asInteger(order), asReal(h), asReal(rate), 0.0, unit, w, grad, stat, NULL,
                   NULL, msg);
    unit[j] = 0.0;
    total += grad[j];
  }
  SEXP out = PROTECT(allocVector(REALSXP, 2));
  REAL(out)[0] = status;
  REAL(out)[1] = total;
  UNPROTECT(1);
  return out;
}

/* The samples z' S z of the estimated trace, one per probe vector z, S = W^1/2 (W + P)^-1 W^1/2:
 * S z is the graduation of W^-1/2 z times W^1/2, and each sample the numpy-ordered sum of
 * z * W^1/2 * grad. weight is a vector (KVSM1) or a matrix (KVSM2, whose probes run row by
 * row); probes holds the probe vectors one after the other. Returns list(status, samples). */
SEXP kv_edf_probes(SEXP weight, SEXP probes, SEXP orders, SEXP factors, SEXP rates) {
  SEXP dim = getAttrib(weight, R_DimSymbol);
  int table = !isNull(dim);
  int rows = table ? INTEGER(dim)[0] : 1;
  int cols = table ? INTEGER(dim)[1] : LENGTH(weight);
  size_t n = (size_t)rows * (size_t)cols;
  int count = (int)(XLENGTH(probes) / (n ? (R_xlen_t)n : 1));
  double* work = (double*)R_alloc(n * 5 + 1, sizeof(double));
  double *w = work, *root = work + n, *inverse = work + 2 * n, *values = work + 3 * n,
         *grad = work + 4 * n;
  if (table)
    KvToRows(REAL(weight), rows, cols, w);
  else
    memcpy(w, REAL(weight), n * sizeof(double));
  for (size_t i = 0; i < n; ++i) {
    root[i] = sqrt(w[i]);
    inverse[i] = root[i] > 0 ? 1.0 / root[i] : 0.0;
  }
  SEXP samples = PROTECT(allocVector(REALSXP, count));
  double stat[5];
  char msg[256];
  int status = 0;
  for (int k = 0; k < count && status == 0; ++k) {
    const double* z = REAL(probes) + (size_t)k * n;
    for (size_t i = 0; i < n; ++i) values[i] = z[i] * inverse[i];
    if (table)
      status = KVSM2(rows, cols, INTEGER(orders)[0], INTEGER(orders)[1], REAL(factors)[0],
                     REAL(factors)[1], REAL(rates)[0], REAL(rates)[1], 0.0, values, w, grad, stat,
                     NULL, NULL, msg);
    else
      status = KVSM1(cols, INTEGER(orders)[0], REAL(factors)[0], REAL(rates)[0], 0.0, values, w,
                     grad, stat, NULL, NULL, msg);
    if (status != 0) break;
    for (size_t i = 0; i < n; ++i) values[i] = z[i] * root[i] * grad[i];
    REAL(samples)[k] = KvPairwiseSum(values, (R_xlen_t)n);
  }
  SEXP out = PROTECT(allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, ScalarInteger(status));
  SET_VECTOR_ELT(out, 1, samples);
  UNPROTECT(2);
  return out;
}
