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
\title{Methods for graduations}
\description{
  Printing, summaries, plots, graduated values, residuals, predictions beyond the data and
  data frames of the results of \code{\link{graduate}} and \code{\link{graduate2d}}.
}
\usage{
\method{print}{kervel_graduation}(x, digits = getOption("digits"), ...)
\method{summary}{kervel_graduation}(object, ...)
\method{fitted}{kervel_graduation}(object, ...)
\method{residuals}{kervel_graduation}(object, type = c("response", "pearson"), ...)
\method{as.data.frame}{kervel_graduation}(x, row.names = NULL, optional = FALSE, ...)
\method{plot}{kervel_graduation1d}(x, log = "", level = 0.95, xlab = NULL, ylab = NULL,
     main = NULL, col = "black", band_col = "grey80", ...)
\method{plot}{kervel_graduation2d}(x, which = c("graduated", "observed", "residuals"),
     log = FALSE, contours = TRUE, xlab = NULL, ylab = NULL, main = NULL,
     col = hcl.colors(32, "YlOrRd", rev = TRUE), ...)
\method{predict}{kervel_graduation1d}(object, newx = object$x, ...)
\method{predict}{kervel_graduation2d}(object, rows = object$x, columns = object$y, ...)
}
\arguments{
  \item{x, object}{a graduation.}
  \item{digits}{digits to print.}
  \item{type}{\code{"response"}: observed minus graduated; \code{"pearson"}: the same times
    the square root of the weight. \code{NA} where there is no observation.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{log}{one dimension: the axes to draw on a log scale, as for \code{\link{plot}}
    (\code{"y"} for rates); a table: \code{TRUE} to draw \eqn{\log_{10}}{log10} of the values.}
  \item{level}{confidence level of the band drawn when the graduation has standard errors.}
  \item{xlab, ylab, main, col}{as for \code{\link{plot}} and \code{\link{image}}.}
  \item{band_col}{colour of the confidence band.}
  \item{which}{the table to draw: the graduated values, the observations or the residuals.}
  \item{contours}{whether to draw contour lines over the image.}
  \item{newx}{positions at which to give the graduation, on the grid of the data's positions
    (the names of the values when they are numbers, else 1, 2, ...); positions before or after
    the data extend the graduation.}
  \item{rows, columns}{the same for the rows and the columns of a table.}
  \item{...}{passed to the graphics functions, or ignored.}
}
\details{
  The plot of a vector draws the observations as points whose areas are in proportion to
  their weights, the graduated values as a line, and, when the graduation carries standard
  errors, the confidence band around it. The plot of a table draws an image with contour lines
  over it, rows along the horizontal axis.

  \code{predict} extends the graduation beyond the data by graduating the observations with
  zero-weight positions appended (before or after them) with the same order, factor(s) and
  rate(s): the extension is the one the Whittaker-Henderson criterion gives, a polynomial of
  degree \code{order - 1} continued from the ends for plain differences, the values inside
  the data unchanged (up to rounding). In two dimensions the appended rows and columns bring
  penalty terms of their own, so the values inside the table move a little as well.
}
\value{
  \code{fitted} and \code{residuals}: vectors (matrices for a table) named like the input.
  \code{predict}: the graduated values at the positions asked for, named by them (a matrix for
  a table). \code{as.data.frame}: one row per value, with the positions, labels, observations,
  weights and graduated values (and deaths and exposures when given). \code{summary}: an object
  whose print method shows the settings, the statistics and the residuals. \code{plot} returns
  its argument invisibly.
}
\examples{
g <- graduate(deaths = sweden$deaths, exposure = sweden$exposure, h = 1e5)
names(g$values)  # none: positions 1, 2, ...
g <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure,
              h = 1e5)
summary(g)
head(as.data.frame(g))
residuals(g, type = "pearson")[1:5]
predict(g, newx = 98:105)          # ages 101 to 105 lie beyond the data
plot(g, log = "y")

t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, h = c(1e6, 4e4))
predict(t2, rows = 98:101, columns = 2011:2014)
plot(t2, which = "observed", log = TRUE)
}
\keyword{methods}
