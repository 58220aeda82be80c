# Choice of the smoothing factors by generalised cross-validation (GCV).
#
# GCV(h) = n F(h) / (n - edf(h))^2, with F the weighted fit to the observations, n the number
# of observations of positive weight and edf the trace of the hat matrix H = (W + h P)^-1 W.
# Every quantity comes from the library's entry points: F from the graduation of the data, and
# the trace from graduations of other vectors with the same weights and factors, exactly (one
# dimension, up to 3000 values: element j of the graduation of the unit vector e_j is H_jj) or
# estimated from Rademacher probe vectors drawn from a fixed seed (longer vectors, tables).
#
# The search runs over log10 of the factors, with the same steps, the same probe vectors and
# the same sums as the Python package, so that both choose the same factors to the last bit.
#
# A criterion is a function of (n, fit, edf); .criteria lists them, so that another criterion
# (or the same one computed by the library itself) takes its place in the same search.

.gcv <- list(exact_limit = 3000, coarse_exact_limit = 200, condition_decades = 12,
             probes_1d = 64L, probes_2d = 32L, seed = 20240601, grid_step = 0.25,
             grid_step_2d = 1, tolerance = 1e-3, tolerance_2d = 0.02)

.criteria <- list(gcv = function(n, fit, edf) {
  rest <- n - edf
  if (rest > 0) n * fit / (rest * rest) else Inf
})

pow10 <- function(x) .Call(C_kv_pow10, as.double(x))
np_sum <- function(x) .Call(C_kv_sum, as.double(x))

# log10 bounds of the factor for n values of the given order and mean weight: below the lower
# one h 4^order is a hundredth of the mean weight (no smoothing to speak of); above the upper
# one the graduation is the polynomial of degree order - 1, or the system too ill-conditioned.
log_range <- function(n, order, scale) {
  spread <- order * log10(4)
  low <- log10(scale) - 2 - spread
  high <- log10(scale) + 2 + 2 * order * log10(max(n, 4) / pi)
  high <- min(high, log10(scale) + .gcv$condition_decades - spread)
  c(low, max(high, low + 1))
}

# The mean of the positive weights (taken in the library's order of the elements).
weight_scale <- function(weight, call) {
  positive <- weight[weight > 0]
  if (!length(positive)) argument_error("weights", "h = \"gcv\" needs a positive weight", call)
  if (!all(is.finite(positive))) argument_error("weights", "h = \"gcv\" needs finite weights",
                                                call)
  np_sum(positive) / length(positive)
}

# The same points as numpy's linspace(low, high, count).
grid_points <- function(low, high, step) {
  count <- max(2, ceiling((high - low) / step) + 1)
  y <- (seq_len(count) - 1) * ((high - low) / (count - 1)) + low
  y[count] <- high
  y
}

# The smaller of two (score, x) pairs, as Python orders tuples: by score, then by x.
pair_min <- function(pairs) {
  best <- pairs[[1]]
  for (p in pairs[-1]) {
    if (isTRUE(p[1] == best[1])) {
      if (isTRUE(p[2] < best[2])) best <- p
    } else if (isTRUE(p[1] < best[1])) {
      best <- p
    }
  }
  best
}

# The criterion as a function of log10 of the factor(s), every evaluation remembered.
# graduate(factors, values) returns the library's list(status, grad, stat) for the data's
# weights; trace is "exact" or "hutchinson".
new_objective <- function(graduate, raw, weight, trace, probes, edf_exact, edf_probes, call,
                          criterion = .criteria$gcv) {
  self <- new.env(parent = emptyenv())
  self$cache <- new.env(parent = emptyenv())
  self$n <- sum(weight > 0)
  self$trace <- trace
  if (trace == "hutchinson") {
    self$z <- .Call(C_kv_rademacher, as.integer(probes), as.double(length(raw)), .gcv$seed)
  }
  edf <- function(factors) {
    if (trace == "exact") {
      out <- edf_exact(factors)
      return(list(status = out[1], edf = out[2], stderr = 0))
    }
    out <- edf_probes(factors, self$z)
    s <- out[[2]]
    m <- np_sum(s) / length(s)
    stderr <- if (length(s) > 1) sqrt(np_sum((s - m) * (s - m)) / (length(s) - 1)) /
      sqrt(length(s)) else 0
    list(status = out[[1]], edf = m, stderr = stderr)
  }
  self$key <- function(logs) paste(sprintf("%.17g", round(logs, 12)), collapse = ",")
  self$f <- function(logs) {
    key <- self$key(logs)
    hit <- self$cache[[key]]
    if (!is.null(hit)) return(hit[1])
    factors <- pow10(logs)
    out <- graduate(factors, raw)
    e <- if (out$status == 0L) edf(factors) else list(status = out$status)
    if (e$status != 0) {
      # Rounding defeated the factorisation at this factor: not a candidate.
      if (e$status != -21) status_error(e$status, "", "GCV", "", call)
      self$cache[[key]] <- c(Inf, NaN, NaN)
      return(Inf)
    }
    score <- criterion(self$n, out$stat[2], e$edf)
    self$cache[[key]] <- c(score, e$edf, e$stderr)
    score
  }
  self
}

# The minimiser of f on [low, high] by golden-section search, to within tol.
golden <- function(f, low, high, tol) {
  ratio <- (sqrt(5) - 1) / 2
  a <- low
  b <- high
  c <- b - ratio * (b - a)
  d <- a + ratio * (b - a)
  fc <- f(c)
  fd <- f(d)
  while (b - a > tol) {
    if (fc <= fd) {
      b <- d
      d <- c
      fd <- fc
      c <- b - ratio * (b - a)
      fc <- f(c)
    } else {
      a <- c
      c <- d
      fc <- fd
      d <- a + ratio * (b - a)
      fd <- f(d)
    }
  }
  pair_min(list(c(fc, c), c(fd, d)))[2]
}

# Golden section in the bracket of grid points around grid[index].
refine <- function(f, grid, index, tol) {
  lo <- grid[max(index - 1, 1)]
  hi <- grid[min(index + 1, length(grid))]
  best <- golden(f, lo, hi, tol)
  # The ends of the bracket were evaluated on the grid; keep whichever point is lowest.
  pair_min(lapply(c(lo, best, hi), function(x) c(f(x), x)))[2]
}

# Golden section in start +- half_width, the bracket moved on (within the limits) while the
# minimum lies at its edge; never worse than where it started.
line_search <- function(f, start, limits, half_width, tol) {
  lo <- max(start - half_width, limits[1])
  hi <- min(start + half_width, limits[2])
  for (i in 1:20) {
    x <- golden(f, lo, hi, tol)
    if (x - lo < 2 * tol && lo > limits[1]) {
      hi <- lo + tol
      lo <- max(lo - half_width, limits[1])
    } else if (hi - x < 2 * tol && hi < limits[2]) {
      lo <- hi - tol
      hi <- min(hi + half_width, limits[2])
    } else {
      break
    }
  }
  pair_min(list(c(f(x), x), c(f(start), start)))[2]
}

gcv_choice <- function(objective, logs, ranges, probes) {
  at <- objective$cache[[objective$key(logs)]]
  hutch <- objective$trace == "hutchinson"
  edge <- any(mapply(function(x, r) abs(x - r[1]) < 1e-9 || abs(x - r[2]) < 1e-9, logs,
                     ranges))
  list(criterion = "gcv", score = at[1], edf = at[2], trace = objective$trace, n = objective$n,
       edf_stderr = at[3], probes = if (hutch) probes else 0L,
       seed = if (hutch) .gcv$seed else NULL, evaluations = length(objective$cache),
       at_boundary = edge, search_range = lapply(ranges, pow10))
}

# list(h, choice): the factor minimising GCV for KVSM1 with the given order, rate and weights.
choose_1d <- function(order, rate, raw, weight, trace = "auto", probes = .gcv$probes_1d,
                      call = NULL) {
  n <- length(raw)
  if (trace == "auto") trace <- if (n <= .gcv$exact_limit) "exact" else "hutchinson"
  graduate <- function(factors, values) {
    out <- .Call(C_kv_kvsm1, values, weight, order, factors[1], rate, 0, NULL, NULL)
    # Any status but -21 is the caller's to see, with its message.
    if (out$status != 0L && out$status != -21L) kvsm1(order, factors[1], rate, 0, values, weight,
                                                      call = call)
    out
  }
  exact <- function(factors) .Call(C_kv_edf_exact, weight, order, factors[1], rate)
  by_probes <- function(factors, z) {
    .Call(C_kv_edf_probes, weight, z, order, factors[1], rate)
  }
  objective <- new_objective(graduate, raw, weight, trace, probes, exact, by_probes, call)
  range <- log_range(n, order, weight_scale(weight, call))
  grid <- grid_points(range[1], range[2], .gcv$grid_step)
  f <- function(x) objective$f(x)
  if (trace == "exact" && n > .gcv$coarse_exact_limit) {
    # The exact trace costs one graduation per observation: bracket the minimum with the
    # estimate, then search with the exact trace.
    coarse <- new_objective(graduate, raw, weight, "hutchinson", probes, exact, by_probes, call)
    scores <- vapply(grid, coarse$f, 0)
    start <- grid[which.min(scores)]
    f(start)
    best <- line_search(f, start, range, 2 * .gcv$grid_step, .gcv$tolerance)
    choice <- gcv_choice(objective, best, list(range), probes)
    choice$evaluations <- choice$evaluations + length(coarse$cache)
    return(list(h = pow10(best), choice = choice))
  }
  scores <- vapply(grid, f, 0)
  index <- which.min(scores)
  best <- refine(f, grid, index, .gcv$tolerance)
  list(h = pow10(best), choice = gcv_choice(objective, best, list(range), probes))
}

# list(h = c(h, v), choice) minimising GCV for KVSM2 over both factors: a grid of equal factors,
# then golden sections along each factor in turn until a round moves neither.
choose_2d <- function(orders, rates, raw, weight, probes = .gcv$probes_2d, call = NULL) {
  graduate <- function(factors, values) {
    out <- .Call(C_kv_kvsm2, values, weight, orders, factors, rates, 0, NULL, NULL)
    if (out$status != 0L && out$status != -21L) kvsm2(orders, factors, rates, 0, values, weight,
                                                      call = call)
    out
  }
  by_probes <- function(factors, z) .Call(C_kv_edf_probes, weight, z, orders, factors, rates)
  objective <- new_objective(graduate, raw, weight, "hutchinson", probes, NULL, by_probes, call)
  # The positive weights in the library's order of the table, row by row.
  scale <- weight_scale(t(weight), call)
  ranges <- list(log_range(ncol(raw), orders[1], scale), log_range(nrow(raw), orders[2], scale))
  common <- c(max(ranges[[1]][1], ranges[[2]][1]), min(ranges[[1]][2], ranges[[2]][2]))
  grid <- grid_points(common[1], common[2], .gcv$grid_step_2d)
  scores <- vapply(grid, function(x) objective$f(c(x, x)), 0)
  start <- grid[which.min(scores)]
  logs <- c(start, start)
  width <- .gcv$grid_step_2d
  for (round in 1:8) {
    previous <- logs
    for (axis in 1:2) {
      along <- function(x) {
        point <- logs
        point[axis] <- x
        objective$f(point)
      }
      logs[axis] <- line_search(along, logs[axis], ranges[[axis]], width, .gcv$tolerance_2d)
    }
    width <- 0.25
    if (max(abs(logs - previous)) < .gcv$tolerance_2d) break
  }
  objective$f(logs)
  list(h = pow10(logs), choice = gcv_choice(objective, logs, ranges, probes))
}
