#include <cstddef>
#include <cstdint>

#include "graduation/graduation.h"
#include "kervel.h"
#include "platform/fp_env.h"

namespace {

const double* Slice(const double* array, std::ptrdiff_t offset) {
  return array == nullptr ? nullptr : array + offset;
}

}  // namespace

// Exported: graduates count row x col tables lying one after another, each exactly as KVSM2
// graduates it alone (through the transposed route when row < col), and writes each one's
// status. Returns the number of nonzero statuses, or KV_BAD_COUNT for a negative count
// (nothing read or written).
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM2N(int32_t count, int32_t row, int32_t col,
                                                 int32_t horder, int32_t vorder, double h, double v,
                                                 double hrate, double vrate, double l,
                                                 const double* raw, const double* weight,
                                                 double* grad, double* stat, const double* stdwt,
                                                 const double* stdval, int32_t* status) {
  const kervel::FpDefaultScope fp;
  if (count < 0) return KV_BAD_COUNT;
  // A table with a negative extent is rejected by every call before it reads anything (after
  // its refused copies on the transposed route): no slice moves.
  const std::int64_t cells = static_cast<std::int64_t>(row) * col;
  const std::ptrdiff_t stride = row > 0 && col > 0 ? static_cast<std::ptrdiff_t>(cells) : 0;
  int32_t failed = 0;
  for (int32_t k = 0; k < count; ++k) {
    const std::ptrdiff_t at = k * stride;
    double* const out = stat + 5 * static_cast<std::ptrdiff_t>(k);
    const int s =
        row < col
            ? kervel::Smooth2DT(row, col, horder, vorder, h, v, hrate, vrate, l, raw + at,
                                weight + at, grad + at, out, Slice(stdwt, at), Slice(stdval, at))
            : kervel::Smooth2D(row, col, horder, vorder, h, v, hrate, vrate, l, raw + at,
                               weight + at, grad + at, out, Slice(stdwt, at), Slice(stdval, at));
    status[k] = s;
    if (s != 0) ++failed;
  }
  return failed;
}
