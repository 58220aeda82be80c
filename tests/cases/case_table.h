/*
 * The cases that every build of the library runs: the native tests and the Windows test host
 * include this one table, so that each platform makes exactly the same calls. Inputs are
 * generated from small integers by exact operations (case_runner.c), so they are the same bits
 * on every compiler; the expected results are the native library's, compared bit for bit.
 *
 * Each row names the entry point's scalar arguments, the input pattern, at most one altered
 * input element (a negative or NaN weight, a negative zero), whether the standard-table arrays
 * are passed as null, and the status (or SolvEq failure code) the call must give.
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
