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
         standard = NULL, standard_weights = NULL, deaths = NULL, exposure = NULL,
         dispersion = 0, search_range = NULL)
}
\arguments{
  \item{values}{numeric vector of observed values \eqn{y}.}
  \item{weights}{their weights \eqn{w} (each \eqn{\ge 0}); all 1 when not given.}
  \item{order}{order of the differences, 1 to 4; at least \code{2 * order + 1} values are
    needed.}
  \item{h}{the smoothness factor, a positive number, or the criterion whose minimiser it is:
    \code{"reml"} (restricted maximum likelihood), \code{"gcv"} (generalised
    cross-validation), \code{"aic"} or \code{"bic"}; a criterion needs \code{l = 0}.}
  \item{rate}{rate of the modified differences; 0 for plain differences.}
  \item{l}{weight of the fit to the standard table, in [0, 1]; 0 for none.}
  \item{standard, standard_weights}{the standard table \eqn{t} and its weights \eqn{s}, of the
    length of the values; needed when \code{l} is not 0, refused when it is 0.}
  \item{deaths, exposure}{instead of \code{values} and \code{weights}: counts of deaths and
    exposures; the values graduated are then the crude rates \code{deaths / exposure} with the
    exposures as weights (a position without exposure has weight 0). For the Poisson
    model of deaths and exposures see \code{\link{graduate_poisson}}.}
  \item{dispersion}{the dispersion \eqn{\phi}{phi} of the observations, Var\eqn{(y_i) =
    \phi / w_i}{(y[i]) = phi / w[i]}, or 0 to estimate it as RSS / (m - edf); it enters the
    standard errors and REML, AIC and BIC.}
  \item{search_range}{with a criterion, \code{c(low, high)} bounding the factor searched
    (\code{0 < low <= high < Inf}); \code{NULL} for the library's default range.}
}
\details{
  \code{NA} (or \code{NaN}) means \dQuote{no observation}: a position whose value or weight is
  missing (whose deaths or exposure are missing) is passed to the library with weight 0 and
  value 0, so that it is graduated from its neighbours. A missing standard value, or standard
  weight, likewise gets standard weight 0.

  With \code{l = 0} the library's statistics entry point (\code{KVST1}) gives, besides the
  graduated values, their standard errors \eqn{\sqrt{\phi (A^{-1})_{ii}}}{sqrt(phi
  diag(A^-1))} with \eqn{A = W + h D'D}{A = W + h D'D}, and the exact statistics: the effective
  degrees of freedom edf = tr\eqn{(A^{-1} W)}{(A^-1 W)} (by selected inversion of the band
  factor, at every size), the fit, \eqn{\log\det A}{log det A}, the penalty's
  pseudo-log-determinant and the criteria REML, GCV = m RSS / (m - edf)^2, AIC and BIC (m the
  number of observations of positive weight). The formulas are those of the repository's
  \file{docs/statistics.md}.

  With \code{h} a criterion the library chooses the factor as its minimiser over
  \eqn{\log_{10} h}{log10 h} (a grid, then Brent's method, to about 1e-4 decade); the
  values, standard errors and statistics are those of that call, the same doubles as the
  Python package and the command line give. A minimum at the edge of the searched range raises
  a warning of class \code{kervel_boundary}: the data favour an extreme factor (AIC and BIC
  with an estimated dispersion run to interpolation when the weights are not inverse
  variances, as exposures are not for crude rates). With a numeric \code{h} the values and
  \code{stat} are those of \code{KVSM1}, the standard errors and statistics those of the same
  graduation by \code{KVST1} (when there are more observations than \code{order}).

  Names of the values (or of the deaths) are kept on the graduated values; names that read as
  numbers (ages) serve as positions in plots and predictions.
}
\value{
  An object of classes \code{kervel_graduation1d} and \code{kervel_graduation}, a list with
  \item{values}{the graduated values (named like the input);}
  \item{observed, weights}{the observed values (\code{NA} where there is no observation) and
    the weights passed to the library;}
  \item{deaths, exposure}{the counts when given;}
  \item{h, order, rate, l, dispersion}{the settings used (\code{h} the chosen factor with a
    criterion);}
  \item{stat}{the library's five statistics: \code{criterion}, \code{fit} (the weighted fit
    \eqn{\sum w (g - y)^2}), \code{smoothness} (\eqn{\sum (D g)^2}, not times \eqn{h}),
    \code{vertical_smoothness} (0 in one dimension) and \code{standard_fit}; each is also an
    element of the list;}
  \item{se}{the standard errors of the graduated values (named like them), or \code{NULL}
    with \code{l} not 0;}
  \item{statistics}{the exact statistics (\code{NULL} with \code{l} not 0), a list of
    \code{criterion} (the criterion that chose \code{h}, or \code{NULL}), \code{reml},
    \code{gcv}, \code{aic}, \code{bic} (each criterion at \code{h}), \code{edf}, \code{fit},
    \code{smoothness}, \code{vertical_smoothness}, \code{log_det_a}, \code{log_det_penalty},
    \code{dispersion} (the \eqn{\phi}{phi} of the standard errors), \code{n} (observations),
    \code{h}, \code{at_bound} (\code{"h low"} or \code{"h high"} when the minimum lies at a
    bound of the search, else empty), \code{evaluations}, \code{iterations},
    \code{search_range} (a list of \code{c(low, high)}) and \code{diag_inverse} (the
    diagonal of \eqn{A^{-1}}{A^-1});}
  \item{gcv}{with \code{h = "gcv"}, the choice in the form of earlier releases:
    \code{score}, \code{edf}, \code{trace} (\code{"exact"}), \code{n}, \code{evaluations},
    \code{at_boundary} and \code{search_range}; else \code{NULL}.}
  Methods: \code{print}, \code{summary}, \code{plot}, \code{fitted}, \code{residuals},
  \code{predict} and \code{as.data.frame}; see \code{\link{kervel_graduation}}.
}
\seealso{\code{\link{graduate2d}}, \code{\link{graduate_poisson}},
  \code{\link{kervel_graduation}} (\code{predict} beyond the data), \code{\link{kervel_error}}}
\examples{
# Swedish men aged 60 to 100+ in 2015: the death rates, h chosen by GCV, then by REML.
g <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure)
g$h
g$statistics$edf
head(cbind(rate = fitted(g), se = g$se))
plot(g, log = "y")   # with the 95\% confidence band
graduate(deaths = sweden$deaths, exposure = sweden$exposure, h = "reml")$h

# Values with weights and a fixed factor; an NA is a missing observation.
y <- c(1.0, 2.1, NA, 4.2, 5.0, 5.8, 7.1)
graduate(y, order = 2, h = 10)$values

# A blend with a standard table.
std <- 0.9 * sweden$crude_rate
graduate(deaths = sweden$deaths, exposure = sweden$exposure, h = 1e5, l = 0.3,
         standard = std, standard_weights = sweden$exposure)$values[1:5]
}
\keyword{smooth}
