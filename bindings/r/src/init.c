/* Registration of the package's native routines; nothing else is looked up by name. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "kervel_r.h"

static const R_CallMethodDef kCallMethods[] = {{"kv_kvsm1", (DL_FUNC)&kv_kvsm1, 8},
                                               {"kv_kvsm2", (DL_FUNC)&kv_kvsm2, 8},
                                               {"kv_solveq", (DL_FUNC)&kv_solveq, 3},
                                               {"kv_edf_exact", (DL_FUNC)&kv_edf_exact, 4},
                                               {"kv_edf_probes", (DL_FUNC)&kv_edf_probes, 5},
                                               {"kv_rademacher", (DL_FUNC)&kv_rademacher, 3},
                                               {"kv_sum", (DL_FUNC)&kv_sum, 1},
                                               {"kv_pow10", (DL_FUNC)&kv_pow10, 1},
                                               {NULL, NULL, 0}};

void attribute_visible R_init_kervel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, kCallMethods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
