# The plot methods draw to a file device without error.

test_that("plots of vectors and tables draw to a file", {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit(grDevices::dev.off(), add = TRUE)
  g <- graduate(deaths = setNames(gotland$deaths, gotland$age), exposure = gotland$exposure,
                h = 1e4)
  expect_invisible(plot(g, log = "y"))
  plot(g)
  # The confidence bands: of the values, and of the Poisson rates on a log scale.
  expect_false(is.null(g$se))
  plot(g, log = "y", level = 0.99)
  p <- graduate_poisson(setNames(sweden$deaths, sweden$age), sweden$exposure)
  plot(p, log = "y")
  t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4))
  for (which in c("graduated", "observed", "residuals")) plot(t2, which = which, log = TRUE)
  plot(graduate_poisson2d(denmark$deaths, denmark$exposure, h = c(1e3, 5e3)), log = TRUE)
  grDevices::dev.off()
  on.exit()
  expect_gt(file.size(file), 5000)
  expect_output(print(g), "order 2")
  expect_output(print(summary(t2)), "Statistics of the library")
  expect_output(print(summary(t2)), "Exact statistics")
  expect_output(print(p), "chosen by REML")
  expect_output(print(summary(p)), "Standard errors of the log-rates")
})
