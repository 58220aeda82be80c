// The statistics entry points: the choice of h for a long vector and of both factors of the
// Danish mortality table, each criterion's search from start to finish; and selected inversion
// against one factorisation of the same band.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "band/band.h"
#include "band/band_selinv.h"
#include "bench.h"
#include "kervel.h"

namespace kvbench {
namespace {

// A matrix CSV (a header line of column labels, then rows led by their label) as numbers, row
// by row; empty when the file cannot be read.
std::vector<double> ReadMatrix(const std::string& path, int* rows, int* cols) {
  std::ifstream in(path);
  std::vector<double> v;
  std::string line;
  *rows = *cols = 0;
  if (!std::getline(in, line)) return v;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::getline(ss, cell, ',');
    int c = 0;
    while (std::getline(ss, cell, ',')) {
      v.push_back(std::stod(cell));
      ++c;
    }
    *cols = c;
    ++*rows;
  }
  return v;
}

const char* CritName(int crit) {
  static const char* const names[] = {"given", "reml", "gcv", "aic", "bic"};
  return names[crit];
}

// A smooth curve with noise, unit weights.
void Vector(benchmark::State& state, std::int64_t n, int order, int crit) {
  std::vector<double> raw = Uniform(n, -0.5, 0.5, 7), weight(n, 1.0), grad(n), se(n);
  for (std::int64_t i = 0; i < n; ++i) raw[i] += std::sin(12.0 * static_cast<double>(i) / n);
  double stat[KV_STAT_SIZE];
  char msg[KVST_MSG_SIZE];
  for (auto _ : state) {
    double h = 1.0;
    const int status = KVST1(static_cast<int32_t>(n), order, crit, &h, 0.0, 0.0, nullptr,
                             raw.data(), weight.data(), grad.data(), se.data(), nullptr, stat, msg);
    if (status != 0) state.SkipWithError(msg);
    benchmark::DoNotOptimize(grad.data());
  }
  state.counters["h"] = stat[KV_STAT_H];
  state.counters["edf"] = stat[KV_STAT_EDF];
  state.counters["evaluations"] = stat[KV_STAT_EVALUATIONS];
}

// The Danish table, ages (rows) by years (columns): crude rates weighted by the exposure
// (Gaussian) or deaths and exposures (Poisson); orders 2 and 2.
void Denmark(benchmark::State& state, bool poisson, int crit) {
  const std::string dir = KERVEL_BENCH_DATA "/denmark/";
  int row, col, r2, c2;
  const std::vector<double> deaths =
      ReadMatrix(dir + "denmark_males_deaths_matrix.csv", &row, &col);
  const std::vector<double> expo = ReadMatrix(dir + "denmark_males_exposure_matrix.csv", &r2, &c2);
  if (deaths.empty() || r2 != row || c2 != col) {
    state.SkipWithError("the Danish table cannot be read");
    return;
  }
  const std::size_t n = deaths.size();
  std::vector<double> rate(n), grad(n), se(n);
  for (std::size_t i = 0; i < n; ++i) rate[i] = expo[i] > 0 ? deaths[i] / expo[i] : 0.0;
  double stat[KV_STAT_SIZE];
  char msg[KVST_MSG_SIZE];
  for (auto _ : state) {
    double h = 1.0, v = 1.0;
    const int status =
        poisson ? KVPO2(row, col, 2, 2, crit, &h, &v, 0.0, 0.0, nullptr, deaths.data(), expo.data(),
                        grad.data(), se.data(), nullptr, stat, msg)
                : KVST2(row, col, 2, 2, crit, &h, &v, 0.0, 0.0, 0.0, nullptr, rate.data(),
                        expo.data(), grad.data(), se.data(), nullptr, stat, msg);
    if (status != 0) state.SkipWithError(msg);
    benchmark::DoNotOptimize(grad.data());
  }
  state.counters["h"] = stat[KV_STAT_H];
  state.counters["v"] = stat[KV_STAT_V];
  state.counters["edf"] = stat[KV_STAT_EDF];
  state.counters["evaluations"] = stat[KV_STAT_EVALUATIONS];
}

// A diagonally dominant band of n rows of w places and its factor.
struct Band {
  std::int64_t w, n;
  std::vector<double> A, L;
};

Band MakeBand(std::int64_t w, std::int64_t n) {
  Band b{w, n, Uniform(n * w, -0.5, 0.5, 3), std::vector<double>(n * w)};
  for (std::int64_t i = 0; i < n; ++i) b.A[i * w] = 2.0 * static_cast<double>(w);
  if (kervel::BandChol(w, n, b.L.data(), b.A.data()) != 0) b.L.clear();
  return b;
}

void Factor(benchmark::State& state, std::int64_t w, std::int64_t n) {
  Band b = MakeBand(w, n);
  std::vector<double> L(n * w);
  for (auto _ : state) {
    if (kervel::BandChol(w, n, L.data(), b.A.data()) != 0) state.SkipWithError("BandChol failed");
    benchmark::DoNotOptimize(L.data());
  }
}

// The copy of the factor that selected inversion overwrites is part of the time.
void SelInv(benchmark::State& state, std::int64_t w, std::int64_t n) {
  Band b = MakeBand(w, n);
  if (b.L.empty()) {
    state.SkipWithError("BandChol failed");
    return;
  }
  std::vector<double> Z(n * w), R(n * w), u(w);
  for (auto _ : state) {
    std::memcpy(Z.data(), b.L.data(), Z.size() * sizeof(double));
    kervel::BandSelInv(w, n, Z.data(), R.data(), u.data());
    benchmark::DoNotOptimize(Z.data());
  }
}

}  // namespace

void RegisterStatistics(bool smoke) {
  auto reg = [smoke](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) b->Iterations(1);
  };
  const std::int64_t n = smoke ? 1000 : 100000;
  for (int crit : {KV_CRIT_REML, KV_CRIT_GCV}) {
    const std::string name = "KVST1/n=" + std::to_string(n) + "/order=2/" + CritName(crit);
    reg(benchmark::RegisterBenchmark(name.c_str(), Vector, n, 2, crit));
  }
  for (int crit : {KV_CRIT_REML, KV_CRIT_GCV, KV_CRIT_BIC})
    reg(benchmark::RegisterBenchmark((std::string("KVST2/denmark/") + CritName(crit)).c_str(),
                                     Denmark, false, crit));
  if (!smoke)
    for (int crit : {KV_CRIT_REML, KV_CRIT_AIC})
      reg(benchmark::RegisterBenchmark((std::string("KVPO2/denmark/") + CritName(crit)).c_str(),
                                       Denmark, true, crit));
  struct Shape {
    std::int64_t w, n;
  };
  const std::vector<Shape> bands =
      smoke ? std::vector<Shape>{{3, 1000}, {20, 500}}
            : std::vector<Shape>{{3, 100000}, {5, 100000},  {79, 2340},
                                 {101, 2500}, {201, 10000}, {401, 40000}};
  for (const Shape& s : bands) {
    const std::string base = "Band/n=" + std::to_string(s.n) + "/w=" + std::to_string(s.w) + "/";
    reg(benchmark::RegisterBenchmark((base + "factor").c_str(), Factor, s.w, s.n));
    reg(benchmark::RegisterBenchmark((base + "selinv").c_str(), SelInv, s.w, s.n));
  }
}

}  // namespace kvbench
