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

# A setting of a series (one value, checked by convert: as_count, as_real, as_factor) or of a
# table (a pair of such values: as_pair).
as_setting <- function(series, name, x, convert, call) {
  if (series) convert(name, x, call) else as_pair(name, x, convert, call)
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
    refuse_no_observation("deaths and exposure", ifelse(present, e, 0), !present, call,
                          "exposure")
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
  refuse_no_observation(if (is.null(weights)) "values" else "values and weights",
                        ifelse(present, w, 0), !present, call)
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

# Where position `at` of x (a vector, or a matrix in column order) lies in the caller's terms:
# list(index, text, label), index the position (c(row, column) in a table), text "[i]" or
# "[row, column]" followed by its labels, those of x or, when x has none, labels (the names of
# the series, or its dimnames).
place <- function(x, at, labels = NULL) {
  if (length(dim(x)) == 2L) {
    index <- as.vector(arrayInd(at, dim(x)))
    dn <- if (is.null(dimnames(x))) labels else dimnames(x)
    kinds <- names(dn)
    if (is.null(kinds)) kinds <- c("", "")
    kinds <- ifelse(nzchar(kinds), kinds, c("row", "column"))
    label <- c(dn[[1]][index[1]], dn[[2]][index[2]])
    parts <- character(0)
    for (margin in 1:2) {
      if (!is.null(dn[[margin]])) {
        parts <- c(parts, sprintf("%s \"%s\"", kinds[margin], dn[[margin]][index[margin]]))
      }
    }
    text <- sprintf("[%d, %d]", index[1], index[2])
    if (length(parts)) text <- sprintf("%s (%s)", text, paste(parts, collapse = ", "))
    return(list(index = index, text = text, label = label))
  }
  label <- (if (is.null(names(x))) labels else names(x))[at]
  text <- sprintf("[%d]", at)
  if (length(label)) text <- sprintf("%s (label \"%s\")", text, label)
  list(index = at, text = text, label = label)
}

# Refuses an infinite number in x (the argument `name`), before any library call: an infinity is
# no observation and no missing one either (graduated, it makes every value NaN). The condition
# is of class kervel_not_finite, a kervel_argument_error with the fields argument, position
# (the index, or c(row, column)), label (of x, else the series' labels: names, or dimnames)
# and status 22 (the library's code for it).
refuse_infinite <- function(name, x, call, labels = NULL) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.numeric(x)) return(invisible(NULL))
  at <- unname(which(is.infinite(x)))
  if (!length(at)) return(invisible(NULL))
  where <- place(x, at[1], labels)
  argument_error(name, sprintf(paste("%s%s = %s: an observation must be a finite number (NA",
                                     "marks a missing one); correct it, or set it to NA to",
                                     "leave it out"), name, where$text, format(x[at[1]])),
                 call, "kervel_not_finite", position = where$index, label = where$label,
                 status = 22L)
}

# A smoothing factor given as a number must be a finite one (NA, NaN and infinities are refused
# with class kervel_not_finite, as infinite observations are); its sign is the library's to
# check (status 14).
as_factor <- function(name, x, call) {
  x <- as_real(name, x, call)
  if (!is.finite(x)) {
    argument_error(name, sprintf(paste("%s = %s: a smoothing factor must be a finite positive",
                                       "number, or one of \"reml\", \"gcv\", \"aic\", \"bic\""),
                                 name, format(x)), call, "kervel_not_finite",
                   position = NULL, label = NULL, status = 22L)
  }
  x
}

# Refuses a series or table with nothing observed once the missing observations (NA) are left
# out: class kervel_no_observation. Only called when something is missing: a series without
# any missing value but of weights all 0 goes to the library, which answers it.
refuse_no_observation <- function(name, weight, missing, call, weight_name = "weight") {
  if (any(missing) && !any(weight > 0)) {
    argument_error(name, sprintf(paste("every observation is missing (NA in the %s, or %s 0):",
                                       "there is nothing to graduate"), name, weight_name),
                   call, "kervel_no_observation")
  }
}

# The order that a dimension's labels give its positions: list(index, labels), index[i] the
# input's position that goes to position i, NA for a position added to fill a gap. Labels that
# all read as finite numbers are sorted by them, and whole numbers get the missing ones between
# the smallest and the largest (positions without observation); other labels keep the order
# given. Two equal labels (as texts or as numbers) are refused. what names the labels in the
# messages ("the names of deaths", ...).
label_order <- function(labels, argument, what, call) {
  duplicate <- function(second, first) {
    argument_error(argument, sprintf(paste("%s hold \"%s\" at %d and \"%s\" at %d: each label",
                                           "must appear once (add the duplicates up, or drop",
                                           "one)"), what, labels[first], first, labels[second],
                                     second),
                   call, c("kervel_duplicate_label", "kervel_label_error"),
                   position = c(first, second), label = labels[c(first, second)])
  }
  at <- anyDuplicated(labels)
  if (at) duplicate(at, match(labels[at], labels))
  x <- suppressWarnings(as.numeric(labels))
  if (!length(x) || anyNA(x) || !all(is.finite(x))) {
    return(list(index = seq_along(labels), labels = labels))
  }
  at <- anyDuplicated(x)
  if (at) duplicate(at, match(x[at], x))
  if (all(x == round(x))) {
    if (max(x) - min(x) >= .int32_max) {
      argument_error(argument, sprintf(paste("%s run from %s to %s: more positions than a",
                                             "32-bit count"), what, labels[which.min(x)],
                                       labels[which.max(x)]), call, "kervel_label_error")
    }
    full <- seq(min(x), max(x))
    index <- match(full, x)
    out <- labels[index]
    out[is.na(index)] <- sprintf("%.0f", full[is.na(index)])
    return(list(index = index, labels = out))
  }
  o <- order(x)
  list(index = o, labels = labels[o])
}

# Refuses labels of a companion argument (weights, exposure, ...) that differ from the labels
# of the reference; a companion without labels takes the reference's.
same_labels <- function(name, labels, ref_name, ref_labels, what, call) {
  if (is.null(labels) || is.null(ref_labels) || identical(labels, ref_labels)) return()
  at <- which(labels != ref_labels)[1]
  argument_error(name, sprintf(paste("the %s of %s differ from those of %s (at %d: \"%s\"",
                                     "against \"%s\"): give them in the same order, or without",
                                     "%s"), what, name, ref_name, at, labels[at],
                               ref_labels[at], what),
                 call, c("kervel_label_mismatch", "kervel_label_error"), position = at,
                 label = c(labels[at], ref_labels[at]))
}

# The inputs of a graduation of a series (a named list, NULL for those not given; the first
# one given is the reference) checked and put in the order of their labels: every infinity
# refused, the shapes checked, the labels (the names of the reference, or of the first input
# that has names) checked for duplicates and against the other inputs' names, and each input
# rearranged by label_order (NA where a gap is filled). Returns list(inputs, labels,
# label_name), label_name the name of the labels' dimension (a one-dimensional array with
# named dimnames), or NULL.
arrange_series <- function(inputs, call) {
  given <- names(inputs)[!vapply(inputs, is.null, NA)]
  if (!length(given)) return(list(inputs = inputs, labels = NULL, label_name = NULL))
  ref_name <- given[1]
  ref <- inputs[[ref_name]]
  for (k in given[-1]) same_shape(k, inputs[[k]], ref_name, ref, call)
  named <- given[!vapply(inputs[given], function(x) is.null(names(x)), NA)]
  labels <- if (length(named)) names(inputs[[named[1]]])
  for (k in given) refuse_infinite(k, inputs[[k]], call, labels)
  if (!length(named)) return(list(inputs = inputs, labels = NULL, label_name = NULL))
  owner <- named[1]
  arranged <- label_order(labels, owner, sprintf("the names of %s", owner), call)
  for (k in named[-1]) same_labels(k, names(inputs[[k]]), owner, labels, "names", call)
  label_name <- names(dimnames(inputs[[owner]]))
  label_name <- if (length(label_name) == 1L && nzchar(label_name)) label_name
  moved <- !identical(arranged$index, seq_along(labels))
  for (k in given) {
    x <- inputs[[k]]
    if (is.numeric(x) || is.logical(x)) {
      x <- as.vector(x)
      inputs[[k]] <- if (moved) x[arranged$index] else x
    }
  }
  list(inputs = inputs, labels = arranged$labels, label_name = label_name)
}

# The same for the inputs of a graduation of a table (matrices): the rows put in the order of
# the row names, the columns in that of the column names, each as label_order says. Returns
# list(inputs, dimnames), dimnames with the names of the dimensions (age, year) of the first
# table that has them.
arrange_table <- function(inputs, call) {
  given <- names(inputs)[!vapply(inputs, is.null, NA)]
  if (!length(given)) return(list(inputs = inputs, dimnames = NULL))
  ref_name <- given[1]
  ref <- inputs[[ref_name]]
  for (k in given[-1]) same_shape(k, inputs[[k]], ref_name, ref, call)
  known <- function(margin) {
    for (k in given) if (!is.null(dimnames(inputs[[k]])[[margin]])) {
      return(dimnames(inputs[[k]])[[margin]])
    }
    NULL
  }
  for (k in given) refuse_infinite(k, inputs[[k]], call, list(known(1), known(2)))
  dn <- list(NULL, NULL)
  kinds <- c(NA_character_, NA_character_)
  index <- list(seq_len(nrow(ref)), seq_len(ncol(ref)))
  what <- c("row names", "column names")
  for (margin in 1:2) {
    named <- given[!vapply(inputs[given], function(x) is.null(dimnames(x)[[margin]]), NA)]
    if (!length(named)) next
    owner <- named[1]
    labels <- dimnames(inputs[[owner]])[[margin]]
    arranged <- label_order(labels, owner, sprintf("the %s of %s", what[margin], owner), call)
    for (k in named[-1]) {
      same_labels(k, dimnames(inputs[[k]])[[margin]], owner, labels, what[margin], call)
    }
    index[[margin]] <- arranged$index
    dn[margin] <- list(arranged$labels)
  }
  for (k in given) {
    kind <- names(dimnames(inputs[[k]]))
    for (margin in 1:2) {
      if (is.na(kinds[margin]) && length(kind) == 2L && nzchar(kind[margin])) {
        kinds[margin] <- kind[margin]
      }
    }
  }
  if (!all(is.na(kinds))) names(dn) <- ifelse(is.na(kinds), "", kinds)
  if (is.null(dn[[1]]) && is.null(dn[[2]])) return(list(inputs = inputs, dimnames = NULL))
  moved <- !identical(index[[1]], seq_len(nrow(ref))) || !identical(index[[2]], seq_len(ncol(ref)))
  for (k in given) {
    x <- inputs[[k]]
    if (is.numeric(x) || is.logical(x)) {
      if (moved) x <- x[index[[1]], index[[2]], drop = FALSE]
      dimnames(x) <- dn
      inputs[[k]] <- x
    }
  }
  list(inputs = inputs, dimnames = dn)
}
