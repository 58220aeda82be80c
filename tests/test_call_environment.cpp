// What a result must not depend on: where the heap places the blocks of a call, and the
// floating-point control state the caller left behind. The shared cases of every entry point,
// the sweep of wide tables and further calls of the statistics entry points run with every block at
// each 8-byte offset past a 64-byte boundary, and under each control state a host may set; every
// result must equal the default one, and every call must hand the caller's state back as it found
// it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
// GCC and Clang define the two macros tested above for 64-bit and 32-bit x86. On other processors
// Enter and Leave become empty functions and the floating-point state test is not compiled, while
// the heap placement test still runs.
#define KV_TEST_X86 1
#endif

#include "case_runner.h"
#include "fault_heap.h"
#include "kervel.h"
#include "test_size.h"

namespace {

// The state each call is made under, and what the call left behind when it differs.
struct Environment {
  std::uint32_t mxcsr = 0;  // 0: leave the state alone
  // Keeps the first mismatch alone: Leave writes here just while it is empty, so an empty string
  // after a run means each wrapped call gave the state back.
  std::string fault;
};

#ifdef KV_TEST_X86
// Installs the caller's state before a call.
void Enter(const Environment* e) {
  if (e->mxcsr != 0) _mm_setcsr(e->mxcsr);
}

// Records a state the call did not give back, then returns to the default for the checks.
void Leave(Environment* e, const char* entry) {
  if (e->mxcsr == 0) return;
  const std::uint32_t now = _mm_getcsr();
  // 0x1F80 is the MXCSR default of x86: all exceptions masked, rounding to nearest, flush-to-zero
  // and denormals-are-zero off. It is put back even after a mismatch, so gtest and the comparisons
  // do not compute under the tested state.
  _mm_setcsr(0x1F80u);
  // The whole register is compared, sticky exception flags included. A call entered with 0x9F80
  // that leaves the inexact flag set returns 0x9FA0, which counts as a fault although rounding and
  // flushing are unchanged.
  if (now != e->mxcsr && e->fault.empty()) {
    char text[96];
    std::snprintf(text, sizeof text, "%s left MXCSR %#x, was %#x", entry, now, e->mxcsr);
    e->fault = text;
  }
}
#else
void Enter(const Environment*) {}
void Leave(Environment*, const char*) {}
#endif

// This wrapper and those after it have the signatures the case runner calls through, with the
// Environment passed as ctx. Each stores the library's result in a local before Leave, so the
// state is read right after the call and the result still reaches the runner unchanged.
int32_t CallKvsm1(void* ctx, int32_t n, int32_t order, double h, double rate, double l,
                  const double* raw, const double* weight, double* grad, double* stat,
                  const double* stdwt, const double* std, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status = KVSM1(n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, msg);
  Leave(e, "KVSM1");
  return status;
}

int32_t CallKvsm2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, double h,
                  double v, double hrate, double vrate, double l, const double* raw,
                  const double* weight, double* grad, double* stat, const double* stdwt,
                  const double* std, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status = KVSM2(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad,
                               stat, stdwt, std, msg);
  Leave(e, "KVSM2");
  return status;
}

double CallSolvEq(void* ctx, int32_t n, const double* a, const double* b, double* x,
                  int32_t trans) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const double result = SolvEq(n, a, b, x, trans);
  Leave(e, "SolvEq");
  return result;
}

int32_t CallKvsm1n(void* ctx, int32_t count, int32_t n, int32_t order, double h, double rate,
                   double l, const double* raw, const double* weight, double* grad, double* stat,
                   const double* stdwt, const double* std, int32_t* status) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t failed =
      KVSM1N(count, n, order, h, rate, l, raw, weight, grad, stat, stdwt, std, status);
  Leave(e, "KVSM1N");
  return failed;
}

int32_t CallKvsm2n(void* ctx, int32_t count, int32_t row, int32_t col, int32_t horder,
                   int32_t vorder, double h, double v, double hrate, double vrate, double l,
                   const double* raw, const double* weight, double* grad, double* stat,
                   const double* stdwt, const double* std, int32_t* status) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t failed = KVSM2N(count, row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight,
                                grad, stat, stdwt, std, status);
  Leave(e, "KVSM2N");
  return failed;
}

int32_t CallKvst1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                  double disp, const double* range, const double* raw, const double* weight,
                  double* grad, double* se, double* dinv, double* stat, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status =
      KVST1(n, order, crit, h, rate, disp, range, raw, weight, grad, se, dinv, stat, msg);
  Leave(e, "KVST1");
  return status;
}

int32_t CallKvst2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, double disp,
                  const double* range, const double* raw, const double* weight, double* grad,
                  double* se, double* dinv, double* stat, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status = KVST2(row, col, horder, vorder, crit, h, v, hrate, vrate, disp, range, raw,
                               weight, grad, se, dinv, stat, msg);
  Leave(e, "KVST2");
  return status;
}

int32_t CallKvpo1(void* ctx, int32_t n, int32_t order, int32_t crit, double* h, double rate,
                  const double* range, const double* deaths, const double* expo, double* grad,
                  double* se, double* dinv, double* stat, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status =
      KVPO1(n, order, crit, h, rate, range, deaths, expo, grad, se, dinv, stat, msg);
  Leave(e, "KVPO1");
  return status;
}

int32_t CallKvpo2(void* ctx, int32_t row, int32_t col, int32_t horder, int32_t vorder, int32_t crit,
                  double* h, double* v, double hrate, double vrate, const double* range,
                  const double* deaths, const double* expo, double* grad, double* se, double* dinv,
                  double* stat, char* msg) {
  Environment* e = static_cast<Environment*>(ctx);
  Enter(e);
  const int32_t status = KVPO2(row, col, horder, vorder, crit, h, v, hrate, vrate, range, deaths,
                               expo, grad, se, dinv, stat, msg);
  Leave(e, "KVPO2");
  return status;
}

struct Lines {
  std::vector<std::string> lines;
};

// Copies the line, so the runner may reuse its buffer afterwards. A broken promise is a non-fatal
// failure, so the run goes on and the list stays complete for the comparison by index.
void Collect(void* sink, const char* name, const char* line, int kept, const char* why) {
  static_cast<Lines*>(sink)->lines.push_back(line);
  EXPECT_TRUE(kept) << name << ": " << why;
}

// The result lines of every shared case, and of the wide sweep when asked.
std::vector<std::string> RunCases(Environment* e, bool wide) {
  // The members are filled by position, e first as the ctx of every wrapper. No wrapper for
  // KVSM1NW, which test_case_table.cpp gives as a last member, is supplied here.
  KvCaller caller{e,          CallKvsm1, CallKvsm2, CallSolvEq, CallKvsm1n,
                  CallKvsm2n, CallKvst1, CallKvst2, CallKvpo1,  CallKvpo2};
  Lines sink;
  KvRunAll(&caller, Collect, &sink);
  if (wide) KvRunWide(&caller, Collect, &sink, kvtest::QuickTests());
  return sink.lines;
}

void ExpectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  // Counts each differing pair but prints the first three: the increment runs only when the lines
  // differ. With ten differences there are three printed pairs, and the check after the loop
  // reports 10.
  int differing = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i] && differing++ < 3)
      ADD_FAILURE() << "here:    " << got[i].substr(0, 200)
                    << "\ndefault: " << want[i].substr(0, 200);
  EXPECT_EQ(differing, 0);
}

// The statistics entry points on a vector, a table and deaths and exposures, each choosing its
// factors, made under the environment's state: every double they store, and their statuses.
std::vector<double> StatisticsResults(Environment* e) {
  const int n = 60, row = 14, col = 11, cells = row * col;
  std::vector<double> raw(n), weight(n), deaths(n), expo(n);
  for (int i = 0; i < n; ++i) {
    // Grows by a factor exp(0.07) a step, with a ripple: i * 37 % 11 - 5 lies between -5 and 5, so
    // the second factor runs from 0.9 to 1.1. At i = 0 it is 0.9.
    raw[i] = std::exp(-4.0 + 0.07 * i) * (1.0 + 0.1 * ((i * 37 % 11) - 5) / 5.0);
    weight[i] = i % 9 == 4 ? 0.0 : 100.0 + 10.0 * (i % 7);
    expo[i] = i >= n - 5 ? 0.0 : 1000.0 + 50.0 * (i % 5);
    // floor makes the counts whole: at i = 0 the product 1000 * exp(-4) = 18.3 becomes 18. The
    // last five points have no exposure, yet i % 3 can still give them deaths, such as 1 at i =
    // 55.
    deaths[i] = std::floor(expo[i] * std::exp(-4.0 + 0.07 * i) + (i % 3));
  }
  std::vector<double> table(cells), tweight(cells, 50.0);
  for (int k = 0; k < cells; ++k)
    table[k] = std::exp(-5.0 + 0.08 * (k / col) - 0.01 * (k % col)) * (1.0 + 0.05 * (k % 4));
  std::vector<double> out;
  const auto keep = [&out](std::int32_t status, const std::vector<double>& a) {
    EXPECT_EQ(status, 0);
    // The status goes in before each array, so two runs that differ in status alone still compare
    // as different.
    out.push_back(status);
    out.insert(out.end(), a.begin(), a.end());
  };
  std::vector<double> grad(n), se(n), dinv(n), stat(KV_STAT_SIZE);
  char msg[KVST_MSG_SIZE];
  double h = 0.0, v = 0.0;
  // Entered after the inputs are formed, so std::exp above runs in the default state and each
  // environment hands the library the same input bits.
  Enter(e);
  std::int32_t status = KVST1(n, 2, KV_CRIT_REML, &h, 0.0, 0.0, nullptr, raw.data(), weight.data(),
                              grad.data(), se.data(), dinv.data(), stat.data(), msg);
  Leave(e, "KVST1");
  keep(status, grad), keep(status, se), keep(status, dinv), keep(status, stat);
  Enter(e);
  status = KVPO1(n, 2, KV_CRIT_AIC, &h, 0.0, nullptr, deaths.data(), expo.data(), grad.data(),
                 se.data(), dinv.data(), stat.data(), msg);
  Leave(e, "KVPO1");
  keep(status, grad), keep(status, se), keep(status, stat);
  std::vector<double> tgrad(cells), tse(cells);
  Enter(e);
  status = KVST2(row, col, 2, 2, KV_CRIT_GCV, &h, &v, 0.0, 0.0, 0.0, nullptr, table.data(),
                 tweight.data(), tgrad.data(), tse.data(), nullptr, stat.data(), msg);
  Leave(e, "KVST2");
  keep(status, tgrad), keep(status, tse), keep(status, stat);
  return out;
}

bool SameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
  // Bits are compared, not values: 0.0 and -0.0 differ, and a NaN equals a NaN of the same bits.
  // The size check comes first so that memcmp cannot read past the shorter vector.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CallEnvironment, ResultsDoNotDependOnWhereTheHeapPlacesBlocks) {
  Environment plain;
  const std::vector<std::string> want = RunCases(&plain, true);
  const std::vector<double> want_statistics = StatisticsResults(&plain);
  for (std::size_t offset : kvtest::TestedHeapOffsets()) {
    if (offset == 0) continue;
    SCOPED_TRACE("every block " + std::to_string(offset) + " bytes past a 64-byte boundary");
    kvtest::HeapPlaceAt(offset);
    const std::vector<std::string> got = RunCases(&plain, true);
    const std::vector<double> got_statistics = StatisticsResults(&plain);
    // Set back before the comparisons, so the strings and failure messages they allocate are not
    // placed at the tested offset.
    kvtest::HeapPlaceAt(0);
    ExpectSameLines(got, want);
    EXPECT_TRUE(SameDoubles(got_statistics, want_statistics)) << "the statistics differ";
  }
}

#ifdef KV_TEST_X86
// Calls whose inputs are subnormal, which flush-to-zero and denormals-are-zero would change,
// each made under the given state; the inputs are formed under the default state.
std::vector<double> SubnormalResults(Environment* e) {
  const int n = 24;
  std::vector<double> raw(n), weight(n, 1.0), grad(n), stat(5);
  // The values are 1 to 5 times 2^-1060, below the smallest normal double 2^-1022 yet exact, as
  // subnormals reach down to 2^-1074. Denormals-are-zero would read each as 0.
  for (int i = 0; i < n; ++i) raw[i] = std::ldexp(1.0 + (i * 7 % 5), -1060);
  // Symmetric and tridiagonal, with each diagonal entry far larger than the others in its row, so
  // the matrix is regular. All its nonzero entries are subnormal: with denormals-are-zero it would
  // read as the zero matrix.
  const double a[9] = {std::ldexp(3.0, -1040), std::ldexp(1.0, -1050), 0.0, std::ldexp(1.0, -1050),
                       std::ldexp(5.0, -1040), std::ldexp(1.0, -1049), 0.0, std::ldexp(1.0, -1049),
                       std::ldexp(7.0, -1040)};
  // 1.0e-300 is a normal number between two subnormal ones, so flushing would change part of the
  // right-hand side and leave the rest.
  const double b[3] = {std::ldexp(1.0, -1030), 1.0e-300, std::ldexp(3.0, -1060)};
  char msg[KVSM1_MSG_SIZE];
  EXPECT_EQ(CallKvsm1(e, n, 2, 3.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat.data(),
                      nullptr, nullptr, msg),
            0);
  double x[3];
  const double residual = CallSolvEq(e, 3, a, b, x, 0);
  // The batch entry point on two copies of the series.
  std::vector<double> raw2 = raw, weight2 = weight, grad2(2 * n), stat2(10);
  raw2.insert(raw2.end(), raw.begin(), raw.end());
  weight2.insert(weight2.end(), weight.begin(), weight.end());
  std::int32_t status2[2];
  Enter(e);
  const std::int32_t failed = KVSM1N(2, n, 2, 3.0, 0.0, 0.0, raw2.data(), weight2.data(),
                                     grad2.data(), stat2.data(), nullptr, nullptr, status2);
  Leave(e, "KVSM1N");
  EXPECT_EQ(failed, 0);
  // One flat vector in a fixed order, so a single memcmp covers it: 24 + 48 + 10 + 5 + 1 + 3 = 91
  // doubles.
  std::vector<double> out = grad;
  out.insert(out.end(), grad2.begin(), grad2.end());
  out.insert(out.end(), stat2.begin(), stat2.end());
  out.insert(out.end(), stat.begin(), stat.end());
  out.push_back(residual);
  out.insert(out.end(), x, x + 3);
  return out;
}

TEST(CallEnvironment, ResultsDoNotDependOnTheCallersFloatingPointState) {
  // valgrind's processor computes in the default state whatever MXCSR says, and reads it back
  // as the default.
  if (kvtest::UnderValgrind()) GTEST_SKIP() << "valgrind does not model MXCSR";
  // mxcsr stays 0, so Enter and Leave do nothing and the reference is computed in whatever state
  // the test process runs in.
  Environment plain;
  const std::vector<std::string> want = RunCases(&plain, false);
  const std::vector<double> want_subnormal = SubnormalResults(&plain);
  const std::vector<double> want_statistics = StatisticsResults(&plain);
  for (const KvFpState& state : kKvFpStates) {
    SCOPED_TRACE(state.name);
    // A new Environment for each state, so a fault found under one is not reported again under the
    // next.
    Environment e;
    e.mxcsr = state.mxcsr;
    ExpectSameLines(RunCases(&e, false), want);
    const std::vector<double> got = SubnormalResults(&e);
    EXPECT_TRUE(SameDoubles(StatisticsResults(&e), want_statistics)) << "the statistics differ";
    // Checked after the shared cases, the subnormal calls and the statistics calls have all run on
    // e, and before the ASSERT below, which could end the test.
    EXPECT_EQ(e.fault, "");
    ASSERT_EQ(got.size(), want_subnormal.size());
    EXPECT_EQ(std::memcmp(got.data(), want_subnormal.data(), got.size() * sizeof(double)), 0);
  }
}
#endif

}  // namespace
