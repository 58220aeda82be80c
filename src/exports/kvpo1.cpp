#include "kervel.h"
#include "messages/messages.h"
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
  const kervel::StatCall call{.dims = kervel::kVector,
                              .family = kervel::kPoisson,
                              .row = 1,
                              .col = n,
                              .horder = order,
                              .vorder = 0,
                              .crit = crit,
                              .h = h,
                              .v = nullptr,
                              .hrate = rate,
                              .vrate = 0.0,
                              .disp = 0.0,
                              .range = range,
                              .y = deaths,
                              .wt = expo,
                              .grad = grad,
                              .se = se,
                              .dinv = dinv,
                              .stat = stat};
  const int status = kervel::StatRun(call);
  if (status != 0 && msg != nullptr) kervel::StatisticsMessage(status, kervel::kKvpo1Entry, msg);
  return status;
}
