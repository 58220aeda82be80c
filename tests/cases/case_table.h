/*
 * The cases that every build of the library runs: the native tests and the Windows test host
 * include this one table, so that each platform makes exactly the same calls. Inputs are
 * generated from small integers by exact operations (case_runner.c), so they are the same bits
 * on every compiler; the expected results are the native library's, compared bit for bit.
 *
 * Each row names the entry point's scalar arguments, the input pattern, at most one altered
 * input element (a negative or NaN weight, a negative zero), whether the standard-table arrays
 * are passed as null, and the status (SolvEq: the failure code; a batch: the number of failed
 * problems) the call must give. The statistics rows add the criterion, the search range, where
 * the observations stop and which of the outputs se and dinv are passed as null.
 */
#ifndef KERVEL_CASE_TABLE_H
#define KERVEL_CASE_TABLE_H

#include <math.h>
#include <stdint.h>

/* The input array that a case alters in one element. */
enum { KV_POKE_NONE = 0, KV_POKE_RAW, KV_POKE_WEIGHT, KV_POKE_STDWT, KV_POKE_STD };

/* Standard-table arrays: generated, or passed as null (allowed only with l == 0). */
enum { KV_TABLES = 0, KV_NULL_TABLES = 1 };

typedef struct Kvsm1Case {
  const char* name;
  int32_t n, order;
  double h, rate, l;
  int seed;   /* input pattern; 0 gives weights with zeros among them */
  int tables; /* KV_TABLES or KV_NULL_TABLES */
  int poke;   /* KV_POKE_*: the array altered at poke_at */
  int poke_at;
  double poke_value;
  int32_t want; /* status */
} Kvsm1Case;

static const Kvsm1Case kKvsm1Cases[] = {
    {"order 1, plain differences", 12, 1, 3.0, 0.0, 0.0, 1, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"order 2, rate and blend", 25, 2, 10.0, 0.05, 0.3, 2, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"order 3, negative rate, l = 1", 30, 3, 100.0, -0.5, 1.0, 3, KV_TABLES, KV_POKE_NONE, 0, 0.0,
     0},
    {"order 4, smallest size", 9, 4, 0.75, 0.0, 0.0, 4, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"order 4, long, large factor", 40, 4, 1.0e6, 0.01, 0.5, 5, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"order 2, zero weights", 40, 2, 2.5, 0.0, 0.0, 0, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"order 2, l = 0 with null tables", 20, 2, 5.0, 0.1, 0.0, 6, KV_NULL_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"order 1, l = -0 with null tables", 15, 1, 1.5, 0.0, -0.0, 7, KV_NULL_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"order 3, a weight of -0", 21, 3, 4.0, 0.0, 0.0, 8, KV_TABLES, KV_POKE_WEIGHT, 10, -0.0, 0},
    {"order 2, negative standard weight", 18, 2, 3.0, 0.0, 0.25, 9, KV_TABLES, KV_POKE_STDWT, 4,
     -1.0, 0},
    {"order 2 with 4 values", 4, 2, 1.0, 0.0, 0.0, 10, KV_TABLES, KV_POKE_NONE, 0, 0.0, 11},
    {"order 5 with 10 values", 10, 5, 1.0, 0.0, 0.0, 11, KV_TABLES, KV_POKE_NONE, 0, 0.0, 11},
    {"order 5 with 11 values", 11, 5, 1.0, 0.0, 0.0, 12, KV_TABLES, KV_POKE_NONE, 0, 0.0, 12},
    {"order 0 with 1 value", 1, 0, 1.0, 0.0, 0.0, 13, KV_TABLES, KV_POKE_NONE, 0, 0.0, 12},
    {"order 0 with no values", 0, 0, 1.0, 0.0, 0.0, 14, KV_TABLES, KV_POKE_NONE, 0, 0.0, 11},
    {"negative count", -5, 1, 1.0, 0.0, 0.0, 15, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0, 11},
    {"a negative weight", 16, 2, 1.0, 0.0, 0.0, 16, KV_TABLES, KV_POKE_WEIGHT, 15, -1.0e-300, 13},
    {"h = 0", 16, 2, 0.0, 0.0, 0.0, 17, KV_TABLES, KV_POKE_NONE, 0, 0.0, 14},
    {"h = -0", 16, 2, -0.0, 0.0, 0.0, 18, KV_TABLES, KV_POKE_NONE, 0, 0.0, 14},
    {"l just above 1", 16, 2, 1.0, 0.0, 1.0000000000000002, 19, KV_TABLES, KV_POKE_NONE, 0, 0.0,
     15},
    {"l negative", 16, 2, 1.0, 0.0, -0.25, 20, KV_TABLES, KV_POKE_NONE, 0, 0.0, 15},
    {"a NaN weight", 16, 2, 1.0, 0.0, 0.0, 21, KV_TABLES, KV_POKE_WEIGHT, 3, NAN, -21},
    {"h NaN", 16, 2, NAN, 0.0, 0.0, 22, KV_TABLES, KV_POKE_NONE, 0, 0.0, -21},
    {"l NaN", 16, 2, 1.0, 0.0, NAN, 23, KV_TABLES, KV_POKE_NONE, 0, 0.0, -21},
    {"rate NaN", 16, 2, 1.0, NAN, 0.0, 24, KV_TABLES, KV_POKE_NONE, 0, 0.0, -21},
};

/* KVSM2: a table of row x col values; a table with fewer rows than columns takes the
 * transposed route. Fields as for KVSM1, with the separate horizontal and vertical settings. */
typedef struct Kvsm2Case {
  const char* name;
  int32_t row, col, horder, vorder;
  double h, v, hrate, vrate, l;
  int seed;
  int tables;
  int poke;
  int poke_at;
  double poke_value;
  int32_t want;
} Kvsm2Case;

static const Kvsm2Case kKvsm2Cases[] = {
    {"7 x 6, orders 2 and 2", 7, 6, 2, 2, 3.0, 5.0, 0.0, 0.0, 0.0, 1, KV_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"6 x 9, transposed route", 6, 9, 2, 1, 3.0, 0.5, 0.0, 0.0, 0.0, 2, KV_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"9 x 9, orders 4 and 4, rates, blend", 9, 9, 4, 4, 2.0, 0.5, 0.05, -0.1, 0.4, 3, KV_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"10 x 11, horder 4, vorder 1, transposed", 10, 11, 4, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 4, KV_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"8 x 5, l = 1", 8, 5, 1, 2, 10.0, 20.0, 0.0, 0.0, 1.0, 5, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"5 x 8, l = 1, transposed", 5, 8, 2, 1, 10.0, 20.0, 0.01, 0.0, 1.0, 6, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 0},
    {"20 x 3, orders 1 and 3, zero weights", 20, 3, 1, 3, 4.0, 100.0, 0.0, 0.2, 0.0, 0, KV_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"6 x 6, l = 0 with null tables", 6, 6, 1, 1, 1.0, 2.0, 0.0, 0.0, 0.0, 7, KV_NULL_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"3 x 12, l = -0 with null tables", 3, 12, 3, 1, 1.0, 2.0, 0.0, 0.0, -0.0, 8, KV_NULL_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"negative standard weight ignored with l = 0", 6, 6, 2, 2, 1.0, 1.0, 0.0, 0.0, 0.0, 9,
     KV_TABLES, KV_POKE_STDWT, 7, -1.0, 0},
    {"too few columns", 6, 4, 2, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 10, KV_TABLES, KV_POKE_NONE, 0, 0.0,
     11},
    {"too few rows, transposed", 4, 6, 1, 2, 1.0, 1.0, 0.0, 0.0, 0.0, 11, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 11},
    {"empty table", 0, 0, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 12, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0,
     11},
    {"horder 5 with 11 columns", 11, 11, 5, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 13, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 12},
    {"vorder 0", 6, 6, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 14, KV_TABLES, KV_POKE_NONE, 0, 0.0, 12},
    {"a negative weight, transposed", 5, 7, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 15, KV_TABLES,
     KV_POKE_WEIGHT, 34, -2.0, 13},
    {"h = 0", 6, 6, 1, 1, 0.0, 1.0, 0.0, 0.0, 0.0, 16, KV_TABLES, KV_POKE_NONE, 0, 0.0, 14},
    {"v = -0", 6, 6, 1, 1, 1.0, -0.0, 0.0, 0.0, 0.0, 17, KV_TABLES, KV_POKE_NONE, 0, 0.0, 14},
    {"l = 1.5", 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 1.5, 18, KV_TABLES, KV_POKE_NONE, 0, 0.0, 15},
    {"negative standard weight", 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.5, 19, KV_TABLES, KV_POKE_STDWT,
     35, -1.0, 16},
    {"a NaN weight", 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 20, KV_TABLES, KV_POKE_WEIGHT, 0, NAN,
     -21},
    {"v NaN, transposed", 4, 7, 1, 1, 1.0, NAN, 0.0, 0.0, 0.0, 21, KV_TABLES, KV_POKE_NONE, 0, 0.0,
     -21},
    {"l NaN", 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, NAN, 22, KV_TABLES, KV_POKE_NONE, 0, 0.0, -21},
    {"negative row count, transposed", -3, 5, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 23, KV_NULL_TABLES,
     KV_POKE_NONE, 0, 0.0, -31},
};

/* SolvEq: a literal system (a row by row, then b), or one generated from seed when a is null:
 * pattern 1 a diagonally dominant matrix, 2 a Vandermonde matrix (ill-conditioned). want is a
 * failure code, or KV_RESIDUAL for a call that must return its largest residual. */
#define KV_RESIDUAL 1.0

typedef struct SolvEqCase {
  const char* name;
  int32_t n, trans;
  int seed;
  const double* a;
  const double* b;
  double want;
} SolvEqCase;

static const double kA2x2[] = {1.0, 2.0, 3.0, 4.0};
static const double kB2x2[] = {5.0, 6.0};
static const double kARankOne[] = {1.0, 2.0, 2.0, 4.0};
static const double kAZeroColumn[] = {1.0, 0.0, 2.0, 0.0};
static const double kAZeroRow[] = {0.0, 0.0, 1.0, 1.0};
static const double kBOnes[] = {1.0, 1.0};
static const double kANaN[] = {1.0, 2.0, NAN, 4.0};

static const SolvEqCase kSolvEqCases[] = {
    {"2 x 2", 2, 0, 0, kA2x2, kB2x2, KV_RESIDUAL},
    {"2 x 2 transposed", 2, 1, 0, kA2x2, kB2x2, KV_RESIDUAL},
    {"rank one: a pivot replaced", 2, 0, 0, kARankOne, kBOnes, KV_RESIDUAL},
    {"zero column", 2, 0, 0, kAZeroColumn, kBOnes, KV_RESIDUAL},
    {"zero column transposed is a zero row", 2, 1, 0, kAZeroColumn, kBOnes, -1.0},
    {"zero row", 2, 0, 0, kAZeroRow, kBOnes, -1.0},
    {"a NaN in a", 2, 0, 0, kANaN, kB2x2, KV_RESIDUAL},
    {"n = 0", 0, 0, 0, kA2x2, kB2x2, KV_RESIDUAL},
    {"n = 0 transposed", 0, 1, 0, kA2x2, kB2x2, KV_RESIDUAL},
    {"n = 0, trans 2", 0, 2, 0, kA2x2, kB2x2, -9.0},
    {"n = -1", -1, 0, 0, kA2x2, kB2x2, -11.0},
    {"trans 2", 2, 2, 0, kA2x2, kB2x2, -9.0},
    {"trans -1", 2, -1, 0, kA2x2, kB2x2, -9.0},
    {"dominant 5 x 5", 5, 0, 1, 0, 0, KV_RESIDUAL},
    {"dominant 12 x 12 transposed", 12, 1, 1, 0, 0, KV_RESIDUAL},
    {"Vandermonde 7 x 7", 7, 0, 2, 0, 0, KV_RESIDUAL},
    {"Vandermonde 7 x 7 transposed", 7, 1, 2, 0, 0, KV_RESIDUAL},
    {"dominant 250 x 250: blocked factorisation", 250, 0, 1, 0, 0, KV_RESIDUAL},
    {"dominant 250 x 250 transposed", 250, 1, 1, 0, 0, KV_RESIDUAL},
};

/* KVSM1N: count vectors of n values one after another, problem k taking the inputs of pattern
 * seed + k, so that neighbours differ. poke_at counts across the whole batch, so that one
 * altered element fails one problem among good ones. want is the return value: the number of
 * failed problems, or -1 (KV_BAD_COUNT) for a negative count. */
typedef struct Kvsm1nCase {
  const char* name;
  int32_t count, n, order;
  double h, rate, l;
  int seed;
  int tables;
  int poke;
  int poke_at;
  double poke_value;
  int32_t want;
} Kvsm1nCase;

static const Kvsm1nCase kKvsm1nCases[] = {
    {"5 of 30, order 2, a negative weight in the third", 5, 30, 2, 10.0, 0.0, 0.0, 1,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 67, -1.0, 1},
    {"7 of 24, order 3, rate and blend, a NaN weight in the last", 7, 24, 3, 100.0, 0.05, 0.3, 2,
     KV_TABLES, KV_POKE_WEIGHT, 147, NAN, 1},
    {"4 of 9, order 4, smallest size, l = 1", 4, 9, 4, 0.75, -0.5, 1.0, 3, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 0},
    {"3 of 40, order 1, zero weights in the first", 3, 40, 1, 2.5, 0.0, 0.0, 0, KV_NULL_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"9 of 12, order 1, rate, a negative weight in the ninth", 9, 12, 1, 3.0, 0.1, 0.0, 4,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 100, -1.0e-300, 1},
    {"8 of 30, order 2, large factor, blend", 8, 30, 2, 1.0e6, 0.01, 0.5, 5, KV_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"3 of 20, l = -0 with null tables, a weight of -0", 3, 20, 2, 5.0, 0.0, -0.0, 6,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 30, -0.0, 0},
    {"3 of 4 with order 2: every problem fails", 3, 4, 2, 1.0, 0.0, 0.0, 7, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 3},
    {"5 of 11 with order 5: every problem fails", 5, 11, 5, 1.0, 0.0, 0.0, 8, KV_TABLES,
     KV_POKE_NONE, 0, 0.0, 5},
    {"2 of 10, h = 0: every problem fails", 2, 10, 2, 0.0, 0.0, 0.0, 9, KV_TABLES, KV_POKE_NONE, 0,
     0.0, 2},
    {"count 0", 0, 10, 2, 1.0, 0.0, 0.0, 10, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"count -1", -1, 10, 2, 1.0, 0.0, 0.0, 11, KV_TABLES, KV_POKE_NONE, 0, 0.0, -1},
    {"count -7 with l = 2", -7, 10, 2, 1.0, 0.0, 2.0, 12, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0, -1},
};

/* KVSM2N: count tables of row x col values one after another, as Kvsm1nCase describes. */
typedef struct Kvsm2nCase {
  const char* name;
  int32_t count, row, col, horder, vorder;
  double h, v, hrate, vrate, l;
  int seed;
  int tables;
  int poke;
  int poke_at;
  double poke_value;
  int32_t want;
} Kvsm2nCase;

static const Kvsm2nCase kKvsm2nCases[] = {
    {"4 of 7 x 6, a negative weight in the second", 4, 7, 6, 2, 2, 3.0, 5.0, 0.0, 0.0, 0.0, 1,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 52, -2.0, 1},
    {"3 of 5 x 8, transposed, blend, a negative standard weight in the third", 3, 5, 8, 2, 1, 10.0,
     20.0, 0.01, 0.0, 0.5, 2, KV_TABLES, KV_POKE_STDWT, 83, -1.0, 1},
    {"3 of 9 x 9, orders 4 and 4, rates, blend, a NaN weight in the first", 3, 9, 9, 4, 4, 2.0, 0.5,
     0.05, -0.1, 0.4, 3, KV_TABLES, KV_POKE_WEIGHT, 5, NAN, 1},
    {"5 of 6 x 6, l = 1", 5, 6, 6, 1, 1, 1.0, 2.0, 0.0, 0.0, 1.0, 4, KV_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"2 of 20 x 3, orders 1 and 3, zero weights in the first", 2, 20, 3, 1, 3, 4.0, 100.0, 0.0, 0.2,
     0.0, 0, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"3 of 3 x 12, transposed, l = -0 with null tables", 3, 3, 12, 3, 1, 1.0, 2.0, 0.0, 0.0, -0.0,
     6, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"3 of 6 x 4, too few columns: every problem fails", 3, 6, 4, 2, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 7,
     KV_TABLES, KV_POKE_NONE, 0, 0.0, 3},
    {"2 of 4 x 6, transposed, horder 0: every problem fails", 2, 4, 6, 0, 1, 1.0, 1.0, 0.0, 0.0,
     0.0, 8, KV_TABLES, KV_POKE_NONE, 0, 0.0, 2},
    {"2 of 6 x 6, l = 1.5: every problem fails", 2, 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 1.5, 9,
     KV_TABLES, KV_POKE_NONE, 0, 0.0, 2},
    {"count 0", 0, 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 10, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"count -2", -2, 6, 6, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, 11, KV_TABLES, KV_POKE_NONE, 0, 0.0, -1},
};

/* KVSM1NW: count vectors as Kvsm1nCase describes, except that every problem takes the weights
 * of pattern seed, one row of n weights (its observations and standard table are those of
 * pattern seed + k); a poked weight (poke_at < n) alters the row of every problem. The lines
 * are those of KVSM1NW where the caller reaches it, otherwise of KVSM1N with the row repeated
 * for each problem, which by its contract gives the same bits. */
static const Kvsm1nCase kKvsm1nwCases[] = {
    {"6 of 30, order 2", 6, 30, 2, 10.0, 0.0, 0.0, 1, KV_NULL_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"9 of 17, order 3, rate and blend", 9, 17, 3, 100.0, 0.05, 0.4, 2, KV_TABLES, KV_POKE_NONE, 0,
     0.0, 0},
    {"7 of 9, order 4, a NaN observation in the third", 7, 9, 4, 0.75, -0.5, 0.0, 3, KV_NULL_TABLES,
     KV_POKE_RAW, 22, NAN, 0},
    {"5 of 20, a NaN weight in the row: every problem fails", 5, 20, 2, 3.0, 0.0, 0.0, 4,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 7, NAN, 5},
    {"4 of 12, a negative weight in the row: every problem fails", 4, 12, 1, 3.0, 0.1, 0.5, 5,
     KV_TABLES, KV_POKE_WEIGHT, 11, -1.0, 4},
    {"3 of 4 with order 2: every problem fails", 3, 4, 2, 1.0, 0.0, 0.0, 6, KV_TABLES, KV_POKE_NONE,
     0, 0.0, 3},
    {"count 0", 0, 10, 2, 1.0, 0.0, 0.0, 7, KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"count -1", -1, 10, 2, 1.0, 0.0, 0.0, 8, KV_TABLES, KV_POKE_NONE, 0, 0.0, -1},
};

/* KVSM2N on tables that share their weights: table k takes its observations and standard values
 * from pattern seed + k, its weights and standard weights from pattern seed, so that the tables
 * form one run with one matrix; poke_at counts across the whole batch, so that a poked weight
 * takes its table out of the run (and a poked observation stays within it). */
static const Kvsm2nCase kKvsm2nSharedCases[] = {
    {"6 of 9 x 7, orders 2 and 3", 6, 9, 7, 2, 3, 3.0, 5.0, 0.0, 0.0, 0.0, 1, KV_NULL_TABLES,
     KV_POKE_NONE, 0, 0.0, 0},
    {"5 of 6 x 11, transposed, rates, blend", 5, 6, 11, 3, 2, 10.0, 20.0, 0.01, -0.1, 0.3, 2,
     KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
    {"7 of 8 x 8, another weight in the fourth", 7, 8, 8, 2, 2, 2.0, 0.5, 0.05, 0.0, 0.0, 3,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 202, 2.5, 0},
    {"5 of 7 x 6, a NaN weight in the third", 5, 7, 6, 2, 2, 3.0, 5.0, 0.0, 0.0, 0.0, 4,
     KV_NULL_TABLES, KV_POKE_WEIGHT, 89, NAN, 1},
    {"4 of 5 x 9, transposed, blend, a negative standard weight in the second", 4, 5, 9, 2, 2, 1.0,
     2.0, 0.0, 0.0, 0.5, 5, KV_TABLES, KV_POKE_STDWT, 48, -1.0, 1},
    {"6 of 9 x 3, orders 1 and 1, a NaN observation in the fifth", 6, 9, 3, 1, 1, 4.0, 100.0, 0.0,
     0.2, 0.0, 6, KV_NULL_TABLES, KV_POKE_RAW, 110, NAN, 0},
    {"3 of 4 x 9, transposed, orders 1 and 1, l = 1", 3, 4, 9, 1, 1, 1.0, 2.0, 0.0, 0.0, 1.0, 7,
     KV_TABLES, KV_POKE_NONE, 0, 0.0, 0},
};

/* The statistics entry points. The arrays se and dinv are passed, or null. */
enum { KV_SE_DINV = 0, KV_NULL_SE = 1, KV_NULL_DINV = 2, KV_NULL_SE_DINV = 3 };

/* The search ranges of the rows below: [lo, hi] of a vector, [hlo, hhi, vlo, vhi] of a table. */
static const double kRangeNotValid[] = {0.0, -1.0};
static const double kRangeTenthTo1e4[] = {0.1, 1.0e4};
static const double kRangeHundredthTo1e3[] = {0.01, 1000.0};
static const double kRangeReversed[] = {10.0, 1.0};
static const double kRangeTenthTo1e3[] = {0.1, 1000.0};
static const double kRangeOneTo1e6[] = {1.0, 1.0e6};
static const double kRangeOneTo1e4[] = {1.0, 1.0e4};
static const double kRangeToInfinity[] = {1.0, INFINITY};
static const double kRange2Narrow[] = {0.1, 100.0, 0.5, 500.0};
static const double kRange2Hundredth[] = {0.01, 100.0, 0.01, 100.0};
static const double kRange2VFromZero[] = {1.0, 10.0, 0.0, 10.0};
static const double kRange2Wide[] = {0.1, 1000.0, 0.1, 100.0};
static const double kRange2OneTo1e3[] = {1.0, 1000.0, 1.0, 1000.0};
static const double kRange2HReversed[] = {100.0, 10.0, 1.0, 10.0};

/* KVST1 and KVPO1: n values (KVST1: observations raw and weights; KVPO1: deaths and exposures,
 * the poke's KV_POKE_RAW and KV_POKE_WEIGHT) of pattern seed, 0 giving zero weights among
 * them; from index observed on every weight is 0 (-1: none), so that the graduation
 * extrapolates. h is the factor given with crit 0 (not read otherwise), disp KVST1's dispersion
 * (0: estimated; unused by KVPO1). */
typedef struct KvStat1Case {
  const char* name;
  int32_t n, order, crit;
  double h, rate, disp;
  const double* range; /* the search range, or null (0) for the default one */
  int seed;
  int32_t observed;
  int outputs; /* KV_SE_DINV, KV_NULL_SE, KV_NULL_DINV or KV_NULL_SE_DINV */
  int poke;
  int poke_at;
  double poke_value;
  int32_t want;
} KvStat1Case;

static const KvStat1Case kKvst1Cases[] = {
    {"order 2 at h = 10, dispersion estimated", 30, 2, 0, 10.0, 0.0, 0.0, 0, 1, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 0},
    {"order 3 at h = 100, rate, dispersion given", 40, 3, 0, 100.0, 0.05, 0.25, 0, 2, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"order 1, zero weights, se null", 25, 1, 0, 3.0, 0.0, 0.0, 0, 0, -1, KV_NULL_SE, KV_POKE_NONE,
     0, 0.0, 0},
    {"order 2, the last 8 unobserved, dinv null", 36, 2, 0, 50.0, 0.0, 0.0, 0, 3, 28, KV_NULL_DINV,
     KV_POKE_NONE, 0, 0.0, 0},
    {"at given factors an invalid range is not read", 20, 2, 0, 5.0, 0.0, 0.0, kRangeNotValid, 4,
     -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"REML over the default range", 40, 2, 1, 0.0, 0.0, 0.0, 0, 5, -1, KV_SE_DINV, KV_POKE_NONE, 0,
     0.0, 0},
    {"GCV over a range given, h not read", 30, 2, 2, -1.0, 0.0, 0.0, kRangeTenthTo1e4, 6, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"AIC, order 3, rate, dispersion given, default range, se and dinv null", 36, 3, 3, 0.0, 0.1,
     0.3, 0, 7, -1, KV_NULL_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"BIC, order 1, a range given, dispersion given", 24, 1, 4, 0.0, 0.0, 0.5, kRangeHundredthTo1e3,
     8, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"order 2 with 4 values", 4, 2, 0, 1.0, 0.0, 0.0, 0, 9, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0,
     11},
    {"order 5 with 12 values", 12, 5, 0, 1.0, 0.0, 0.0, 0, 10, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0,
     12},
    {"criterion 5", 20, 2, 5, 1.0, 0.0, 0.0, 0, 11, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 17},
    {"a negative weight", 20, 2, 0, 1.0, 0.0, 0.0, 0, 12, -1, KV_SE_DINV, KV_POKE_WEIGHT, 7, -1.0,
     13},
    {"h = -0", 20, 2, 0, -0.0, 0.0, 0.0, 0, 13, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 14},
    {"a negative dispersion", 20, 2, 0, 1.0, 0.0, -1.0, 0, 14, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0,
     18},
    {"a range with the bounds reversed", 20, 2, 2, 1.0, 0.0, 0.0, kRangeReversed, 15, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 20},
    {"2 observed values for order 2", 20, 2, 0, 1.0, 0.0, 0.0, 0, 16, 2, KV_SE_DINV, KV_POKE_NONE,
     0, 0.0, 19},
};

static const KvStat1Case kKvpo1Cases[] = {
    {"order 2 at h = 20", 40, 2, 0, 20.0, 0.0, 0.0, 0, 21, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"order 3 at h = 200, rate, zero exposures, dinv null", 30, 3, 0, 200.0, 0.05, 0.0, 0, 0, -1,
     KV_NULL_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"order 2, the last 10 unexposed, se null", 45, 2, 0, 50.0, 0.0, 0.0, 0, 22, 35, KV_NULL_SE,
     KV_POKE_NONE, 0, 0.0, 0},
    {"negative deaths where nothing is exposed are not read", 25, 2, 0, 10.0, 0.0, 0.0, 0, 0, -1,
     KV_SE_DINV, KV_POKE_RAW, 7, -5.0, 0},
    {"REML over the default range", 40, 2, 1, 0.0, 0.0, 0.0, 0, 23, -1, KV_SE_DINV, KV_POKE_NONE, 0,
     0.0, 0},
    {"GCV, order 1, a range given", 30, 1, 2, 0.0, 0.0, 0.0, kRangeTenthTo1e3, 24, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 0},
    {"AIC, order 3, a range given, h not read", 36, 3, 3, -1.0, 0.0, 0.0, kRangeOneTo1e6, 25, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"BIC, a range given, se and dinv null", 30, 2, 4, 0.0, -0.05, 0.0, kRangeOneTo1e4, 26, -1,
     KV_NULL_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"a negative exposure", 20, 2, 0, 1.0, 0.0, 0.0, 0, 27, -1, KV_SE_DINV, KV_POKE_WEIGHT, 19,
     -0.5, 13},
    {"negative deaths at an exposed position", 20, 2, 0, 1.0, 0.0, 0.0, 0, 28, -1, KV_SE_DINV,
     KV_POKE_RAW, 3, -1.0, 21},
    {"h = -1", 20, 2, 0, -1.0, 0.0, 0.0, 0, 29, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 14},
    {"criterion -1", 20, 2, -1, 1.0, 0.0, 0.0, 0, 30, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 17},
    {"a range up to infinity", 20, 2, 1, 1.0, 0.0, 0.0, kRangeToInfinity, 31, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 20},
    {"one exposed value for order 1", 20, 1, 0, 1.0, 0.0, 0.0, 0, 32, 1, KV_SE_DINV, KV_POKE_NONE,
     0, 0.0, 19},
};

/* KVST2 and KVPO2: a row x col table, as KvStat1Case describes, with the separate horizontal
 * and vertical settings; observed counts positions row by row, so that the rows from
 * observed / col on are unobserved. A table with fewer rows than columns takes the transposed
 * route. */
typedef struct KvStat2Case {
  const char* name;
  int32_t row, col, horder, vorder, crit;
  double h, v, hrate, vrate, disp;
  const double* range; /* the search range, or null (0) for the default one */
  int seed;
  int32_t observed;
  int outputs;
  int poke;
  int poke_at;
  double poke_value;
  int32_t want;
} KvStat2Case;

static const KvStat2Case kKvst2Cases[] = {
    {"8 x 7, orders 2 and 2 at given factors", 8, 7, 2, 2, 0, 3.0, 5.0, 0.0, 0.0, 0.0, 0, 1, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"6 x 10, transposed, rates, dispersion given", 6, 10, 2, 1, 0, 10.0, 2.0, 0.05, -0.1, 0.5, 0,
     2, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"12 x 15, transposed, zero weights, se null", 12, 15, 2, 2, 0, 4.0, 8.0, 0.0, 0.0, 0.0, 0, 0,
     -1, KV_NULL_SE, KV_POKE_NONE, 0, 0.0, 0},
    {"10 x 8, the last 2 rows unobserved, dinv null", 10, 8, 1, 2, 0, 2.0, 20.0, 0.0, 0.0, 0.0, 0,
     3, 64, KV_NULL_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"REML, 9 x 8, default range", 9, 8, 2, 2, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 4, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 0},
    {"GCV, 7 x 11, transposed, a range given, factors not read", 7, 11, 2, 1, 2, -1.0, -1.0, 0.0,
     0.0, 0.0, kRange2Narrow, 5, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"AIC, 12 x 6, orders 1 and 3, dispersion given, default range, se and dinv null", 12, 6, 1, 3,
     3, 0.0, 0.0, 0.0, 0.0, 1.0, 0, 6, -1, KV_NULL_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"BIC, 10 x 10, a range given, dispersion given", 10, 10, 2, 2, 4, 0.0, 0.0, 0.0, 0.0, 2.0,
     kRange2Hundredth, 7, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"4 rows for vorder 2", 4, 8, 1, 2, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 8, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 11},
    {"vorder 5", 12, 6, 1, 5, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 9, -1, KV_SE_DINV, KV_POKE_NONE, 0,
     0.0, 12},
    {"a negative weight, transposed", 6, 7, 1, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 10, -1, KV_SE_DINV,
     KV_POKE_WEIGHT, 41, -3.0, 13},
    {"v = 0", 6, 6, 1, 1, 0, 1.0, 0.0, 0.0, 0.0, 0.0, 0, 11, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0,
     14},
    {"a negative dispersion", 6, 6, 1, 1, 0, 1.0, 1.0, 0.0, 0.0, -0.5, 0, 12, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 18},
    {"criterion 9", 6, 6, 1, 1, 9, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 13, -1, KV_SE_DINV, KV_POKE_NONE, 0,
     0.0, 17},
    {"a vertical range from 0", 6, 6, 1, 1, 2, 1.0, 1.0, 0.0, 0.0, 0.0, kRange2VFromZero, 14, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 20},
    {"4 observed values for orders 2 and 2", 6, 6, 2, 2, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 15, 4,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 19},
};

static const KvStat2Case kKvpo2Cases[] = {
    {"8 x 9, transposed, at given factors", 8, 9, 2, 2, 0, 5.0, 10.0, 0.0, 0.0, 0.0, 0, 21, -1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"11 x 7, rates, zero exposures, dinv null", 11, 7, 2, 2, 0, 20.0, 5.0, -0.05, 0.05, 0.0, 0, 0,
     -1, KV_NULL_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"12 x 10, the last 2 rows unexposed, se null", 12, 10, 2, 2, 0, 10.0, 10.0, 0.0, 0.0, 0.0, 0,
     22, 100, KV_NULL_SE, KV_POKE_NONE, 0, 0.0, 0},
    {"REML, 9 x 9, orders 1 and 2, default range", 9, 9, 1, 2, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 23,
     -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"GCV, 6 x 12, transposed, a range given", 6, 12, 2, 1, 2, 0.0, 0.0, 0.0, 0.0, 0.0, kRange2Wide,
     24, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"AIC, 10 x 7, default range, factors not read", 10, 7, 2, 2, 3, -1.0, 0.0, 0.0, 0.0, 0.0, 0,
     25, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"BIC, 7 x 8, transposed, a range given, se and dinv null", 7, 8, 1, 1, 4, 0.0, 0.0, 0.0, 0.0,
     0.0, kRange2OneTo1e3, 26, -1, KV_NULL_SE_DINV, KV_POKE_NONE, 0, 0.0, 0},
    {"negative deaths at an exposed position, transposed", 5, 7, 1, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0,
     0, 27, -1, KV_SE_DINV, KV_POKE_RAW, 12, -2.0, 21},
    {"a negative exposure", 6, 6, 1, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 28, -1, KV_SE_DINV,
     KV_POKE_WEIGHT, 35, -1.0, 13},
    {"3 columns for horder 2", 8, 3, 2, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 29, -1, KV_SE_DINV,
     KV_POKE_NONE, 0, 0.0, 11},
    {"horder 0", 6, 6, 0, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 30, -1, KV_SE_DINV, KV_POKE_NONE, 0,
     0.0, 12},
    {"h = 0", 6, 6, 1, 1, 0, 0.0, 1.0, 0.0, 0.0, 0.0, 0, 31, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0,
     14},
    {"a horizontal range with the bounds reversed", 6, 6, 1, 1, 3, 1.0, 1.0, 0.0, 0.0, 0.0,
     kRange2HReversed, 32, -1, KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 20},
    {"one exposed value for orders 1 and 1", 6, 6, 1, 1, 0, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 33, 1,
     KV_SE_DINV, KV_POKE_NONE, 0, 0.0, 19},
};

/* Wide tables, run after the cases above: every pair of orders on both routes (a table with
 * as many rows as columns or more goes direct, one with fewer rows transposed), with the short
 * side of the table taking each length below (0: the least the orders allow) and the long side
 * KV_WIDE_LONGER more, so that the band widths run from 4 to 201 and the solver takes its
 * narrow, single-column and paired paths. KvWideCase generates them. */
static const int32_t kWideShortSides[] = {0, 12, 25, 50};
#define KV_WIDE_LONGER 4
#define KV_WIDE_COUNT (4 * 4 * 2 * (int)(sizeof(kWideShortSides) / sizeof(kWideShortSides[0])))

#define KV_CASE_COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

#endif /* KERVEL_CASE_TABLE_H */
