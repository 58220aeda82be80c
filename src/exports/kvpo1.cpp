#include "exports/statistics_entry.h"

// Exported: the Poisson graduation of a vector of deaths and exposures with its statistics; the
// message only on a nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVPO1(int32_t n, int32_t order, int32_t crit, double* h,
                                                double rate, const double* range,
                                                const double* deaths, const double* expo,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  return kervel::StatisticsEntryRun(kervel::kVector, kervel::kPoisson, kervel::kKvpo1Entry, 1, n,
                                    order, 0, crit, h, nullptr, rate, 0.0, 0.0, range, deaths, expo,
                                    grad, se, dinv, stat, msg, 1);
}
