/* Registration of the package's native routines; nothing else is looked up by name. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "kervel_r.h"

/* Pairs the names that R code passes to .Call with C functions and argument counts, and hands them
   to R on load. A count must change with its function's parameters; the NULL row ends the table. */
static const R_CallMethodDef kCallMethods[] = {
    {"kv_kvsm1", (DL_FUNC)&kv_kvsm1, 8},
    {"kv_kvsm2", (DL_FUNC)&kv_kvsm2, 8},
    {"kv_kvsm1n", (DL_FUNC)&kv_kvsm1n, 10},
    {"kv_kvsm2n", (DL_FUNC)&kv_kvsm2n, 11},
    {"kv_solveq", (DL_FUNC)&kv_solveq, 3},
    {"kv_stat", (DL_FUNC)&kv_stat, 9},
    {"kv_kvlim", (DL_FUNC)&kv_kvlim, 4},
    {"kv_criteria", (DL_FUNC)&kv_criteria, 0},
    {"kv_plain_settings", (DL_FUNC)&kv_plain_settings, 7},
    {"kv_plain_observations", (DL_FUNC)&kv_plain_observations, 2},
    {"kv_graduate_plain", (DL_FUNC)&kv_graduate_plain, 7},
    {"kv_has_dots", (DL_FUNC)&kv_has_dots, 1},
    {NULL, NULL, 0},
};

void attribute_visible R_init_kervel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, kCallMethods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  /* Forced symbols make .Call refuse a quoted name: R code must pass the registered symbol object. */
  R_forceSymbols(dll, TRUE);
}
