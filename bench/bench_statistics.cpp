// The statistics entry points: the choice of h for a long vector and of both factors of the
// Danish mortality table, a 100 x 100 surface and a national table of 111 ages by 74 years, each
// criterion's search from start to finish (with its time in plain KVSM2 graduations of the same
// table); and selected inversion against one factorisation of the same band.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// A table for the choice of both factors: observations and weights (Gaussian) or deaths and
// exposures (Poisson), row by row; orders 2 and 2.
struct Problem {
  int row, col;
  bool poisson;
  std::vector<double> y, wt;
};

// The Danish table, ages (rows) by years (columns): crude rates weighted by the exposure
// (Gaussian) or deaths and exposures (Poisson); empty when it cannot be read.
Problem Denmark(bool poisson) {
  const std::string dir = KERVEL_BENCH_DATA "/denmark/";
  Problem p{0, 0, poisson, {}, {}};
  int r2, c2;
  const std::vector<double> deaths =
      ReadMatrix(dir + "denmark_males_deaths_matrix.csv", &p.row, &p.col);
  const std::vector<double> expo = ReadMatrix(dir + "denmark_males_exposure_matrix.csv", &r2, &c2);
  if (deaths.empty() || r2 != p.row || c2 != p.col) return Problem{0, 0, poisson, {}, {}};
  p.wt = expo;
  p.y = deaths;
  if (!poisson)
    for (std::size_t i = 0; i < deaths.size(); ++i)
      p.y[i] = expo[i] > 0 ? deaths[i] / expo[i] : 0.0;
  return p;
}

// A smooth surface with noise, weights in [0.5, 2] (Gaussian): row x col values.
Problem Surface(int row, int col) {
  Problem p{row, col, false, Uniform(static_cast<std::int64_t>(row) * col, -0.5, 0.5, 11),
            Uniform(static_cast<std::int64_t>(row) * col, 0.5, 2.0, 12)};
  for (int r = 0; r < row; ++r)
    for (int c = 0; c < col; ++c)
      p.y[r * col + c] += std::sin(6.0 * r / row) * std::cos(4.0 * c / col) + 0.01 * r;
  return p;
}

// A national table of deaths: `row` ages by `col` years, exposures falling with age from
// 40000 to a few dozen, a Gompertz rate improving over the years, deaths drawn from the Poisson
// law with that mean (by inversion below a mean of 30, from the normal approximation above).
Problem Mortality(int row, int col) {
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  Problem p{row, col, true, std::vector<double>(n), std::vector<double>(n)};
  const std::vector<double> u = Uniform(2 * n, 0.0, 1.0, 13);
  for (int r = 0; r < row; ++r)
    for (int c = 0; c < col; ++c) {
      const std::int64_t j = static_cast<std::int64_t>(r) * col + c;
      const double age = r, year = c;
      const double expo = 40000.0 * std::exp(-0.0004 * age * age) + 20.0;
      const double rate = std::exp(-9.5 + 0.09 * age - 0.012 * year);
      const double mean = expo * (rate < 0.9 ? rate : 0.9);
      double d;
      if (mean < 30.0) {
        double t = std::exp(-mean), cum = t;
        d = 0.0;
        while (u[2 * j] > cum && d < 200.0) {
          d += 1.0;
          t *= mean / d;
          cum += t;
        }
      } else {
        // Box-Muller from the two uniforms of the position.
        const double z = std::sqrt(-2.0 * std::log(u[2 * j] + 1e-300)) *
                         std::cos(6.283185307179586 * u[2 * j + 1]);
        d = std::floor(mean + std::sqrt(mean) * z + 0.5);
        if (d < 0.0) d = 0.0;
      }
      p.wt[j] = expo;
      p.y[j] = d;
    }
  return p;
}

// Milliseconds of one plain KVSM2 graduation of the problem's shape at the factors (h, v): the
// median of seven calls.
double PlainMs(const Problem& p, double h, double v) {
  const std::size_t n = p.y.size();
  std::vector<double> raw(n), grad(n);
  for (std::size_t i = 0; i < n; ++i)
    raw[i] = p.poisson ? (p.wt[i] > 0 ? p.y[i] / p.wt[i] : 0.0) : p.y[i];
  double stat[5], times[7];
  char msg[KVSM2_MSG_SIZE];
  for (double& t : times) {
    const auto start = std::chrono::steady_clock::now();
    KVSM2(p.row, p.col, 2, 2, h, v, 0.0, 0.0, 0.0, raw.data(), p.wt.data(), grad.data(), stat,
          nullptr, nullptr, msg);
    benchmark::DoNotOptimize(grad.data());
    t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  std::sort(times, times + 7);
  return times[3];
}

// The whole call of KVST2 or KVPO2 (with threads > 1, KVST2T or KVPO2T) choosing both factors by
// the criterion; the counters give the factors chosen, edf, the graduations that the call
// reports, and the time of the call in plain KVSM2 graduations of the same table
// (factorisation-equivalents).
void Choose(benchmark::State& state, const Problem& p, int crit, int threads) {
  if (p.y.empty()) {
    state.SkipWithError("the table cannot be read");
    return;
  }
  const std::size_t n = p.y.size();
  std::vector<double> grad(n), se(n);
  double stat[KV_STAT_SIZE];
  char msg[KVSTT_MSG_SIZE];
  double total = 0.0;
  for (auto _ : state) {
    double h = 1.0, v = 1.0;
    const auto start = std::chrono::steady_clock::now();
    const int status =
        threads > 1
            ? (p.poisson
                   ? KVPO2T(p.row, p.col, 2, 2, crit, &h, &v, 0.0, 0.0, nullptr, p.y.data(),
                            p.wt.data(), grad.data(), se.data(), nullptr, stat, msg, threads)
                   : KVST2T(p.row, p.col, 2, 2, crit, &h, &v, 0.0, 0.0, 0.0, nullptr, p.y.data(),
                            p.wt.data(), grad.data(), se.data(), nullptr, stat, msg, threads))
        : p.poisson ? KVPO2(p.row, p.col, 2, 2, crit, &h, &v, 0.0, 0.0, nullptr, p.y.data(),
                            p.wt.data(), grad.data(), se.data(), nullptr, stat, msg)
                    : KVST2(p.row, p.col, 2, 2, crit, &h, &v, 0.0, 0.0, 0.0, nullptr, p.y.data(),
                            p.wt.data(), grad.data(), se.data(), nullptr, stat, msg);
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError(msg);
    benchmark::DoNotOptimize(grad.data());
  }
  state.counters["h"] = stat[KV_STAT_H];
  state.counters["v"] = stat[KV_STAT_V];
  state.counters["edf"] = stat[KV_STAT_EDF];
  state.counters["criterion"] = stat[crit - 1];
  state.counters["evaluations"] = stat[KV_STAT_EVALUATIONS];
  const double plain = PlainMs(p, stat[KV_STAT_H], stat[KV_STAT_V]);
  state.counters["plain_ms"] = plain;
  state.counters["equivalents"] = total / static_cast<double>(state.iterations()) / plain;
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

void Factor(benchmark::State& state, std::int64_t w, std::int64_t n, int threads) {
  Band b = MakeBand(w, n);
  std::vector<double> L(n * w);
  for (auto _ : state) {
    if (kervel::BandFactorTeam(threads, w, n, L.data(), b.A.data(), nullptr, nullptr) != 0)
      state.SkipWithError("BandChol failed");
    benchmark::DoNotOptimize(L.data());
  }
}

// The copy of the factor that selected inversion overwrites is part of the time.
void SelInv(benchmark::State& state, std::int64_t w, std::int64_t n, int threads) {
  Band b = MakeBand(w, n);
  if (b.L.empty()) {
    state.SkipWithError("BandChol failed");
    return;
  }
  std::vector<double> Z(n * w), R(n * w), u(w);
  for (auto _ : state) {
    std::memcpy(Z.data(), b.L.data(), Z.size() * sizeof(double));
    kervel::BandSelInvTeam(threads, w, n, Z.data(), R.data(), u.data());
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
  // The tables, made once: Danish (60 x 39), a 100 x 100 surface and a national table of
  // 111 ages by 74 years (smoke: 12 x 10 and 14 x 9).
  static const Problem denmark = Denmark(false), denmark_poisson = Denmark(true);
  static const Problem surface = smoke ? Surface(12, 10) : Surface(100, 100);
  static const Problem national = smoke ? Mortality(14, 9) : Mortality(111, 74);
  auto choose = [&](const char* name, const Problem& p, int crit, int threads = 1) {
    const std::string full = std::string(name) + "/" + CritName(crit) +
                             (threads > 1 ? "/threads=" + std::to_string(threads) : "");
    reg(benchmark::RegisterBenchmark(full.c_str(), Choose, p, crit, threads));
  };
  for (int crit : {KV_CRIT_REML, KV_CRIT_GCV, KV_CRIT_BIC}) choose("KVST2/denmark", denmark, crit);
  if (!smoke)
    for (int crit : {KV_CRIT_REML, KV_CRIT_AIC}) choose("KVPO2/denmark", denmark_poisson, crit);
  for (int threads : {1, 4}) {
    for (int crit : {KV_CRIT_REML, KV_CRIT_GCV})
      choose(smoke ? "KVST2/surface" : "KVST2/surface=100x100", surface, crit, threads);
    choose(smoke ? "KVPO2/national" : "KVPO2/national=111x74", national, KV_CRIT_REML, threads);
  }
  struct Shape {
    std::int64_t w, n;
  };
  const std::vector<Shape> bands =
      smoke ? std::vector<Shape>{{3, 1000}, {20, 500}}
            : std::vector<Shape>{{3, 100000}, {5, 100000},  {79, 2340},
                                 {101, 2500}, {201, 10000}, {401, 40000}};
  for (const Shape& s : bands) {
    const std::string base = "Band/n=" + std::to_string(s.n) + "/w=" + std::to_string(s.w) + "/";
    for (int threads : {1, 4}) {
      if (threads > 1 && kervel::BandTeamSize(threads, s.w) <= 1) continue;
      const std::string team = threads > 1 ? "/threads=" + std::to_string(threads) : "";
      reg(benchmark::RegisterBenchmark((base + "factor" + team).c_str(), Factor, s.w, s.n,
                                       threads));
      reg(benchmark::RegisterBenchmark((base + "selinv" + team).c_str(), SelInv, s.w, s.n,
                                       threads));
    }
  }
}

}  // namespace kvbench
