// Many short vectors at once: KVSM1N on a batch of series against a loop of KVSM1 on the same
// series, and the batch on the baseline's two lanes, each run on the same data; then series that
// share one weight row, through KVSM1N (the row repeated, the library finding the rows equal) and
// KVSM1NW (the row once), on the widest lanes and on the baseline's; and KVSM2N on tables of
// their own weights and on tables that share one weight table, on both routes.
#include <benchmark/benchmark.h>

#include <string>

#include "bench.h"
#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/cpu.h"

namespace kvbench {
namespace {

struct Series {
  std::int32_t count, n;
  std::vector<double> raw, weight, grad, stat;
  std::vector<std::int32_t> status;
};

Series MakeSeries(std::int32_t count, std::int32_t n) {
  const std::int64_t cells = static_cast<std::int64_t>(count) * n;
  return {count,
          n,
          Uniform(cells, 0.0, 1.0, 5),
          Uniform(cells, 0.5, 2.0, 6),
          std::vector<double>(cells),
          std::vector<double>(5 * static_cast<std::size_t>(count)),
          std::vector<std::int32_t>(count)};
}

constexpr double kH = 50.0;

void Batch(benchmark::State& state, std::int32_t count, std::int32_t n) {
  Series s = MakeSeries(count, n);
  for (auto _ : state) {
    if (KVSM1N(count, n, 2, kH, 0.0, 0.0, s.raw.data(), s.weight.data(), s.grad.data(),
               s.stat.data(), nullptr, nullptr, s.status.data()) != 0)
      state.SkipWithError("KVSM1N failed");
    benchmark::DoNotOptimize(s.grad.data());
  }
}

void BaselineLanes(benchmark::State& state, std::int32_t count, std::int32_t n) {
  Series s = MakeSeries(count, n);
  for (auto _ : state) {
    if (kervel::Smooth1DManyOn(kervel::VecPath::kBase, count, n, 2, kH, 0.0, 0.0, s.raw.data(),
                               s.weight.data(), n, s.grad.data(), s.stat.data(), nullptr, nullptr,
                               s.status.data()) != 0)
      state.SkipWithError("batch failed");
    benchmark::DoNotOptimize(s.grad.data());
  }
}

void SingleCalls(benchmark::State& state, std::int32_t count, std::int32_t n) {
  Series s = MakeSeries(count, n);
  char msg[KVSM1_MSG_SIZE];
  for (auto _ : state) {
    for (std::int32_t k = 0; k < count; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * n;
      if (KVSM1(n, 2, kH, 0.0, 0.0, s.raw.data() + at, s.weight.data() + at, s.grad.data() + at,
                s.stat.data() + 5 * k, nullptr, nullptr, msg) != 0)
        state.SkipWithError("KVSM1 failed");
    }
    benchmark::DoNotOptimize(s.grad.data());
  }
}

// The series of MakeSeries, every one with the first series' weights.
Series SharedSeries(std::int32_t count, std::int32_t n) {
  Series s = MakeSeries(count, n);
  for (std::size_t k = 1; k < static_cast<std::size_t>(count); ++k)
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) s.weight[k * n + i] = s.weight[i];
  return s;
}

// One weight row for all: weight_stride n repeats it through KVSM1N's layout, 0 takes it once
// (KVSM1NW), on the given path.
void SharedWeights(benchmark::State& state, std::int32_t count, std::int32_t n,
                   kervel::VecPath path, std::int64_t weight_stride) {
  Series s = SharedSeries(count, n);
  for (auto _ : state) {
    if (kervel::Smooth1DManyOn(path, count, n, 2, kH, 0.0, 0.0, s.raw.data(), s.weight.data(),
                               weight_stride, s.grad.data(), s.stat.data(), nullptr, nullptr,
                               s.status.data()) != 0)
      state.SkipWithError("batch failed");
    benchmark::DoNotOptimize(s.grad.data());
  }
}

// The entry point KVSM1NW on one weight row.
void OneWeightRow(benchmark::State& state, std::int32_t count, std::int32_t n) {
  Series s = SharedSeries(count, n);
  for (auto _ : state) {
    if (KVSM1NW(count, n, 2, kH, 0.0, 0.0, s.raw.data(), s.weight.data(), s.grad.data(),
                s.stat.data(), nullptr, nullptr, s.status.data()) != 0)
      state.SkipWithError("KVSM1NW failed");
    benchmark::DoNotOptimize(s.grad.data());
  }
}

// count tables of row x col cells for KVSM2N, each with weights of its own or, when shared, every
// one with the first table's weights.
Series MakeTables(std::int32_t count, std::int32_t row, std::int32_t col, bool shared) {
  const std::int32_t cells = row * col;
  return shared ? SharedSeries(count, cells) : MakeSeries(count, cells);
}

// KVSM2N with orders (2, 2) on the tables of MakeTables.
void Tables(benchmark::State& state, std::int32_t count, std::int32_t row, std::int32_t col,
            bool shared) {
  Series s = MakeTables(count, row, col, shared);
  for (auto _ : state) {
    if (KVSM2N(count, row, col, 2, 2, kH, 20.0, 0.0, 0.0, 0.0, s.raw.data(), s.weight.data(),
               s.grad.data(), s.stat.data(), nullptr, nullptr, s.status.data()) != 0)
      state.SkipWithError("KVSM2N failed");
    benchmark::DoNotOptimize(s.grad.data());
  }
}

}  // namespace

void RegisterBatch(bool smoke) {
  const std::int32_t count = smoke ? 8 : 10000;
  for (std::int32_t n :
       smoke ? std::vector<std::int32_t>{20} : std::vector<std::int32_t>{20, 100, 1000}) {
    const std::string base =
        "Batch/KVSM1N/count=" + std::to_string(count) + "/n=" + std::to_string(n) + "/";
    auto reg = [smoke](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) b->Iterations(1);
    };
    reg(benchmark::RegisterBenchmark((base + "kervel").c_str(), Batch, count, n));
    reg(benchmark::RegisterBenchmark((base + "kervel-baseline-lanes").c_str(), BaselineLanes, count,
                                     n));
    reg(benchmark::RegisterBenchmark((base + "single-calls").c_str(), SingleCalls, count, n));
    const std::string shared =
        "Batch/shared-weights/count=" + std::to_string(count) + "/n=" + std::to_string(n) + "/";
    reg(benchmark::RegisterBenchmark((shared + "KVSM1N").c_str(), SharedWeights, count, n,
                                     kervel::LanesVecPath(), std::int64_t{n}));
    reg(benchmark::RegisterBenchmark((shared + "KVSM1NW").c_str(), OneWeightRow, count, n));
    reg(benchmark::RegisterBenchmark((shared + "KVSM1NW-baseline-lanes").c_str(), SharedWeights,
                                     count, n, kervel::VecPath::kBase, std::int64_t{0}));
  }
  // Tables: 20 x 20 on the direct route, 16 x 25 on the transposed one.
  const std::int32_t tables = smoke ? 4 : 1000;
  const std::int32_t shapes[2][2] = {{20, 20}, {16, 25}};
  for (const auto& shape : shapes) {
    const std::string base = "Batch/KVSM2N/count=" + std::to_string(tables) + "/" +
                             std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + "/";
    for (bool shared : {false, true}) {
      benchmark::internal::Benchmark* b =
          benchmark::RegisterBenchmark((base + (shared ? "shared-weights" : "own-weights")).c_str(),
                                       Tables, tables, shape[0], shape[1], shared);
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) b->Iterations(1);
    }
  }
}

}  // namespace kvbench
