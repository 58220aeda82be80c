// What every graduation entry point, its batch and its statistics agree on before any work: the
// checks of sizes, orders, weights and factors, each coded once and made in the documented
// order, and the orientation rule of a table. Every check is an ordered comparison, which a NaN
// passes, reads nothing but its arguments and returns KV_OK or a kervel.h status.
#ifndef KERVEL_GRADUATION_SHAPE_H
#define KERVEL_GRADUATION_SHAPE_H

#include <cstdint>

namespace kervel {

// A problem's dimensions: a vector of col values (row 1, no vertical order) or a table of
// row x col values stored row by row.
enum Dimension { kVector = 1, kTable = 2 };

// The sizes before the range of the orders: KV_TOO_FEW_ELEMENTS when col < 2*horder + 1 or, in a
// table, row < 2*vorder + 1 (formed in 64 bits, so that a huge order asks for more values than
// there can be); else KV_BAD_ORDER when horder or, in a table, vorder lies outside 1..4; else
// KV_OK. vorder is not read for a vector.
int ShapeCheck(Dimension dims, std::int32_t row, std::int32_t col, std::int32_t horder,
               std::int32_t vorder);

// KV_NEGATIVE_WEIGHT when one of the n weights is negative, else KV_OK.
int WeightCheck(std::int64_t n, const double* weight);

// KV_FACTOR_NOT_POSITIVE when h <= 0 or, in a table, v <= 0 (-0.0 included), else KV_OK.
int FactorCheck(Dimension dims, double h, double v);

// The checks of a graduation (KVSM1, KVSM2 and their batches) in their documented order: sizes
// and orders (ShapeCheck), weights (WeightCheck), factors (FactorCheck), l outside [0, 1]
// (KV_BAD_L) and, in a table with l != 0, a negative stdwt (KV_NEGATIVE_STDWT). weight holds
// row*col values; stdwt is read only for a table with l != 0. Returns KV_OK or the status of the
// first check that fails.
int GraduationCheck(Dimension dims, std::int32_t row, std::int32_t col, std::int32_t horder,
                    std::int32_t vorder, double h, double v, double l, const double* weight,
                    const double* stdwt);

// The orientation rule: a table with fewer rows than columns is graduated, and its statistics
// taken, through its transpose, so that its band is min(row, col)*order + 1 wide (a tie goes
// direct). Every per-direction argument and result is exchanged on that route.
inline bool TableTransposed(std::int64_t row, std::int64_t col) {
  return row < col;
}

// Writes the row x col table `from` (row by row) into `to` as the col x row table of its
// columns: element (r, c) at index c*row + r.
void TransposeTable(std::int64_t row, std::int64_t col, const double* from, double* to);

// The slice of problem k of an array whose problems lie `stride` elements apart, or NULL for an
// absent array, the address formed in unsigned arithmetic: a problem that its call never reads
// (rejected, or refused its copies, before anything is read) may lie past the end of the
// caller's arrays and even of the address space, and its slice is then never dereferenced.
template <typename T>
T* Slice(T* array, std::int32_t k, std::int64_t stride) {
  if (array == nullptr) return nullptr;
  const std::uintptr_t offset =
      static_cast<std::uintptr_t>(k) * static_cast<std::uintptr_t>(stride) * sizeof(T);
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(array) + offset);
}

}  // namespace kervel

#endif
