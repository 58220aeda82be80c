#include "kervel.h"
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
  const kervel::FpDefaultScope fp;
  const int status = kervel::StatRun(2, kervel::kGaussian, row, col, horder, vorder, crit, h, v,
                                     hrate, vrate, disp, range, raw, weight, grad, se, dinv, stat);
  if (status != 0 && msg != nullptr) kervel::StatMsg(status, kervel::kKvst2Entry, msg);
  return status;
}
