# graduate() and graduate2d(): the two graduation entry points for R vectors and matrices.

# One call of KVSM1 on prepared arrays: list(grad, stat), or the status as a condition.
kvsm1 <- function(order, h, rate, l, raw, weight, stdwt = NULL, std = NULL, call = NULL,
                  weight_name = "weights") {
  out <- .Call(C_kv_kvsm1, raw, weight, order, h, rate, l, stdwt, std)
  if (out$status != 0L) {
    n <- length(raw)
    hint <- switch(as.character(out$status),
      "11" = sprintf("order %d needs at least %.0f values, got %d", order, 2 * order + 1, n),
      "12" = sprintf("order = %d", order),
      "13" = { at <- first_negative(weight)
               sprintf("%s[%d] = %s", weight_name, at, format(weight[at])) },
      "14" = sprintf("h = %s", format(h)),
      "15" = sprintf("l = %s", format(l)),
      "-21" = "no positive weight, or a NaN rate or l, gives this status",
      "")
    status_error(out$status, out$msg, "KVSM1", hint, call)
  }
  out
}

# One call of KVSM2 on prepared matrices: list(grad, stat), or the status as a condition.
kvsm2 <- function(orders, factors, rates, l, raw, weight, stdwt = NULL, std = NULL,
                  call = NULL, weight_name = "weights") {
  out <- .Call(C_kv_kvsm2, raw, weight, orders, factors, rates, l, stdwt, std)
  if (out$status != 0L) {
    where <- function(x) {
      at <- first_negative(x)
      if (is.na(at)) return("")
      rc <- arrayInd(at, dim(raw))
      sprintf("[%d, %d] = %s", rc[1], rc[2], format(x[at]))
    }
    hint <- switch(as.character(out$status),
      "11" = sprintf(paste("%d columns for horizontal order %d (needs %.0f) and %d rows for",
                           "vertical order %d (needs %.0f)"), ncol(raw), orders[1],
                     2 * orders[1] + 1, nrow(raw), orders[2], 2 * orders[2] + 1),
      "12" = sprintf("orders = c(%d, %d)", orders[1], orders[2]),
      "13" = paste0(weight_name, where(weight)),
      "14" = sprintf("h = c(%s, %s)", format(factors[1]), format(factors[2])),
      "15" = sprintf("l = %s", format(l)),
      "16" = paste0("standard_weights", where(stdwt)),
      "-21" = "no positive weight, or a NaN rate or l, gives this status",
      "")
    status_error(out$status, out$msg, "KVSM2", hint, call)
  }
  out
}

.stat_names <- c("criterion", "fit", "smoothness", "vertical_smoothness", "standard_fit")

# Builds the result object shared by the graduations. deferred: NULL, or the environment whose
# promises se and statistics stand for the standard errors and statistics until first read.
new_graduation <- function(class, values, stat, h, obs, settings, gcv, call, se = NULL,
                           statistics = NULL, family = "gaussian", extra = list(),
                           deferred = NULL) {
  stat <- if (is.null(stat)) NULL else setNames(as.double(stat), .stat_names)
  later <- if (is.null(deferred)) list(se = se, statistics = statistics)
           else list(deferred = deferred)
  structure(c(list(values = values, observed = obs$observed, weights = obs$weight,
                   deaths = obs$deaths, exposure = obs$exposure, h = h, stat = stat),
              as.list(stat), settings, list(family = family, gcv = gcv), later, extra,
              list(call = call)),
            class = c(class, "kervel_graduation"))
}

# The standard errors and statistics of a Gaussian graduation at given factors, deferred: an
# environment in which se and statistics are promises of one call of the statistics entry point
# (KVST1/KVST2) on these arrays, made when either is first read and then kept. dimnames: the
# names (a vector) or dimnames (a table) to give the standard errors.
deferred_statistics <- function(raw, weight, orders, factors, rates, dispersion, labels, call) {
  env <- new.env(parent = baseenv())
  delayedAssign("fit", {
    s <- stat_call(FALSE, raw, weight, orders, 0L, factors, rates, dispersion, NULL, call)
    if (is.matrix(s$se)) dimnames(s$se) <- labels else names(s$se) <- labels
    s
  }, assign.env = env)
  delayedAssign("se", fit$se, eval.env = env, assign.env = env)
  delayedAssign("statistics", fit$statistics, eval.env = env, assign.env = env)
  env
}

# The values, five statistics, standard errors and statistics of a Gaussian graduation with
# l = 0: through the statistics entry point when a criterion chooses the factors; otherwise the
# values and five statistics of KVSM1/KVSM2 (the doubles of every other host), with the
# standard errors and statistics of the same graduation deferred (deferred_statistics) when
# there are more observations than the penalty's null space holds.
gaussian_fit <- function(crit, factors, graduate_plain, raw, weight, orders, rates, dispersion,
                         range, labels, call) {
  if (!is.null(crit)) {
    fit <- stat_call(FALSE, raw, weight, orders, crit, numeric(length(factors)), rates,
                     dispersion, range, call)
    st <- fit$statistics
    warn_boundary(st, call)
    return(list(values = fit$values, stat = five_statistics(st), h = st$h, se = fit$se,
                statistics = st, gcv = if (crit == .criteria[["gcv"]]) gcv_choice(st)))
  }
  out <- graduate_plain()
  fit <- list(values = out$grad, stat = out$stat, h = factors, se = NULL, statistics = NULL,
              gcv = NULL)
  if (!is.null(weight) && sum(weight > 0, na.rm = TRUE) > prod(orders)) {
    fit$deferred <- deferred_statistics(raw, weight, orders, factors, rates, dispersion, labels,
                                        call)
  }
  fit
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

graduate <- function(values = NULL, weights = NULL, order = 2, h = "reml", rate = 0, l = 0,
                     standard = NULL, standard_weights = NULL, deaths = NULL,
                     exposure = NULL, dispersion = 0, search_range = NULL, model = NULL,
                     level = 0.95) {
  call <- match.call()
  ref <- if (!is.null(values)) values else if (!is.null(deaths)) deaths else exposure
  if (!is.null(ref) && !is.null(dim(ref)) && length(dim(ref)) > 1L) {
    argument_error("values", sprintf(paste("graduate() takes vectors; a %s array goes to",
                                           "graduate2d()"), paste(dim(ref), collapse = " x ")),
                   call)
  }
  model <- model_of(model, values, weights, deaths, exposure, call)
  if (model == "poisson") {
    poisson_only(l, standard, standard_weights, dispersion, call)
    return(poisson_series(list(deaths = deaths, exposure = exposure), order, h, rate, level,
                          search_range, call))
  }
  series <- arrange_series(list(values = values, deaths = deaths, exposure = exposure,
                                weights = weights, standard = standard,
                                standard_weights = standard_weights), call)
  inputs <- series$inputs
  labels <- series$labels
  obs <- observations(inputs$values, inputs$weights, inputs$deaths, inputs$exposure, call)
  n <- length(obs$raw)
  if (n > .int32_max) argument_error("values", "more values than a 32-bit count", call)
  order <- as_count("order", order, call)
  rate <- as_real("rate", rate, call)
  l <- as_real("l", l, call)
  dispersion <- as_dispersion(dispersion, call)
  level <- as_level(level, call)
  std <- standard_table(l, inputs$standard, inputs$standard_weights, "values", obs$raw, call)
  crit <- criterion_code(h, call)
  if (!is.null(crit)) {
    need_no_standard(l, sprintf("h = \"%s\"", names(.criteria)[crit]), call)
    if (!any(obs$weight > 0)) {
      argument_error("weights", sprintf("h = \"%s\" needs a positive weight",
                                        names(.criteria)[crit]), call)
    }
  } else {
    h <- as_factor("h", h, call)
  }
  weight_name <- if (is.null(obs$deaths)) "weights" else "exposure"
  plain <- function() kvsm1(order, h, rate, l, obs$raw, obs$weight, std$stdwt, std$std, call,
                            weight_name)
  fit <- gaussian_fit(crit, h, plain, obs$raw, if (l == 0 || is.na(l)) obs$weight,
                      order, rate, dispersion, as_range(search_range, 1L, call), labels, call)
  if (!is.na(l) && l != 0) fit$se <- fit$statistics <- fit$deferred <- NULL
  grad <- fit$values
  names(grad) <- labels
  if (!is.null(fit$se)) names(fit$se) <- labels
  for (k in c("observed", "weight", "deaths", "exposure")) {
    if (!is.null(obs[[k]])) names(obs[[k]]) <- labels
  }
  settings <- list(order = order, rate = rate, l = l, standard = std$standard,
                   standard_weights = std$standard_weights, x = positions(labels, n),
                   labels = labels, label_name = series$label_name, dispersion = dispersion,
                   level = level)
  new_graduation("kervel_graduation1d", grad, fit$stat, fit$h, obs, settings, fit$gcv, call,
                 fit$se, fit$statistics, deferred = fit$deferred)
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
  call <- match.call()
  values <- as_table("values", values, call)
  weights <- as_table("weights", weights, call)
  deaths <- as_table("deaths", deaths, call)
  exposure <- as_table("exposure", exposure, call)
  standard <- as_table("standard", standard, call)
  standard_weights <- as_table("standard_weights", standard_weights, call)
  model <- model_of(model, values, weights, deaths, exposure, call)
  if (model == "poisson") {
    poisson_only(l, standard, standard_weights, dispersion, call)
    return(poisson_table(list(deaths = deaths, exposure = exposure), orders, h, rates, level,
                         search_range, call))
  }
  table <- arrange_table(list(values = values, deaths = deaths, exposure = exposure,
                              weights = weights, standard = standard,
                              standard_weights = standard_weights), call)
  inputs <- table$inputs
  dn <- table$dimnames
  ref <- if (!is.null(inputs$values)) inputs$values else if (!is.null(inputs$deaths)) {
    inputs$deaths
  } else inputs$exposure
  obs <- observations(inputs$values, inputs$weights, inputs$deaths, inputs$exposure, call)
  shape <- dim(ref)
  if (length(obs$raw) > .int32_max) {
    argument_error("values", "a table larger than 32-bit counts allow", call)
  }
  as_matrix <- function(x) if (is.null(x)) NULL else matrix(x, shape[1], shape[2],
                                                            dimnames = dn)
  for (k in c("raw", "weight", "observed", "deaths", "exposure")) {
    obs[k] <- list(as_matrix(obs[[k]]))
  }
  orders <- as_pair("orders", orders, as_count, call)
  rates <- as_pair("rates", rates, as_real, call)
  l <- as_real("l", l, call)
  dispersion <- as_dispersion(dispersion, call)
  level <- as_level(level, call)
  std <- standard_table(l, inputs$standard, inputs$standard_weights, "values", ref, call)
  if (!is.null(std)) std[] <- lapply(std, as_matrix)
  crit <- criterion_code(h, call)
  factors <- c(0, 0)
  if (!is.null(crit)) {
    need_no_standard(l, sprintf("h = \"%s\"", names(.criteria)[crit]), call)
    if (!any(obs$weight > 0)) {
      argument_error("weights", sprintf("h = \"%s\" needs a positive weight",
                                        names(.criteria)[crit]), call)
    }
  } else {
    factors <- as_pair("h", h, as_factor, call)
  }
  weight_name <- if (is.null(obs$deaths)) "weights" else "exposure"
  plain <- function() kvsm2(orders, factors, rates, l, obs$raw, obs$weight, std$stdwt,
                            std$std, call, weight_name)
  fit <- gaussian_fit(crit, factors, plain, obs$raw, if (l == 0 || is.na(l)) obs$weight,
                      orders, rates, dispersion, as_range(search_range, 2L, call), dn, call)
  if (!is.na(l) && l != 0) fit$se <- fit$statistics <- fit$deferred <- NULL
  grad <- fit$values
  dimnames(grad) <- dn
  if (!is.null(fit$se)) dimnames(fit$se) <- dn
  settings <- list(orders = orders, rates = rates, l = l, standard = std$standard,
                   standard_weights = std$standard_weights,
                   x = positions(dn[[1]], shape[1]), y = positions(dn[[2]], shape[2]),
                   labels = dn, dispersion = dispersion, level = level)
  new_graduation("kervel_graduation2d", grad, fit$stat, fit$h, obs, settings, fit$gcv, call,
                 fit$se, fit$statistics, deferred = fit$deferred)
}
