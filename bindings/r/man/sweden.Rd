\name{sweden}
\alias{sweden}
\alias{gotland}
\docType{data}
\title{Deaths and exposures of Swedish men, 2015, by age}
\description{
  Deaths and exposures of men aged 60 to 100 and over in 2015: \code{sweden} for the whole of
  Sweden, \code{gotland} for the county of Gotland alone (about 60,000 inhabitants), whose
  small counts are like those of an insurance portfolio (age 99 has no death and an exposure
  of 2).
}
\usage{
sweden
gotland
}
\format{
  Data frames of 41 rows (ages 60 to 100) and 4 columns:
  \describe{
    \item{\code{age}}{completed years; 100 means 100 and over.}
    \item{\code{deaths}}{count of deaths in the calendar year 2015.}
    \item{\code{exposure}}{central exposed to risk, in person-years: the mean of the
      populations at 31 December 2014 and 2015 (for 100+ the open class at both dates), an
      approximation rather than an official exposed-to-risk.}
    \item{\code{crude_rate}}{\code{deaths / exposure}.}
  }
}
\source{
  Own calculations based on data from Statistics Sweden (SCB), Statistical Database tables
  BE0101D9 (\dQuote{Deaths by region, age (during the year) and sex. Year 1968-2015}) and
  BE0101N1 (\dQuote{Population by region, marital status, age and sex. Year 1968-2015}), as
  redistributed by Statistics New Zealand in the repository \code{StatisticsNZ/demdata} (MIT
  licence), files \code{data/sweden.deaths.rda} and \code{data/sweden.popn.rda}.

  Licence: Statistics Sweden publishes its Statistical Database under CC0 (CC BY 4.0 before
  July 2021). These are processed data, not Statistics Sweden's own figures.
}
\examples{
head(sweden)
g <- graduate(deaths = gotland$deaths, exposure = gotland$exposure)
plot(g, log = "y")
}
\keyword{datasets}
