# Classed conditions: every failure that the package raises inherits from "kervel_error".
#
#   kervel_argument_error   an argument that the package cannot pass to the library (a wrong
#                           type, length or shape, a missing standard table, ...), with the
#                           subclasses kervel_not_finite (an infinite value, a factor that is
#                           not a finite number), kervel_no_observation (every observation
#                           missing) and kervel_label_error (duplicate or disagreeing labels)
#   kervel_status_error     a nonzero status of the library, with the fields status (the code)
#                           and library_message (the library's whole message text), and a
#                           subclass per status (see .status_classes)

kervel_condition <- function(message, class, call = NULL, ...) {
  structure(class = c(class, "kervel_error", "error", "condition"),
            list(message = message, call = call, ...))
}

# Raises a kervel_argument_error naming the argument, of the subclasses given first (with their
# fields in ...).
argument_error <- function(argument, message, call = NULL, class = NULL, ...) {
  stop(kervel_condition(message, c(class, "kervel_argument_error"), call = call,
                        argument = argument, ...))
}

# The status of success.
.kv_ok <- .kv_abi$status[["KV_OK"]]

# The name in kervel.h (KV_...) of a status code, or "" for a code that the header does not name.
status_name <- function(status) {
  at <- match(status, .kv_abi$status)
  if (is.na(at)) "" else names(.kv_abi$status)[at]
}

# The subclass of each status of the graduation and statistics entry points, by the status's
# name in kervel.h; every KV_NO_MEMORY_ status is a kervel_no_memory.
.status_classes <- c(
  KV_TOO_FEW_ELEMENTS = "kervel_too_few_values", KV_BAD_ORDER = "kervel_bad_order",
  KV_NEGATIVE_WEIGHT = "kervel_negative_weight", KV_FACTOR_NOT_POSITIVE = "kervel_bad_factor",
  KV_BAD_L = "kervel_bad_l", KV_NEGATIVE_STDWT = "kervel_negative_standard_weight",
  KV_NOT_POSITIVE_DEFINITE = "kervel_not_positive_definite",
  KV_BAD_CRITERION = "kervel_bad_criterion", KV_NEGATIVE_DISPERSION = "kervel_negative_dispersion",
  KV_TOO_FEW_OBSERVATIONS = "kervel_too_few_observations", KV_BAD_RANGE = "kervel_bad_range",
  KV_NEGATIVE_DEATHS = "kervel_negative_deaths", KV_NOT_CONVERGED = "kervel_not_converged",
  KV_NOT_FINITE = "kervel_not_finite", KV_NO_DEATHS = "kervel_no_deaths",
  KV_TOO_FEW_ROWS = "kervel_too_few_rows", KV_TOO_FEW_COLUMNS = "kervel_too_few_columns",
  KV_BAD_LEVEL = "kervel_bad_level", KV_BAD_FAMILY = "kervel_bad_family",
  KV_ILL_CONDITIONED = "kervel_ill_conditioned", KV_NO_DISPERSION = "kervel_no_dispersion")

# Further classes of a status: too few deaths was a failure to converge before the library
# refused such data outright, and keeps that class for the handlers written for it.
.status_also <- c(KV_NO_DEATHS = "kervel_not_converged")

# Raises the condition of a nonzero graduation status: the library's status line, with a
# short explanation in the caller's terms when there is one.
status_error <- function(status, library_message, entry, hint = "", call = NULL) {
  first <- sub("\r?\n.*$", "", library_message)
  first <- trimws(sub("\r$", "", first))
  if (!nzchar(first)) first <- sprintf("rc=%d.", status)
  text <- if (nzchar(hint)) sprintf("%s: %s (%s)", entry, first, hint)
          else sprintf("%s: %s", entry, first)
  name <- status_name(status)
  class <- if (startsWith(name, "KV_NO_MEMORY_")) "kervel_no_memory" else .status_classes[name]
  if (is.na(class)) class <- "kervel_unknown_status"
  also <- .status_also[name]
  if (!is.na(also)) class <- c(class, also)
  stop(kervel_condition(text, c(unname(class), "kervel_status_error"), call = call,
                        status = as.integer(status), library_message = library_message,
                        entry = entry))
}

# The failures of the dense solver, by their names in kervel.h: class and text.
.solver_failures <- list(
  KV_SOLVEQ_SINGULAR = c("kervel_singular", "the matrix has a %s with no nonzero entry"),
  KV_SOLVEQ_BAD_TRANS = c("kervel_bad_transposition",
                          "the transposition flag is neither 0 nor 1"),
  KV_SOLVEQ_NO_MEMORY_PIVOTS = c("kervel_no_memory", "storage for the pivot list exhausted"),
  KV_SOLVEQ_NO_MEMORY_WORK = c("kervel_no_memory",
                               "storage for the work copy of the matrix exhausted"),
  KV_SOLVEQ_NO_MEMORY_COPY = c("kervel_no_memory", paste("storage for the transposed copy or the",
                                                          "row scale factors exhausted")))

# Raises the failure of the dense solver: code its result, name the name of that result in
# kervel.h (NULL when the header names none).
solver_error <- function(code, name, transpose, call = NULL) {
  status <- as.integer(code)
  failure <- if (is.null(name)) NULL else .solver_failures[[name]]
  if (is.null(failure)) failure <- c("kervel_unknown_status", "unknown failure code")
  text <- failure[2]
  if (identical(name, "KV_SOLVEQ_SINGULAR")) {
    text <- sprintf(text, if (transpose) "column" else "row")
  }
  stop(kervel_condition(sprintf("SolvEq returned %d: %s", status, text),
                        c(failure[1], "kervel_status_error"), call = call,
                        status = status, library_message = "", entry = "SolvEq"))
}
