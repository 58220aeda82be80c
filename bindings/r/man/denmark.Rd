\name{denmark}
\alias{denmark}
\docType{data}
\title{Deaths and exposures of Danish men, 1974-2012, by age and calendar year}
\description{
  Deaths and exposures of men aged 40 to 99 and over in the calendar years 1974 to 2012, as
  two tables of 60 ages by 39 years.
}
\usage{
denmark
}
\format{
  A list of two numeric matrices with dimnames \code{age} (\code{"40"} to \code{"99"}; 99
  means 99 and over, an open class) and \code{year} (\code{"1974"} to \code{"2012"}):
  \describe{
    \item{\code{deaths}}{counts of deaths (integers; no cell is zero, the smallest is 20).}
    \item{\code{exposure}}{risk time in person-years (4 decimals; the source values are
      multiples of 1/12).}
  }
}
\source{
  Own calculations based on data from Statistics Denmark, via the R package \pkg{Epi}
  (dataset \code{M.dk}, \dQuote{Mortality in Denmark 1974 ff.}, version 2.47, B. Carstensen
  et al., as packaged by Debian). Its documented source is Statistics Denmark (StatBank). The
  package computes the risk time from Lexis-triangle population data; for 99+ it uses the mean
  of the population at the start and end of the year. Processed: men were kept, ages 40 to 99,
  arranged as age by year tables; the rates were not copied.

  Licence: the \pkg{Epi} package is GPL-2+. Statistics Denmark's terms allow free re-use and
  reproduction of StatBank content, commercial use included, provided Statistics Denmark is
  cited as source; processed data must say so.
}
\examples{
dim(denmark$deaths)
denmark$deaths[1:3, 1:5]
rates <- denmark$deaths / denmark$exposure
image(as.numeric(rownames(rates)), as.numeric(colnames(rates)), log10(rates),
      xlab = "age", ylab = "year")
}
\keyword{datasets}
