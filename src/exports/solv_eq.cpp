#include "dense/dense.h"
#include "kervel.h"
#include "platform/fp_env.h"

// Exported: solves a*x = b (trans 0) or a^T*x = b (trans 1) under the default floating-point
// state and returns the largest absolute residual, NaN, or a KV_SOLVEQ_ code.
extern "C" KERVEL_API double KERVEL_CALL SolvEq(int32_t n, const double* a, const double* b,
                                                double* x, int32_t trans) {
  const kervel::FpDefaultScope fp;
  return kervel::LUSolv(n, a, b, x, trans);
}
