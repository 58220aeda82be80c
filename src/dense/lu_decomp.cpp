#include <cmath>
#include <cstdint>

#include "dense/dense.h"
#include "dense/lu_kernel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// Columns factored together: their products reach the rest of the matrix in one pass.
constexpr std::int64_t kBlock = 48;

// Step j's choice of the pivot row: column j below the diagonal is complete; the row of greatest
// merit is taken, a tie going to the later row. A NaN merit is passed over; with no row chosen
// (all NaN) the last row is taken, the same choice as for a column of zero candidates. Rows p
// and j are exchanged whole, row p takes the scale factor of row j, the exchange is recorded,
// and a zero pivot becomes kZeroPivot.
inline __attribute__((always_inline)) void Pivot(double* a, std::int64_t m, double* scale,
                                                 std::int32_t* piv, std::int64_t j) {
  double best = 0.0;
  std::int64_t p = -1;
  for (std::int64_t i = j; i < m; ++i) {
    const double merit = scale[i] * std::fabs(a[i * m + j]);
    if (merit >= best) {
      best = merit;
      p = i;
    }
  }
  if (p < 0) p = m - 1;
  if (p != j) {
    double* rp = a + p * m;
    double* rj = a + j * m;
    for (std::int64_t k = 0; k < m; ++k) {
      const double t = rp[k];
      rp[k] = rj[k];
      rj[k] = t;
    }
    scale[p] = scale[j];
  }
  piv[j] = static_cast<std::int32_t>(p);
  if (a[j * m + j] == 0.0) a[j * m + j] = kZeroPivot;
}

// Crout-order LU factorisation with implicit partial pivoting, in blocks of columns.
//
// Every element receives its products one at a time in ascending order of the inner index,
// starting from the element itself: a(i,c) - a(i,0)*a(0,c) - a(i,1)*a(1,c) - ..., each
// difference rounded to a double. That order alone fixes every stored value. For a block of
// columns j0..j1-1: the block is factored two steps at a time (step j reaches column j+1 at
// once, so that column j+1 can choose its pivot, and reaches the block's later columns together
// with step j+1, product j before product j+1); then the rows j0..j1-1 of U right of the block
// take the products of the block's earlier rows, in ascending order; then every element below
// and right of them takes the block's products in ascending order. When two rows are exchanged
// they have received the same products, so their values travel with their multipliers and each
// element sees the same products in the same order as in the column-by-column formulation: the
// factors, the pivot merits and hence the pivot choices are the same bits.
template <int kMR, int kNV>
inline __attribute__((always_inline)) void Eliminate(double* a, std::int64_t m, double* scale,
                                                     std::int32_t* piv) {
  for (std::int64_t j0 = 0; j0 < m; j0 += kBlock) {
    const std::int64_t j1 = j0 + kBlock < m ? j0 + kBlock : m;
    for (std::int64_t j = j0; j < j1;) {
      Pivot(a, m, scale, piv, j);
      const double* rj = a + j * m;
      if (j == m - 1) return;
      // Multipliers by the reciprocal, not by division.
      const double r = 1.0 / rj[j];
      if (j + 1 == j1) {
        for (std::int64_t i = j + 1; i < m; ++i) {
          double* ri = a + i * m;
          ri[j] = ri[j] * r;
          lu_kernel::RowSpan(m, a, i, j + 1, j1, j, j + 1);
        }
        ++j;
        continue;
      }
      // Step j on column j+1 only; on the later columns of the block it waits for step j+1.
      for (std::int64_t i = j + 1; i < m; ++i) {
        double* ri = a + i * m;
        ri[j] = ri[j] * r;
        ri[j + 1] -= ri[j] * rj[j + 1];
      }
      Pivot(a, m, scale, piv, j + 1);
      lu_kernel::RowSpan(m, a, j + 1, j + 2, j1, j, j + 1);
      if (j + 1 == m - 1) return;
      const double r1 = 1.0 / a[(j + 1) * m + j + 1];
      for (std::int64_t i = j + 2; i < m; ++i) {
        double* ri = a + i * m;
        ri[j + 1] = ri[j + 1] * r1;
        lu_kernel::RowSpan(m, a, i, j + 2, j1, j, j + 2);
      }
      j += 2;
    }
    // Rows j0+1..j1-1 of U right of the block: products j0..i-1, the rows above being final.
    for (std::int64_t i = j0 + 1; i < j1; ++i) lu_kernel::RowSpan(m, a, i, j1, m, j0, i);
    // Everything below and right: the products j0..j1-1.
    lu_kernel::Trailing<kMR, kNV>(m, a, j1, j1, j0, j1);
  }
}

void EliminateBase(double* a, std::int64_t m, double* scale, std::int32_t* piv) {
  Eliminate<2, 2>(a, m, scale, piv);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void EliminateAvx2(double* a, std::int64_t m, double* scale,
                                                   std::int32_t* piv) {
  Eliminate<6, 2>(a, m, scale, piv);
}
#endif

}  // namespace

// Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY as integers (see dense.h),
// eliminating on the given path.
int LUDecompOn(VecPath path, double* a, std::int32_t n, std::int32_t* piv) {
  const std::int64_t m = n;
  Scratch<double> scale_block(m, false);
  if (!scale_block) return static_cast<int>(KV_SOLVEQ_NO_MEMORY_COPY);
  double* scale = scale_block.get();

  // Scale factors from the matrix as passed in. A NaN never compares greater, so a row of
  // zeros and NaNs is singular too; nothing has been written when it is returned.
  for (std::int64_t i = 0; i < m; ++i) {
    const double* row = a + i * m;
    double big = 0.0;
    for (std::int64_t j = 0; j < m; ++j) {
      const double v = std::fabs(row[j]);
      if (v > big) big = v;
    }
    if (big == 0.0) return static_cast<int>(KV_SOLVEQ_SINGULAR);
    scale[i] = 1.0 / big;
  }
#if defined(__x86_64__) || defined(__i386__)
  if (path == VecPath::kAvx2) {
    EliminateAvx2(a, m, scale, piv);
    return 0;
  }
#endif
  (void)path;
  EliminateBase(a, m, scale, piv);
  return 0;
}

// Eliminates on the fastest path of this processor; small matrices, where the vectors gain
// little, do not ask. Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY.
int LUDecomp(double* a, std::int32_t n, std::int32_t* piv) {
  return LUDecompOn(n >= 32 ? BestVecPath() : VecPath::kBase, a, n, piv);
}

}  // namespace kervel
