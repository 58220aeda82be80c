\name{kervel-package}
\alias{kervel-package}
\alias{kervel}
\docType{package}
\title{Whittaker-Henderson graduation of vectors and tables}
\description{
  The package graduates (smooths) observed values by the Whittaker-Henderson method through
  the Kervel library, whose C++ sources it compiles: \code{\link{graduate}} for a vector (for
  example death rates by age), \code{\link{graduate2d}} for a table (by age and calendar year),
  and \code{\link{solve_dense}} for a dense linear system. The results are the library's to the
  last bit, the same as those of the library's other hosts (C, Python, the command line).

  Every failure is a condition of class \code{kervel_error}; see \code{\link{kervel_error}}.
  The bundled data sets are \code{\link{sweden}}, \code{\link{gotland}} and
  \code{\link{denmark}}.
}
\examples{
g <- graduate(deaths = sweden$deaths, exposure = sweden$exposure)
g
plot(g, log = "y")
}
\keyword{package}
\keyword{smooth}
