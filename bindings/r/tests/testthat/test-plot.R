# The plot methods draw to a file device without error, name their axes by the data's
# dimensions, and draw a legend (a vector) or a colour key (a table).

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
  t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4),
                   model = "gaussian")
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

# The texts that a plot draws, from its recorded display list: the title's (main, sub, xlab,
# ylab) and those of text() (the legend's, the key's labels), drawn on a PNG device.
drawn_texts <- function(draw) {
  grDevices::png(file.path(tempdir(), "kervel-plot.png"), width = 900, height = 600)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  draw()
  ops <- grDevices::recordPlot()[[1]]
  texts <- list(title = character(0), text = character(0))
  for (op in ops) {
    name <- if (is.list(op) && is.list(op[[2]]) && is.list(op[[2]][[1]])) op[[2]][[1]]$name
    if (identical(name, "C_title")) {
      texts$title <- c(texts$title, unlist(Filter(is.character, op[[2]][-1])))
    }
    if (identical(name, "C_text")) {
      texts$text <- c(texts$text, unlist(Filter(is.character, op[[2]][-1])))
    }
  }
  texts
}

test_that("plots name the axes by the data's dimensions, with a legend or a colour key", {
  p <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure)
  row70 <- denmark$deaths["70", ]
  by_year <- graduate(deaths = array(row70, dimnames = list(year = names(row70))),
                      exposure = denmark$exposure["70", ])
  v <- graduate(sin(1:20 / 3), h = 5)
  t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure)
  plain <- graduate2d(unname(denmark$deaths / denmark$exposure), h = c(10, 10))
  cases <- list(list(p, c("age", "deaths / exposure")),
                list(by_year, c("year", "deaths / exposure")),
                list(v, c("position", "value")),
                list(t2, c("age", "year")),
                list(plain, c("row", "column")))
  for (case in cases) {
    g <- case[[1]]
    expect_identical(kervel:::axis_names(g), case[[2]])
    drawn <- drawn_texts(function() expect_invisible(plot(g)))
    expect_true(all(case[[2]] %in% drawn$title), label = paste(case[[2]], collapse = ", "))
  }
  drawn <- drawn_texts(function() plot(p, log = "y", xlab = "age last birthday"))
  expect_true("age last birthday" %in% drawn$title)
  expect_true(all(c("observed (area by exposure)", "graduated", "95 % confidence band") %in%
                    drawn$text))
  expect_false(any(grepl("band", drawn_texts(function() {
    plot(graduate(sin(1:20 / 3), h = 5, l = 0.5, standard = rep(0, 20),
                  standard_weights = rep(1, 20)))
  })$text)))
  expect_length(drawn_texts(function() plot(v, legend = FALSE))$text, 0)
  # A table: the factors named by the dimensions in the title and in print, a key labelled with
  # the rates.
  drawn <- drawn_texts(function() plot(t2, log = TRUE))
  expect_true(any(grepl(sprintf("h = %.4g across years, v = %.4g across ages", t2$h[1], t2$h[2]),
                        drawn$title, fixed = TRUE)))
  expect_true(all(c("0.01", "0.1") %in% drawn$text))
  expect_output(print(t2), paste("along the rows \\(across the years\\), v = .* down the",
                                 "columns \\(across the ages\\)"))
  expect_output(print(plain), "along the rows, v = 10 down the columns")
})
