# The exact statistics of a graduation through the library's statistics entry points: KVST1 and
# KVST2 (the Gaussian model of values and weights) and KVPO1 and KVPO2 (the Poisson model of
# deaths and exposures). Each call graduates at the factors given, or at the factors that
# minimise REML, GCV, AIC or BIC, and gives the standard errors of the graduated values and the
# statistics: edf = tr(A^-1 W) exactly at every size, the criteria, log det A and the
# penalty's pseudo-log-determinant. The formulas are in the repository's docs/statistics.md.
# KVLIM turns graduated values and their standard errors into the values shown and their
# pointwise limits, in the library's own arithmetic: the same doubles as every other front end.

# The library's codes of the criteria from its header, named "given" (graduate at the factors
# given), "reml", "gcv", "aic" and "bic".
criteria <- function() .Call(C_kv_criteria)

# The name of the criterion of code crit ("reml", ...).
criterion_name <- function(crit) {
  codes <- criteria()
  names(codes)[match(crit, codes)]
}

# What each bit of the statistics' at_bound place says (kervel.h, KV_STAT_AT_BOUND).
.bound_flags <- c("h low" = 1, "h high" = 2, "v low" = 4, "v high" = 8)

# The library's code of h when it names a criterion, NULL when h is meant as a factor (a
# string that names no criterion is refused).
criterion_code <- function(h, call) {
  if (!is.character(h)) return(NULL)
  codes <- criteria()[-1L]
  key <- if (length(h) == 1L && !is.na(h)) tolower(trimws(h)) else ""
  if (!key %in% names(codes)) {
    argument_error("h", sprintf("h must be a positive number or one of %s, not %s",
                                paste0("\"", names(codes), "\"", collapse = ", "),
                                deparse1(h)), call)
  }
  codes[[key]]
}

# search_range as the library's bounds: NULL, c(low, high) for a vector, and for a table
# c(hlow, hhigh, vlow, vhigh) or list(c(hlow, hhigh), c(vlow, vhigh)).
as_range <- function(search_range, dims, call) {
  if (is.null(search_range)) return(NULL)
  r <- unlist(search_range, use.names = FALSE)
  if (!is.numeric(r) || length(r) != 2L * dims) {
    argument_error("search_range", sprintf("search_range must be c(low, high)%s, not %s",
                                           if (dims == 1L) "" else " for each factor",
                                           deparse1(search_range)), call)
  }
  as.double(r)
}

# A single dispersion; NA passes to the library as NaN.
as_dispersion <- function(dispersion, call) as_real("dispersion", dispersion, call)

# The places in the statistics array (kervel.h) that stat_call reads, in the order in which it
# reads them: the criteria, edf, the fit and smoothness terms, the log-determinants, the
# dispersion, the count of observations, the bound flags, the counts of evaluations and
# iterations, and the ranges searched (h low and high, v low and high).
.stat_read <- unname(.kv_abi$stat[c(
  "KV_STAT_REML", "KV_STAT_GCV", "KV_STAT_AIC", "KV_STAT_BIC", "KV_STAT_EDF", "KV_STAT_FIT",
  "KV_STAT_SMOOTH_H", "KV_STAT_SMOOTH_V", "KV_STAT_LOGDET_A", "KV_STAT_LOGDET_PEN",
  "KV_STAT_DISPERSION", "KV_STAT_OBSERVATIONS", "KV_STAT_AT_BOUND", "KV_STAT_EVALUATIONS",
  "KV_STAT_ITERATIONS", "KV_STAT_H_LOW", "KV_STAT_H_HIGH", "KV_STAT_V_LOW", "KV_STAT_V_HIGH")])

# One call of a statistics entry point on prepared arrays (a vector or a matrix y with the
# weights or exposures w of its shape). Returns list(values, se, statistics) or raises the
# status with the library's message.
stat_call <- function(poisson, y, w, orders, crit, factors, rates, dispersion = 0, range = NULL,
                      call = NULL) {
  table <- is.matrix(y)
  out <- .Call(C_kv_stat, poisson, y, w, as.integer(orders), as.integer(crit),
               as.double(factors), as.double(rates), as.double(dispersion), range)
  if (out$status != .kv_ok) {
    status_error(out$status, out$msg, paste0(if (poisson) "KVPO" else "KVST", if (table) 2 else 1),
                 stat_hint(out$status, poisson, y, w, orders, crit, factors, rates, dispersion),
                 call)
  }
  # The statistics, read at their places (.stat_read).
  s <- out$stat[.stat_read]
  given <- crit == criteria()[["given"]]
  flags <- as.integer(s[[13L]])
  statistics <- list(
    criterion = if (given) NULL else criterion_name(crit), reml = s[[1L]], gcv = s[[2L]],
    aic = s[[3L]], bic = s[[4L]], edf = s[[5L]], fit = s[[6L]], smoothness = s[[7L]],
    vertical_smoothness = s[[8L]], log_det_a = s[[9L]], log_det_penalty = s[[10L]],
    dispersion = s[[11L]], n = as.integer(s[[12L]]), h = out$h,
    at_bound = if (!is.na(flags) && flags == 0L) character(0)
               else names(.bound_flags)[bitwAnd(flags, as.integer(.bound_flags)) > 0],
    evaluations = as.integer(s[[14L]]), iterations = as.integer(s[[15L]]),
    search_range = if (given) list() else if (table) list(s[16:17], s[18:19]) else list(s[16:17]),
    diag_inverse = out$dinv)
  list(values = out$grad, se = out$se, statistics = statistics)
}

# Where a value of x (a vector or a matrix) lies, as "[i]" or "[row, column]".
position <- function(x, at) {
  if (!is.matrix(x)) return(sprintf("[%d]", at))
  rc <- arrayInd(at, dim(x))
  sprintf("[%d, %d]", rc[1], rc[2])
}

# The first input that is infinite or NaN where the statistics need a number, as "name = value".
not_finite_hint <- function(poisson, y, w, crit, factors, rates, dispersion) {
  names <- if (poisson) c("deaths", "exposures") else c("values", "weights")
  at <- which(!is.finite(w))
  if (length(at)) return(sprintf("%s%s = %s", names[2], position(w, at[1]), format(w[at[1]])))
  at <- which(!is.na(w) & w > 0 & !is.finite(y))
  if (length(at)) return(sprintf("%s%s = %s", names[1], position(y, at[1]), format(y[at[1]])))
  if (crit == criteria()[["given"]] && !all(is.finite(factors))) {
    return(sprintf("h = %s", paste(format(factors), collapse = ", ")))
  }
  if (!all(is.finite(rates))) return(sprintf("rate = %s", paste(format(rates), collapse = ", ")))
  if (!poisson && !is.finite(dispersion)) return(sprintf("dispersion = %s", format(dispersion)))
  ""
}

# A short explanation of a status of the statistics entry points, in the caller's terms; any
# values (infinite, NaN or NA ones included) give a text.
stat_hint <- function(status, poisson, y, w, orders, crit, factors, rates, dispersion) {
  weight_name <- if (poisson) "exposures" else "weights"
  observed <- !is.na(w) & w > 0
  dead <- observed & !is.na(y) & y > 0
  lines_with <- function(x, margin) if (is.matrix(x)) sum(apply(x, margin, any)) else NA
  switch(status_name(status),
    KV_TOO_FEW_ELEMENTS = sprintf(paste("order(s) %s need at least 2 * order + 1 values in each",
                                        "direction"), paste(orders, collapse = ", ")),
    KV_BAD_ORDER = sprintf("order(s) %s", paste(orders, collapse = ", ")),
    KV_NEGATIVE_WEIGHT = { at <- first_negative(w)
                           sprintf("%s[%d] = %s", weight_name, at, format(w[at])) },
    KV_FACTOR_NOT_POSITIVE = sprintf("h = %s", paste(format(factors), collapse = ", ")),
    KV_NEGATIVE_DISPERSION = sprintf("dispersion = %s", format(dispersion)),
    KV_TOO_FEW_OBSERVATIONS = sprintf("%d positive %s for order(s) %s", sum(w > 0, na.rm = TRUE),
                                      weight_name, paste(orders, collapse = ", ")),
    KV_BAD_RANGE = "search_range must hold 0 < low <= high < Inf for each factor",
    KV_NEGATIVE_DEATHS = { at <- first_negative(ifelse(w > 0, y, 0))
                           sprintf("deaths[%d] = %s", at, format(y[at])) },
    KV_NOT_FINITE = not_finite_hint(poisson, y, w, crit, factors, rates, dispersion),
    KV_NO_DEATHS = if (is.matrix(y)) {
      sprintf(paste("deaths in %d rows and %d columns; orders c(%d, %d) need them in %d",
                    "rows and %d columns at least"), lines_with(dead, 1), lines_with(dead, 2),
              orders[1], orders[2], orders[2], orders[1])
    } else {
      sprintf("deaths at %d exposed positions; order %d needs them at %d at least", sum(dead),
              orders[1], orders[1])
    },
    KV_TOO_FEW_ROWS = sprintf("observations in %d rows, fewer than the vertical order %d",
                              lines_with(observed, 1), orders[2]),
    KV_TOO_FEW_COLUMNS = sprintf("observations in %d columns, fewer than the horizontal order %d",
                                 lines_with(observed, 2), orders[1]),
    KV_NOT_CONVERGED = sprintf("%s deaths in all", format(sum(y[observed]))),
    KV_NOT_POSITIVE_DEFINITE = sprintf("a NaN among the %s or the factors gives this status",
                                       weight_name),
    KV_ILL_CONDITIONED = if (crit == criteria()[["given"]]) {
      sprintf("h = %s lost the system's precision: try factors nearer the %s' scale",
              paste(format(factors), collapse = ", "), weight_name)
    } else "no factor of the searched range keeps the system's precision",
    KV_NO_DISPERSION = paste("the fit leaves no residual to estimate the dispersion from: give",
                             "the dispersion, or a larger factor"),
    "")
}

# What KVLIM's statuses mean (it writes no message), by their names in kervel.h.
.limits_texts <- c(KV_BAD_COUNT = "the count is negative",
                   KV_NOT_FINITE = paste("some value or standard error is infinite or NaN, or a",
                                         "standard error negative"),
                   KV_BAD_LEVEL = "the level is not strictly between 0 and 1",
                   KV_BAD_FAMILY = "the family is neither 0 (Gaussian) nor 1 (Poisson)")

# The values and pointwise limits of KVLIM at the two-sided level: family "gaussian" gives values
# and values -/+ z se, "poisson" (values the log-rates) exp(values) and exp(values -/+ z se), z
# the normal quantile of 0.5 + level/2, all in the library's own arithmetic. Returns
# list(value, lower, upper), each with the attributes (names, dim, dimnames) of values, or raises
# the status.
kvlim <- function(family, values, se, level, call = NULL) {
  if (length(values) > .int32_max) argument_error("values", "more values than a 32-bit count",
                                                  call)
  out <- .Call(C_kv_kvlim, identical(family, "poisson"), as.double(values), as.double(se),
               as.double(level))
  if (out$status != .kv_ok) {
    hint <- ""
    bad <- which(!is.finite(values) | !is.finite(se) | (!is.na(se) & se < 0))
    name <- status_name(out$status)
    if (name == "KV_NOT_FINITE" && length(bad)) {
      hint <- sprintf("value %s, standard error %s at %s", format(values[bad[1]]),
                      format(se[bad[1]]), position(values, bad[1]))
    }
    text <- .limits_texts[name]
    status_error(out$status, sprintf("KVLIM returned %d: %s.", out$status,
                                     if (is.na(text)) "unknown status" else text),
                 "KVLIM", hint, call)
  }
  shaped <- function(x) {
    attributes(x) <- attributes(values)
    x
  }
  list(value = shaped(out$value), lower = shaped(out$lower), upper = shaped(out$upper))
}

# The raw values and weights of the observations as KVST takes them, and the check that the
# statistics are defined (l = 0).
need_no_standard <- function(l, what, call) {
  if (is.na(l) || l != 0) {
    argument_error("h", sprintf("%s is available only for l = 0 (got l = %s)", what,
                                format(l)), call)
  }
}

# The choice by GCV in the form of earlier releases.
gcv_choice <- function(st) {
  list(criterion = "gcv", score = st$gcv, edf = st$edf, n = st$n, evaluations = st$evaluations,
       at_boundary = length(st$at_bound) > 0L, search_range = st$search_range)
}

warn_boundary <- function(st, call) {
  if (length(st$at_bound)) {
    ranges <- vapply(st$search_range, function(r) sprintf("[%.3g, %.3g]", r[1], r[2]), "")
    warning(structure(class = c("kervel_boundary", "warning", "condition"), list(
      message = sprintf(paste("h = \"%s\": the minimum of the criterion lies at the edge of",
                              "the searched range %s (%s); the data favour an extreme factor"),
                        st$criterion, paste(ranges, collapse = " x "),
                        paste(st$at_bound, collapse = ", ")), call = call)))
  }
}
