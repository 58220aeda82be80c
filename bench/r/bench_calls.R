# The cost of one call of the R package: graduate() and graduate2d() at a numeric factor, beside
# the library's own call through the package's registered routine (the same compiled library,
# with only the glue's copies around it), at everyday sizes and at a 200 x 200 table.
#
# Each case is timed in many short runs of a loop of calls, the cases taking turns run by run;
# prints the median and the best time per call and the ratio of the medians to the library's
# call. The machine's other work only ever adds time and comes in bursts that the median of
# many short runs steps over. "+ se" reads the standard errors after the call (one statistics
# call more). --memory prints the peak resident memory of a process that makes one 200 x 200
# graduation, through graduate2d() and through the library's call alone (Linux only).
#
#   R_LIBS=<library holding kervel> Rscript bench/r/bench_calls.R [--repeat 25]
#       [--seconds 0.05] [--large 5] [--memory]
#
# --large: runs of the 200 x 200 cases (one call each; 0 leaves them out).

library(kervel)

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) default else as.numeric(args[at + 1L])
}
repeats <- option("--repeat", 25)
seconds <- option("--seconds", 0.05)
large <- option("--large", 5)
kvsm1 <- kervel:::C_kv_kvsm1
kvsm2 <- kervel:::C_kv_kvsm2

set.seed(20240601)
series <- function(n) {
  ages <- seq(0, 1, length.out = n)
  list(y = exp(3 * ages) + rnorm(n, sd = 0.3), w = runif(n, 0.5, 2))
}
table_of <- function(rows, cols) {
  list(y = exp(outer(seq(0, 2, length.out = rows), seq(0, 1, length.out = cols), "+")) +
         matrix(rnorm(rows * cols, sd = 0.1), rows),
       w = matrix(runif(rows * cols, 0.5, 2), rows))
}

# One graduation of 200 x 200, orders (2, 2), for --memory: run in a process of its own.
if ("--memory-child" %in% args) {
  t200 <- table_of(200, 200)
  how <- args[match("--memory-child", args) + 1L]
  if (how == "graduate2d") g <- graduate2d(t200$y, t200$w, h = c(5, 5))
  if (how == "library") {
    g <- .Call(kvsm2, t200$y, t200$w, c(2L, 2L), c(5, 5), c(0, 0), 0, NULL, NULL)
  }
  if (how == "graduate2d+se") g <- graduate2d(t200$y, t200$w, h = c(5, 5))$se
  status <- readLines("/proc/self/status")
  cat(sub("^VmHWM:\\s*", "", grep("^VmHWM:", status, value = TRUE)), "\n")
  quit(save = "no")
}

s10 <- series(10)
ones10 <- rep(1, 10)
s100 <- series(100)
s1000 <- series(1000)
t20 <- table_of(20, 20)
t200 <- table_of(200, 200)

# Each row: a name, the R call, and the library's call that it makes (NULL: none to compare).
cases <- list(
  list("graduate, n = 10", function() graduate(s10$y, s10$w, h = 50),
       function() .Call(kvsm1, s10$y, s10$w, 2L, 50, 0, 0, NULL, NULL)),
  list("graduate, n = 10, no weights", function() graduate(s10$y, h = 50),
       function() .Call(kvsm1, s10$y, ones10, 2L, 50, 0, 0, NULL, NULL)),
  list("graduate, n = 10, + se", function() graduate(s10$y, s10$w, h = 50)$se, NULL),
  list("graduate, n = 100", function() graduate(s100$y, s100$w, h = 50),
       function() .Call(kvsm1, s100$y, s100$w, 2L, 50, 0, 0, NULL, NULL)),
  list("graduate, n = 1000", function() graduate(s1000$y, s1000$w, h = 50),
       function() .Call(kvsm1, s1000$y, s1000$w, 2L, 50, 0, 0, NULL, NULL)),
  list("graduate2d, 20 x 20", function() graduate2d(t20$y, t20$w, h = c(5, 5)),
       function() .Call(kvsm2, t20$y, t20$w, c(2L, 2L), c(5, 5), c(0, 0), 0, NULL, NULL)),
  list("graduate2d, 20 x 20, + se", function() graduate2d(t20$y, t20$w, h = c(5, 5))$se, NULL))
big <- list(
  list("graduate2d, 200 x 200", function() graduate2d(t200$y, t200$w, h = c(5, 5)),
       function() .Call(kvsm2, t200$y, t200$w, c(2L, 2L), c(5, 5), c(0, 0), 0, NULL, NULL)))

# The clock in seconds, to the microsecond.
now <- function() as.double(Sys.time())

# Microseconds per call of repeats runs of about `seconds` each of every function, in turns
# (seconds 0: one call a run).
timings <- function(functions, repeats, seconds) {
  counts <- vapply(functions, function(f) {
    count <- 1
    repeat {
      start <- now()
      for (i in seq_len(count)) f()
      took <- now() - start
      if (took >= seconds / 4) break
      count <- count * 2
    }
    max(1, round(count * seconds / took))
  }, 0)
  times <- lapply(functions, function(f) numeric(0))
  for (r in seq_len(repeats)) {
    for (k in seq_along(functions)) {
      f <- functions[[k]]
      count <- counts[k]
      start <- now()
      for (i in seq_len(count)) f()
      times[[k]] <- c(times[[k]], (now() - start) / count * 1e6)
    }
  }
  times
}

report <- function(rows, repeats, seconds, unit = 1, label = "us") {
  functions <- unlist(lapply(rows, function(r) if (is.null(r[[3]])) r[2] else r[2:3]))
  times <- timings(functions, repeats, seconds)
  k <- 0
  for (r in rows) {
    k <- k + 1
    mine <- times[[k]]
    line <- sprintf("%-32s %10.2f %10.2f", r[[1]], median(mine) / unit, min(mine) / unit)
    if (!is.null(r[[3]])) {
      k <- k + 1
      lib <- times[[k]]
      line <- sprintf("%s %10.2f %10.2f %7.2fx", line, median(lib) / unit, min(lib) / unit,
                      median(mine) / median(lib))
    }
    cat(line, "\n")
  }
}

load <- if (file.exists("/proc/loadavg")) {
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
} else "unknown"
cat(sprintf("%s, kervel %s; load average %s\n", R.version.string,
            as.character(utils::packageVersion("kervel")), load))
cat(sprintf("%-32s %10s %10s %10s %10s %8s\n", "us per call", "median", "best",
            "library", "best", "ratio"))
report(cases, repeats, seconds)
if (large > 0) {
  cat(sprintf("%-32s %10s %10s %10s %10s %8s\n", "ms per call", "median", "best",
              "library", "best", "ratio"))
  report(big, large, 0, unit = 1000)
}
if ("--memory" %in% args) {
  script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
  rscript <- file.path(R.home("bin"), "Rscript")
  for (how in c("library", "graduate2d", "graduate2d+se")) {
    peak <- system2(rscript, c("--vanilla", shQuote(script), "--memory-child", how),
                    stdout = TRUE)
    cat(sprintf("peak resident memory, one 200 x 200 call, %-14s %s\n", how,
                trimws(peak[length(peak)])))
  }
}
