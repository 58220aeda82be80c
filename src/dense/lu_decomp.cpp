#include <cmath>
#include <cstdint>

#include "dense/dense.h"
#include "dense/lu_kernel.h"
#include "platform/cpu.h"
#include "platform/scratch.h"

namespace kervel {
namespace {

// Columns factored together: their products reach the rest of the matrix in one pass.
constexpr std::int64_t kBlock = lu_kernel::kMaxSteps;
// Columns of a panel factored one step at a time; wider panels are split in two.
constexpr std::int64_t kNarrow = 4;
// Rows of U right of a block that take the products of the rows above them together.
constexpr std::int64_t kUpperGroup = 4;

#define KERVEL_STEP inline __attribute__((always_inline))

// Row i as a candidate for the pivot of column j: its merit scale(i)*|a(i,j)| replaces the best
// so far when it is not smaller (a NaN merit never is), so that ties go to the later row.
KERVEL_STEP void Weigh(const double* scale, std::int64_t i, double v, double& best,
                       std::int64_t& p) {
  const double merit = scale[i] * std::fabs(v);
  if (merit >= best) {
    best = merit;
    p = i;
  }
}

// The rows of a column may be weighed in several lanes, each keeping its own best merit and
// the last row that reached it. The column's choice is the greatest of the lanes' merits and,
// among the lanes that reached it, the latest row: that is the row the search in ascending
// order keeps, since it is the last whose merit equals the greatest. A lane that met only NaN
// merits holds merit 0 and row -1, which never outranks a row. Folds lane (best, p) into
// (to_best, to_p).
KERVEL_STEP void FoldLane(double best, std::int64_t p, double& to_best, std::int64_t& to_p) {
  if (best > to_best) {
    to_best = best;
    to_p = p;
  } else if (best == to_best && p > to_p) {
    to_p = p;
  }
}

// Step j's choice of the pivot row among rows j..m-1 of column j, which is complete, weighed in
// four lanes. With no row chosen (all merits NaN) the last row is taken, the same choice as for
// a column of zero candidates. Returns the row.
KERVEL_STEP std::int64_t PivotRow(const double* a, std::int64_t m, const double* scale,
                                  std::int64_t j) {
  double best[4] = {0.0, 0.0, 0.0, 0.0};
  std::int64_t p[4] = {-1, -1, -1, -1};
  std::int64_t i = j;
  for (; i + 4 <= m; i += 4)
    for (int e = 0; e < 4; ++e) Weigh(scale, i + e, a[(i + e) * m + j], best[e], p[e]);
  for (int e = 0; i < m; ++i, ++e) Weigh(scale, i, a[i * m + j], best[e], p[e]);
  for (int e = 1; e < 4; ++e) FoldLane(best[e], p[e], best[0], p[0]);
  return p[0] < 0 ? m - 1 : p[0];
}

// Rows p and j of columns c0..c1-1 are exchanged.
KERVEL_STEP void SwapRows(double* a, std::int64_t m, std::int64_t j, std::int64_t p,
                          std::int64_t c0, std::int64_t c1) {
  double* rp = a + p * m;
  double* rj = a + j * m;
  for (std::int64_t k = c0; k < c1; ++k) {
    const double t = rp[k];
    rp[k] = rj[k];
    rj[k] = t;
  }
}

// Step j's exchange within the block of columns b0..b1-1 that is being factored: rows p and j
// of the block are exchanged, row p takes the scale factor of row j, the exchange is recorded,
// and a zero pivot becomes kZeroPivot. The block is all that the steps of the block read; the
// rest of the two rows is exchanged after the block (ExchangeOutside).
KERVEL_STEP void Exchange(double* a, std::int64_t m, double* scale, std::int32_t* piv,
                          std::int64_t j, std::int64_t p, std::int64_t b0, std::int64_t b1) {
  if (p != j) {
    SwapRows(a, m, j, p, b0, b1);
    scale[p] = scale[j];
  }
  piv[j] = static_cast<std::int32_t>(p);
  if (a[j * m + j] == 0.0) a[j * m + j] = kZeroPivot;
}

// The exchanges of steps j0..j1-1, in order, on columns c0..c1-1 outside their block.
KERVEL_STEP void ExchangeOutside(double* a, std::int64_t m, const std::int32_t* piv,
                                 std::int64_t j0, std::int64_t j1, std::int64_t c0,
                                 std::int64_t c1) {
  for (std::int64_t j = j0; j < j1; ++j)
    if (piv[j] != j) SwapRows(a, m, j, piv[j], c0, c1);
}

typedef Vec<4>::AtMask Lanes4;

// One pass of step j = c0+s over the rows below it, in a panel of the four columns c0..c0+3:
// each row's multiplier a(i,j)*r is formed with the reciprocal r of the pivot, gives its
// product to the columns right of j, and the row is weighed for the pivot of column j+1.
// Four rows at a time are loaded as a 4 x 4 block and turned so that the vectors run down the
// columns, across the rows: every element takes the same operations as one at a time, and the
// four rows are weighed in four lanes. Returns the pivot row of column j+1.
template <int kS>
KERVEL_STEP std::int64_t NarrowPass(double* a, std::int64_t m, const double* scale, std::int64_t c0,
                                    double r) {
  static_assert(kS >= 0 && kS < 3, "the last step has no next column to weigh");
  constexpr int kNext = kS + 1;
  const std::int64_t j = c0 + kS;
  const double* rj = a + j * m + c0;
  double u[4];
  for (int t = kNext; t < 4; ++t) u[t] = rj[t];
  const Lanes4 magnitude = {0x7fffffffffffffff, 0x7fffffffffffffff, 0x7fffffffffffffff,
                            0x7fffffffffffffff};
  lu_kernel::V4 best4 = {0.0, 0.0, 0.0, 0.0};
  Lanes4 p4 = {-1, -1, -1, -1};
  std::int64_t i = j + 1;
  for (; i + 4 <= m; i += 4) {
    double* block = a + i * m + c0;
    alignas(32) lu_kernel::V4 col[4];
    for (int q = 0; q < 4; ++q) col[q] = *reinterpret_cast<const lu_kernel::V4*>(block + q * m);
    lu_kernel::Transpose4(col);
    col[kS] = col[kS] * r;
    for (int t = kNext; t < 4; ++t) col[t] = col[t] - col[kS] * u[t];
    const Lanes4 bits = reinterpret_cast<const Lanes4&>(col[kNext]) & magnitude;
    const lu_kernel::V4 merit = *reinterpret_cast<const lu_kernel::V4*>(scale + i) *
                                reinterpret_cast<const lu_kernel::V4&>(bits);
    const Lanes4 rows = {i, i + 1, i + 2, i + 3};
    const Lanes4 take = merit >= best4;
    best4 = take ? merit : best4;
    p4 = take ? rows : p4;
    lu_kernel::Transpose4(col);
    for (int q = 0; q < 4; ++q) *reinterpret_cast<lu_kernel::V4*>(block + q * m) = col[q];
  }
  double best = 0.0;
  std::int64_t p = -1;
  for (; i < m; ++i) {
    double* ri = a + i * m + c0;
    const double l = ri[kS] * r;
    ri[kS] = l;
    for (int t = kNext; t < 4; ++t) ri[t] -= l * u[t];
    Weigh(scale, i, ri[kNext], best, p);
  }
  for (int e = 0; e < 4; ++e) FoldLane(best4[e], p4[e], best, p);
  return p < 0 ? m - 1 : p;
}

// The last step of a panel: the multipliers of column j below it, nothing else.
KERVEL_STEP void ScaleColumn(double* a, std::int64_t m, std::int64_t j, double r) {
  for (std::int64_t i = j + 1; i < m; ++i) a[i * m + j] = a[i * m + j] * r;
}

// One pass of step j over the rows below it, for a panel narrower than four columns with kLeft
// columns right of j, one row at a time. Returns the pivot row of column j+1.
template <int kLeft>
KERVEL_STEP std::int64_t NarrowPassByRow(double* a, std::int64_t m, const double* scale,
                                         std::int64_t j, double r) {
  const double* rj = a + j * m;
  double best = 0.0;
  std::int64_t p = -1;
  for (std::int64_t i = j + 1; i < m; ++i) {
    double* ri = a + i * m;
    const double l = ri[j] * r;
    ri[j] = l;
    for (int c = 1; c <= kLeft; ++c) ri[j + c] -= l * rj[j + c];
    Weigh(scale, i, ri[j + 1], best, p);
  }
  return p < 0 ? m - 1 : p;
}

// Steps c0..c1-1 (at most kNarrow = 4 columns) on columns c0..c1-1 of the block b0..b1-1, whose
// rows c0..m-1 have taken every product of the steps before c0. Step j chooses its pivot,
// exchanges the two rows within the block, and in one pass over the rows below forms the
// multipliers, gives their products to the panel's later columns and weighs the rows for the
// pivot of step j+1.
KERVEL_STEP void FactorNarrow(double* a, std::int64_t m, double* scale, std::int32_t* piv,
                              std::int64_t c0, std::int64_t c1, std::int64_t b0, std::int64_t b1) {
  static_assert(kNarrow == 4, "one pass for each step of a full panel");
  std::int64_t p = PivotRow(a, m, scale, c0);
  for (std::int64_t j = c0; j < c1; ++j) {
    Exchange(a, m, scale, piv, j, p, b0, b1);
    if (j == m - 1) return;  // the last column has no multipliers
    const double r = 1.0 / a[j * m + j];
    if (j == c1 - 1) {
      ScaleColumn(a, m, j, r);
    } else if (c1 - c0 == 4) {
      switch (j - c0) {
        case 0:
          p = NarrowPass<0>(a, m, scale, c0, r);
          break;
        case 1:
          p = NarrowPass<1>(a, m, scale, c0, r);
          break;
        default:
          p = NarrowPass<2>(a, m, scale, c0, r);
          break;
      }
    } else if (c1 - 1 - j == 2) {
      p = NarrowPassByRow<2>(a, m, scale, j, r);
    } else {
      p = NarrowPassByRow<1>(a, m, scale, j, r);
    }
  }
}

// Rows r0+1..r1-1 of columns c0..c1-1 take the products of steps r0..i-1 in ascending order, the
// rows above them being final: groups of kUpperGroup rows first take the steps above the group
// together, then within the group row by row.
template <int kL, int kNV>
KERVEL_STEP void UpperRows(double* a, std::int64_t m, std::int64_t r0, std::int64_t r1,
                           std::int64_t c0, std::int64_t c1) {
  for (std::int64_t g = r0; g < r1; g += kUpperGroup) {
    const std::int64_t ge = g + kUpperGroup < r1 ? g + kUpperGroup : r1;
    if (g > r0) lu_kernel::Update<kL, kUpperGroup, kNV>(m, a, g, ge, c0, c1, r0, g);
    for (std::int64_t i = g + 1; i < ge; ++i) lu_kernel::RowSpan<kL>(m, a, i, c0, c1, g, i);
  }
}

using PanelFn = void (*)(double*, std::int64_t, double*, std::int32_t*, std::int64_t, std::int64_t,
                         std::int64_t, std::int64_t);

// Steps c0..c1-1 on columns c0..c1-1 (a panel of at most kBlock columns), whose rows c0..m-1
// have taken every product of the steps before c0 and whose rows above c0 are final. A wide
// panel is split at a multiple of four columns: the left part is factored (by kSelf, this
// routine compiled for the caller's path), the right part's rows c0+1..cm-1 of U and then its
// rows cm..m-1 take the left part's products in ascending order, and the right part is
// factored. Rows exchanged within the panel have taken the same products in every column, so
// their values travel with their multipliers; the exchanges move only the columns b0..b1-1 of
// the block being factored, the rest of the rows being exchanged after it.
template <int kL, int kMR, int kNV, PanelFn kSelf>
KERVEL_STEP void FactorPanel(double* a, std::int64_t m, double* scale, std::int32_t* piv,
                             std::int64_t c0, std::int64_t c1, std::int64_t b0, std::int64_t b1) {
  if (c1 - c0 <= kNarrow) {
    FactorNarrow(a, m, scale, piv, c0, c1, b0, b1);
    return;
  }
  const std::int64_t cm = c0 + ((c1 - c0) / 2 + 3) / 4 * 4;
  kSelf(a, m, scale, piv, c0, cm, b0, b1);
  UpperRows<kL, kNV>(a, m, c0, cm, cm, c1);
  lu_kernel::Update<kL, kMR, kNV>(m, a, cm, m, cm, c1, c0, cm);
  kSelf(a, m, scale, piv, cm, c1, b0, b1);
}

// Crout-order LU factorisation with implicit partial pivoting, in blocks of columns.
//
// Every element receives its products one at a time in ascending order of the inner index,
// starting from the element itself: a(i,c) - a(i,0)*a(0,c) - a(i,1)*a(1,c) - ..., each
// difference rounded to a double. That order alone fixes every stored value. For a block of
// columns j0..j1-1: the block is factored as a panel (above) and its exchanges are made in the
// columns left of it; then, for each group of kPackColumns columns right of it in turn, the
// group takes the block's exchanges in order, its rows j0+1..j1-1 of U take the products of the
// block's earlier rows in ascending order, and every element below them takes the block's
// products in ascending order while the group's rows of U are still near. When two rows are
// exchanged they have received the same products, so their values travel with their
// multipliers and each element sees the same products in the same order as in the
// column-by-column formulation: the factors, the pivot merits and hence the pivot choices are
// the same bits.
template <int kL, int kMR, int kNV, PanelFn kPanel>
KERVEL_STEP void Eliminate(double* a, std::int64_t m, double* scale, std::int32_t* piv) {
  alignas(64) double pack[lu_kernel::kMaxSteps * lu_kernel::kPackColumns];
  for (std::int64_t j0 = 0; j0 < m; j0 += kBlock) {
    const std::int64_t j1 = j0 + kBlock < m ? j0 + kBlock : m;
    kPanel(a, m, scale, piv, j0, j1, j0, j1);
    ExchangeOutside(a, m, piv, j0, j1, 0, j0);
    for (std::int64_t cb = j1; cb < m; cb += lu_kernel::kPackColumns) {
      const std::int64_t ce = cb + lu_kernel::kPackColumns < m ? cb + lu_kernel::kPackColumns : m;
      ExchangeOutside(a, m, piv, j0, j1, cb, ce);
      UpperRows<kL, kNV>(a, m, j0, j1, cb, ce);
      lu_kernel::TrailingBlock<kL, kMR, kNV>(m, a, j1, cb, ce, j0, j1, pack);
    }
  }
}

// Copies the rows of sys into a (sys may be a itself) and computes the scale factors
// 1/max|a(i,j)| of the matrix as passed in, into scale. The largest magnitude of a row is the
// same whichever order its entries are compared in, as long as a NaN never replaces it: each
// lane of four vectors keeps the largest of its own columns, then the lanes are compared, each
// replacing the largest only when strictly greater. Returns 0, or KV_SOLVEQ_SINGULAR at the
// first row without an entry above zero; the rows after it are then neither copied nor read.
KERVEL_STEP int CopyScaleRows(const double* sys, double* a, std::int64_t m, double* scale) {
  typedef Vec<4>::AtMask Bits4;
  const Bits4 magnitude = {0x7fffffffffffffff, 0x7fffffffffffffff, 0x7fffffffffffffff,
                           0x7fffffffffffffff};
  for (std::int64_t i = 0; i < m; ++i) {
    const double* from = sys + i * m;
    double* row = a + i * m;
    alignas(32) lu_kernel::V4 lane[4] = {};
    std::int64_t j = 0;
    for (; j + 16 <= m; j += 16)
      for (int v = 0; v < 4; ++v) {
        const lu_kernel::V4 y = *reinterpret_cast<const lu_kernel::V4*>(from + j + 4 * v);
        *reinterpret_cast<lu_kernel::V4*>(row + j + 4 * v) = y;
        const Bits4 bits = reinterpret_cast<const Bits4&>(y) & magnitude;
        const lu_kernel::V4 x = reinterpret_cast<const lu_kernel::V4&>(bits);
        lane[v] = x > lane[v] ? x : lane[v];
      }
    double big = 0.0;
    for (int v = 0; v < 4; ++v)
      for (int e = 0; e < 4; ++e)
        if (lane[v][e] > big) big = lane[v][e];
    for (; j < m; ++j) {
      row[j] = from[j];
      const double x = std::fabs(row[j]);
      if (x > big) big = x;
    }
    if (big == 0.0) return static_cast<int>(KV_SOLVEQ_SINGULAR);
    scale[i] = 1.0 / big;
  }
  return 0;
}

// The baseline: tiles of two rows by two vectors of four columns.
void PanelBase(double* a, std::int64_t m, double* scale, std::int32_t* piv, std::int64_t c0,
               std::int64_t c1, std::int64_t b0, std::int64_t b1) {
  FactorPanel<4, 2, 2, PanelBase>(a, m, scale, piv, c0, c1, b0, b1);
}

int FactorBase(const double* sys, double* a, std::int64_t m, double* scale, std::int32_t* piv) {
  const int status = CopyScaleRows(sys, a, m, scale);
  if (status == 0) Eliminate<4, 2, 2, PanelBase>(a, m, scale, piv);
  return status;
}

#if defined(KERVEL_HAVE_AVX2)
// AVX2: tiles of six rows by two vectors of four columns.
KERVEL_TARGET_AVX2 void PanelAvx2(double* a, std::int64_t m, double* scale, std::int32_t* piv,
                                  std::int64_t c0, std::int64_t c1, std::int64_t b0,
                                  std::int64_t b1) {
  FactorPanel<4, 6, 2, PanelAvx2>(a, m, scale, piv, c0, c1, b0, b1);
}

KERVEL_TARGET_AVX2 int FactorAvx2(const double* sys, double* a, std::int64_t m, double* scale,
                                  std::int32_t* piv) {
  const int status = CopyScaleRows(sys, a, m, scale);
  if (status == 0) Eliminate<4, 6, 2, PanelAvx2>(a, m, scale, piv);
  return status;
}
#endif

#if defined(KERVEL_HAVE_AVX512)
// AVX-512: tiles of six rows by two vectors of eight columns.
KERVEL_TARGET_AVX512 void PanelAvx512(double* a, std::int64_t m, double* scale, std::int32_t* piv,
                                      std::int64_t c0, std::int64_t c1, std::int64_t b0,
                                      std::int64_t b1) {
  FactorPanel<8, 6, 2, PanelAvx512>(a, m, scale, piv, c0, c1, b0, b1);
}

KERVEL_TARGET_AVX512 int FactorAvx512(const double* sys, double* a, std::int64_t m, double* scale,
                                      std::int32_t* piv) {
  const int status = CopyScaleRows(sys, a, m, scale);
  if (status == 0) Eliminate<8, 6, 2, PanelAvx512>(a, m, scale, piv);
  return status;
}
#endif

#undef KERVEL_STEP

// Copies sys into a (unless they are the same), scales and eliminates on the given path, as
// BuiltVecPath runs it. Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY as integers
// (see dense.h).
int FactorOn(VecPath path, const double* sys, double* a, std::int32_t n, std::int32_t* piv) {
  const std::int64_t m = n;
  Scratch<double> scale(m, false);
  if (!scale) return static_cast<int>(KV_SOLVEQ_NO_MEMORY_COPY);
  path = BuiltVecPath(path);
#if defined(KERVEL_HAVE_AVX512)
  if (path == VecPath::kAvx512) return FactorAvx512(sys, a, m, scale.get(), piv);
#endif
#if defined(KERVEL_HAVE_AVX2)
  if (path == VecPath::kAvx2) return FactorAvx2(sys, a, m, scale.get(), piv);
#endif
  return FactorBase(sys, a, m, scale.get(), piv);
}

}  // namespace

// Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY (see dense.h).
int LUDecompOn(VecPath path, double* a, std::int32_t n, std::int32_t* piv) {
  return FactorOn(path, a, a, n, piv);
}

// Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY (see dense.h).
int LUDecomp(double* a, std::int32_t n, std::int32_t* piv) {
  return FactorOn(DenseVecPath(n), a, a, n, piv);
}

// Returns 0, KV_SOLVEQ_SINGULAR or KV_SOLVEQ_NO_MEMORY_COPY (see dense.h).
int LUDecompCopy(const double* sys, double* a, std::int32_t n, std::int32_t* piv) {
  return FactorOn(DenseVecPath(n), sys, a, n, piv);
}

}  // namespace kervel
