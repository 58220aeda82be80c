#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"
#include "statistics/statistics.h"

// Exported: the Poisson graduation of a table of deaths and exposures with its statistics; the
// message only on a nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVPO2(int32_t row, int32_t col, int32_t horder,
                                                int32_t vorder, int32_t crit, double* h, double* v,
                                                double hrate, double vrate, const double* range,
                                                const double* deaths, const double* expo,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  const kervel::FpDefaultScope fp;
  const kervel::StatCall call{.dims = kervel::kTable,
                              .family = kervel::kPoisson,
                              .row = row,
                              .col = col,
                              .horder = horder,
                              .vorder = vorder,
                              .crit = crit,
                              .h = h,
                              .v = v,
                              .hrate = hrate,
                              .vrate = vrate,
                              .disp = 0.0,
                              .range = range,
                              .y = deaths,
                              .wt = expo,
                              .grad = grad,
                              .se = se,
                              .dinv = dinv,
                              .stat = stat};
  const int status = kervel::StatRun(call);
  if (status != 0 && msg != nullptr) kervel::StatisticsMessage(status, kervel::kKvpo2Entry, msg);
  return status;
}
