#include <cstdint>

#include "dense/dense.h"

namespace kervel {
namespace {

// Rows of L whose sums over the solved values above them run side by side.
constexpr int kGroup = 8;

// Rows g..g+kRows-1 of the forward substitution, b[f..g-1] being final: each row's value takes
// the products a(i,k)*b[k], k = f, f+1, ..., i-1, one at a time in ascending k. The products
// over k < g come first, the rows' chains interleaved; then, row by row, those within the group.
template <int kRows>
inline __attribute__((always_inline)) void ForwardRows(const double* a, std::int64_t m,
                                                       std::int64_t f, std::int64_t g, double* b) {
  const double* row[kRows];
  double t[kRows];
  for (int r = 0; r < kRows; ++r) {
    row[r] = a + (g + r) * m;
    t[r] = b[g + r];
  }
  for (std::int64_t k = f; k < g; ++k) {
    const double bk = b[k];
    for (int r = 0; r < kRows; ++r) t[r] -= row[r][k] * bk;
  }
  for (int r = 0; r < kRows; ++r) {
    for (int q = 0; q < r; ++q) t[r] -= row[r][g + q] * b[g + q];
    b[g + r] = t[r];
  }
}

}  // namespace

// Forward substitution with L applying the exchanges in order, then back substitution with U.
// The exchange of step i reads and writes only places i and beyond, which the sums of the steps
// before it never write, and the sum of step i writes only place i, which no later exchange
// touches: so every exchange can be made first, in order, with the same values. Rows before
// the first nonzero value of the exchanged right-hand side hold zeros and add no products to
// later sums. Every sum starts from the element and subtracts one product at a time in
// ascending column order; the division by the diagonal of U is a true division.
void LUBackSub(const double* a, std::int32_t n, const std::int32_t* piv, double* b) {
  const std::int64_t m = n;
  for (std::int64_t i = 0; i < m; ++i) {
    const std::int64_t p = piv[i];
    const double t = b[p];
    b[p] = b[i];
    b[i] = t;
  }
  std::int64_t f = 0;
  while (f < m && b[f] == 0.0) ++f;  // NaN counts as nonzero, negative zero as zero
  std::int64_t g = f + 1;
  for (; g + kGroup <= m; g += kGroup) ForwardRows<kGroup>(a, m, f, g, b);
  for (; g < m; ++g) ForwardRows<1>(a, m, f, g, b);

  // Each row's sum needs the value of the row below it at its first product: one chain.
  for (std::int64_t i = m - 1; i >= 0; --i) {
    const double* row = a + i * m;
    double t = b[i];
    for (std::int64_t k = i + 1; k < m; ++k) t -= row[k] * b[k];
    b[i] = t / row[i];
  }
}

}  // namespace kervel
