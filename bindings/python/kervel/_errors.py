"""Exceptions carrying the library's status codes and message texts."""

import numpy as np

from . import _abi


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


# The statuses by kind, from the header's names: a refused argument (every positive status), the
# storage (KV_NO_MEMORY_...), and the estimates that the statistics cannot vouch for.
_ARGUMENT_STATUSES = frozenset(code for code in _abi.STATUS.values() if code > 0)
_MEMORY_STATUSES = frozenset(code for name, code in _abi.STATUS.items()
                             if name.startswith("KV_NO_MEMORY_"))
_CLASSES = {_abi.KV_NOT_FINITE: NonFiniteInputError, _abi.KV_NO_DEATHS: NoDeathsError,
            _abi.KV_NOT_POSITIVE_DEFINITE: NotPositiveDefiniteError,
            _abi.KV_NOT_CONVERGED: NotConvergedError, _abi.KV_ILL_CONDITIONED: IllConditionedError,
            _abi.KV_NO_DISPERSION: NoDispersionError}


def error_class(status):
    """The exception class of a nonzero status of the graduation, statistics or limits entry
    points."""
    cls = _CLASSES.get(status)
    if cls is not None:
        return cls
    if status in _ARGUMENT_STATUSES:
        return KervelArgumentError
    if status in _MEMORY_STATUSES:
        return KervelMemoryError
    return KervelError


def hint_text(status, facts=""):
    """The parenthesis after a status line: the facts of the call in the caller's terms (the
    position of a negative weight, say), then what to do about the status (_abi.HINTS)."""
    return "; ".join(part for part in (facts, _abi.HINTS.get(status, "")) if part)


def graduation_error(status, message, facts=""):
    """The exception for a nonzero status and the library's message text: its status line,
    then in parentheses the facts and the hint."""
    first = message.split("\r\n", 1)[0].strip() or "rc=%d." % status
    hint = hint_text(status, facts)
    text = first + (" (" + hint + ")" if hint else "")
    return error_class(status)(text, status, message)


_SOLVER_TEXTS = {
    _abi.KV_SOLVEQ_SINGULAR: (SingularMatrixError, "the matrix has a %s with no nonzero entry"),
    _abi.KV_SOLVEQ_BAD_TRANS: (KervelArgumentError,
                               "the transposition flag is neither 0 nor 1"),
    _abi.KV_SOLVEQ_NO_MEMORY_PIVOTS: (KervelMemoryError, "storage for the pivot list exhausted"),
    _abi.KV_SOLVEQ_NO_MEMORY_WORK: (KervelMemoryError,
                                    "storage for the work copy of the matrix exhausted"),
    _abi.KV_SOLVEQ_NO_MEMORY_COPY: (KervelMemoryError, "storage for the transposed copy or the "
                                    "row scale factors exhausted"),
    _abi.KV_SOLVEQ_NULL_ARRAY: (KervelArgumentError, "a matrix or vector was not passed"),
}


def solver_error(code, transpose):
    """The exception for a negative result of the dense solver."""
    status = int(code)
    cls, text = _SOLVER_TEXTS.get(float(status), (KervelError, "unknown failure code"))
    if status == _abi.KV_SOLVEQ_SINGULAR:
        text = text % ("column" if transpose else "row")
    return cls("SolvEq returned %d: %s" % (status, text), status, "")
