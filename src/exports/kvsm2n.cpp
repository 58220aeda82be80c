#include <cstddef>
#include <cstdint>

#include "graduation/graduation.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "platform/cpu.h"
#include "platform/fp_env.h"

// Exported: graduates count row x col tables lying one after another, each exactly as KVSM2
// graduates it alone (through the transposed route when row < col), and writes each one's
// status: a shape that the tables pass goes to Smooth2DMany, which factors once for a run of
// tables with the same weights; a shape that every table rejects is answered by the single
// routines table by table. Returns the number of nonzero statuses, or KV_BAD_COUNT for a
// negative count or KV_BATCH_NULL_ARRAY for a needed array that is NULL (nothing read or
// written).
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM2N(int32_t count, int32_t row, int32_t col,
                                                 int32_t horder, int32_t vorder, double h, double v,
                                                 double hrate, double vrate, double l,
                                                 const double* raw, const double* weight,
                                                 double* grad, double* stat, const double* stdwt,
                                                 const double* stdval, int32_t* status) {
  const kervel::FpDefaultScope fp;
  if (count < 0) return KV_BAD_COUNT;
  // A shape that every problem rejects reads no array on the direct route; the transposed route
  // copies its inputs first, whenever it has any.
  if (count > 0 && (status == nullptr ||
                    (kervel::Smooth2DReadsArrays(row, col, horder, vorder) &&
                     kervel::GraduationArraysMissing(l, raw, weight, grad, stat, stdwt, stdval))))
    return KV_BATCH_NULL_ARRAY;
  // A table with a negative extent is rejected by every call before it reads anything (after
  // its refused copies on the transposed route): no slice moves. Otherwise row*col, formed in
  // 64 bits, is at most (2^31 - 1)^2.
  if (kervel::ShapeCheck(kervel::kTable, row, col, horder, vorder) == KV_OK)
    return kervel::Smooth2DMany(kervel::LanesVecPath(), count, row, col, horder, vorder, h, v,
                                hrate, vrate, l, raw, weight, grad, stat, stdwt, stdval, status);
  const std::int64_t stride = row > 0 && col > 0 ? static_cast<std::int64_t>(row) * col : 0;
  int32_t failed = 0;
  for (int32_t k = 0; k < count; ++k) {
    const double* const r = kervel::Slice(raw, k, stride);
    const double* const wt = kervel::Slice(weight, k, stride);
    double* const g = kervel::Slice(grad, k, stride);
    double* const out = kervel::Slice(stat, k, 5);
    const double* const sw = kervel::Slice(stdwt, k, stride);
    const double* const sv = kervel::Slice(stdval, k, stride);
    const int s = kervel::TableTransposed(row, col)
                      ? kervel::Smooth2DT(row, col, horder, vorder, h, v, hrate, vrate, l, r, wt, g,
                                          out, sw, sv, 1)
                      : kervel::Smooth2D(row, col, horder, vorder, h, v, hrate, vrate, l, r, wt, g,
                                         out, sw, sv, 1);
    status[k] = s;
    if (s != 0) ++failed;
  }
  return failed;
}
