// The benchmark program: opens the LAPACK builds, registers every group and runs them.
// KERVEL_BENCH_SMOKE=1 registers one tiny size of each, run once, to check the build.
// KERVEL_BENCH_NO_THP=1 runs without transparent huge pages (as on a machine where none are at
// hand): every fresh page of a large block is then faulted in 4 KiB at a time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "bench.h"

int main(int argc, char** argv) {
  const char* no_thp = std::getenv("KERVEL_BENCH_NO_THP");
  if (no_thp != nullptr && std::strcmp(no_thp, "1") == 0) {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) std::perror("PR_SET_THP_DISABLE");
#else
    std::fprintf(stderr, "KERVEL_BENCH_NO_THP: not available on this system\n");
#endif
  }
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
