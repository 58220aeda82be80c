# CHOLMOD through R's Matrix package on the system of a graduation at fixed factors, served to
# bench/python/bench_peers.py, which times the library's call of the same problem in turn with
# these calls and compares the values. Reads one command a line on its standard input and
# answers each with a line starting "ok":
#
#   hello                                    ok
#   load FILE row col horder vorder h v      ok <seconds to assemble A>
#       FILE holds row*col observations and then as many weights (doubles, native order),
#       the table stored row by row; A = W + h (I (x) Dh'Dh) + v (Dv'Dv (x) I), or with
#       row = 1 A = W + h D'D, D the plain difference operator of the order
#   run METHOD count                         ok <seconds per call, the mean of count calls>
#       METHOD solve: solve(A, b), CHOLMOD choosing its factor; super: Cholesky(A, super =
#       TRUE) and solve(L, b). Every call forms b = W y and starts from a copy of A without a
#       stored factor (Matrix keeps the factor it makes in the matrix), as a first call does.
#   save FILE                                ok     (the values of the last call, as doubles)
#   quit
#
#   Rscript bench/r/bench_peers.R --serve

suppressMessages(library(Matrix))

difference_penalty <- function(n, order) {
  coefficients <- (-1)^(order - 0:order) * choose(order, 0:order)
  d <- bandSparse(n - order, n, k = 0:order,
                  diagonals = lapply(coefficients, function(c) rep(c, n - order)))
  crossprod(d)
}

assemble <- function(weight, row, col, horder, vorder, h, v) {
  a <- Diagonal(x = weight) + h * kronecker(Diagonal(row), difference_penalty(col, horder))
  if (row > 1) a <- a + v * kronecker(difference_penalty(row, vorder), Diagonal(col))
  forceSymmetric(as(a, "CsparseMatrix"), "U")
}

serve <- function() {
  input <- file("stdin", "r")
  answer <- function(...) {
    cat("ok", ..., "\n")
    flush(stdout())
  }
  a <- NULL
  y <- NULL
  w <- NULL
  x <- NULL
  repeat {
    line <- readLines(input, n = 1L)
    if (length(line) == 0L) break
    words <- strsplit(line, " ", fixed = TRUE)[[1]]
    command <- words[1]
    if (command == "quit") {
      answer()
      break
    } else if (command == "hello") {
      answer()
    } else if (command == "load") {
      shape <- as.integer(words[3:6])
      factors <- as.numeric(words[7:8])
      n <- shape[1] * shape[2]
      data <- readBin(words[2], "double", 2 * n)
      y <- data[seq_len(n)]
      w <- data[n + seq_len(n)]
      a <- NULL
      invisible(gc())
      start <- proc.time()[["elapsed"]]
      a <- assemble(w, shape[1], shape[2], shape[3], shape[4], factors[1], factors[2])
      answer(proc.time()[["elapsed"]] - start)
    } else if (command == "run") {
      count <- as.integer(words[3])
      total <- 0
      for (k in seq_len(count)) {
        fresh <- a
        fresh@factors <- list()
        start <- Sys.time()
        b <- w * y
        if (words[2] == "solve") {
          x <- solve(fresh, b)
        } else {
          x <- solve(Cholesky(fresh, super = TRUE), b, system = "A")
        }
        total <- total + as.numeric(Sys.time() - start, units = "secs")
      }
      answer(total / count)
    } else if (command == "save") {
      writeBin(as.double(as.vector(x)), words[2])
      answer()
    } else {
      cat("error unknown command", command, "\n")
      flush(stdout())
    }
  }
}

if ("--serve" %in% commandArgs(trailingOnly = TRUE)) {
  serve()
} else {
  cat("bench/r/bench_peers.R serves bench/python/bench_peers.py: run that script\n")
}
