#include "kervel.h"
#include "platform/fp_env.h"
#include "statistics/statistics.h"

// Exported: the Poisson graduation of deaths and exposures along a vector with its statistics;
// the message only on a nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVPO1(int32_t n, int32_t order, int32_t crit, double* h,
                                                double rate, const double* range,
                                                const double* deaths, const double* expo,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  const kervel::FpDefaultScope fp;
  const int status = kervel::StatRun(1, kervel::kPoisson, 1, n, order, 0, crit, h, nullptr, rate,
                                     0.0, 0.0, range, deaths, expo, grad, se, dinv, stat);
  if (status != 0 && msg != nullptr) kervel::StatMsg(status, kervel::kKvpo1Entry, msg);
  return status;
}
