\name{graduate}
\alias{graduate}
\title{Whittaker-Henderson graduation of a vector}
\description{
  Graduates a vector of observed values with weights, or the death rates of counts of deaths
  and exposures: the graduated values \eqn{g} minimise
  \deqn{(1 - l) \sum_i w_i (g_i - y_i)^2 + h \sum_k (D g)_k^2 + l \sum_i s_i (g_i - t_i)^2}{(1 - l) sum w (g - y)^2 + h sum (D g)^2 + l sum s (g - t)^2}
  with \eqn{D} the differences of the given order (1 to 4), modified by \code{rate} (the
  order-\eqn{z} difference minus \code{rate} times the order-\eqn{(z-1)} difference), \eqn{t}
  a standard table with weights \eqn{s} and \eqn{l} the weight of the fit to it.
}
\usage{
graduate(values = NULL, weights = NULL, order = 2, h = "gcv", rate = 0, l = 0,
         standard = NULL, standard_weights = NULL, deaths = NULL, exposure = NULL)
}
\arguments{
  \item{values}{numeric vector of observed values \eqn{y}.}
  \item{weights}{their weights \eqn{w} (each \eqn{\ge 0}); all 1 when not given.}
  \item{order}{order of the differences, 1 to 4; at least \code{2 * order + 1} values are
    needed.}
  \item{h}{the smoothness factor, a positive number, or \code{"gcv"} to choose it by
    generalised cross-validation (only with \code{l = 0}).}
  \item{rate}{rate of the modified differences; 0 for plain differences.}
  \item{l}{weight of the fit to the standard table, in [0, 1]; 0 for none.}
  \item{standard, standard_weights}{the standard table \eqn{t} and its weights \eqn{s}, of the
    length of the values; needed when \code{l} is not 0, refused when it is 0.}
  \item{deaths, exposure}{instead of \code{values} and \code{weights}: counts of deaths and
    exposures; the values graduated are then the crude rates \code{deaths / exposure} with the
    exposures as weights (a position without exposure has weight 0).}
}
\details{
  \code{NA} (or \code{NaN}) means \dQuote{no observation}: a position whose value or weight is
  missing (whose deaths or exposure are missing) is passed to the library with weight 0 and
  value 0, so that it is graduated from its neighbours. A missing standard value, or standard
  weight, likewise gets standard weight 0.

  With \code{h = "gcv"} the factor minimises GCV(h) = n F / (n - edf)^2, F being the weighted
  fit, n the number of observations of positive weight and edf the trace of the hat matrix,
  computed exactly (up to 3000 values) or estimated from 64 Rademacher probe vectors of a
  fixed seed. The search is that of the library's Python package, step for step, so both
  choose the same factor. A minimum at the edge of the searched range raises a warning of
  class \code{kervel_gcv_boundary}.

  Names of the values (or of the deaths) are kept on the graduated values; names that read as
  numbers (ages) serve as positions in plots and predictions.
}
\value{
  An object of classes \code{kervel_graduation1d} and \code{kervel_graduation}, a list with
  \item{values}{the graduated values (named like the input);}
  \item{observed, weights}{the observed values (\code{NA} where there is no observation) and
    the weights passed to the library;}
  \item{deaths, exposure}{the counts when given;}
  \item{h, order, rate, l}{the settings used (\code{h} the chosen factor with \code{"gcv"});}
  \item{stat}{the library's five statistics: \code{criterion}, \code{fit} (the weighted fit
    \eqn{\sum w (g - y)^2}), \code{smoothness} (\eqn{\sum (D g)^2}, not times \eqn{h}),
    \code{vertical_smoothness} (0 in one dimension) and \code{standard_fit}; each is also an
    element of the list;}
  \item{gcv}{with \code{h = "gcv"}, how it was chosen: \code{score}, \code{edf},
    \code{trace} (\code{"exact"} or \code{"hutchinson"}), \code{edf_stderr}, \code{n},
    \code{evaluations}, \code{at_boundary} and \code{search_range}; else \code{NULL};}
  \item{se}{standard errors of the graduated values when available (\code{NULL} for now).}
  Methods: \code{print}, \code{summary}, \code{plot}, \code{fitted}, \code{residuals},
  \code{predict} and \code{as.data.frame}; see \code{\link{kervel_graduation}}.
}
\seealso{\code{\link{graduate2d}}, \code{\link{kervel_error}}}
\examples{
# Swedish men aged 60 to 100+ in 2015: the death rates, h chosen by GCV.
g <- graduate(deaths = sweden$deaths, exposure = sweden$exposure)
names(g$values) <- sweden$age
g$h
head(fitted(g))
plot(g, log = "y")

# Values with weights and a fixed factor; an NA is a missing observation.
y <- c(1.0, 2.1, NA, 4.2, 5.0, 5.8, 7.1)
graduate(y, order = 2, h = 10)$values

# A blend with a standard table.
std <- 0.9 * sweden$crude_rate
graduate(deaths = sweden$deaths, exposure = sweden$exposure, h = 1e5, l = 0.3,
         standard = std, standard_weights = sweden$exposure)$values[1:5]
}
\keyword{smooth}
