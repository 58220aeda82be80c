/*
 * Passes its arguments unchanged to TableGraduationRun, which sets the floating-point state, picks
 * Smooth2D or Smooth2DT by the table's orientation and writes msg on a nonzero status.
 */
#include "exports/table_graduation.h"

// Exported: graduates a table on the calling thread (TableGraduationRun).
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM2(int32_t row, int32_t col, int32_t horder,
                                                int32_t vorder, double h, double v, double hrate,
                                                double vrate, double l, const double* raw,
                                                const double* weight, double* grad, double* stat,
                                                const double* stdwt, const double* stdval,
                                                char* msg) {
  // The final 1 is the thread limit, which callers of this entry cannot change.
  return kervel::TableGraduationRun(kervel::kKvsm2Entry, row, col, horder, vorder, h, v, hrate,
                                    vrate, l, raw, weight, grad, stat, stdwt, stdval, msg, 1);
}
