/*
 * Plain graduations: values (and weights) that are finite numbers without labels, at settings
 * that are plain finite numbers. Such a call needs none of the package's checks and arranging:
 * these routines tell whether a call is plain, make its observations as the checks would, and
 * (kv_graduate_plain) make the whole call of graduate() or graduate2d() at a given factor in one
 * step, from the arguments to the result. Everything else goes through the package's R code.
 */
/* No contraction into fused multiply-adds: the same doubles on every build. */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <R.h>
#include <Rinternals.h>
#include <Rversion.h>
#include <math.h>
#include <string.h>

#include "kervel.h"
#include "kervel_r.h"

/* Whether x is a vector of doubles or integers (not a classed object such as a factor or a
 * date) of n values, every one finite. */
static int PlainNumbers(SEXP x, R_xlen_t n) {
  if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) || OBJECT(x) || XLENGTH(x) != n) return 0;
  if (TYPEOF(x) == INTSXP) {
    const int* v = INTEGER(x);
    for (R_xlen_t i = 0; i < n; ++i)
      if (v[i] == NA_INTEGER) return 0;
  } else {
    const double* v = REAL(x);
    for (R_xlen_t i = 0; i < n; ++i)
      if (!isfinite(v[i])) return 0;
  }
  return 1;
}

/* Whether x carries any attribute (names, dimensions, ...). */
#if R_VERSION >= R_Version(4, 5, 0)
#define KV_ANY_ATTRIB(x) ANY_ATTRIB(x)
#else
#define KV_ANY_ATTRIB(x) (ATTRIB(x) != R_NilValue)
#endif

/* Whether x is a vector of n finite doubles (not integers: the type the library takes) without
 * attributes: a setting that its check gives back as it is. */
static int PlainDoubles(SEXP x, R_xlen_t n) {
  return TYPEOF(x) == REALSXP && !KV_ANY_ATTRIB(x) && PlainNumbers(x, n);
}

/* Whether the settings of a graduation are plain: orders, rates and h each n finite doubles, the
 * orders whole and within 32 bits; l one double equal to 0; dispersion one finite double; level
 * one finite double strictly between 0 and 1. */
static int PlainSettings(R_xlen_t n, SEXP orders, SEXP rates, SEXP h, SEXP l, SEXP dispersion,
                         SEXP level) {
  if (!PlainDoubles(orders, n) || !PlainDoubles(rates, n) || !PlainDoubles(h, n) ||
      !PlainDoubles(l, 1) || !PlainDoubles(dispersion, 1) || !PlainDoubles(level, 1))
    return 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    double z = REAL(orders)[i];
    if (z != floor(z) || fabs(z) > 2147483647.0) return 0;
  }
  double lv = REAL(level)[0];
  return REAL(l)[0] == 0.0 && lv > 0.0 && lv < 1.0;
}

/* TRUE when the settings of a graduation are plain (PlainSettings, with dims values each for
 * orders, rates and h). The package's checks pass such settings as they are (the orders as
 * integers); this only tells that they need not run. */
SEXP kv_plain_settings(SEXP dims, SEXP orders, SEXP rates, SEXP h, SEXP l, SEXP dispersion,
                       SEXP level) {
  return ScalarLogical(PlainSettings(asInteger(dims), orders, rates, h, l, dispersion, level));
}

/* Whether each of the count inputs x that is not NULL is a vector of finite doubles or integers
 * without names or dimnames, all of one shape: without dimensions (table 0), or with two
 * (table 1). */
static int PlainInputs(const SEXP* x, int count, int table) {
  SEXP shape = R_NilValue;
  for (int i = 0; i < count; ++i) {
    SEXP v = x[i];
    if (isNull(v)) continue;
    SEXP dim = getAttrib(v, R_DimSymbol);
    if (table ? (LENGTH(dim) != 2 || !isNull(getAttrib(v, R_DimNamesSymbol)))
              : (!isNull(dim) || !isNull(getAttrib(v, R_NamesSymbol))))
      return 0;
    if (!PlainNumbers(v, XLENGTH(v))) return 0;
    if (isNull(shape)) {
      shape = v;
    } else if (XLENGTH(v) != XLENGTH(shape)) {
      return 0;
    } else if (table) {
      const int* first = INTEGER(getAttrib(shape, R_DimSymbol));
      if (INTEGER(dim)[0] != first[0] || INTEGER(dim)[1] != first[1]) return 0;
    }
  }
  return 1;
}

/* x (a vector, or for a table a rows x cols matrix, of doubles or integers) as doubles: for a
 * series a vector without attributes, x itself when it is one; for a table a fresh matrix with
 * x's dimensions and no other attribute. Unprotected. */
static SEXP PlainCopy(SEXP x, int table) {
  if (!table && TYPEOF(x) == REALSXP && !KV_ANY_ATTRIB(x)) return x;
  R_xlen_t n = XLENGTH(x);
  SEXP out;
  if (table) {
    const int* dim = INTEGER(getAttrib(x, R_DimSymbol));
    out = PROTECT(allocMatrix(REALSXP, dim[0], dim[1]));
  } else {
    out = PROTECT(allocVector(REALSXP, n));
  }
  double* o = REAL(out);
  if (TYPEOF(x) == REALSXP) {
    if (n) memcpy(o, REAL(x), (size_t)n * sizeof(double));
  } else {
    const int* v = INTEGER(x);
    for (R_xlen_t i = 0; i < n; ++i) o[i] = v[i];
  }
  UNPROTECT(1);
  return out;
}

/* The observations of plain values and weights (weights NULL: all 1), set in the list out at
 * positions at[0] (raw: the values as doubles, see PlainCopy), at[1] (weight: the weights as
 * doubles) and at[2] (observed: raw with NA where the weight is 0, raw itself when no weight
 * is). Returns the number of positive weights. */
static R_xlen_t PlainObservations(SEXP values, SEXP weights, int table, SEXP out, const int* at) {
  R_xlen_t n = XLENGTH(values);
  SEXP raw = PlainCopy(values, table);
  SET_VECTOR_ELT(out, at[0], raw);
  SEXP weight;
  if (isNull(weights)) {
    if (table) {
      const int* dim = INTEGER(getAttrib(raw, R_DimSymbol));
      weight = allocMatrix(REALSXP, dim[0], dim[1]);
    } else {
      weight = allocVector(REALSXP, n);
    }
    SET_VECTOR_ELT(out, at[1], weight);
    for (R_xlen_t i = 0; i < n; ++i) REAL(weight)[i] = 1.0;
  } else {
    weight = PlainCopy(weights, table);
    SET_VECTOR_ELT(out, at[1], weight);
  }
  const double* w = REAL(weight);
  R_xlen_t positive = 0, zero = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    positive += w[i] > 0.0;
    zero += w[i] == 0.0;
  }
  if (zero == 0) {
    SET_VECTOR_ELT(out, at[2], raw);
  } else {
    SEXP observed = duplicate(raw);
    SET_VECTOR_ELT(out, at[2], observed);
    for (R_xlen_t i = 0; i < n; ++i)
      if (w[i] == 0.0) REAL(observed)[i] = NA_REAL;
  }
  return positive;
}

/* The observations of a Gaussian graduation of values (and weights) that need no arranging:
 * inputs the list(values, deaths, exposure, weights, standard, standard_weights) of the
 * graduation, NULL for those not given. When values are given, deaths and exposure are not and
 * every input is plain (finite numbers without names or dimnames, of one shape: see
 * PlainInputs), returns list(raw, weight, observed, deaths = NULL, exposure = NULL): the values
 * and weights (1 when not given) as doubles (vectors without attributes for a series, matrices
 * of the table's dimensions for a table), every value an observation but those of weight 0
 * (NA in observed), which is what the package's arrangement and observations make of them.
 * Otherwise returns NULL. */
SEXP kv_plain_observations(SEXP inputs, SEXP table) {
  SEXP values = VECTOR_ELT(inputs, 0), weights = VECTOR_ELT(inputs, 3);
  int two = asLogical(table) == 1;
  SEXP given[6];
  for (int i = 0; i < 6; ++i) given[i] = VECTOR_ELT(inputs, i);
  if (isNull(values) || !isNull(given[1]) || !isNull(given[2]) || !PlainInputs(given, 6, two))
    return R_NilValue;
  static const char* const names[] = {"raw", "weight", "observed", "deaths", "exposure"};
  SEXP out = PROTECT(KvNamedList(names, 5));
  static const int at[] = {0, 1, 2};
  PlainObservations(values, weights, two, out, at);
  UNPROTECT(1);
  return out;
}

/* The value of the argument `name` in the frame rho, its promise forced. */
static SEXP Argument(SEXP rho, const char* name) {
  return eval(install(name), rho);
}

/* Whether the call made has `...` among its arguments. */
static int HasDots(SEXP made) {
  for (SEXP a = CDR(made); a != R_NilValue; a = CDR(a))
    if (CAR(a) == R_DotsSymbol) return 1;
  return 0;
}

/* TRUE when the call made has `...` among its arguments (HasDots). */
SEXP kv_has_dots(SEXP made) {
  return ScalarLogical(HasDots(made));
}

/* The positions 1, 2, ..., n as seq_len(n) gives them. Unprotected. */
static SEXP Positions(R_xlen_t n) {
  SEXP count = PROTECT(ScalarInteger((int)n));
  SEXP call = PROTECT(lang2(install("seq_len"), count));
  SEXP out = eval(call, R_BaseEnv);
  UNPROTECT(2);
  return out;
}

/* The fields of a plain graduation's result, in the order of the names that the R code passes
 * (.series_fields, .table_fields): a series has label_name where a table has y. */
enum {
  kValues,
  kObserved,
  kWeights,
  kH = 5,
  kStat,
  kCriterion,
  kOrders = 12,
  kRates,
  kL,
  kX = 17,
  kY,
  kDispersion = 20,
  kLevel,
  kFamily,
  kDeferred = 24,
  kFieldCount = 26
};

/* graduate() (table FALSE) or graduate2d() (table TRUE) made in one step when its call is plain:
 * rho the function's frame, definition the function, made its call (sys.call()), fields the
 * names of the result's fields, classes its class, stat_names the names of its stat. The
 * arguments are read from rho in the order in which the R code reads them, and only as far as
 * the call is seen to be plain: values, deaths, exposure, weights, standard and
 * standard_weights (plain values and weights, no others), then model (NULL), then the orders,
 * rates, h, l, dispersion and level (plain settings, see PlainSettings); the count within 32
 * bits, and more positive weights than the penalty's null space holds. Returns NULL when the
 * call is not plain (the R code then makes it). Otherwise makes the library's call and returns,
 * on KV_OK, the result that the R code makes of it, with the standard errors, statistics and
 * call deferred to the environment `deferred` (holding definition and made, and the call named
 * when made has `...`: see deferred_environment in the R code); on a failure,
 * list(status, grad, stat, msg, raw, weight), the failed call's result and the observations
 * that its message describes. */
SEXP kv_graduate_plain(SEXP rho, SEXP table, SEXP definition, SEXP made, SEXP fields, SEXP classes,
                       SEXP stat_names) {
  int two = asLogical(table) == 1;
  SEXP values = Argument(rho, "values");
  SEXP deaths = Argument(rho, "deaths");
  SEXP exposure = Argument(rho, "exposure");
  SEXP weights = Argument(rho, "weights");
  SEXP standard = Argument(rho, "standard");
  SEXP standard_weights = Argument(rho, "standard_weights");
  SEXP inputs[2] = {values, weights};
  if (isNull(values) || !isNull(deaths) || !isNull(exposure) || !isNull(standard) ||
      !isNull(standard_weights) || !PlainInputs(inputs, 2, two))
    return R_NilValue;
  if (!isNull(Argument(rho, "model"))) return R_NilValue;
  R_xlen_t n = XLENGTH(values);
  if (n > 2147483647) return R_NilValue;
  SEXP orders = Argument(rho, two ? "orders" : "order");
  SEXP rates = Argument(rho, two ? "rates" : "rate");
  SEXP h = Argument(rho, "h");
  SEXP l = Argument(rho, "l");
  SEXP dispersion = Argument(rho, "dispersion");
  SEXP level = Argument(rho, "level");
  int dims = two ? 2 : 1;
  if (!PlainSettings(dims, orders, rates, h, l, dispersion, level)) return R_NilValue;
  double null_space = 1.0;
  for (int i = 0; i < dims; ++i) null_space *= (double)(int)REAL(orders)[i];

  SEXP out = PROTECT(allocVector(VECSXP, kFieldCount));
  /* raw is kept where the values go until they replace it. */
  static const int at[] = {kValues, kWeights, kObserved};
  R_xlen_t positive = PlainObservations(values, weights, two, out, at);
  if (!((double)positive > null_space)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  SEXP raw = VECTOR_ELT(out, kValues), weight = VECTOR_ELT(out, kWeights);
  SEXP order_values = PROTECT(allocVector(INTSXP, dims));
  for (int i = 0; i < dims; ++i) INTEGER(order_values)[i] = (int)REAL(orders)[i];
  double stat[5];
  char msg[KVSM2T_MSG_SIZE > KVSM1_MSG_SIZE ? KVSM2T_MSG_SIZE : KVSM1_MSG_SIZE] = {0};
  int status;
  SEXP grad =
      PROTECT(two ? KvTableCall(raw, weight, INTEGER(order_values), REAL(h), REAL(rates), 0.0,
                                R_NilValue, R_NilValue, &status, stat, msg)
                  : KvSeriesCall(raw, weight, INTEGER(order_values)[0], REAL(h)[0], REAL(rates)[0],
                                 0.0, R_NilValue, R_NilValue, &status, stat, msg));
  if (status != KV_OK) {
    SEXP failed = PROTECT(
        KvGraduationResult(status, grad, stat, msg, two ? KVSM2T_MSG_SIZE : KVSM1_MSG_SIZE));
    static const char* const names[] = {"status", "grad", "stat", "msg", "raw", "weight"};
    SEXP result = PROTECT(KvNamedList(names, 6));
    for (int i = 0; i < 4; ++i) SET_VECTOR_ELT(result, i, VECTOR_ELT(failed, i));
    SET_VECTOR_ELT(result, 4, raw);
    SET_VECTOR_ELT(result, 5, weight);
    UNPROTECT(5);
    return result;
  }
  SET_VECTOR_ELT(out, kValues, grad);
  SEXP s = allocVector(REALSXP, 5);
  SET_VECTOR_ELT(out, kStat, s);
  memcpy(REAL(s), stat, sizeof stat);
  setAttrib(s, R_NamesSymbol, stat_names);
  for (int k = 0; k < 5; ++k) SET_VECTOR_ELT(out, kCriterion + k, ScalarReal(stat[k]));
  SET_VECTOR_ELT(out, kH, h);
  SET_VECTOR_ELT(out, kOrders, order_values);
  SET_VECTOR_ELT(out, kRates, rates);
  SET_VECTOR_ELT(out, kL, l);
  if (two) {
    const int* dim = INTEGER(getAttrib(grad, R_DimSymbol));
    int rows = dim[0], cols = dim[1];
    SET_VECTOR_ELT(out, kX, Positions(rows));
    SET_VECTOR_ELT(out, kY, Positions(cols));
  } else {
    SET_VECTOR_ELT(out, kX, Positions(n));
  }
  SET_VECTOR_ELT(out, kDispersion, dispersion);
  SET_VECTOR_ELT(out, kLevel, level);
  SET_VECTOR_ELT(out, kFamily, mkString("gaussian"));
  SEXP deferred = R_NewEnv(R_EmptyEnv, 0, 2);
  SET_VECTOR_ELT(out, kDeferred, deferred);
  defineVar(install("definition"), definition, deferred);
  defineVar(install("made"), made, deferred);
  if (HasDots(made)) {
    /* Named now, in the function's frame, as the R code names it (deferred_environment). */
    SEXP named = PROTECT(
        lang3(install("match.call"), install(two ? "graduate2d" : "graduate"), install("made")));
    SEXP call = PROTECT(eval(named, rho));
    defineVar(install("call"), call, deferred);
    UNPROTECT(2);
  }
  setAttrib(out, R_NamesSymbol, fields);
  setAttrib(out, R_ClassSymbol, classes);
  UNPROTECT(3);
  return out;
}
