#include <cstdint>

#include "dense/dense.h"

namespace kervel {

// Forward substitution with L applying the exchanges in order, then back substitution with U.
// Rows before the first nonzero value of the exchanged right-hand side hold zeros and add no
// products to later sums. Every sum starts from the element and subtracts one product at a
// time in ascending column order; the division by the diagonal of U is a true division.
void LUBackSub(const double* a, std::int32_t n, const std::int32_t* piv, double* b) {
  const std::int64_t m = n;
  std::int64_t first = -1;
  for (std::int64_t i = 0; i < m; ++i) {
    const std::int64_t p = piv[i];
    double t = b[p];
    b[p] = b[i];
    if (first >= 0) {
      const double* row = a + i * m;
      for (std::int64_t k = first; k < i; ++k) t -= row[k] * b[k];
    } else if (t != 0.0) {
      first = i;  // NaN counts as nonzero, negative zero as zero
    }
    b[i] = t;
  }
  for (std::int64_t i = m - 1; i >= 0; --i) {
    const double* row = a + i * m;
    double t = b[i];
    for (std::int64_t k = i + 1; k < m; ++k) t -= row[k] * b[k];
    b[i] = t / row[i];
  }
}

}  // namespace kervel
