# Conversion and checking of the arguments, before anything reaches the library.

.int32_max <- 2147483647

# x as a plain double vector (names dropped), or a kervel_argument_error naming it. NA and NaN
# are kept: the callers decide what they mean.
as_numbers <- function(name, x, call) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!(is.numeric(x) || (is.logical(x) && all(is.na(x))))) {
    argument_error(name, sprintf("%s must be numeric, not %s", name, class(x)[1]), call)
  }
  as.double(x)
}

# A single whole number that fits in a 32-bit integer.
as_count <- function(name, x, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != round(x) ||
      abs(x) > .int32_max) {
    argument_error(name, sprintf("%s must be one whole number, not %s", name,
                                 deparse1(x)), call)
  }
  as.integer(x)
}

# A single number; NA and NaN are passed on (the library answers them with -21).
as_real <- function(name, x, call) {
  if (!(is.numeric(x) || (is.logical(x) && is.na(x))) || length(x) != 1L) {
    argument_error(name, sprintf("%s must be one number, not %s", name, deparse1(x)), call)
  }
  as.double(x)
}

# A pair of values (horizontal, vertical); a single value is used for both.
as_pair <- function(name, x, convert, call) {
  if (length(x) == 1L) x <- c(x, x)
  if (length(x) != 2L) {
    argument_error(name, sprintf("%s must be a pair c(horizontal, vertical), not %s", name,
                                 deparse1(x)), call)
  }
  c(convert(sprintf("%s[1]", name), x[[1]], call), convert(sprintf("%s[2]", name), x[[2]], call))
}


# The observations of a graduation as the library takes them: values and weights with every
# missing observation (NA or NaN in the values or the weights, no exposure) turned into a
# value of 0 with weight 0. Returns list(raw, weight, observed, deaths, exposure), observed
# being the values with NA where there is no observation.
observations <- function(values, weights, deaths, exposure, call) {
  if (!is.null(deaths) || !is.null(exposure)) {
    if (!is.null(values) || !is.null(weights)) {
      argument_error("values", paste("give either values (with weights) or deaths with",
                                     "exposure, not both"), call)
    }
    if (is.null(deaths) || is.null(exposure)) {
      argument_error(if (is.null(deaths)) "deaths" else "exposure",
                     "deaths and exposure go together: give both", call)
    }
    d <- as_numbers("deaths", deaths, call)
    e <- as_numbers("exposure", exposure, call)
    same_shape("exposure", exposure, "deaths", deaths, call)
    bad <- which(!is.na(d) & d < 0)
    if (length(bad)) {
      argument_error("deaths", sprintf("deaths[%d] = %s is a negative count", bad[1],
                                       format(d[bad[1]])), call)
    }
    present <- !is.na(d) & !is.na(e)
    weight <- numeric(length(d))
    weight[present] <- e[present]
    raw <- numeric(length(d))
    # A cell without exposure carries no information: weight 0, and its value is not used.
    rated <- present & e > 0
    raw[rated] <- d[rated] / e[rated]
    observed <- rep(NA_real_, length(d))
    observed[rated] <- raw[rated]
    return(list(raw = raw, weight = weight, observed = observed, deaths = d, exposure = e))
  }
  if (is.null(values)) {
    argument_error("values", "give the values to graduate, or deaths and exposure", call)
  }
  v <- as_numbers("values", values, call)
  if (is.null(weights)) {
    w <- rep(1, length(v))
  } else {
    w <- as_numbers("weights", weights, call)
    same_shape("weights", weights, "values", values, call)
  }
  present <- !is.na(v) & !is.na(w)
  raw <- numeric(length(v))
  raw[present] <- v[present]
  weight <- numeric(length(v))
  weight[present] <- w[present]
  observed <- v
  observed[!present | weight == 0] <- NA_real_
  list(raw = raw, weight = weight, observed = observed, deaths = NULL, exposure = NULL)
}

shape_of <- function(x) if (is.null(dim(x))) length(x) else dim(x)

same_shape <- function(name, x, ref_name, ref, call) {
  if (!identical(as.integer(shape_of(x)), as.integer(shape_of(ref)))) {
    argument_error(name, sprintf("%s has shape %s but %s has shape %s", name,
                                 paste(shape_of(x), collapse = " x "), ref_name,
                                 paste(shape_of(ref), collapse = " x ")), call)
  }
}

# The standard table and its weights when l != 0 (NaN counts as nonzero), NULL otherwise; a
# missing standard value is given weight 0.
standard_table <- function(l, standard, standard_weights, ref_name, ref, call) {
  if (!is.na(l) && l == 0) {
    if (!is.null(standard) || !is.null(standard_weights)) {
      argument_error("standard", paste("standard and standard_weights are used only when l is",
                                       "not 0; l = 0, so they would be ignored"), call)
    }
    return(NULL)
  }
  if (is.null(standard) || is.null(standard_weights)) {
    argument_error(if (is.null(standard)) "standard" else "standard_weights",
                   sprintf("l = %s is not 0, so standard and standard_weights must be given",
                           format(l)), call)
  }
  s <- as_numbers("standard", standard, call)
  sw <- as_numbers("standard_weights", standard_weights, call)
  same_shape("standard", standard, ref_name, ref, call)
  same_shape("standard_weights", standard_weights, ref_name, ref, call)
  present <- !is.na(s) & !is.na(sw)
  std <- numeric(length(s))
  std[present] <- s[present]
  stdwt <- numeric(length(s))
  stdwt[present] <- sw[present]
  list(std = std, stdwt = stdwt, standard = s, standard_weights = sw)
}

# Positions of the observations for plots and predictions: the names when they all read as
# numbers, else 1, 2, ...
positions <- function(labels, n) {
  if (!is.null(labels)) {
    x <- suppressWarnings(as.numeric(labels))
    if (!anyNA(x)) return(x)
  }
  seq_len(n)
}

first_negative <- function(x) {
  at <- which(!is.na(x) & x < 0)
  if (length(at)) at[1] else NA_integer_
}
