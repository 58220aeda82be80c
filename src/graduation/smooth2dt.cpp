#include "graduation/graduation.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "platform/scratch.h"

namespace kervel {

// Makes the transposed copies first (before anything is validated: -31 when one cannot be had,
// a negative row*col included), graduates the transposed table with the two directions
// exchanged, then transposes the result back and puts the horizontal and vertical measures of
// the caller's table into stat[2] and stat[3]. Any nonzero status of the core is passed on.
int Smooth2DT(std::int32_t row, std::int32_t col, std::int32_t horder, std::int32_t vorder,
              double h, double v, double hrate, double vrate, double l, const double* raw,
              const double* weight, double* grad, double* stat, const double* stdwt,
              const double* stdval, int threads) {
  const std::int64_t n = static_cast<std::int64_t>(row) * col;
  Scratch<double> traw(n, false);
  if (!traw) return KV_NO_MEMORY_TRANSPOSE;
  Scratch<double> tweight(n, false);
  if (!tweight) return KV_NO_MEMORY_TRANSPOSE;
  Scratch<double> tgrad(n, false);
  if (!tgrad) return KV_NO_MEMORY_TRANSPOSE;
  TransposeTable(row, col, raw, traw.get());
  TransposeTable(row, col, weight, tweight.get());

  // The core on the transposed table: rows and columns, and every per-direction argument,
  // exchanged.
  auto core = [&](const double* tstdwt, const double* tstdval) {
    return Smooth2D(col, row, vorder, horder, v, h, vrate, hrate, l, traw.get(), tweight.get(),
                    tgrad.get(), stat, tstdwt, tstdval, threads);
  };
  int status;
  if (l == 0.0) {
    status = core(nullptr, nullptr);
  } else {
    Scratch<double> tstdwt(n, false);
    if (!tstdwt) return KV_NO_MEMORY_TRANSPOSE;
    Scratch<double> tstdval(n, false);
    if (!tstdval) return KV_NO_MEMORY_TRANSPOSE;
    TransposeTable(row, col, stdwt, tstdwt.get());
    TransposeTable(row, col, stdval, tstdval.get());
    status = core(tstdwt.get(), tstdval.get());
  }
  if (status != 0) return status;

  TransposeTable(col, row, tgrad.get(), grad);
  const double measure = stat[2];
  stat[2] = stat[3];
  stat[3] = measure;
  return 0;
}

}  // namespace kervel
