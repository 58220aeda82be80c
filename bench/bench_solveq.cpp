// SolvEq against LAPACK doing the same job: copy the matrix and the right-hand side, factor with
// dgetrf, solve with dgetrs, and measure the largest residual against the unfactored matrix.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench.h"
#include "dense/dense.h"
#include "kervel.h"
#include "platform/cpu.h"

namespace kvbench {
namespace {

double LuFlops(std::int64_t n) {
  const double m = static_cast<double>(n);
  return 2.0 * m * m * m / 3.0 + 2.0 * m * m;
}

void Kervel(benchmark::State& state, std::int64_t n) {
  const std::vector<double> a = Uniform(n * n, -1.0, 1.0, 11), b = Uniform(n, -1.0, 1.0, 12);
  std::vector<double> x(n);
  for (auto _ : state) {
    const double res = SolvEq(static_cast<int32_t>(n), a.data(), b.data(), x.data(), 0);
    if (!(res >= 0.0)) state.SkipWithError("SolvEq failed");
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["flop/s"] =
      benchmark::Counter(LuFlops(n), benchmark::Counter::kIsIterationInvariantRate);
}

// SolvEq's pipeline (copy, factor, substitute, residual) with the factorisation and the residual
// on the path given.
void KervelOn(benchmark::State& state, std::int64_t n, kervel::VecPath path) {
  const std::vector<double> a = Uniform(n * n, -1.0, 1.0, 11), b = Uniform(n, -1.0, 1.0, 12);
  std::vector<double> x(n), work(n * n);
  std::vector<std::int32_t> piv(n);
  const std::int32_t m = static_cast<std::int32_t>(n);
  for (auto _ : state) {
    std::memcpy(work.data(), a.data(), static_cast<std::size_t>(n * n) * 8);
    std::memcpy(x.data(), b.data(), static_cast<std::size_t>(n) * 8);
    if (kervel::LUDecompOn(path, work.data(), m, piv.data()) != 0) state.SkipWithError("failed");
    kervel::LUBackSub(work.data(), m, piv.data(), x.data());
    benchmark::DoNotOptimize(kervel::ResidualOn(path, m, a.data(), x.data(), b.data()));
  }
  state.counters["flop/s"] =
      benchmark::Counter(LuFlops(n), benchmark::Counter::kIsIterationInvariantRate);
}

// a is held row by row, which LAPACK reads as a^T: factor that and solve with trans = 'T', so
// that the job is a*x = b as for SolvEq.
void WithLapack(benchmark::State& state, const Lapack* lib, std::int64_t n) {
  const std::vector<double> a = Uniform(n * n, -1.0, 1.0, 11), b = Uniform(n, -1.0, 1.0, 12);
  std::vector<double> x(n);
  for (auto _ : state) {
    double* work = static_cast<double*>(std::malloc(static_cast<std::size_t>(n * n) * 8));
    int* ipiv = static_cast<int*>(std::malloc(static_cast<std::size_t>(n) * sizeof(int)));
    std::memcpy(work, a.data(), static_cast<std::size_t>(n * n) * 8);
    std::memcpy(x.data(), b.data(), static_cast<std::size_t>(n) * 8);
    const int m = static_cast<int>(n), one = 1;
    int info = 0;
    lib->dgetrf(&m, &m, work, &m, ipiv, &info);
    if (info < 0) state.SkipWithError("dgetrf failed");
    lib->dgetrs("T", &m, &one, work, &m, ipiv, x.data(), &m, &info, 1);
    std::free(ipiv);
    std::free(work);
    double res = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double* row = a.data() + i * n;
      double s = 0.0;
      for (std::int64_t j = 0; j < n; ++j) s += row[j] * x[j];
      const double r = std::fabs(s - b[i]);
      if (r > res) res = r;
    }
    benchmark::DoNotOptimize(res);
  }
  state.counters["flop/s"] =
      benchmark::Counter(LuFlops(n), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void RegisterSolvEq(const Lapack* libs, int count, bool smoke) {
  for (std::int64_t n : {200, 500, 1000, 2000}) {
    if (smoke) n = 20;
    const std::string base = "SolvEq/n=" + std::to_string(n) + "/";
    auto* k = benchmark::RegisterBenchmark((base + "kervel").c_str(), Kervel, n);
    k->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) k->Iterations(1);
    // Where the AVX-512 path is the one chosen, the AVX2 path beside it.
    if (kervel::VecPathRuns(kervel::VecPath::kAvx512)) {
      auto* v = benchmark::RegisterBenchmark((base + "kervel-avx2").c_str(), KervelOn, n,
                                             kervel::VecPath::kAvx2);
      v->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) v->Iterations(1);
    }
    for (int i = 0; i < count; ++i) {
      auto* l =
          benchmark::RegisterBenchmark((base + libs[i].name).c_str(), WithLapack, &libs[i], n);
      l->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) l->Iterations(1);
    }
    if (smoke) break;
  }
}

}  // namespace kvbench
