// KVSM1, the whole call, against the same job done with LAPACK: assemble the same band and
// right-hand side, solve with dpbsv and form the fit statistics.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench.h"
#include "graduation/penalty.h"
#include "kervel.h"

namespace kvbench {
namespace {

// Times whole one-dimensional graduations, through KVSM1 and through a hand-built equivalent
// around dpbsv, for several lengths and orders. Both runners draw equal Data from fixed seeds
// before timing starts. WithLapack keeps allocation, assembly, solution, statistics and release
// inside the timed loop, because the KVSM1 call it is set against covers the whole job. Both
// report the operations of the band solve alone, so the rate also bears the cost of the other
// steps.
struct Data {
  std::vector<double> raw, weight;
};

Data MakeData(std::int64_t n) {
  Data d{Uniform(n, 0.0, 1.0, 1), Uniform(n, 1.0, 100.0, 2)};
  // The drift is slight for short vectors but reaches almost 10 at the end of the longest one,
  // where i = 10^7 - 1.
  for (std::int64_t i = 0; i < n; ++i) d.raw[i] += 1e-6 * static_cast<double>(i);
  return d;
}

constexpr double kH = 1e3;

void Kervel(benchmark::State& state, std::int64_t n, int order) {
  const Data d = MakeData(n);
  std::vector<double> grad(n);
  double stat[5];
  char msg[KVSM1_MSG_SIZE];
  for (auto _ : state) {
    const int status = KVSM1(static_cast<int32_t>(n), order, kH, 0.0, 0.0, d.raw.data(),
                             d.weight.data(), grad.data(), stat, nullptr, nullptr, msg);
    if (status != 0) state.SkipWithError("KVSM1 failed");
    benchmark::DoNotOptimize(grad.data());
  }
  state.counters["flop/s"] =
      benchmark::Counter(BandFlops(order + 1, n), benchmark::Counter::kIsIterationInvariantRate);
}

// The same pipeline around dpbsv: the band that LAPACK's lower band storage reads with
// ldab = order+1 is exactly the row-held band, so it is built once per call as Kervel does.
void WithLapack(benchmark::State& state, const Lapack* lib, std::int64_t n, int order) {
  const Data d = MakeData(n);
  std::vector<double> grad(n);
  const int w = order + 1;
  double stat[5];
  for (auto _ : state) {
    double* band = static_cast<double*>(std::calloc(static_cast<std::size_t>(n) * w, 8));
    double block[kervel::kPenaltyBlockSize];
    const int m = kervel::PenBlock(order, n, kH, 0.0, block);
    kervel::PenBand(order, m, w, n, w, block, band);
    // Completes the system (weights + penalty) * x = weights * raw. grad carries the right-hand
    // side into dpbsv and the solution out of it, while raw stays intact for the residuals below.
    for (std::int64_t i = 0; i < n; ++i) {
      band[i * w] = band[i * w] + d.weight[i];
      grad[i] = d.raw[i] * d.weight[i];
    }
    const int nn = static_cast<int>(n), kd = order, nrhs = 1;
    int info = 0;
    lib->dpbsv("L", &nn, &kd, &nrhs, band, &w, grad.data(), &nn, &info, 1);
    if (info != 0) state.SkipWithError("dpbsv failed");
    stat[1] = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double e = grad[i] - d.raw[i];
      stat[1] = e * e * d.weight[i] + stat[1];
    }
    stat[2] = kervel::SmoothMeas(order, n, 0.0, grad.data());
    stat[3] = stat[4] = 0.0;
    // Needs both terms first: a fit of 5 and a smoothness measure of 0.002 give 5 + 1000 * 0.002 =
    // 7.
    stat[0] = stat[1] + kH * stat[2];
    std::free(band);
    benchmark::DoNotOptimize(stat);
  }
  state.counters["flop/s"] =
      benchmark::Counter(BandFlops(w, n), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void RegisterKvsm1(const Lapack* libs, int count, bool smoke) {
  const std::int64_t sizes[] = {100000, 1000000, 10000000};
  for (std::int64_t n : sizes) {
    // n is the loop's own copy, so sizes keeps its values; the breaks below then leave one length
    // with orders 1 and 2.
    if (smoke) n = 50;
    for (int order = 1; order <= 4; ++order) {
      const std::string base =
          "KVSM1/n=" + std::to_string(n) + "/order=" + std::to_string(order) + "/";
      auto* b = benchmark::RegisterBenchmark((base + "kervel").c_str(), Kervel, n, order);
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) b->Iterations(1);
      for (int i = 0; i < count; ++i) {
        auto* l = benchmark::RegisterBenchmark((base + libs[i].name).c_str(), WithLapack, &libs[i],
                                               n, order);
        l->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke) l->Iterations(1);
      }
      if (smoke && order == 2) break;
    }
    if (smoke) break;
  }
}

}  // namespace kvbench
