# graduate() and graduate2d(): the two graduation entry points for R vectors and matrices.

# One call of KVSM1 on prepared arrays: list(grad, stat), or the status as a condition.
kvsm1 <- function(order, h, rate, l, raw, weight, stdwt = NULL, std = NULL, call = NULL,
                  weight_name = "weights") {
  out <- .Call(C_kv_kvsm1, raw, weight, order, h, rate, l, stdwt, std)
  if (out$status != 0L) {
    n <- length(raw)
    hint <- switch(as.character(out$status),
      "11" = sprintf("order %d needs at least %d values, got %d", order, 2L * order + 1L, n),
      "12" = sprintf("order = %d", order),
      "13" = { at <- first_negative(weight)
               sprintf("%s[%d] = %s", weight_name, at, format(weight[at])) },
      "14" = sprintf("h = %s", format(h)),
      "15" = sprintf("l = %s", format(l)),
      "-21" = "a NaN among the weights, the factor, the rate or l gives this status",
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
      "11" = sprintf(paste("%d columns for horizontal order %d (needs %d) and %d rows for",
                           "vertical order %d (needs %d)"), ncol(raw), orders[1],
                     2L * orders[1] + 1L, nrow(raw), orders[2], 2L * orders[2] + 1L),
      "12" = sprintf("orders = c(%d, %d)", orders[1], orders[2]),
      "13" = paste0(weight_name, where(weight)),
      "14" = sprintf("h = c(%s, %s)", format(factors[1]), format(factors[2])),
      "15" = sprintf("l = %s", format(l)),
      "16" = paste0("standard_weights", where(stdwt)),
      "-21" = "a NaN among the weights, the factors, the rates or l gives this status",
      "")
    status_error(out$status, out$msg, "KVSM2", hint, call)
  }
  out
}

.stat_names <- c("criterion", "fit", "smoothness", "vertical_smoothness", "standard_fit")

# Builds the result object shared by both graduations.
new_graduation <- function(class, values, stat, h, obs, settings, gcv, call) {
  stat <- setNames(as.double(stat), .stat_names)
  structure(c(list(values = values, observed = obs$observed, weights = obs$weight,
                   deaths = obs$deaths, exposure = obs$exposure, h = h, stat = stat),
              as.list(stat), settings, list(gcv = gcv, se = NULL, call = call)),
            class = c(class, "kervel_graduation"))
}

graduate <- function(values = NULL, weights = NULL, order = 2, h = "gcv", rate = 0, l = 0,
                     standard = NULL, standard_weights = NULL, deaths = NULL,
                     exposure = NULL) {
  call <- match.call()
  ref <- if (!is.null(values)) values else if (!is.null(deaths)) deaths else exposure
  if (!is.null(ref) && !is.null(dim(ref)) && length(dim(ref)) > 1L) {
    argument_error("values", sprintf(paste("graduate() takes vectors; a %s array goes to",
                                           "graduate2d()"), paste(dim(ref), collapse = " x ")),
                   call)
  }
  obs <- observations(values, weights, deaths, exposure, call)
  n <- length(obs$raw)
  if (n > .int32_max) argument_error("values", "more values than a 32-bit count", call)
  labels <- if (!is.null(names(ref))) names(ref) else names(exposure)
  order <- as_count("order", order, call)
  rate <- as_real("rate", rate, call)
  l <- as_real("l", l, call)
  std <- standard_table(l, standard, standard_weights, "values", obs$raw, call)
  gcv <- NULL
  if (is_gcv(h)) {
    if (is.na(l) || l != 0) {
      argument_error("h", sprintf("h = \"gcv\" is available only for l = 0 (got l = %s)",
                                  format(l)), call)
    }
    chosen <- choose_1d(order, rate, obs$raw, obs$weight, call = call)
    h <- chosen$h
    gcv <- chosen$choice
    warn_boundary(gcv, call)
  } else {
    if (is.character(h)) {
      argument_error("h", sprintf("h must be a positive number or \"gcv\", not %s",
                                  deparse1(h)), call)
    }
    h <- as_real("h", h, call)
  }
  out <- kvsm1(order, h, rate, l, obs$raw, obs$weight, std$stdwt, std$std, call,
               if (is.null(obs$deaths)) "weights" else "exposure")
  grad <- out$grad
  names(grad) <- labels
  for (k in c("observed", "weight", "deaths", "exposure")) {
    if (!is.null(obs[[k]])) names(obs[[k]]) <- labels
  }
  settings <- list(order = order, rate = rate, l = l, standard = std$standard,
                   standard_weights = std$standard_weights, x = positions(labels, n),
                   labels = labels)
  new_graduation("kervel_graduation1d", grad, out$stat, h, obs, settings, gcv, call)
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

graduate2d <- function(values = NULL, weights = NULL, orders = c(2, 2), h = "gcv",
                       rates = c(0, 0), l = 0, standard = NULL, standard_weights = NULL,
                       deaths = NULL, exposure = NULL) {
  call <- match.call()
  values <- as_table("values", values, call)
  weights <- as_table("weights", weights, call)
  deaths <- as_table("deaths", deaths, call)
  exposure <- as_table("exposure", exposure, call)
  standard <- as_table("standard", standard, call)
  standard_weights <- as_table("standard_weights", standard_weights, call)
  ref <- if (!is.null(values)) values else if (!is.null(deaths)) deaths else exposure
  obs <- observations(values, weights, deaths, exposure, call)
  shape <- dim(ref)
  if (length(obs$raw) > .int32_max) {
    argument_error("values", "a table larger than 32-bit counts allow", call)
  }
  as_matrix <- function(x) if (is.null(x)) NULL else matrix(x, shape[1], shape[2],
                                                            dimnames = dimnames(ref))
  for (k in c("raw", "weight", "observed", "deaths", "exposure")) {
    obs[k] <- list(as_matrix(obs[[k]]))
  }
  orders <- as_pair("orders", orders, as_count, call)
  rates <- as_pair("rates", rates, as_real, call)
  l <- as_real("l", l, call)
  std <- standard_table(l, standard, standard_weights, "values", ref, call)
  if (!is.null(std)) std[] <- lapply(std, as_matrix)
  gcv <- NULL
  if (is_gcv(h)) {
    if (is.na(l) || l != 0) {
      argument_error("h", sprintf("h = \"gcv\" is available only for l = 0 (got l = %s)",
                                  format(l)), call)
    }
    chosen <- choose_2d(orders, rates, obs$raw, obs$weight, call = call)
    factors <- chosen$h
    gcv <- chosen$choice
    warn_boundary(gcv, call)
  } else {
    if (is.character(h)) {
      argument_error("h", sprintf("h must be a pair of positive numbers or \"gcv\", not %s",
                                  deparse1(h)), call)
    }
    factors <- as_pair("h", h, as_real, call)
  }
  out <- kvsm2(orders, factors, rates, l, obs$raw, obs$weight, std$stdwt, std$std, call,
               if (is.null(obs$deaths)) "weights" else "exposure")
  grad <- out$grad
  dimnames(grad) <- dimnames(ref)
  dn <- dimnames(ref)
  settings <- list(orders = orders, rates = rates, l = l, standard = std$standard,
                   standard_weights = std$standard_weights,
                   x = positions(dn[[1]], shape[1]), y = positions(dn[[2]], shape[2]),
                   labels = dn)
  new_graduation("kervel_graduation2d", grad, out$stat, factors, obs, settings, gcv, call)
}

warn_boundary <- function(choice, call) {
  if (isTRUE(choice$at_boundary)) {
    ranges <- vapply(choice$search_range, function(r) sprintf("[%.3g, %.3g]", r[1], r[2]), "")
    warning(structure(class = c("kervel_gcv_boundary", "warning", "condition"), list(
      message = sprintf(paste("h = \"gcv\": the minimum of the criterion lies at the edge of",
                              "the searched range %s; the data favour an extreme factor"),
                        paste(ranges, collapse = " x ")), call = call)))
  }
}
