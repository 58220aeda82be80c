#include "graduation/shape.h"
#include "kervel.h"
#include "statistics/statistics.h"

namespace kervel {
namespace {

constexpr double kLargest = 1.7976931348623157e308;

// True when x is neither infinite nor NaN.
bool Finite(double x) {
  return x >= -kLargest && x <= kLargest;
}

// A caller's range [lo, hi] of a factor: 0 < lo <= hi < inf, NaN refused.
bool RangeValid(double lo, double hi) {
  return lo > 0.0 && hi >= lo && hi <= kLargest;
}

// Counts the rows of the row x col table that hold a position where `wt` > 0 and, when `y` is
// not null, also y > 0; stops counting at `enough`.
std::int64_t RowsHolding(std::int64_t row, std::int64_t col, const double* y, const double* wt,
                         std::int64_t enough) {
  std::int64_t count = 0;
  for (std::int64_t r = 0; r < row && count < enough; ++r)
    for (std::int64_t c = 0; c < col; ++c) {
      const std::int64_t j = r * col + c;
      if (wt[j] > 0.0 && (y == nullptr || y[j] > 0.0)) {
        ++count;
        break;
      }
    }
  return count;
}

// The same count over the columns.
std::int64_t ColumnsHolding(std::int64_t row, std::int64_t col, const double* y, const double* wt,
                            std::int64_t enough) {
  std::int64_t count = 0;
  for (std::int64_t c = 0; c < col && count < enough; ++c)
    for (std::int64_t r = 0; r < row; ++r) {
      const std::int64_t j = r * col + c;
      if (wt[j] > 0.0 && (y == nullptr || y[j] > 0.0)) {
        ++count;
        break;
      }
    }
  return count;
}

}  // namespace

// Every check reads the arguments only, in the order of the public header (the shared checks of
// graduation/shape.h for sizes, orders, weights and factors): sizes, orders, the
// arrays that must not be NULL, criterion, negative weights, negative deaths, values that are not
// finite, factors, rates, dispersion, range, then whether the observations can determine the trend
// that the penalty leaves free (enough observed positions; in a table enough observed rows and
// columns) and, for the Poisson model, whether the deaths can (deaths at as many positions as the
// order, in a table in as many rows and columns as the orders).
int StatCheck(const StatCall& c) {
  const Dimension dims = c.dims;
  const std::int32_t row = c.row, col = c.col, horder = c.horder, vorder = c.vorder;
  const double *y = c.y, *wt = c.wt;
  const int shape = ShapeCheck(dims, row, col, horder, vorder);
  if (shape != KV_OK) return shape;
  if (y == nullptr || wt == nullptr || c.grad == nullptr || c.stat == nullptr || c.h == nullptr ||
      (dims == kTable && c.v == nullptr))
    return KV_NULL_ARRAY;
  if (c.crit < KV_CRIT_GIVEN || c.crit > KV_CRIT_BIC) return KV_BAD_CRITERION;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  const int weights = WeightCheck(n, wt);
  if (weights != KV_OK) return weights;
  if (c.family == kPoisson)
    for (std::int64_t j = 0; j < n; ++j)
      if (wt[j] > 0.0 && y[j] < 0.0) return KV_NEGATIVE_DEATHS;
  // A NaN weight is neither negative nor positive: it is refused here with the infinities, and
  // so is any value at an observed position that is not finite.
  for (std::int64_t j = 0; j < n; ++j)
    if (!Finite(wt[j]) || (wt[j] > 0.0 && !Finite(y[j]))) return KV_NOT_FINITE;
  if (c.crit == KV_CRIT_GIVEN) {
    const double v = dims == kTable ? *c.v : 0.0;
    const int factors = FactorCheck(dims, *c.h, v);
    if (factors != KV_OK) return factors;
    if (!Finite(*c.h) || (dims == kTable && !Finite(v))) return KV_NOT_FINITE;
  }
  if (!Finite(c.hrate) || !Finite(c.vrate)) return KV_NOT_FINITE;
  if (c.disp < 0.0) return KV_NEGATIVE_DISPERSION;
  if (!Finite(c.disp)) return KV_NOT_FINITE;
  const double* range = c.range;
  if (c.crit != KV_CRIT_GIVEN && range != nullptr) {
    if (!RangeValid(range[0], range[1])) return KV_BAD_RANGE;
    if (dims == kTable && !RangeValid(range[2], range[3])) return KV_BAD_RANGE;
  }
  const std::int64_t q = dims == kTable ? static_cast<std::int64_t>(horder) * vorder : horder;
  std::int64_t m = 0;
  for (std::int64_t j = 0; j < n && m <= q; ++j)
    if (wt[j] > 0.0) ++m;
  if (m <= q) return KV_TOO_FEW_OBSERVATIONS;
  if (dims == kTable) {
    if (RowsHolding(row, col, nullptr, wt, vorder) < vorder) return KV_TOO_FEW_ROWS;
    if (ColumnsHolding(row, col, nullptr, wt, horder) < horder) return KV_TOO_FEW_COLUMNS;
  }
  if (c.family == kPoisson) {
    if (dims == kVector) {
      std::int64_t k = 0;
      for (std::int64_t j = 0; j < n && k < horder; ++j)
        if (wt[j] > 0.0 && y[j] > 0.0) ++k;
      if (k < horder) return KV_NO_DEATHS;
    } else if (RowsHolding(row, col, y, wt, vorder) < vorder ||
               ColumnsHolding(row, col, y, wt, horder) < horder) {
      return KV_NO_DEATHS;
    }
  }
  return KV_OK;
}

}  // namespace kervel
