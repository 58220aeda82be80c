# Methods for the results of graduate() and graduate2d().

describe <- function(object) {
  if (inherits(object, "kervel_graduation2d")) {
    sprintf("%d x %d table, orders (%d, %d), h = %.6g along the rows, v = %.6g down the columns",
            nrow(object$values), ncol(object$values), object$orders[1], object$orders[2],
            object$h[1], object$h[2])
  } else {
    sprintf("%d values, order %d, h = %.6g", length(object$values), object$order, object$h)
  }
}

gcv_text <- function(g) {
  if (is.null(g)) return(NULL)
  how <- if (g$trace == "exact") "exact trace" else
    sprintf("trace estimated from %d Rademacher probes, edf standard error %.2g", g$probes,
            g$edf_stderr)
  text <- sprintf("chosen by GCV: edf %.3f, GCV %.6g, %s, %d evaluations", g$edf, g$score, how,
                  g$evaluations)
  if (isTRUE(g$at_boundary)) text <- paste0(text, "; the minimum lies at the edge of the range")
  text
}

print.kervel_graduation <- function(x, digits = getOption("digits"), ...) {
  cat("Whittaker-Henderson graduation:", describe(x), "\n")
  if (!is.null(x$gcv)) cat(" ", gcv_text(x$gcv), "\n")
  v <- x$values
  if (is.matrix(v) && (nrow(v) > 8L || ncol(v) > 8L)) {
    cat(sprintf("Graduated values (the first %d rows and %d columns; fitted() gives them all):\n",
                min(nrow(v), 8L), min(ncol(v), 8L)))
    print(v[seq_len(min(nrow(v), 8L)), seq_len(min(ncol(v), 8L)), drop = FALSE],
          digits = digits, ...)
  } else {
    cat("Graduated values:\n")
    print(v, digits = digits, ...)
  }
  invisible(x)
}

summary.kervel_graduation <- function(object, ...) {
  res <- residuals(object)
  structure(list(description = describe(object), gcv = gcv_text(object$gcv),
                 rates = c(object$rate, object$rates), l = object$l, stat = object$stat,
                 observations = sum(object$weights > 0), cells = length(object$values),
                 residuals = summary(as.vector(res)), call = object$call),
            class = "summary.kervel_graduation")
}

print.summary.kervel_graduation <- function(x, digits = max(3L, getOption("digits") - 3L),
                                            ...) {
  cat("Call:\n")
  print(x$call)
  cat("\nWhittaker-Henderson graduation:", x$description, "\n")
  if (!is.null(x$gcv)) cat(" ", x$gcv, "\n")
  cat(sprintf("  rate(s) %s, l = %s; %d of %d values observed (positive weight)\n",
              paste(format(x$rates), collapse = ", "), format(x$l), x$observations, x$cells))
  cat("\nStatistics of the library:\n")
  print(x$stat, digits = digits)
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
  if (type == "pearson") res <- res * sqrt(object$weights)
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
  if (!is.null(x$se)) df$se <- as.vector(x$se)
  if (!is.null(row.names)) row.names(df) <- row.names
  df
}

# Observations as points with areas in proportion to their weights, the graduated curve, and
# the confidence band (graduated +- z standard errors) when the result carries standard errors.
plot.kervel_graduation1d <- function(x, log = "", level = 0.95, xlab = NULL, ylab = NULL,
                                     main = NULL, col = "black", band_col = "grey80", ...) {
  pos <- x$x
  obs <- x$observed
  w <- x$weights
  shown <- !is.na(obs) & w > 0
  if (grepl("y", log)) shown <- shown & obs > 0
  cex <- rep(1, length(obs))
  if (any(shown)) cex <- 0.4 + 2.1 * sqrt(w / max(w[shown]))
  band <- NULL
  if (!is.null(x$se)) {
    z <- stats::qnorm(0.5 + level / 2)
    band <- cbind(x$values - z * x$se, x$values + z * x$se)
  }
  ylim <- range(c(obs[shown], x$values, band), finite = TRUE)
  if (grepl("y", log)) ylim <- range(c(obs[shown], x$values[x$values > 0], band[band > 0]),
                                     finite = TRUE)
  if (is.null(xlab)) xlab <- if (is.null(x$labels)) "index" else "x"
  if (is.null(ylab)) ylab <- if (is.null(x$deaths)) "value" else "deaths / exposure"
  if (is.null(main)) main <- sprintf("Graduation, order %d, h = %.4g", x$order, x$h)
  plot(pos[shown], obs[shown], log = log, xlim = range(pos), ylim = ylim, cex = cex[shown],
       xlab = xlab, ylab = ylab, main = main, col = col, ...)
  if (!is.null(band)) {
    keep <- is.finite(band[, 1]) & is.finite(band[, 2])
    if (grepl("y", log)) band[band <= 0] <- ylim[1]
    polygon(c(pos[keep], rev(pos[keep])), c(band[keep, 1], rev(band[keep, 2])),
            col = adjustcolor(band_col, 0.6), border = NA)
    points(pos[shown], obs[shown], cex = cex[shown], col = col)
  }
  graduated <- if (grepl("y", log)) ifelse(x$values > 0, x$values, NA) else x$values
  lines(pos, graduated, col = "firebrick", lwd = 2)
  invisible(x)
}

# An image of the graduated table (or of the observations) with contour lines over it; rows of
# the table along the horizontal axis, columns along the vertical one.
plot.kervel_graduation2d <- function(x, which = c("graduated", "observed", "residuals"),
                                     log = FALSE, contours = TRUE, xlab = NULL, ylab = NULL,
                                     main = NULL, col = hcl.colors(32, "YlOrRd", rev = TRUE),
                                     ...) {
  which <- match.arg(which)
  z <- switch(which, graduated = x$values, observed = x$observed, residuals = residuals(x))
  if (log && which != "residuals") z <- ifelse(z > 0, log10(z), NA)
  if (is.null(main)) main <- sprintf("%s%s", c(graduated = "Graduated values",
                                                observed = "Observed values",
                                                residuals = "Residuals")[which],
                                      if (log && which != "residuals") " (log10)" else "")
  if (is.null(xlab)) xlab <- "rows"
  if (is.null(ylab)) ylab <- "columns"
  image(x$x, x$y, z, col = col, xlab = xlab, ylab = ylab, main = main, ...)
  if (contours && any(is.finite(z))) contour(x$x, x$y, z, add = TRUE, col = "grey20")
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

# The graduation at the positions newx, inside or outside the data: the same order, factor and
# rate applied to the observations with zero-weight positions appended where newx reaches past
# them (the standard table, if any, is extended with weight 0 too).
predict.kervel_graduation1d <- function(object, newx = object$x, ...) {
  call <- match.call()
  k <- grid_offsets("newx", object$x, newx, call)
  n <- length(object$values)
  before <- max(0L, -min(k))
  after <- max(0L, max(k) - (n - 1L))
  raw <- ifelse(object$weights > 0, object$observed, 0)
  weight <- object$weights
  std <- NULL
  if (!is.null(object$standard)) {
    std <- pad(ifelse(is.na(object$standard), 0, object$standard), before, after)
    stdwt <- pad(ifelse(is.na(object$standard) | is.na(object$standard_weights), 0,
                        object$standard_weights), before, after)
  }
  out <- kvsm1(object$order, object$h, object$rate, object$l, pad(unname(raw), before, after),
               pad(unname(weight), before, after), if (is.null(std)) NULL else stdwt, std,
               call)
  setNames(out$grad[k + before + 1L], format(newx, trim = TRUE))
}

predict.kervel_graduation2d <- function(object, rows = object$x, columns = object$y, ...) {
  call <- match.call()
  kr <- grid_offsets("rows", object$x, rows, call)
  kc <- grid_offsets("columns", object$y, columns, call)
  shape <- dim(object$values)
  b1 <- max(0L, -min(kr))
  a1 <- max(0L, max(kr) - (shape[1] - 1L))
  b2 <- max(0L, -min(kc))
  a2 <- max(0L, max(kc) - (shape[2] - 1L))
  grow <- function(x) pad(pad(unname(x), b1, a1, 1), b2, a2, 2)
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
  out <- kvsm2(object$orders, object$h, object$rates, object$l, grow(raw),
               grow(object$weights), stdwt, std, call)
  g <- out$grad[kr + b1 + 1L, kc + b2 + 1L, drop = FALSE]
  dimnames(g) <- list(format(rows, trim = TRUE), format(columns, trim = TRUE))
  g
}
