// The fixed cost of a call: a ten-value KVSM1 through the entry point, the same graduation
// through the core without the entry point's saving and restoring of the caller's
// floating-point control state, and that saving and restoring alone.
#include <benchmark/benchmark.h>

#include "bench.h"
#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/fp_env.h"

namespace kvbench {
namespace {

constexpr int kN = 10;

void EntryPoint(benchmark::State& state) {
  const std::vector<double> raw = Uniform(kN, 0.0, 1.0, 3), weight = Uniform(kN, 1.0, 2.0, 4);
  double grad[kN], stat[5];
  char msg[KVSM1_MSG_SIZE];
  for (auto _ : state) {
    if (KVSM1(kN, 2, 10.0, 0.0, 0.0, raw.data(), weight.data(), grad, stat, nullptr, nullptr,
              msg) != 0)
      state.SkipWithError("KVSM1 failed");
    benchmark::DoNotOptimize(grad);
  }
}

void Core(benchmark::State& state) {
  const std::vector<double> raw = Uniform(kN, 0.0, 1.0, 3), weight = Uniform(kN, 1.0, 2.0, 4);
  double grad[kN], stat[5];
  for (auto _ : state) {
    if (kervel::Smooth1D(kN, 2, 10.0, 0.0, 0.0, raw.data(), weight.data(), grad, stat, nullptr,
                         nullptr) != 0)
      state.SkipWithError("Smooth1D failed");
    benchmark::DoNotOptimize(grad);
  }
}

void StateScope(benchmark::State& state) {
  for (auto _ : state) {
    const kervel::FpDefaultScope fp;
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterCall(bool smoke) {
  auto* a = benchmark::RegisterBenchmark("Call/KVSM1/n=10/entry-point", EntryPoint);
  auto* b = benchmark::RegisterBenchmark("Call/KVSM1/n=10/core", Core);
  auto* c = benchmark::RegisterBenchmark("Call/fp-state-saved-and-restored", StateScope);
  for (auto* x : {a, b, c}) {
    x->Unit(benchmark::kNanosecond);
    if (smoke) x->Iterations(1);
  }
}

}  // namespace kvbench
