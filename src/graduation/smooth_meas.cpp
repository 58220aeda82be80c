#include "graduation/penalty.h"

namespace kervel {

// Applies the modified operator at every position in order, adding the products of one
// difference in order of increasing k, and accumulates the squared differences in order.
double SmoothMeas(int z, std::int64_t n, double rate, const double* u) {
  double c[5];
  ModCoef(z, rate, c);
  double total = 0.0;
  for (std::int64_t i = 0; i + z < n; ++i) {
    double d = 0.0;
    for (int k = 0; k <= z; ++k) d += c[k] * u[i + k];
    total += d * d;
  }
  return total;
}

}  // namespace kervel
