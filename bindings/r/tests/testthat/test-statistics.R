# The exact statistics: against dense linear algebra on small problems, and the whole of every
# choice, value, standard error and statistic against the Python package on the bundled data,
# bit for bit. The Python figures come from the file that KERVEL_PYTHON_FIGURES names (the
# repository's R stage writes it with tests/r/statistics_figures.py); without it that
# comparison is skipped.

figures_file <- Sys.getenv("KERVEL_PYTHON_FIGURES")

test_that("edf, diag A^-1 and the standard errors are those of the dense system", {
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0, 10.2)
  w <- c(1, 2, 0, 0.5, 1, 3, 1, 1, 2, 1, 0, 1)
  for (order in 1:3) {
    g <- graduate(y, w, order = order, h = 3)
    d <- diff(diag(length(y)), differences = order)
    inverse <- solve(diag(w) + 3 * crossprod(d))
    st <- g$statistics
    expect_equal(st$edf, sum(diag(inverse %*% diag(w))), tolerance = 1e-12)
    expect_equal(st$diag_inverse, diag(inverse), tolerance = 1e-12)
    rss <- sum(w * (g$values - y)^2)
    expect_equal(st$fit, rss, tolerance = 1e-12)
    expect_equal(st$dispersion, rss / (sum(w > 0) - st$edf), tolerance = 1e-12)
    expect_equal(unname(g$se), sqrt(st$dispersion * diag(inverse)), tolerance = 1e-12)
    expect_equal(st$log_det_a, as.numeric(determinant(diag(w) + 3 * crossprod(d))$modulus),
                 tolerance = 1e-12)
    expect_equal(st$gcv, sum(w > 0) * rss / (sum(w > 0) - st$edf)^2, tolerance = 1e-12)
  }
  # A given dispersion scales the standard errors and nothing else.
  g1 <- graduate(y, w, h = 3, dispersion = 4)
  expect_equal(unname(g1$se), 2 * sqrt(g1$statistics$diag_inverse), tolerance = 1e-14)
})

test_that("a chosen factor minimises its criterion, and predictions widen beyond the data", {
  i <- 1:40
  # Noise of a known dispersion (with an estimated one AIC and BIC run to interpolation).
  y <- sin(i / 6) + c(-0.12, 0.05, 0.2, -0.07, 0.01, -0.15, 0.09, 0.11, -0.02, 0.04)[i %% 10 + 1] *
    ((i %% 7) - 3) / 3
  for (crit in c("reml", "gcv", "aic", "bic")) {
    g <- graduate(y, h = crit, dispersion = 0.01)
    score <- function(h) graduate(y, h = h, dispersion = 0.01)$statistics[[crit]]
    best <- g$statistics[[crit]]
    expect_equal(g$statistics$criterion, crit)
    expect_length(g$statistics$at_bound, 0)
    expect_lte(best, min(score(g$h * 1.05), score(g$h / 1.05)) + 1e-12)
    expect_identical(fitted(graduate(y, h = g$h)), fitted(g))
    expect_identical(graduate(y, h = g$h, dispersion = 0.01)$se, g$se)
  }
  p <- predict(g, newx = 1:50, se.fit = TRUE)
  expect_equal(unname(p$fit[1:40]), unname(g$values), tolerance = 1e-10)
  expect_equal(unname(p$se.fit[1:40]), unname(g$se), tolerance = 1e-10)
  expect_true(all(diff(p$se.fit[40:50]) > 0))
  expect_equal(unname(p$upper - p$fit), qnorm(0.975) * unname(p$se.fit))
})

test_that("the Poisson fit solves its penalised likelihood equations", {
  d <- c(3, 5, 4, 9, 8, 12, 15, 14, 22, 25, 31, NA, 40, 52)
  e <- c(900, 880, 860, 850, 820, 800, 790, 760, 740, 700, 680, 650, 0, 600)
  p <- graduate_poisson(d, e, h = 40)
  g <- p$log_rates
  observed <- !is.na(d) & e > 0
  mu <- ifelse(observed, e * exp(g), 0)
  dd <- ifelse(observed, d, 0)
  pen <- crossprod(diff(diag(length(d)), differences = 2))
  expect_equal(as.vector(mu - dd + 40 * pen %*% g), rep(0, length(d)), tolerance = 1e-8)
  inverse <- solve(diag(mu) + 40 * pen)
  expect_equal(unname(p$se), sqrt(diag(inverse)), tolerance = 1e-8)
  expect_equal(unname(p$lower), unname(exp(g - qnorm(0.975) * p$se)))
  expect_equal(p$statistics$n, sum(observed))
  expect_identical(is.na(p$observed), !observed)
})

statistics_names <- c("reml", "gcv", "aic", "bic", "edf", "fit", "smoothness",
                      "vertical_smoothness", "log_det_a", "log_det_penalty", "dispersion", "n",
                      "evaluations", "iterations")

# The line that the Python script prints for a case; tables row by row as numpy holds them.
figure_line <- function(name, h, values, se, st = NULL) {
  rows <- function(x) if (is.matrix(x)) t(x) else x
  hex <- function(x) paste(bits(rows(x)), collapse = ",")
  words <- c(name, paste0("h=", hex(h)), paste0("values=", hex(values)), paste0("se=", hex(se)))
  if (!is.null(st)) {
    at <- if (length(st$at_bound)) gsub(" ", "_", paste(st$at_bound, collapse = "+")) else "none"
    words <- c(words, paste0("dinv=", hex(st$diag_inverse)),
               paste0("stat=", hex(vapply(statistics_names, function(k) as.double(st[[k]]), 0))),
               paste0("at_bound=", at),
               paste0("range=", if (length(st$search_range)) hex(unlist(st$search_range)) else ""))
  }
  paste(words, collapse = " ")
}

# The line that the Python script prints for the values shown and their limits.
limit_line <- function(name, value, lower, upper) {
  hex <- function(x) paste(bits(if (is.matrix(x)) t(x) else x), collapse = ",")
  paste(name, paste0("value=", hex(value)), paste0("lower=", hex(lower)),
        paste0("upper=", hex(upper)))
}

test_that("every choice, value, standard error, statistic and limit is the Python package's", {
  skip_if(!nzchar(figures_file),
          "KERVEL_PYTHON_FIGURES not set (the repository's R stage sets it)")
  lines <- readLines(figures_file)
  expected <- setNames(lines, sub(" .*", "", lines))
  quietly <- function(expr) suppressWarnings(expr)
  sy <- function(...) quietly(graduate(deaths = setNames(sweden$deaths, sweden$age),
                                       exposure = sweden$exposure, model = "gaussian", ...))
  dk <- function(...) quietly(graduate2d(deaths = denmark$deaths, exposure = denmark$exposure,
                                         model = "gaussian", ...))
  got <- list()
  result <- function(name, g) {
    values <- if (identical(g$family, "poisson")) g$log_rates else g$values
    got[[name]] <<- figure_line(name, g$h, values, g$se, g$statistics)
  }
  extended <- function(name, g, p) got[[name]] <<- figure_line(name, g$h, p$fit, p$se.fit)
  for (crit in c("reml", "gcv", "aic", "bic")) {
    result(paste0("sweden_", crit), sy(h = crit))
    result(paste0("denmark_", crit), dk(h = crit))
    result(paste0("poisson_sweden_", crit),
           quietly(graduate_poisson(sweden$deaths, sweden$exposure, h = crit)))
  }
  result("sweden_fixed", sy(h = 1e5))
  result("sweden_reml_dispersion", sy(h = "reml", dispersion = 0.25))
  result("sweden_gcv_range", sy(h = "gcv", search_range = c(1e3, 1e7)))
  result("gotland_gcv", quietly(graduate(deaths = gotland$deaths, exposure = gotland$exposure,
                                         order = 3, rate = 0.05, h = "gcv",
                                         model = "gaussian")))
  limits <- function(name, value, l) got[[name]] <<- limit_line(name, value, l$lower, l$upper)
  g <- sy(h = "gcv")
  extended("sweden_gcv_extended", g, predict(g, newx = 60:110, se.fit = TRUE))
  limits("limits_sweden_gcv", g$values, as.data.frame(g))
  limits("limits_sweden_gcv_90", g$values, kervel:::confidence_limits(g, 0.9))
  x <- predict(g, newx = 60:110, se.fit = TRUE)
  limits("limits_sweden_gcv_extended", x$fit, x)
  t2 <- dk(h = c(1e6, 4e4))
  result("denmark_fixed", t2)
  extended("denmark_fixed_extended", t2,
           predict(t2, rows = 40:104, columns = 1974:2015, se.fit = TRUE))
  result("poisson_gotland_reml", quietly(graduate_poisson(gotland$deaths, gotland$exposure,
                                                          order = 3, h = "reml")))
  p <- graduate_poisson(setNames(sweden$deaths, sweden$age), sweden$exposure, h = "reml")
  extended("poisson_sweden_reml_extended", p,
           predict(p, newx = 60:110, se.fit = TRUE, type = "link"))
  limits("limits_poisson_sweden_reml", p$values, p)
  limits("limits_poisson_sweden_reml_90", p$values, kervel:::confidence_limits(p, 0.9))
  x <- predict(p, newx = 60:110, se.fit = TRUE)
  limits("limits_poisson_sweden_reml_extended", x$fit, x)
  for (crit in c("reml", "bic")) {
    p2 <- graduate_poisson2d(denmark$deaths, denmark$exposure, h = crit)
    result(paste0("poisson_denmark_", crit), p2)
    limits(paste0("limits_poisson_denmark_", crit), p2$values, p2)
  }
  extended("poisson_denmark_bic_extended", p2,
           predict(p2, rows = 40:109, columns = 1974:2014, se.fit = TRUE, type = "link"))
  expect_setequal(names(got), names(expected))
  for (name in names(expected)) expect_identical(got[[name]], expected[[name]], label = name)
})
