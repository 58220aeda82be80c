# Graduations against an independent dense solve, missing observations, names and results.

# The graduation by dense linear algebra: (W + h D'D) g = W y, D the differences of the order.
dense_graduation <- function(y, w, order, h) {
  d <- diff(diag(length(y)), differences = order)
  solve(diag(w) + h * crossprod(d), w * y)
}

test_that("a vector and a table graduate as the dense normal equations say", {
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0)
  w <- c(1, 2, 1, 0.5, 1, 3, 1, 1, 2, 1, 1)
  for (order in 1:4) {
    g <- graduate(y, w, order = order, h = 7)
    expect_equal(unname(g$values), dense_graduation(y, w, order, 7), tolerance = 1e-10)
    expect_equal(g$fit, sum(w * (g$values - y)^2), tolerance = 1e-10)
  }
  # A table: h along the rows (across the columns), v down the columns.
  m <- outer(1:7, 1:9, function(r, c) (r * r + 2 * c) / 5 + ((r * c) %% 3) / 4)
  wt <- matrix(1 + (seq_along(m) %% 3), 7, 9)
  g <- graduate2d(m, wt, orders = c(2, 1), h = c(3, 0.5))
  dh <- diff(diag(9), differences = 2)
  dv <- diff(diag(7), differences = 1)
  p <- 3 * kronecker(crossprod(dh), diag(7)) + 0.5 * kronecker(diag(9), crossprod(dv))
  want <- solve(diag(as.vector(wt)) + p, as.vector(wt * m))
  expect_equal(as.vector(g$values), want, tolerance = 1e-10)
  expect_equal(dim(g$values), c(7L, 9L))
})

test_that("NA means no observation: weight 0 and value 0 passed to the library", {
  y <- c(1.0, 2.1, NA, 4.2, 5.0, NaN, 7.1, 8.0, 8.9)
  w <- c(1, 1, 1, 1, NA, 1, 1, 1, 1)
  g <- graduate(y, w, order = 2, h = 10)
  missing <- is.na(y) | is.na(w)
  ref <- graduate(ifelse(missing, 0, y), ifelse(missing, 0, w), order = 2, h = 10)
  expect_identical(g$values, ref$values)
  expect_identical(g$stat, ref$stat)
  expect_true(all(is.finite(g$values)))
  expect_identical(which(is.na(g$observed)), which(missing))
  expect_identical(which(is.na(residuals(g))), which(missing))
  # Deaths and exposures: a missing count, or no exposure, is no observation either.
  d <- c(5, 7, NA, 12, 15, 20, 0, 31, 40)
  e <- c(1000, 1000, 900, 0, 800, 800, 700, 700, 600)
  g <- graduate(deaths = d, exposure = e, h = 100, model = "gaussian")
  keep <- !is.na(d) & e > 0
  ref <- graduate(ifelse(keep, d / e, 0), ifelse(is.na(d), 0, e), h = 100)
  expect_identical(unname(g$values), unname(ref$values))
  expect_identical(is.na(g$observed), !keep)
  # A table with holes.
  m <- denmark$deaths / denmark$exposure
  m[5, 7] <- NA
  g <- graduate2d(m, denmark$exposure, h = c(1e6, 4e4))
  expect_true(is.finite(g$values[5, 7]))
  expect_identical(g$weights[5, 7], 0)
})

test_that("names and dimnames are carried to the results", {
  d <- setNames(sweden$deaths, sweden$age)
  g <- graduate(deaths = d, exposure = sweden$exposure, h = 1e5)
  expect_identical(names(fitted(g)), as.character(sweden$age))
  expect_identical(names(residuals(g)), as.character(sweden$age))
  expect_identical(g$x, as.numeric(sweden$age))
  t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4))
  expect_identical(dimnames(fitted(t2)), dimnames(denmark$deaths))
  expect_identical(dimnames(residuals(t2)), dimnames(denmark$deaths))
  df <- as.data.frame(t2)
  expect_identical(nrow(df), length(denmark$deaths))
  expect_identical(df$graduated[df$row == 45 & df$column == 1990],
                   unname(t2$values["45", "1990"]))
  df1 <- as.data.frame(g)
  expect_identical(df1$label, as.character(sweden$age))
  expect_identical(df1$graduated, unname(g$values))
})

test_that("predict extends the graduation with zero-weight positions", {
  g <- graduate(setNames(c(1, 3, 2, 5, 4, 6, 8, 7, 9), 11:19), order = 2, h = 4)
  p <- predict(g, newx = 9:22)
  expect_identical(names(p), as.character(9:22))
  # Inside the data the extended graduation is the graduation (up to rounding).
  expect_equal(unname(p[as.character(11:19)]), unname(g$values), tolerance = 1e-9)
  # Beyond it, second differences vanish: the straight line continued from the ends.
  expect_equal(unname(diff(p[as.character(19:22)], differences = 2)), c(0, 0), tolerance = 1e-9)
  expect_equal(unname(diff(p[as.character(9:11)], differences = 2)), 0, tolerance = 1e-9)
  expect_error(predict(g, newx = 12.5), class = "kervel_argument_error")
  t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4))
  q <- predict(t2, rows = 98:100, columns = 2012:2014)
  expect_identical(dimnames(q), list(c("98", "99", "100"), c("2012", "2013", "2014")))
  # In two dimensions the appended rows and columns add penalty terms of their own, so the
  # values inside move a little.
  expect_equal(q["98", "2012"], t2$values["98", "2012"], tolerance = 0.02)
  expect_true(all(is.finite(q)))
})

test_that("the dense solver returns the solution and the residual", {
  a <- matrix(c(4, 1, 2, 3, 5, 1, 0, 2, 6), 3)
  b <- c(1, 2, 3)
  s <- solve_dense(a, b)
  expect_equal(s$x, solve(a, b), tolerance = 1e-12)
  expect_equal(s$residual, max(abs(a %*% s$x - b)))
  expect_equal(solve_dense(a, b, transpose = TRUE)$x, solve(t(a), b), tolerance = 1e-12)
  bb <- cbind(b, 2 * b)
  expect_equal(solve_dense(a, bb)$x, solve(a, bb), tolerance = 1e-12, ignore_attr = TRUE)
})

test_that("deaths and exposures are graduated in the Poisson model by REML by default", {
  d <- setNames(sweden$deaths, sweden$age)
  p <- graduate_poisson(d, sweden$exposure, order = 2, h = "reml", level = 0.95)
  t <- graduate_poisson2d(denmark$deaths, denmark$exposure, orders = c(2, 2), h = "reml",
                          level = 0.95)
  for (pair in list(list(graduate(deaths = d, exposure = sweden$exposure), p),
                    list(graduate(deaths = d, exposure = sweden$exposure, model = "poisson"), p),
                    list(graduate2d(deaths = denmark$deaths, exposure = denmark$exposure), t))) {
    g <- pair[[1]]
    ref <- pair[[2]]
    expect_identical(g$family, "poisson")
    for (k in c("h", "values", "log_rates", "se", "lower", "upper", "statistics")) {
      expect_identical(g[[k]], ref[[k]], label = k)
    }
    # rates and their limits are positive: exp(g -/+ z se)
    expect_true(all(g$lower > 0 & g$lower < g$values & g$values < g$upper))
    df <- as.data.frame(g)
    expect_true(all(df$lower > 0))
    expect_identical(df$graduated, as.vector(g$values))
  }
  g <- graduate(deaths = d, exposure = sweden$exposure)
  expect_identical(g$statistics$criterion, "reml")
  # The crude rates weighted by the exposures on request: values and weights, by REML too.
  crude <- sweden$deaths / sweden$exposure
  gauss <- graduate(deaths = d, exposure = sweden$exposure, model = "gaussian")
  ref <- graduate(setNames(crude, sweden$age), sweden$exposure)
  expect_identical(gauss$family, "gaussian")
  expect_identical(gauss$statistics$criterion, "reml")
  for (k in c("h", "values", "se", "statistics")) expect_identical(gauss[[k]], ref[[k]])
  # At age 60 (368 deaths, a rate known to within 1 / sqrt(368) from that age alone) the
  # Poisson model gives the log-rate a standard error of some 3 %; the Gaussian one, whose
  # variance of a rate is the dispersion over the exposure, gives the rate one of over 20 %.
  expect_lt(g$se[["60"]], 1 / sqrt(368))
  expect_gt(gauss$se[["60"]] / gauss$values[["60"]], 0.2)
  # Values have the same defaults: h by REML.
  y <- log(sweden$crude_rate)
  expect_identical(graduate(y)$values, graduate(y, order = 2, h = "reml")$values)
  m <- log(denmark$deaths[1:20, 1:15] / denmark$exposure[1:20, 1:15])
  expect_identical(graduate2d(m)$h, graduate2d(m, orders = c(2, 2), h = "reml")$h)
})

test_that("labels put the data in order: sorted, gaps filled, any shuffle the same result", {
  d <- setNames(sweden$deaths, sweden$age)
  e <- setNames(sweden$exposure, sweden$age)
  y <- setNames(sweden$crude_rate, sweden$age)
  shuffle <- c(17, 3, 41, 8, 25, 1, 33, 12, 39, 6, 20, 29, 14, 36, 2, 23, 10, 31, 5, 27, 38,
               16, 9, 34, 19, 4, 40, 13, 30, 7, 22, 35, 11, 26, 18, 37, 15, 32, 24, 28, 21)
  expect_setequal(shuffle, 1:41)
  runs <- list(
    list(function(i) graduate(deaths = d[i], exposure = e[i]), "values"),
    list(function(i) graduate(deaths = d[i], exposure = unname(e[i]), model = "gaussian",
                              h = 1e5), "se"),
    list(function(i) graduate(y[i], e[i], h = "gcv"), "se"),
    list(function(i) graduate_poisson(unname(d[i]), e[i], h = 3e4), "upper"),
    list(function(i) graduate(y[i], e[i], h = 1e5, l = 0.3, standard = 0.9 * y[i],
                              standard_weights = e[i]), "values"))
  for (run in runs) {
    sorted <- run[[1]](seq_along(d))
    shuffled <- run[[1]](shuffle)
    expect_identical(names(shuffled$values), as.character(sweden$age))
    expect_identical(shuffled$values, sorted$values)
    expect_identical(shuffled[[run[[2]]]], sorted[[run[[2]]]])
    expect_identical(shuffled$observed, sorted$observed)
  }
  # Ages 64 to 66 and 80 left out: the gaps come back as positions without observation, the
  # same as NA given there.
  gone <- c(5:7, 21)
  holes <- d
  holes[gone] <- NA
  for (model in c("poisson", "gaussian")) {
    g <- graduate(deaths = d[-gone], exposure = e[-gone], model = model)
    ref <- graduate(deaths = holes, exposure = e, model = model)
    expect_identical(names(g$values), as.character(60:100))
    expect_identical(g$values, ref$values)
    expect_identical(g$se, ref$se)
    expect_identical(which(is.na(g$observed)), setNames(as.integer(gone), c(64:66, 80)))
    expect_identical(unname(g$weights[gone]), rep(0, 4))
  }
  expect_identical(predict(graduate(y[-gone], e[-gone], h = 1e5), newx = 64:66),
                   predict(graduate(replace(y, gone, NA), e, h = 1e5), newx = 64:66))
  # Labels that are not all numbers keep the order given; numbers that are not whole are
  # sorted but not filled.
  z <- c(5, 3, 4, 8, 1, 9, 2)
  expect_identical(names(graduate(setNames(z, c("b", "a", "d", "c", "f", "e", "g")),
                                  h = 2)$values), c("b", "a", "d", "c", "f", "e", "g"))
  half <- graduate(setNames(z, c(2.5, 0.5, 1, 3, 2, 1.5, 0)), h = 2)
  expect_identical(names(half$values), c("0", "0.5", "1", "1.5", "2", "2.5", "3"))
  expect_identical(unname(half$values), unname(graduate(z[c(7, 2, 3, 6, 5, 1, 4)], h = 2)$values))
  # A table: rows and columns each sorted by their labels and filled.
  rows <- c(4, 1, 6, 2, 5, 3)
  cols <- c(7, 2, 5, 1, 6, 3, 4)
  m <- denmark$deaths[1:6, 1:7]
  x <- denmark$exposure[1:6, 1:7]
  for (model in c("poisson", "gaussian")) {
    h <- if (model == "poisson") c(50, 20) else c(1e6, 4e4)
    sorted <- graduate2d(deaths = m, exposure = x, model = model, h = h)
    shuffled <- graduate2d(deaths = m[rows, cols], exposure = x[rows, cols], model = model,
                           h = h)
    expect_identical(shuffled$values, sorted$values)
    expect_identical(shuffled$se, sorted$se)
    expect_identical(dimnames(shuffled$values), dimnames(m))
  }
  filled <- graduate_poisson2d(m[-3, -c(2, 5)], x[-3, -c(2, 5)], h = c(50, 20))
  holes <- m
  holes[3, ] <- NA
  holes[, c(2, 5)] <- NA
  expect_identical(filled$values, graduate_poisson2d(holes, x, h = c(50, 20))$values)
  expect_identical(dimnames(filled$values), dimnames(m))
})

test_that("standard errors at a given factor are computed when first read, the same bits", {
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0, 10.2)
  w <- c(1, 2, 0, 0.5, 1, 3, 1, 1, 2, 1, 0, 1)
  m <- outer(1:7, 1:9, function(r, c) (r * r + 2 * c) / 5 + ((r * c) %% 3) / 4)
  wt <- matrix(1 + (seq_along(m) %% 3), 7, 9, dimnames = list(age = 60:66, year = 2001:2009))
  cases <- list(
    list(graduate(setNames(y, 1:12), w, order = 3, h = 3, rate = 0.1, dispersion = 0.5),
         function() kervel:::stat_call(FALSE, y, w, 3L, 0L, 3, 0.1, 0.5)),
    list(graduate2d(m, wt, orders = c(2, 1), h = c(3, 0.5)),
         function() kervel:::stat_call(FALSE, m, unname(wt), c(2L, 1L), 0L, c(3, 0.5), c(0, 0))))
  for (case in cases) {
    g <- case[[1]]
    eager <- case[[2]]()
    expect_false("se" %in% names(unclass(g)))
    expect_identical(unname(g$se), unname(eager$se))
    expect_identical(g$statistics, eager$statistics)
    expect_identical(g[["se"]], g$se)
    expect_identical(g$values, fitted(g))
  }
  expect_identical(names(cases[[1]][[1]]$se), as.character(1:12))
  expect_identical(dimnames(cases[[2]][[1]]$se), dimnames(wt))
  # the limits, the summary and a prediction read them
  g <- cases[[1]][[1]]
  z <- kervel:::kvlim("gaussian", 0, 1, 0.95)$upper
  expect_identical(as.data.frame(g)$lower, unname(g$values - z * g$se))
  expect_identical(predict(g, se.fit = TRUE)$se.fit[["5"]], g$se[["5"]])
  expect_output(print(summary(g)), "Standard errors")
})

test_that("plain numbers give what the checks of every other form give, bit for bit", {
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0, 10.2)
  w <- c(1, 2, 0, 0.5, 1, 3, 1, 1, 2, 1, 0, 1)
  m <- outer(1:5, 1:8, function(r, c) (r * r + 2 * c) / 5 + ((r * c) %% 3) / 4)
  wt <- matrix(1 + (seq_along(m) %% 3), 5, 8)
  labelled <- function(x) {
    dimnames(x) <- list(as.character(1:5), as.character(1:8))
    x
  }
  same <- function(a, b, label) {
    for (k in c("values", "se", "statistics", "stat", "h", "order", "orders", "rate", "rates",
                "l", "dispersion", "level", "weights")) {
      expect_identical(unname(a[[k]]), unname(b[[k]]), label = paste(label, k))
    }
    expect_identical(is.na(a$observed), is.na(b$observed), ignore_attr = TRUE, label = label)
  }
  # Each pair: the plain call, and the same graduation given in a form that goes through the
  # checks (integers, names, a value at a position of weight 0 left missing, labels in order).
  cases <- list(
    list("integer order, named factor", graduate(y, w, order = 2, h = 3),
         graduate(y, w, order = 2L, h = c(h = 3))),
    list("integer rate and dispersion", graduate(y, w, h = 3, rate = 0, dispersion = 0),
         graduate(y, w, h = 3, rate = 0L, dispersion = 0L)),
    list("missing at weight 0", graduate(y, w, h = 3), graduate(replace(y, 3, NA), w, h = 3)),
    list("labels in order", graduate(y, w, h = 3), graduate(setNames(y, 1:12), w, h = 3)),
    list("integer values", graduate(as.integer(round(10 * y)), h = 3),
         graduate(setNames(round(10 * y), 1:12), h = 3)),
    list("table, pairs as integers", graduate2d(m, wt, orders = c(2, 1), h = c(3, 0.5)),
         graduate2d(m, wt, orders = c(2L, 1L), h = c(3, 0.5), rates = c(0L, 0L))),
    list("table, dimnames in order", graduate2d(m, wt, h = c(3, 0.5)),
         graduate2d(labelled(m), wt, h = c(3, 0.5))))
  for (case in cases) same(case[[2]], case[[3]], case[[1]])
})

test_that("a plain call at a given factor makes the result and the conditions of the checks", {
  # model = "gaussian" takes the same graduation through the package's checks and arranging;
  # without it, plain numbers at plain settings are graduated in one native step.
  y <- c(3.1, 2.4, 2.9, 4.2, 5.0, 5.8, 7.1, 6.5, 8.8, 9.1, 11.0, 10.2)
  w <- c(1, 2, 0, 0.5, 1, 3, 1, 1, 2, 1, 0, 1)
  m <- outer(1:7, 1:9, function(r, c) (r * r + 2 * c) / 5 + ((r * c) %% 3) / 4)
  wt <- matrix(1 + (seq_along(m) %% 3), 7, 9)
  cases <- list(
    list(graduate, list(y, w, h = 3)),
    list(graduate, list(y, h = 50, order = 3, rate = 0.1, dispersion = 0.5, level = 0.9)),
    list(graduate, list(as.integer(round(10 * y)), as.integer(2 * w), order = 1, h = 1e-3)),
    list(graduate, list(y[1:3], h = 1)),
    list(graduate, list(y, c(0, 0, rep(1, 10)), order = 4, h = 2)),
    list(graduate, list(y, c(1, 1, rep(0, 10)), h = 3)),
    list(graduate2d, list(m, wt, h = c(3, 0.5))),
    list(graduate2d, list(m, orders = c(3, 1), h = c(3, 0.5), rates = c(0.1, 0), dispersion = 2)),
    list(graduate2d, list(matrix(as.integer(10 * m), 7), replace(wt, 1:40, 0), h = c(1, 1))),
    # failures of the library's call, and of the statistics when first read
    list(graduate, list(y[1:2], h = 1)),
    list(graduate, list(y, -w, h = 3)),
    list(graduate, list(y, w, order = 7, h = 3)),
    list(graduate, list(y, w, order = 0, h = 3)),
    list(graduate, list(y, w, h = -3)),
    list(graduate, list(y, 0 * w, h = 3)),
    list(graduate, list(y, c(0, 0, rep(1, 10)), order = 4, h = 1e9)),
    list(graduate2d, list(m, -wt, h = c(3, 0.5))),
    list(graduate2d, list(m, wt, orders = c(5, 2), h = c(3, 0.5))),
    list(graduate2d, list(m, wt, h = c(3, -0.5))),
    list(graduate2d, list(m, 0 * wt, h = c(1, 1))))
  outcome <- function(f, args) {
    r <- tryCatch(do.call(f, args), error = identity)
    if (inherits(r, "error")) {
      return(list(class = class(r), message = conditionMessage(r),
                  fields = unclass(r)[setdiff(names(r), c("message", "call"))]))
    }
    fields <- unclass(r)
    fields$deferred <- NULL
    fields$call <- NULL  # the call names model in one of the two
    read <- function(name) tryCatch(r[[name]], error = conditionMessage)
    list(class = class(r), fields = fields, deferred = is.environment(.subset2(r, "deferred")),
         se = read("se"), statistics = read("statistics"))
  }
  for (case in cases) {
    plain <- outcome(case[[1]], case[[2]])
    checked <- outcome(case[[1]], c(case[[2]], model = "gaussian"))
    expect_identical(plain, checked, label = deparse1(case[[2]]))
  }
  # The plain call reads the arguments that the checks read, and no other.
  g <- graduate(y, w, h = 3, search_range = stop("not read"))
  expect_identical(g$call, quote(graduate(values = y, weights = w, h = 3,
                                          search_range = stop("not read"))))
  expect_identical(g$se, graduate(y, w, h = 3)$se)
  expect_error(graduate2d(m, wt, h = c(3, 0.5), model = stop("read")), "read")
  # Made from another function's `...`: the call is named as the checks name it, although the
  # dots' frame is gone when the result is read.
  through <- function(...) graduate(y, w, ...)
  through2d <- function(...) graduate2d(m, ...)
  expect_identical(through(h = 3)$call, quote(graduate(values = y, weights = w, h = 3)))
  expect_identical(through(h = 3, model = "gaussian")$call,
                   quote(graduate(values = y, weights = w, h = 3, model = "gaussian")))
  expect_identical(through2d(h = c(3, 1))$call, quote(graduate2d(values = m, h = ..1)))
  expect_identical(through(h = 3)$se, g$se)
  expect_identical(conditionCall(tryCatch(through(h = -3), error = identity)),
                   quote(graduate(values = y, weights = w, h = ..1)))
})

test_that("a criterion's five statistics are the graduation entry point's at the factors chosen", {
  i <- 1:40
  y <- sin(i / 6) + c(-0.12, 0.05, 0.2, -0.07, 0.01, -0.15, 0.09, 0.11, -0.02, 0.04)[i %% 10 + 1]
  for (crit in c("reml", "gcv")) {
    g <- graduate(y, h = crit)
    expect_identical(g$stat, graduate(y, h = g$h)$stat, label = crit)
  }
  # Fewer rows than columns: the library graduates the transposed table and sums its criterion
  # in that table's order, which a sum in the caller's order can miss by a rounding.
  set.seed(38)
  rows <- sample(5:8, 1)
  cols <- rows + sample(2:6, 1)
  m <- outer(seq_len(rows), seq_len(cols), function(r, c) (r * r + 2 * c) / 5) +
    matrix(round(rnorm(rows * cols), 2), rows)
  for (crit in c("reml", "gcv")) {
    t2 <- graduate2d(m, h = crit)
    at <- graduate2d(m, h = t2$h)
    expect_identical(t2$stat, at$stat, label = crit)
    expect_identical(t2$criterion, at$criterion, label = crit)
    expect_identical(t2$values, at$values, label = crit)
  }
})

test_that("the result and the conditions carry the call with its arguments named", {
  y <- sin(1:12 / 2) + c(-0.12, 0.05, 0.2, -0.07, 0.01, -0.15)
  m <- outer(1:5, 1:8, function(r, c) r * r + c)
  again <- graduate
  cases <- list(
    list(graduate(y, h = 3), quote(graduate(values = y, h = 3))),
    list(graduate(y, h = "reml"), quote(graduate(values = y, h = "reml"))),
    list(again(y, rep(1, 12), h = 3), quote(again(values = y, weights = rep(1, 12), h = 3))),
    list(graduate2d(m, h = c(1, 2)), quote(graduate2d(values = m, h = c(1, 2)))),
    list(graduate_poisson(1:9 + 2, rep(100, 9), h = 10),
         quote(graduate_poisson(deaths = 1:9 + 2, exposures = rep(100, 9), h = 10))))
  for (case in cases) {
    expect_identical(case[[1]]$call, case[[2]])
    expect_identical(case[[1]][["call"]], case[[2]])
  }
  expect_output(print(summary(cases[[1]][[1]])), "graduate(values = y, h = 3)", fixed = TRUE)
  e <- tryCatch(graduate(1:4, order = 2, h = 1), error = function(e) e)
  expect_identical(conditionCall(e), quote(graduate(values = 1:4, order = 2, h = 1)))
  e <- tryCatch(graduate2d(m, h = c(1, -1)), error = function(e) e)
  expect_identical(conditionCall(e), quote(graduate2d(values = m, h = c(1, -1))))
})

test_that("a large table gives the same bits on one thread and on several", {
  # 64 columns of order 4 down each: a band 257 wide, which the library's threads share.
  m <- outer(1:66, 1:64, function(r, c) log1p(r) * 3 + sin(c / 7) + ((r * c) %% 5) / 10)
  wt <- matrix(1 + (seq_along(m) %% 4), 66, 64)
  run <- function(threads) {
    old <- options(kervel.threads = threads)
    on.exit(options(old))
    list(fixed = graduate2d(m, wt, orders = c(2, 4), h = c(30, 10)),
         chosen = graduate2d(m, wt, orders = c(2, 4)))
  }
  one <- run(1L)
  for (threads in c(2L, 4L)) {
    many <- run(threads)
    expect_identical(many$fixed$values, one$fixed$values)
    expect_identical(many$chosen$values, one$chosen$values)
    expect_identical(many$chosen$se, one$chosen$se)
    expect_identical(many$chosen$h, one$chosen$h)
  }
})
