# graduate() and graduate2d(): the two graduation entry points for R vectors and matrices, and
# what they share (graduation): the checks of the data and the settings, the call of the
# library and the result.

# One call of KVSM1 (one order) or KVSM2 (a pair of orders) on prepared arrays: list(grad,
# stat), or the status as a condition. weight_name names the weights in the hints.
graduation_call <- function(orders, factors, rates, l, raw, weight, stdwt = NULL, std = NULL,
                            call = NULL, weight_name = "weights") {
  table <- length(orders) == 2L
  out <- if (table) .Call(C_kv_kvsm2, raw, weight, orders, factors, rates, l, stdwt, std)
         else .Call(C_kv_kvsm1, raw, weight, orders, factors, rates, l, stdwt, std)
  if (out$status != .kv_ok) {
    graduation_failure(out, table, orders, factors, l, raw, weight, stdwt, call, weight_name)
  }
  out
}

.stat_names <- c("criterion", "fit", "smoothness", "vertical_smoothness", "standard_fit")

# Raises the status of a failed graduation call with a hint in the caller's terms.
graduation_failure <- function(out, table, orders, factors, l, raw, weight, stdwt, call,
                               weight_name) {
  where <- function(x) {
    at <- first_negative(x)
    if (is.na(at)) "" else sprintf("%s = %s", position(x, at), format(x[at]))
  }
  pair <- function(x) if (table) sprintf("c(%s, %s)", format(x[1]), format(x[2])) else format(x)
  hint <- switch(status_name(out$status),
    KV_TOO_FEW_ELEMENTS = if (table) {
      sprintf(paste("%d columns for horizontal order %d (needs %.0f) and %d rows for",
                    "vertical order %d (needs %.0f)"), ncol(raw), orders[1],
              2 * orders[1] + 1, nrow(raw), orders[2], 2 * orders[2] + 1)
    } else {
      sprintf("order %d needs at least %.0f values, got %d", orders, 2 * orders + 1,
              length(raw))
    },
    KV_BAD_ORDER = sprintf("%s = %s", if (table) "orders" else "order", pair(orders)),
    KV_NEGATIVE_WEIGHT = paste0(weight_name, where(weight)),
    KV_FACTOR_NOT_POSITIVE = sprintf("h = %s", pair(factors)),
    KV_BAD_L = sprintf("l = %s", format(l)),
    KV_NEGATIVE_STDWT = paste0("standard_weights", where(stdwt)),
    KV_NOT_POSITIVE_DEFINITE = "no positive weight, or a NaN rate or l, gives this status",
    "")
  status_error(out$status, out$msg, if (table) "KVSM2" else "KVSM1", hint, call)
}

# The result of a Poisson graduation: the rates as values, the observations obs, the factors h,
# the settings (a list), the call and the standard errors and statistics of the log-rates, then
# extra (the log-rates and the limits). A Gaussian graduation's result has the same fields
# before its settings, with the five statistics of the library after stat (see graduation).
new_graduation <- function(class, values, h, obs, settings, call, se, statistics, extra) {
  out <- c(list(values = values, observed = obs$observed, weights = obs$weight,
                deaths = obs$deaths, exposure = obs$exposure, h = h, stat = NULL),
           settings, list(family = "poisson", gcv = NULL, se = se, statistics = statistics),
           extra, list(call = call))
  class(out) <- c(class, "kervel_graduation")
  out
}

# The environment that a Gaussian graduation at given factors carries as `deferred`: what is
# formed only when first read, and then kept there. It holds the function definition called and
# its call as made (sys.call()); `call`, the same with every argument named (match.call()), is
# formed there on the first read, and `fit`, the statistics call, by deferred_part. A call made
# with `...` among its arguments (from another function's body) is named at once from call
# (a promise of match.call() in the function's frame), since its dots are those of a frame that
# is gone when it is read. The plain call (kv_graduate_plain) makes the same environment.
deferred_environment <- function(definition, made, call) {
  deferred <- new.env(hash = FALSE, parent = emptyenv(), size = 3L)
  deferred$definition <- definition
  deferred$made <- made
  if (.Call(C_kv_has_dots, made)) deferred$call <- call
  deferred
}

# The call of a graduation with `deferred` (deferred_environment), formed on the first read.
deferred_call <- function(deferred) {
  call <- deferred$call
  if (is.null(call)) {
    call <- match.call(deferred$definition, deferred$made)
    deferred$call <- call
  }
  call
}

# The call ("call"), the standard errors ("se") or the statistics ("statistics") of a Gaussian
# graduation x at given factors, which carries the environment `deferred` in their place
# (deferred_environment). The standard errors and statistics come from one call of the
# statistics entry point on the graduation's observations at its factors (extended_fit), made
# on the first read and kept as `fit` (a failure is raised then, and again at the next read).
deferred_part <- function(x, name) {
  deferred <- .subset2(x, "deferred")
  if (name == "call") return(deferred_call(deferred))
  fit <- deferred$fit
  if (is.null(fit)) {
    # The standard errors take the graduation's labels (the library's come without any).
    labels <- .subset2(x, "labels")
    if (inherits(x, "kervel_graduation2d")) {
      fit <- extended_fit(x, identity, .subset2(x, "orders"), .subset2(x, "rates"),
                          deferred_call(deferred))
      if (!is.null(labels)) dimnames(fit$se) <- labels
    } else {
      fit <- extended_fit(x, identity, .subset2(x, "order"), .subset2(x, "rate"),
                          deferred_call(deferred))
      if (!is.null(labels)) names(fit$se) <- labels
    }
    deferred$fit <- fit
  }
  fit[[name]]
}

# The model of a graduation: "gaussian" for values (with weights), and for deaths with exposure
# "poisson" unless model = "gaussian" asks for the crude rates weighted by the exposures. The
# arguments given are checked first: values (with weights), or deaths with exposure.
model_of <- function(model, values, weights, deaths, exposure, call) {
  counts <- !is.null(deaths) || !is.null(exposure)
  if (counts && (!is.null(values) || !is.null(weights))) {
    argument_error(if (is.null(values)) "weights" else "values",
                   paste("give either values (with weights) or deaths with exposure, not",
                         "both"), call)
  }
  if (counts && (is.null(deaths) || is.null(exposure))) {
    argument_error(if (is.null(deaths)) "deaths" else "exposure",
                   "deaths and exposure go together: give both", call)
  }
  if (!counts && is.null(values)) {
    argument_error("values", "give the values to graduate, or deaths and exposure", call)
  }
  if (is.null(model)) return(if (counts) "poisson" else "gaussian")
  key <- if (is.character(model) && length(model) == 1L && !is.na(model)) {
    tolower(trimws(model))
  } else ""
  if (!key %in% c("poisson", "gaussian")) {
    argument_error("model", sprintf("model must be \"poisson\" or \"gaussian\", not %s",
                                    deparse1(model)), call)
  }
  if (key == "poisson" && !counts) {
    argument_error("model", paste("model = \"poisson\" graduates deaths and exposures: give",
                                  "deaths and exposure instead of values"), call)
  }
  key
}

# What the Poisson model does not take: a standard table, a dispersion (it is 1).
poisson_only <- function(l, standard, standard_weights, dispersion, call) {
  if (!is.null(standard) || !is.null(standard_weights) || !identical(as.double(l), 0)) {
    argument_error(if (is.null(standard)) "l" else "standard",
                   paste("the Poisson model of deaths and exposures takes no standard table;",
                         "model = \"gaussian\" graduates the crude rates with one"), call)
  }
  if (!identical(as.double(dispersion), 0)) {
    argument_error("dispersion", paste("the Poisson model's dispersion is 1 (the deaths'",
                                       "variance is their mean); model = \"gaussian\" takes a",
                                       "dispersion"), call)
  }
}

# What graduate() (dims 1: vectors, KVSM1 and KVST1) and graduate2d() (dims 2: matrices, KVSM2
# and KVST2) do with their arguments. inputs: list(values, deaths, exposure, weights, standard,
# standard_weights), NULL for those not given; orders, h and rates one value each for a series,
# pairs c(horizontal, vertical) for a table (a single value serving both). definition: the
# function called, made: its call as made (sys.call()), call: the same with every argument
# named (match.call()), passed unevaluated and formed only where a condition or the result
# needs it. Deaths with exposures go to the Poisson model (poisson_graduation) unless model =
# "gaussian"; otherwise the inputs are checked and put in the order of their labels, then the
# settings are checked in turn (orders, rates, l, dispersion, level, the standard table, h), the
# library called, and the result made.
#
# With a criterion the statistics call chooses the factors and gives the values, the standard
# errors and the statistics, and the graduation entry point at the factors chosen gives the five
# statistics (its values are the same doubles). With given factors the values and the five
# statistics are those of KVSM1/KVSM2 (the doubles of every other host), and with l = 0 and more
# observations than the penalty's null space holds the standard errors and statistics of the
# same graduation are computed when first read (deferred_part).
graduation <- function(dims, inputs, orders, h, rates, l, dispersion, search_range, model,
                       level, definition, made, call) {
  series <- dims == 1L
  # Values (and weights) that are finite numbers without labels (vectors, or matrices for a
  # table) need no arranging: their observations at once (a table's as matrices), else NULL.
  obs <- .Call(C_kv_plain_observations, inputs, !series)
  plain <- !is.null(obs)
  if (!plain) {
    if (series) {
      ref <- if (!is.null(inputs$values)) inputs$values
             else if (!is.null(inputs$deaths)) inputs$deaths else inputs$exposure
      if (length(dim(ref)) > 1L) {
        argument_error("values", sprintf(paste("graduate() takes vectors; a %s array goes to",
                                               "graduate2d()"),
                                         paste(dim(ref), collapse = " x ")), call)
      }
    } else {
      for (k in c("values", "weights", "deaths", "exposure", "standard", "standard_weights")) {
        inputs[k] <- list(as_table(k, inputs[[k]], call))
      }
    }
  }
  model <- if (is.null(model) && !is.null(inputs$values) && is.null(inputs$deaths) &&
               is.null(inputs$exposure)) {
    "gaussian"
  } else {
    model_of(model, inputs$values, inputs$weights, inputs$deaths, inputs$exposure, call)
  }
  if (model == "poisson") {
    poisson_only(l, inputs$standard, inputs$standard_weights, dispersion, call)
    return(poisson_graduation(dims, inputs[c("deaths", "exposure")], orders, h, rates, level,
                              search_range, call))
  }
  labels <- label_name <- NULL
  if (!plain) {
    arranged <- if (series) arrange_series(inputs, call) else arrange_table(inputs, call)
    inputs <- arranged$inputs
    labels <- if (series) arranged$labels else arranged$dimnames
    label_name <- arranged$label_name
    obs <- observations(inputs$values, inputs$weights, inputs$deaths, inputs$exposure, call)
  }
  raw <- obs$raw
  weight <- obs$weight
  n <- length(raw)
  if (n > .int32_max) {
    argument_error("values", if (series) "more values than a 32-bit count"
                             else "a table larger than 32-bit counts allow", call)
  }
  if (!series) {
    shape <- dim(if (!is.null(inputs$values)) inputs$values
                 else if (!is.null(inputs$deaths)) inputs$deaths else inputs$exposure)
    if (!plain) {
      for (k in c("raw", "weight", "observed", "deaths", "exposure")) {
        obs[k] <- list(as_shaped(obs[[k]], shape, labels))
      }
      raw <- obs$raw
      weight <- obs$weight
    }
  }
  # Each setting as the library takes it. Plain settings (as they usually are: finite doubles,
  # whole orders, l = 0 without a standard table, a level within (0, 1), a numeric h) pass at
  # once; anything else is checked in turn (checked_settings).
  if (.Call(C_kv_plain_settings, dims, orders, rates, h, l, dispersion, level) &&
      is.null(inputs$standard) && is.null(inputs$standard_weights)) {
    orders <- as.integer(orders)
    factors <- h
    std <- crit <- NULL
  } else {
    checked <- checked_settings(series, orders, rates, h, l, dispersion, level, inputs$standard,
                                inputs$standard_weights, raw, weight, labels, call)
    orders <- checked$orders
    rates <- checked$rates
    l <- checked$l
    dispersion <- checked$dispersion
    level <- checked$level
    std <- checked$std
    crit <- checked$crit
    factors <- checked$factors
  }
  se <- statistics <- gcv <- deferred <- NULL
  if (is.null(crit)) {
    out <- if (series) .Call(C_kv_kvsm1, raw, weight, orders, factors, rates, l, std$stdwt, std$std)
           else .Call(C_kv_kvsm2, raw, weight, orders, factors, rates, l, std$stdwt, std$std)
    if (out$status != .kv_ok) {
      graduation_failure(out, !series, orders, factors, l, raw, weight, std$stdwt, call,
                         if (is.null(obs$deaths)) "weights" else "exposure")
    }
    values <- out$grad
    stat <- out$stat
    # The statistics are those of the fit to the observations alone (l = 0).
    if (!is.na(l) && l == 0 && sum(weight > 0) > prod(orders)) {
      deferred <- deferred_environment(definition, made, call)
    }
  } else {
    fit <- stat_call(FALSE, raw, weight, orders, crit, factors, rates, dispersion,
                     as_range(search_range, dims, call), call)
    statistics <- fit$statistics
    warn_boundary(statistics, call)
    values <- fit$values
    se <- fit$se
    factors <- statistics$h
    stat <- graduation_call(orders, factors, rates, l, raw, weight, NULL, NULL, call,
                            if (is.null(obs$deaths)) "weights" else "exposure")$stat
    if (crit == criteria()[["gcv"]]) gcv <- gcv_choice(statistics)
  }
  if (series) {
    if (!is.null(labels)) {
      names(values) <- labels
      if (!is.null(se)) names(se) <- labels
      for (k in c("observed", "weight", "deaths", "exposure")) {
        if (!is.null(obs[[k]])) names(obs[[k]]) <- labels
      }
    }
    settings <- list(order = orders, rate = rates, l = l, standard = std$standard,
                     standard_weights = std$standard_weights,
                     x = if (is.null(labels)) seq_len(n) else positions(labels, n),
                     labels = labels, label_name = label_name, dispersion = dispersion,
                     level = level)
  } else {
    dimnames(values) <- labels
    if (!is.null(se)) dimnames(se) <- labels
    settings <- list(orders = orders, rates = rates, l = l, standard = std$standard,
                     standard_weights = std$standard_weights, x = positions(labels[[1]], shape[1]),
                     y = positions(labels[[2]], shape[2]), labels = labels,
                     dispersion = dispersion, level = level)
  }
  names(stat) <- .stat_names
  out <- c(list(values = values, observed = obs$observed, weights = obs$weight,
                deaths = obs$deaths, exposure = obs$exposure, h = factors, stat = stat,
                criterion = stat[[1]], fit = stat[[2]], smoothness = stat[[3]],
                vertical_smoothness = stat[[4]], standard_fit = stat[[5]]),
           settings,
           if (is.null(deferred)) {
             list(family = "gaussian", gcv = gcv, se = se, statistics = statistics, call = call)
           } else {
             list(family = "gaussian", gcv = gcv, deferred = deferred, call = NULL)
           })
  class(out) <- c(if (series) "kervel_graduation1d" else "kervel_graduation2d",
                  "kervel_graduation")
  out
}

# x (a vector, or NULL) as a matrix of the shape given, with the dimnames labels.
as_shaped <- function(x, shape, labels) {
  if (is.null(x)) return(NULL)
  dim(x) <- shape
  if (!is.null(labels)) dimnames(x) <- labels
  x
}

# The settings of a Gaussian graduation checked in turn, each refused with its name when it
# cannot be passed to the library: orders, rates, l, dispersion, level, the standard table (with
# l != 0) and h, a factor (pair) or a criterion (only with l = 0 and a positive weight). raw and
# weight: the observations (a table's as matrices), labels their dimnames. Returns
# list(orders, rates, l, dispersion, level, std, crit, factors), std NULL or what
# standard_table gives, crit the criterion's code or NULL, factors the factors given (zeros
# for a criterion).
checked_settings <- function(series, orders, rates, h, l, dispersion, level, standard,
                             standard_weights, raw, weight, labels, call) {
  orders <- as_setting(series, if (series) "order" else "orders", orders, as_count, call)
  rates <- as_setting(series, if (series) "rate" else "rates", rates, as_real, call)
  l <- as_real("l", l, call)
  dispersion <- as_dispersion(dispersion, call)
  level <- as_level(level, call)
  std <- standard_table(l, standard, standard_weights, "values", raw, call)
  if (!is.null(std) && !series) std[] <- lapply(std, as_shaped, dim(raw), labels)
  crit <- criterion_code(h, call)
  if (is.null(crit)) {
    factors <- as_setting(series, "h", h, as_factor, call)
  } else {
    factors <- numeric(length(orders))
    what <- sprintf("h = \"%s\"", criterion_name(crit))
    need_no_standard(l, what, call)
    if (!any(weight > 0)) argument_error("weights", paste(what, "needs a positive weight"), call)
  }
  list(orders = orders, rates = rates, l = l, dispersion = dispersion, level = level, std = std,
       crit = crit, factors = factors)
}

# The names of the fields of a Gaussian graduation's result at given factors with its statistics
# deferred, for a series and for a table, in the order in which graduation makes them, and the
# classes of the two: the plain call (kv_graduate_plain) fills them in.
.series_fields <- c("values", "observed", "weights", "deaths", "exposure", "h", "stat",
                    "criterion", "fit", "smoothness", "vertical_smoothness", "standard_fit",
                    "order", "rate", "l", "standard", "standard_weights", "x", "labels",
                    "label_name", "dispersion", "level", "family", "gcv", "deferred", "call")
.table_fields <- c("values", "observed", "weights", "deaths", "exposure", "h", "stat",
                   "criterion", "fit", "smoothness", "vertical_smoothness", "standard_fit",
                   "orders", "rates", "l", "standard", "standard_weights", "x", "y", "labels",
                   "dispersion", "level", "family", "gcv", "deferred", "call")
.series_class <- c("kervel_graduation1d", "kervel_graduation")
.table_class <- c("kervel_graduation2d", "kervel_graduation")

# Raises the failure of the library's call in a plain call of graduate() or graduate2d()
# (kv_graduate_plain: out holds the call's status and message and the observations) as
# graduation raises it; call is the function's call with its arguments named.
plain_failure <- function(out, table, orders, h, l, call) {
  graduation_failure(out, table, as.integer(orders), h, l, out$raw, out$weight, NULL, call,
                     "weights")
}

# graduate() and graduate2d() first try the plain call (kv_graduate_plain): values and weights
# that are finite numbers without labels, plain settings and a factor given make the result at
# once, which graduation would make of them; any other call (NULL) goes to graduation.
graduate <- function(values = NULL, weights = NULL, order = 2, h = "reml", rate = 0, l = 0,
                     standard = NULL, standard_weights = NULL, deaths = NULL,
                     exposure = NULL, dispersion = 0, search_range = NULL, model = NULL,
                     level = 0.95) {
  made <- sys.call()
  out <- .Call(C_kv_graduate_plain, environment(), FALSE, graduate, made, .series_fields,
               .series_class, .stat_names)
  if (!is.null(out)) {
    if (is.object(out)) return(out)
    plain_failure(out, FALSE, order, h, l, match.call(graduate, made))
  }
  graduation(1L, list(values = values, deaths = deaths, exposure = exposure, weights = weights,
                      standard = standard, standard_weights = standard_weights),
             order, h, rate, l, dispersion, search_range, model, level, graduate, made,
             match.call(graduate, made))
}

# A numeric matrix from a matrix or a data frame, dimnames kept.
as_table <- function(name, x, call) {
  if (is.null(x)) return(NULL)
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.matrix(x)) {
    argument_error(name, sprintf("%s must be a matrix (rows x columns), not %s", name,
                                 class(x)[1]), call)
  }
  x
}

graduate2d <- function(values = NULL, weights = NULL, orders = c(2, 2), h = "reml",
                       rates = c(0, 0), l = 0, standard = NULL, standard_weights = NULL,
                       deaths = NULL, exposure = NULL, dispersion = 0, search_range = NULL,
                       model = NULL, level = 0.95) {
  made <- sys.call()
  out <- .Call(C_kv_graduate_plain, environment(), TRUE, graduate2d, made, .table_fields,
               .table_class, .stat_names)
  if (!is.null(out)) {
    if (is.object(out)) return(out)
    plain_failure(out, TRUE, orders, h, l, match.call(graduate2d, made))
  }
  graduation(2L, list(values = values, deaths = deaths, exposure = exposure, weights = weights,
                      standard = standard, standard_weights = standard_weights),
             orders, h, rates, l, dispersion, search_range, model, level, graduate2d, made,
             match.call(graduate2d, made))
}
