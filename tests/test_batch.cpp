// The batch entry points against the single calls: every problem of a batch gives, byte for
// byte, the grad, stat and status that the single call on its slices gives, whatever the other
// problems do (rejected, not positive definite, refused storage), and the shared arguments are
// those of every problem. The vectors of a batch are solved side by side in the lanes of a
// register, so each code path's lanes are checked against the single calls too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

#include "band/band_lanes_rhs.h"
#include "band/band_narrow.h"
#include "fault_heap.h"
#include "graduation/graduation.h"
#include "identity.h"
#include "kervel.h"
#include "literal_band.h"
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
    EXPECT_EQ(
        KVSM1NW(count, 9, 2, 1.0, 0.0, 0.0, raw, weight, grad, stat, nullptr, nullptr, status),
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
  const std::vector<kervel::VecPath> paths = kvtest::VecPaths();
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
                    path, b.count, n, order, b.h, rate, l, b.raw.data(), b.weight.data(), n,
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

// The corner cases of the shared arguments and of the values: orders and sizes at the ends of
// the 32-bit range, shapes no call reads (the arrays then hold nothing), a subnormal factor with
// a negative rate, whose penalty rounds to -0.0, NaNs of distinct payloads (quiet and
// signalling, either sign) where two of them meet in a sum, and infinities. Each problem of the
// batch must give every bit of its single call: status, grad and stat (memcmp, NaN payloads and
// signed zeros included), with the same heap requests in the same order, on every path's lanes.

// A NaN of the given payload: quiet or signalling, negative or not.
double NaNWith(std::uint64_t payload, bool quiet, bool negative) {
  std::uint64_t bits = 0x7FF0000000000000u | (payload & 0x0007FFFFFFFFFFFFu);
  if (quiet) bits |= std::uint64_t{1} << 51;
  if (negative) bits |= std::uint64_t{1} << 63;
  if ((bits & 0x000FFFFFFFFFFFFFu) == 0) bits |= 1;  // a NaN, not an infinity
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One corner: the arguments of a KVSM1N (dims 1: row is n, horder the order, h and hrate the
// factor and rate) or KVSM2N batch, and the cells each problem's arrays hold (0 for a shape no
// call reads: the arrays are then empty, and the single calls take them at their start).
struct Corner {
  const char* name;
  int dims;
  std::int32_t count, row, col, horder, vorder;
  double h, v, hrate, vrate, l;
  std::size_t cells;
  // Spoils the arrays of the count problems of `cells` values each, made by Fill.
  std::function<void(std::vector<double>& raw, std::vector<double>& weight,
                     std::vector<double>& stdwt, std::vector<double>& stdv, std::size_t cells)>
      spoil;
};

// Ordinary values for count problems of `cells` each.
void Fill(std::size_t total, std::vector<double>& raw, std::vector<double>& weight,
          std::vector<double>& stdwt, std::vector<double>& stdv) {
  raw.resize(total);
  weight.resize(total);
  stdwt.resize(total);
  stdv.resize(total);
  for (std::size_t i = 0; i < total; ++i) {
    const double x = static_cast<double>(i);
    raw[i] = std::sin(0.37 * x) * 100.0;
    weight[i] = 1.0 + static_cast<double>(i % 4);
    stdwt[i] = 0.5 + static_cast<double>(i % 3);
    stdv[i] = std::cos(0.11 * x) * 100.0;
  }
}

// True when the bytes at p are exactly those of want (memcmp; nothing to compare for none).
bool SameBytes(const double* p, const std::vector<unsigned char>& want) {
  return want.empty() || std::memcmp(p, want.data(), want.size()) == 0;
}

// Runs the corner's batch (through the entry point, and for vectors through every path's
// lanes), then each problem's single call on its slices, one after another, and compares every
// bit: status, grad and stat of every problem, the result, the heap requests, and that nothing
// is written past the last problem.
void ExpectBatchEqualsSingles(const Corner& c) {
  SCOPED_TRACE(c.name);
  const std::size_t count = static_cast<std::size_t>(c.count), total = c.cells * count;
  std::vector<double> raw, weight, stdwt, stdv;
  Fill(total, raw, weight, stdwt, stdv);
  if (c.spoil) c.spoil(raw, weight, stdwt, stdv, c.cells);
  // Blocks of at least one double, so that an empty array still has an address.
  raw.resize(total + 1, 0.0);
  weight.resize(total + 1, 0.0);
  stdwt.resize(total + 1, 0.0);
  stdv.resize(total + 1, 0.0);
  const double* sw = c.l != 0.0 ? stdwt.data() : nullptr;
  const double* sv = c.l != 0.0 ? stdv.data() : nullptr;

  // The single calls, each with outputs filled with the patterns of the batch's.
  std::vector<Slices> single;
  std::vector<std::size_t> single_requests;
  int failed = 0;
  kvtest::HeapReset();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = k * c.cells;
    std::vector<double> grad(c.cells + 1, kGradFill), stat(5, kStatFill);
    char msg[KVSM2_MSG_SIZE];
    kvtest::HeapReset();
    const std::int32_t status =
        c.dims == 1
            ? KVSM1(c.row, c.horder, c.h, c.hrate, c.l, raw.data() + at, weight.data() + at,
                    grad.data(), stat.data(), sw ? sw + at : nullptr, sv ? sv + at : nullptr, msg)
            : KVSM2(c.row, c.col, c.horder, c.vorder, c.h, c.v, c.hrate, c.vrate, c.l,
                    raw.data() + at, weight.data() + at, grad.data(), stat.data(),
                    sw ? sw + at : nullptr, sv ? sv + at : nullptr, msg);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    const std::vector<std::size_t>& sizes = kvtest::HeapRequestSizes();
    single_requests.insert(single_requests.end(), sizes.begin(), sizes.end());
    single.push_back({Bytes(grad.data(), c.cells), Bytes(stat.data(), 5), status});
    failed += status != 0;
  }

  // The batch: through the entry point, and for vectors on each path.
  std::vector<int> runs = {-1};
  if (c.dims == 1) {
    for (kervel::VecPath path : kvtest::VecPaths()) runs.push_back(static_cast<int>(path));
  }
  for (int run : runs) {
    SCOPED_TRACE(run < 0 ? "entry point" : kvtest::VecPathName(static_cast<kervel::VecPath>(run)));
    std::vector<double> grad(total + 1, kGradFill), stat(5 * count + 1, kStatFill);
    std::vector<std::int32_t> status(count + 1, kStatusFill);
    kvtest::HeapReset();
    std::int32_t result;
    if (c.dims == 2)
      result = KVSM2N(c.count, c.row, c.col, c.horder, c.vorder, c.h, c.v, c.hrate, c.vrate, c.l,
                      raw.data(), weight.data(), grad.data(), stat.data(), sw, sv, status.data());
    else if (run < 0)
      result = KVSM1N(c.count, c.row, c.horder, c.h, c.hrate, c.l, raw.data(), weight.data(),
                      grad.data(), stat.data(), sw, sv, status.data());
    else
      result = kervel::Smooth1DManyOn(static_cast<kervel::VecPath>(run), c.count, c.row, c.horder,
                                      c.h, c.hrate, c.l, raw.data(), weight.data(), c.row,
                                      grad.data(), stat.data(), sw, sv, status.data());
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    EXPECT_EQ(kvtest::HeapRequestSizes(), single_requests);
    EXPECT_EQ(result, failed);
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(status[k], single[k].status);
      EXPECT_TRUE(SameBytes(grad.data() + k * c.cells, single[k].grad));
      EXPECT_TRUE(SameBytes(stat.data() + 5 * k, single[k].stat));
    }
    EXPECT_EQ(grad[total], kGradFill);
    EXPECT_EQ(stat[5 * count], kStatFill);
    EXPECT_EQ(status[count], kStatusFill);
  }
}

constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Zeros of both signs among the observations, so that the sign of every zero of the penalty
// shows in grad.
void SignedZeros(std::vector<double>& raw, std::vector<double>&, std::vector<double>&,
                 std::vector<double>&, std::size_t) {
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = i % 3 == 0 ? 0.0 : i % 3 == 1 ? -0.0 : raw[i];
}

TEST(Batch, CornerCasesGiveEveryBitOfTheSingleCalls) {
  const Corner corners[] = {
      // Shapes: the status of every problem is its single call's, 11 before 12.
      {"order INT32_MAX", 1, 3, 40, 1, kMost, 0, 40.0, 0, 0.0, 0, 0.0, 40, nullptr},
      {"order INT32_MIN", 1, 3, 40, 1, kLeast, 0, 40.0, 0, 0.0, 0, 0.0, 40, nullptr},
      {"order INT32_MAX, n INT32_MAX", 1, 2, kMost, 1, kMost, 0, 40.0, 0, 0.0, 0, 0.0, 0, nullptr},
      {"n INT32_MAX, order 5", 1, 4, kMost, 1, 5, 0, 40.0, 0, 0.0, 0, 0.0, 0, nullptr},
      {"n 2^30, order 0", 1, 4, 1 << 30, 1, 0, 0, 40.0, 0, 0.0, 0, 0.0, 0, nullptr},
      {"n INT32_MIN", 1, 3, kLeast, 1, 2, 0, 40.0, 0, 0.0, 0, 0.0, 0, nullptr},
      {"n 0, order INT32_MIN", 1, 3, 0, 1, kLeast, 0, 40.0, 0, 0.0, 0, 0.0, 0, nullptr},
      // A subnormal factor times a negative rate's penalty rounds to -0.0 off the diagonal.
      {"subnormal h, rate -0.527", 1, 5, 10, 1, 1, 0, kTiny, 0, -0.527, 0, 0.0, 10, SignedZeros},
      {"subnormal h, rate -0.652, order 2", 1, 5, 11, 1, 2, 0, kTiny, 0, -0.652, 0, 0.0, 11,
       SignedZeros},
      {"subnormal h, rate -0.5, order 3, l 0.5", 1, 7, 13, 1, 3, 0, kTiny, 0, -0.5, 0, 0.5, 13,
       SignedZeros},
      // NaNs of distinct payloads meeting in the sums of the statistics (l = 0), and in the sum
      // of the right-hand side, (1-l) raw weight + l stdval stdwt (l != 0), next to ordinary
      // problems and to one with a NaN weight (-21).
      {"NaN payloads in raw", 1, 5, 12, 1, 2, 0, 40.0, 0, 0.0, 0, 0.0, 12,
       [](auto& raw, auto& weight, auto&, auto&, std::size_t n) {
         raw[1 * n + 2] = NaNWith(0x1234, true, false);
         raw[1 * n + 7] = NaNWith(0x5678, true, true);
         raw[3 * n + 0] = NaNWith(0x9ABC, false, false);
         raw[3 * n + 11] = NaNWith(0xDEF0, true, false);
         weight[4 * n + 5] = NaNWith(0x4242, true, false);
       }},
      {"NaN payloads in raw and the standard table", 1, 6, 12, 1, 3, 0, 40.0, 0, 0.3, 0, 0.5, 12,
       [](auto& raw, auto& weight, auto&, auto& stdv, std::size_t n) {
         raw[0 * n + 4] = NaNWith(0x1111, true, false);  // both NaN in one row: the single call
         stdv[0 * n + 4] = NaNWith(0x2222, true, true);
         raw[2 * n + 3] = NaNWith(0x3333, true, false);  // in different rows: the lanes
         stdv[2 * n + 8] = NaNWith(0x4444, false, true);
         stdv[3 * n + 1] = NaNWith(0x5555, true, false);
         stdv[3 * n + 10] = NaNWith(0x6666, true, false);
         weight[4 * n + 2] = NaNWith(0x7777, false, false);
         raw[5 * n + 6] = NaNWith(0x8888, true, true);
         stdv[5 * n + 6] = NaNWith(0x9999, false, false);
       }},
      {"NaN payloads in neighbouring observations", 1, 3, 3, 1, 1, 0, 40.0, 0, 0.0, 0, 0.0, 3,
       [](auto& raw, auto&, auto&, auto&, std::size_t n) {
         raw[0 * n + 0] = NaNWith(0xACE8, true, false);
         raw[0 * n + 1] = NaNWith(0x33D1, true, false);
         raw[2 * n + 1] = NaNWith(0x5A5A, true, true);
         raw[2 * n + 2] = NaNWith(0x0F0F, false, false);
       }},
      {"NaN payloads in the clipped rows, shortest vectors", 1, 4, 3, 1, 1, 0, 40.0, 0, 0.0, 0, 0.5,
       3,
       [](auto& raw, auto&, auto&, auto& stdv, std::size_t n) {
         raw[0 * n + 0] = NaNWith(0x73E, true, false);
         stdv[0 * n + 0] = NaNWith(0xD6BE, true, false);
         raw[0 * n + 2] = NaNWith(0xDE59, true, false);
         raw[1 * n + 2] = NaNWith(0x1A1F, true, false);
         stdv[1 * n + 2] = NaNWith(0x9461, true, true);
         raw[3 * n + 1] = NaNWith(0x4D67, false, false);
         stdv[3 * n + 1] = NaNWith(0x8587, true, false);
       }},
      {"NaN payloads in the first and last rows", 1, 5, 9, 1, 2, 0, 40.0, 0, 0.0, 0, 0.5, 9,
       [](auto& raw, auto&, auto&, auto& stdv, std::size_t n) {
         raw[0 * n + 0] = NaNWith(0xB711, true, false);
         stdv[0 * n + 0] = NaNWith(0x3DF3, true, false);
         raw[2 * n + 8] = NaNWith(0x2AC6, true, false);
         stdv[2 * n + 8] = NaNWith(0x2234, true, false);
         raw[2 * n + 2] = NaNWith(0xD93E, true, false);
         raw[3 * n + 1] = NaNWith(0xB7A2, true, false);
         raw[3 * n + 7] = NaNWith(0x0F01, true, true);
       }},
      {"NaN payloads with l = 1", 1, 3, 9, 1, 1, 0, 40.0, 0, 0.0, 0, 1.0, 9,
       [](auto& raw, auto&, auto&, auto& stdv, std::size_t n) {
         raw[0 * n + 4] = NaNWith(0xAAAA, true, false);
         stdv[0 * n + 4] = NaNWith(0xBBBB, true, false);
         stdv[1 * n + 2] = NaNWith(0xCCCC, true, true);
         stdv[1 * n + 5] = NaNWith(0xDDDD, true, false);
       }},
      // Infinities in the observations, the weights and the standard table.
      {"infinities", 1, 5, 9, 1, 2, 0, 40.0, 0, 0.0, 0, 0.25, 9,
       [](auto& raw, auto& weight, auto& stdwt, auto& stdv, std::size_t n) {
         raw[0 * n + 3] = kInf;
         raw[1 * n + 3] = -kInf;
         raw[1 * n + 4] = kInf;
         weight[2 * n + 5] = kInf;
         stdv[3 * n + 8] = -kInf;
         stdwt[4 * n + 1] = kInf;
         raw[4 * n + 6] = std::numeric_limits<double>::max();
       }},
      {"infinite h", 1, 3, 9, 1, 2, 0, kInf, 0, 0.0, 0, 0.0, 9, nullptr},
      // Tables: shapes no call reads, and the values above on both routes.
      {"tables INT32_MAX x INT32_MAX, horder 5", 2, 4, kMost, kMost, 5, 2, 40.0, 15.0, 0.0, 0.0,
       0.0, 0, nullptr},
      {"tables 2^31-2 x 2^31-1, transposed copies past size_t", 2, 3, kMost - 1, kMost, 2, 2, 40.0,
       15.0, 0.0, 0.0, 0.0, 0, nullptr},
      {"tables 2^20 x 2^21, transposed copies refused", 2, 3, 1 << 20, 1 << 21, 2, 2, 40.0, 15.0,
       0.0, 0.0, 0.0, 0, nullptr},
      {"tables, horder INT32_MAX", 2, 3, 7, 7, kMost, 2, 40.0, 15.0, 0.0, 0.0, 0.0, 49, nullptr},
      {"tables, vorder INT32_MIN", 2, 3, 7, 7, 2, kLeast, 40.0, 15.0, 0.0, 0.0, 0.0, 49, nullptr},
      {"tables, row INT32_MIN, transposed", 2, 3, kLeast, 7, 2, 2, 40.0, 15.0, 0.0, 0.0, 0.0, 0,
       nullptr},
      {"tables, subnormal h, negative rates", 2, 3, 6, 8, 2, 2, kTiny, kTiny, -0.527, -0.5, 0.0, 48,
       SignedZeros},
      {"tables, NaN payloads and infinities", 2, 4, 7, 6, 2, 2, 40.0, 15.0, 0.0, 0.0, 0.5, 42,
       [](auto& raw, auto& weight, auto&, auto& stdv, std::size_t n) {
         raw[0 * n + 4] = NaNWith(0x1111, true, false);
         stdv[0 * n + 4] = NaNWith(0x2222, true, true);
         raw[1 * n + 3] = kInf;
         raw[2 * n + 9] = NaNWith(0x3333, false, false);
         weight[3 * n + 1] = NaNWith(0x4444, true, false);
       }},
      {"wide tables, NaN payloads", 2, 3, 5, 9, 2, 2, 40.0, 15.0, 0.2, 0.1, 0.0, 45,
       [](auto& raw, auto&, auto&, auto&, std::size_t n) {
         raw[0 * n + 4] = NaNWith(0x1111, true, false);
         raw[0 * n + 30] = NaNWith(0x2222, true, true);
         raw[2 * n + 0] = -kInf;
       }},
  };
  for (const Corner& c : corners) ExpectBatchEqualsSingles(c);
}

// ---------------------------------------------------------------------------------------------
// Problems that share their matrix

// The substitutions of one factor for kG*kN right-hand sides in the lanes of band_lanes_rhs.h,
// tile by tile, against the literal solve of each right-hand side alone: every double of x. The
// factor is the library's (band_narrow.h's, itself held to the literal factor); right-hand sides
// from `distinct` on repeat the first one and its storage, as a batch fills its last vectors, and
// some carry NaNs of distinct payloads, infinities and signed zeros.
template <int kN, int kG, int W>
void ExpectSharedLanesSameBits(std::int64_t n, int distinct, unsigned seed) {
  SCOPED_TRACE(testing::Message() << kN << " lanes x " << kG << ", W = " << W << ", n = " << n
                                  << ", " << distinct << " right-hand sides");
  kvtest::Rng rng{seed};
  std::vector<double> A(n * W, 0.0);
  for (std::int64_t i = 0; i < n; ++i) {
    A[i * W] = 2.0 * W + rng.Next();
    for (int p = 1; p < W && i + p < n; ++p) A[i * W + p] = rng.Next() - 0.5;
  }
  std::vector<double> L = A;
  const int factored =
      kervel::band_narrow::Factor<W, false>(W, n, L.data(), L.data(), nullptr, nullptr);
  ASSERT_EQ(factored, 0);
  std::int64_t failed_row = -1;
  std::vector<double> Lref(n * W, NAN);
  ASSERT_EQ(kvtest::LiteralBandChol(W, n, Lref.data(), A.data(), &failed_row), 0);
  constexpr int kS = kN * kG;
  std::vector<std::vector<double>> b(distinct, std::vector<double>(n)), x(distinct);
  for (int s = 0; s < distinct; ++s) {
    for (double& v : b[s]) v = 10.0 * rng.Next() - 5.0;
    if (s % 3 == 1) b[s][(s * 7) % n] = NaNWith(0x100u + s, true, s % 2 == 0);
    if (s % 4 == 2) b[s][n - 1] = s % 8 == 2 ? kInf : -kInf;
    if (s % 5 == 3) b[s][0] = -0.0;
  }
  for (int s = 0; s < distinct; ++s) x[s].assign(n, kGradFill);
  double* xs[kS];
  for (int s = 0; s < kS; ++s) xs[s] = x[s < distinct ? s : 0].data();
  typedef typename kervel::Vec<kN>::Lanes Lanes;
  const double* bs[kS];
  for (int s = 0; s < kS; ++s) bs[s] = b[s < distinct ? s : 0].data();
  auto rhs = [&](std::int64_t c0, int rows, Lanes(*tile)[kG]) {
    kervel::band_lanes::LoadTile<kN, kG>(tile, bs, c0, rows);
  };
  kervel::band_lanes::SolveShared<kN, kG, W>(n, L.data(), xs, rhs);
  for (int s = 0; s < distinct; ++s) {
    std::vector<double> want(n), y(n);
    kvtest::LiteralBandBackSub(W, n, want.data(), b[s].data(), Lref.data(), y.data());
    EXPECT_TRUE(kvtest::SameBitsOrNaN(x[s], want)) << "right-hand side " << s;
  }
}

template <int kN, int kG>
void ExpectSharedLanes() {
  auto widths = [](auto w) {
    constexpr int W = decltype(w)::value;
    for (std::int64_t n :
         {std::int64_t{W}, std::int64_t{W + 1}, std::int64_t{2 * W + 1}, std::int64_t{57}})
      for (int distinct : {1, kN * kG / 2 + 1, kN * kG})
        ExpectSharedLanesSameBits<kN, kG, W>(n, distinct, 7u * W + distinct);
  };
  widths(std::integral_constant<int, 2>());
  widths(std::integral_constant<int, 3>());
  widths(std::integral_constant<int, 4>());
  widths(std::integral_constant<int, 5>());
}

#if defined(KERVEL_HAVE_AVX2)
KERVEL_TARGET_AVX2 void ExpectSharedLanesAvx2() {
  ExpectSharedLanes<4, 1>();
  ExpectSharedLanes<4, 4>();
  ExpectSharedLanes<8, 2>();
}
#endif

// Two, four and eight lanes (the baseline's, AVX2's and AVX-512's), one to four vectors at once:
// each right-hand side's doubles are its own solve's, whichever run beside it.
TEST(Batch, SharedFactorLanesGiveEachRightHandSideItsOwnSolve) {
  ExpectSharedLanes<2, 1>();
  ExpectSharedLanes<2, 4>();
  ExpectSharedLanes<4, 2>();
  ExpectSharedLanes<8, 2>();
#if defined(KERVEL_HAVE_AVX2)
  if (kervel::VecPathRuns(kervel::VecPath::kAvx2)) ExpectSharedLanesAvx2();
#endif
}

// A batch of vectors described by the weight row of each problem (and its row of standard
// weights): problems with the same row have bitwise the same weights.
struct SharedCase {
  const char* name;
  int order, n;
  double l, rate;
  std::vector<int> rows, std_rows;  // per problem
  // Spoils the arrays of the problems (count of n values each) after they are filled.
  std::function<void(std::vector<double>& raw, std::vector<double>& weight,
                     std::vector<double>& stdwt, std::vector<double>& stdv, std::size_t n)>
      spoil;
};

// Every problem of the batch against its single call on each path's lanes at every heap offset
// and through the entry point: status, grad and stat byte for byte, the result, and the heap
// requests, which are the single calls' in the same order.
void ExpectSharedBatchEqualsSingles(const SharedCase& c) {
  SCOPED_TRACE(testing::Message() << c.name << ", order " << c.order << ", n " << c.n << ", l "
                                  << c.l);
  const std::size_t n = static_cast<std::size_t>(c.n), count = c.rows.size();
  ASSERT_EQ(c.std_rows.size(), count);
  std::vector<double> raw(n * count), weight(n * count), stdwt(n * count), stdv(n * count);
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(k * n + i);
      const std::size_t r = static_cast<std::size_t>(c.rows[k]);
      const std::size_t q = static_cast<std::size_t>(c.std_rows[k]);
      raw[k * n + i] = std::sin(0.37 * x) * 10.0 + 0.1 * static_cast<double>(r);
      weight[k * n + i] =
          1.0 + static_cast<double>((i * (r + 3)) % 7) + 0.25 * static_cast<double>(r);
      stdwt[k * n + i] = 0.5 + static_cast<double>((i + q) % 3 + q);
      stdv[k * n + i] = std::cos(0.11 * x);
    }
  if (c.spoil) c.spoil(raw, weight, stdwt, stdv, n);
  const double* sw = c.l != 0.0 ? stdwt.data() : nullptr;
  const double* sv = c.l != 0.0 ? stdv.data() : nullptr;

  std::vector<Slices> single;
  std::vector<std::size_t> single_requests;
  int failed = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<double> grad(n, kGradFill), stat(5, kStatFill);
    char msg[KVSM1_MSG_SIZE];
    kvtest::HeapReset();
    const std::size_t at = k * n;
    const std::int32_t status =
        KVSM1(c.n, c.order, 40.0, c.rate, c.l, raw.data() + at, weight.data() + at, grad.data(),
              stat.data(), sw ? sw + at : nullptr, sv ? sv + at : nullptr, msg);
    const std::vector<std::size_t>& sizes = kvtest::HeapRequestSizes();
    single_requests.insert(single_requests.end(), sizes.begin(), sizes.end());
    single.push_back({Bytes(grad.data(), n), Bytes(stat.data(), 5), status});
    failed += status != 0;
  }

  auto check = [&](auto run) {
    std::vector<double> grad(n * count + 1, kGradFill), stat(5 * count + 1, kStatFill);
    std::vector<std::int32_t> status(count + 1, kStatusFill);
    kvtest::HeapReset();
    const int result = run(grad.data(), stat.data(), status.data());
    kvtest::HeapPlaceAt(0);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    EXPECT_EQ(kvtest::HeapRequestSizes(), single_requests);
    EXPECT_EQ(result, failed);
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      const Slices got{Bytes(grad.data() + k * n, n), Bytes(stat.data() + 5 * k, 5), status[k]};
      EXPECT_EQ(got, single[k]);
    }
    EXPECT_EQ(grad[n * count], kGradFill);
    EXPECT_EQ(stat[5 * count], kStatFill);
    EXPECT_EQ(status[count], kStatusFill);
  };
  const std::int32_t total = static_cast<std::int32_t>(count);
  check([&](double* grad, double* stat, std::int32_t* status) {
    return KVSM1N(total, c.n, c.order, 40.0, c.rate, c.l, raw.data(), weight.data(), grad, stat, sw,
                  sv, status);
  });
  // With one weight row for all, KVSM1NW takes it once.
  bool one_row = true;
  for (std::size_t k = 1; k < count; ++k)
    one_row = one_row && std::memcmp(weight.data(), weight.data() + k * n, n * sizeof(double)) == 0;
  if (one_row) {
    SCOPED_TRACE("KVSM1NW");
    const std::vector<double> row(weight.begin(), weight.begin() + n);
    check([&](double* grad, double* stat, std::int32_t* status) {
      return KVSM1NW(total, c.n, c.order, 40.0, c.rate, c.l, raw.data(), row.data(), grad, stat, sw,
                     sv, status);
    });
  }
  for (kervel::VecPath path : kvtest::VecPaths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(testing::Message() << kvtest::VecPathName(path) << ", offset " << offset);
      check([&](double* grad, double* stat, std::int32_t* status) {
        kvtest::HeapPlaceAt(offset);
        return kervel::Smooth1DManyOn(path, total, c.n, c.order, 40.0, c.rate, c.l, raw.data(),
                                      weight.data(), c.n, grad, stat, sw, sv, status);
      });
    }
}

// Runs of problems with one weight row, and with l != 0 one row of standard weights, share one
// factor: long runs that fill the vectors of a substitution several times over and leave the
// last partly empty, runs of two, runs between problems of their own, equal weights whose
// standard weights differ (no run when l != 0), and weights that differ only in the sign of a
// zero. Every problem must still give its single call's bits, its NaNs (one in the observations,
// two meeting in the right-hand side, NaN statistics) and its failures (a negative weight, no
// weight at all, a NaN weight) included.
TEST(Batch, ProblemsThatShareTheirWeightsGiveEachProblemsSingleCall) {
  std::vector<int> long_run(37, 0), alternating, mixed = {0, 0, 1, 2, 2, 2, 3, 4, 4, 5, 5, 5, 5, 6};
  for (int k = 0; k < 11; ++k) alternating.push_back(k % 2);
  std::vector<int> stepped;  // the same weights, standard weights changing every third problem
  for (int k = 0; k < 37; ++k) stepped.push_back(k / 3);
  auto signed_zero = [](auto&, auto& weight, auto&, auto&, std::size_t n) {
    for (std::size_t k = 0; k < weight.size() / n; ++k) weight[k * n + 1] = k % 3 == 1 ? -0.0 : 0.0;
  };
  auto nan_values = [](auto& raw, auto&, auto&, auto& stdv, std::size_t n) {
    raw[2 * n + 1] = NaNWith(0x1234, true, false);     // spreads through one problem
    raw[3 * n + n / 2] = NaNWith(0x5678, true, true);  // and another
    stdv[3 * n + n - 1] = NaNWith(0x9ABC, false, false);
    raw[5 * n + 2] = NaNWith(0x1111, true, false);  // with l != 0: two NaNs in
    stdv[5 * n + 2] = NaNWith(0x2222, true, true);  // one row of the right-hand side
    raw[7 * n] = kInf;
  };
  auto bad_weights = [](auto&, auto& weight, auto&, auto&, std::size_t n) {
    // The mixed rows 2 (problems 3..5) negative at one place, 4 (7..8) all zero, 5 (9..12) NaN.
    for (std::size_t k = 3; k <= 5; ++k) weight[k * n + n - 2] = -1.0;
    for (std::size_t k = 7; k <= 8; ++k)
      for (std::size_t i = 0; i < n; ++i) weight[k * n + i] = 0.0;
    for (std::size_t k = 9; k <= 12; ++k) weight[k * n + 1] = std::nan("");
  };
  for (int order = 1; order <= 4; ++order)
    for (int n : {2 * order + 1, 4 * order + 3, 61})
      for (double l : {0.0, 0.35}) {
        const double rate = order % 2 == 0 ? 0.8 : 0.0;
        const std::vector<SharedCase> cases = {
            {"one long run", order, n, l, rate, long_run, long_run, nullptr},
            {"runs of two and of one", order, n, l, rate, alternating, alternating, nullptr},
            {"runs among problems of their own", order, n, l, rate, mixed, mixed, nullptr},
            {"standard weights change within a run", order, n, l, rate, long_run, stepped, nullptr},
            {"zeros of either sign", order, n, l, rate, long_run, long_run, signed_zero},
            {"NaNs and infinities", order, n, l, rate, long_run, long_run, nan_values},
            {"failing runs", order, n, l, rate, mixed, mixed, bad_weights},
        };
        for (const SharedCase& c : cases) ExpectSharedBatchEqualsSingles(c);
      }
}

// Refusing each heap request of a batch whose problems share their weights fails exactly the
// problem that made it, with the status of the same refusal in its single call: the first
// problem's right-hand side refused hands the factor to the next one, and so on.
TEST(Batch, ARefusedRequestFailsOnlyItsProblemWhenTheWeightsAreShared) {
  for (double l : {0.0, 0.4}) {
    SCOPED_TRACE(testing::Message() << "l = " << l);
    Batch b = MakeBatch(6, 23, 1, 2, 0, l);
    for (int k = 1; k < b.count; ++k)
      for (int i = 0; i < 23; ++i) {
        b.weight[k * 23 + i] = b.weight[i];
        b.stdwt[k * 23 + i] = b.stdwt[i];
      }
    kvtest::HeapReset();
    ASSERT_EQ(RunSingle(b, 0).status, 0);
    const int per_problem = kvtest::HeapRequests();
    for (int fail_at = 1; fail_at <= b.count * per_problem; ++fail_at) {
      SCOPED_TRACE(fail_at);
      const int victim = (fail_at - 1) / per_problem;
      kvtest::HeapReset((fail_at - 1) % per_problem + 1);
      const Slices refused = RunSingle(b, victim);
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

// A batch of tables described, as SharedCase does for vectors, by the weight table of each
// problem (and its table of standard weights): problems with the same number have bitwise the
// same weights.
struct SharedTablesCase {
  const char* name;
  int row, col, horder, vorder;
  double l;
  std::vector<int> tables, std_tables;  // per problem
  std::function<void(std::vector<double>& raw, std::vector<double>& weight,
                     std::vector<double>& stdwt, std::vector<double>& stdv, std::size_t cells)>
      spoil;
};

// Every table of the batch against its single KVSM2 call, through KVSM2N and on each path at
// every heap offset: status, grad and stat byte for byte, the result, and the heap requests,
// which are the single calls' in the same order, every block released.
void ExpectSharedTablesEqualSingles(const SharedTablesCase& c) {
  SCOPED_TRACE(testing::Message() << c.name << ", " << c.row << " x " << c.col << ", orders "
                                  << c.horder << ", " << c.vorder << ", l " << c.l);
  const std::size_t cells = static_cast<std::size_t>(c.row) * c.col, count = c.tables.size();
  ASSERT_EQ(c.std_tables.size(), count);
  std::vector<double> raw(cells * count), weight(cells * count), stdwt(cells * count),
      stdv(cells * count);
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t i = 0; i < cells; ++i) {
      const double x = static_cast<double>(k * cells + i);
      const std::size_t t = static_cast<std::size_t>(c.tables[k]);
      const std::size_t q = static_cast<std::size_t>(c.std_tables[k]);
      raw[k * cells + i] = std::sin(0.29 * x) * 10.0 + 0.01 * x;
      weight[k * cells + i] =
          1.0 + static_cast<double>((i * (t + 3)) % 7) + 0.25 * static_cast<double>(t);
      stdwt[k * cells + i] = 0.5 + static_cast<double>((i + q) % 3 + q);
      stdv[k * cells + i] = std::cos(0.13 * x) * 10.0;
    }
  if (c.spoil) c.spoil(raw, weight, stdwt, stdv, cells);
  const double* sw = c.l != 0.0 ? stdwt.data() : nullptr;
  const double* sv = c.l != 0.0 ? stdv.data() : nullptr;
  constexpr double h = 40.0, v = 15.0, hrate = 0.3, vrate = -0.2;

  std::vector<Slices> single;
  std::vector<std::size_t> single_requests;
  int failed = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<double> grad(cells, kGradFill), stat(5, kStatFill);
    char msg[KVSM2_MSG_SIZE];
    kvtest::HeapReset();
    const std::size_t at = k * cells;
    const std::int32_t status = KVSM2(c.row, c.col, c.horder, c.vorder, h, v, hrate, vrate, c.l,
                                      raw.data() + at, weight.data() + at, grad.data(), stat.data(),
                                      sw ? sw + at : nullptr, sv ? sv + at : nullptr, msg);
    const std::vector<std::size_t>& sizes = kvtest::HeapRequestSizes();
    single_requests.insert(single_requests.end(), sizes.begin(), sizes.end());
    single.push_back({Bytes(grad.data(), cells), Bytes(stat.data(), 5), status});
    failed += status != 0;
  }
  EXPECT_LT(failed, static_cast<int>(count));  // some tables are graduated

  auto check = [&](auto run) {
    std::vector<double> grad(cells * count + 1, kGradFill), stat(5 * count + 1, kStatFill);
    std::vector<std::int32_t> status(count + 1, kStatusFill);
    kvtest::HeapReset();
    const int result = run(grad.data(), stat.data(), status.data());
    kvtest::HeapPlaceAt(0);
    EXPECT_EQ(kvtest::HeapOutstanding(), 0);
    EXPECT_EQ(kvtest::HeapRequestSizes(), single_requests);
    EXPECT_EQ(result, failed);
    for (std::size_t k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      const Slices got{Bytes(grad.data() + k * cells, cells), Bytes(stat.data() + 5 * k, 5),
                       status[k]};
      EXPECT_EQ(got, single[k]);
    }
    EXPECT_EQ(grad[cells * count], kGradFill);
    EXPECT_EQ(stat[5 * count], kStatFill);
    EXPECT_EQ(status[count], kStatusFill);
  };
  const std::int32_t total = static_cast<std::int32_t>(count);
  check([&](double* grad, double* stat, std::int32_t* status) {
    return KVSM2N(total, c.row, c.col, c.horder, c.vorder, h, v, hrate, vrate, c.l, raw.data(),
                  weight.data(), grad, stat, sw, sv, status);
  });
  for (kervel::VecPath path : kvtest::VecPaths())
    for (std::size_t offset : kvtest::TestedHeapOffsets()) {
      SCOPED_TRACE(testing::Message() << kvtest::VecPathName(path) << ", offset " << offset);
      check([&](double* grad, double* stat, std::int32_t* status) {
        kvtest::HeapPlaceAt(offset);
        return kervel::Smooth2DMany(path, total, c.row, c.col, c.horder, c.vorder, h, v, hrate,
                                    vrate, c.l, raw.data(), weight.data(), grad, stat, sw, sv,
                                    status);
      });
    }
}

// Runs of tables with one weight table (and with l != 0 one table of standard weights) share
// one factor, substituted side by side, on both routes and for the narrowest bands (width 4 and
// 5, the narrow factorisation) as for wide ones: long runs that fill the substitution several
// times over and leave the last partly empty, runs of two, a run broken by a table whose weights
// differ in one place, or only in the sign of a zero, standard weights that change within a run,
// a NaN weight (the run's factorisation fails for all), a table that fails in the middle of a
// run (a negative weight of its own), and NaNs of distinct payloads and infinities in the
// observations, the standard values and the weights. Every table must give its single call's
// bits.
TEST(Batch, TablesThatShareTheirWeightsGiveEachTablesSingleCall) {
  std::vector<int> long_run(37, 0), alternating, mixed = {0, 0, 1, 2, 2, 2, 3, 4, 4, 5, 5, 5, 5, 6};
  for (int k = 0; k < 7; ++k) alternating.push_back(k % 2);
  std::vector<int> stepped;  // the same weights, standard weights changing every third table
  for (int k = 0; k < 19; ++k) stepped.push_back(k / 3);
  const std::vector<int> short_run(19, 0);
  auto broken = [](auto&, auto& weight, auto&, auto&, std::size_t n) {
    weight[6 * n + n / 3] += 0.5;  // table 6 alone: the run of 0..5 and that of 7.. around it
    weight[11 * n + 1] = 0.0;      // and tables 11 and 12 differ in the sign of a zero
    weight[12 * n + 1] = -0.0;
  };
  auto nan_weight = [](auto&, auto& weight, auto&, auto&, std::size_t n) {
    for (std::size_t k = 3; k <= 9; ++k) weight[k * n + n - 1] = std::nan("");
  };
  auto failing_middle = [](auto&, auto& weight, auto&, auto&, std::size_t n) {
    weight[8 * n + 2] = -1.0;  // rejected, between two parts of one run
  };
  auto nan_values = [](auto& raw, auto& weight, auto&, auto& stdv, std::size_t n) {
    raw[2 * n + 1] = NaNWith(0x1234, true, false);
    raw[3 * n + n / 2] = NaNWith(0x5678, true, true);
    stdv[3 * n + n - 1] = NaNWith(0x9ABC, false, false);
    raw[5 * n + 2] = NaNWith(0x1111, true, false);  // with l != 0: two NaNs in
    stdv[5 * n + 2] = NaNWith(0x2222, true, true);  // one row of the right-hand side
    raw[7 * n] = kInf;
    raw[8 * n + 4] = -kInf;
    for (std::size_t k = 0; k < weight.size() / n; ++k) weight[k * n + 5] = kInf;
  };
  struct Shape {
    int row, col, horder, vorder;
  };
  const Shape shapes[] = {
      {9, 7, 2, 3},    // direct, width 22
      {6, 11, 3, 2},   // transposed, width 19
      {9, 3, 1, 1},    // direct, width 4: the narrow factorisation
      {4, 9, 1, 1},    // transposed, width 5
      {12, 12, 2, 2},  // a tie goes direct, width 25
  };
  for (const Shape& sh : shapes)
    for (double l : {0.0, 0.35}) {
      const int r = sh.row, c = sh.col, ho = sh.horder, vo = sh.vorder;
      const std::vector<SharedTablesCase> cases = {
          {"one long run", r, c, ho, vo, l, long_run, long_run, nullptr},
          {"runs of two and of one", r, c, ho, vo, l, alternating, alternating, nullptr},
          {"runs among tables of their own", r, c, ho, vo, l, mixed, mixed, nullptr},
          {"standard weights change within a run", r, c, ho, vo, l, short_run, stepped, nullptr},
          {"a run broken by one weight", r, c, ho, vo, l, short_run, short_run, broken},
          {"a NaN weight", r, c, ho, vo, l, short_run, short_run, nan_weight},
          {"a table failing in the middle", r, c, ho, vo, l, short_run, short_run, failing_middle},
          {"NaNs and infinities", r, c, ho, vo, l, short_run, short_run, nan_values},
      };
      for (const SharedTablesCase& one : cases) ExpectSharedTablesEqualSingles(one);
    }
}

// A band too wide for the stack of the most vectors at once is substituted in fewer (width 261),
// and transposed tables too large for their copies to wait for a substitution side by side are
// substituted one at a time: the same bits.
TEST(Batch, WideBandsAndLargeTablesGiveEachTablesSingleCall) {
  const std::vector<int> run(3, 0);
  ExpectSharedTablesEqualSingles({"a band of width 261", 66, 65, 2, 4, 0.0, run, run, nullptr});
  ExpectSharedTablesEqualSingles(
      {"a transposed table of 66000 values", 3, 22000, 1, 1, 0.4, run, run, nullptr});
}

// Refusing each heap request of a batch of tables that share their weights fails exactly the
// table that made it, with the status of the same refusal in its single call, on both routes:
// a refusal in the table that would form the factor hands that task to the next one.
TEST(Batch, ARefusedRequestFailsOnlyItsTableWhenTheWeightsAreShared) {
  for (const Batch& base : {MakeBatch(5, 8, 6, 2, 2, 0.0), MakeBatch(5, 8, 6, 2, 2, 0.4),
                            MakeBatch(5, 5, 9, 2, 2, 0.0), MakeBatch(5, 5, 9, 2, 2, 0.6)}) {
    Batch b = base;
    SCOPED_TRACE(testing::Message() << b.row << " x " << b.col << ", l = " << b.l);
    const std::size_t cells = Cells(b);
    for (std::size_t k = 1; k < static_cast<std::size_t>(b.count); ++k)
      for (std::size_t i = 0; i < cells; ++i) {
        b.weight[k * cells + i] = b.weight[i];
        b.stdwt[k * cells + i] = b.stdwt[i];
      }
    kvtest::HeapReset();
    ASSERT_EQ(RunSingle(b, 0).status, 0);
    const int per_problem = kvtest::HeapRequests();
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

}  // namespace
