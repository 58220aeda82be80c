# graduate_poisson() and graduate_poisson2d(): the Poisson (maximum-likelihood) graduation of
# deaths and exposures through KVPO1 and KVPO2. The deaths are taken as Poisson with mean
# exposure * exp(g), g the log of the death rate, and g maximises the penalised log-likelihood
# sum(d g - e exp(g)) - (h/2) sum (D g)^2 (a table: with both penalties), found by the
# library's penalised iteratively reweighted least squares.

# Deaths and exposures as KVPO takes them: a missing count or exposure (NA, NaN) is no
# observation, passed as deaths 0 and exposure 0 (a negative exposure beside a missing count
# is kept, so that the library reports it). Returns list(deaths, exposure, observed) with the
# crude rates observed (NA where there is no observation), of the counts' shape. The names of
# the arguments in the messages: names[1] for the deaths, names[2] for the exposures.
poisson_observations <- function(deaths, exposures, call,
                                 names = c("deaths", "exposures")) {
  d <- as_numbers(names[1], deaths, call)
  e <- as_numbers(names[2], exposures, call)
  same_shape(names[2], exposures, names[1], deaths, call)
  missing <- is.na(d) | is.na(e)
  refuse_no_observation(paste(names, collapse = " and "), ifelse(missing, 0, e), missing, call,
                        "exposure")
  d[missing] <- 0
  e[missing & !(!is.na(e) & e < 0)] <- 0
  observed <- rep(NA_real_, length(d))
  rated <- !missing & e > 0
  observed[rated] <- d[rated] / e[rated]
  list(deaths = d, exposure = e, observed = observed)
}

as_level <- function(level, call) {
  level <- as_real("level", level, call)
  if (is.na(level) || !(level > 0 && level < 1)) {
    argument_error("level", sprintf("level must lie strictly between 0 and 1, not %s",
                                    format(level)), call)
  }
  level
}

# The rates exp(g) and their confidence limits exp(g -/+ z se) from a KVPO call, by KVLIM: the
# library's own exp and normal quantile, the same doubles as every other front end.
poisson_parts <- function(fit, level, call = NULL) {
  g <- fit$values
  parts <- kvlim("poisson", g, fit$se, level, call)
  list(rates = parts$value, log_rates = g, lower = parts$lower, upper = parts$upper)
}

# The Poisson graduation of a series (dims 1: vectors, KVPO1) or a table (dims 2: matrices,
# KVPO2): counts a list(deaths, exposures) under the names of the caller's arguments (deaths,
# and exposure or exposures), checked and put in the order of their labels (arrange_series,
# arrange_table), then one call of the statistics entry point and the rates and limits from
# KVLIM. orders, h and rates: one value each for a series, pairs for a table.
poisson_graduation <- function(dims, counts, orders, h, rates, level, search_range, call) {
  series <- dims == 1L
  if (series) {
    if (length(dim(counts[[1]])) > 1L) {
      argument_error(names(counts)[1], sprintf(paste("a series of deaths is a vector; a %s",
                                                     "array goes to graduate_poisson2d()"),
                                               paste(dim(counts[[1]]), collapse = " x ")), call)
    }
    arranged <- arrange_series(counts, call)
    labels <- arranged$labels
  } else {
    arranged <- arrange_table(counts, call)
    labels <- arranged$dimnames
  }
  obs <- poisson_observations(arranged$inputs[[1]], arranged$inputs[[2]], call, names(counts))
  if (length(obs$deaths) > .int32_max) {
    argument_error(names(counts)[1], if (series) "more values than a 32-bit count"
                                     else "a table larger than 32-bit counts allow", call)
  }
  if (!series) {
    shape <- dim(arranged$inputs[[1]])
    obs[] <- lapply(obs, as_shaped, shape, labels)
  }
  orders <- as_setting(series, if (series) "order" else "orders", orders, as_count, call)
  rates <- as_setting(series, if (series) "rate" else "rates", rates, as_real, call)
  level <- as_level(level, call)
  crit <- criterion_code(h, call)
  factors <- if (is.null(crit)) as_setting(series, "h", h, as_factor, call) else numeric(dims)
  fit <- stat_call(TRUE, obs$deaths, obs$exposure, orders,
                   if (is.null(crit)) criteria()[["given"]] else crit, factors, rates, 0,
                   as_range(search_range, dims, call), call)
  warn_boundary(fit$statistics, call)
  parts <- poisson_parts(fit, level, call)
  if (series) {
    n <- length(obs$deaths)
    for (k in c("rates", "log_rates", "lower", "upper")) names(parts[[k]]) <- labels
    names(fit$se) <- labels
    for (k in c("deaths", "exposure", "observed")) names(obs[[k]]) <- labels
    settings <- list(order = orders, rate = rates, l = 0, x = positions(labels, n),
                     labels = labels, label_name = arranged$label_name, level = level)
  } else {
    parts[] <- lapply(parts, function(x) { dimnames(x) <- labels; x })
    dimnames(fit$se) <- labels
    settings <- list(orders = orders, rates = rates, l = 0, x = positions(labels[[1]], shape[1]),
                     y = positions(labels[[2]], shape[2]), labels = labels, level = level)
  }
  new_graduation(if (series) "kervel_graduation1d" else "kervel_graduation2d", parts$rates,
                 fit$statistics$h, c(obs, list(weight = obs$exposure)), settings, call, fit$se,
                 fit$statistics, parts[c("log_rates", "lower", "upper")])
}

graduate_poisson <- function(deaths, exposures, order = 2, h = "reml", rate = 0,
                             level = 0.95, search_range = NULL) {
  call <- match.call()
  if (!is.null(dim(deaths)) && length(dim(deaths)) > 1L) {
    argument_error("deaths", sprintf(paste("graduate_poisson() takes vectors; a %s array goes",
                                           "to graduate_poisson2d()"),
                                     paste(dim(deaths), collapse = " x ")), call)
  }
  poisson_graduation(1L, list(deaths = deaths, exposures = exposures), order, h, rate, level,
                     search_range, call)
}

graduate_poisson2d <- function(deaths, exposures, orders = c(2, 2), h = "reml",
                               rates = c(0, 0), level = 0.95, search_range = NULL) {
  call <- match.call()
  deaths <- as_table("deaths", deaths, call)
  exposures <- as_table("exposures", exposures, call)
  poisson_graduation(2L, list(deaths = deaths, exposures = exposures), orders, h, rates, level,
                     search_range, call)
}
