# Methods for the results of graduate() and graduate2d().

# The call, the standard errors and the statistics of a Gaussian graduation at given factors are
# formed when first read (see deferred_part): $ and [[ read them through the result's
# environment `deferred`, everything else from the list.
`$.kervel_graduation` <- function(x, name) {
  if ((name == "se" || name == "statistics" || name == "call") &&
      !is.null(.subset2(x, "deferred"))) {
    return(deferred_part(x, name))
  }
  .subset2(x, name, exact = FALSE)
}

`[[.kervel_graduation` <- function(x, i, ...) {
  if (is.character(i) && length(i) == 1L && !is.na(i) &&
      (i == "se" || i == "statistics" || i == "call") && !is.null(.subset2(x, "deferred"))) {
    return(deferred_part(x, i))
  }
  .subset2(x, i, ...)
}

# Whether the graduation has standard errors and statistics (computed or deferred), without
# computing them.
has_statistics <- function(object) {
  !is.null(.subset2(object, "deferred")) || !is.null(.subset2(object, "statistics"))
}

# The names of a graduation's dimensions, for axes and texts: c(x, y) for a vector (positions
# and values), c(rows, columns) for a table. A vector's positions are named by the name of its
# labels' dimension (a one-dimensional array with named dimnames), else "age" for deaths and
# exposures (rates by age) and "position" for values; a table's by the names of its dimnames
# (age, year), else "row" and "column".
axis_names <- function(x) {
  if (inherits(x, "kervel_graduation2d")) {
    kinds <- names(x$labels)
    if (is.null(kinds)) kinds <- c("", "")
    return(ifelse(nzchar(kinds), kinds, c("row", "column")))
  }
  along <- if (!is.null(x$label_name)) x$label_name
           else if (!is.null(x$deaths)) "age" else "position"
  c(along, if (is.null(x$deaths)) "value" else "deaths / exposure")
}

# "ages" from "age": the plural of a dimension's name, for "across the ages".
plural <- function(words) ifelse(grepl("s$", words), words, paste0(words, "s"))

# The factors of a table named by the data's dimensions: h along the rows (across the columns'
# dimension), v down the columns (across the rows'); short: only the dimensions when known.
factor_texts <- function(x, short = FALSE) {
  kinds <- names(x$labels)
  known <- !is.null(kinds) && all(nzchar(kinds))
  if (short) {
    where <- if (known) sprintf("across %s", plural(rev(kinds)))
             else c("along the rows", "down the columns")
    return(sprintf(c("h = %.4g %s", "v = %.4g %s"), x$h, where))
  }
  across <- if (known) sprintf(" (across the %s)", plural(rev(kinds))) else c("", "")
  c(sprintf("h = %.6g along the rows%s", x$h[1], across[1]),
    sprintf("v = %.6g down the columns%s", x$h[2], across[2]))
}

describe <- function(object) {
  model <- if (identical(object$family, "poisson")) "Poisson graduation of deaths and exposures"
           else "Whittaker-Henderson graduation"
  what <- if (inherits(object, "kervel_graduation2d")) {
    sprintf("%d x %d table, orders (%d, %d), %s", nrow(object$values), ncol(object$values),
            object$orders[1], object$orders[2], paste(factor_texts(object), collapse = ", "))
  } else {
    sprintf("%d values, order %d, h = %.6g", length(object$values), object$order, object$h)
  }
  paste0(model, ": ", what)
}

# How the factors were chosen (NULL when they were given).
choice_text <- function(st) {
  if (is.null(st) || is.null(st$criterion)) return(NULL)
  name <- toupper(st$criterion)
  text <- sprintf("chosen by %s: edf %.3f, %s %.6g, exact trace, %d evaluations", name, st$edf,
                  name, st[[st$criterion]], st$evaluations)
  if (length(st$at_bound)) {
    text <- paste0(text, "; the minimum lies at the edge of the searched range (",
                   paste(st$at_bound, collapse = ", "), ")")
  }
  text
}

# The statistics as a named vector, for printing.
statistics_vector <- function(st) {
  if (is.null(st)) return(NULL)
  keep <- c("edf", "fit", "smoothness", "vertical_smoothness", "reml", "gcv", "aic", "bic",
            "log_det_a", "log_det_penalty", "dispersion")
  v <- unlist(st[keep])
  if (length(st$h) == 1L) v <- v[names(v) != "vertical_smoothness"]
  c(v, n = st$n)
}

print.kervel_graduation <- function(x, digits = getOption("digits"), ...) {
  cat(describe(x), "\n")
  if (!is.null(x$statistics)) {
    choice <- choice_text(x$statistics)
    if (!is.null(choice)) cat(" ", choice, "\n")
    cat(sprintf("  edf %.4g, %s %.6g%s\n", x$statistics$edf,
                if (identical(x$family, "poisson")) "deviance" else "fit", x$statistics$fit,
                if (is.null(x$se)) "" else "; standard errors in $se"))
  }
  v <- x$values
  what <- if (identical(x$family, "poisson")) "Graduated rates" else "Graduated values"
  if (is.matrix(v) && (nrow(v) > 8L || ncol(v) > 8L)) {
    cat(sprintf("%s (the first %d rows and %d columns; fitted() gives them all):\n", what,
                min(nrow(v), 8L), min(ncol(v), 8L)))
    print(v[seq_len(min(nrow(v), 8L)), seq_len(min(ncol(v), 8L)), drop = FALSE],
          digits = digits, ...)
  } else {
    cat(what, ":\n", sep = "")
    print(v, digits = digits, ...)
  }
  invisible(x)
}

summary.kervel_graduation <- function(object, ...) {
  res <- residuals(object)
  structure(list(description = describe(object), choice = choice_text(object$statistics),
                 rates = c(.subset2(object, "rate"), .subset2(object, "rates")), l = object$l,
                 stat = object$stat,
                 statistics = statistics_vector(object$statistics),
                 at_bound = object$statistics$at_bound,
                 se = if (is.null(object$se)) NULL else summary(as.vector(object$se)),
                 poisson = identical(object$family, "poisson"),
                 observations = sum(object$weights > 0), cells = length(object$values),
                 residuals = summary(as.vector(res)), call = object$call),
            class = "summary.kervel_graduation")
}

print.summary.kervel_graduation <- function(x, digits = max(3L, getOption("digits") - 3L),
                                            ...) {
  cat("Call:\n")
  print(x$call)
  cat("\n", x$description, "\n", sep = "")
  if (!is.null(x$choice)) cat(" ", x$choice, "\n")
  cat(sprintf("  rate(s) %s, l = %s; %d of %d values observed (positive %s)\n",
              paste(format(x$rates), collapse = ", "), format(x$l), x$observations, x$cells,
              if (x$poisson) "exposure" else "weight"))
  if (!is.null(x$stat)) {
    cat("\nStatistics of the library:\n")
    print(x$stat, digits = digits)
  }
  if (!is.null(x$statistics)) {
    cat(sprintf("\nExact statistics%s:\n",
                if (x$poisson) " (fit: the deviance)" else ""))
    print(x$statistics, digits = digits)
  }
  if (!is.null(x$se)) {
    cat(sprintf("\nStandard errors%s:\n", if (x$poisson) " of the log-rates" else ""))
    print(x$se, digits = digits)
  }
  cat("\nResiduals (observed - graduated):\n")
  print(x$residuals, digits = digits)
  invisible(x)
}

fitted.kervel_graduation <- function(object, ...) object$values

# "response": observed - graduated; "pearson": the same times the square root of the weight.
# NA where there is no observation.
residuals.kervel_graduation <- function(object, type = c("response", "pearson"), ...) {
  type <- match.arg(type)
  res <- object$observed - object$values
  if (type == "pearson") {
    # Poisson: (d - e rate) / sqrt(e rate), the same as the residual times sqrt(e / rate).
    res <- if (identical(object$family, "poisson")) res * sqrt(object$weights / object$values)
           else res * sqrt(object$weights)
  }
  res
}

as.data.frame.kervel_graduation <- function(x, row.names = NULL, optional = FALSE, ...) {
  if (inherits(x, "kervel_graduation2d")) {
    rows <- rep(x$x, times = ncol(x$values))
    cols <- rep(x$y, each = nrow(x$values))
    df <- data.frame(row = rows, column = cols)
    if (!is.null(x$labels[[1]])) df$row_label <- rep(x$labels[[1]], times = ncol(x$values))
    if (!is.null(x$labels[[2]])) df$column_label <- rep(x$labels[[2]], each = nrow(x$values))
  } else {
    df <- data.frame(x = x$x)
    if (!is.null(x$labels)) df$label <- x$labels
  }
  if (!is.null(x$deaths)) {
    df$deaths <- as.vector(x$deaths)
    df$exposure <- as.vector(x$exposure)
  }
  df$observed <- as.vector(x$observed)
  df$weight <- as.vector(x$weights)
  df$graduated <- as.vector(x$values)
  if (!is.null(x$se)) {
    limits <- confidence_limits(x)
    if (identical(x$family, "poisson")) df$log_rate <- as.vector(x$log_rates)
    df$se <- as.vector(x$se)
    df$lower <- as.vector(limits$lower)
    df$upper <- as.vector(limits$upper)
  }
  if (!is.null(row.names)) row.names(df) <- row.names
  df
}

# The pointwise confidence limits at the level (NULL: the graduation's): graduated -/+ z se, or
# for a Poisson graduation exp(g -/+ z se) on the rates, z the normal quantile of 0.5 + level/2,
# all from KVLIM (the same doubles as every other front end). Returns list(lower, upper, level).
confidence_limits <- function(x, level = NULL) {
  if (is.null(level)) level <- if (is.null(x$level)) 0.95 else x$level
  level <- as_level(level, NULL)
  if (identical(x$family, "poisson")) {
    if (isTRUE(level == x$level)) return(list(lower = x$lower, upper = x$upper, level = level))
    return(c(kvlim("poisson", x$log_rates, x$se, level)[c("lower", "upper")], level = level))
  }
  c(kvlim("gaussian", x$values, x$se, level)[c("lower", "upper")], level = level)
}

# Observations as points with areas in proportion to their weights, the graduated curve, and
# the confidence band (graduated -/+ z standard errors; Poisson: exp(g -/+ z se)) when the
# result carries standard errors, with a legend; the axes named by axis_names().
plot.kervel_graduation1d <- function(x, log = "", level = NULL, xlab = NULL, ylab = NULL,
                                     main = NULL, col = "black", band_col = "grey80",
                                     legend = TRUE, ...) {
  pos <- x$x
  obs <- x$observed
  w <- x$weights
  shown <- !is.na(obs) & w > 0
  if (grepl("y", log)) shown <- shown & obs > 0
  cex <- rep(1, length(obs))
  if (any(shown)) cex <- 0.4 + 2.1 * sqrt(w / max(w[shown]))
  band <- NULL
  if (!is.null(x$se)) {
    limits <- confidence_limits(x, level)
    level <- limits$level
    band <- cbind(as.vector(limits$lower), as.vector(limits$upper))
  }
  ylim <- range(c(obs[shown], x$values, band), finite = TRUE)
  if (grepl("y", log)) ylim <- range(c(obs[shown], x$values[x$values > 0], band[band > 0]),
                                     finite = TRUE)
  axes <- axis_names(x)
  if (is.null(xlab)) xlab <- axes[1]
  if (is.null(ylab)) ylab <- axes[2]
  if (is.null(main)) {
    main <- sprintf("%s, order %d, h = %.4g%s",
                    if (identical(x$family, "poisson")) "Poisson graduation" else "Graduation",
                    x$order, x$h, if (is.null(x$statistics$criterion)) "" else
                      sprintf(" (%s, edf %.1f)", toupper(x$statistics$criterion),
                              x$statistics$edf))
  }
  plot(pos[shown], obs[shown], log = log, xlim = range(pos), ylim = ylim, cex = cex[shown],
       xlab = xlab, ylab = ylab, main = main, col = col, ...)
  band_fill <- adjustcolor(band_col, 0.6)
  if (!is.null(band)) {
    keep <- is.finite(band[, 1]) & is.finite(band[, 2])
    if (grepl("y", log)) band[band <= 0] <- ylim[1]
    polygon(c(pos[keep], rev(pos[keep])), c(band[keep, 1], rev(band[keep, 2])),
            col = band_fill, border = NA)
    points(pos[shown], obs[shown], cex = cex[shown], col = col)
  }
  graduated <- if (grepl("y", log)) ifelse(x$values > 0, x$values, NA) else x$values
  lines(pos, graduated, col = "firebrick", lwd = 2)
  if (!isFALSE(legend) && !is.null(legend)) {
    texts <- c(sprintf("observed (area by %s)", if (is.null(x$deaths)) "weight" else "exposure"),
               "graduated")
    if (!is.null(band)) texts <- c(texts, sprintf("%s %% confidence band", format(100 * level)))
    k <- length(texts)
    if (isTRUE(legend)) {
      legend <- emptiest_corner(c(pos[shown], rep(pos, if (is.null(band)) 1 else 3)),
                                c(obs[shown], graduated, band), log)
    }
    graphics::legend(legend, legend = texts, pch = c(1, NA, 15)[seq_len(k)],
                     lty = c(NA, 1, NA)[seq_len(k)], lwd = c(NA, 2, NA)[seq_len(k)],
                     pt.cex = c(1, NA, 2)[seq_len(k)],
                     col = c(col, "firebrick", band_fill)[seq_len(k)], bty = "n",
                     inset = 0.01)
  }
  invisible(x)
}

# The corner of the current plot with the fewest of the points (x, y) near it, for a legend.
emptiest_corner <- function(x, y, log) {
  u <- par("usr")
  if (grepl("x", log)) x <- log10(x)
  if (grepl("y", log)) y <- log10(y)
  fx <- (x - u[1]) / (u[2] - u[1])
  fy <- (y - u[3]) / (u[4] - u[3])
  keep <- is.finite(fx) & is.finite(fy)
  fx <- fx[keep]
  fy <- fy[keep]
  corners <- c("topleft", "topright", "bottomleft", "bottomright")
  crowd <- c(sum(fx < 0.45 & fy > 0.7), sum(fx > 0.55 & fy > 0.7), sum(fx < 0.45 & fy < 0.3),
             sum(fx > 0.55 & fy < 0.3))
  corners[which.min(crowd)]
}

# The levels of a key and of contour lines for values within the range r: with log (r the
# range of the log10 of the values) the values 1, 2 and 5 times the powers of 10 within it (or,
# where fewer than three fall there, pretty powers), labelled as values; else pretty ones.
# Returns list(at, labels), at on the scale of r.
key_levels <- function(r, log) {
  shown <- function(x) trimws(formatC(x, format = "fg", digits = 3))
  if (log) {
    steps <- sort(as.vector(outer(c(1, 2, 5), 10^((floor(r[1]) - 1):(ceiling(r[2]) + 1)))))
    at <- log10(steps)
    keep <- at >= r[1] & at <= r[2]
    if (sum(keep) >= 3L) return(list(at = at[keep], labels = shown(steps[keep])))
    at <- pretty(r, 6)
    at <- at[at >= r[1] & at <= r[2]]
    return(list(at = at, labels = shown(10^at)))
  }
  at <- pretty(r, 8)
  at <- at[at >= r[1] & at <= r[2]]
  list(at = at, labels = format(at, trim = TRUE))
}

# An image of the graduated table (or of the observations, or the residuals) with labelled
# contour lines over it and a colour key to its right; the rows of the table along the
# horizontal axis and the columns along the vertical one, both named by axis_names(); the
# title names the factors by the data's dimensions. The key is drawn inside the plot region
# (the horizontal range extends past the table), so that the plot leaves the graphics
# parameters as they were and points or lines added later fall where their coordinates say.
plot.kervel_graduation2d <- function(x, which = c("graduated", "observed", "residuals"),
                                     log = FALSE, contours = NULL, xlab = NULL, ylab = NULL,
                                     main = NULL, col = NULL, key = TRUE, labcex = 1, ...) {
  which <- match.arg(which)
  z <- switch(which, graduated = x$values, observed = x$observed, residuals = residuals(x))
  residual <- which == "residuals"
  if (is.null(contours)) contours <- !residual
  if (is.null(col)) {
    col <- if (residual) hcl.colors(32, "Blue-Red 2") else hcl.colors(32, "YlOrRd", rev = TRUE)
  }
  logged <- log && !residual
  if (logged) z <- ifelse(z > 0, log10(z), NA)
  axes <- axis_names(x)
  if (is.null(xlab)) xlab <- axes[1]
  if (is.null(ylab)) ylab <- axes[2]
  if (is.null(main)) {
    what <- c(graduated = if (identical(x$family, "poisson")) "Graduated rates"
                          else "Graduated values",
              observed = "Observed values", residuals = "Residuals")[which]
    main <- sprintf("%s%s\n%s", what, if (logged) " (log scale)" else "",
                    paste(factor_texts(x, short = TRUE), collapse = ", "))
  }
  step <- function(p) if (length(p) > 1L) min(diff(p)) else 1
  xr <- range(x$x) + c(-0.5, 0.5) * step(x$x)
  yr <- range(x$y) + c(-0.5, 0.5) * step(x$y)
  finite <- any(is.finite(z))
  key <- key && finite
  xlim <- if (key) c(xr[1], xr[2] + 0.22 * diff(xr)) else xr
  zr <- if (finite) range(z, finite = TRUE) else c(0, 1)
  # Residuals on a scale symmetric about 0, white at 0.
  if (residual && finite) zr <- c(-1, 1) * max(abs(zr))
  if (zr[1] == zr[2]) zr <- zr + c(-0.5, 0.5)
  breaks <- seq(zr[1], zr[2], length.out = length(col) + 1L)
  image(x$x, x$y, z, col = col, breaks = breaks, xlim = xlim, ylim = yr, xlab = xlab,
        ylab = ylab, main = main, axes = FALSE, cex.main = 1, ...)
  axis(1, at = pretty(xr)[pretty(xr) >= xr[1] & pretty(xr) <= xr[2]])
  axis(2)
  rect(xr[1], yr[1], xr[2], yr[2])
  levels <- if (finite) key_levels(zr, logged)
  if (contours && finite && length(levels$at)) {
    contour(x$x, x$y, z, levels = levels$at, labels = levels$labels, add = TRUE,
            col = "grey15", labcex = labcex)
  }
  if (key) {
    left <- xr[2] + 0.05 * diff(xr)
    right <- xr[2] + 0.09 * diff(xr)
    edges <- yr[1] + (breaks - zr[1]) / diff(zr) * diff(yr)
    rect(left, edges[-length(edges)], right, edges[-1], col = col, border = NA)
    rect(left, yr[1], right, yr[2])
    if (length(levels$at)) {
      at <- yr[1] + (levels$at - zr[1]) / diff(zr) * diff(yr)
      segments(right, at, right + 0.015 * diff(xr), at)
      text(right + 0.02 * diff(xr), at, levels$labels, adj = c(0, 0.5), cex = 0.8)
    }
  }
  invisible(x)
}

# Offsets of the positions newx on the grid of the data's positions (equally spaced).
grid_offsets <- function(name, pos, newx, call) {
  if (!is.numeric(newx) || anyNA(newx)) {
    argument_error(name, sprintf("%s must be numeric positions", name), call)
  }
  step <- if (length(pos) > 1) pos[2] - pos[1] else 1
  k <- (newx - pos[1]) / step
  if (any(abs(k - round(k)) > 1e-8) ||
      (length(pos) > 1 && any(abs(diff(pos) - step) > 1e-8 * abs(step)))) {
    argument_error(name, sprintf("%s must lie on the equally spaced grid of the data", name),
                   call)
  }
  as.integer(round(k))
}

# Pads x (a vector, or a matrix along the given margin) with `before` and `after` zeros.
pad <- function(x, before, after, margin = 0) {
  if (margin == 0) return(c(numeric(before), x, numeric(after)))
  if (margin == 1) return(rbind(matrix(0, before, ncol(x)), x, matrix(0, after, ncol(x))))
  cbind(matrix(0, nrow(x), before), x, matrix(0, nrow(x), after))
}

# The result of predict: the values alone, or with se.fit the list(fit, se.fit, lower, upper)
# (se.fit on the scale fitted: the values, or the log-rates of a Poisson graduation; the
# limits at the graduation's level, on the scale of fit).
prediction <- function(object, values, se, type, se.fit, call) {
  # The rates exp(g) and every limit from KVLIM: values -/+ z se on the scale fitted, for the
  # rates exp(g -/+ z se).
  response <- identical(object$family, "poisson") && type == "response"
  if (!se.fit && !response) return(values)
  if (is.null(se)) {
    argument_error("se.fit", paste("this graduation has no standard errors (they need l = 0",
                                   "and more observations than the order)"), call)
  }
  level <- if (is.null(object$level)) 0.95 else object$level
  parts <- kvlim(if (response) "poisson" else "gaussian", values, se, level, call)
  fit <- if (response) parts$value else values
  if (!se.fit) return(fit)
  list(fit = fit, se.fit = se, lower = parts$lower, upper = parts$upper, level = level)
}

# The observations of a graduation padded by grow with positions without observation (weight,
# or exposure, 0), and the statistics entry point called at the graduation's factors on them:
# list(values, se, statistics). NULL when the graduation has no statistics (l != 0, too few
# observations). A position without observation carries the value 0 (the library does not read
# it).
extended_fit <- function(object, grow, orders, rates, call) {
  if (!has_statistics(object)) return(NULL)
  field <- function(name) .subset2(object, name)
  if (identical(field("family"), "poisson")) {
    fit <- stat_call(TRUE, grow(field("deaths")), grow(field("exposure")), orders,
                     criteria()[["given"]], field("h"), rates, 0, NULL, call)
  } else {
    raw <- field("observed")
    weights <- field("weights")
    raw[!(weights > 0) | is.na(raw)] <- 0
    fit <- stat_call(FALSE, grow(raw), grow(weights), orders, criteria()[["given"]],
                     field("h"), rates, field("dispersion"), NULL, call)
  }
  fit
}

# The graduation at the positions newx, inside or outside the data: the same order, factor and
# rate applied to the observations with positions without observation appended where newx
# reaches past them, through the statistics entry point, which gives their standard errors
# too (they widen away from the data). A graduation with a standard table (l != 0) is extended
# by KVSM1 with the standard table padded with weight 0, and has no standard errors.
# type: "response" (values, or rates) or "link" (the log-rates of a Poisson graduation).
predict.kervel_graduation1d <- function(object, newx = object$x, se.fit = FALSE,
                                        type = c("response", "link"), ...) {
  call <- match.call()
  type <- match.arg(type)
  k <- grid_offsets("newx", object$x, newx, call)
  n <- length(object$values)
  before <- max(0L, -min(k))
  after <- max(0L, max(k) - (n - 1L))
  grow <- function(x) pad(unname(as.double(x)), before, after)
  at <- k + before + 1L
  labels <- format(newx, trim = TRUE)
  fit <- extended_fit(object, grow, object$order, object$rate, call)
  if (is.null(fit)) {
    raw <- ifelse(object$weights > 0, object$observed, 0)
    std <- stdwt <- NULL
    if (!is.null(object$standard)) {
      std <- grow(ifelse(is.na(object$standard), 0, object$standard))
      stdwt <- grow(ifelse(is.na(object$standard) | is.na(object$standard_weights), 0,
                           object$standard_weights))
    }
    out <- graduation_call(object$order, object$h, object$rate, object$l, grow(raw),
                           grow(object$weights), stdwt, std, call)
    fit <- list(values = out$grad, se = NULL)
  }
  name <- function(x) if (is.null(x)) NULL else setNames(x[at], labels)
  prediction(object, name(fit$values), name(fit$se), type, se.fit, call)
}

predict.kervel_graduation2d <- function(object, rows = object$x, columns = object$y,
                                        se.fit = FALSE, type = c("response", "link"), ...) {
  call <- match.call()
  type <- match.arg(type)
  kr <- grid_offsets("rows", object$x, rows, call)
  kc <- grid_offsets("columns", object$y, columns, call)
  shape <- dim(object$values)
  b1 <- max(0L, -min(kr))
  a1 <- max(0L, max(kr) - (shape[1] - 1L))
  b2 <- max(0L, -min(kc))
  a2 <- max(0L, max(kc) - (shape[2] - 1L))
  grow <- function(x) pad(pad(unname(x), b1, a1, 1), b2, a2, 2)
  fit <- extended_fit(object, grow, object$orders, object$rates, call)
  if (is.null(fit)) {
    raw <- object$observed
    raw[!(object$weights > 0)] <- 0
    stdwt <- std <- NULL
    if (!is.null(object$standard)) {
      missing <- is.na(object$standard) | is.na(object$standard_weights)
      s <- object$standard
      s[missing] <- 0
      sw <- object$standard_weights
      sw[missing] <- 0
      std <- grow(s)
      stdwt <- grow(sw)
    }
    out <- graduation_call(object$orders, object$h, object$rates, object$l, grow(raw),
                           grow(object$weights), stdwt, std, call)
    fit <- list(values = out$grad, se = NULL)
  }
  dn <- list(format(rows, trim = TRUE), format(columns, trim = TRUE))
  cut <- function(x) {
    if (is.null(x)) return(NULL)
    x <- x[kr + b1 + 1L, kc + b2 + 1L, drop = FALSE]
    dimnames(x) <- dn
    x
  }
  prediction(object, cut(fit$values), cut(fit$se), type, se.fit, call)
}
