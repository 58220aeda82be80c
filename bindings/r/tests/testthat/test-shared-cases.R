# The shared case table of the library's native tests, run through the package and compared
# bit for bit with the result lines that the native tests write. Both files belong to the
# repository, not to the package: the test runs when KERVEL_CASE_TABLE (tests/cases/
# case_table.h) and KERVEL_CASES_RESULTS (the native build's tests/cases_expected.txt) name
# them, as the repository's R test stage does, and is skipped otherwise.
#
# The inputs are regenerated from the table's seeds by the same exact integer operations as
# the C runner, in doubles (every intermediate stays below 2^53). KVSM1, KVSM2 and SolvEq go
# through the package's functions; the batch and statistics entry points through its internal
# .Call routines, with the arrays the C runner passes (the statistics routine always asks for
# the standard errors and the inverse's diagonal: where the C runner passes them as null, the
# line leaves them out).

table_file <- Sys.getenv("KERVEL_CASE_TABLE")
results_file <- Sys.getenv("KERVEL_CASES_RESULTS")

u32 <- 4294967296
mul32 <- function(a, b) {
  hi <- floor(b / 65536)
  lo <- b %% 65536
  (((a * hi) %% 65536) * 65536 + a * lo) %% u32
}
xor32 <- function(a, b) {
  hi <- bitwXor(as.integer(floor(a / 65536)), as.integer(floor(b / 65536)))
  lo <- bitwXor(as.integer(a %% 65536), as.integer(b %% 65536))
  hi * 65536 + lo
}
mix <- function(seed, i) {
  s <- (mul32(seed %% u32, 2654435761) + mul32(i %% u32, 40503) + 12345) %% u32
  s <- xor32(s, floor(s / 2^13))
  s <- mul32(s, 2246822519)
  xor32(s, floor(s / 2^16))
}
shr <- function(s, k) floor(s / 2^k)

fill_vector <- function(seed, n) {
  out <- list(raw = numeric(n), weight = numeric(n), stdwt = numeric(n), std = numeric(n))
  for (i in seq_len(n) - 1) {
    s <- mix(seed, i)
    out$raw[i + 1] <- (i * i) / 64 + (s %% 2048) / 1024
    out$weight[i + 1] <- if (seed == 0 && i %% 5 == 2) 0 else 1 + (shr(s, 11) %% 7) / 4
    out$stdwt[i + 1] <- 0.5 + (shr(s, 14) %% 5) / 8
    out$std[i + 1] <- (i * i) / 64 + 0.5 + (shr(s, 17) %% 9) / 16
  }
  out
}

fill_table <- function(seed, row, col) {
  out <- lapply(1:4, function(k) matrix(0, row, col))
  names(out) <- c("raw", "weight", "stdwt", "std")
  for (r in seq_len(row) - 1) for (c in seq_len(col) - 1) {
    i <- r * col + c
    s <- mix(seed, i)
    surface <- (r * r + 2 * c * c + r * c) / 32
    out$raw[r + 1, c + 1] <- surface + (s %% 1024) / 256
    out$weight[r + 1, c + 1] <- if (seed == 0 && i %% 7 == 3) 0 else 0.5 + (shr(s, 10) %% 9) / 4
    out$stdwt[r + 1, c + 1] <- 1 + (shr(s, 15) %% 3) / 2
    out$std[r + 1, c + 1] <- surface + 1
  }
  out
}

fill_deaths <- function(seed, n) {
  out <- list(raw = numeric(n), weight = numeric(n))
  for (i in seq_len(n) - 1) {
    s <- mix(seed, i)
    e <- 200 + s %% 801
    rate <- 100 + 4 * i * i
    out$weight[i + 1] <- if (seed == 0 && i %% 5 == 2) 0 else e + (shr(s, 20) %% 4) / 4
    out$raw[i + 1] <- floor(e * rate / 10000) + shr(s, 12) %% 7
  }
  out
}

fill_death_table <- function(seed, row, col) {
  out <- list(raw = matrix(0, row, col), weight = matrix(0, row, col))
  for (r in seq_len(row) - 1) for (c in seq_len(col) - 1) {
    i <- r * col + c
    s <- mix(seed, i)
    e <- 100 + s %% 901
    rate <- 100 + 10 * (r * r + c * c) + 5 * r * c
    out$weight[r + 1, c + 1] <- if (seed == 0 && i %% 7 == 3) 0 else e + (shr(s, 20) %% 4) / 4
    out$raw[r + 1, c + 1] <- floor(e * rate / 10000) + shr(s, 12) %% 5
  }
  out
}

fill_system <- function(seed, n) {
  a <- matrix(0, n, n)
  b <- numeric(n)
  for (i in seq_len(n) - 1) {
    power <- 1
    for (j in seq_len(n) - 1) {
      if (seed == 2) {
        a[i + 1, j + 1] <- power
        power <- power * (i + 1)
      } else {
        a[i + 1, j + 1] <- ((mix(seed, i * n + j) %% 17) - 8) / 8 + (if (i == j) n else 0)
      }
    }
    b[i + 1] <- ((mix(seed + 100, i) %% 33) - 16) / 4
  }
  list(a = a, b = b)
}

# The table's rows as lists of values, as the C initialisers give them.
load_table <- function(path) {
  text <- paste(readLines(path), collapse = "\n")
  text <- gsub("/\\*.*?\\*/", "", text, perl = TRUE)
  constants <- c(KV_POKE_NONE = 0, KV_POKE_RAW = 1, KV_POKE_WEIGHT = 2, KV_POKE_STDWT = 3,
                 KV_POKE_STD = 4, KV_TABLES = 0, KV_NULL_TABLES = 1, KV_RESIDUAL = 1,
                 KV_SE_DINV = 0, KV_NULL_SE = 1, KV_NULL_DINV = 2, KV_NULL_SE_DINV = 3, NAN = NaN,
                 INFINITY = Inf)
  arrays <- list()
  for (m in regmatches(text, gregexpr("static const double (\\w+)\\[\\] = \\{[^}]*\\};",
                                      text, perl = TRUE))[[1]]) {
    name <- sub("static const double (\\w+)\\[.*", "\\1", m, perl = TRUE)
    values <- trimws(strsplit(sub(".*\\{([^}]*)\\}.*", "\\1", m), ",")[[1]])
    arrays[[name]] <- unname(vapply(values, function(v) {
      if (v %in% names(constants)) constants[[v]] else as.numeric(v)
    }, 0))
  }
  value <- function(token) {
    token <- trimws(token)
    if (startsWith(token, "\"")) return(gsub("\"", "", token))
    if (token %in% names(constants)) return(constants[[token]])
    if (token %in% names(arrays)) return(arrays[[token]])
    as.numeric(token)
  }
  # The tables by the entry point whose cases they hold; the first three named by their rows' type.
  names <- c(Kvsm1Case = "kKvsm1Cases", Kvsm2Case = "kKvsm2Cases", SolvEqCase = "kSolvEqCases",
             KVSM1N = "kKvsm1nCases", KVSM2N = "kKvsm2nCases", KVST1 = "kKvst1Cases",
             KVST2 = "kKvst2Cases", KVPO1 = "kKvpo1Cases", KVPO2 = "kKvpo2Cases")
  tables <- list()
  for (kind in names(names)) {
    start <- regexpr(sprintf("static const \\w+ %s\\[\\] = \\{", names[[kind]]), text,
                     perl = TRUE)
    body <- substring(text, start + attr(start, "match.length"))
    body <- substring(body, 1, regexpr("\n};", body, fixed = TRUE) - 1)
    rows <- regmatches(body, gregexpr("\\{[^{}]*\\}", body, perl = TRUE))[[1]]
    tables[[kind]] <- lapply(rows, function(r) {
      tokens <- regmatches(r, gregexpr("\"[^\"]*\"|[^,{}]+", r, perl = TRUE))[[1]]
      lapply(tokens[nzchar(trimws(tokens))], value)
    })
  }
  tables
}

poke <- function(arrays, which, at, value) {
  target <- c("raw", "weight", "stdwt", "std")[which]
  if (which >= 1 && at < length(arrays[[target]])) {
    x <- arrays[[target]]
    if (is.matrix(x)) x[floor(at / ncol(x)) + 1, at %% ncol(x) + 1] <- value
    else x[at + 1] <- value
    arrays[[target]] <- x
  }
  arrays
}

graduation_line <- function(prefix, expr) {
  result <- tryCatch(expr, kervel_status_error = function(e) e)
  if (inherits(result, "kervel_status_error")) {
    return(sprintf("%s rc=%d msg=%d", prefix, result$status,
                   nchar(result$library_message, type = "bytes")))
  }
  grad <- if (is.matrix(result$values)) t(result$values) else result$values
  sprintf("%s rc=0 grad=%s stat=%s", prefix, paste(bits(grad), collapse = ","),
          paste(bits(result$stat), collapse = ","))
}

# A batch of KVSM1N or KVSM2N through the package's internal routine, with the arrays of the C
# runner: problem k of pattern seed + k, the standard tables null when the case says so. The line
# gives the statuses, then grad and stat of the problems that succeeded.
batch_line <- function(entry, index, case) {
  if (entry == "KVSM1N") {
    count <- case[[2]]; seed <- case[[8]]; tables <- case[[9]]; l <- case[[7]]
    size <- max(case[[3]], 0)
    part <- function(k) {
      a <- fill_vector(seed + k, size)
      a[c("raw", "weight", "stdwt", "std")]
    }
    which <- case[[10]]; at <- case[[11]]; value <- case[[12]]
  } else {
    count <- case[[2]]; seed <- case[[12]]; tables <- case[[13]]; l <- case[[11]]
    row <- case[[3]]; col <- case[[4]]
    size <- if (row > 0 && col > 0) row * col else 0
    part <- function(k) lapply(fill_table(seed + k, row, col), function(m) as.double(t(m)))
    which <- case[[14]]; at <- case[[15]]; value <- case[[16]]
  }
  problems <- max(count, 0)
  a <- list(raw = numeric(0), weight = numeric(0), stdwt = numeric(0), std = numeric(0))
  for (k in seq_len(problems) - 1) {
    p <- part(k)
    for (name in names(a)) a[[name]] <- c(a[[name]], p[[name]])
  }
  a <- poke(a, which, at, value)
  stdwt <- if (tables == 0) a$stdwt else NULL
  std <- if (tables == 0) a$std else NULL
  out <- if (entry == "KVSM1N") {
    .Call(kervel:::C_kv_kvsm1n, as.integer(count), as.integer(case[[3]]), as.integer(case[[4]]),
          case[[5]], case[[6]], l, a$raw, a$weight, stdwt, std)
  } else {
    .Call(kervel:::C_kv_kvsm2n, as.integer(count), as.integer(row), as.integer(col),
          as.integer(c(case[[5]], case[[6]])), c(case[[7]], case[[8]]), c(case[[9]], case[[10]]),
          l, a$raw, a$weight, stdwt, std)
  }
  line <- sprintf("%s %d rc=%d", entry, index, out$result)
  if (count < 0) return(line)
  good <- out$status == 0
  grad <- matrix(out$grad, nrow = size, ncol = problems)[, good, drop = FALSE]
  stat <- matrix(out$stat, nrow = 5, ncol = problems)[, good, drop = FALSE]
  sprintf("%s status=%s grad=%s stat=%s", line, paste(out$status, collapse = ","),
          paste(bits(grad), collapse = ","), paste(bits(stat), collapse = ","))
}

# A statistics entry point through the package's internal routine: a vector or, for a table, a
# matrix of the same values; the range NULL (0 in the table) or the one named.
stat_line <- function(entry, index, case) {
  one <- endsWith(entry, "1")
  poisson <- startsWith(entry, "KVPO")
  if (one) {
    n <- case[[2]]; orders <- case[[3]]; crit <- case[[4]]; factors <- case[[5]]
    rates <- case[[6]]; disp <- case[[7]]; bounds <- case[[8]]; rest <- case[9:14]
    a <- if (poisson) fill_deaths(rest[[1]], n) else fill_vector(rest[[1]], n)[c("raw", "weight")]
  } else {
    nr <- case[[2]]; nc <- case[[3]]; orders <- c(case[[4]], case[[5]]); crit <- case[[6]]
    factors <- c(case[[7]], case[[8]]); rates <- c(case[[9]], case[[10]]); disp <- case[[11]]
    bounds <- case[[12]]; rest <- case[13:18]
    a <- if (poisson) fill_death_table(rest[[1]], nr, nc) else
      fill_table(rest[[1]], nr, nc)[c("raw", "weight")]
  }
  observed <- rest[[2]]
  if (observed >= 0) {
    w <- a$weight
    # Positions are counted row by row, as the library stores a table.
    at <- if (is.matrix(w)) (row(w) - 1) * ncol(w) + col(w) - 1 else seq_along(w) - 1
    w[at >= observed] <- 0
    a$weight <- w
  }
  a <- poke(a, rest[[4]], rest[[5]], rest[[6]])
  range <- if (identical(bounds, 0)) NULL else as.double(bounds)
  out <- .Call(kervel:::C_kv_stat, poisson, a$raw, a$weight, as.integer(orders),
               as.integer(crit), as.double(factors), as.double(rates), as.double(disp), range)
  line <- sprintf("%s %d rc=%d", entry, index, out$status)
  if (out$status != 0) return(sprintf("%s msg=%d", line, nchar(out$msg, type = "bytes")))
  flat <- function(x) paste(bits(if (is.matrix(x)) t(x) else x), collapse = ",")
  outputs <- rest[[3]]
  line <- paste0(line, " grad=", flat(out$grad))
  if (outputs %in% c(0, 2)) line <- paste0(line, " se=", flat(out$se))
  if (outputs %in% c(0, 1)) line <- paste0(line, " dinv=", flat(out$dinv))
  line <- paste0(line, " stat=", flat(out$stat), " h=", bits(out$h[1]))
  if (one) line else paste0(line, " v=", bits(out$h[2]))
}

# Cases that the package expresses differently: a NaN among the observations or weights is a
# missing observation here (weight 0), not a NaN handed to the library; negative counts and
# transposition flags other than 0 and 1 cannot be passed at all. A factor that is not finite
# is refused before the library is called (checked where the cases are run).
expressible <- function(kind, case) {
  if (kind == "SolvEqCase") return(case[[2]] >= 0 && case[[3]] %in% c(0, 1))
  poked <- if (kind == "Kvsm1Case") case[[9]] else case[[13]]
  value <- if (kind == "Kvsm1Case") case[[11]] else case[[15]]
  if (poked %in% c(1, 2) && is.nan(value)) return(FALSE)
  if (kind == "Kvsm1Case") case[[2]] >= 0 else case[[2]] >= 0 && case[[3]] >= 0
}

test_that("the shared case table gives the native library's bits", {
  skip_if(!nzchar(table_file) || !nzchar(results_file),
          "KERVEL_CASE_TABLE and KERVEL_CASES_RESULTS not set (the repository's R stage sets them)")
  tables <- load_table(table_file)
  expect_gte(length(tables$Kvsm1Case), 20)
  expect_true(all(lengths(tables$Kvsm1Case) == 12))
  expect_true(all(lengths(tables$Kvsm2Case) == 16))
  expect_true(all(lengths(tables$SolvEqCase) == 7))
  lines <- readLines(results_file)
  expected <- setNames(lines, vapply(strsplit(lines, " "), function(w) paste(w[1:2],
                                                                              collapse = " "), ""))
  compared <- 0
  for (index in seq_along(tables$Kvsm1Case)) {
    case <- tables$Kvsm1Case[[index]]
    if (!expressible("Kvsm1Case", case)) next
    a <- poke(fill_vector(case[[7]], case[[2]]), case[[9]], case[[10]], case[[11]])
    l <- case[[6]]
    key <- sprintf("KVSM1 %d", index - 1)
    if (!is.finite(case[[4]])) {
      expect_error(graduate(a$raw, a$weight, order = case[[3]], h = case[[4]]),
                   class = "kervel_not_finite", label = case[[1]])
      compared <- compared + 1
      next
    }
    line <- graduation_line(key, if (l != 0 || is.nan(l)) {
      graduate(a$raw, a$weight, order = case[[3]], h = case[[4]], rate = case[[5]], l = l,
               standard = a$std, standard_weights = a$stdwt)
    } else {
      graduate(a$raw, a$weight, order = case[[3]], h = case[[4]], rate = case[[5]], l = l)
    })
    expect_identical(line, expected[[key]], label = case[[1]])
    compared <- compared + 1
  }
  for (index in seq_along(tables$Kvsm2Case)) {
    case <- tables$Kvsm2Case[[index]]
    if (!expressible("Kvsm2Case", case)) next
    a <- poke(fill_table(case[[11]], case[[2]], case[[3]]), case[[13]], case[[14]], case[[15]])
    l <- case[[10]]
    key <- sprintf("KVSM2 %d", index - 1)
    args <- list(a$raw, a$weight, orders = c(case[[4]], case[[5]]), h = c(case[[6]], case[[7]]),
                 rates = c(case[[8]], case[[9]]), l = l)
    if (!all(is.finite(c(case[[6]], case[[7]])))) {
      expect_error(do.call(graduate2d, args[1:4]), class = "kervel_not_finite", label = case[[1]])
      compared <- compared + 1
      next
    }
    if (l != 0 || is.nan(l)) args <- c(args, list(standard = a$std, standard_weights = a$stdwt))
    line <- graduation_line(key, do.call(graduate2d, args))
    expect_identical(line, expected[[key]], label = case[[1]])
    compared <- compared + 1
  }
  for (index in seq_along(tables$SolvEqCase)) {
    case <- tables$SolvEqCase[[index]]
    if (!expressible("SolvEqCase", case)) next
    n <- case[[2]]
    if (identical(case[[5]], 0)) {
      system <- fill_system(case[[4]], n)
    } else {
      system <- list(a = matrix(case[[5]][seq_len(n * n)], n, n, byrow = TRUE),
                     b = case[[6]][seq_len(n)])
    }
    key <- sprintf("SolvEq %d", index - 1)
    s <- tryCatch(solve_dense(system$a, system$b, transpose = case[[3]] == 1),
                  kervel_singular = function(e) e)
    if (inherits(s, "kervel_singular")) {
      # The package raises; the native line also carries x, the copy of b.
      expect_true(startsWith(expected[[key]], sprintf("%s result=%s x=", key, bits(s$status))),
                  label = case[[1]])
    } else {
      line <- sprintf("%s result=%s x=%s", key, bits(s$residual), paste(bits(s$x), collapse = ","))
      expect_identical(line, expected[[key]], label = case[[1]])
    }
    compared <- compared + 1
  }
  expect_gte(compared, 55)
})

test_that("the shared cases of the batch and statistics entry points give the native bits", {
  skip_if(!nzchar(table_file) || !nzchar(results_file),
          "KERVEL_CASE_TABLE and KERVEL_CASES_RESULTS not set (the repository's R stage sets them)")
  tables <- load_table(table_file)
  expect_true(all(lengths(tables$KVSM1N) == 13))
  expect_true(all(lengths(tables$KVSM2N) == 17))
  expect_true(all(lengths(c(tables$KVST1, tables$KVPO1)) == 15))
  expect_true(all(lengths(c(tables$KVST2, tables$KVPO2)) == 19))
  lines <- readLines(results_file)
  expected <- setNames(lines, vapply(strsplit(lines, " "), function(w) paste(w[1:2],
                                                                              collapse = " "), ""))
  compared <- 0
  for (entry in c("KVSM1N", "KVSM2N", "KVST1", "KVST2", "KVPO1", "KVPO2")) {
    for (index in seq_along(tables[[entry]])) {
      case <- tables[[entry]][[index]]
      line <- if (startsWith(entry, "KVSM")) batch_line(entry, index - 1, case) else
        stat_line(entry, index - 1, case)
      expect_identical(line, expected[[sprintf("%s %d", entry, index - 1)]],
                       label = paste(entry, case[[1]]))
      compared <- compared + 1
    }
  }
  expect_gte(compared, 80)
})
