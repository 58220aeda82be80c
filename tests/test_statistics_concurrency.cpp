// The statistics entry points called from eight threads at once, on separate outputs: each call
// gives, byte for byte, what it gives alone, refused heap requests included. The thread
// sanitizer stage runs this test to show that the calls share no state.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "fault_heap.h"
#include "kervel.h"

namespace {

// Builds a fixed list of calls, runs each on the main thread for reference results, then has eight
// threads run the whole list together and compares the outcomes. RunStat owns the inputs and
// outputs of its call, so threads share only the read-only call list and the result table, where
// each fills its own row.
struct Call {
  int entry;  // 1 KVST1, 2 KVST2, 3 KVPO1, 4 KVPO2
  int row, col, crit, fail_at;
};

struct Outcome {
  int status = 0;
  std::vector<double> grad, se, stat;
  std::vector<char> msg;
  double h = 0, v = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome RunStat(const Call& c) {
  const int n = c.row * c.col;
  std::vector<double> y(n), w(n);
  for (int i = 0; i < n; ++i) {
    w[i] = c.entry >= 3 ? 80.0 + 9.0 * (i % 5) : 1.0 + 0.2 * (i % 4);
    y[i] = c.entry >= 3 ? 2.0 + (i % 6) + 0.05 * i : 0.3 * (i % 7) + 0.02 * i;
  }
  Outcome o;
  // Known fill values make untouched cells comparable, so a differing partial write also shows.
  o.grad.assign(n, -1.5);
  o.se.assign(n, -1.5);
  o.stat.assign(KV_STAT_SIZE, -1.5);
  o.msg.assign(KVST_MSG_SIZE, '#');
  o.h = 3.0;
  o.v = 5.0;
  // Reset only once the buffers exist, so their allocations come before it.
  kvtest::HeapReset(c.fail_at);
  switch (c.entry) {
    case 1:
      o.status = KVST1(n, 2, c.crit, &o.h, 0.0, 0.0, nullptr, y.data(), w.data(), o.grad.data(),
                       o.se.data(), nullptr, o.stat.data(), o.msg.data());
      break;
    case 2:
      o.status = KVST2(c.row, c.col, 2, 2, c.crit, &o.h, &o.v, 0.0, 0.0, 0.0, nullptr, y.data(),
                       w.data(), o.grad.data(), o.se.data(), nullptr, o.stat.data(), o.msg.data());
      break;
    case 3:
      o.status = KVPO1(n, 2, c.crit, &o.h, 0.0, nullptr, y.data(), w.data(), o.grad.data(),
                       o.se.data(), nullptr, o.stat.data(), o.msg.data());
      break;
    default:
      o.status = KVPO2(c.row, c.col, 1, 2, c.crit, &o.h, &o.v, 0.0, 0.0, nullptr, y.data(),
                       w.data(), o.grad.data(), o.se.data(), nullptr, o.stat.data(), o.msg.data());
  }
  return o;
}

TEST(StatisticsConcurrency, CallsOnEightThreadsMatchTheSameCallsMadeAlone) {
  std::vector<Call> calls;
  for (int entry = 1; entry <= 4; ++entry)
    for (int crit = 0; crit <= 4; ++crit)
      for (int fail_at : {0, 2, 4}) {
        const bool two = entry == 2 || entry == 4;
        // Gives 4 * 5 * 3 = 60 calls, on 63 cells for tables and 30 for vectors.
        calls.push_back({entry, two ? 7 : 1, two ? 9 : 30, crit, fail_at});
      }
  std::vector<Outcome> alone;
  for (const Call& c : calls) alone.push_back(RunStat(c));
  constexpr int kThreads = 8;
  std::vector<std::vector<Outcome>> seen(kThreads);
  // Holds every thread until all eight have arrived, so that their calls overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t k = 0; k < calls.size(); ++k)
        seen[t].push_back(RunStat(calls[(k + 5 * t) % calls.size()]));
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t k = 0; k < calls.size(); ++k) {
      // Repeats the thread's rotation: for t = 2, k = 55, (55 + 10) % 60 = 5.
      const std::size_t i = (k + 5 * t) % calls.size();
      EXPECT_TRUE(seen[t][k] == alone[i]) << "thread " << t << ", call " << i;
    }
}

}  // namespace
