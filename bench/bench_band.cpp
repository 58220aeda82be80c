// The band solver alone on graduation bands: BandSolv, the plain row-by-row solver, and dpbsv
// on a copy of the same band (LAPACK factors in place; BandSolv leaves the band intact).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "band/band.h"
#include "bench.h"
#include "graduation/penalty.h"
#include "literal_band.h"
#include "platform/cpu.h"

namespace kvbench {
namespace {

// Builds a penalised band system once per benchmark, before the timed loop, and times its solution
// by BandSolv, by the literal solver and by dpbsv. Place k of row i in A couples unknowns i and i
// + k, so place 0 is the diagonal; b is the right-hand side. Fixed seeds give the runners equal
// systems for equal shapes, and Counters rates them by one operation count, so their flop rates
// compare as their speeds do. RegisterBand passes on shapes only; the system itself is made when a
// benchmark runs.
struct Problem {
  std::int64_t w, n;
  std::vector<double> A, b;
};

// The band of a rows x cols table with penalties of the order in both directions
// (w = cols*order + 1); rows = 1 gives the one-dimensional band of the order.
Problem TableProblem(std::int64_t rows, std::int64_t cols, int order) {
  // The vertical penalty reaches order rows down, cols*order unknowns away, and the diagonal takes
  // one more place: 6 x 6 with order 2 gives w = 13 and n = 36.
  const std::int64_t w = rows == 1 ? order + 1 : cols * order + 1, n = rows * cols;
  Problem p{w, n, std::vector<double>(n * w, 0.0), Uniform(n, 1.0, 2.0, 7)};
  const std::vector<double> weight = Uniform(n, 1.0, 10.0, 8);
  std::vector<double> ph(cols * (order + 1), 0.0), pv(rows * (order + 1), 0.0);
  double block[kervel::kPenaltyBlockSize];
  // PenBlock has filled block before PenBand starts, as its result is an argument of that call.
  // The vertical penalty then reuses block, once ph is finished.
  kervel::PenBand(order, kervel::PenBlock(order, cols, 100.0, 0.0, block), order + 1, cols,
                  order + 1, block, ph.data());
  if (rows > 1)
    kervel::PenBand(order, kervel::PenBlock(order, rows, 100.0, 0.0, block), order + 1, rows,
                    order + 1, block, pv.data());
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t r = i / cols, c = i % cols;
    // Stops at the end of the table row, because the next unknown is the first cell of the row
    // below and no horizontal neighbour. With cols = 6, c = 5 takes k = 0 only.
    for (int k = 0; k <= order && c + k < cols; ++k) p.A[i * w + k] += ph[c * (order + 1) + k];
    // The cell t rows down is t*cols unknowns on. At t = 0 this is the diagonal, which already
    // holds the horizontal part, so the values are added.
    if (rows > 1)
      for (int t = 0; t <= order && r + t < rows; ++t)
        p.A[i * w + t * cols] += pv[r * (order + 1) + t];
    p.A[i * w] += weight[i];
  }
  return p;
}

void Counters(benchmark::State& state, const Problem& p) {
  state.counters["flop/s"] =
      benchmark::Counter(BandFlops(p.w, p.n), benchmark::Counter::kIsIterationInvariantRate);
}

// BandSolv on the path that it chooses itself (path < 0), or BandSolvOn on the path given.
void Fast(benchmark::State& state, std::int64_t rows, std::int64_t cols, int order, int path) {
  const Problem p = TableProblem(rows, cols, order);
  const kervel::VecPath vp = static_cast<kervel::VecPath>(path < 0 ? 0 : path);
  if (path >= 0 && !kervel::VecPathRuns(vp)) {
    state.SkipWithError("the processor lacks the path");
    return;
  }
  std::vector<double> x(p.n);
  for (auto _ : state) {
    const int status = path < 0
                           ? kervel::BandSolv(p.w, p.n, x.data(), p.b.data(), p.A.data())
                           : kervel::BandSolvOn(vp, p.w, p.n, x.data(), p.b.data(), p.A.data());
    if (status != 0) state.SkipWithError("BandSolv failed");
    benchmark::DoNotOptimize(x.data());
  }
  Counters(state, p);
}

void Literal(benchmark::State& state, std::int64_t rows, std::int64_t cols, int order) {
  const Problem p = TableProblem(rows, cols, order);
  std::vector<double> x(p.n);
  for (auto _ : state) {
    // The factor and the scratch vector are obtained and released inside the timed loop, so the
    // cost of memory counts here too.
    double* L = static_cast<double*>(std::malloc(static_cast<std::size_t>(p.n * p.w) * 8));
    double* y = static_cast<double*>(std::malloc(static_cast<std::size_t>(p.n) * 8));
    std::int64_t failed = 0;
    if (kvtest::LiteralBandChol(p.w, p.n, L, p.A.data(), &failed) != 0)
      state.SkipWithError("failed");
    kvtest::LiteralBandBackSub(p.w, p.n, x.data(), p.b.data(), L, y);
    std::free(y);
    std::free(L);
    benchmark::DoNotOptimize(x.data());
  }
  Counters(state, p);
}

void WithLapack(benchmark::State& state, const Lapack* lib, std::int64_t rows, std::int64_t cols,
                int order) {
  const Problem p = TableProblem(rows, cols, order);
  std::vector<double> x(p.n);
  for (auto _ : state) {
    // dpbsv overwrites the band with its factor and x with the solution, so both are copied afresh
    // in each iteration and the copying is timed.
    double* ab = static_cast<double*>(std::malloc(static_cast<std::size_t>(p.n * p.w) * 8));
    std::memcpy(ab, p.A.data(), static_cast<std::size_t>(p.n * p.w) * 8);
    std::memcpy(x.data(), p.b.data(), static_cast<std::size_t>(p.n) * 8);
    // ldab equals w, so row i of A reads as column i of LAPACK's lower band storage without
    // rearrangement: w = 13 gives kd = 12 and ldab = 13.
    const int n = static_cast<int>(p.n), kd = static_cast<int>(p.w - 1), ldab = kd + 1, one = 1;
    int info = 0;
    lib->dpbsv("L", &n, &kd, &one, ab, &ldab, x.data(), &n, &info, 1);
    if (info != 0) state.SkipWithError("dpbsv failed");
    std::free(ab);
    benchmark::DoNotOptimize(x.data());
  }
  Counters(state, p);
}

}  // namespace

void RegisterBand(const Lapack* libs, int count, bool smoke) {
  struct Shape {
    std::int64_t rows, cols;
    int order;
  };
  const std::vector<Shape> shapes =
      smoke ? std::vector<Shape>{{1, 100, 2}, {6, 6, 2}}
            : std::vector<Shape>{{1, 1000000, 1}, {1, 1000000, 2}, {1, 1000000, 3},
                                 {1, 1000000, 4}, {50, 50, 2},     {100, 100, 2},
                                 {100, 100, 3},   {200, 200, 2},   {200, 200, 3}};
  for (Shape s : shapes) {
    // Repeats the width formula of TableProblem for the name; the two must change together.
    const std::int64_t w = s.rows == 1 ? s.order + 1 : s.cols * s.order + 1;
    const std::string base =
        "BandSolv/n=" + std::to_string(s.rows * s.cols) + "/w=" + std::to_string(w) + "/";
    auto reg = [&](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) b->Iterations(1);
    };
    reg(benchmark::RegisterBenchmark((base + "kervel").c_str(), Fast, s.rows, s.cols, s.order, -1));
    reg(benchmark::RegisterBenchmark((base + "kervel-base").c_str(), Fast, s.rows, s.cols, s.order,
                                     0));
    // Where the AVX-512 path is the one chosen, the AVX2 path beside it.
    if (kervel::VecPathRuns(kervel::VecPath::kAvx512))
      reg(benchmark::RegisterBenchmark((base + "kervel-avx2").c_str(), Fast, s.rows, s.cols,
                                       s.order, static_cast<int>(kervel::VecPath::kAvx2)));
    reg(benchmark::RegisterBenchmark((base + "literal").c_str(), Literal, s.rows, s.cols, s.order));
    // The benchmarks keep the address of libs[i] and run after this function returns, so the array
    // must outlive them.
    for (int i = 0; i < count; ++i)
      reg(benchmark::RegisterBenchmark((base + libs[i].name).c_str(), WithLapack, &libs[i], s.rows,
                                       s.cols, s.order));
  }
}

}  // namespace kvbench
