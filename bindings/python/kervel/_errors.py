"""Exceptions carrying the library's status codes and message texts."""

import numpy as np


class KervelError(Exception):
    """A failure reported by the Kervel library.

    ``status`` is the library's code (an int for the graduation entry points, a negative float
    turned into an int for the dense solver) and ``library_message`` the full message text that
    the library wrote, declaration lines included ("" where the entry point writes none).
    """

    def __init__(self, text, status=None, library_message=""):
        super().__init__(text)
        self.status = status
        self.library_message = library_message


class KervelArgumentError(KervelError, ValueError):
    """The library rejected an argument (graduation and statistics statuses 11 to 27, solver
    code -9)."""


class NonFiniteInputError(KervelArgumentError):
    """Status 22 of the statistics and of the limits: an observation, weight, death, exposure,
    factor, rate or dispersion (or a value or standard error handed to the limits) is infinite
    or NaN where a number is needed."""


class KervelMemoryError(KervelError, MemoryError):
    """The library could not obtain its working storage."""


class NotPositiveDefiniteError(KervelError, np.linalg.LinAlgError):
    """Graduation status -21: the penalised system is not positive definite (often a NaN)."""


class EstimationError(KervelError, ArithmeticError):
    """The statistics entry points could not give a result they can vouch for at the factors
    (statuses -22 to -24): the fit did not converge, lost its precision or left nothing to
    estimate the dispersion from."""


class NotConvergedError(EstimationError):
    """Status -22 of the Poisson graduation: the Newton iterations did not converge (for example
    deaths far too few for the exposures, so the rate runs off to zero)."""


class IllConditionedError(EstimationError):
    """Status -23: the system lost its precision at the factors (a factor so large or so small
    against the weights that the band factor's pivots collapse); choose the factors in a
    narrower range."""


class NoDispersionError(EstimationError):
    """Status -24: the dispersion is to be estimated but the fit leaves no residual (the factors
    are so small that the graduation interpolates); give the dispersion or a larger factor."""


class NoDeathsError(KervelArgumentError, NotConvergedError):
    """Status 23 of the Poisson graduation: deaths at too few exposed positions (fewer than the
    order; in a table in fewer rows or columns than the orders) for the rates to be estimated.
    Also a NotConvergedError, which such data gave before the library refused them outright."""


class SingularMatrixError(KervelError, np.linalg.LinAlgError):
    """Solver code -1: the matrix has a row (a column, transposed) without a nonzero entry."""


_ARGUMENT_STATUSES = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27}
_ESTIMATION_CLASSES = {-22: NotConvergedError, -23: IllConditionedError, -24: NoDispersionError}
_MEMORY_STATUSES = {-2, -3, -4, -5, -11, -12, -31, -41, -42, -43, -44, -45}


def graduation_error(status, message, hint=""):
    """The exception for a nonzero graduation status and the library's message text."""
    first = message.split("\r\n", 1)[0].strip() or "rc=%d." % status
    text = first + (" (" + hint + ")" if hint else "")
    if status == 22:
        cls = NonFiniteInputError
    elif status == 23:
        cls = NoDeathsError
    elif status in _ARGUMENT_STATUSES:
        cls = KervelArgumentError
    elif status in _MEMORY_STATUSES:
        cls = KervelMemoryError
    elif status == -21:
        cls = NotPositiveDefiniteError
    elif status in _ESTIMATION_CLASSES:
        cls = _ESTIMATION_CLASSES[status]
    else:
        cls = KervelError
    return cls(text, status, message)


_SOLVER_TEXTS = {
    -1: (SingularMatrixError, "the matrix has a %s with no nonzero entry"),
    -9: (KervelArgumentError, "the transposition flag is neither 0 nor 1"),
    -11: (KervelMemoryError, "storage for the pivot list exhausted"),
    -12: (KervelMemoryError, "storage for the work copy of the matrix exhausted"),
    -13: (KervelMemoryError, "storage for the transposed copy or the row scale factors exhausted"),
}


def solver_error(code, transpose):
    """The exception for a negative result of the dense solver."""
    status = int(code)
    cls, text = _SOLVER_TEXTS.get(status, (KervelError, "unknown failure code"))
    if status == -1:
        text = text % ("column" if transpose else "row")
    return cls("SolvEq returned %d: %s" % (status, text), status, "")
