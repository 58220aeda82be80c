// Shared pieces of the benchmarks: registration of each group, data, operation counts.
#ifndef KERVEL_BENCH_BENCH_H
#define KERVEL_BENCH_BENCH_H

#include <cstdint>
#include <vector>

#include "lapack.h"

namespace kvbench {

// Each group registers Kervel's runs and, for every LAPACK that loaded, the same job done by
// LAPACK. smoke: one tiny size each, for the build check.
void RegisterKvsm1(const Lapack* libs, int count, bool smoke);
void RegisterBand(const Lapack* libs, int count, bool smoke);
void RegisterSolvEq(const Lapack* libs, int count, bool smoke);
void RegisterKvsm2(const Lapack* libs, int count, bool smoke);
void RegisterHeap(bool smoke);
void RegisterCall(bool smoke);
void RegisterBatch(bool smoke);
void RegisterStatistics(bool smoke);

// Operations of the band solve (factor and both substitutions) as the definition counts them:
// every product, difference, division and square root.
double BandFlops(std::int64_t w, std::int64_t n);

// Deterministic values uniform in [lo, hi).
std::vector<double> Uniform(std::int64_t n, double lo, double hi, unsigned seed);

}  // namespace kvbench

#endif
