# Every failure is a classed condition carrying what the caller needs.

test_that("each status of the library raises its own class with status and message", {
  cases <- list(
    list(quote(graduate(1:4, order = 2, h = 1)), "kervel_too_few_values", 11L),
    list(quote(graduate(1:11, order = 5, h = 1)), "kervel_bad_order", 12L),
    list(quote(graduate(1:9, c(1, 1, 1, -1, 1, 1, 1, 1, 1), h = 1)), "kervel_negative_weight",
         13L),
    list(quote(graduate(1:9, h = 0)), "kervel_bad_factor", 14L),
    list(quote(graduate(1:9, h = 1, l = 1.5, standard = 1:9, standard_weights = rep(1, 9))),
         "kervel_bad_l", 15L),
    list(quote(graduate(1:9, h = NaN)), "kervel_not_positive_definite", -21L),
    list(quote(graduate(1:9, rep(0, 9), h = 1)), "kervel_not_positive_definite", -21L),
    list(quote(graduate2d(matrix(1:36, 6), h = c(1, 1), l = 0.5, standard = matrix(1, 6, 6),
                          standard_weights = matrix(c(-1, rep(1, 35)), 6))),
         "kervel_negative_standard_weight", 16L),
    list(quote(graduate2d(matrix(1:24, 6), orders = c(2, 1), h = c(1, 1))),
         "kervel_too_few_values", 11L))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(e, c(case[[2]], "kervel_status_error", "kervel_error", "error",
                      "condition"),
                    exact = TRUE)
    expect_identical(e$status, case[[3]])
    # The library's whole message: its status line, then the C declaration.
    expect_match(e$library_message, sprintf("^rc=%d\\.", case[[3]]))
    expect_match(e$library_message, "C Declare:")
    expect_match(conditionMessage(e), sprintf("rc=%d\\.", case[[3]]))
  }
  e <- tryCatch(graduate(1:9, c(1, 1, 1, -1, 1, 1, 1, 1, 1), h = 1), error = function(e) e)
  expect_match(conditionMessage(e), "weights\\[4\\] = -1")
})

test_that("the dense solver's failures are classed", {
  e <- tryCatch(solve_dense(matrix(c(0, 1, 0, 1), 2), c(1, 1)), error = function(e) e)
  expect_s3_class(e, "kervel_singular")
  expect_s3_class(e, "kervel_status_error")
  expect_identical(e$status, -1L)
  expect_error(solve_dense(matrix(1:6, 2), 1:2), class = "kervel_argument_error")
})

test_that("bad arguments raise kervel_argument_error naming the argument", {
  cases <- list(
    list(quote(graduate("a", h = 1)), "values"),
    list(quote(graduate(1:9, 1:8, h = 1)), "weights"),
    list(quote(graduate(1:9, order = 2.5, h = 1)), "order"),
    list(quote(graduate(1:9, h = "smooth")), "h"),
    list(quote(graduate_poisson(1:9, 1:8, h = 1)), "exposures"),
    list(quote(graduate(1:9, h = 1, l = 0.5)), "standard"),
    list(quote(graduate(1:9, h = 1, standard = 1:9, standard_weights = 1:9)), "standard"),
    list(quote(graduate(1:9, h = "gcv", l = 0.5, standard = 1:9, standard_weights = 1:9)), "h"),
    list(quote(graduate(deaths = c(1, -1, 2), exposure = c(1, 1, 1), h = 1)), "deaths"),
    list(quote(graduate(1:9, deaths = 1:9, exposure = 1:9, h = 1)), "values"),
    list(quote(graduate(deaths = 1:9, h = 1)), "exposure"),
    list(quote(graduate(matrix(1:9, 3), h = 1)), "values"),
    list(quote(graduate2d(1:9, h = 1)), "values"),
    list(quote(graduate2d(matrix(1:36, 6), matrix(1, 5, 6), h = 1)), "weights"),
    list(quote(graduate2d(matrix(1:36, 6), orders = 1:3, h = 1)), "orders"),
    list(quote(graduate(rep(0, 9), rep(0, 9), h = "gcv")), "weights"))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(e, c("kervel_argument_error", "kervel_error", "error", "condition"),
                    exact = TRUE)
    expect_identical(e$argument, case[[2]], label = deparse(case[[1]]))
  }
})

test_that("each status of the statistics entry points raises its own class", {
  y <- c(1.2, 2.0, 2.9, 4.4, 5.1, 5.8, 7.3, 8.0, 8.7)
  cases <- list(
    list(quote(kervel:::stat_call(FALSE, y, rep(1, 9), 2L, 9L, 1, 0)), "kervel_bad_criterion",
         17L, "KVST1"),
    list(quote(graduate(y, h = "reml", dispersion = -1)), "kervel_negative_dispersion", 18L,
         "KVST1"),
    list(quote(graduate(c(1, 2, rep(NA, 7)), h = "reml")), "kervel_too_few_observations", 19L,
         "KVST1"),
    list(quote(graduate2d(matrix(y[1:6], 6, 6), h = "gcv",
                          search_range = list(c(1, 10), c(10, 1)))), "kervel_bad_range", 20L,
         "KVST2"),
    list(quote(graduate_poisson(c(1, -1, 2, 3, 4, 5, 6), rep(100, 7), h = 10)),
         "kervel_negative_deaths", 21L, "KVPO1"),
    # No deaths: refused before any work, with the class of the failure to converge it was.
    list(quote(graduate_poisson(rep(0, 9), rep(100, 9), h = 10)),
         c("kervel_no_deaths", "kervel_not_converged"), 23L, "KVPO1"),
    # Problems the library cannot estimate, one per cause.
    list(quote(graduate(c(1, 2, Inf, 4, 5, 6, 7), h = 2)), "kervel_not_finite", 22L, "KVST1"),
    list(quote(graduate_poisson(1:8, c(rep(100, 7), Inf), h = 10)), "kervel_not_finite", 22L,
         "KVPO1"),
    list(quote(graduate2d(matrix(sin(1:15), 5, 3), matrix(rep(c(0, 0, 1, 0, 0), 3), 5),
                          orders = c(1, 2), h = "reml")), "kervel_too_few_rows", 24L, "KVST2"),
    list(quote(graduate2d(matrix(sin(1:42), 6, 7), matrix(rep(c(0, 0, 0, 1, 0, 0, 0), each = 6),
                                                          6), orders = c(2, 1), h = "reml")),
         "kervel_too_few_columns", 25L, "KVST2"),
    list(quote(graduate(sin(1:20), rep(4.9e-324, 20), h = "gcv")), "kervel_ill_conditioned", -23L,
         "KVST1"),
    list(quote(graduate(sin(1:20), rep(1, 20), h = 1e-300)), "kervel_no_dispersion", -24L,
         "KVST1"),
    list(quote(graduate_poisson2d(matrix(1, 6, 6), matrix(c(-1, rep(9, 35)), 6), h = 10)),
         "kervel_negative_weight", 13L, "KVPO2"))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(e, c(case[[2]], "kervel_status_error", "kervel_error", "error",
                         "condition"), exact = TRUE)
    expect_identical(e$status, case[[3]])
    expect_identical(e$entry, case[[4]])
    expect_match(e$library_message, sprintf("^rc=%d\\.", case[[3]]))
    expect_match(e$library_message, sprintf("C Declare:\nint %s\\(", case[[4]]))
  }
  # The storage statuses, which no test can provoke through R, have the class of the others.
  for (status in -41:-45) {
    e <- tryCatch(kervel:::status_error(status, sprintf("rc=%d.  Program cannot allocate.",
                                                        status), "KVST1"),
                  error = function(e) e)
    expect_s3_class(e, c("kervel_no_memory", "kervel_status_error"))
  }
  expect_error(graduate(y, h = "gcv", search_range = 1), class = "kervel_argument_error")
  expect_error(graduate_poisson(1:9, 1:9, level = 1), class = "kervel_argument_error")
  expect_error(graduate_poisson(matrix(1:9, 3), matrix(1:9, 3)), class = "kervel_argument_error")
  expect_error(predict(graduate(y, h = 1, l = 0.5, standard = y, standard_weights = rep(1, 9)),
                       se.fit = TRUE), class = "kervel_argument_error")
})
