#include "exports/statistics_entry.h"

// Exported: the Poisson graduation of a table of deaths and exposures with its statistics, on the
// calling thread; the message only on a nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVPO2(int32_t row, int32_t col, int32_t horder,
                                                int32_t vorder, int32_t crit, double* h, double* v,
                                                double hrate, double vrate, const double* range,
                                                const double* deaths, const double* expo,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  return kervel::StatisticsEntryRun(kervel::kTable, kervel::kPoisson, kervel::kKvpo2Entry, row, col,
                                    horder, vorder, crit, h, v, hrate, vrate, 0.0, range, deaths,
                                    expo, grad, se, dinv, stat, msg, 1);
}
