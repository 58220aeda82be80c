// KVSM2, the whole call, against dpbsv on the identical band: the band that KVSM2 assembles is
// built here once by the same steps, and each LAPACK run copies it (dpbsv factors in place) and
// solves it. BandSolv on the same band shows the solver's share of the call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "band/band.h"
#include "bench.h"
#include "graduation/penalty.h"
#include "kervel.h"

namespace kvbench {
namespace {

// Times the graduation of a two-dimensional table by KVSM2 and by KVSM2T on several threads, and
// the solution of its band system alone by BandSolv and by dpbsv. MakeTable prepares equal data
// for equal shapes before timing starts. The whole calls take raw and weight and assemble their
// own system, while the solver runs take the finished A and b, so only the former pay for
// assembly. These two factors go both into MakeTable and into the calls, which keeps the systems
// the same.
constexpr double kH = 50.0, kV = 20.0;

// A holds n rows of W places, place k of row j coupling cells j and j + k, with the cells numbered
// row by row. MakeTable fills the members by position, so their order matters there.
struct Table {
  std::int64_t row, col, W, n;
  std::vector<double> raw, weight, A, b;
};

// The band of width col*vorder + 1 as the two-dimensional core assembles it: the horizontal
// penalty of each table row, the vertical penalty at the multiples of col, the weights on the
// diagonal; and the weighted right-hand side.
Table MakeTable(std::int64_t row, std::int64_t col, int horder, int vorder) {
  // The farthest coupling is vorder table rows down, col*vorder cells away, plus one place for the
  // diagonal: 8 x 8 with vorder 2 gives W = 17 and n = 64.
  Table t{row, col, col * vorder + 1, row * col, {}, {}, {}, {}};
  t.raw = Uniform(t.n, 0.0, 1.0, 21);
  t.weight = Uniform(t.n, 1.0, 100.0, 22);
  // The zeros matter: the assembly below fills only the places near the diagonal and at multiples
  // of col, and the solvers read the whole width.
  t.A.assign(t.n * t.W, 0.0);
  t.b.resize(t.n);
  double block[kervel::kPenaltyBlockSize];
  const int m = kervel::PenBlock(horder, col, kH, 0.0, block);
  // One block serves all table rows, so it must not be refilled before this loop ends. Each row's
  // penalty goes into the wide band at stride W; with col = 8 and W = 17, table row 1 starts at
  // offset 136.
  for (std::int64_t r = 0; r < row; ++r)
    kervel::PenBand(horder, m, horder + 1, col, t.W, block, t.A.data() + r * col * t.W);
  const int vw = vorder + 1;
  // The vertical penalty of a single table column, held as a narrow band. It depends on r alone,
  // so the loop below spreads it over the columns.
  std::vector<double> V(row * vw, 0.0);
  kervel::PenBand(vorder, kervel::PenBlock(vorder, row, kV, 0.0, block), vw, row, vw, block,
                  V.data());
  for (std::int64_t r = 0; r < row; ++r)
    for (std::int64_t c = 0; c < col; ++c) {
      double* a = t.A.data() + (r * col + c) * t.W;
      // Added, not assigned, because the horizontal penalty is already on the diagonal.
      a[0] = a[0] + V[r * vw];
      // Plain assignment is right only while col > horder, as in the shapes registered below;
      // otherwise it would overwrite horizontal couplings in places 1 to horder. With col = 8 and
      // vorder = 2 it sets places 8 and 16, the last one of W = 17.
      for (int k = 1; k <= vorder; ++k) a[k * col] = V[r * vw + k];
    }
  for (std::int64_t j = 0; j < t.n; ++j) {
    t.A[j * t.W] = t.A[j * t.W] + t.weight[j];
    t.b[j] = t.raw[j] * t.weight[j];
  }
  return t;
}

void Counters(benchmark::State& state, const Table& t) {
  state.counters["flop/s"] =
      benchmark::Counter(BandFlops(t.W, t.n), benchmark::Counter::kIsIterationInvariantRate);
}

void Kervel(benchmark::State& state, std::int64_t row, std::int64_t col, int horder, int vorder) {
  const Table t = MakeTable(row, col, horder, vorder);
  std::vector<double> grad(t.n);
  double stat[5];
  char msg[KVSM2_MSG_SIZE];
  for (auto _ : state) {
    const int status =
        KVSM2(static_cast<int32_t>(row), static_cast<int32_t>(col), horder, vorder, kH, kV, 0.0,
              0.0, 0.0, t.raw.data(), t.weight.data(), grad.data(), stat, nullptr, nullptr, msg);
    if (status != 0) state.SkipWithError("KVSM2 failed");
    benchmark::DoNotOptimize(grad.data());
  }
  Counters(state, t);
}

// KVSM2T with its factorisation shared among `threads` threads: the same bits as KVSM2.
void KervelThreads(benchmark::State& state, std::int64_t row, std::int64_t col, int horder,
                   int vorder, int threads) {
  const Table t = MakeTable(row, col, horder, vorder);
  std::vector<double> grad(t.n);
  double stat[5];
  char msg[KVSM2T_MSG_SIZE];
  for (auto _ : state) {
    const int status = KVSM2T(static_cast<int32_t>(row), static_cast<int32_t>(col), horder, vorder,
                              kH, kV, 0.0, 0.0, 0.0, t.raw.data(), t.weight.data(), grad.data(),
                              stat, nullptr, nullptr, msg, threads);
    if (status != 0) state.SkipWithError("KVSM2T failed");
    benchmark::DoNotOptimize(grad.data());
  }
  Counters(state, t);
}

void Solver(benchmark::State& state, std::int64_t row, std::int64_t col, int horder, int vorder) {
  const Table t = MakeTable(row, col, horder, vorder);
  std::vector<double> x(t.n);
  for (auto _ : state) {
    // A and b go in directly, without the copy that dpbsv needs, since BandSolv leaves the band
    // intact.
    if (kervel::BandSolv(t.W, t.n, x.data(), t.b.data(), t.A.data()) != 0)
      state.SkipWithError("BandSolv failed");
    benchmark::DoNotOptimize(x.data());
  }
  Counters(state, t);
}

void WithLapack(benchmark::State& state, const Lapack* lib, std::int64_t row, std::int64_t col,
                int horder, int vorder) {
  const Table t = MakeTable(row, col, horder, vorder);
  std::vector<double> x(t.n);
  const std::size_t bytes = static_cast<std::size_t>(t.n * t.W) * sizeof(double);
  for (auto _ : state) {
    // Allocation and both copies are timed with the solve, as each iteration must start from an
    // unfactored band.
    double* ab = static_cast<double*>(std::malloc(bytes));
    std::memcpy(ab, t.A.data(), bytes);
    std::memcpy(x.data(), t.b.data(), static_cast<std::size_t>(t.n) * sizeof(double));
    // LAPACK counts the subdiagonals without the diagonal: W = 17 gives kd = 16 and ldab = 17.
    const int n = static_cast<int>(t.n), kd = static_cast<int>(t.W - 1), ldab = kd + 1, one = 1;
    int info = 0;
    // x enters as the right-hand side and leaves as the solution. The final 1 is the length of the
    // string "L", which Fortran takes as a hidden argument.
    lib->dpbsv("L", &n, &kd, &one, ab, &ldab, x.data(), &n, &info, 1);
    if (info != 0) state.SkipWithError("dpbsv failed");
    std::free(ab);
    benchmark::DoNotOptimize(x.data());
  }
  Counters(state, t);
}

}  // namespace

void RegisterKvsm2(const Lapack* libs, int count, bool smoke) {
  struct Shape {
    std::int64_t row, col;
    int horder, vorder;
  };
  const std::vector<Shape> shapes =
      smoke ? std::vector<Shape>{{8, 8, 2, 2}}
            : std::vector<Shape>{
                  {100, 100, 2, 2}, {100, 100, 3, 3}, {200, 200, 2, 2}, {200, 200, 3, 3}};
  for (const Shape& s : shapes) {
    const std::string base = "KVSM2/" + std::to_string(s.row) + "x" + std::to_string(s.col) +
                             "/orders=" + std::to_string(s.horder) + "," +
                             std::to_string(s.vorder) + "/";
    auto reg = [smoke](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (smoke) b->Iterations(1);
    };
    reg(benchmark::RegisterBenchmark((base + "kervel").c_str(), Kervel, s.row, s.col, s.horder,
                                     s.vorder));
    for (int threads : {2, 4})
      reg(benchmark::RegisterBenchmark((base + "kervel-threads=" + std::to_string(threads)).c_str(),
                                       KervelThreads, s.row, s.col, s.horder, s.vorder, threads));
    reg(benchmark::RegisterBenchmark((base + "kervel-bandsolv").c_str(), Solver, s.row, s.col,
                                     s.horder, s.vorder));
    // The address of libs[i] is used when the benchmark runs, so the caller must keep the array
    // until then.
    for (int i = 0; i < count; ++i)
      reg(benchmark::RegisterBenchmark((base + libs[i].name).c_str(), WithLapack, &libs[i], s.row,
                                       s.col, s.horder, s.vorder));
  }
}

}  // namespace kvbench
