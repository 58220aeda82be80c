#include "graduation/graduation.h"
#include "graduation/shape.h"
#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"

// Exported: graduates a table under the default floating-point state, through the transposed
// route when it has fewer rows than columns (a tie goes direct), and, only on a nonzero status,
// writes the status message (none when msg is NULL). A needed array that is NULL is refused
// before anything is read or copied, wherever the call would read or write its arrays.
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM2(int32_t row, int32_t col, int32_t horder,
                                                int32_t vorder, double h, double v, double hrate,
                                                double vrate, double l, const double* raw,
                                                const double* weight, double* grad, double* stat,
                                                const double* stdwt, const double* stdval,
                                                char* msg) {
  const kervel::FpDefaultScope fp;
  int status;
  if (kervel::GraduationArraysMissing(l, raw, weight, grad, stat, stdwt, stdval) &&
      kervel::Smooth2DReadsArrays(row, col, horder, vorder)) {
    status = KV_NULL_ARRAY;
  } else if (kervel::TableTransposed(row, col)) {
    status = kervel::Smooth2DT(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad,
                               stat, stdwt, stdval);
  } else {
    status = kervel::Smooth2D(row, col, horder, vorder, h, v, hrate, vrate, l, raw, weight, grad,
                              stat, stdwt, stdval);
  }
  if (status != KV_OK && msg != nullptr)
    kervel::GraduationMessage(status, kervel::kKvsm2Entry, msg);
  return status;
}
