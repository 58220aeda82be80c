\name{graduate}
\alias{graduate}
\title{Whittaker-Henderson graduation of a vector}
\description{
  Graduates a vector of observed values with weights, or the death rates of counts of deaths
  and exposures (by default in the Poisson model, as \code{\link{graduate_poisson}} does; with
  \code{model = "gaussian"} the crude rates weighted by the exposures). The graduated values
  \eqn{g} of values \eqn{y} with weights \eqn{w} minimise
  \deqn{(1 - l) \sum_i w_i (g_i - y_i)^2 + h \sum_k (D g)_k^2 + l \sum_i s_i (g_i - t_i)^2}{(1 - l) sum w (g - y)^2 + h sum (D g)^2 + l sum s (g - t)^2}
  with \eqn{D} the differences of the given order (1 to 4), modified by \code{rate} (the
  order-\eqn{z} difference minus \code{rate} times the order-\eqn{(z-1)} difference), \eqn{t}
  a standard table with weights \eqn{s} and \eqn{l} the weight of the fit to it.
}
\usage{
graduate(values = NULL, weights = NULL, order = 2, h = "reml", rate = 0, l = 0,
         standard = NULL, standard_weights = NULL, deaths = NULL, exposure = NULL,
         dispersion = 0, search_range = NULL, model = NULL, level = 0.95)
}
\arguments{
  \item{values}{numeric vector of observed values \eqn{y}.}
  \item{weights}{their weights \eqn{w} (each \eqn{\ge 0}); all 1 when not given.}
  \item{order}{order of the differences, 1 to 4; at least \code{2 * order + 1} values are
    needed.}
  \item{h}{the smoothness factor, a finite positive number, or the criterion whose minimiser it
    is: \code{"reml"} (restricted maximum likelihood, the default), \code{"gcv"} (generalised
    cross-validation), \code{"aic"} or \code{"bic"}; a criterion needs \code{l = 0}.}
  \item{rate}{rate of the modified differences; 0 for plain differences.}
  \item{l}{weight of the fit to the standard table, in [0, 1]; 0 for none.}
  \item{standard, standard_weights}{the standard table \eqn{t} and its weights \eqn{s}, of the
    length of the values; needed when \code{l} is not 0, refused when it is 0.}
  \item{deaths, exposure}{instead of \code{values} and \code{weights}: counts of deaths and
    exposures, graduated by default in the Poisson model (the result is that of
    \code{\link{graduate_poisson}} with the same \code{order}, \code{h}, \code{rate},
    \code{level} and \code{search_range}); with \code{model = "gaussian"} the values graduated
    are the crude rates \code{deaths / exposure} with the exposures as weights (a position
    without exposure has weight 0).}
  \item{dispersion}{the dispersion \eqn{\phi}{phi} of the observations, Var\eqn{(y_i) =
    \phi / w_i}{(y[i]) = phi / w[i]}, or 0 to estimate it as RSS / (m - edf); it enters the
    standard errors and REML, AIC and BIC.}
  \item{search_range}{with a criterion, \code{c(low, high)} bounding the factor searched
    (\code{0 < low <= high < Inf}); \code{NULL} for the library's default range.}
  \item{model}{for deaths and exposures, \code{"poisson"} (the default) or \code{"gaussian"};
    values are always graduated in the Gaussian model.}
  \item{level}{level of the pointwise confidence limits (\code{as.data.frame}, \code{plot},
    \code{predict}), strictly between 0 and 1.}
}
\details{
  The defaults are those of the Python package and the command line: order 2, \code{h} chosen
  by REML, level 0.95, and the Poisson model for deaths and exposures, so that the three give
  the same numbers.

  \strong{Threads.} A table of at least 10000 values is graduated with the library's work on a
  wide band shared among the machine's processors (at most 8); the results are the same bits
  on any number of threads. \code{options(kervel.threads = 1)} keeps every call on the calling
  thread (for instance when the R session already runs graduations in parallel), and any other
  count sets the number for every table.

  \strong{The models of deaths and exposures.} In the Poisson model the deaths are counts
  with mean exposure times rate, and the standard errors are those of the log-rates: the
  limits \eqn{\exp(g \mp z\, se)}{exp(g -/+ z se)} are positive and narrow where there are
  many deaths (see \code{\link{graduate_poisson}}). With \code{model = "gaussian"} the crude
  rates are taken as observations of variance \eqn{\phi}{phi} / exposure, \eqn{\phi}{phi} one
  dispersion for all ages: a rate of few deaths then gets about the same standard error as one
  of many, and its limits, graduated \eqn{\mp z}{-/+ z} se, are symmetric and may fall below
  zero. It is the classical graduation of crude rates, kept for comparison and for data that
  are not counts.

  \strong{Labels.} The names of the values (or of the deaths, or the exposures, or of the first
  argument that has names) label the positions, and the other arguments' names, when they have
  any, must be the same. Labels that all read as numbers (ages, years) put the data in their
  order: the series is sorted by them, and where whole-number labels leave gaps (ages 60 to 70
  without 65) the missing labels are added as positions without observation, graduated from
  their neighbours. Other labels keep the order given. A label that appears twice (as a text, or
  as a number: \code{"62"} and \code{"62.0"}) is refused, with class
  \code{kervel_duplicate_label}. The labels and the positions they stand for are kept on the
  results (\code{names}, \code{x}); a one-dimensional array with named dimnames (for example
  \code{array(d, dimnames = list(year = 1974:2012))}) also names the plot's axis.

  \code{NA} (or \code{NaN}) means \dQuote{no observation}: a position whose value or weight is
  missing (whose deaths or exposure are missing) is passed to the library with weight 0 and
  value 0, so that it is graduated from its neighbours. A missing standard value, or standard
  weight, likewise gets standard weight 0. A series with nothing observed once the missing
  observations are left out is refused with class \code{kervel_no_observation}. An infinite
  value, weight, count, exposure or standard value is no observation and no missing one either,
  and is refused before the library is called with class \code{kervel_not_finite}, naming the
  argument, the position and its label; so is a numeric \code{h} that is not a finite number
  (\code{NA}, \code{NaN}, \code{Inf}). See \code{\link{kervel_error}}.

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
  Python package and the command line give, and \code{stat} that of \code{KVSM1} at the
  factor chosen. A minimum at the edge of the searched range raises
  a warning of class \code{kervel_boundary}: the data favour an extreme factor (AIC and BIC
  with an estimated dispersion run to interpolation when the weights are not inverse
  variances, as exposures are not for crude rates). With a numeric \code{h} the values and
  \code{stat} are those of \code{KVSM1}, the standard errors and statistics those of the same
  graduation by \code{KVST1} (when there are more observations than \code{order}): these are
  computed when first read (\code{g$se}, \code{g$statistics}, \code{summary}, \code{print},
  \code{plot}, \code{predict}, \code{as.data.frame}) and then kept, so that a graduation whose
  standard errors are not wanted costs one solve; a failure of that call (such as
  \code{kervel_no_dispersion}) is raised when they are read. They are the same doubles as
  those computed at once.

  Labels that read as numbers (ages) serve as positions in plots and predictions.
}
\value{
  An object of classes \code{kervel_graduation1d} and \code{kervel_graduation}, a list with
  \item{values}{the graduated values (named like the input);}
  \item{observed, weights}{the observed values (\code{NA} where there is no observation) and
    the weights passed to the library;}
  \item{deaths, exposure}{the counts when given;}
  \item{h, order, rate, l, dispersion, level}{the settings used (\code{h} the chosen factor
    with a criterion);}
  \item{family}{\code{"gaussian"}, or \code{"poisson"} for the Poisson model (whose further
    elements are described in \code{\link{graduate_poisson}});}
  \item{x, labels, label_name}{the positions (the labels read as numbers, else 1, 2, ...), the
    labels and the name of their dimension (or \code{NULL});}
  \item{stat}{the library's five statistics: \code{criterion}, \code{fit} (the weighted fit
    \eqn{\sum w (g - y)^2}), \code{smoothness} (\eqn{\sum (D g)^2}, not times \eqn{h}),
    \code{vertical_smoothness} (0 in one dimension) and \code{standard_fit}; each is also an
    element of the list;}
  \item{se}{the standard errors of the graduated values (named like them), or \code{NULL}
    with \code{l} not 0; at a numeric \code{h} computed when first read (they and
    \code{statistics} then live in the environment \code{deferred} of the result, which
    \code{$} and \code{[[} read: \code{unclass(g)$se} does not hold them);}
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
    \code{criterion} (\code{"gcv"}), \code{score}, \code{edf}, \code{n}, \code{evaluations},
    \code{at_boundary} and \code{search_range}; else \code{NULL};}
  \item{call}{the call, with every argument named; at a numeric \code{h} formed when first
    read and kept in \code{deferred}, as the standard errors are (at once when the call
    passes on another function's \code{...}, whose values are gone by then).}
  Methods: \code{print}, \code{summary}, \code{plot}, \code{fitted}, \code{residuals},
  \code{predict} and \code{as.data.frame}; see \code{\link{kervel_graduation}}.
}
\seealso{\code{\link{graduate2d}}, \code{\link{graduate_poisson}},
  \code{\link{kervel_graduation}} (\code{predict} beyond the data), \code{\link{kervel_error}}}
\examples{
# Swedish men aged 60 to 100+ in 2015: the death rates in the Poisson model, h chosen by REML.
d <- setNames(sweden$deaths, sweden$age)
g <- graduate(deaths = d, exposure = sweden$exposure)
g$h
g$statistics$edf
head(cbind(rate = fitted(g), lower = g$lower, upper = g$upper))
plot(g, log = "y")   # with the 95\% confidence band

# The crude rates weighted by the exposures, by GCV: symmetric limits of the rates.
gg <- graduate(deaths = d, exposure = sweden$exposure, model = "gaussian", h = "gcv")
gg$h
head(as.data.frame(gg)[, c("label", "graduated", "lower", "upper")])

# Ages in any order, some left out: sorted, and the gaps graduated from their neighbours.
e <- setNames(sweden$exposure, sweden$age)
kept <- c(41:30, 1:20, 25:29)          # ages 100 down to 89, 60 to 79, 84 to 88
g2 <- graduate(deaths = d[kept], exposure = e[kept])
g2$observed[c("79", "80", "84")]       # ages 80 to 83: no observation
g2$values[c("79", "80", "84")]

# Values with weights and a fixed factor; an NA is a missing observation.
y <- c(1.0, 2.1, NA, 4.2, 5.0, 5.8, 7.1)
graduate(y, order = 2, h = 10)$values

# A blend with a standard table.
std <- 0.9 * sweden$crude_rate
graduate(deaths = sweden$deaths, exposure = sweden$exposure, model = "gaussian", h = 1e5,
         l = 0.3, standard = std, standard_weights = sweden$exposure)$values[1:5]
}
\keyword{smooth}
