// Many short vectors at once: KVSM1N on a batch of series against a loop of KVSM1 on the same
// series, and the batch on the baseline's two lanes, each run on the same data.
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
                               s.weight.data(), s.grad.data(), s.stat.data(), nullptr, nullptr,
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
  }
}

}  // namespace kvbench
