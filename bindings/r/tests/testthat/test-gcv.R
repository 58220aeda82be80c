# The factors chosen by GCV: the pieces against independent references, and the whole search
# against the factors that the Python package chooses for the same data (bits written down
# from its runs).

test_that("the exact trace is the trace of the hat matrix", {
  w <- c(1, 2, 0, 1, 3, 1, 1, 0.5, 2, 1, 1, 1)
  for (order in 1:3) {
    d <- diff(diag(length(w)), differences = order)
    hat <- solve(diag(w) + 5 * crossprod(d), diag(w))
    out <- .Call(kervel:::C_kv_edf_exact, w, order, 5, 0)
    expect_identical(out[1], 0)
    expect_equal(out[2], sum(diag(hat)), tolerance = 1e-12)
  }
})

test_that("probe vectors and sums are numpy's", {
  # numpy.random.default_rng(20240601).integers(0, 2, size=(2, 40)), flattened.
  numpy <- "01010001001001011111101001011101101011100100101000001111100011111000100110100101"
  z <- .Call(kervel:::C_kv_rademacher, 2L, 40, 20240601)
  expect_identical(paste((z + 1) / 2, collapse = ""), numpy)
  # numpy.sum(1.0 / numpy.arange(1, 20001)) and numpy.sum(numpy.sin(numpy.arange(1, 100))):
  # pairwise sums over blocks of 8192 values.
  expect_identical(bits(kervel:::np_sum(1 / (1:20000))), "4024f62202468759")
  expect_equal(kervel:::np_sum(sin(1:99)), sum(sin(1:99)), tolerance = 1e-14)
})

test_that("GCV chooses the Python package's factors", {
  g <- graduate(deaths = sweden$deaths, exposure = sweden$exposure)
  expect_identical(bits(c(g$h, g$gcv$edf, g$gcv$score)),
                   c("41007ab8376f574d", "40244130ecc2abea", "3fd19560c12133d1"))
  expect_identical(g$gcv$evaluations, 55L)
  expect_identical(g$gcv$trace, "exact")
  g <- graduate(deaths = gotland$deaths, exposure = gotland$exposure, order = 3, rate = 0.05)
  expect_identical(bits(g$h), "4154b9c9a2cbbb63")
  # Longer vectors: the exact search bracketed by the estimate, and the estimate alone.
  for (case in list(list(250, "407f101736976acc", "exact"),
                    list(3500, "409155fc8b62efd9", "hutchinson"))) {
    i <- seq_len(case[[1]])
    g <- graduate(((i * i) %% 97) / 50 + i / 40, 1 + (i %% 3))
    expect_identical(bits(g$h), case[[2]])
    expect_identical(g$gcv$trace, case[[3]])
  }
  m <- outer(0:11, 0:14, function(r, c) ((r * r + 3 * c) %% 11) / 8 + r / 4 + c / 5)
  w <- outer(0:11, 0:14, function(r, c) 1 + ((r + c) %% 4))
  g <- graduate2d(m, w, orders = c(2, 1))
  expect_identical(bits(g$h), c("3fc2adf44cf33936", "3fea84d0d6bbcd69"))
  expect_identical(g$gcv$evaluations, 85L)
  # The Danish table of the vignette and of the repository's example.
  g <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure)
  expect_identical(bits(g$h), c("41313669143bcc0c", "40e5448b8c30dafe"))
  expect_identical(g$gcv$evaluations, 82L)
})
