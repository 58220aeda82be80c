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

# The subclass of each status of the graduation and statistics entry points.
.status_classes <- c(
  "11" = "kervel_too_few_values", "12" = "kervel_bad_order",
  "13" = "kervel_negative_weight", "14" = "kervel_bad_factor", "15" = "kervel_bad_l",
  "16" = "kervel_negative_standard_weight", "-2" = "kervel_no_memory",
  "-3" = "kervel_no_memory", "-4" = "kervel_no_memory", "-5" = "kervel_no_memory",
  "-11" = "kervel_no_memory", "-12" = "kervel_no_memory", "-31" = "kervel_no_memory",
  "-21" = "kervel_not_positive_definite", "17" = "kervel_bad_criterion",
  "18" = "kervel_negative_dispersion", "19" = "kervel_too_few_observations",
  "20" = "kervel_bad_range", "21" = "kervel_negative_deaths", "-22" = "kervel_not_converged",
  "-41" = "kervel_no_memory", "-42" = "kervel_no_memory", "-43" = "kervel_no_memory",
  "-44" = "kervel_no_memory", "-45" = "kervel_no_memory", "22" = "kervel_not_finite",
  "23" = "kervel_no_deaths", "24" = "kervel_too_few_rows", "25" = "kervel_too_few_columns",
  "26" = "kervel_bad_level", "27" = "kervel_bad_family", "-23" = "kervel_ill_conditioned",
  "-24" = "kervel_no_dispersion")

# Further classes of a status: too few deaths (23) was a failure to converge (-22) before the
# library refused such data outright, and keeps that class for the handlers written for it.
.status_also <- c("23" = "kervel_not_converged")

# Raises the condition of a nonzero graduation status: the library's status line, with a
# short explanation in the caller's terms when there is one.
status_error <- function(status, library_message, entry, hint = "", call = NULL) {
  first <- sub("\r?\n.*$", "", library_message)
  first <- trimws(sub("\r$", "", first))
  if (!nzchar(first)) first <- sprintf("rc=%d.", status)
  text <- if (nzchar(hint)) sprintf("%s: %s (%s)", entry, first, hint)
          else sprintf("%s: %s", entry, first)
  class <- .status_classes[as.character(status)]
  if (is.na(class)) class <- "kervel_unknown_status"
  also <- .status_also[as.character(status)]
  if (!is.na(also)) class <- c(class, also)
  stop(kervel_condition(text, c(unname(class), "kervel_status_error"), call = call,
                        status = as.integer(status), library_message = library_message,
                        entry = entry))
}

# The failure codes of the dense solver and their texts.
.solver_failures <- list(
  "-1" = c("kervel_singular", "the matrix has a %s with no nonzero entry"),
  "-9" = c("kervel_bad_transposition", "the transposition flag is neither 0 nor 1"),
  "-11" = c("kervel_no_memory", "storage for the pivot list exhausted"),
  "-12" = c("kervel_no_memory", "storage for the work copy of the matrix exhausted"),
  "-13" = c("kervel_no_memory",
            "storage for the transposed copy or the row scale factors exhausted"))

solver_error <- function(code, transpose, call = NULL) {
  status <- as.integer(code)
  failure <- .solver_failures[[as.character(status)]]
  if (is.null(failure)) failure <- c("kervel_unknown_status", "unknown failure code")
  text <- failure[2]
  if (status == -1L) text <- sprintf(text, if (transpose) "column" else "row")
  stop(kervel_condition(sprintf("SolvEq returned %d: %s", status, text),
                        c(failure[1], "kervel_status_error"), call = call,
                        status = status, library_message = "", entry = "SolvEq"))
}
