#include <cmath>
#include <cstdint>

#include "dense/dense.h"
#include "platform/scratch.h"

namespace kervel {

// Crout-order LU factorisation with implicit partial pivoting. Returns 0.0, -1.0 or -13.0.
//
// Every element receives its products one at a time in ascending order of the inner index,
// starting from the element itself: a(i,c) - a(i,0)*a(0,c) - a(i,1)*a(1,c) - ..., each
// difference rounded to a double. That order alone fixes every stored value. The products are
// applied as soon as row k of U and column k of L are final (step k updates every later row
// along contiguous memory) instead of being gathered down a column when that column is reached;
// each element sees the same products in the same order, so the factors, the pivot merits and
// hence the pivot choices are the same bits as those of the column-by-column formulation.
double LUDecomp(double* a, std::int32_t n, std::int32_t* piv) {
  const std::int64_t m = n;
  Scratch<double> scale_block(m, false);
  if (!scale_block) return kDenseNoMemoryCopy;
  double* scale = scale_block.get();

  // Scale factors from the matrix as passed in. A NaN never compares greater, so a row of
  // zeros and NaNs is singular too; nothing has been written when -1.0 is returned.
  for (std::int64_t i = 0; i < m; ++i) {
    const double* row = a + i * m;
    double big = 0.0;
    for (std::int64_t j = 0; j < m; ++j) {
      const double v = std::fabs(row[j]);
      if (v > big) big = v;
    }
    if (big == 0.0) return kDenseSingular;
    scale[i] = 1.0 / big;
  }

  for (std::int64_t j = 0; j < m; ++j) {
    // Column j below the diagonal is complete: choose the row of greatest merit, a tie going to
    // the later row. A NaN merit is passed over; with no row chosen (all NaN) the last row is
    // taken, the same choice as for a column of zero candidates.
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

    double* rj = a + j * m;
    if (rj[j] == 0.0) rj[j] = kZeroPivot;
    if (j == m - 1) break;
    // Multipliers by the reciprocal, not by division.
    const double r = 1.0 / rj[j];
    for (std::int64_t i = j + 1; i < m; ++i) {
      double* __restrict ri = a + i * m;
      const double* __restrict uj = rj;
      const double l = ri[j] * r;
      ri[j] = l;
      // Product j of every later element of row i: columns j+1 .. n-1.
      for (std::int64_t c = j + 1; c < m; ++c) ri[c] = ri[c] - l * uj[c];
    }
  }
  return 0.0;
}

}  // namespace kervel
