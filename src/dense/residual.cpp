#include <cmath>
#include <cstdint>
#include <limits>

#include "dense/dense.h"
#include "dense/lu_kernel.h"
#include "platform/cpu.h"

namespace kervel {
namespace {

#define KERVEL_SUMS inline __attribute__((always_inline))

// Takes |s - b| into the largest residual so far, res, which it replaces only when strictly
// greater; a NaN residual sets nan.
KERVEL_SUMS void Take(double s, double b, double& res, bool& nan) {
  const double r = std::fabs(s - b);
  if (r > res)
    res = r;
  else if (r != r)
    nan = true;
}

// Rows i0..i0+kRows-1: each row's sum starts from 0.0 and adds sys(i,j)*x[j] in ascending j,
// one chain per row, the rows' chains side by side.
template <int kRows>
KERVEL_SUMS void RowsByElement(std::int64_t m, const double* sys, const double* x, const double* b,
                               std::int64_t i0, double& res, bool& nan) {
  double s[kRows];
  for (int r = 0; r < kRows; ++r) s[r] = 0.0;
  const double* row = sys + i0 * m;
  for (std::int64_t j = 0; j < m; ++j) {
    const double xj = x[j];
    for (int r = 0; r < kRows; ++r) s[r] += row[r * m + j] * xj;
  }
  for (int r = 0; r < kRows; ++r) Take(s[r], b[i0 + r], res, nan);
}

// Rows i0..i0+4*kGroups-1 as above, four rows to a vector: each 4 x 4 block of a group's rows
// is turned so that its vectors run down the columns, and column j's vector of products is
// added to the group's sums in ascending j; the columns after the last full block follow one
// at a time.
template <int kGroups>
KERVEL_SUMS void RowsByBlock(std::int64_t m, const double* sys, const double* x, const double* b,
                             std::int64_t i0, double& res, bool& nan) {
  alignas(32) lu_kernel::V4 s[kGroups];
  for (int g = 0; g < kGroups; ++g) s[g] = lu_kernel::V4{0.0, 0.0, 0.0, 0.0};
  const double* rows = sys + i0 * m;
  std::int64_t j = 0;
  for (; j + 4 <= m; j += 4) {
    for (int g = 0; g < kGroups; ++g) {
      alignas(32) lu_kernel::V4 col[4];
      for (int q = 0; q < 4; ++q)
        col[q] = *reinterpret_cast<const lu_kernel::V4*>(rows + (4 * g + q) * m + j);
      lu_kernel::Transpose4(col);
      for (int t = 0; t < 4; ++t) s[g] = s[g] + col[t] * x[j + t];
    }
  }
  for (int g = 0; g < kGroups; ++g)
    for (int q = 0; q < 4; ++q) {
      const double* row = rows + (4 * g + q) * m;
      double t = s[g][q];
      for (std::int64_t k = j; k < m; ++k) t += row[k] * x[k];
      Take(t, b[i0 + 4 * g + q], res, nan);
    }
}

// A NaN residual means the solution does not satisfy the system at all; passing over it would
// report a perfect fit. Returns res, or NaN when a residual was NaN.
double Finish(double res, bool nan) {
  return nan ? std::numeric_limits<double>::quiet_NaN() : res;
}

double ResidualBase(std::int64_t m, const double* sys, const double* x, const double* b) {
  double res = 0.0;
  bool nan = false;
  std::int64_t i = 0;
  for (; i + 8 <= m; i += 8) RowsByElement<8>(m, sys, x, b, i, res, nan);
  for (; i < m; ++i) RowsByElement<1>(m, sys, x, b, i, res, nan);
  return Finish(res, nan);
}

#if defined(KERVEL_HAVE_AVX2)
// Also the residual of the AVX-512 path: the sums are bound by the reads of the matrix.
KERVEL_TARGET_AVX2 double ResidualAvx2(std::int64_t m, const double* sys, const double* x,
                                       const double* b) {
  double res = 0.0;
  bool nan = false;
  std::int64_t i = 0;
  for (; i + 16 <= m; i += 16) RowsByBlock<4>(m, sys, x, b, i, res, nan);
  for (; i + 4 <= m; i += 4) RowsByBlock<1>(m, sys, x, b, i, res, nan);
  for (; i < m; ++i) RowsByElement<1>(m, sys, x, b, i, res, nan);
  return Finish(res, nan);
}
#endif

#undef KERVEL_SUMS

}  // namespace

// Returns the largest residual, or NaN (see dense.h). The AVX-512 path runs the AVX2 sums.
double ResidualOn(VecPath path, std::int32_t n, const double* sys, const double* x,
                  const double* b) {
  const std::int64_t m = n;
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2 || path == VecPath::kAvx512) return ResidualAvx2(m, sys, x, b);
#endif
  return ResidualBase(m, sys, x, b);
}

// Returns the largest residual, or NaN, on the path that DenseVecPath chooses.
double Residual(std::int32_t n, const double* sys, const double* x, const double* b) {
  return ResidualOn(DenseVecPath(n), n, sys, x, b);
}

}  // namespace kervel
