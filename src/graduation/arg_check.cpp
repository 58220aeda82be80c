/*
 * Decides whether a graduation may start, the first failing test fixing the status.
 * GraduationCheck goes from shape to weights, factors, l and, for a table, standard weights, so no
 * array is read until the shape has passed.
 */
#include "graduation/graduation.h"
#include "graduation/penalty.h"
#include "graduation/shape.h"
#include "kervel.h"

namespace kervel {

int ShapeCheck(Dimension dims, std::int32_t row, std::int32_t col, std::int32_t horder,
               std::int32_t vorder) {
  // Size is tested before order: horder 2 needs 5 columns, while horder 0 with col 1 passes here
  // and ends below as KV_BAD_ORDER. Doubling in 64 bits keeps a huge horder from overflowing.
  if (static_cast<std::int64_t>(col) < 2 * static_cast<std::int64_t>(horder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (dims == kTable && static_cast<std::int64_t>(row) < 2 * static_cast<std::int64_t>(vorder) + 1)
    return KV_TOO_FEW_ELEMENTS;
  if (horder < 1 || horder > kMaxOrder) return KV_BAD_ORDER;
  if (dims == kTable && (vorder < 1 || vorder > kMaxOrder)) return KV_BAD_ORDER;
  return KV_OK;
}

int WeightCheck(std::int64_t n, const double* weight) {
  // A NaN or -0.0 weight passes, since neither compares below zero.
  for (std::int64_t j = 0; j < n; ++j)
    if (weight[j] < 0.0) return KV_NEGATIVE_WEIGHT;
  return KV_OK;
}

int FactorCheck(Dimension dims, double h, double v) {
  if (h <= 0.0) return KV_FACTOR_NOT_POSITIVE;
  if (dims == kTable && v <= 0.0) return KV_FACTOR_NOT_POSITIVE;
  return KV_OK;
}

// row*col is formed in 64 bits once the shape has passed (at least 3 values from there on).
int GraduationCheck(Dimension dims, std::int32_t row, std::int32_t col, std::int32_t horder,
                    std::int32_t vorder, double h, double v, double l, const double* weight,
                    const double* stdwt) {
  const int shape = ShapeCheck(dims, row, col, horder, vorder);
  if (shape != KV_OK) return shape;
  const std::int64_t n = dims == kTable ? static_cast<std::int64_t>(row) * col : col;
  const int weights = WeightCheck(n, weight);
  if (weights != KV_OK) return weights;
  const int factors = FactorCheck(dims, h, v);
  if (factors != KV_OK) return factors;
  if (l < 0.0) return KV_BAD_L;
  if (l > 1.0) return KV_BAD_L;
  // A vector's stdwt is not read here. A NaN l passes both range tests and, for a table, still
  // leads to this scan.
  if (dims == kTable && l != 0.0 && WeightCheck(n, stdwt) != KV_OK) return KV_NEGATIVE_STDWT;
  return KV_OK;
}

// The vector forms of the shared checks, for the one-dimensional entry points and the batch.
int Smooth1DShapeCheck(std::int32_t n, std::int32_t order) {
  return ShapeCheck(kVector, 1, n, order, 0);
}

int Smooth1DCheck(std::int32_t n, std::int32_t order, double h, double l, const double* weight) {
  // Under kVector the 0.0 for v and the null stdwt are never examined.
  return GraduationCheck(kVector, 1, n, order, 0, h, 0.0, l, weight, nullptr);
}

}  // namespace kervel
