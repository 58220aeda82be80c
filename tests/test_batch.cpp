// The batch entry points against the single calls: every problem of a batch gives, byte for
// byte, the grad, stat and status that the single call on its slices gives, whatever the other
// problems do (rejected, not positive definite, refused storage), and the shared arguments are
// those of every problem. The vectors of a batch are solved side by side in the lanes of a
// register, so each code path's lanes are checked against the single calls too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fault_heap.h"
#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "test_size.h"

namespace {

constexpr double kGradFill = -7.5;
constexpr double kStatFill = 3.25;
constexpr std::int32_t kStatusFill = 12345;

// One batch: the shared arguments and count problems of size cells each. For KVSM1N, row is
// n and col is 1; horder is the order and h, hrate the factor and rate.
struct Batch {
  int count, row, col, horder, vorder;
  double h, v, hrate, vrate, l;
  std::vector<double> raw, weight, stdwt, stdv;
};

// What a call leaves in one problem's slices.
struct Slices {
  std::vector<unsigned char> grad, stat;
  std::int32_t status;
  bool operator==(const Slices&) const = default;
};

template <typename T>
std::vector<unsigned char> Bytes(const T* p, std::size_t count) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + count * sizeof(T));
}

std::size_t Cells(const Batch& b) {
  return b.row > 0 && b.col > 0 ? static_cast<std::size_t>(b.row) * b.col : 0;
}

Batch MakeBatch(int count, int row, int col, int horder, int vorder, double l) {
  Batch b{count, row, col, horder, vorder, 40.0, 15.0, 0.0, 0.0, l, {}, {}, {}, {}};
  const std::size_t total = Cells(b) * count;
  for (std::size_t i = 0; i < total; ++i) {
    const double x = static_cast<double>(i);
    b.raw.push_back(std::sin(0.37 * x) + 0.01 * x);
    b.weight.push_back(1.0 + static_cast<double>(i % 5));
    b.stdwt.push_back(0.5 + static_cast<double>(i % 3));
    b.stdv.push_back(std::cos(0.11 * x));
  }
  return b;
}

bool OneDimensional(const Batch& b) {
  return b.col == 1 && b.vorder == 0;
}

// The batch call, outputs filled with patterns first; the per-problem slices and the result.
std::vector<Slices> RunBatch(const Batch& b, std::int32_t* result) {
  const std::size_t cells = Cells(b), count = static_cast<std::size_t>(b.count);
  std::vector<double> grad(cells * count + 1, kGradFill), stat(5 * count + 1, kStatFill);
  std::vector<std::int32_t> status(count + 1, kStatusFill);
  const double* stdwt = b.l != 0.0 ? b.stdwt.data() : nullptr;
  const double* stdv = b.l != 0.0 ? b.stdv.data() : nullptr;
  *result = OneDimensional(b)
                ? KVSM1N(b.count, b.row, b.horder, b.h, b.hrate, b.l, b.raw.data(), b.weight.data(),
                         grad.data(), stat.data(), stdwt, stdv, status.data())
                : KVSM2N(b.count, b.row, b.col, b.horder, b.vorder, b.h, b.v, b.hrate, b.vrate, b.l,
                         b.raw.data(), b.weight.data(), grad.data(), stat.data(), stdwt, stdv,
                         status.data());
  // Nothing is written past the last problem.
  EXPECT_EQ(grad[cells * count], kGradFill);
  EXPECT_EQ(stat[5 * count], kStatFill);
  EXPECT_EQ(status[count], kStatusFill);
  std::vector<Slices> out;
  for (std::size_t k = 0; k < count; ++k)
    out.push_back(
        {Bytes(grad.data() + k * cells, cells), Bytes(stat.data() + 5 * k, 5), status[k]});
  return out;
}

// The single call on problem k's slices, with outputs filled with the same patterns.
Slices RunSingle(const Batch& b, std::size_t k) {
  const std::size_t cells = Cells(b);
  std::vector<double> grad(cells, kGradFill), stat(5, kStatFill);
  std::vector<char> msg(256);
  const std::size_t at = k * cells;
  const double* stdwt = b.l != 0.0 ? b.stdwt.data() + at : nullptr;
  const double* stdv = b.l != 0.0 ? b.stdv.data() + at : nullptr;
  const std::int32_t status =
      OneDimensional(b)
          ? KVSM1(b.row, b.horder, b.h, b.hrate, b.l, b.raw.data() + at, b.weight.data() + at,
                  grad.data(), stat.data(), stdwt, stdv, msg.data())
          : KVSM2(b.row, b.col, b.horder, b.vorder, b.h, b.v, b.hrate, b.vrate, b.l,
                  b.raw.data() + at, b.weight.data() + at, grad.data(), stat.data(), stdwt, stdv,
                  msg.data());
  return {Bytes(grad.data(), cells), Bytes(stat.data(), 5), status};
}

struct Case {
  const char* name;
  Batch batch;
  // Spoils some problems of the batch; the wanted statuses, one per problem.
  void (*spoil)(Batch&);
  std::vector<int> want;
};

void Untouched(Batch&) {}

// Problem 1: a negative weight; problem 2: a NaN weight; problem 3: no weight at all.
void SpoilWeights(Batch& b) {
  const std::size_t cells = Cells(b);
  b.weight[1 * cells + cells / 2] = -1.0;
  b.weight[2 * cells + 1] = std::nan("");
  for (std::size_t i = 0; i < cells; ++i) b.weight[3 * cells + i] = 0.0;
}

// Problem 2: a negative weight of the standard table.
void SpoilStandard(Batch& b) {
  b.stdwt[2 * Cells(b) + 3] = -0.5;
}

TEST(Batch, EachProblemEqualsItsSingleCall) {
  const Case cases[] = {
      {"vectors", MakeBatch(5, 30, 1, 2, 0, 0.0), Untouched, {0, 0, 0, 0, 0}},
      {"vectors with a standard table", MakeBatch(3, 25, 1, 3, 0, 0.4), Untouched, {0, 0, 0}},
      {"vectors, modified differences",
       [] {
         Batch b = MakeBatch(3, 20, 1, 4, 0, 0.0);
         b.hrate = 0.9;
         return b;
       }(),
       Untouched,
       {0, 0, 0}},
      {"vectors, some spoilt", MakeBatch(5, 30, 1, 2, 0, 0.0), SpoilWeights, {0, 13, -21, -21, 0}},
      {"vectors, an order for none", MakeBatch(3, 30, 1, 5, 0, 0.0), Untouched, {12, 12, 12}},
      {"vectors, too short for all", MakeBatch(2, 4, 1, 2, 0, 0.0), Untouched, {11, 11}},
      {"vectors of a negative length", MakeBatch(2, -3, 1, 2, 0, 0.0), Untouched, {11, 11}},
      {"vectors, l out of range", MakeBatch(2, 9, 1, 1, 0, 1.5), Untouched, {15, 15}},
      {"tall tables", MakeBatch(3, 9, 7, 2, 3, 0.0), Untouched, {0, 0, 0}},
      {"wide tables (transposed route)", MakeBatch(3, 6, 11, 3, 2, 0.0), Untouched, {0, 0, 0}},
      {"wide tables with a standard table",
       MakeBatch(3, 7, 8, 2, 2, 0.25),
       SpoilStandard,
       {0, 0, 16}},
      {"tall tables, some spoilt",
       MakeBatch(5, 8, 6, 2, 2, 0.0),
       SpoilWeights,
       {0, 13, -21, -21, 0}},
      {"wide tables, some spoilt", MakeBatch(4, 5, 9, 2, 2, 0.0), SpoilWeights, {0, 13, -21, -21}},
      {"tables, a vertical factor for none",
       [] {
         Batch b = MakeBatch(2, 8, 8, 2, 2, 0.0);
         b.v = 0.0;
         return b;
       }(),
       Untouched,
       {14, 14}},
      {"tables of a negative row count", MakeBatch(2, -2, 7, 2, 2, 0.0), Untouched, {-31, -31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b = c.batch;
    c.spoil(b);
    std::int32_t result = 0;
    const std::vector<Slices> got = RunBatch(b, &result);
    int failed = 0;
    for (int k = 0; k < b.count; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].status, c.want[k]);
      EXPECT_EQ(got[k], RunSingle(b, k));
      failed += got[k].status != 0;
    }
    EXPECT_EQ(result, failed);
  }
}

TEST(Batch, NoProblemsOrANegativeCountWritesNothing) {
  for (int count : {0, -1, -2147483647 - 1}) {
    SCOPED_TRACE(count);
    double raw[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, weight[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    double grad[9], stat[5];
    std::int32_t status[1] = {kStatusFill};
    std::fill(grad, grad + 9, kGradFill);
    std::fill(stat, stat + 5, kStatFill);
    const int want = count < 0 ? KV_BAD_COUNT : 0;
    kvtest::HeapReset();
    EXPECT_EQ(KVSM1N(count, 9, 2, 1.0, 0.0, 0.0, raw, weight, grad, stat, nullptr, nullptr, status),
              want);
    EXPECT_EQ(KVSM2N(count, 3, 3, 1, 1, 1.0, 1.0, 0.0, 0.0, 0.0, raw, weight, grad, stat, nullptr,
                     nullptr, status),
              want);
    EXPECT_EQ(kvtest::HeapRequests(), 0);
    for (double g : grad) EXPECT_EQ(g, kGradFill);
    for (double s : stat) EXPECT_EQ(s, kStatFill);
    EXPECT_EQ(status[0], kStatusFill);
  }
}

// Refusing each heap request of a batch in turn fails exactly the problem that made it, with
// the status that refusing the same request of its single call gives; the problems before and
// after it are graduated as usual, and every block is released.
TEST(Batch, ARefusedRequestFailsOnlyItsProblem) {
  const Batch batches[] = {
      MakeBatch(3, 20, 1, 2, 0, 0.0),
      MakeBatch(3, 20, 1, 2, 0, 0.3),
      MakeBatch(3, 8, 6, 2, 2, 0.0),
      MakeBatch(3, 5, 9, 2, 2, 0.6),
  };
  for (const Batch& b : batches) {
    SCOPED_TRACE(testing::Message() << b.row << " x " << b.col << ", l = " << b.l);
    kvtest::HeapReset();
    const Slices alone = RunSingle(b, 0);
    const int per_problem = kvtest::HeapRequests();
    ASSERT_EQ(alone.status, 0);
    ASSERT_GT(per_problem, 0);
    for (int fail_at = 1; fail_at <= b.count * per_problem; ++fail_at) {
      SCOPED_TRACE(fail_at);
      const int victim = (fail_at - 1) / per_problem;
      kvtest::HeapReset((fail_at - 1) % per_problem + 1);
      const Slices refused = RunSingle(b, victim);
      ASSERT_NE(refused.status, 0);
      kvtest::HeapReset(fail_at);
      std::int32_t result = 0;
      const std::vector<Slices> got = RunBatch(b, &result);
      EXPECT_EQ(kvtest::HeapOutstanding(), 0);
      EXPECT_EQ(result, 1);
      for (int k = 0; k < b.count; ++k) {
        SCOPED_TRACE(k);
        if (k == victim) {
          EXPECT_EQ(got[k], refused);
        } else {
          kvtest::HeapReset();
          EXPECT_EQ(got[k], RunSingle(b, k));
        }
      }
    }
  }
}

// A host spreads a batch over its threads by calling on disjoint ranges of problems: each range
// gives what the whole batch gives for it (the thread sanitizer stage runs this test too).
TEST(Batch, DisjointRangesOnSeveralThreadsEqualOneCall) {
  for (const Batch& b : {MakeBatch(64, 30, 1, 2, 0, 0.0), MakeBatch(32, 6, 9, 2, 2, 0.2)}) {
    std::int32_t result = 0;
    const std::vector<Slices> whole = RunBatch(b, &result);
    const std::size_t cells = Cells(b), count = static_cast<std::size_t>(b.count);
    std::vector<double> grad(cells * count, kGradFill), stat(5 * count, kStatFill);
    std::vector<std::int32_t> status(count, kStatusFill);
    const bool one = OneDimensional(b);
    std::vector<std::thread> threads;
    const int pieces = 8;
    for (int t = 0; t < pieces; ++t) {
      threads.emplace_back([&, t] {
        const std::size_t first = count * t / pieces, stop = count * (t + 1) / pieces;
        const std::size_t at = first * cells;
        const std::int32_t part = static_cast<std::int32_t>(stop - first);
        const double* stdwt = b.l != 0.0 ? b.stdwt.data() + at : nullptr;
        const double* stdv = b.l != 0.0 ? b.stdv.data() + at : nullptr;
        if (one)
          KVSM1N(part, b.row, b.horder, b.h, b.hrate, b.l, b.raw.data() + at, b.weight.data() + at,
                 grad.data() + at, stat.data() + 5 * first, stdwt, stdv, status.data() + first);
        else
          KVSM2N(part, b.row, b.col, b.horder, b.vorder, b.h, b.v, b.hrate, b.vrate, b.l,
                 b.raw.data() + at, b.weight.data() + at, grad.data() + at, stat.data() + 5 * first,
                 stdwt, stdv, status.data() + first);
      });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      const Slices got{Bytes(grad.data() + k * cells, cells), Bytes(stat.data() + 5 * k, 5),
                       status[k]};
      EXPECT_EQ(got, whole[k]);
    }
  }
}

// Problems that must not disturb their neighbours in the lanes: rejected before any request, not
// positive definite at the first pivot or later, values that overflow or are NaN.
void SpoilLanes(Batch& b) {
  const std::size_t n = Cells(b);
  b.weight[1 * n + n - 1] = -2.0;                                 // rejected: no requests, no lane
  for (std::size_t i = 0; i < n; ++i) b.weight[2 * n + i] = 0.0;  // no observation
  b.raw[4 * n + n / 2] = std::nan("");                            // NaN in every graduated value
  b.weight[5 * n] = 1e300;                                        // a pivot of 1e300 + ...
  b.raw[5 * n] = 1e300;                                           // and b(0) that overflows
  b.weight[6 * n + n - 1] = std::nan("");                         // NaN pivot in the last column
}

// Every path's lanes against the single calls: each order, the shortest vectors the order allows
// (one column between the clipped ones) and longer ones, the standard table and modified
// differences, seven problems (a group left partly empty on every path), some spoilt, and every
// heap placement. The single call runs once, unplaced.
TEST(Batch, EveryPathsLanesGiveEachProblemsSingleCall) {
  std::vector<kervel::VecPath> paths = {kervel::VecPath::kBase};
  if (kervel::CpuHasAvx2()) paths.push_back(kervel::VecPath::kAvx2);
  for (int order = 1; order <= 4; ++order)
    for (int n : {2 * order + 1, 2 * order + 2, 4 * order + 3, 61})
      for (double l : {0.0, 0.35})
        for (double rate : {0.0, 0.8})
          for (bool spoilt : {false, true}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", n " << n << ", l " << l
                                            << ", rate " << rate << (spoilt ? ", spoilt" : ""));
            Batch b = MakeBatch(7, n, 1, order, 0, l);
            b.hrate = rate;
            if (spoilt) SpoilLanes(b);
            std::vector<Slices> single;
            for (int k = 0; k < b.count; ++k) single.push_back(RunSingle(b, k));
            if (!spoilt) {
              for (const Slices& one : single) ASSERT_EQ(one.status, 0);
            }
            const std::size_t total = static_cast<std::size_t>(n) * b.count;
            for (kervel::VecPath path : paths)
              for (std::size_t offset : kvtest::TestedHeapOffsets()) {
                SCOPED_TRACE(testing::Message()
                             << "path " << static_cast<int>(path) << ", offset " << offset);
                std::vector<double> grad(total, kGradFill), stat(5 * b.count, kStatFill);
                std::vector<std::int32_t> status(b.count, kStatusFill);
                kvtest::HeapPlaceAt(offset);
                const int failed = kervel::Smooth1DManyOn(
                    path, b.count, n, order, b.h, rate, l, b.raw.data(), b.weight.data(),
                    grad.data(), stat.data(), l != 0.0 ? b.stdwt.data() : nullptr,
                    l != 0.0 ? b.stdv.data() : nullptr, status.data());
                kvtest::HeapPlaceAt(0);
                int want_failed = 0;
                for (int k = 0; k < b.count; ++k) {
                  SCOPED_TRACE(k);
                  const Slices got{Bytes(grad.data() + k * n, n), Bytes(stat.data() + 5 * k, 5),
                                   status[k]};
                  EXPECT_EQ(got, single[k]);
                  want_failed += single[k].status != 0;
                }
                EXPECT_EQ(failed, want_failed);
              }
          }
}

// Vectors too long to be held side by side are graduated one at a time, with the same result.
TEST(Batch, LongVectorsOneAtATimeGiveEachProblemsSingleCall) {
  Batch b = MakeBatch(3, 70000, 1, 2, 0, 0.0);
  b.weight[70000 + 5] = -1.0;
  std::int32_t result = 0;
  const std::vector<Slices> got = RunBatch(b, &result);
  EXPECT_EQ(result, 1);
  for (int k = 0; k < b.count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k], RunSingle(b, k));
  }
}

}  // namespace
