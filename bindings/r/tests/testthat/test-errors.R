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
