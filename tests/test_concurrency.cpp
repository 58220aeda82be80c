// Calls from several threads at once on separate output arrays are independent: each gives,
// byte for byte, what the same call gives when made alone, refused heap requests included. Two
// mixes run so: the graduation entry points with SolvEq, and the statistics entry points. The
// thread sanitizer stage runs this suite to show that the calls share no state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fault_heap.h"
#include "kervel.h"

namespace {

enum class Entry { kKvsm1, kKvsm2, kSolvEq };

// One call with its inputs, which every thread reads at the same time. fail_at refuses that
// heap request of the call (0: none), so the failure paths run concurrently too.
// For KVSM2, n and order are row and col, with the vertical arguments after them; for SolvEq,
// order is trans, raw the matrix a and weight the right-hand side b.
struct Call {
  Entry entry;
  int n, order;
  double h, rate, l;
  int fail_at;
  std::vector<double> raw, weight, stdwt, stdv;
  int horder = 0, vorder = 0;
  double v = 0.0, vrate = 0.0;
};

// Everything a call leaves behind: its status, every byte of its outputs (filled with a pattern
// beforehand, so untouched bytes count too) and the heap ledger of the calling thread.
struct Outcome {
  double status = 0;
  std::vector<std::vector<unsigned char>> outputs;
  int requests = 0, outstanding = 0;
  bool operator==(const Outcome&) const = default;
};

// The bytes of the elements of v.
template <typename T>
std::vector<unsigned char> Bytes(const std::vector<T>& v) {
  const auto* b = reinterpret_cast<const unsigned char*>(v.data());
  return std::vector<unsigned char>(b, b + v.size() * sizeof(T));
}

// Makes the calls 0 .. count-1 alone through run, then on `threads` threads at once, thread t
// making at step k of round r the call walk(t, r, k); every call made on a thread must leave
// exactly what it left alone. Returns the outcomes alone.
std::vector<Outcome> ExpectSameOnThreads(int count, int threads, int rounds,
                                         const std::function<Outcome(int)>& run,
                                         const std::function<int(int, int, int)>& walk) {
  std::vector<Outcome> alone;
  for (int i = 0; i < count; ++i) alone.push_back(run(i));
  std::vector<std::vector<int>> wrong(threads);
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < count; ++k) {
          const int i = walk(t, r, k);
          if (!(run(i) == alone[i])) wrong[t].push_back(i);
        }
    });
  for (std::thread& th : pool) th.join();
  int mismatches = 0;
  for (int t = 0; t < threads; ++t)
    for (int i : wrong[t]) {
      ADD_FAILURE() << "thread " << t << " call " << i << " differs";
      ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
  return alone;
}

Outcome RunCall(const Call& c) {
  Outcome o;
  std::vector<double> grad(c.weight.size(), -7.5), stat(5, 3.25);
  std::vector<char> msg(256, '#');
  kvtest::HeapReset(c.fail_at);
  const bool standard = c.l != 0.0;
  switch (c.entry) {
    case Entry::kKvsm1:
      o.status = KVSM1(c.n, c.order, c.h, c.rate, c.l, c.raw.data(), c.weight.data(), grad.data(),
                       stat.data(), standard ? c.stdwt.data() : nullptr,
                       standard ? c.stdv.data() : nullptr, msg.data());
      break;
    case Entry::kKvsm2:
      o.status =
          KVSM2(c.n, c.order, c.horder, c.vorder, c.h, c.v, c.rate, c.vrate, c.l, c.raw.data(),
                c.weight.data(), grad.data(), stat.data(), standard ? c.stdwt.data() : nullptr,
                standard ? c.stdv.data() : nullptr, msg.data());
      break;
    case Entry::kSolvEq:
      o.status = SolvEq(c.n, c.raw.data(), c.weight.data(), grad.data(), c.order);
      break;
  }
  o.requests = kvtest::HeapRequests();
  o.outstanding = kvtest::HeapOutstanding();
  o.outputs = {Bytes(grad), Bytes(stat), Bytes(msg)};
  return o;
}

std::vector<double> Series(int count, unsigned seed, double base, double spread) {
  std::vector<double> v(count);
  unsigned s = seed;
  for (int i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    v[i] = base * (1.0 + 0.01 * i) + spread * ((s >> 8) / 16777216.0 - 0.5);
  }
  return v;
}

// A mix of sizes, orders, rates and standard tables, with failures of validation, of the solver
// and of each heap request among them.
std::vector<Call> MixedCalls() {
  std::vector<Call> calls;
  unsigned seed = 1;
  auto vector_call = [&](int n, int order, double h, double rate, double l, int fail_at) {
    Call c{Entry::kKvsm1, n, order, h, rate, l, fail_at, {}, {}, {}, {}};
    const int len = n > 0 ? n : 1;
    c.raw = Series(len, ++seed, 10.0, 4.0);
    c.weight = Series(len, ++seed, 50.0, 60.0);
    c.stdwt = Series(len, ++seed, 5.0, 2.0);
    c.stdv = Series(len, ++seed, 10.0, 0.5);
    calls.push_back(c);
  };
  for (int order = 1; order <= 4; ++order)
    for (int n : {2 * order + 1, 60, 700}) {
      vector_call(n, order, 3.0 * order, 0.0, 0.0, 0);
      vector_call(n, order, 0.5, 0.02 * order, 0.4, 0);
    }
  vector_call(4, 2, 1.0, 0.0, 0.0, 0);    // 11
  vector_call(40, 7, 1.0, 0.0, 0.0, 0);   // 12
  vector_call(40, 2, -1.0, 0.0, 0.0, 0);  // 14
  vector_call(40, 2, 1.0, 0.0, NAN, 0);   // -21
  vector_call(40, 2, 1.0, 0.0, 0.0, 0);
  calls.back().weight[17] = -1.0;  // 13
  for (int fail = 1; fail <= 2; ++fail) vector_call(90, 3, 2.0, 0.1, 0.25, fail);

  auto table_call = [&](int row, int col, int horder, int vorder, double l, int fail_at) {
    Call c{Entry::kKvsm2, row, col, 2.0, 0.03, l, fail_at, {}, {}, {}, {}};
    c.horder = horder;
    c.vorder = vorder;
    c.v = 5.0;
    c.vrate = -0.02;
    const int len = row * col > 0 ? row * col : 1;
    c.raw = Series(len, ++seed, 10.0, 4.0);
    c.weight = Series(len, ++seed, 50.0, 60.0);
    c.stdwt = Series(len, ++seed, 5.0, 2.0);
    c.stdv = Series(len, ++seed, 10.0, 0.5);
    calls.push_back(c);
  };
  for (double l : {0.0, 0.6}) {
    table_call(9, 9, 2, 2, l, 0);
    table_call(30, 12, 3, 2, l, 0);  // direct
    table_call(12, 30, 2, 3, l, 0);  // transposed
    table_call(5, 40, 4, 1, l, 0);
  }
  table_call(6, 8, 2, 3, 0.0, 0);    // 11
  table_call(12, 12, 5, 2, 0.0, 0);  // 12
  table_call(12, 12, 2, 2, 0.5, 0);
  calls.back().stdwt[40] = -1.0;     // 16
  table_call(-4, 10, 2, 2, 0.0, 0);  // -31 with no request
  for (int fail = 1; fail <= 8; ++fail) table_call(11, 14, 2, 2, 0.5, fail);

  auto dense_call = [&](int n, int trans, int fail_at) {
    Call c{Entry::kSolvEq, n, trans, 0, 0, 0, fail_at, {}, {}, {}, {}};
    c.raw = Series(n * n, ++seed, 0.0, 2.0);
    c.weight = Series(n, ++seed, 1.0, 3.0);
    calls.push_back(c);
  };
  for (int n : {1, 7, 40, 90})
    for (int trans : {0, 1}) dense_call(n, trans, 0);
  dense_call(8, 2, 0);  // -9
  dense_call(8, 1, 0);
  for (int j = 0; j < 8; ++j) calls.back().raw[j * 8 + 3] = 0.0;  // -1: a zero column of a
  for (int fail = 1; fail <= 4; ++fail) dense_call(30, 1, fail);
  return calls;
}

TEST(Concurrency, MixedCallsOnManyThreadsMatchTheSameCallsMadeAlone) {
  const std::vector<Call> calls = MixedCalls();
  const int count = static_cast<int>(calls.size());
  // Each thread walks the calls in its own order, so different calls overlap.
  const std::vector<Outcome> alone = ExpectSameOnThreads(
      count, 8, 3, [&](int i) { return RunCall(calls[i]); },
      [&](int t, int r, int k) { return (k * (2 * t + 1) + t + r) % count; });
  // The mix reaches every kind of result, so the comparison covers the failure paths too.
  auto reached = [&](Entry entry, double status) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].entry == entry && alone[i].status == status) return true;
    return false;
  };
  for (int want : {0, 11, 12, 13, 14, -21, -2, -3})
    EXPECT_TRUE(reached(Entry::kKvsm1, want)) << "KVSM1 " << want;
  for (int want : {0, 11, 12, 16, -31, -11, -12, -5})
    EXPECT_TRUE(reached(Entry::kKvsm2, want)) << "KVSM2 " << want;
  for (double want : {-1.0, -9.0, -11.0, -12.0, -13.0})
    EXPECT_TRUE(reached(Entry::kSolvEq, want)) << "SolvEq " << want;
}

// One call of a statistics entry point on a row x col table (a vector: row 1) of generated data,
// with the criterion crit and the heap request fail_at refused (0: none).
struct StatisticsCall {
  int entry;  // 1 KVST1, 2 KVST2, 3 KVPO1, 4 KVPO2
  int row, col, crit, fail_at;
};

Outcome RunStatistics(const StatisticsCall& c) {
  const int n = c.row * c.col;
  std::vector<double> y(n), w(n);
  for (int i = 0; i < n; ++i) {
    w[i] = c.entry >= 3 ? 80.0 + 9.0 * (i % 5) : 1.0 + 0.2 * (i % 4);
    y[i] = c.entry >= 3 ? 2.0 + (i % 6) + 0.05 * i : 0.3 * (i % 7) + 0.02 * i;
  }
  std::vector<double> grad(n, -1.5), se(n, -1.5), stat(KV_STAT_SIZE, -1.5), h{3.0}, v{5.0};
  std::vector<char> msg(KVST_MSG_SIZE, '#');
  Outcome o;
  kvtest::HeapReset(c.fail_at);
  switch (c.entry) {
    case 1:
      o.status = KVST1(n, 2, c.crit, h.data(), 0.0, 0.0, nullptr, y.data(), w.data(), grad.data(),
                       se.data(), nullptr, stat.data(), msg.data());
      break;
    case 2:
      o.status =
          KVST2(c.row, c.col, 2, 2, c.crit, h.data(), v.data(), 0.0, 0.0, 0.0, nullptr, y.data(),
                w.data(), grad.data(), se.data(), nullptr, stat.data(), msg.data());
      break;
    case 3:
      o.status = KVPO1(n, 2, c.crit, h.data(), 0.0, nullptr, y.data(), w.data(), grad.data(),
                       se.data(), nullptr, stat.data(), msg.data());
      break;
    default:
      o.status = KVPO2(c.row, c.col, 1, 2, c.crit, h.data(), v.data(), 0.0, 0.0, nullptr, y.data(),
                       w.data(), grad.data(), se.data(), nullptr, stat.data(), msg.data());
  }
  o.requests = kvtest::HeapRequests();
  o.outstanding = kvtest::HeapOutstanding();
  o.outputs = {Bytes(grad), Bytes(se), Bytes(stat), Bytes(msg), Bytes(h), Bytes(v)};
  return o;
}

// Every statistics entry point with every criterion, served and with a request refused.
TEST(Concurrency, StatisticsCallsOnEightThreadsMatchTheSameCallsMadeAlone) {
  std::vector<StatisticsCall> calls;
  for (int entry = 1; entry <= 4; ++entry)
    for (int crit = 0; crit <= 4; ++crit)
      for (int fail_at : {0, 2, 4}) {
        const bool two = entry == 2 || entry == 4;
        calls.push_back({entry, two ? 7 : 1, two ? 9 : 30, crit, fail_at});
      }
  const int count = static_cast<int>(calls.size());
  ExpectSameOnThreads(
      count, 8, 1, [&](int i) { return RunStatistics(calls[i]); },
      [&](int t, int, int k) { return (k + 5 * t) % count; });
}

}  // namespace
