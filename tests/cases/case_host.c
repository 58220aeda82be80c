/*
 * A host of the shared cases that links the library in and calls its entry points directly, for
 * a platform with no shared library to look up and nothing but a C compiler and a way to run the
 * program: the WebAssembly build under Node (scripts/build_wasm.sh). It runs the tables and the
 * sweep of wide tables in the order of the native run, prints each result line on standard
 * output, to be compared byte for byte with the native run's cases_expected.txt, and each broken
 * promise on standard error.
 *
 *   case_host [quick]      quick: only the wide tables whose short side is at most 25
 * Exit status 0 when every call kept every promise, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include "case_runner.h"
#include "kervel.h"

static int32_t CallKvsm1(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                         const double* raw, const double* weight, double* grad, double* stat,
                         const double* stdwt, const double* std, char* msg) {
  (void)ctx;
  return KVSM1(n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, msg);
}

static int32_t CallKvsm2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         double h, double v, double hrate, double vrate, double l,
                         const double* raw, const double* weight, double* grad, double* stat,
                         const double* stdwt, const double* std, char* msg) {
  (void)ctx;
  return KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat, stdwt, std,
               msg);
}

static double CallSolvEq(void* ctx, int32_t n, const double* a, const double* b, double* x,
                         int32_t trans) {
  (void)ctx;
  return SolvEq(n, a, b, x, trans);
}

static int32_t CallKvsm1n(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                          double l, const double* raw, const double* weight, double* grad,
                          double* stat, const double* stdwt, const double* std, int32_t* status) {
  (void)ctx;
  return KVSM1N(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, status);
}

static int32_t CallKvsm2n(void* ctx, int32_t count, int32_t row, int32_t col, int32_t horder,
                          int32_t vorder, double h, double v, double hrate, double vrate, double l,
                          const double* raw, const double* weight, double* grad, double* stat,
                          const double* stdwt, const double* std, int32_t* status) {
  (void)ctx;
  return KVSM2N(count, row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat,
                stdwt, std, status);
}

static int32_t CallKvsm1nw(void* ctx, int32_t count, int32_t n, int32_t order, double h,
                           double rate, double l, const double* raw, const double* weight,
                           double* grad, double* stat, const double* stdwt, const double* std,
                           int32_t* status) {
  (void)ctx;
  return KVSM1NW(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, status);
}

static int32_t CallKvst1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                         double disp, const double* range, const double* raw, const double* weight,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  (void)ctx;
  return KVST1(n, order, crit, h, rate, disp, range, raw, weight, grad, se, dinv, stat, msg);
}

static int32_t CallKvst2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         int32_t crit, double* h, double* v, double hrate, double vrate,
                         double disp, const double* range, const double* raw, const double* weight,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  (void)ctx;
  return KVST2(row, col, horder, vorder, crit, h, v, hrate, vrate, disp, range, raw, weight, grad,
               se, dinv, stat, msg);
}

static int32_t CallKvpo1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                         const double* range, const double* deaths, const double* expo,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  (void)ctx;
  return KVPO1(n, order, crit, h, rate, range, deaths, expo, grad, se, dinv, stat, msg);
}

static int32_t CallKvpo2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         int32_t crit, double* h, double* v, double hrate, double vrate,
                         const double* range, const double* deaths, const double* expo,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  (void)ctx;
  return KVPO2(row, col, horder, vorder, crit, h, v, hrate, vrate, range, deaths, expo, grad, se,
               dinv, stat, msg);
}

/* Prints the result line, and the broken promise with the case's name. */
static void Report(void* sink, const char* name, const char* line, int kept, const char* why) {
  (void)sink;
  fputs(line, stdout);
  fputc('\n', stdout);
  if (!kept) fprintf(stderr, "%s: %s\n", name, why);
}

int main(int argc, char** argv) {
  const KvCaller caller = {NULL,      CallKvsm1, CallKvsm2, CallSolvEq, CallKvsm1n, CallKvsm2n,
                           CallKvst1, CallKvst2, CallKvpo1, CallKvpo2,  CallKvsm1nw};
  const int quick = argc > 1 && strcmp(argv[1], "quick") == 0;
  int broken = KvRunAll(&caller, Report, NULL);
  broken += KvRunWide(&caller, Report, NULL, quick);
  fflush(stdout);
  if (broken != 0) fprintf(stderr, "%d calls broke a promise\n", broken);
  return broken == 0 ? 0 : 1;
}
