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

# The Poisson graduation of a series: counts a list(deaths, exposures) under the names of the
# caller's arguments (deaths, and exposure or exposures), checked and put in the order of their
# labels as any series (arrange_series), then one call of KVPO1 and the rates and limits from
# KVLIM.
poisson_series <- function(counts, order, h, rate, level, search_range, call) {
  if (!is.null(dim(counts[[1]])) && length(dim(counts[[1]])) > 1L) {
    argument_error(names(counts)[1], sprintf(paste("a series of deaths is a vector; a %s array",
                                                   "goes to graduate_poisson2d()"),
                                             paste(dim(counts[[1]]), collapse = " x ")), call)
  }
  series <- arrange_series(counts, call)
  labels <- series$labels
  obs <- poisson_observations(series$inputs[[1]], series$inputs[[2]], call, names(counts))
  n <- length(obs$deaths)
  if (n > .int32_max) argument_error(names(counts)[1], "more values than a 32-bit count", call)
  order <- as_count("order", order, call)
  rate <- as_real("rate", rate, call)
  level <- as_level(level, call)
  crit <- criterion_code(h, call)
  factor <- if (is.null(crit)) as_factor("h", h, call) else 0
  fit <- stat_call(TRUE, obs$deaths, obs$exposure, order, if (is.null(crit)) 0L else crit,
                   factor, rate, 0, as_range(search_range, 1L, call), call)
  warn_boundary(fit$statistics, call)
  parts <- poisson_parts(fit, level, call)
  for (k in c("rates", "log_rates", "lower", "upper")) names(parts[[k]]) <- labels
  names(fit$se) <- labels
  for (k in c("deaths", "exposure", "observed")) names(obs[[k]]) <- labels
  settings <- list(order = order, rate = rate, l = 0, x = positions(labels, n), labels = labels,
                   label_name = series$label_name, level = level)
  new_graduation("kervel_graduation1d", parts$rates, NULL, fit$statistics$h,
                 c(obs, list(weight = obs$exposure)), settings, NULL, call, fit$se,
                 fit$statistics, "poisson", parts[c("log_rates", "lower", "upper")])
}

# The same for a table (KVPO2): counts a list of two matrices, their rows and columns put in the
# order of their dimnames (arrange_table).
poisson_table <- function(counts, orders, h, rates, level, search_range, call) {
  table <- arrange_table(counts, call)
  dn <- table$dimnames
  deaths <- table$inputs[[1]]
  obs <- poisson_observations(deaths, table$inputs[[2]], call, names(counts))
  shape <- dim(deaths)
  if (length(obs$deaths) > .int32_max) {
    argument_error(names(counts)[1], "a table larger than 32-bit counts allow", call)
  }
  obs[] <- lapply(obs, function(x) matrix(x, shape[1], shape[2], dimnames = dn))
  orders <- as_pair("orders", orders, as_count, call)
  rates <- as_pair("rates", rates, as_real, call)
  level <- as_level(level, call)
  crit <- criterion_code(h, call)
  factors <- if (is.null(crit)) as_pair("h", h, as_factor, call) else c(0, 0)
  fit <- stat_call(TRUE, obs$deaths, obs$exposure, orders, if (is.null(crit)) 0L else crit,
                   factors, rates, 0, as_range(search_range, 2L, call), call)
  warn_boundary(fit$statistics, call)
  parts <- poisson_parts(fit, level, call)
  parts[] <- lapply(parts, function(x) { dimnames(x) <- dn; x })
  dimnames(fit$se) <- dn
  settings <- list(orders = orders, rates = rates, l = 0, x = positions(dn[[1]], shape[1]),
                   y = positions(dn[[2]], shape[2]), labels = dn, level = level)
  new_graduation("kervel_graduation2d", parts$rates, NULL, fit$statistics$h,
                 c(obs, list(weight = obs$exposure)), settings, NULL, call, fit$se,
                 fit$statistics, "poisson", parts[c("log_rates", "lower", "upper")])
}

graduate_poisson <- function(deaths, exposures, order = 2, h = "reml", rate = 0,
                             level = 0.95, search_range = NULL) {
  call <- match.call()
  if (!is.null(dim(deaths)) && length(dim(deaths)) > 1L) {
    argument_error("deaths", sprintf(paste("graduate_poisson() takes vectors; a %s array goes",
                                           "to graduate_poisson2d()"),
                                     paste(dim(deaths), collapse = " x ")), call)
  }
  poisson_series(list(deaths = deaths, exposures = exposures), order, h, rate, level,
                 search_range, call)
}

graduate_poisson2d <- function(deaths, exposures, orders = c(2, 2), h = "reml",
                               rates = c(0, 0), level = 0.95, search_range = NULL) {
  call <- match.call()
  deaths <- as_table("deaths", deaths, call)
  exposures <- as_table("exposures", exposures, call)
  poisson_table(list(deaths = deaths, exposures = exposures), orders, h, rates, level,
                search_range, call)
}
