/*
 * Packs the arguments into one StatCall, runs StatRun on it and turns a nonzero status into text,
 * the same sequence that StatisticsEntryRun follows for the other statistics entries.
 */
#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"
#include "statistics/statistics.h"

// Exported: the Gaussian graduation of a table with its statistics; the message only on a
// nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVST2(int32_t row, int32_t col, int32_t horder,
                                                int32_t vorder, int32_t crit, double* h, double* v,
                                                double hrate, double vrate, double disp,
                                                const double* range, const double* raw,
                                                const double* weight, double* grad, double* se,
                                                double* dinv, double* stat, char* msg) {
  // Declared first so that the scope is still alive while StatRun computes and the message is
  // written.
  const kervel::FpDefaultScope fp;
  // No threads value is named here, so that member keeps whatever default StatCall gives it. The
  // arrays go in as bare pointers and stay the caller's.
  const kervel::StatCall call{.dims = kervel::kTable,
                              .family = kervel::kGaussian,
                              .row = row,
                              .col = col,
                              .horder = horder,
                              .vorder = vorder,
                              .crit = crit,
                              .h = h,
                              .v = v,
                              .hrate = hrate,
                              .vrate = vrate,
                              .disp = disp,
                              .range = range,
                              .y = raw,
                              .wt = weight,
                              .grad = grad,
                              .se = se,
                              .dinv = dinv,
                              .stat = stat};
  const int status = kervel::StatRun(call);
  // A NULL msg drops only the text; the caller still gets the status.
  if (status != 0 && msg != nullptr) kervel::StatisticsMessage(status, kervel::kKvst2Entry, msg);
  return status;
}
