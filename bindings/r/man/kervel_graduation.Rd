\name{kervel_graduation}
\alias{kervel_graduation}
\alias{print.kervel_graduation}
\alias{summary.kervel_graduation}
\alias{print.summary.kervel_graduation}
\alias{fitted.kervel_graduation}
\alias{residuals.kervel_graduation}
\alias{as.data.frame.kervel_graduation}
\alias{plot.kervel_graduation1d}
\alias{plot.kervel_graduation2d}
\alias{predict.kervel_graduation1d}
\alias{predict.kervel_graduation2d}
\alias{$.kervel_graduation}
\alias{[[.kervel_graduation}
\title{Methods for graduations}
\description{
  Printing, summaries, plots, graduated values, residuals, predictions beyond the data and
  data frames of the results of \code{\link{graduate}}, \code{\link{graduate2d}},
  \code{\link{graduate_poisson}} and \code{\link{graduate_poisson2d}}.
}
\usage{
\method{print}{kervel_graduation}(x, digits = getOption("digits"), ...)
\method{summary}{kervel_graduation}(object, ...)
\method{fitted}{kervel_graduation}(object, ...)
\method{residuals}{kervel_graduation}(object, type = c("response", "pearson"), ...)
\method{as.data.frame}{kervel_graduation}(x, row.names = NULL, optional = FALSE, ...)
\method{plot}{kervel_graduation1d}(x, log = "", level = NULL, xlab = NULL, ylab = NULL,
     main = NULL, col = "black", band_col = "grey80", legend = TRUE, ...)
\method{plot}{kervel_graduation2d}(x, which = c("graduated", "observed", "residuals"),
     log = FALSE, contours = NULL, xlab = NULL, ylab = NULL, main = NULL, col = NULL,
     key = TRUE, labcex = 1, ...)
\method{predict}{kervel_graduation1d}(object, newx = object$x, se.fit = FALSE,
        type = c("response", "link"), ...)
\method{predict}{kervel_graduation2d}(object, rows = object$x, columns = object$y,
        se.fit = FALSE, type = c("response", "link"), ...)
\method{$}{kervel_graduation}(x, name)
\method{[[}{kervel_graduation}(x, i, ...)
}
\arguments{
  \item{x, object}{a graduation.}
  \item{digits}{digits to print.}
  \item{type}{\code{residuals}: \code{"response"}, observed minus graduated;
    \code{"pearson"}, the same times the square root of the weight (Poisson: \eqn{(d - e
    \hat{r}) / \sqrt{e \hat{r}}}{(d - e r) / sqrt(e r)}); \code{NA} where there is no
    observation. \code{predict}: \code{"response"} for the values (the rates of a Poisson
    graduation), \code{"link"} for the log-rates of a Poisson graduation.}
  \item{se.fit}{\code{predict}: \code{TRUE} to return the standard errors and the confidence
    limits with the values.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{log}{one dimension: the axes to draw on a log scale, as for \code{\link{plot}}
    (\code{"y"} for rates); a table: \code{TRUE} to draw \eqn{\log_{10}}{log10} of the values.}
  \item{level}{confidence level of the band drawn when the graduation has standard errors;
    \code{NULL} for the graduation's \code{level}.}
  \item{xlab, ylab}{the axes' labels; \code{NULL} to name them by the data (see Details).}
  \item{main, col}{as for \code{\link{plot}} and \code{\link{image}}; a table's \code{col}
    \code{NULL} is a sequential palette for values and a diverging one, white at 0, for
    residuals.}
  \item{band_col}{colour of the confidence band.}
  \item{legend}{where to put the legend: \code{TRUE} for the corner with the fewest points, a
    keyword of \code{\link[graphics]{legend}} (\code{"topleft"}, ...), or \code{FALSE} for
    none.}
  \item{which}{the table to draw: the graduated values, the observations or the residuals.}
  \item{contours}{whether to draw labelled contour lines over the image; \code{NULL}: yes,
    except for the residuals.}
  \item{key}{whether to draw the colour key to the right of the image.}
  \item{labcex}{size of the contour lines' labels.}
  \item{name, i}{the element of the result to read.}
  \item{newx}{positions at which to give the graduation, on the grid of the data's positions
    (the names of the values when they are numbers, else 1, 2, ...); positions before or after
    the data extend the graduation.}
  \item{rows, columns}{the same for the rows and the columns of a table.}
  \item{...}{passed to the graphics functions, or ignored.}
}
\details{
  \code{print} shows the settings, how the factors were chosen (criterion, edf, its value,
  the evaluations, a minimum at a bound) and the values; \code{summary} adds the library's
  five statistics, the exact statistics, a summary of the standard errors and of the
  residuals.

  The plot of a vector draws the observations as points whose areas are in proportion to
  their weights, the graduated values as a line, and, when the graduation carries standard
  errors, the pointwise confidence band around it at \code{level}: graduated \eqn{\pm z}{+-
  z} se, or for a Poisson graduation \eqn{\exp(g \pm z\, se)}{exp(g +- z se)} on the rates;
  a legend names the three. The horizontal axis is named by the name of the labels' dimension
  (a one-dimensional array with named dimnames, \code{list(year = ...)}), else \code{"age"}
  for deaths and exposures and \code{"position"} for values; the vertical one
  \code{"deaths / exposure"} or \code{"value"}.

  The plot of a table draws an image with labelled contour lines over it (on a log scale
  labelled with the values 1, 2 and 5 times powers of 10) and a colour key to its right, the
  rows along the horizontal axis and the columns along the vertical one, each axis named by
  the name of its dimension (\code{names(dimnames(...))}: age, year), else \code{"row"} and
  \code{"column"}; the title gives the factors by the dimensions they act across (\dQuote{h
  across years, v across ages}). The key is drawn inside the plot region, so the graphics
  parameters are left as they were (the plot works in \code{par(mfrow = ...)}) and points or
  lines added afterwards fall where their coordinates say.

  \code{$} and \code{[[} read the elements of the result, the call, the standard errors and
  the statistics of a Gaussian graduation at given factors included: those are formed when
  first read (see \code{\link{graduate}}).

  \code{predict} extends the graduation beyond the data by appending positions without
  observation (weight, or exposure, 0) before or after the data and calling the library's
  statistics entry point at the same order, factor(s) and rate(s), as the Python package's
  \code{extend=} does: the extension is the one the Whittaker-Henderson criterion gives, a
  polynomial of degree \code{order - 1} continued from the ends for plain differences (of the
  log-rates, Poisson), the values inside the data unchanged up to rounding, and the standard
  errors widen with the distance from the data. In two dimensions the appended rows and
  columns bring penalty terms of their own, so the values inside the table move a little as
  well. A graduation with a standard table (\code{l} not 0) is extended by \code{KVSM1} or
  \code{KVSM2}, without standard errors.
}
\value{
  \code{fitted} and \code{residuals}: vectors (matrices for a table) named like the input.
  \code{predict}: the graduated values at the positions asked for, named by them (a matrix for
  a table); with \code{se.fit = TRUE} a list of \code{fit}, \code{se.fit} (on the scale
  fitted: the values, or the log-rates of a Poisson graduation), \code{lower} and \code{upper}
  (the limits at the graduation's level, on the scale of \code{fit})
  and \code{level}. \code{as.data.frame}: one row per value, with the positions, labels, observations,
  weights and graduated values (and deaths and exposures when given), and with standard
  errors the columns \code{se}, \code{lower} and \code{upper} (and \code{log_rate}). \code{summary}: an object
  whose print method shows the settings, the statistics and the residuals. \code{plot} returns
  its argument invisibly.
}
\examples{
g <- graduate(deaths = sweden$deaths, exposure = sweden$exposure, h = 1e5)
names(g$values)  # none: positions 1, 2, ...
g <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure,
              model = "gaussian", h = 1e5)
summary(g)
head(as.data.frame(g))
residuals(g, type = "pearson")[1:5]
predict(g, newx = 98:105)          # ages 101 to 105 lie beyond the data
predict(g, newx = 98:105, se.fit = TRUE)$se.fit   # widening beyond age 100
plot(g, log = "y")

t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4))
predict(t2, rows = 98:101, columns = 2011:2014)
plot(t2, which = "observed", log = TRUE)
plot(t2, which = "residuals")
}
\keyword{methods}
