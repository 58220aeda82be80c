# solve_dense(): the library's dense solver.

solve_dense <- function(a, b, transpose = FALSE) {
  call <- match.call()
  if (is.data.frame(a)) a <- as.matrix(a)
  if (!is.matrix(a) || !is.numeric(a) || nrow(a) != ncol(a)) {
    argument_error("a", sprintf("a must be a square numeric matrix, not %s",
                                if (is.matrix(a)) paste(dim(a), collapse = " x ")
                                else class(a)[1]), call)
  }
  n <- nrow(a)
  if (!is.numeric(b) || (is.matrix(b) && nrow(b) != n) || (!is.matrix(b) && length(b) != n)) {
    argument_error("b", sprintf("b must be numeric with %d values (or rows), like a", n), call)
  }
  if (!is.logical(transpose) || length(transpose) != 1L || is.na(transpose)) {
    argument_error("transpose", "transpose must be TRUE or FALSE", call)
  }
  rhs <- matrix(as.double(b), n)
  storage.mode(a) <- "double"
  out <- .Call(C_kv_solveq, a, rhs, if (transpose) 1L else 0L)
  if (out$code < 0) solver_error(out$code, out$failure, transpose, call)
  x <- out$x
  if (is.matrix(b)) {
    dimnames(x) <- list(if (transpose) rownames(a) else colnames(a), colnames(b))
  } else {
    x <- as.vector(x)
    names(x) <- if (transpose) rownames(a) else colnames(a)
  }
  structure(list(x = x, residual = out$residual, transpose = transpose), class = "kervel_solution")
}

print.kervel_solution <- function(x, ...) {
  cat(sprintf("Solution of %s x = b (largest residual %s):\n",
              if (x$transpose) "t(a)" else "a", format(x$residual)))
  print(x$x, ...)
  invisible(x)
}
