\name{kervel_error}
\alias{kervel_error}
\alias{kervel_argument_error}
\alias{kervel_status_error}
\alias{kervel_not_finite}
\alias{kervel_no_observation}
\alias{kervel_label_error}
\title{Conditions raised by the package}
\description{
  Every error of the package is a condition of class \code{kervel_error} (and \code{error}),
  so that \code{\link{tryCatch}} can tell its kinds apart:
  \describe{
    \item{\code{kervel_argument_error}}{an argument that cannot be passed to the library: a
      wrong type, length or shape, a missing standard table, a negative count of deaths, ...;
      the field \code{argument} names it. Refused before any call of the library, with a
      subclass of their own:
      \tabular{ll}{
        \code{kervel_not_finite} \tab an infinite value, weight, count, exposure or standard
          value (\code{NA} marks a missing one), or a factor \code{h} that is not a finite
          number; the fields \code{position} (the index, or c(row, column); \code{NULL} for
          \code{h}), \code{label} (the position's label or labels, when the data have them)
          and \code{status} 22, the library's code for such an input \cr
        \code{kervel_no_observation} \tab nothing observed once the missing observations are
          left out (every value, count or exposure \code{NA}, the rest of weight 0) \cr
        \code{kervel_duplicate_label} \tab a label (a name, a row or column name) that appears
          twice, as a text or as a number; \code{position} holds both places, \code{label}
          both labels; also of class \code{kervel_label_error} \cr
        \code{kervel_label_mismatch} \tab an argument whose names (dimnames) differ from those
          of the first argument that has them; also of class \code{kervel_label_error} \cr
      }
      The class \code{kervel_not_finite} is also that of the library's status 22 (below), so that
      one handler catches an infinity whether the package or the library finds it.}
    \item{\code{kervel_status_error}}{a failure status of the library, with the fields
      \code{status} (the code), \code{library_message} (the library's message text, its
      declaration lines included) and \code{entry} (\code{"KVSM1"}, \code{"KVSM2"},
      \code{"KVST1"}, \code{"KVST2"}, \code{"KVPO1"}, \code{"KVPO2"}, \code{"KVLIM"} (the
      limits) or \code{"SolvEq"}), and
      one of the subclasses
      \tabular{ll}{
        \code{kervel_too_few_values} \tab 11: fewer than \code{2 * order + 1} values \cr
        \code{kervel_bad_order} \tab 12: an order outside 1 to 4 \cr
        \code{kervel_negative_weight} \tab 13: a negative weight \cr
        \code{kervel_bad_factor} \tab 14: a smoothness factor not positive \cr
        \code{kervel_bad_l} \tab 15: \code{l} outside [0, 1] \cr
        \code{kervel_negative_standard_weight} \tab 16: a negative standard weight (tables) \cr
        \code{kervel_not_positive_definite} \tab -21: the system is not positive definite
          (every weight zero, or a NaN factor, rate or \code{l}) \cr
        \code{kervel_bad_criterion} \tab 17: a criterion code outside 0 to 4 \cr
        \code{kervel_negative_dispersion} \tab 18: \code{dispersion} negative \cr
        \code{kervel_too_few_observations} \tab 19: no more observations of positive weight
          than the order (a table: the product of the orders) \cr
        \code{kervel_bad_range} \tab 20: a \code{search_range} not \code{0 < low <= high < Inf} \cr
        \code{kervel_negative_deaths} \tab 21: negative deaths where the exposure is positive \cr
        \code{kervel_not_converged} \tab -22: the Poisson iterations did not converge \cr
        \code{kervel_not_finite} \tab 22: an observation, weight, death, exposure, factor, rate
          or dispersion (or a value or standard error of the limits) infinite or NaN \cr
        \code{kervel_no_deaths} \tab 23: deaths at fewer positions than the order (a table: in
          fewer rows or columns than the orders); also of class \code{kervel_not_converged} \cr
        \code{kervel_too_few_rows} \tab 24: observed rows fewer than the vertical order \cr
        \code{kervel_too_few_columns} \tab 25: observed columns fewer than the horizontal order \cr
        \code{kervel_bad_level} \tab 26: a level of the limits not in (0, 1) \cr
        \code{kervel_bad_family} \tab 27: a family of the limits neither 0 nor 1 \cr
        \code{kervel_ill_conditioned} \tab -23: the system lost its precision at the factors \cr
        \code{kervel_no_dispersion} \tab -24: no residual left to estimate the dispersion \cr
        \code{kervel_no_memory} \tab -2 to -5, -11, -12, -31, -41 to -45: storage exhausted \cr
        \code{kervel_singular} \tab \code{SolvEq} -1: a row (a column, transposed) of zeros \cr
        \code{kervel_bad_transposition} \tab \code{SolvEq} -9 \cr
      }}
  }
  A choice of factors by a criterion warns with a condition of class \code{kervel_boundary}
  when a chosen factor lies at the edge of the searched range.
}
\examples{
e <- tryCatch(graduate(c(1, 2, 3, 4), order = 2, h = 1), kervel_error = function(e) e)
class(e)
e$status
cat(e$library_message)

tryCatch(graduate(1:10, weights = c(1, 1, -1, rep(1, 7)), h = 1),
         kervel_negative_weight = function(e) conditionMessage(e))
tryCatch(graduate("a", h = 1), kervel_argument_error = function(e) e$argument)
tryCatch(graduate(c(1, 2, Inf, 4, 5), h = 1),
         kervel_not_finite = function(e) c(e$argument, e$position))
tryCatch(graduate(setNames(1:5, c(60, 61, 62, 61, 64))),
         kervel_label_error = function(e) conditionMessage(e))
tryCatch(graduate_poisson(rep(0, 9), rep(100, 9), h = 10),
         kervel_not_converged = function(e) e$status)
}
\keyword{error}
