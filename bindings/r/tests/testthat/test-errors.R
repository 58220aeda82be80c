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
    list(quote(graduate(1:9, h = 1, rate = NaN)), "kervel_not_positive_definite", -21L),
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
    list(quote(graduate(deaths = c(1, -1, 2), exposure = c(1, 1, 1), h = 1, model = "gaussian")),
         "deaths"),
    list(quote(graduate(1:9, model = "poisson")), "model"),
    list(quote(graduate(deaths = 1:9, exposure = 1:9, model = "binomial")), "model"),
    list(quote(graduate(deaths = 1:9, exposure = 1:9, dispersion = 2)), "dispersion"),
    list(quote(graduate(deaths = 1:9, exposure = 1:9, l = 0.5)), "l"),
    list(quote(graduate2d(deaths = matrix(1:36, 6), exposure = matrix(1, 6, 6),
                          standard = matrix(1, 6, 6))), "standard"),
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
    # Problems the library cannot estimate, one per cause (an infinite observation is refused
    # before the library: see below).
    list(quote(graduate(c(1, 2, 3, 4, 5, 6, 7), h = "reml", dispersion = Inf)),
         "kervel_not_finite", 22L, "KVST1"),
    list(quote(graduate_poisson(1:8, rep(100, 8), h = 10, rate = Inf)), "kervel_not_finite",
         22L, "KVPO1"),
    list(quote(graduate2d(matrix(sin(1:15), 5, 3), matrix(rep(c(0, 0, 1, 0, 0), 3), 5),
                          orders = c(1, 2), h = "reml")), "kervel_too_few_rows", 24L, "KVST2"),
    list(quote(graduate2d(matrix(sin(1:42), 6, 7), matrix(rep(c(0, 0, 0, 1, 0, 0, 0), each = 6),
                                                          6), orders = c(2, 1), h = "reml")),
         "kervel_too_few_columns", 25L, "KVST2"),
    list(quote(graduate(sin(1:20), rep(4.9e-324, 20), h = "gcv")), "kervel_ill_conditioned", -23L,
         "KVST1"),
    # At a given factor the statistics are computed when first read, and fail then.
    list(quote(graduate(sin(1:20), rep(1, 20), h = 1e-300)$se), "kervel_no_dispersion", -24L,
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

test_that("what cannot be read as a series is refused before the library, naming where", {
  y <- setNames(c(1.2, 2.0, 2.9, 4.4, 5.1, 5.8, 7.3, 8.0, 8.7), 60:68)
  d <- setNames(sweden$deaths[1:9], 60:68)
  e <- sweden$exposure[1:9]
  m <- denmark$deaths[1:6, 1:7]
  x <- denmark$exposure[1:6, 1:7]
  at <- function(v, i, value) {
    v[i] <- value
    v
  }
  not_finite <- "kervel_not_finite"
  duplicate <- c("kervel_duplicate_label", "kervel_label_error")
  mismatch <- c("kervel_label_mismatch", "kervel_label_error")
  none <- "kervel_no_observation"
  # expression, classes, argument, position, label, a part of the message
  cases <- list(
    list(quote(graduate(at(y, 3, Inf))), not_finite, "values", 3L, "62",
         "values[3] (label \"62\") = Inf"),
    list(quote(graduate(y, at(rep(1, 9), 4, Inf))), not_finite, "weights", 4L, "63",
         "weights[4] (label \"63\") = Inf"),
    list(quote(graduate(deaths = at(d, 2, Inf), exposure = e)), not_finite, "deaths", 2L, "61",
         "deaths[2]"),
    list(quote(graduate(deaths = d, exposure = at(e, 9, -Inf), model = "gaussian")),
         not_finite, "exposure", 9L, "68", "exposure[9] (label \"68\") = -Inf"),
    list(quote(graduate(y, h = 1, l = 0.5, standard = at(unname(y), 1, Inf),
                        standard_weights = rep(1, 9))), not_finite, "standard", 1L, "60", ""),
    list(quote(graduate(y, h = 1, l = 0.5, standard = y, standard_weights = at(y, 7, Inf))),
         not_finite, "standard_weights", 7L, "66", ""),
    list(quote(graduate_poisson(d, at(e, 5, Inf))), not_finite, "exposures", 5L, "64",
         "exposures[5]"),
    list(quote(graduate2d(deaths = at(m, 8, Inf), exposure = x)), not_finite, "deaths",
         c(2L, 2L), c("41", "1975"), "deaths[2, 2] (age \"41\", year \"1975\") = Inf"),
    list(quote(graduate2d(unname(m), at(unname(x), 7, -Inf), h = 1)), not_finite, "weights",
         c(1L, 2L), NULL, "weights[1, 2] = -Inf"),
    list(quote(graduate_poisson2d(m, at(x, 36, Inf))), not_finite, "exposures", c(6L, 6L),
         c("45", "1979"), ""),
    list(quote(graduate(y, h = NaN)), not_finite, "h", NULL, NULL, "h = NaN"),
    list(quote(graduate(y, h = Inf)), not_finite, "h", NULL, NULL, "h = Inf"),
    list(quote(graduate(y, h = NA)), not_finite, "h", NULL, NULL, "h = NA"),
    list(quote(graduate_poisson(d, e, h = -Inf)), not_finite, "h", NULL, NULL, ""),
    list(quote(graduate2d(m, h = c(1, NaN))), not_finite, "h[2]", NULL, NULL, "h[2] = NaN"),
    list(quote(graduate_poisson2d(m, x, h = c(Inf, 1))), not_finite, "h[1]", NULL, NULL, ""),
    # Labels: each once (as texts and as numbers), and the same on every argument.
    list(quote(graduate(setNames(y, c(60:67, 62)))), duplicate, "values", c(3L, 9L),
         c("62", "62"), "\"62\" at 3 and \"62\" at 9"),
    list(quote(graduate(setNames(y, c(60:67, "62.0")))), duplicate, "values", c(3L, 9L),
         c("62", "62.0"), ""),
    list(quote(graduate(setNames(y, c(letters[1:8], "c")))), duplicate, "values", c(3L, 9L),
         c("c", "c"), ""),
    list(quote(graduate_poisson(unname(d), setNames(e, c(60:66, 60, 61)))), duplicate,
         "exposures", c(1L, 8L), c("60", "60"), "the names of exposures"),
    list(quote(graduate(deaths = d, exposure = setNames(e, 68:60))), mismatch, "exposure", 1L,
         c("68", "60"), "differ from those of deaths"),
    list(quote(graduate2d(deaths = m[c(1, 2, 1, 4, 5, 6), ], exposure = x)), duplicate, "deaths",
         c(1L, 3L), c("40", "40"), "the row names of deaths"),
    list(quote(graduate_poisson2d(m, x[, 7:1])), mismatch, "exposures", 1L, c("1980", "1974"),
         "the column names of exposures"),
    # Nothing observed.
    list(quote(graduate(rep(NA, 9), h = 1)), none, "values", NULL, NULL, "every observation"),
    list(quote(graduate(y, rep(NA, 9))), none, "values and weights", NULL, NULL, ""),
    list(quote(graduate(y, c(NA, rep(0, 8)), h = "gcv")), none, "values and weights", NULL,
         NULL, ""),
    list(quote(graduate(deaths = rep(NA, 9), exposure = e)), none, "deaths and exposure", NULL,
         NULL, ""),
    list(quote(graduate_poisson(d, rep(NA_real_, 9))), none, "deaths and exposures", NULL, NULL,
         ""),
    list(quote(graduate2d(matrix(NA_real_, 6, 7), h = c(1, 1))), none, "values", NULL, NULL, ""),
    list(quote(graduate2d(deaths = m, exposure = matrix(NA, 6, 7))), none,
         "deaths and exposure", NULL, NULL, ""))
  for (case in cases) {
    label <- deparse1(case[[1]])
    err <- tryCatch(eval(case[[1]]), error = function(e) e)
    expect_s3_class(err, c(case[[2]], "kervel_argument_error", "kervel_error", "error",
                           "condition"), exact = TRUE)
    expect_identical(err$argument, case[[3]], label = label)
    expect_identical(err$position, case[[4]], label = label)
    expect_identical(err$label, case[[5]], label = label)
    expect_true(grepl(case[[6]], conditionMessage(err), fixed = TRUE), label = label)
    if (identical(case[[2]], not_finite)) expect_identical(err$status, 22L, label = label)
  }
  # Weights all 0 with nothing missing are the library's to refuse (a system not positive
  # definite), as in the other hosts.
  expect_error(graduate(y, rep(0, 9), h = 1), class = "kervel_not_positive_definite")
})

test_that("the statuses the package names are the header's", {
  abi <- kervel:::.kv_abi
  named <- c(names(kervel:::.status_classes), names(kervel:::.status_also),
             setdiff(names(kervel:::.limits_texts), "KV_BAD_COUNT"))
  expect_true(all(named %in% names(abi$status)), label = paste(setdiff(named, names(abi$status))))
  # Every status of the graduation and statistics entry points but success and a null array
  # (which R never passes) has a class of its own.
  for (name in setdiff(names(abi$status), c("KV_OK", "KV_NULL_ARRAY", "KV_BAD_COUNT",
                                              "KV_BATCH_NULL_ARRAY"))) {
    e <- tryCatch(kervel:::status_error(abi$status[[name]], "", "KVST1"), error = function(e) e)
    expect_false(inherits(e, "kervel_unknown_status"), label = name)
  }
  expect_identical(kervel:::criteria()[["given"]], 0L)
  expect_setequal(names(kervel:::criteria()), c("given", "reml", "gcv", "aic", "bic"))
})
