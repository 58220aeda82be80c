#include "statistics/stat_math.h"
#include "statistics/statistics.h"

namespace kervel {

// The factor's columns are w places apart: w <= n for every shape the statistics accept.
double StatLogDetA(const StatShape& s, const double* L) {
  double sum = 0.0;
  for (std::int64_t c = 0; c < s.n; ++c) sum = sum + Ln(L[c * s.w]);
  return 2.0 * sum;
}

}  // namespace kervel
