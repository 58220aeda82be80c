#include "graduation/graduation.h"
#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"

// Exported: graduates a vector under the default floating-point state and, only on a nonzero
// status, writes the status message (none when msg is NULL). A needed array that is NULL is
// refused once the sizes and the order have passed, before anything is read.
extern "C" KERVEL_API int32_t KERVEL_CALL KVSM1(int32_t n, int32_t order, double h, double rate,
                                                double l, const double* raw, const double* weight,
                                                double* grad, double* stat, const double* stdwt,
                                                const double* stdval, char* msg) {
  const kervel::FpDefaultScope fp;
  int status;
  if (kervel::GraduationArraysMissing(l, raw, weight, grad, stat, stdwt, stdval)) {
    status = kervel::Smooth1DShapeCheck(n, order);
    if (status == KV_OK) status = KV_NULL_ARRAY;
  } else {
    status = kervel::Smooth1D(n, order, h, rate, l, raw, weight, grad, stat, stdwt, stdval);
  }
  if (status != KV_OK && msg != nullptr)
    kervel::GraduationMessage(status, kervel::kKvsm1Entry, msg);
  return status;
}
