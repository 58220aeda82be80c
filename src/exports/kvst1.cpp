#include "kervel.h"
#include "platform/fp_env.h"
#include "statistics/statistics.h"

// Exported: the Gaussian graduation of a vector with its statistics; the message only on a
// nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVST1(int32_t n, int32_t order, int32_t crit, double* h,
                                                double rate, double disp, const double* range,
                                                const double* raw, const double* weight,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  const kervel::FpDefaultScope fp;
  const int status = kervel::StatRun(1, kervel::kGaussian, 1, n, order, 0, crit, h, nullptr, rate,
                                     0.0, disp, range, raw, weight, grad, se, dinv, stat);
  if (status != 0 && msg != nullptr) kervel::StatMsg(status, kervel::kKvst1Entry, msg);
  return status;
}
