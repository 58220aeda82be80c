// A host that passes a null pointer where an entry point needs an array gets a status, not a
// crash: every needed array of every entry point is made null in turn, and the call must return
// its documented status with nothing written (the message aside) and no memory obtained (the
// dense solver refuses after its requests, all of them released). Sizes
// and orders are still checked first, and a null msg only means that no message is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fault_heap.h"
#include "kervel.h"

namespace {

// The arrays of one call, every output filled with a sentinel.
struct Arrays {
  // One set serves all the entry points, so a single call uses only part of it. raw, weight,
  // stdwt, stdval, a and b are inputs and are not compared afterwards; the others hold -7.0 until
  // a call writes to them.
  std::vector<double> raw, weight, grad, stat, stdwt, stdval, se, dinv, a, b, x, value, lower,
      upper;
  std::vector<std::int32_t> status;
  // The statistics calls take these two by address, so they can be made null like an array.
  // OutputsUntouched repeats the starting values 2.0 and 3.0 and must change with them.
  double h = 2.0, v = 3.0;
  // Shared by the KVSM1, KVSM2 and statistics calls, so its size has to cover the longest message
  // among them.
  char msg[KVST_MSG_SIZE];

  // n is the total element count of a call, not the length of one series: a batch of two series of
  // 12 needs n = 24.
  explicit Arrays(int n) {
    for (int i = 0; i < n; ++i) {
      raw.push_back(std::sin(0.3 * i) + 0.1 * i);
      weight.push_back(1.0 + (i % 3));
      stdwt.push_back(0.5);
      stdval.push_back(0.2 * i);
      b.push_back(1.0 + i);
    }
    // Row-major n by n matrix for SolvEq. Stepping by n + 1 lands on the diagonal: with n = 12,
    // index 13 is row 1, column 1, and gets 4.0, while index 14 gets 1 / (1 + 0) = 1.0.
    for (int i = 0; i < n * n; ++i) a.push_back(i % (n + 1) == 0 ? 4.0 : 1.0 / (1 + i % 7));
    for (auto* out : {&grad, &se, &dinv, &x, &value, &lower, &upper}) out->assign(n, -7.0);
    // Two blocks of statistics and two statuses, because the batch entries below run two data sets
    // in one call; the single calls use the first block only.
    stat.assign(KV_STAT_SIZE * 2, -7.0);
    status.assign(2, -7);
    // No NUL is placed here, so msg may be read as a string only after a call has written its
    // message.
    std::memset(msg, '#', sizeof msg);
  }
  // A NaN written to an output also counts as a change, since NaN != -7.0 is true. msg is left out
  // because a refusal may write it.
  bool OutputsUntouched() const {
    for (const auto* out : {&grad, &se, &dinv, &x, &value, &lower, &upper, &stat})
      for (double d : *out)
        if (d != -7.0) return false;
    for (std::int32_t s : status)
      if (s != -7) return false;
    return h == 2.0 && v == 3.0;
  }
};

// A call of an entry point with the array named `missing` passed as null (none when empty),
// returning its result as a double.
using Call = std::function<double(Arrays&, const std::string& missing)>;

// T is deduced as double for the data arrays and std::int32_t for status. The name given here must
// match the spelling in Entry::needed; a mismatch would pass the real pointer and the expected
// refusal would not come.
template <typename T>
T* Maybe(std::vector<T>& a, const std::string& name, const std::string& missing) {
  return name == missing ? nullptr : a.data();
}

// One row of the table that drives the first test: how to make the call, which arrays to remove in
// turn, and what the refusal must look like.
struct Entry {
  const char* name;
  std::vector<std::string> needed;
  // A double because SolvEq returns one; the integer statuses of the other entry points convert to
  // it exactly, so they can be compared with ==.
  double want;   // the result with one of them null
  bool message;  // writes a message
  int requests;  // heap requests made before the refusal, every one released
  int n;         // size of the arrays
  Call call;
};

// The lambdas capture nothing and repeat the sizes as literals (12, 5 and 7), so a change to n,
// row or col must be made in the calls too, or the arrays no longer fit them.
std::vector<Entry> Entries() {
  const int n = 12, row = 5, col = 7;
  return {
      {"KVSM1",
       {"raw", "weight", "grad", "stat", "stdwt", "stdval"},
       KV_NULL_ARRAY,
       true,
       0,
       n,
       [](Arrays& a, const std::string& m) {
         // The l of 0.5 is nonzero, which is what makes stdwt and stdval needed arrays here.
         return KVSM1(12, 2, 5.0, 0.0, 0.5, Maybe(a.raw, "raw", m), Maybe(a.weight, "weight", m),
                      Maybe(a.grad, "grad", m), Maybe(a.stat, "stat", m),
                      Maybe(a.stdwt, "stdwt", m), Maybe(a.stdval, "stdval", m), a.msg);
       }},
      {"KVSM2 (transposed route)",
       {"raw", "weight", "grad", "stat", "stdwt", "stdval"},
       KV_NULL_ARRAY,
       true,
       0,
       row * col,
       [](Arrays& a, const std::string& m) {
         return KVSM2(5, 7, 2, 1, 3.0, 4.0, 0.0, 0.0, 0.5, Maybe(a.raw, "raw", m),
                      Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m),
                      Maybe(a.stat, "stat", m), Maybe(a.stdwt, "stdwt", m),
                      Maybe(a.stdval, "stdval", m), a.msg);
       }},
      {"KVSM1N",
       {"raw", "weight", "grad", "stat", "stdwt", "stdval", "status"},
       KV_BATCH_NULL_ARRAY,
       false,
       0,
       2 * n,
       [](Arrays& a, const std::string& m) {
         // A null array refuses the whole batch through the return value: status, when present,
         // must keep its -7 entries and is not filled in per series.
         return KVSM1N(2, 12, 2, 5.0, 0.0, 0.5, Maybe(a.raw, "raw", m),
                       Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m),
                       Maybe(a.stat, "stat", m), Maybe(a.stdwt, "stdwt", m),
                       Maybe(a.stdval, "stdval", m), Maybe(a.status, "status", m));
       }},
      {"KVSM1NW",
       {"raw", "weight", "grad", "stat", "stdwt", "stdval", "status"},
       KV_BATCH_NULL_ARRAY,
       false,
       0,
       2 * n,
       [](Arrays& a, const std::string& m) {
         return KVSM1NW(2, 12, 2, 5.0, 0.0, 0.5, Maybe(a.raw, "raw", m),
                        Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m),
                        Maybe(a.stat, "stat", m), Maybe(a.stdwt, "stdwt", m),
                        Maybe(a.stdval, "stdval", m), Maybe(a.status, "status", m));
       }},
      {"KVSM2N",
       {"raw", "weight", "grad", "stat", "status"},
       KV_BATCH_NULL_ARRAY,
       false,
       0,
       2 * row * col,
       [](Arrays& a, const std::string& m) {
         // With 0.0 in place of a nonzero l the standard table is not needed, so its two pointers
         // are null even in the complete call and are absent from the list above.
         return KVSM2N(2, 7, 5, 1, 2, 3.0, 4.0, 0.0, 0.0, 0.0, Maybe(a.raw, "raw", m),
                       Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m),
                       Maybe(a.stat, "stat", m), nullptr, nullptr, Maybe(a.status, "status", m));
       }},
      {"SolvEq",
       {"a", "b", "x"},
       KV_SOLVEQ_NULL_ARRAY,
       false,
       2,
       n,
       [](Arrays& a, const std::string& m) {
         return SolvEq(12, Maybe(a.a, "a", m), Maybe(a.b, "b", m), Maybe(a.x, "x", m), 0);
       }},
      {"KVST1",
       {"h", "raw", "weight", "grad", "stat"},
       KV_NULL_ARRAY,
       true,
       0,
       n,
       [](Arrays& a, const std::string& m) {
         // se and dinv are optional and so not listed as needed. The four statistics entries cover
         // the combinations: both given here, neither in KVST2, dinv alone in KVPO1 and se alone
         // in KVPO2.
         return KVST1(12, 2, KV_CRIT_GCV, m == "h" ? nullptr : &a.h, 0.0, 0.0, nullptr,
                      Maybe(a.raw, "raw", m), Maybe(a.weight, "weight", m),
                      Maybe(a.grad, "grad", m), a.se.data(), a.dinv.data(),
                      Maybe(a.stat, "stat", m), a.msg);
       }},
      {"KVST2",
       {"h", "v", "raw", "weight", "grad", "stat"},
       KV_NULL_ARRAY,
       true,
       0,
       row * col,
       [](Arrays& a, const std::string& m) {
         return KVST2(5, 7, 1, 1, KV_CRIT_GIVEN, m == "h" ? nullptr : &a.h,
                      m == "v" ? nullptr : &a.v, 0.0, 0.0, 0.0, nullptr, Maybe(a.raw, "raw", m),
                      Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m), nullptr, nullptr,
                      Maybe(a.stat, "stat", m), a.msg);
       }},
      {"KVPO1",
       {"h", "raw", "weight", "grad", "stat"},
       KV_NULL_ARRAY,
       true,
       0,
       n,
       [](Arrays& a, const std::string& m) {
         return KVPO1(12, 2, KV_CRIT_GIVEN, m == "h" ? nullptr : &a.h, 0.0, nullptr,
                      Maybe(a.raw, "raw", m), Maybe(a.weight, "weight", m),
                      Maybe(a.grad, "grad", m), nullptr, a.dinv.data(), Maybe(a.stat, "stat", m),
                      a.msg);
       }},
      {"KVPO2",
       {"h", "v", "raw", "weight", "grad", "stat"},
       KV_NULL_ARRAY,
       true,
       0,
       row * col,
       [](Arrays& a, const std::string& m) {
         return KVPO2(7, 5, 1, 2, KV_CRIT_REML, m == "h" ? nullptr : &a.h,
                      m == "v" ? nullptr : &a.v, 0.0, 0.0, nullptr, Maybe(a.raw, "raw", m),
                      Maybe(a.weight, "weight", m), Maybe(a.grad, "grad", m), a.se.data(), nullptr,
                      Maybe(a.stat, "stat", m), a.msg);
       }},
      {"KVLIM",
       {"raw", "weight", "value", "lower", "upper"},
       KV_NULL_ARRAY,
       false,
       0,
       n,
       [](Arrays& a, const std::string& m) {
         // raw and weight stand in for the estimates and their standard errors. The grad and se
         // members would not do: they hold -7.0, and KVLIM refuses a negative standard error.
         return KVLIM(12, 1, 0.95, Maybe(a.raw, "raw", m), Maybe(a.weight, "weight", m),
                      Maybe(a.value, "value", m), Maybe(a.lower, "lower", m),
                      Maybe(a.upper, "upper", m));
       }},
  };
}

TEST(NullArrays, EveryNeededArrayRefusedWithItsStatusAndNothingWritten) {
  for (const Entry& e : Entries()) {
    {
      Arrays a(e.n);
      // The empty name matches no array, so Maybe passes every pointer. The bound has to admit
      // SolvEq's result, which is the largest residual and not a status.
      EXPECT_GE(e.call(a, ""), 0.0) << e.name << " with every array present";
    }
    for (const std::string& missing : e.needed) {
      SCOPED_TRACE(std::string(e.name) + ", " + missing + " null");
      // Fresh arrays for each missing name, built before HeapReset so that their own allocations
      // come ahead of the counted stretch.
      Arrays a(e.n);
      kvtest::HeapReset();
      EXPECT_EQ(e.call(a, missing), e.want);
      EXPECT_EQ(kvtest::HeapRequests(), e.requests);
      EXPECT_EQ(kvtest::HeapOutstanding(), 0);
      EXPECT_TRUE(a.OutputsUntouched());
      if (e.message) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(std::string(a.msg).rfind("rc=28.  An array argument is a null pointer.\r\n", 0),
                  0u)
            << a.msg;
      }
    }
  }
}

TEST(NullArrays, SizesAndOrdersComeFirstAndANullMessageIsNotWritten) {
  double stat[KV_STAT_SIZE], h = 1.0;
  char msg[KVSM1_MSG_SIZE];
  // Four elements are too few for order 2, and that status must win although all six arrays are
  // null as well.
  EXPECT_EQ(KVSM1(4, 2, 1.0, 0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, msg),
            KV_TOO_FEW_ELEMENTS);
  char msg2[KVSM2_MSG_SIZE];
  EXPECT_EQ(KVSM2(5, 5, 5, 1, 1.0, 1.0, 0.0, 0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, msg2),
            KV_TOO_FEW_ELEMENTS);
  // Order 6 is refused before the null raw, weight and grad are noticed; the null message pointer
  // must not disturb the status.
  EXPECT_EQ(KVST1(20, 6, 0, &h, 0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  stat, nullptr),
            KV_BAD_ORDER);
  EXPECT_EQ(SolvEq(0, nullptr, nullptr, nullptr, 0), 0.0);
  // A batch of no series succeeds with even the status array null.
  EXPECT_EQ(KVSM1N(0, 12, 2, 1.0, 0.0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr),
            0);
  EXPECT_EQ(KVLIM(0, 0, 0.95, nullptr, nullptr, nullptr, nullptr, nullptr), KV_OK);
  // A NaN l needs the standard table, as it counts as nonzero.
  std::vector<double> r(12, 1.0), w(12, 1.0), g(12, -7.0);
  // The data arrays and stat are all present, so the two null table pointers are the only cause
  // for refusal.
  EXPECT_EQ(KVSM1(12, 2, 1.0, 0.0, NAN, r.data(), w.data(), g.data(), stat, nullptr, nullptr, msg),
            KV_NULL_ARRAY);
  // A failing call with no message buffer returns its status and writes nothing.
  std::vector<double> raw(12, 1.0), weight(12, -1.0), grad(12, -7.0);
  EXPECT_EQ(KVSM1(12, 2, 1.0, 0.0, 0.0, raw.data(), weight.data(), grad.data(), stat, nullptr,
                  nullptr, nullptr),
            KV_NEGATIVE_WEIGHT);
  EXPECT_EQ(KVST1(12, 2, 0, &h, 0.0, 0.0, nullptr, raw.data(), weight.data(), grad.data(), nullptr,
                  nullptr, stat, nullptr),
            KV_NEGATIVE_WEIGHT);
  // Checked once for both calls above, which share grad: neither may write to it before refusing
  // the negative weights.
  EXPECT_EQ(grad, std::vector<double>(12, -7.0));
}

}  // namespace
