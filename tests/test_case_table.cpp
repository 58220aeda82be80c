// The cases shared with the Windows test host, run through the shipped shared library looked up
// by name: the tables, then the sweep of wide tables. Besides checking each call, the run writes
// the result lines that the Windows builds must reproduce bit for bit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "case_runner.h"
#include "kervel.h"
#include "test_size.h"

#ifndef KERVEL_CASES_RESULTS
#error "KERVEL_CASES_RESULTS must name the file of expected result lines"
#endif

namespace {

using Kvsm1Fn = decltype(&KVSM1);
using Kvsm2Fn = decltype(&KVSM2);
using SolvEqFn = decltype(&SolvEq);

struct Entries {
  Kvsm1Fn kvsm1;
  Kvsm2Fn kvsm2;
  SolvEqFn solveq;
};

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

struct Sink {
  std::ofstream out;
};

void Report(void* sink, const char* name, const char* line, int kept, const char* why) {
  static_cast<Sink*>(sink)->out << line << '\n';
  EXPECT_TRUE(kept) << name << ": " << why;
}

TEST(CaseTable, SharedLibraryKeepsEveryPromiseAndWritesTheExpectedBits) {
  void* lib = dlopen(KERVEL_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  Entries entries{reinterpret_cast<Kvsm1Fn>(dlsym(lib, "KVSM1")),
                  reinterpret_cast<Kvsm2Fn>(dlsym(lib, "KVSM2")),
                  reinterpret_cast<SolvEqFn>(dlsym(lib, "SolvEq"))};
  ASSERT_NE(entries.kvsm1, nullptr);
  ASSERT_NE(entries.kvsm2, nullptr);
  ASSERT_NE(entries.solveq, nullptr);
  KvCaller caller{&entries, CallKvsm1, CallKvsm2, CallSolvEq};
  Sink sink;
  sink.out.open(KERVEL_CASES_RESULTS, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(sink.out.is_open()) << KERVEL_CASES_RESULTS;
  EXPECT_EQ(KvRunAll(&caller, Report, &sink), 0);
  EXPECT_EQ(KvRunWide(&caller, Report, &sink, kvtest::QuickTests()), 0);
  sink.out.close();
  EXPECT_TRUE(sink.out.good());
  dlclose(lib);
}

// The expected messages of the runner are those the library composes: a check of the checker.
TEST(CaseTable, ExpectedMessageLengths) {
  char msg[320];
  EXPECT_EQ(KvExpectedMessage(11, 1, msg), 178);
  EXPECT_EQ(KvExpectedMessage(-21, 1, msg), 194);
  EXPECT_EQ(KvExpectedMessage(-21, 2, msg), 230);
  EXPECT_EQ(KvExpectedMessage(-31, 2, msg), 30 + 161);
  EXPECT_EQ(KvExpectedMessage(-3, 1, msg), 51 + 125);
}

}  // namespace
