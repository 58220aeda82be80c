\name{solve_dense}
\alias{solve_dense}
\alias{print.kervel_solution}
\title{Dense linear systems}
\description{
  Solves \eqn{a x = b}, or \eqn{a^T x = b}, for a square matrix \eqn{a} by LU factorisation
  with scaled partial pivoting (the library's \code{SolvEq}), and reports the largest absolute
  residual measured against the unfactored matrix.
}
\usage{
solve_dense(a, b, transpose = FALSE)
\method{print}{kervel_solution}(x, ...)
}
\arguments{
  \item{a}{square numeric matrix.}
  \item{b}{right-hand side: a vector of \code{nrow(a)} values, or a matrix of as many rows
    (one system per column).}
  \item{transpose}{\code{TRUE} to solve \eqn{a^T x = b}.}
  \item{x}{a solution.}
  \item{...}{passed to \code{print}.}
}
\details{
  A pivot that is exactly zero is replaced by \eqn{10^{-20}} without a failure, so a singular
  matrix whose rows all hold a nonzero entry gives a huge solution and a large residual: judge
  the solution by the residual. A matrix with a row (transposed: a column) of zeros raises a
  condition of class \code{kervel_singular} (see \code{\link{kervel_error}}).
}
\value{
  An object of class \code{kervel_solution}: a list with \code{x} (a vector, or a matrix for a
  matrix \code{b}), \code{residual} (the largest absolute residual over all the systems; NaN
  when one is NaN) and \code{transpose}.
}
\examples{
a <- matrix(c(1, 3, 2, 4), 2)   # rows (1, 2) and (3, 4)
s <- solve_dense(a, c(5, 6))
s$x
s$residual
solve_dense(a, c(5, 6), transpose = TRUE)$x
}
\keyword{algebra}
