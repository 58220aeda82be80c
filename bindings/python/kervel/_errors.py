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
    """The library rejected an argument (graduation statuses 11 to 21, solver code -9)."""


class KervelMemoryError(KervelError, MemoryError):
    """The library could not obtain its working storage."""


class NotPositiveDefiniteError(KervelError, np.linalg.LinAlgError):
    """Graduation status -21: the penalised system is not positive definite (often a NaN)."""


class NotConvergedError(KervelError, ArithmeticError):
    """Status -22 of the Poisson graduation: the Newton iterations did not converge (for example
    no deaths at all, so the rate runs off to zero)."""


class SingularMatrixError(KervelError, np.linalg.LinAlgError):
    """Solver code -1: the matrix has a row (a column, transposed) without a nonzero entry."""


_ARGUMENT_STATUSES = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}
_MEMORY_STATUSES = {-2, -3, -4, -5, -11, -12, -31, -41, -42, -43, -44, -45}


def graduation_error(status, message, hint=""):
    """The exception for a nonzero graduation status and the library's message text."""
    first = message.split("\r\n", 1)[0].strip() or "rc=%d." % status
    text = first + (" (" + hint + ")" if hint else "")
    if status in _ARGUMENT_STATUSES:
        cls = KervelArgumentError
    elif status in _MEMORY_STATUSES:
        cls = KervelMemoryError
    elif status == -21:
        cls = NotPositiveDefiniteError
    elif status == -22:
        cls = NotConvergedError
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
