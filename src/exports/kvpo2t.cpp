#include "exports/statistics_entry.h"

// Exported: KVPO2 with its factorisations and selected inversions shared among up to `threads`
// threads; the message only on a nonzero status (none when msg is NULL).
extern "C" KERVEL_API int32_t KERVEL_CALL KVPO2T(int32_t row, int32_t col, int32_t horder,
                                                 int32_t vorder, int32_t crit, double* h, double* v,
                                                 double hrate, double vrate, const double* range,
                                                 const double* deaths, const double* expo,
                                                 double* grad, double* se, double* dinv,
                                                 double* stat, char* msg, int32_t threads) {
  return kervel::StatisticsEntryRun(kervel::kTable, kervel::kPoisson, kervel::kKvpo2tEntry, row,
                                    col, horder, vorder, crit, h, v, hrate, vrate, 0.0, range,
                                    deaths, expo, grad, se, dinv, stat, msg, threads);
}
