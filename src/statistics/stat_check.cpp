#include "graduation/penalty.h"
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

// Every check reads the arguments only, in the order of the public header: sizes, orders, the
// arrays that must not be NULL, criterion, negative weights, negative deaths, values that are not
// finite, factors, rates, dispersion, range, then whether the observations can determine the trend
// that the penalty leaves free (enough observed positions; in a table enough observed rows and
// columns) and, for the Poisson model, whether the deaths can (deaths at as many positions as the
// order, in a table in as many rows and columns as the orders).
int StatCheck(int dims, Family family, std::int32_t row, std::int32_t col, std::int32_t horder,
              std::int32_t vorder, std::int32_t crit, const double* h, const double* v,
              double hrate, double vrate, double disp, const double* range, const double* y,
              const double* wt, const double* grad, const double* stat) {
  if (static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (dims == 2 && static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (horder < 1 || horder > kMaxOrder) return KV_BAD_ORDER;
  if (dims == 2 && (vorder < 1 || vorder > kMaxOrder)) return KV_BAD_ORDER;
  if (y == nullptr || wt == nullptr || grad == nullptr || stat == nullptr || h == nullptr ||
      (dims == 2 && v == nullptr))
    return KV_NULL_ARRAY;
  if (crit < KV_CRIT_GIVEN || crit > KV_CRIT_BIC) return KV_BAD_CRITERION;
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  for (std::int64_t j = 0; j < n; ++j)
    if (wt[j] < 0.0) return KV_NEGATIVE_WEIGHT;
  if (family == kPoisson)
    for (std::int64_t j = 0; j < n; ++j)
      if (wt[j] > 0.0 && y[j] < 0.0) return KV_NEGATIVE_DEATHS;
  // A NaN weight is neither negative nor positive: it is refused here with the infinities, and
  // so is any value at an observed position that is not finite.
  for (std::int64_t j = 0; j < n; ++j)
    if (!Finite(wt[j]) || (wt[j] > 0.0 && !Finite(y[j]))) return KV_NOT_FINITE;
  if (crit == KV_CRIT_GIVEN) {
    if (*h <= 0.0 || (dims == 2 && *v <= 0.0)) return KV_FACTOR_NOT_POSITIVE;
    if (!Finite(*h) || (dims == 2 && !Finite(*v))) return KV_NOT_FINITE;
  }
  if (!Finite(hrate) || !Finite(vrate)) return KV_NOT_FINITE;
  if (disp < 0.0) return KV_NEGATIVE_DISPERSION;
  if (!Finite(disp)) return KV_NOT_FINITE;
  if (crit != KV_CRIT_GIVEN && range != nullptr) {
    if (!RangeValid(range[0], range[1])) return KV_BAD_RANGE;
    if (dims == 2 && !RangeValid(range[2], range[3])) return KV_BAD_RANGE;
  }
  const std::int64_t q = dims == 2 ? static_cast<std::int64_t>(horder) * vorder : horder;
  std::int64_t m = 0;
  for (std::int64_t j = 0; j < n && m <= q; ++j)
    if (wt[j] > 0.0) ++m;
  if (m <= q) return KV_TOO_FEW_OBSERVATIONS;
  if (dims == 2) {
    if (RowsHolding(row, col, nullptr, wt, vorder) < vorder) return KV_TOO_FEW_ROWS;
    if (ColumnsHolding(row, col, nullptr, wt, horder) < horder) return KV_TOO_FEW_COLUMNS;
  }
  if (family == kPoisson) {
    if (dims == 1) {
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
