/*
 * The Windows test host: loads Kervel.dll as a spreadsheet or script host does (LoadLibrary,
 * then GetProcAddress by the exported name), runs the shared cases of tests/cases through the
 * entry points and compares every result line, bit for bit, with the lines of the native run
 * read from standard input.
 *
 * Every case is first called through a thunk written in assembly that checks the calling
 * convention: on 32-bit Windows callee-cleans (stack balanced after the call, ebx, esi, edi and
 * ebp kept, a double result in st(0) and nothing else left on the x87 stack), once for each of
 * the four stack alignments a caller may give; on 64-bit Windows the stack pointer and every
 * callee-saved register (xmm6 to xmm15 included) kept. A self-test first shows that the thunk
 * detects a wrong convention. A further pass calls through plain pointers of the declared type,
 * as a C host would. Each of these passes also calls the batch entry points, whose every problem
 * must give, byte for byte, what the single call on it gives through the same pass. Then the
 * sweep of wide tables runs once, and the cases run again under each floating-point control
 * state a host may set (rounding, flush-to-zero, denormals-are-zero, unmasked exceptions, sticky
 * flags, and on 32-bit Windows the x87 precision and rounding), each call having to give the
 * default results and hand the state back unchanged.
 *
 *   kervel_host <path of Kervel.dll> < expected-results
 * Exit status 0 when everything held, 1 when a check failed, 2 when the host could not run.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <xmmintrin.h>

#include "case_runner.h"
#include "kervel.h"

typedef int32_t(KERVEL_CALL* Kvsm1Fn)(int32_t, int32_t, double, double, double, const double*,
                                      const double*, double*, double*, const double*, const double*,
                                      char*);

typedef int32_t(KERVEL_CALL* Kvsm2Fn)(int32_t, int32_t, int32_t, int32_t, double, double, double,
                                      double, double, const double*, const double*, double*,
                                      double*, const double*, const double*, char*);
typedef int32_t(KERVEL_CALL* Kvsm2tFn)(int32_t, int32_t, int32_t, int32_t, double, double, double,
                                       double, double, const double*, const double*, double*,
                                       double*, const double*, const double*, char*, int32_t);
typedef double(KERVEL_CALL* SolvEqFn)(int32_t, const double*, const double*, double*, int32_t);
typedef int32_t(KERVEL_CALL* Kvsm1nFn)(int32_t, int32_t, int32_t, double, double, double,
                                       const double*, const double*, double*, double*,
                                       const double*, const double*, int32_t*);
typedef Kvsm1nFn Kvsm1nwFn;
typedef int32_t(KERVEL_CALL* Kvsm2nFn)(int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                                       double, double, double, const double*, const double*,
                                       double*, double*, const double*, const double*, int32_t*);
typedef int32_t(KERVEL_CALL* Kvst1Fn)(int32_t, int32_t, int32_t, double*, double, double,
                                      const double*, const double*, const double*, double*, double*,
                                      double*, double*, char*);
typedef int32_t(KERVEL_CALL* Kvst2Fn)(int32_t, int32_t, int32_t, int32_t, int32_t, double*, double*,
                                      double, double, double, const double*, const double*,
                                      const double*, double*, double*, double*, double*, char*);
typedef int32_t(KERVEL_CALL* Kvpo1Fn)(int32_t, int32_t, int32_t, double*, double, const double*,
                                      const double*, const double*, double*, double*, double*,
                                      double*, char*);
typedef int32_t(KERVEL_CALL* Kvpo2Fn)(int32_t, int32_t, int32_t, int32_t, int32_t, double*, double*,
                                      double, double, const double*, const double*, const double*,
                                      double*, double*, double*, double*, char*);

/* What the host checks of every call, beyond the runner's checks. */
typedef struct Host {
  Kvsm1Fn kvsm1;
  Kvsm2Fn kvsm2;
  SolvEqFn solveq;
  Kvsm1nFn kvsm1n;
  Kvsm2nFn kvsm2n;
  Kvst1Fn kvst1;
  Kvst2Fn kvst2;
  Kvpo1Fn kvpo1;
  Kvpo2Fn kvpo2;
  Kvsm1nwFn kvsm1nw;
  Kvsm2tFn kvsm2t;
  int threads;     /* above 0: the tables go through KVSM2T with this many threads */
  int pass;        /* below KV_THUNK_PASSES: through the checking thunk; then typed pointers */
  int fp_state;    /* typed pointers: the row of kKvFpStates to call under, or -1 */
  char fault[256]; /* the first convention fault of the current case */
} Host;

/* Records the first convention fault of the current case. */
static void Fault(Host* host, const char* text) {
  if (host->fault[0] == '\0') {
    strncpy(host->fault, text, sizeof host->fault - 1);
    host->fault[sizeof host->fault - 1] = '\0';
  }
}

/* The entry points by their exported names on 32-bit Windows (decorated: callee-cleans, with
 * the byte count of the arguments) and on 64-bit Windows (plain). */
enum {
  KV_KVSM1,
  KV_KVSM2,
  KV_SOLVEQ,
  KV_KVSM1N,
  KV_KVSM2N,
  KV_KVST1,
  KV_KVST2,
  KV_KVPO1,
  KV_KVPO2,
  KV_KVSM1NW,
  KV_KVSM2T,
  KV_KVST2T,
  KV_KVPO2T,
  KV_ENTRIES
};
static const char* const kDecorated[KV_ENTRIES] = {
    "_KVSM1@60", "_KVSM2@84", "_SolvEq@20",  "_KVSM1N@64", "_KVSM2N@88", "_KVST1@64", "_KVST2@84",
    "_KVPO1@56", "_KVPO2@76", "_KVSM1NW@64", "_KVSM2T@88", "_KVST2T@88", "_KVPO2T@80"};
static const char* const kPlain[KV_ENTRIES] = {"KVSM1",  "KVSM2",  "SolvEq", "KVSM1N", "KVSM2N",
                                               "KVST1",  "KVST2",  "KVPO1",  "KVPO2",  "KVSM1NW",
                                               "KVSM2T", "KVST2T", "KVPO2T"};

/* One argument of an entry point as the caller's frame holds it. */
enum { KV_ARG_I32, KV_ARG_F64, KV_ARG_PTR };
typedef struct Arg {
  int kind; /* KV_ARG_I32, KV_ARG_F64 or KV_ARG_PTR: which of i32, f64 and ptr it is */
  int32_t i32;
  double f64;
  const void* ptr;
} Arg;

static Arg I32(int32_t v) {
  Arg a = {KV_ARG_I32, v, 0.0, NULL};
  return a;
}
static Arg F64(double v) {
  Arg a = {KV_ARG_F64, 0, v, NULL};
  return a;
}
static Arg Ptr(const void* v) {
  Arg a = {KV_ARG_PTR, 0, 0.0, v};
  return a;
}

#if !defined(_WIN64)
/* ---- 32-bit Windows: the callee-cleans thunk of stdcall32.S ---- */

#define kNames kDecorated
#define kForeignNames kPlain
#define KV_THUNK_PASSES 4 /* one per stack alignment of the arguments: 0, 4, 8, 12 */

/* What the thunk reports about one call. */
typedef struct KvStdcallCheck {
  int32_t imbalance;
  uint32_t regs_changed;
  uint32_t fpu_depth;
  uint32_t mxcsr_before;
  uint32_t mxcsr_after;
  uint32_t direction;
  double st0;
} KvStdcallCheck;
_Static_assert(offsetof(KvStdcallCheck, st0) == 24, "layout shared with stdcall32.S");

int32_t KvCallStdcall(const void* fn, const void* args, uint32_t nbytes, uint32_t pad,
                      KvStdcallCheck* check);
int32_t __stdcall KvSelfGood(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t __stdcall KvSelfShort(int32_t, int32_t);
int32_t KvSelfCdecl(void);
int32_t __stdcall KvSelfClobber(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t);
double __stdcall KvSelfDouble(int32_t, int32_t, int32_t, int32_t, int32_t);
double KvSelfDoubleCdecl(void);

/* The byte image of the arguments on the stack, first argument lowest. */
typedef struct Frame {
  unsigned char bytes[128];
  uint32_t size;
} Frame;

static void ArgI32(Frame* f, int32_t v) {
  memcpy(f->bytes + f->size, &v, 4);
  f->size += 4;
}
static void ArgF64(Frame* f, double v) {
  memcpy(f->bytes + f->size, &v, 8);
  f->size += 8;
}
static void ArgPtr(Frame* f, const void* v) {
  memcpy(f->bytes + f->size, &v, 4);
  f->size += 4;
}

/* Calls fn through the thunk, checks the convention's promises, and returns eax, or the
 * double left in st(0) in *real when real is not null. */
static int32_t Invoke(Host* host, const void* fn, const Frame* f, uint32_t want_bytes,
                      double* real) {
  KvStdcallCheck c;
  char text[160];
  int32_t eax;
  const uint32_t want_depth = real != NULL ? 1u : 0u;
  if (f->size != want_bytes) Fault(host, "the argument frame has the wrong size");
  memset(&c, 0, sizeof c);
  eax = KvCallStdcall(fn, f->bytes, f->size, 4u * (uint32_t)host->pass, &c);
  if (real != NULL) *real = c.st0;
  if (c.imbalance != 0) {
    sprintf(text, "stack unbalanced by %ld bytes after the call", (long)c.imbalance);
    Fault(host, text);
  }
  if (c.regs_changed != 0) {
    sprintf(text, "callee-saved registers not preserved (mask %lu: ebx 1, esi 2, edi 4, ebp 8)",
            (unsigned long)c.regs_changed);
    Fault(host, text);
  }
  if (c.fpu_depth != want_depth) {
    sprintf(text, "%lu values left on the x87 stack, expected %lu", (unsigned long)c.fpu_depth,
            (unsigned long)want_depth);
    Fault(host, text);
  }
  if ((c.mxcsr_before & 0xFFC0u) != (c.mxcsr_after & 0xFFC0u))
    Fault(host, "the SSE control bits were changed");
  if (c.direction != 0) Fault(host, "the direction flag was left set");
  return eax;
}

/* One self-test call through the thunk. Returns 1 when the thunk reported what was expected. */
static int SelfTestOne(const char* what, const void* fn, uint32_t nbytes, int32_t imbalance,
                       uint32_t regs, uint32_t depth) {
  uint32_t args[16];
  KvStdcallCheck c;
  int i;
  for (i = 0; i < 16; ++i) args[i] = (uint32_t)i;
  memset(&c, 0, sizeof c);
  KvCallStdcall(fn, args, nbytes, 4, &c);
  if (c.imbalance != imbalance || c.regs_changed != regs || c.fpu_depth != depth) {
    printf("self-test: %s: imbalance %ld regs %lu depth %lu, expected %ld %lu %lu\n", what,
           (long)c.imbalance, (unsigned long)c.regs_changed, (unsigned long)c.fpu_depth,
           (long)imbalance, (unsigned long)regs, (unsigned long)depth);
    return 0;
  }
  return 1;
}

/* Shows that the thunk tells a right convention from a wrong one. Returns 1 when it does. */
static int SelfTest(void) {
  int ok = 1;
  ok &= SelfTestOne("callee-cleans, right size", (const void*)KvSelfGood, 60, 0, 0, 0);
  ok &= SelfTestOne("callee pops 8 of 60 bytes", (const void*)KvSelfShort, 60, -52, 0, 0);
  ok &=
      SelfTestOne("caller-cleans called as callee-cleans", (const void*)KvSelfCdecl, 60, -60, 0, 0);
  ok &= SelfTestOne("ebx not preserved", (const void*)KvSelfClobber, 60, 0, 1, 0);
  ok &= SelfTestOne("double result", (const void*)KvSelfDouble, 20, 0, 0, 1);
  ok &= SelfTestOne("caller-cleans double result", (const void*)KvSelfDoubleCdecl, 20, -20, 0, 1);
  return ok;
}

#else
/* ---- 64-bit Windows: the thunk of call64.S ---- */

#define kNames kPlain
#define kForeignNames kDecorated
#define KV_THUNK_PASSES 1

/* What the thunk reports about one call; the caller sets the "before" values. */
typedef struct KvWin64Check {
  uint64_t gpr_before[8]; /* rbx rbp rsi rdi r12 r13 r14 r15 */
  uint64_t gpr_after[8];
  uint64_t xmm_before[20]; /* xmm6..xmm15 */
  uint64_t xmm_after[20];
  int64_t imbalance;
  uint64_t rax;
  double xmm0;
  uint32_t mxcsr_before;
  uint32_t mxcsr_after;
  uint64_t flags;
} KvWin64Check;
_Static_assert(offsetof(KvWin64Check, imbalance) == 448, "layout shared with call64.S");
_Static_assert(offsetof(KvWin64Check, flags) == 480, "layout shared with call64.S");

uint64_t KvCallWin64(const void* fn, const uint64_t* slots, uint64_t count, KvWin64Check* check);
int32_t KvSelfGood64(void);
int32_t KvSelfPops64(void);
int32_t KvSelfClobberRsi64(void);
int32_t KvSelfClobberXmm64(void);

/* The arguments as 64-bit slots, in order. */
typedef struct Frame {
  uint64_t slots[20];
  uint32_t size; /* bytes: 8 per slot */
} Frame;

static void ArgI32(Frame* f, int32_t v) {
  f->slots[f->size / 8] = (uint64_t)(int64_t)v;
  f->size += 8;
}
static void ArgF64(Frame* f, double v) {
  memcpy(&f->slots[f->size / 8], &v, 8);
  f->size += 8;
}
static void ArgPtr(Frame* f, const void* v) {
  f->slots[f->size / 8] = (uint64_t)(uintptr_t)v;
  f->size += 8;
}

/* Fills the callee-saved registers' values before a call with distinct patterns. */
static void Prime(KvWin64Check* c) {
  int i;
  memset(c, 0, sizeof *c);
  for (i = 0; i < 8; ++i) c->gpr_before[i] = 0x0123456789ABCDEFull ^ ((uint64_t)(i + 1) << 56);
  for (i = 0; i < 20; ++i) c->xmm_before[i] = 0xFEDCBA9876543210ull ^ ((uint64_t)(i + 1) << 48);
}

/* Returns a mask of the callee-saved registers the callee did not preserve: bit i for
 * gpr_before[i], bit 8 + k for xmm(6 + k). */
static uint32_t Changed(const KvWin64Check* c) {
  uint32_t mask = 0;
  int i;
  for (i = 0; i < 8; ++i)
    if (c->gpr_after[i] != c->gpr_before[i]) mask |= 1u << i;
  for (i = 0; i < 20; ++i)
    if (c->xmm_after[i] != c->xmm_before[i]) mask |= 1u << (8 + i / 2);
  return mask;
}

/* Calls fn through the thunk, checks the convention's promises, and returns eax, or the
 * double in xmm0 in *real when real is not null. */
static int32_t Invoke(Host* host, const void* fn, const Frame* f, uint32_t want_bytes,
                      double* real) {
  KvWin64Check c;
  char text[160];
  uint64_t rax;
  uint32_t changed;
  if (f->size != want_bytes) Fault(host, "the argument frame has the wrong size");
  Prime(&c);
  rax = KvCallWin64(fn, f->slots, f->size / 8, &c);
  if (real != NULL) *real = c.xmm0;
  if (c.imbalance != 0) {
    sprintf(text, "stack pointer moved by %lld bytes across the call", (long long)c.imbalance);
    Fault(host, text);
  }
  changed = Changed(&c);
  if (changed != 0) {
    sprintf(text, "callee-saved registers not preserved (mask 0x%lx)", (unsigned long)changed);
    Fault(host, text);
  }
  if ((c.mxcsr_before & 0xFFC0u) != (c.mxcsr_after & 0xFFC0u))
    Fault(host, "the SSE control bits were changed");
  if ((c.flags >> 10) & 1u) Fault(host, "the direction flag was left set");
  return (int32_t)(uint32_t)rax;
}

/* One self-test call through the thunk. Returns 1 when it reported what was expected. */
static int SelfTestOne(const char* what, const void* fn, int64_t imbalance, uint32_t changed) {
  uint64_t slots[4] = {1, 2, 3, 4};
  KvWin64Check c;
  Prime(&c);
  KvCallWin64(fn, slots, 4, &c);
  if (c.imbalance != imbalance || Changed(&c) != changed) {
    printf("self-test: %s: rsp moved %lld, registers 0x%lx; expected %lld, 0x%lx\n", what,
           (long long)c.imbalance, (unsigned long)Changed(&c), (long long)imbalance,
           (unsigned long)changed);
    return 0;
  }
  return 1;
}

/* Shows that the thunk tells a right convention from a wrong one. Returns 1 when it does. */
static int SelfTest(void) {
  int ok = 1;
  ok &= SelfTestOne("a correct callee", (const void*)KvSelfGood64, 0, 0);
  ok &= SelfTestOne("a callee that pops 8 bytes", (const void*)KvSelfPops64, 8, 0);
  ok &= SelfTestOne("rsi not preserved", (const void*)KvSelfClobberRsi64, 0, 1u << 2);
  ok &= SelfTestOne("xmm6 not preserved", (const void*)KvSelfClobberXmm64, 0, 1u << 8);
  return ok;
}
#endif

/* Builds the frame of the count arguments args, in order, and calls fn with it through the
 * thunk, as Invoke does: want_bytes is the size the frame must have. Returns what Invoke
 * returns. */
static int32_t InvokeWith(Host* host, const void* fn, const Arg* args, int count,
                          uint32_t want_bytes, double* real) {
  Frame f;
  int k;
  f.size = 0;
  for (k = 0; k < count; ++k) {
    if (args[k].kind == KV_ARG_I32)
      ArgI32(&f, args[k].i32);
    else if (args[k].kind == KV_ARG_F64)
      ArgF64(&f, args[k].f64);
    else
      ArgPtr(&f, args[k].ptr);
  }
  return Invoke(host, fn, &f, want_bytes, real);
}

/* The number of elements of an array. */
#define KV_COUNT(array) ((int)(sizeof(array) / sizeof((array)[0])))

/* ---- the caller's floating-point state ---- */

static unsigned short GetX87(void) {
  unsigned short cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

static void SetX87(unsigned short cw) {
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

/* Installs the state of row host->fp_state before a typed call (the x87 control word only on
 * 32-bit Windows, whose results come back on the x87 stack). */
static void EnterState(Host* host, unsigned short* x87) {
  if (host->fp_state < 0) return;
  *x87 = GetX87();
  _mm_setcsr(kKvFpStates[host->fp_state].mxcsr);
  if (sizeof(void*) == 4) SetX87(kKvFpStates[host->fp_state].x87);
}

/* Records a state the call did not give back, then restores the host's own. */
static void LeaveState(Host* host, unsigned short x87) {
  const KvFpState* want;
  unsigned mxcsr;
  unsigned short cw;
  char text[160];
  if (host->fp_state < 0) return;
  want = &kKvFpStates[host->fp_state];
  mxcsr = _mm_getcsr();
  cw = GetX87();
  _mm_setcsr(kKvFpStates[0].mxcsr);
  SetX87(x87);
  if (mxcsr != want->mxcsr || (sizeof(void*) == 4 && cw != want->x87)) {
    sprintf(text, "the caller's state %s came back as MXCSR %#x, x87 %#x", want->name, mxcsr,
            (unsigned)cw);
    Fault(host, text);
  }
}

/* ---- the callers the runner uses ---- */

static int32_t CallKvsm1(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                         const double* raw, const double* weight, double* grad, double* stat,
                         const double* stdwt, const double* std, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(n),      I32(order), F64(h),    F64(rate),  F64(l),   Ptr(raw),
                      Ptr(weight), Ptr(grad),  Ptr(stat), Ptr(stdwt), Ptr(std), Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvsm1, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 60 : 96, NULL);
  EnterState(host, &x87);
  status = host->kvsm1(n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, msg);
  LeaveState(host, x87);
  return status;
}

static int32_t CallKvsm2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         double h, double v, double hrate, double vrate, double l,
                         const double* raw, const double* weight, double* grad, double* stat,
                         const double* stdwt, const double* std, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(row),   I32(col),   I32(horder), I32(vorder), F64(h),      F64(v),
                      F64(hrate), F64(vrate), F64(l),      Ptr(raw),    Ptr(weight), Ptr(grad),
                      Ptr(stat),  Ptr(stdwt), Ptr(std),    Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->threads > 0) {
    EnterState(host, &x87);
    status = host->kvsm2t(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat,
                          stdwt, std, msg, host->threads);
    LeaveState(host, x87);
    return status;
  }
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvsm2, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 84 : 128, NULL);
  EnterState(host, &x87);
  status = host->kvsm2(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat,
                       stdwt, std, msg);
  LeaveState(host, x87);
  return status;
}

static double CallSolvEq(void* ctx, int32_t n, const double* a, const double* b, double* x,
                         int32_t trans) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(n), Ptr(a), Ptr(b), Ptr(x), I32(trans)};
  unsigned short x87 = 0;
  double result = 0.0;
  if (host->pass < KV_THUNK_PASSES) {
    InvokeWith(host, (const void*)host->solveq, args, KV_COUNT(args), sizeof(void*) == 4 ? 20 : 40,
               &result);
    return result;
  }
  EnterState(host, &x87);
  result = host->solveq(n, a, b, x, trans);
  LeaveState(host, x87);
  return result;
}

static int32_t CallKvsm1n(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                          double l, const double* raw, const double* weight, double* grad,
                          double* stat, const double* stdwt, const double* std, int32_t* status) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(count), I32(n),   I32(order),  F64(h),    F64(rate),
                      F64(l),     Ptr(raw), Ptr(weight), Ptr(grad), Ptr(stat),
                      Ptr(stdwt), Ptr(std), Ptr(status)};
  unsigned short x87 = 0;
  int32_t result;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvsm1n, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 64 : 104, NULL);
  EnterState(host, &x87);
  result = host->kvsm1n(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, status);
  LeaveState(host, x87);
  return result;
}

/* KVSM1NW, whose arguments are those of KVSM1N. */
static int32_t CallKvsm1nw(void* ctx, int32_t count, int32_t n, int32_t order, double h,
                           double rate, double l, const double* raw, const double* weight,
                           double* grad, double* stat, const double* stdwt, const double* std,
                           int32_t* status) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(count), I32(n),   I32(order),  F64(h),    F64(rate),
                      F64(l),     Ptr(raw), Ptr(weight), Ptr(grad), Ptr(stat),
                      Ptr(stdwt), Ptr(std), Ptr(status)};
  unsigned short x87 = 0;
  int32_t result;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvsm1nw, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 64 : 104, NULL);
  EnterState(host, &x87);
  result = host->kvsm1nw(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, status);
  LeaveState(host, x87);
  return result;
}

static int32_t CallKvsm2n(void* ctx, int32_t count, int32_t row, int32_t col, int32_t horder,
                          int32_t vorder, double h, double v, double hrate, double vrate, double l,
                          const double* raw, const double* weight, double* grad, double* stat,
                          const double* stdwt, const double* std, int32_t* status) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(count), I32(row),   I32(col),   I32(horder), I32(vorder), F64(h),
                      F64(v),     F64(hrate), F64(vrate), F64(l),      Ptr(raw),    Ptr(weight),
                      Ptr(grad),  Ptr(stat),  Ptr(stdwt), Ptr(std),    Ptr(status)};
  unsigned short x87 = 0;
  int32_t result;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvsm2n, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 88 : 136, NULL);
  EnterState(host, &x87);
  result = host->kvsm2n(count, row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad,
                        stat, stdwt, std, status);
  LeaveState(host, x87);
  return result;
}

/* The statistics entry points: the factors by pointer, so that on 32-bit Windows h (and v)
 * take 4 bytes of the frame where the graduation entry points pass 8. */
static int32_t CallKvst1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                         double disp, const double* range, const double* raw, const double* weight,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(n),   I32(order),  I32(crit), Ptr(h),  F64(rate), F64(disp), Ptr(range),
                      Ptr(raw), Ptr(weight), Ptr(grad), Ptr(se), Ptr(dinv), Ptr(stat), Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvst1, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 64 : 112, NULL);
  EnterState(host, &x87);
  status =
      host->kvst1(n, order, crit, h, rate, disp, range, raw, weight, grad, se, dinv, stat, msg);
  LeaveState(host, x87);
  return status;
}

static int32_t CallKvst2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         int32_t crit, double* h, double* v, double hrate, double vrate,
                         double disp, const double* range, const double* raw, const double* weight,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(row),    I32(col),   I32(horder), I32(vorder), I32(crit),  Ptr(h),
                      Ptr(v),      F64(hrate), F64(vrate),  F64(disp),   Ptr(range), Ptr(raw),
                      Ptr(weight), Ptr(grad),  Ptr(se),     Ptr(dinv),   Ptr(stat),  Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvst2, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 84 : 144, NULL);
  EnterState(host, &x87);
  status = host->kvst2(row, col, horder, vorder, crit, h, v, hrate, vrate, disp, range, raw, weight,
                       grad, se, dinv, stat, msg);
  LeaveState(host, x87);
  return status;
}

static int32_t CallKvpo1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                         const double* range, const double* deaths, const double* expo,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(n),     I32(order),  I32(crit), Ptr(h),    F64(rate),
                      Ptr(range), Ptr(deaths), Ptr(expo), Ptr(grad), Ptr(se),
                      Ptr(dinv),  Ptr(stat),   Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvpo1, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 56 : 104, NULL);
  EnterState(host, &x87);
  status = host->kvpo1(n, order, crit, h, rate, range, deaths, expo, grad, se, dinv, stat, msg);
  LeaveState(host, x87);
  return status;
}

static int32_t CallKvpo2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder,
                         int32_t crit, double* h, double* v, double hrate, double vrate,
                         const double* range, const double* deaths, const double* expo,
                         double* grad, double* se, double* dinv, double* stat, char* msg) {
  Host* host = (Host*)ctx;
  const Arg args[] = {I32(row),  I32(col),   I32(horder), I32(vorder), I32(crit),   Ptr(h),
                      Ptr(v),    F64(hrate), F64(vrate),  Ptr(range),  Ptr(deaths), Ptr(expo),
                      Ptr(grad), Ptr(se),    Ptr(dinv),   Ptr(stat),   Ptr(msg)};
  unsigned short x87 = 0;
  int32_t status;
  if (host->pass < KV_THUNK_PASSES)
    return InvokeWith(host, (const void*)host->kvpo2, args, KV_COUNT(args),
                      sizeof(void*) == 4 ? 76 : 136, NULL);
  EnterState(host, &x87);
  status = host->kvpo2(row, col, horder, vorder, crit, h, v, hrate, vrate, range, deaths, expo,
                       grad, se, dinv, stat, msg);
  LeaveState(host, x87);
  return status;
}

/* ---- the batch entry points against the single calls ---- */

enum { KV_BATCH = 3, KV_BATCH_CELLS = 24 };

/* Three problems of 24 values (vectors of 24, or 4 x 6 tables on the transposed route) with a
 * standard table; the second has a negative weight. */
static void BatchInputs(double* raw, double* weight, double* stdwt, double* std) {
  int j;
  for (j = 0; j < KV_BATCH * KV_BATCH_CELLS; ++j) {
    raw[j] = (double)((j * 7) % 11) / 3.0 + 0.05 * j;
    weight[j] = 1.0 + (double)(j % 4);
    stdwt[j] = 0.5 + (double)(j % 3);
    std[j] = (double)(j % 5) / 2.0;
  }
  weight[KV_BATCH_CELLS + 5] = -1.0;
}

/* Calls each batch entry point and the single calls on its problems through the current
 * pass; returns the number of problems whose bytes or status differ. */
static int CheckBatches(Host* host) {
  double raw[KV_BATCH * KV_BATCH_CELLS], weight[KV_BATCH * KV_BATCH_CELLS];
  double stdwt[KV_BATCH * KV_BATCH_CELLS], std[KV_BATCH * KV_BATCH_CELLS];
  double grad[KV_BATCH * KV_BATCH_CELLS], stat[5 * KV_BATCH];
  double one_grad[KV_BATCH_CELLS], one_stat[5];
  int32_t status[KV_BATCH], failed, one;
  char msg[256];
  int dim, k, differing = 0;
  BatchInputs(raw, weight, stdwt, std);
  for (dim = 1; dim <= 2; ++dim) {
    memset(grad, 0x5A, sizeof grad);
    memset(stat, 0x5A, sizeof stat);
    failed = dim == 1 ? CallKvsm1n(host, KV_BATCH, KV_BATCH_CELLS, 2, 3.0, 0.1, 0.5, raw, weight,
                                   grad, stat, stdwt, std, status)
                      : CallKvsm2n(host, KV_BATCH, 4, 6, 2, 1, 3.0, 2.0, 0.0, 0.2, 0.5, raw, weight,
                                   grad, stat, stdwt, std, status);
    if (failed != 1) ++differing;
    for (k = 0; k < KV_BATCH; ++k) {
      const size_t at = (size_t)k * KV_BATCH_CELLS;
      memset(one_grad, 0x5A, sizeof one_grad);
      memset(one_stat, 0x5A, sizeof one_stat);
      one = dim == 1 ? CallKvsm1(host, KV_BATCH_CELLS, 2, 3.0, 0.1, 0.5, raw + at, weight + at,
                                 one_grad, one_stat, stdwt + at, std + at, msg)
                     : CallKvsm2(host, 4, 6, 2, 1, 3.0, 2.0, 0.0, 0.2, 0.5, raw + at, weight + at,
                                 one_grad, one_stat, stdwt + at, std + at, msg);
      if (one != status[k] || (k == 1) != (one != 0) ||
          memcmp(one_grad, grad + at, sizeof one_grad) != 0 ||
          memcmp(one_stat, stat + 5 * k, sizeof one_stat) != 0) {
        printf("pass %d: KVSM%dN problem %d differs from its single call\n", host->pass, dim, k);
        ++differing;
      }
    }
  }
  return differing;
}

/* ---- comparison with the native run ---- */

typedef struct Expected {
  char** lines;
  int count;
} Expected;

/* Reads the result lines of the native run from standard input. */
static Expected ReadExpected(void) {
  Expected e = {NULL, 0};
  char* buffer = (char*)malloc(KV_LINE_SIZE + 2);
  int capacity = 0;
  while (fgets(buffer, KV_LINE_SIZE + 2, stdin) != NULL) {
    size_t len = strlen(buffer);
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) buffer[--len] = '\0';
    if (e.count == capacity) {
      capacity = capacity ? 2 * capacity : 64;
      e.lines = (char**)realloc(e.lines, (size_t)capacity * sizeof(char*));
    }
    e.lines[e.count] = (char*)malloc(len + 1);
    memcpy(e.lines[e.count], buffer, len + 1);
    ++e.count;
  }
  free(buffer);
  return e;
}

typedef struct Sink {
  Host* host;
  const Expected* expected;
  int next;       /* index of the next result line */
  int mismatches; /* lines that differ from the native run */
  int faults;     /* convention faults */
} Sink;

static void Report(void* ctx, const char* name, const char* line, int kept, const char* why) {
  Sink* s = (Sink*)ctx;
  const int i = s->next++;
  if (!kept) printf("pass %d: %s: %s\n", s->host->pass, name, why);
  if (s->host->fault[0] != '\0') {
    printf("pass %d: %s: %s\n", s->host->pass, name, s->host->fault);
    ++s->faults;
    s->host->fault[0] = '\0';
  }
  if (i >= s->expected->count || strcmp(line, s->expected->lines[i]) != 0) {
    printf("pass %d: %s: result differs from the native run\n  here:   %.300s\n  native: %.300s\n",
           s->host->pass, name, line, i < s->expected->count ? s->expected->lines[i] : "(none)");
    ++s->mismatches;
  }
}

/* The number of result lines of the case tables, before those of the wide tables. */
#define KV_TABLE_LINES                                                                      \
  (KV_CASE_COUNT(kKvsm1Cases) + KV_CASE_COUNT(kKvsm2Cases) + KV_CASE_COUNT(kSolvEqCases) +  \
   KV_CASE_COUNT(kKvsm1nCases) + KV_CASE_COUNT(kKvsm2nCases) + KV_CASE_COUNT(kKvst1Cases) + \
   KV_CASE_COUNT(kKvst2Cases) + KV_CASE_COUNT(kKvpo1Cases) + KV_CASE_COUNT(kKvpo2Cases) +   \
   KV_CASE_COUNT(kKvsm1nwCases) + KV_CASE_COUNT(kKvsm2nSharedCases))

/* Runs the case tables (wide 0) or the wide tables (wide 1) and compares every result line with
 * the native run's. Returns 1 when anything differed or broke. */
static int RunPass(Host* host, const Expected* expected, int wide, const char* what) {
  Sink sink;
  int broken, want;
  KvCaller caller;
  caller.ctx = host;
  caller.kvsm1 = CallKvsm1;
  caller.kvsm2 = CallKvsm2;
  caller.solveq = CallSolvEq;
  caller.kvsm1n = CallKvsm1n;
  caller.kvsm2n = CallKvsm2n;
  caller.kvst1 = CallKvst1;
  caller.kvst2 = CallKvst2;
  caller.kvpo1 = CallKvpo1;
  caller.kvpo2 = CallKvpo2;
  caller.kvsm1nw = CallKvsm1nw;
  sink.host = host;
  sink.expected = expected;
  sink.next = wide ? KV_TABLE_LINES : 0;
  sink.mismatches = sink.faults = 0;
  host->fault[0] = '\0';
  broken = wide ? KvRunWide(&caller, Report, &sink, 0) : KvRunAll(&caller, Report, &sink);
  want = wide ? expected->count : KV_TABLE_LINES;
  if (sink.next != want) {
    printf("pass %d: %d result lines here, %d in the native run\n", host->pass, sink.next, want);
    ++sink.mismatches;
  }
  printf(
      "pass %d (%s): %d calls, %d broken promises, %d convention faults, %d results "
      "differing from the native run\n",
      host->pass, what, sink.next - (wide ? KV_TABLE_LINES : 0), broken, sink.faults,
      sink.mismatches);
  return broken != 0 || sink.faults != 0 || sink.mismatches != 0;
}

int main(int argc, char** argv) {
  Host host;
  HMODULE lib;
  Expected expected;
  int failed = 0, pass, i;
  char path[MAX_PATH];

  if (argc != 2) {
    fprintf(stderr, "usage: %s <path of Kervel.dll> < expected-results\n", argv[0]);
    return 2;
  }
  if (!SelfTest()) {
    printf("the convention checks do not detect a wrong convention\n");
    return 1;
  }
  printf("self-test of the convention checks: wrong conventions detected\n");
  lib = LoadLibraryA(argv[1]);
  if (lib == NULL) {
    printf("cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 2;
  }
  GetModuleFileNameA(lib, path, sizeof path);
  printf("loaded %s\n", path);
  memset(&host, 0, sizeof host);
  for (i = 0; i < KV_ENTRIES; ++i) {
    FARPROC entry = GetProcAddress(lib, kNames[i]);
    if (entry == NULL) {
      printf("%s is not exported\n", kNames[i]);
      failed = 1;
    }
    if (GetProcAddress(lib, kForeignNames[i]) != NULL) {
      printf("%s is exported, but is not a name of this platform\n", kForeignNames[i]);
      failed = 1;
    }
    if (i == KV_KVSM1) host.kvsm1 = (Kvsm1Fn)(void*)entry;
    if (i == KV_KVSM2) host.kvsm2 = (Kvsm2Fn)(void*)entry;
    if (i == KV_SOLVEQ) host.solveq = (SolvEqFn)(void*)entry;
    if (i == KV_KVSM1N) host.kvsm1n = (Kvsm1nFn)(void*)entry;
    if (i == KV_KVSM2N) host.kvsm2n = (Kvsm2nFn)(void*)entry;
    if (i == KV_KVST1) host.kvst1 = (Kvst1Fn)(void*)entry;
    if (i == KV_KVST2) host.kvst2 = (Kvst2Fn)(void*)entry;
    if (i == KV_KVPO1) host.kvpo1 = (Kvpo1Fn)(void*)entry;
    if (i == KV_KVPO2) host.kvpo2 = (Kvpo2Fn)(void*)entry;
    if (i == KV_KVSM1NW) host.kvsm1nw = (Kvsm1nwFn)(void*)entry;
    if (i == KV_KVSM2T) host.kvsm2t = (Kvsm2tFn)(void*)entry;
  }
  if (failed) return 1;

  expected = ReadExpected();
  if (expected.count == 0) {
    printf("no expected results on standard input\n");
    return 2;
  }
  /* Through the thunk at each stack alignment, then through typed pointers. */
  for (pass = 0; pass <= KV_THUNK_PASSES; ++pass) {
    int batches;
    host.pass = pass;
    host.fp_state = -1;
    failed |=
        RunPass(&host, &expected, 0, pass < KV_THUNK_PASSES ? "checking thunk" : "typed pointers");
    host.fault[0] = '\0';
    batches = CheckBatches(&host);
    if (host.fault[0] != '\0') {
      printf("pass %d: batch entry points: %s\n", pass, host.fault);
      failed = 1;
      host.fault[0] = '\0';
    }
    printf("pass %d: %d batch problems differing from single calls\n", pass, batches);
    failed |= batches != 0;
  }
  /* The wide tables, once; then every case under each floating-point state a host may set. */
  failed |= RunPass(&host, &expected, 1, "wide tables");
  /* The wide tables again through KVSM2T, whose factorisations of the wider bands three threads
   * share: the same lines. */
  host.threads = 3;
  failed |= RunPass(&host, &expected, 1, "wide tables, KVSM2T with 3 threads");
  host.threads = 0;
  for (i = 1; i < KV_FP_STATE_COUNT; ++i) {
    host.fp_state = i;
    failed |= RunPass(&host, &expected, 0, kKvFpStates[i].name);
  }
  if (!FreeLibrary(lib)) {
    printf("FreeLibrary failed\n");
    failed = 1;
  }
  printf("%s\n", failed ? "FAILED" : "all Windows cases passed, bit for bit");
  return failed ? 1 : 0;
}
