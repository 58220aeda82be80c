\name{kervel-package}
\alias{kervel-package}
\alias{kervel}
\docType{package}
\title{Whittaker-Henderson graduation of vectors and tables}
\description{
  The package graduates (smooths) observed values by the Whittaker-Henderson method through
  the Kervel library, whose C++ sources it compiles: \code{\link{graduate}} for a vector (for
  example death rates by age), \code{\link{graduate2d}} for a table (by age and calendar year),
  \code{\link{graduate_poisson}} and \code{\link{graduate_poisson2d}} for deaths and
  exposures in the Poisson (maximum-likelihood) framework, which is also what
  \code{graduate(deaths = , exposure = )} does by default, and \code{\link{solve_dense}} for a
  dense linear system. Smoothing factors are chosen by REML unless asked otherwise (GCV, AIC,
  BIC or a number), and results carry pointwise standard errors and confidence limits and the
  exact statistics (effective degrees of freedom, criteria, log-determinants). Data labelled
  by ages or years (names, dimnames) are put in the labels' order, gaps filled as missing
  observations. The results are the library's to the
  last bit, the same as those of the library's other hosts (C, Python, the command line).

  Every failure is a condition of class \code{kervel_error}; see \code{\link{kervel_error}}.
  The bundled data sets are \code{\link{sweden}}, \code{\link{gotland}} and
  \code{\link{denmark}}.
}
\examples{
g <- graduate(deaths = setNames(sweden$deaths, sweden$age), exposure = sweden$exposure)
g
plot(g, log = "y")
t2 <- graduate2d(deaths = denmark$deaths, exposure = denmark$exposure)
t2$h
plot(t2, log = TRUE)
}
\keyword{package}
\keyword{smooth}
