// The cost of the memory that a call obtains: a block of the size of a band or factor, obtained,
// written once and released, as every call of the library does with its scratch. On systems
// that map large blocks afresh for each request, this is the page faults and the zeroing of the
// pages, which no order of arithmetic can save.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench.h"

namespace kvbench {
namespace {

void FreshBlock(benchmark::State& state, std::size_t bytes) {
  for (auto _ : state) {
    void* p = std::malloc(bytes);
    std::memset(p, 1, bytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

void RegisterHeap(bool smoke) {
  // 24 MB: the factor of KVSM1 with n = 10^6, order 2; 16 and 128 MB: the band (and the
  // factor) of KVSM2 on 100 x 100 and 200 x 200 tables with orders (2, 2).
  for (std::size_t mb : {16, 24, 128}) {
    if (smoke) mb = 1;
    auto* b = benchmark::RegisterBenchmark(("Heap/MB=" + std::to_string(mb) + "/fresh").c_str(),
                                           FreshBlock, mb << 20);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (smoke) {
      b->Iterations(1);
      break;
    }
  }
}

}  // namespace kvbench
