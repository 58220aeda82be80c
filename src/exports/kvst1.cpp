#include "exports/statistics_entry.h"

// Exported: the Gaussian graduation of a vector with its statistics; the message only on a
// nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVST1(int32_t n, int32_t order, int32_t crit, double* h,
                                                double rate, double disp, const double* range,
                                                const double* raw, const double* weight,
                                                double* grad, double* se, double* dinv,
                                                double* stat, char* msg) {
  return kervel::StatisticsEntryRun(kervel::kVector, kervel::kGaussian, kervel::kKvst1Entry, 1, n,
                                    order, 0, crit, h, nullptr, rate, 0.0, disp, range, raw, weight,
                                    grad, se, dinv, stat, msg, 1);
}
