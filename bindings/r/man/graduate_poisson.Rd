\name{graduate_poisson}
\alias{graduate_poisson}
\alias{graduate_poisson2d}
\title{Poisson graduation of deaths and exposures}
\description{
  Graduates the death rates of counts of deaths and exposures in the maximum-likelihood
  (Poisson) framework: the deaths \eqn{d_i}{d[i]} are taken as Poisson with mean
  \eqn{e_i \exp(g_i)}{e[i] exp(g[i])}, and the log-rates \eqn{g} maximise the penalised
  log-likelihood
  \deqn{\sum_i (d_i g_i - e_i e^{g_i}) - \frac{h}{2} \sum_k (D g)_k^2}{sum (d g - e exp(g)) - (h/2) sum (D g)^2}
  (a table: with the penalties along the rows and down the columns), by the library's
  penalised iteratively reweighted least squares (\code{KVPO1}, \code{KVPO2}), each step one
  band solve.
}
\usage{
graduate_poisson(deaths, exposures, order = 2, h = "reml", rate = 0, level = 0.95,
                 search_range = NULL)
graduate_poisson2d(deaths, exposures, orders = c(2, 2), h = "reml", rates = c(0, 0),
                   level = 0.95, search_range = NULL)
}
\arguments{
  \item{deaths, exposures}{numeric vectors (\code{graduate_poisson}) or matrices
    (\code{graduate_poisson2d}, a data frame of numbers is converted) of one shape: the counts
    of deaths and the exposures (person-years).}
  \item{order, orders}{order of the differences, 1 to 4; for a table the pair c(horizontal,
    vertical).}
  \item{h}{a finite positive factor (a table: the pair c(h, v)), or the criterion whose
    minimiser it is: \code{"reml"} (the Laplace approximation of the restricted likelihood), \code{"gcv"},
    \code{"aic"} or \code{"bic"}.}
  \item{rate, rates}{rate(s) of the modified differences; 0 for plain differences.}
  \item{level}{level of the pointwise confidence limits, strictly between 0 and 1.}
  \item{search_range}{with a criterion, \code{c(low, high)} (a table: for each factor) bounding
    the search; \code{NULL} for the library's default range.}
}
\details{
  \code{\link{graduate}(deaths = , exposure = )} and \code{\link{graduate2d}} give the same
  results by default.

  A position whose deaths or exposure is \code{NA}, or whose exposure is 0, is no observation:
  it still receives a rate and a standard error, from its neighbours through the penalty.
  Nothing observed at all is refused (\code{kervel_no_observation}), as are infinite counts
  or exposures and a factor that is not finite (\code{kervel_not_finite}). The names of the
  deaths (or the exposures; a table: the dimnames) label the positions and put them in order,
  gaps in whole-number labels filled with positions without observation, as described in
  \code{\link{graduate}} and \code{\link{graduate2d}}.
  \code{\link[=predict.kervel_graduation1d]{predict}} extends the rates beyond the data the same
  way (positions of exposure 0 appended), with standard errors that widen away from the data.

  The standard errors are those of the log-rates, \eqn{\sqrt{(A^{-1})_{ii}}}{sqrt(diag(A^-1))}
  with \eqn{A = \mathrm{diag}(e\, e^{g}) + h D'D}{A = diag(e exp(g)) + h D'D} at the fit, and
  the confidence limits of the rates \eqn{\exp(g \mp z\, se)}{exp(g -/+ z se)}, z the normal
  quantile of the level. The statistics are those of \code{\link{graduate}}, with the deviance
  as the fit and dispersion 1. The results are the same doubles as the Python package's
  \code{graduate_poisson} and \code{graduate_poisson2d} and the command line's
  \code{--poisson} give. A criterion whose minimum lies at a bound of the search warns with
  class \code{kervel_boundary}; iterations that do not converge (for example without any
  death) raise \code{kervel_not_converged}.
}
\value{
  An object of classes \code{kervel_graduation1d} (a table: \code{kervel_graduation2d}) and
  \code{kervel_graduation} with \code{family = "poisson"}, a list with
  \item{values}{the graduated rates \eqn{\exp(g)}{exp(g)}, named like the deaths;}
  \item{log_rates, se}{the log-rates \eqn{g} and their standard errors;}
  \item{lower, upper, level}{the confidence limits of the rates at the level;}
  \item{observed, weights, deaths, exposure}{the crude rates (\code{NA} where there is no
    observation), the exposures passed to the library (the weights of the plots) and the counts
    passed (0 where missing);}
  \item{h, order (orders), rate (rates)}{the settings used;}
  \item{statistics}{the exact statistics, as described in \code{\link{graduate}}.}
  The methods are those of \code{\link{kervel_graduation}}.
}
\seealso{\code{\link{graduate}}, \code{\link{kervel_graduation}}, \code{\link{kervel_error}}}
\examples{
# Swedish men, 2015: h chosen by REML, the rates with their 95\% limits, extended to age 110.
p <- graduate_poisson(setNames(sweden$deaths, sweden$age), sweden$exposure)
p$h
p$statistics$edf
head(cbind(rate = p$values, lower = p$lower, upper = p$upper))
x <- predict(p, newx = 100:110, se.fit = TRUE)
cbind(rate = x$fit, lower = x$lower, upper = x$upper)
plot(p, log = "y")

# The Danish table: both factors chosen by REML.
t2 <- graduate_poisson2d(denmark$deaths, denmark$exposure)
t2$h
plot(t2, log = TRUE)
}
\keyword{smooth}
