// The cases shared with the Windows test host, run through the shipped shared library looked up
// by name: the tables, then the sweep of wide tables. Besides checking each call, the run writes
// the result lines that the Windows builds must reproduce bit for bit. The tables also run
// through direct calls of the library linked into the tests, which must give the same lines.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "case_runner.h"
#include "kervel.h"
#include "messages/messages.h"
#include "test_size.h"

#ifndef KERVEL_CASES_RESULTS
#error "KERVEL_CASES_RESULTS must name the file of expected result lines"
#endif

namespace {

using Kvsm1Fn = decltype(&KVSM1);
using Kvsm2Fn = decltype(&KVSM2);
using SolvEqFn = decltype(&SolvEq);
using Kvsm1nFn = decltype(&KVSM1N);
using Kvsm2nFn = decltype(&KVSM2N);
using Kvst1Fn = decltype(&KVST1);
using Kvst2Fn = decltype(&KVST2);
using Kvpo1Fn = decltype(&KVPO1);
using Kvpo2Fn = decltype(&KVPO2);
using Kvsm1nwFn = decltype(&KVSM1NW);

// One pointer for each entry point, typed from kervel.h. Both places that fill it do so by
// position, and KVSM1N and KVSM1NW are called with the same arguments, so the order here must
// match those lists or a call could go to the wrong function without a compile error.
struct Entries {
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
};

// Here ctx is an Entries, and this wrapper and those after it forward their arguments unchanged
// through one of its pointers. The same wrappers thus serve the shared library and the linked one.
// They do not test for null, so the pointers must be set before the runner uses them.
int32_t CallKvsm1(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                  const double* raw, const double* weight, double* grad, double* stat,
                  const double* stdwt, const double* std, char* msg) {
  return static_cast<Entries*>(ctx)->kvsm1(n, order, h, rate, l, raw, weight, grad, stat, stdwt,
                                           std, msg);
}

int32_t CallKvsm2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, double h,
                  double v, double hrate, double vrate, double l, const double* raw,
                  const double* weight, double* grad, double* stat, const double* stdwt,
                  const double* std, char* msg) {
  return static_cast<Entries*>(ctx)->kvsm2(row, col, horder, vorder, h, v, hrate, vrate, l, raw,
                                           weight, grad, stat, stdwt, std, msg);
}

double CallSolvEq(void* ctx, int32_t n, const double* a, const double* b, double* x,
                  int32_t trans) {
  return static_cast<Entries*>(ctx)->solveq(n, a, b, x, trans);
}

int32_t CallKvsm1n(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                   double l, const double* raw, const double* weight, double* grad, double* stat,
                   const double* stdwt, const double* std, int32_t* status) {
  return static_cast<Entries*>(ctx)->kvsm1n(count, n, order, h, rate, l, raw, weight, grad, stat,
                                            stdwt, std, status);
}

int32_t CallKvsm2n(void* ctx, int32_t count, int32_t row, int32_t col, int32_t horder,
                   int32_t vorder, double h, double v, double hrate, double vrate, double l,
                   const double* raw, const double* weight, double* grad, double* stat,
                   const double* stdwt, const double* std, int32_t* status) {
  return static_cast<Entries*>(ctx)->kvsm2n(count, row, col, horder, vorder, h, v, hrate, vrate, l,
                                            raw, weight, grad, stat, stdwt, std, status);
}

int32_t CallKvst1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                  double disp, const double* range, const double* raw, const double* weight,
                  double* grad, double* se, double* dinv, double* stat, char* msg) {
  return static_cast<Entries*>(ctx)->kvst1(n, order, crit, h, rate, disp, range, raw, weight, grad,
                                           se, dinv, stat, msg);
}

int32_t CallKvst2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, double disp,
                  const double* range, const double* raw, const double* weight, double* grad,
                  double* se, double* dinv, double* stat, char* msg) {
  return static_cast<Entries*>(ctx)->kvst2(row, col, horder, vorder, crit, h, v, hrate, vrate, disp,
                                           range, raw, weight, grad, se, dinv, stat, msg);
}

int32_t CallKvpo1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                  const double* range, const double* deaths, const double* expo, double* grad,
                  double* se, double* dinv, double* stat, char* msg) {
  return static_cast<Entries*>(ctx)->kvpo1(n, order, crit, h, rate, range, deaths, expo, grad, se,
                                           dinv, stat, msg);
}

int32_t CallKvpo2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, const double* range,
                  const double* deaths, const double* expo, double* grad, double* se, double* dinv,
                  double* stat, char* msg) {
  return static_cast<Entries*>(ctx)->kvpo2(row, col, horder, vorder, crit, h, v, hrate, vrate,
                                           range, deaths, expo, grad, se, dinv, stat, msg);
}

int32_t CallKvsm1nw(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                    double l, const double* raw, const double* weight, double* grad, double* stat,
                    const double* stdwt, const double* std, int32_t* status) {
  return static_cast<Entries*>(ctx)->kvsm1nw(count, n, order, h, rate, l, raw, weight, grad, stat,
                                             stdwt, std, status);
}

// The KvCaller keeps the address of entries, not a copy, so entries must outlive each run made
// with it, and a library the pointers came from must stay open as long.
KvCaller CallerOf(Entries* entries) {
  return KvCaller{entries,   CallKvsm1, CallKvsm2, CallSolvEq, CallKvsm1n, CallKvsm2n,
                  CallKvst1, CallKvst2, CallKvpo1, CallKvpo2,  CallKvsm1nw};
}

// out is optional: left unopened, as in the direct-call test, Report just collects the lines.
struct Sink {
  std::ofstream out;
  std::vector<std::string> lines;
};

void Report(void* sink, const char* name, const char* line, int kept, const char* why) {
  Sink* s = static_cast<Sink*>(sink);
  if (s->out.is_open()) s->out << line << '\n';
  // The copy outlives the runner's buffer and the library, so the lines can still be compared
  // after dlclose.
  s->lines.push_back(line);
  EXPECT_TRUE(kept) << name << ": " << why;
}

// The entry points of the shared library, or null when it cannot be loaded.
void* OpenShared(Entries* entries) {
  // RTLD_NOW resolves every function the library needs at once, so a missing one fails here and
  // not in the middle of a run. RTLD_LOCAL keeps its symbols out of the scope used to resolve
  // libraries loaded later.
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  // On failure *entries is left as it was. A library that loads but lacks a name gives a null
  // pointer in that member and still returns the handle, which is what the assertions on the
  // members in the first test look for.
  if (lib == nullptr) return nullptr;
  *entries = Entries{reinterpret_cast<Kvsm1Fn>(dlsym(lib, "KVSM1")),
                     reinterpret_cast<Kvsm2Fn>(dlsym(lib, "KVSM2")),
                     reinterpret_cast<SolvEqFn>(dlsym(lib, "SolvEq")),
                     reinterpret_cast<Kvsm1nFn>(dlsym(lib, "KVSM1N")),
                     reinterpret_cast<Kvsm2nFn>(dlsym(lib, "KVSM2N")),
                     reinterpret_cast<Kvst1Fn>(dlsym(lib, "KVST1")),
                     reinterpret_cast<Kvst2Fn>(dlsym(lib, "KVST2")),
                     reinterpret_cast<Kvpo1Fn>(dlsym(lib, "KVPO1")),
                     reinterpret_cast<Kvpo2Fn>(dlsym(lib, "KVPO2")),
                     reinterpret_cast<Kvsm1nwFn>(dlsym(lib, "KVSM1NW"))};
  return lib;
}

TEST(CaseTable, SharedLibraryKeepsEveryPromiseAndWritesTheExpectedBits) {
  Entries entries{};
  void* lib = OpenShared(&entries);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Each pointer is asserted before the runner starts, as a call through a null one would crash
  // the whole test program and not fail one test.
  ASSERT_NE(entries.kvsm1, nullptr);
  ASSERT_NE(entries.kvsm2, nullptr);
  ASSERT_NE(entries.solveq, nullptr);
  ASSERT_NE(entries.kvsm1n, nullptr);
  ASSERT_NE(entries.kvsm2n, nullptr);
  ASSERT_NE(entries.kvst1, nullptr);
  ASSERT_NE(entries.kvst2, nullptr);
  ASSERT_NE(entries.kvpo1, nullptr);
  ASSERT_NE(entries.kvpo2, nullptr);
  ASSERT_NE(entries.kvsm1nw, nullptr);
  const KvCaller caller = CallerOf(&entries);
  Sink sink;
  // binary keeps each line ending a single newline byte, and trunc drops the lines of an earlier
  // run, so the file holds this run alone.
  sink.out.open(KERVEL_CASES_RESULTS, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(sink.out.is_open()) << KERVEL_CASES_RESULTS;
  // The tables go first and the wide sweep second into the same sink, which fixes the order of the
  // lines in the file.
  EXPECT_EQ(KvRunAll(&caller, Report, &sink), 0);
  EXPECT_EQ(KvRunWide(&caller, Report, &sink, kvtest::QuickTests()), 0);
  // Closed before the check, since closing flushes the buffer: a write that fails at that moment
  // sets the stream state that good() reads.
  sink.out.close();
  EXPECT_TRUE(sink.out.good());
  dlclose(lib);
}

// The tables through direct calls of the library linked into the tests: every promise kept, and
// the lines of the shared library's run.
TEST(CaseTable, DirectCallsGiveTheSharedLibrarysLines) {
  Entries direct{KVSM1, KVSM2, SolvEq, KVSM1N, KVSM2N, KVST1, KVST2, KVPO1, KVPO2, KVSM1NW};
  Sink here;
  const KvCaller caller = CallerOf(&direct);
  EXPECT_EQ(KvRunAll(&caller, Report, &here), 0);

  Entries entries{};
  void* lib = OpenShared(&entries);
  ASSERT_NE(lib, nullptr) << dlerror();
  Sink shared;
  const KvCaller through = CallerOf(&entries);
  // The return value is not checked here, but Report still fails the test for each broken promise.
  KvRunAll(&through, Report, &shared);
  dlclose(lib);
  ASSERT_EQ(here.lines.size(), shared.lines.size());
  for (std::size_t i = 0; i < here.lines.size(); ++i) EXPECT_EQ(here.lines[i], shared.lines[i]);
}

// The expected messages of the runner are those the library composes: a check of the checker.
TEST(CaseTable, ExpectedMessageLengths) {
  // Just the returned length is checked in this test, and it depends on both arguments: code -21
  // gives 194 characters with 1 and 230 with 2.
  char msg[320];
  EXPECT_EQ(KvExpectedMessage(11, 1, msg), 178);
  EXPECT_EQ(KvExpectedMessage(-21, 1, msg), 194);
  EXPECT_EQ(KvExpectedMessage(-21, 2, msg), 230);
  // 30 + 161 = 191 here and 51 + 125 = 176 below; 230 is the longest of the five, well inside the
  // 320 bytes of msg.
  EXPECT_EQ(KvExpectedMessage(-31, 2, msg), 30 + 161);
  EXPECT_EQ(KvExpectedMessage(-3, 1, msg), 51 + 125);
}

// The statistics messages of the runner are those the library composes, for every status of the
// argument rejections in the tables and every statistics entry point.
TEST(CaseTable, ExpectedStatMessagesAreTheLibrarys) {
  // Nine codes with four entry points make 36 messages. The numbers 1 to 4 reach both sides, cast
  // to StatisticsEntry for the library and as a plain int for the runner, so the two must number
  // the entry points alike.
  for (const int code : {11, 12, 13, 14, 17, 18, 19, 20, 21})
    for (int entry = 1; entry <= 4; ++entry) {
      char want[KVST_MSG_SIZE], msg[400];
      kervel::StatisticsMessage(code, static_cast<kervel::StatisticsEntry>(entry), want);
      // The runner returns the length without the terminator, as strlen counts it; the next line
      // compares the text itself.
      EXPECT_EQ(KvExpectedStatMessage(code, entry, msg), static_cast<int>(std::strlen(want)));
      EXPECT_STREQ(msg, want) << "code " << code << ", entry " << entry;
    }
}

}  // namespace
