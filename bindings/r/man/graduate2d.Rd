\name{graduate2d}
\alias{graduate2d}
\title{Whittaker-Henderson graduation of a table}
\description{
  Graduates a table (a matrix) of observed values with weights, or tables of deaths and
  exposures (by default in the Poisson model, as \code{\link{graduate_poisson2d}} does; with
  \code{model = "gaussian"} their crude rates weighted by the exposures), with separate orders, smoothness factors and rates along the
  rows of the table (across its columns: \dQuote{horizontal}) and down its columns (across its
  rows: \dQuote{vertical}). The graduated table minimises
  \deqn{\sum w (g - y)^2 + h S_h(g) + v S_v(g) + l \sum s (g - t)^2}{sum w (g - y)^2 + h Sh(g) + v Sv(g) + l sum s (g - t)^2}
  with \eqn{S_h}{Sh} the sum of the squared differences along each row and \eqn{S_v}{Sv} down
  each column.
}
\usage{
graduate2d(values = NULL, weights = NULL, orders = c(2, 2), h = "reml", rates = c(0, 0),
           l = 0, standard = NULL, standard_weights = NULL, deaths = NULL,
           exposure = NULL, dispersion = 0, search_range = NULL, model = NULL,
           level = 0.95)
}
\arguments{
  \item{values}{numeric matrix of observed values (a data frame of numbers is converted).}
  \item{weights}{matrix of their weights (each \eqn{\ge 0}); all 1 when not given.}
  \item{orders}{orders of the differences c(horizontal, vertical), each 1 to 4; one number is
    used for both. The table needs at least \code{2 * orders[1] + 1} columns and
    \code{2 * orders[2] + 1} rows.}
  \item{h}{the factors c(h, v), each finite and positive (one number is used for both), or one
    of \code{"reml"} (the default), \code{"gcv"}, \code{"aic"}, \code{"bic"} to choose both as
    the minimiser of that criterion (only with \code{l = 0}).}
  \item{rates}{rates of the modified differences c(horizontal, vertical).}
  \item{l}{weight of the fit to the standard table, in [0, 1].}
  \item{standard, standard_weights}{the standard table and its weights, matrices of the
    table's shape; needed when \code{l} is not 0, refused when it is 0.}
  \item{deaths, exposure}{instead of \code{values} and \code{weights}: tables of deaths and
    exposures, graduated by default in the Poisson model (the result of
    \code{\link{graduate_poisson2d}}); with \code{model = "gaussian"} the crude rates are
    graduated with the exposures as weights.}
  \item{dispersion}{the dispersion of the observations, or 0 to estimate it, as in
    \code{\link{graduate}}.}
  \item{search_range}{with a criterion, the bounds of both factors,
    \code{list(c(hlow, hhigh), c(vlow, vhigh))} or \code{c(hlow, hhigh, vlow, vhigh)};
    \code{NULL} for the library's default ranges.}
  \item{model}{for deaths and exposures, \code{"poisson"} (the default) or \code{"gaussian"},
    as in \code{\link{graduate}}.}
  \item{level}{level of the pointwise confidence limits.}
}
\details{
  \code{NA} means \dQuote{no observation} (weight 0, value 0), infinite numbers and a factor
  that is not finite are refused, and a table with nothing observed too, as in
  \code{\link{graduate}}.

  The row names and the column names label the table's rows and columns (those of the first
  argument that has them; the other arguments' must be the same). Each dimension is put in
  order as a series is by its names in \code{\link{graduate}}: labels that all read as numbers
  sort the rows (the columns), and whole-number labels with gaps get the missing rows (columns)
  as positions without observation; a label that appears twice is refused. The dimnames,
  with the names of the dimensions (\code{age}, \code{year}), are kept on the results, serve as
  positions in plots and predictions, and name the factors in \code{print} and the axes of
  \code{plot}: for ages by years, h is across the years and v across the ages.

  The standard errors and exact statistics come from the library's \code{KVST2}, as those of
  a vector from \code{KVST1} (see \code{\link{graduate}}); with a criterion the library
  chooses both factors (a grid, then line searches along each factor in turn), the same doubles
  as the Python package gives, and \code{stat} is that of \code{KVSM2} at the factors chosen.
  At given factors they are computed when first read, as in \code{\link{graduate}}: the
  graduation itself is one solve.
}
\value{
  An object of classes \code{kervel_graduation2d} and \code{kervel_graduation}, a list with
  the elements described in \code{\link{graduate}}; here \code{values}, \code{observed} and
  \code{weights} are matrices, \code{h} is the pair c(h, v), \code{orders} and \code{rates}
  are pairs, \code{smoothness} is \eqn{S_h}{Sh} and \code{vertical_smoothness} \eqn{S_v}{Sv};
  \code{se} is a matrix and \code{statistics$at_bound} may also name \code{"v low"} or
  \code{"v high"}.
}
\seealso{\code{\link{graduate}}, \code{\link{kervel_graduation}}}
\examples{
# Danish men: ages 40-99+ (rows) by calendar years 1974-2012 (columns), in the Poisson model,
# both factors chosen by REML.
g <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure)
g
g$statistics$edf
plot(g, log = TRUE)

# The crude rates weighted by the exposures at fixed factors; the standard errors are computed
# when first read.
g <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure, model = "gaussian",
                h = c(1e6, 4e4))
g$values[1:3, 1:4]
g$se[1:3, 1:4]
}
\keyword{smooth}
