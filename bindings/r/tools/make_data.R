# Writes the package's data sets (data/*.rda) from the repository's bundled CSV files.
# Usage: Rscript make_data.R <examples/data folder> <package data folder>
args <- commandArgs(trailingOnly = TRUE)
source_dir <- args[1]
target <- args[2]
dir.create(target, showWarnings = FALSE)

read_ages <- function(file) {
  d <- utils::read.csv(file.path(source_dir, "sweden", file))
  d$age <- as.integer(d$age)
  d$deaths <- as.integer(d$deaths)
  d
}
sweden <- read_ages("sweden_males_2015_ages60_100.csv")
gotland <- read_ages("gotland_males_2015_ages60_100.csv")

read_matrix <- function(file) {
  d <- utils::read.csv(file.path(source_dir, "denmark", file), check.names = FALSE)
  m <- as.matrix(d[, -1])
  dimnames(m) <- list(age = as.character(d[[1]]), year = colnames(d)[-1])
  m
}
denmark <- list(deaths = read_matrix("denmark_males_deaths_matrix.csv"),
                exposure = read_matrix("denmark_males_exposure_matrix.csv"))
storage.mode(denmark$deaths) <- "integer"

save(sweden, file = file.path(target, "sweden.rda"), compress = "xz", version = 2)
save(gotland, file = file.path(target, "gotland.rda"), compress = "xz", version = 2)
save(denmark, file = file.path(target, "denmark.rda"), compress = "xz", version = 2)
