"""Exact statistics of the graduation through the library's statistics entry points.

KVST1 and KVST2 (the Gaussian model of the observations) and KVPO1 and KVPO2 (the Poisson model
of deaths and exposures) give, at given factors or at the factors that minimise a criterion,
the graduated values, their standard errors and the statistics: log det A, the diagonal of
A^-1 (by selected inversion of the band factor), the effective degrees of freedom tr(A^-1 W)
exactly at every size, REML, GCV, AIC and BIC. The formulas are in docs/statistics.md. KVLIM
turns the graduated values and their standard errors into the values shown and their pointwise
limits, in the library's own arithmetic, so that every front end shows the same doubles.
"""

import ctypes
import math
from dataclasses import dataclass
from typing import Optional, Tuple, Union

import numpy as np

from . import _abi, _lib
from ._errors import graduation_error
from ._results import shown_repr

# The criteria the library minimises, by their codes.
CRITERIA = {"reml": _abi.KV_CRIT_REML, "gcv": _abi.KV_CRIT_GCV, "aic": _abi.KV_CRIT_AIC,
            "bic": _abi.KV_CRIT_BIC}
_NAMES = {code: name for name, code in CRITERIA.items()}
# The bits of stat[KV_STAT_AT_BOUND].
FLAGS = ((1, "h low"), (2, "h high"), (4, "v low"), (8, "v high"))
_MSG = ctypes.c_char * _abi.KVSTT_MSG_SIZE  # the plain entry points' or the T ones'
_STAT = ctypes.c_double * _abi.KV_STAT_SIZE


@dataclass(frozen=True, repr=False)
class Statistics:
    """The statistics of a graduation, exact, as the library computes them.

    criterion: the criterion that chose the factors ("reml", "gcv", "aic", "bic"), or None when
      they were given; reml, gcv, aic, bic: each criterion at the factors used; edf: the
      effective degrees of freedom tr(A^-1 W); fit: the weighted residual sum of squares
      (Poisson: the deviance); smoothness, vertical_smoothness: the sums of squared differences
      of the graduated values (not times the factors); log_det_a: log det A;
      log_det_penalty: the pseudo-log-determinant of h Ph (+ v Pv); dispersion: the dispersion of
      the standard errors (estimated, given, or 1 for Poisson); n: observations (positive weight
      or exposure); h: the factor (a pair in two dimensions); at_bound: which factors lie at a
      bound of the search ("h low", "h high", "v low", "v high"); evaluations: graduations made;
      iterations: Newton steps of the Poisson fit; search_range: ((low, high), ...) searched;
      diag_inverse: the diagonal of A^-1, of the values' shape.
    """

    criterion: Optional[str]
    reml: float
    gcv: float
    aic: float
    bic: float
    edf: float
    fit: float
    smoothness: float
    vertical_smoothness: float
    log_det_a: float
    log_det_penalty: float
    dispersion: float
    n: int
    h: Union[float, Tuple[float, float]]
    at_bound: Tuple[str, ...]
    evaluations: int
    iterations: int
    search_range: tuple
    diag_inverse: np.ndarray

    @property
    def at_boundary(self):
        """True when some factor lies at a bound of the searched range."""
        return bool(self.at_bound)

    def score(self):
        """The value of the criterion that chose the factors (None when they were given)."""
        return None if self.criterion is None else getattr(self, self.criterion)

    def __repr__(self):
        return shown_repr(self)


def criterion_code(h):
    """The library's code of h when it names a criterion, None when h is a factor."""
    if not isinstance(h, str):
        return None
    code = CRITERIA.get(h.strip().lower())
    if code is None:
        raise ValueError("h must be a positive number or one of %s, not %r"
                         % (", ".join("'%s'" % k for k in CRITERIA), h))
    return code


def _range(search_range, dims):
    if search_range is None:
        return None
    flat = np.ascontiguousarray(np.asarray(search_range, dtype=np.float64).ravel())
    if flat.size != 2 * dims:
        raise ValueError("search_range must be (low, high)%s, not %r"
                         % ("" if dims == 1 else " for each factor", search_range))
    return flat


def call(family, orders, crit, factors, rates, y, wt, dispersion=0.0, search_range=None,
         extend=None):
    """One call of KVST1/KVST2 (family "gauss") or KVPO1/KVPO2 ("poisson") on prepared arrays
    (one dimension: orders, factors and rates of length 1), padded by extend (as extension
    returns it) when given. Returns (values, se, Statistics), or raises the status with the
    library's message."""
    grad = np.empty(y.shape)
    se = np.empty(y.shape)
    dinv = np.empty(y.shape)
    stat = _STAT()
    status, h, v = _call_into(family, orders, crit, factors, rates, y, wt, dispersion,
                              _range(search_range, y.ndim), grad, se, dinv, stat, None)
    if status != 0:
        msg = _MSG()
        status, h, v = _call_into(family, orders, crit, factors, rates, y, wt, dispersion,
                                  _range(search_range, y.ndim), grad, se, dinv, stat, msg)
        if status != 0:
            facts = _facts(status, family, orders, crit, factors, rates, dispersion, y, wt,
                           extend)
            raise graduation_error(status, msg.value.decode("latin-1"), facts)
    return grad, se, statistics(stat, crit, h if y.ndim == 1 else (h, v), dinv)


def _call_into(family, orders, crit, factors, rates, y, wt, dispersion, rng, grad, se, dinv,
               stat, msg):
    """The statistics entry point of the family and y's dimensions, writing into grad, se, dinv
    and stat (and msg on failure, when given): (status, h, v), the factors used."""
    p = _lib.pointer
    h = ctypes.c_double(factors[0] if crit == 0 else 0.0)
    v = ctypes.c_double(factors[1] if crit == 0 and y.ndim == 2 else 0.0)
    arrays = (p(rng), p(y), p(wt), p(grad), p(se), p(dinv), stat, msg)
    byref = ctypes.byref
    if family == "gauss":
        if y.ndim == 1:
            status = _lib.entry("KVST1")(y.size, orders[0], crit, byref(h), rates[0],
                                         dispersion, *arrays)
        else:
            threads = _lib.table_threads(y.shape[0], y.shape[1])
            shared = (y.shape[0], y.shape[1], orders[0], orders[1], crit, byref(h), byref(v),
                      rates[0], rates[1], dispersion, *arrays)
            status = (_lib.entry("KVST2T")(*shared, threads) if threads > 1
                      else _lib.entry("KVST2")(*shared))
    else:
        if y.ndim == 1:
            status = _lib.entry("KVPO1")(y.size, orders[0], crit, byref(h), rates[0], *arrays)
        else:
            threads = _lib.table_threads(y.shape[0], y.shape[1])
            shared = (y.shape[0], y.shape[1], orders[0], orders[1], crit, byref(h), byref(v),
                      rates[0], rates[1], *arrays)
            status = (_lib.entry("KVPO2T")(*shared, threads) if threads > 1
                      else _lib.entry("KVPO2")(*shared))
    return status, h.value, v.value


def statistics(stat, crit, h, dinv):
    """The Statistics of a call's statistics vector stat (KV_STAT_SIZE numbers), its criterion
    code crit (0: the factors were given), the factors h used (a pair in two dimensions) and
    the diagonal dinv of A^-1."""
    stat = stat[:] if not isinstance(stat, np.ndarray) else stat.tolist()
    flags = int(stat[_abi.KV_STAT_AT_BOUND])
    pair = isinstance(h, tuple)
    low_high = [(stat[_abi.KV_STAT_H_LOW], stat[_abi.KV_STAT_H_HIGH])]
    if pair:
        low_high.append((stat[_abi.KV_STAT_V_LOW], stat[_abi.KV_STAT_V_HIGH]))
    # Made without the dataclass's __init__, whose frozen assignments cost more than the rest:
    # every field goes into the instance's __dict__, where __init__ would put it.
    result = object.__new__(Statistics)
    result.__dict__.update({
        "criterion": _NAMES.get(crit), "reml": stat[_abi.KV_STAT_REML],
        "gcv": stat[_abi.KV_STAT_GCV], "aic": stat[_abi.KV_STAT_AIC],
        "bic": stat[_abi.KV_STAT_BIC], "edf": stat[_abi.KV_STAT_EDF],
        "fit": stat[_abi.KV_STAT_FIT], "smoothness": stat[_abi.KV_STAT_SMOOTH_H],
        "vertical_smoothness": stat[_abi.KV_STAT_SMOOTH_V],
        "log_det_a": stat[_abi.KV_STAT_LOGDET_A],
        "log_det_penalty": stat[_abi.KV_STAT_LOGDET_PEN],
        "dispersion": stat[_abi.KV_STAT_DISPERSION],
        "n": int(stat[_abi.KV_STAT_OBSERVATIONS]),
        "h": (float(h[0]), float(h[1])) if pair else float(h),
        "at_bound": tuple(text for bit, text in FLAGS if flags & bit),
        "evaluations": int(stat[_abi.KV_STAT_EVALUATIONS]),
        "iterations": int(stat[_abi.KV_STAT_ITERATIONS]),
        "search_range": tuple(low_high) if crit != 0 else (), "diag_inverse": dinv})
    return result


def _amount(x):
    """A count or a sum as text, an infinity or NaN included."""
    return "%.15g" % x


def _first(mask):
    """The index (a tuple) of the first true element of mask, or None."""
    where = np.flatnonzero(mask)
    return None if where.size == 0 else np.unravel_index(where[0], mask.shape)


def _place(at, extend):
    """The index at of the padded arrays as the caller's index ("3" or "2, 5")."""
    if extend is None:
        lead = (0,) * len(at)
    elif len(at) == 1:
        lead = (extend[0],)
    else:
        lead = (extend[0][0], extend[1][0])
    return ", ".join(str(int(i) - k) for i, k in zip(at, lead))


def _not_finite(family, crit, factors, rates, dispersion, y, wt, extend):
    """The first input that is infinite or NaN where a number is needed, as "name = value"."""
    values, weights = ("deaths", "exposures") if family == "poisson" else ("values", "weights")
    with np.errstate(invalid="ignore"):
        at = _first(~np.isfinite(wt))
        if at is not None:
            return "%s[%s] = %r" % (weights, _place(at, extend), float(wt[at]))
        at = _first((wt > 0) & ~np.isfinite(y))
        if at is not None:
            return "%s[%s] = %r" % (values, _place(at, extend), float(y[at]))
    named = [("rate", rates)]
    if crit == 0:
        named.insert(0, ("h", factors))
    if family == "gauss":
        named.append(("dispersion", (dispersion,)))
    for name, numbers in named:
        if not all(math.isfinite(x) for x in numbers):
            return "%s = %s" % (name, ", ".join(repr(float(x)) for x in numbers))
    return ""


def _facts(status, family, orders, crit, factors, rates, dispersion, y, wt, extend=None):
    """The facts of a failed call of the statistics entry points in the caller's terms, before
    the status's hint; robust to any values (infinite and NaN ones included)."""
    weights = "exposures" if family == "poisson" else "weights"
    with np.errstate(invalid="ignore"):
        observed = wt > 0
    if status == _abi.KV_TOO_FEW_OBSERVATIONS:
        return "%d positive %s" % (int(np.count_nonzero(observed)), weights)
    if status == _abi.KV_NOT_FINITE:
        return _not_finite(family, crit, factors, rates, dispersion, y, wt, extend)
    if status == _abi.KV_NO_DEATHS:
        with np.errstate(invalid="ignore"):
            dead = observed & (y > 0)
        if y.ndim == 1:
            return ("deaths at %d exposed positions; order %d needs them at %d at least"
                    % (int(np.count_nonzero(dead)), orders[0], orders[0]))
        return ("deaths in %d rows and %d columns; orders (%d, %d) need them in %d rows and %d "
                "columns at least" % (int(np.count_nonzero(dead.any(axis=1))),
                                      int(np.count_nonzero(dead.any(axis=0))), orders[0],
                                      orders[1], orders[1], orders[0]))
    if status == _abi.KV_TOO_FEW_ROWS and y.ndim == 2:
        return ("observations in %d rows, fewer than the vertical order %d"
                % (int(np.count_nonzero(observed.any(axis=1))), orders[1]))
    if status == _abi.KV_TOO_FEW_COLUMNS and y.ndim == 2:
        return ("observations in %d columns, fewer than the horizontal order %d"
                % (int(np.count_nonzero(observed.any(axis=0))), orders[0]))
    if status == _abi.KV_NOT_CONVERGED:
        with np.errstate(invalid="ignore", over="ignore"):
            total = np.nansum(np.where(observed, y, 0.0))
        return "%s deaths in all" % _amount(total)
    if status == _abi.KV_ILL_CONDITIONED:
        if crit == 0:
            return ("h = %s lost the system's precision"
                    % ", ".join("%r" % float(x) for x in factors[:y.ndim]))
        return "no factor of the searched range keeps the system's precision"
    if status == _abi.KV_NO_DISPERSION:
        return "the fit leaves no residual to estimate the dispersion from"
    return ""


# What KVLIM's statuses mean (it writes no message).
_LIMITS_TEXTS = {
    _abi.KV_BAD_COUNT: "the count is negative",
    _abi.KV_NOT_FINITE: "some value or standard error is infinite or NaN, or a standard error "
                        "negative",
    _abi.KV_BAD_LEVEL: "the level is not strictly between 0 and 1",
    _abi.KV_BAD_FAMILY: "the family is neither 0 (Gaussian) nor 1 (Poisson)",
}


def check_level(level):
    """The two-sided level of limits as a float strictly between 0 and 1, or a ValueError."""
    if isinstance(level, (str, bytes)):
        raise TypeError("level must be a number, not %r" % (level,))
    try:
        level = float(level)
    except (TypeError, ValueError):
        raise TypeError("level must be a number, not %r" % (level,)) from None
    if not 0 < level < 1:
        raise ValueError("level must lie strictly between 0 and 1, got %r" % level)
    return level


def limits(family, values, se, level):
    """(value, lower, upper) from KVLIM at the two-sided level: family "gauss" gives values and
    values -/+ z se, "poisson" (values the log-rates) exp(values) and exp(values -/+ z se), z
    the normal quantile of 0.5 + level/2, all in the library's own arithmetic. Arrays of the
    values' shape; a status is raised with a text of its meaning."""
    level = check_level(level)
    grad = np.ascontiguousarray(values, dtype=np.float64)
    err = np.ascontiguousarray(se, dtype=np.float64)
    if grad.shape != err.shape:
        raise ValueError("the values have shape %s but the standard errors %s"
                         % (grad.shape, err.shape))
    value = np.empty(grad.shape)
    lower = np.empty(grad.shape)
    upper = np.empty(grad.shape)
    p = _lib.pointer
    status = _lib.entry("KVLIM")(grad.size, 1 if family == "poisson" else 0, level, p(grad),
                                 p(err), p(value), p(lower), p(upper))
    if status != 0:
        hint = ""
        if status == _abi.KV_NOT_FINITE:
            with np.errstate(invalid="ignore"):
                at = _first(~np.isfinite(grad) | ~np.isfinite(err) | (err < 0))
            if at is not None:
                hint = "value %r, standard error %r at [%s]" % (
                    float(grad[at]), float(err[at]), _place(at, None))
        raise graduation_error(status, "KVLIM returned %d: %s." % (
            status, _LIMITS_TEXTS.get(status, "unknown status")), hint)
    return value, lower, upper


def pad(array, extend, fill):
    """array with extend = (before, after) positions of `fill` added (2-D: per axis), as a
    contiguous array: array itself when it is one and extend adds nothing (the library only
    reads the arrays that it is given)."""
    if array.ndim == 1:
        before, after = extend
        if not (before or after):
            return np.ascontiguousarray(array)
        return np.ascontiguousarray(np.pad(array, (before, after), constant_values=fill))
    (top, bottom), (left, right) = extend
    if not (top or bottom or left or right):
        return np.ascontiguousarray(array)
    return np.ascontiguousarray(np.pad(array, ((top, bottom), (left, right)),
                                       constant_values=fill))


def _counts(pair, name):
    try:
        a, b = pair
        a, b = int(a), int(b)
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair of counts (before, after), not %r"
                         % (name, pair)) from None
    if a < 0 or b < 0:
        raise ValueError("%s must not be negative, got %r" % (name, pair))
    return a, b


def extension(extend, dims):
    """extend as non-negative counts: (before, after), or ((top, bottom), (left, right))."""
    if dims == 1:
        return _counts(extend, "extend")
    try:
        rows, cols = extend
    except (TypeError, ValueError):
        raise ValueError("extend must be ((rows before, after), (columns before, after)), not %r"
                         % (extend,)) from None
    return _counts(rows, "extend[0]"), _counts(cols, "extend[1]")


def is_extended(extend):
    """True when the counts of extension (as extension returns them) add some position."""
    if isinstance(extend[0], tuple):
        return any(extend[0]) or any(extend[1])
    return any(extend)
