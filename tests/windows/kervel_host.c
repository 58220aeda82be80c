/*
 * The Windows test host: loads Kervel.dll as a spreadsheet or script host does (LoadLibrary,
 * then GetProcAddress by the exported name), runs the shared cases of tests/cases through the
 * entry points and compares every result line, bit for bit, with the lines of the native run
 * read from standard input.
 *
 * On 32-bit Windows each call goes through a thunk that checks the callee-cleans convention
 * (stack balanced, callee-saved registers kept, a double result in st(0) and nothing else left
 * on the x87 stack), with the arguments at each of the four stack alignments a caller may
 * give; a first self-test shows that the thunk detects a wrong convention. A last pass calls
 * through plain pointers of the declared type, as a C host would.
 *
 *   kervel_host <path of Kervel.dll> < expected-results
 * Exit status 0 when everything held, 1 when a check failed, 2 when the host could not run.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "case_runner.h"
#include "kervel.h"

typedef int32_t(KERVEL_CALL* Kvsm1Fn)(int32_t, int32_t, double, double, double, const double*,
                                      const double*, double*, double*, const double*, const double*,
                                      char*);

/* What the host checks of every call, beyond the runner's checks. */
typedef struct Host {
  Kvsm1Fn kvsm1;
  int pass;        /* 0..3: through the thunk at misalignment 4*pass; 4: typed pointers */
  char fault[256]; /* the first convention fault of the current case */
} Host;

#if defined(_WIN64)
#define KV_PASSES 1
static const char* const kKvsm1Name = "KVSM1";
static const char* const kForeignKvsm1Name = "_KVSM1@60";
#else
#define KV_PASSES 5
static const char* const kKvsm1Name = "_KVSM1@60";
static const char* const kForeignKvsm1Name = "KVSM1";

/* Records the first convention fault of the current case. */
static void Fault(Host* host, const char* text) {
  if (host->fault[0] == '\0') {
    strncpy(host->fault, text, sizeof host->fault - 1);
    host->fault[sizeof host->fault - 1] = '\0';
  }
}

/* What the thunk of stdcall32.S reports about one call. */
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

/* Packs arguments into the byte image of a 32-bit stack frame, first argument lowest. */
typedef struct Frame {
  unsigned char bytes[128];
  uint32_t size;
} Frame;

static void PushWord(Frame* f, const void* value, uint32_t size) {
  memcpy(f->bytes + f->size, value, size);
  f->size += size;
}
#define PUSH(f, v) PushWord((f), &(v), (uint32_t)sizeof(v))

/* Checks the report of one call against the promises of the convention. */
static void CheckCall(Host* host, const KvStdcallCheck* c, uint32_t want_depth) {
  char text[160];
  if (c->imbalance != 0) {
    sprintf(text, "stack unbalanced by %ld bytes after the call", (long)c->imbalance);
    Fault(host, text);
  }
  if (c->regs_changed != 0) {
    sprintf(text, "callee-saved registers not preserved (mask %lu)",
            (unsigned long)c->regs_changed);
    Fault(host, text);
  }
  if (c->fpu_depth != want_depth) {
    sprintf(text, "%lu values left on the x87 stack, expected %lu", (unsigned long)c->fpu_depth,
            (unsigned long)want_depth);
    Fault(host, text);
  }
  if ((c->mxcsr_before & 0xFFC0u) != (c->mxcsr_after & 0xFFC0u))
    Fault(host, "the SSE control bits were changed");
  if (c->direction != 0) Fault(host, "the direction flag was left set");
}

/* Calls through the thunk; exits when a self-test expectation fails. */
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
  printf("self-test of the convention checks: %s\n", ok ? "wrong conventions detected" : "FAILED");
  return ok;
}
#endif

/* ---- the callers the runner uses ---- */

static int32_t CallKvsm1(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                         const double* raw, const double* weight, double* grad, double* stat,
                         const double* stdwt, const double* std, char* msg) {
  Host* host = (Host*)ctx;
#if !defined(_WIN64)
  if (host->pass < 4) {
    Frame f;
    KvStdcallCheck c;
    int32_t status;
    f.size = 0;
    PUSH(&f, n);
    PUSH(&f, order);
    PUSH(&f, h);
    PUSH(&f, rate);
    PUSH(&f, l);
    PUSH(&f, raw);
    PUSH(&f, weight);
    PUSH(&f, grad);
    PUSH(&f, stat);
    PUSH(&f, stdwt);
    PUSH(&f, std);
    PUSH(&f, msg);
    if (f.size != 60) Fault(host, "KVSM1 frame is not 60 bytes");
    status =
        KvCallStdcall((const void*)host->kvsm1, f.bytes, f.size, 4u * (uint32_t)host->pass, &c);
    CheckCall(host, &c, 0);
    return status;
  }
#endif
  return host->kvsm1(n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, msg);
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

int main(int argc, char** argv) {
  Host host;
  HMODULE lib;
  Expected expected;
  KvCaller caller;
  int failed = 0, pass;
  char path[MAX_PATH];

  if (argc != 2) {
    fprintf(stderr, "usage: %s <path of Kervel.dll> < expected-results\n", argv[0]);
    return 2;
  }
#if !defined(_WIN64)
  if (!SelfTest()) return 1;
#endif
  lib = LoadLibraryA(argv[1]);
  if (lib == NULL) {
    printf("cannot load %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
    return 2;
  }
  GetModuleFileNameA(lib, path, sizeof path);
  printf("loaded %s\n", path);
  memset(&host, 0, sizeof host);
  host.kvsm1 = (Kvsm1Fn)(void*)GetProcAddress(lib, kKvsm1Name);
  if (host.kvsm1 == NULL) {
    printf("%s is not exported\n", kKvsm1Name);
    failed = 1;
  }
  if (GetProcAddress(lib, kForeignKvsm1Name) != NULL) {
    printf("%s is exported, but is not a name of this platform\n", kForeignKvsm1Name);
    failed = 1;
  }
  if (failed) return 1;

  expected = ReadExpected();
  if (expected.count == 0) {
    printf("no expected results on standard input\n");
    return 2;
  }
  caller.ctx = &host;
  caller.kvsm1 = CallKvsm1;
  for (pass = 0; pass < KV_PASSES; ++pass) {
    Sink sink;
    int broken;
    sink.host = &host;
    sink.expected = &expected;
    sink.next = sink.mismatches = sink.faults = 0;
    host.pass = pass;
    host.fault[0] = '\0';
    broken = KvRunAll(&caller, Report, &sink);
    if (sink.next != expected.count) {
      printf("pass %d: %d result lines here, %d in the native run\n", pass, sink.next,
             expected.count);
      ++sink.mismatches;
    }
    printf(
        "pass %d (%s): %d calls, %d broken promises, %d convention faults, %d results "
        "differing from the native run\n",
        pass,
        KV_PASSES == 1 ? "typed pointers"
        : pass < 4     ? "checking thunk"
                       : "typed pointers",
        sink.next, broken, sink.faults, sink.mismatches);
    failed |= broken != 0 || sink.faults != 0 || sink.mismatches != 0;
  }
  if (!FreeLibrary(lib)) {
    printf("FreeLibrary failed\n");
    failed = 1;
  }
  printf("%s\n", failed ? "FAILED" : "all Windows cases passed, bit for bit");
  return failed ? 1 : 0;
}
