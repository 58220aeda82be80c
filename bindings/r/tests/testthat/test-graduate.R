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
  g <- graduate(deaths = d, exposure = e, h = 100)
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
