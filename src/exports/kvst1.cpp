#include "kervel.h"
#include "messages/messages.h"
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
  const kervel::StatCall call{.dims = kervel::kVector,
                              .family = kervel::kGaussian,
                              .row = 1,
                              .col = n,
                              .horder = order,
                              .vorder = 0,
                              .crit = crit,
                              .h = h,
                              .v = nullptr,
                              .hrate = rate,
                              .vrate = 0.0,
                              .disp = disp,
                              .range = range,
                              .y = raw,
                              .wt = weight,
                              .grad = grad,
                              .se = se,
                              .dinv = dinv,
                              .stat = stat};
  const int status = kervel::StatRun(call);
  if (status != 0 && msg != nullptr) kervel::StatisticsMessage(status, kervel::kKvst1Entry, msg);
  return status;
}
