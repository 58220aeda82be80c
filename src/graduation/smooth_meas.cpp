#include "graduation/penalty.h"

namespace kervel {

// Applies the modified operator at every position in order, adding the products of one
// difference in order of increasing k, and accumulates the squared differences in order.
double SmoothMeas(int order, std::int64_t n, double rate, const double* u) {
  double c[5];
  ModCoef(order, rate, c);
  double total = 0.0;
  for (std::int64_t i = 0; i + order < n; ++i) total += SmoothTerm(order, c, u + i);
  return total;
}

}  // namespace kervel
