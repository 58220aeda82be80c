// What the statistics entry points share: the call as the computation receives it, and the
// message of a nonzero status.
#ifndef KERVEL_EXPORTS_STATISTICS_ENTRY_H
#define KERVEL_EXPORTS_STATISTICS_ENTRY_H

#include "kervel.h"
#include "messages/messages.h"
#include "platform/fp_env.h"
#include "statistics/statistics.h"

namespace kervel {

// Runs the statistics of a row x col table (a vector: kVector, row 1, col n, vorder 0, v null) in
// the model given under the default floating-point state, with its factorisations and selected
// inversions shared among up to `threads` threads, and, only on a nonzero status, writes the
// message of `entry` (none when msg is NULL). disp is 0 for the Poisson model. Returns the
// status.
inline int StatisticsEntryRun(Dimension dims, Family family, StatisticsEntry entry,
                              std::int32_t row, std::int32_t col, std::int32_t horder,
                              std::int32_t vorder, std::int32_t crit, double* h, double* v,
                              double hrate, double vrate, double disp, const double* range,
                              const double* y, const double* wt, double* grad, double* se,
                              double* dinv, double* stat, char* msg, std::int32_t threads) {
  const FpDefaultScope fp;
  const StatCall call{.dims = dims,
                      .family = family,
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
                      .y = y,
                      .wt = wt,
                      .grad = grad,
                      .se = se,
                      .dinv = dinv,
                      .stat = stat,
                      .threads = threads};
  const int status = StatRun(call);
  if (status != 0 && msg != nullptr) StatisticsMessage(status, entry, msg);
  return status;
}

}  // namespace kervel

#endif
