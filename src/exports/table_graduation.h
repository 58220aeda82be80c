// What the graduation entry points of a table share (KVSM2, KVSM2T): the route that the table's
// orientation chooses, the refusal of a needed null array, and the message of a nonzero status.
#ifndef KERVEL_EXPORTS_TABLE_GRADUATION_H
#define KERVEL_EXPORTS_TABLE_GRADUATION_H

#include "graduation/graduation.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"

namespace kervel {

// Graduates a table under the default floating-point state, through the transposed route when
// it has fewer rows than columns (a tie goes direct), its factorisation shared among up to
// `threads` threads, and, only on a nonzero status, writes the message of `entry` (none when msg
// is NULL). A needed array that is NULL is refused before anything is read or copied, wherever
// the call would read or write its arrays. Returns the status.
inline int TableGraduationRun(GraduationEntry entry, std::int32_t row, std::int32_t col,
                              std::int32_t horder, std::int32_t vorder, double h, double v,
                              double hrate, double vrate, double l, const double* raw,
                              const double* weight, double* grad, double* stat, const double* stdwt,
                              const double* stdval, char* msg, std::int32_t threads) {
  const FpDefaultScope fp;
  int status;
  if (GraduationArraysMissing(l, raw, weight, grad, stat, stdwt, stdval) &&
      Smooth2DReadsArrays(row, col, horder, vorder)) {
    status = KV_NULL_ARRAY;
  } else if (TableTransposed(row, col)) {
    status = Smooth2DT(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat,
                       stdwt, stdval, threads);
  } else {
    status = Smooth2D(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad, stat,
                      stdwt, stdval, threads);
  }
  if (status != KV_OK && msg != nullptr) GraduationMessage(status, entry, msg);
  return status;
}

}  // namespace kervel

#endif
