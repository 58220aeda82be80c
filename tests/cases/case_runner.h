/*
 * Runs the shared cases of case_table.h through any way of calling the entry points (a direct
 * call, a symbol looked up in the shared library, a Windows DLL called through a thunk that
 * checks the calling convention) and checks what every platform must honour: the status, the
 * exact message bytes and nothing written past them, outputs untouched on failure, inputs never
 * written, and nothing written past the end of an output array. The results of each call are
 * formatted as one line of hexadecimal bit patterns, so that two platforms can be compared bit
 * for bit.
 */
#ifndef KERVEL_CASE_RUNNER_H
#define KERVEL_CASE_RUNNER_H

#include <stddef.h>
#include <stdint.h>

#include "case_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The pointers of the entry points that came after the first three: a C++ caller that names
 * only the first three in its initialiser leaves them null, and the runner then skips their
 * tables. */
#ifdef __cplusplus
#define KV_CALLER_OPTIONAL = nullptr
#else
#define KV_CALLER_OPTIONAL
#endif

/* The way the runner reaches the entry points; ctx is passed through unchanged. */
typedef struct KvCaller {
  void* ctx;
  int32_t (*kvsm1)(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                   const double* raw, const double* weight, double* grad, double* stat,
                   const double* stdwt, const double* std, char* msg);
  int32_t (*kvsm2)(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, double h,
                   double v, double hrate, double vrate, double l, const double* raw,
                   const double* weight, double* grad, double* stat, const double* stdwt,
                   const double* std, char* msg);
  double (*solveq)(void* ctx, int32_t n, const double* a, const double* b, double* x,
                   int32_t trans);
  int32_t (*kvsm1n)(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                    double l, const double* raw, const double* weight, double* grad, double* stat,
                    const double* stdwt, const double* std, int32_t* status) KV_CALLER_OPTIONAL;
  int32_t (*kvsm2n)(void* ctx, int32_t count, int32_t row, int32_t col, int32_t horder,
                    int32_t vorder, double h, double v, double hrate, double vrate, double l,
                    const double* raw, const double* weight, double* grad, double* stat,
                    const double* stdwt, const double* std, int32_t* status) KV_CALLER_OPTIONAL;
  int32_t (*kvst1)(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                   double disp, const double* range, const double* raw, const double* weight,
                   double* grad, double* se, double* dinv, double* stat,
                   char* msg) KV_CALLER_OPTIONAL;
  int32_t (*kvst2)(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                   int32_t crit, double* h, double* v, double hrate, double vrate, double disp,
                   const double* range, const double* raw, const double* weight, double* grad,
                   double* se, double* dinv, double* stat, char* msg) KV_CALLER_OPTIONAL;
  int32_t (*kvpo1)(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                   const double* range, const double* deaths, const double* expo, double* grad,
                   double* se, double* dinv, double* stat, char* msg) KV_CALLER_OPTIONAL;
  int32_t (*kvpo2)(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                   int32_t crit, double* h, double* v, double hrate, double vrate,
                   const double* range, const double* deaths, const double* expo, double* grad,
                   double* se, double* dinv, double* stat, char* msg) KV_CALLER_OPTIONAL;
  /* Null in a caller that cannot reach KVSM1NW: its table then runs through kvsm1n, with the
   * row of weights repeated for each problem, which gives the same lines. */
  int32_t (*kvsm1nw)(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                     double l, const double* raw, const double* weight, double* grad, double* stat,
                     const double* stdwt, const double* std, int32_t* status) KV_CALLER_OPTIONAL;
} KvCaller;

/* Size of a result line, and of the text that says which promise a call broke. Arrays of more
 * than KV_LINE_VALUES doubles appear in a line as their count and a 64-bit digest of their bits
 * (FNV-1a over the bytes of each bit pattern, least significant first). */
#define KV_LINE_VALUES 256
#define KV_LINE_SIZE 16384
#define KV_WHY_SIZE 512

/* Calls KVSM1 as case k describes and checks the contract. Writes the result line into line
 * (KV_LINE_SIZE bytes) and, when a promise is broken, the first broken one into why
 * (KV_WHY_SIZE bytes). Returns 1 when the call kept every promise, 0 otherwise. */
int KvRunKvsm1(const KvCaller* caller, int index, const Kvsm1Case* k, char* line, char* why);

/* Calls KVSM2 as case k describes and checks the contract, as KvRunKvsm1 does. */
int KvRunKvsm2(const KvCaller* caller, int index, const Kvsm2Case* k, char* line, char* why);

/* Calls SolvEq as case k describes and checks the contract, as KvRunKvsm1 does. */
int KvRunSolvEq(const KvCaller* caller, int index, const SolvEqCase* k, char* line, char* why);

/* Calls KVSM1N as case k describes and checks the contract of the batch: the return value,
 * inputs never written, nothing written past an output array, nothing at all written with a
 * negative count, a failed problem's grad and stat left as they were, and every problem's
 * status, grad and stat, byte for byte, those of the single call (KVSM1, through the same
 * caller) on its slices. The result line gives the statuses, then the grad and stat of the
 * problems that succeeded, one after another. */
int KvRunKvsm1n(const KvCaller* caller, int index, const Kvsm1nCase* k, char* line, char* why);

/* Calls KVSM2N as case k describes and checks the contract, as KvRunKvsm1n does with KVSM2. */
int KvRunKvsm2n(const KvCaller* caller, int index, const Kvsm2nCase* k, char* line, char* why);

/* Calls KVSM1NW (kKvsm1nwCases: one row of weights for every problem) as KvRunKvsm1n calls
 * KVSM1N, through kvsm1n with the row repeated when the caller has no kvsm1nw, and checks the
 * same contract against KVSM1 on each problem's slices. */
int KvRunKvsm1nw(const KvCaller* caller, int index, const Kvsm1nCase* k, char* line, char* why);

/* Calls KVSM2N on tables that share their weights (kKvsm2nSharedCases) and checks the contract,
 * as KvRunKvsm2n does. */
int KvRunKvsm2nShared(const KvCaller* caller, int index, const Kvsm2nCase* k, char* line,
                      char* why);

/* Calls KVST1 as case k describes and checks the contract: the status, the exact message within
 * KVST_MSG_SIZE bytes, inputs (range included) never written, nothing written past an output,
 * and on failure grad, se, dinv, stat and *h untouched; on success what the entry point
 * guarantees of its outputs and statistics, with grad, se and dinv (those passed), stat and the
 * factors used in the result line. */
int KvRunKvst1(const KvCaller* caller, int index, const KvStat1Case* k, char* line, char* why);

/* KVST2, KVPO1 and KVPO2, as KvRunKvst1 calls KVST1. */
int KvRunKvst2(const KvCaller* caller, int index, const KvStat2Case* k, char* line, char* why);
int KvRunKvpo1(const KvCaller* caller, int index, const KvStat1Case* k, char* line, char* why);
int KvRunKvpo2(const KvCaller* caller, int index, const KvStat2Case* k, char* line, char* why);

/* Runs every case of every table in order, passing each result line and verdict to report;
 * the tables of an entry point whose pointer is null are skipped. Returns the number of calls
 * that broke a promise. */
int KvRunAll(const KvCaller* caller,
             void (*report)(void* sink, const char* name, const char* line, int kept,
                            const char* why),
             void* sink);

/* Fills k with wide case i (0 <= i < KV_WIDE_COUNT) of the sweep that case_table.h describes. */
void KvWideCase(int i, Kvsm2Case* k);

/* Runs the wide cases in order as KvRunAll runs the tables; their result lines name them
 * "KVSM2W i" and give the graduated values as a digest. quick: only the tables whose short side
 * is at most 25 (for slow runs such as valgrind's). Returns the number of broken calls. */
int KvRunWide(const KvCaller* caller,
              void (*report)(void* sink, const char* name, const char* line, int kept,
                             const char* why),
              void* sink, int quick);

/* Floating-point control states a host may call with: MXCSR (rounding, flush-to-zero,
 * denormals-are-zero, exception masks and sticky flags) and, for 32-bit hosts, the x87 control
 * word (precision and rounding). Every call must give the results of the default state and
 * leave the state exactly as it found it. The first row is the default. */
typedef struct KvFpState {
  const char* name;
  uint32_t mxcsr;
  uint16_t x87;
} KvFpState;

#define KV_FP_STATE_COUNT 9
extern const KvFpState kKvFpStates[KV_FP_STATE_COUNT];

/* Writes the message that KVSM1 (dimension 1) or KVSM2 (other) composes for a nonzero
 * status into msg (256 bytes), as the library's users read it. Returns its length. */
int KvExpectedMessage(int32_t code, int dimension, char* msg);

/* Writes the message that a statistics entry point (1 KVST1, 2 KVST2, 3 KVPO1, 4 KVPO2)
 * composes for a nonzero status of the table's argument rejections into msg (400 bytes).
 * Returns its length. */
int KvExpectedStatMessage(int32_t code, int entry, char* msg);

#ifdef __cplusplus
}
#endif

#endif /* KERVEL_CASE_RUNNER_H */
