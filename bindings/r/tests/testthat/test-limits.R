# Rates and limits from the library's KVLIM: every limit the package shows is its very doubles
# (the comparison with the Python package and the command line is in test-statistics.R); the
# new statuses as condition classes; and hints that describe any input.

limits_of <- function(family, values, se, level) kervel:::kvlim(family, values, se, level)

test_that("Gaussian limits are values -/+ z se with the library's z, in every method", {
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0, 10.2)
  g <- graduate(y, h = 3)
  z <- limits_of("gaussian", 0, 1, 0.95)$upper
  expect_lt(abs(z - qnorm(0.975)), 4e-16)
  df <- as.data.frame(g)
  expect_identical(df$lower, unname(g$values - z * g$se))
  expect_identical(df$upper, unname(g$values + z * g$se))
  p <- predict(g, se.fit = TRUE)
  expect_identical(unname(p$lower), unname(p$fit - z * p$se.fit))
  expect_identical(unname(p$upper), unname(p$fit + z * p$se.fit))
  wide <- kervel:::confidence_limits(g, 0.99)
  expect_true(all(wide$lower < df$lower & df$upper < wide$upper))
  expect_error(kervel:::confidence_limits(g, 1), class = "kervel_argument_error")
})

test_that("Poisson rates and limits are KVLIM's, vector and table, stored and predicted", {
  d <- c(3, 5, 4, 9, 8, 12, 15, 14, 22, 25, 31, NA, 40, 52)
  e <- c(900, 880, 860, 850, 820, 800, 790, 760, 740, 700, 680, 650, 0, 600)
  for (level in c(0.95, 0.8)) {
    p <- graduate_poisson(d, e, h = 40, level = level)
    k <- limits_of("poisson", p$log_rates, p$se, level)
    expect_identical(p$values, k$value)
    expect_identical(p$lower, k$lower)
    expect_identical(p$upper, k$upper)
    # the rates and limits themselves, to the rounding of exp
    z <- qnorm(0.5 + level / 2)
    expect_equal(p$values, exp(p$log_rates), tolerance = 1e-15)
    expect_equal(p$lower, exp(p$log_rates - z * p$se), tolerance = 1e-14)
    expect_true(all(p$lower < p$values & p$values < p$upper))
  }
  pr <- predict(p, se.fit = TRUE)
  expect_identical(unname(pr$fit), unname(p$values))
  expect_identical(unname(pr$lower), unname(p$lower))
  expect_identical(predict(p), pr$fit)
  t2 <- graduate_poisson2d(denmark$deaths[1:12, 1:9], denmark$exposure[1:12, 1:9],
                           h = c(50, 20))
  k <- limits_of("poisson", t2$log_rates, t2$se, 0.95)
  expect_identical(dim(k$value), c(12L, 9L))
  expect_identical(dimnames(k$value), dimnames(t2$log_rates))
  expect_identical(t2$values, k$value)
  expect_identical(t2$upper, k$upper)
})

test_that("KVLIM's refusals and the new statuses have their classes", {
  e <- tryCatch(limits_of("poisson", c(1, Inf), c(0.1, 0.1), 0.95), error = function(e) e)
  expect_s3_class(e, c("kervel_not_finite", "kervel_status_error", "kervel_error"),
                  exact = FALSE)
  expect_identical(e$entry, "KVLIM")
  expect_identical(e$status, 22L)
  expect_match(conditionMessage(e), "value Inf, standard error 0.1 at \\[2\\]")
  expect_error(limits_of("gaussian", 1, -0.5, 0.95), class = "kervel_not_finite")
  expect_error(limits_of("gaussian", 1, 0.5, 1), class = "kervel_bad_level")
  expect_error(limits_of("gaussian", 1, 0.5, NaN), class = "kervel_bad_level")
  classes <- c("22" = "kervel_not_finite", "23" = "kervel_no_deaths",
               "24" = "kervel_too_few_rows", "25" = "kervel_too_few_columns",
               "26" = "kervel_bad_level", "27" = "kervel_bad_family",
               "-23" = "kervel_ill_conditioned", "-24" = "kervel_no_dispersion")
  for (status in names(classes)) {
    e <- tryCatch(kervel:::status_error(as.integer(status), sprintf("rc=%s.  text", status),
                                        "KVST1"), error = function(e) e)
    expect_s3_class(e, c(classes[[status]], "kervel_status_error"))
  }
  # too few deaths keeps the class of the failure to converge that such data gave before
  e <- tryCatch(kervel:::status_error(23L, "rc=23.  text", "KVPO1"), error = function(e) e)
  expect_s3_class(e, c("kervel_no_deaths", "kervel_not_converged", "kervel_status_error"),
                  exact = FALSE)
})

test_that("hints describe any input, and a huge order does not overflow", {
  expect_error(expect_no_warning(graduate(1:9, order = .Machine$integer.max, h = 1)),
               "needs at least 4294967295 values, got 9", class = "kervel_too_few_values")
  y <- c(1, Inf, NaN, -Inf, NA, 2)
  w <- c(1, 2, Inf, NaN, NA, -1)
  for (poisson in c(FALSE, TRUE)) {
    for (shape in list(NULL, c(2L, 3L))) {
      yy <- y
      ww <- w
      if (!is.null(shape)) {
        dim(yy) <- shape
        dim(ww) <- shape
      }
      for (status in c(11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24, 25, -21, -22, -23, -24, 99)) {
        for (crit in c(0L, 1L)) {
          hint <- kervel:::stat_hint(status, poisson, yy, ww, c(2L, 3L), crit, c(Inf, NaN),
                                     c(0, NA), NaN)
          expect_true(is.character(hint) && length(hint) == 1L && !is.na(hint))
        }
      }
    }
  }
  expect_identical(kervel:::stat_hint(-22, TRUE, c(Inf, 2), c(1, 1), 2L, 0L, 1, 0, 0),
                   "Inf deaths in all")
  expect_identical(kervel:::stat_hint(22, FALSE, c(1, 2, 3), c(1, Inf, 1), 2L, 0L, 1, 0, 0),
                   "weights[2] = Inf")
})
