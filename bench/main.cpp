// The benchmark program: opens the LAPACK builds, registers every group and runs them.
// KERVEL_BENCH_SMOKE=1 registers one tiny size of each, run once, to check the build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench.h"

int main(int argc, char** argv) {
  kvbench::Lapack libs[2];
  const int count = kvbench::OpenLapacks(libs);
  for (int i = 0; i < count; ++i) std::fprintf(stderr, "%s: %s\n", libs[i].name, libs[i].path);
  const char* smoke_env = std::getenv("KERVEL_BENCH_SMOKE");
  const bool smoke = smoke_env != nullptr && std::strcmp(smoke_env, "1") == 0;
  kvbench::RegisterKvsm1(libs, count, smoke);
  kvbench::RegisterBand(libs, count, smoke);
  kvbench::RegisterSolvEq(libs, count, smoke);
  kvbench::RegisterKvsm2(libs, count, smoke);
  kvbench::RegisterHeap(smoke);
  kvbench::RegisterCall(smoke);
  kvbench::RegisterBatch(smoke);
  kvbench::RegisterStatistics(smoke);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
