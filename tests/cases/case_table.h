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

#define KV_CASE_COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))

#endif /* KERVEL_CASE_TABLE_H */
