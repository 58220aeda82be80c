"""graduate, graduate2d and solve: numpy front ends of the three entry points."""

import math
import operator
import os
import sys
import threading
import warnings
from dataclasses import dataclass, field, fields
from typing import NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _criteria, _lib, _missing
from ._calls import kvsm1, kvsm2
from ._errors import solver_error
from ._results import GCVChoice

_INT32_MAX = 2**31 - 1


class _Deferred:
    """The standard errors and statistics of a graduation, computed when first asked for.

    compute() returns (se, statistics); it runs once, under a lock (the library call releases
    the interpreter's lock, so two threads may ask at the same time), and its pair is kept. When
    it raises, nothing is kept and the next request calls it again."""

    __slots__ = ("compute", "lock", "pair")

    def __init__(self, compute):
        self.compute = compute
        self.lock = threading.Lock()
        self.pair = None

    def get(self):
        with self.lock:
            if self.pair is None:
                self.pair = self.compute()
                self.compute = None  # the inputs it holds are no longer needed
            return self.pair


class _OnRequest:
    """A field of Graduation (se or statistics) that may hold a _Deferred until it is read.

    Reading it computes the pair once and stores both fields in the instance. Its default, for
    the dataclass, is None."""

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, obj, owner=None):
        if obj is None:
            return None
        value = obj.__dict__[self.name]
        if type(value) is _Deferred:
            se, st = value.get()
            obj.__dict__["se"], obj.__dict__["statistics"] = se, st
            value = se if self.name == "se" else st
        return value

    def __set__(self, obj, value):
        obj.__dict__[self.name] = value


@dataclass(frozen=True)
class Graduation:
    """The result of graduate or graduate2d.

    values: the graduated values (a new float64 array of the input's shape);
    h: the smoothing factor used (a pair (h, v) in two dimensions);
    criterion: the value of the criterion as the library reports it (stat[0]);
    fit: the weighted fit to the observations, sum w*(grad - raw)^2 (stat[1]);
    smoothness: the sum of squared differences, not times h; along the rows in 2-D (stat[2]);
    vertical_smoothness: the same down the columns in 2-D, 0 in 1-D (stat[3]);
    standard_fit: the weighted fit to the standard table, 0 when l = 0 (stat[4]);
    gcv: how h was chosen when h="gcv", else None;
    se: the standard errors of the values (sqrt(dispersion * diag A^-1)), or None with l != 0;
    statistics: the exact statistics (edf, criteria, log-determinants: kervel.Statistics), or
      None with l != 0.
    limits(level=0.95) gives the pointwise limits values -/+ z se at that level.

    At a given h (no criterion, no extension) se and statistics are computed when one of them
    is first read, by a second library call on the same observations, and then kept: a caller
    that needs only the values pays for one call. Both are None when no more observations have
    a positive weight than the penalty's null space holds.
    """

    values: np.ndarray
    h: Union[float, Tuple[float, float]]
    criterion: float
    fit: float
    smoothness: float
    vertical_smoothness: float
    standard_fit: float
    gcv: Optional[GCVChoice] = field(default=None)
    se: Optional[np.ndarray] = _OnRequest()
    statistics: Optional[_criteria.Statistics] = _OnRequest()

    def limits(self, level=0.95):
        """The pointwise limits (lower, upper) = values -/+ z se at the two-sided level, z the
        normal quantile of 0.5 + level/2, from the library's KVLIM (the same doubles as every
        other front end): float64 arrays of the values' shape, or None without standard
        errors."""
        se = self.se
        if se is None:
            return None
        _, lower, upper = _criteria.limits("gauss", np.asarray(self.values, dtype=np.float64),
                                           se, level)
        return lower, upper

    @property
    def stat(self):
        """The library's five statistics as one array."""
        return np.array([self.criterion, self.fit, self.smoothness, self.vertical_smoothness,
                         self.standard_fit])

    def __getstate__(self):
        # Pickled and copied with se and statistics computed: the pending call is not state.
        return {f.name: getattr(self, f.name) for f in fields(self)}

    def _with_values(self, values):
        """The same result with other values (the pandas objects of the same numbers), se and
        statistics still computed on request, once for both."""
        copy = object.__new__(type(self))
        copy.__dict__.update(self.__dict__)
        copy.__dict__["values"] = values
        return copy


class Solution(NamedTuple):
    """The result of solve: the solution x and the largest absolute residual of a x = b."""

    x: np.ndarray
    residual: float


def as_array(name, value):
    """value as a contiguous float64 array (converted once), or a ValueError naming it."""
    try:
        return np.ascontiguousarray(value, dtype=np.float64)
    except (TypeError, ValueError) as exc:
        raise ValueError("%s cannot be read as an array of numbers: %s" % (name, exc)) from None


def _weights(weights, raw):
    """The weights as an array, ones of the values' shape when none are given."""
    if weights is None:
        ones = np.empty(raw.shape)
        ones.fill(1.0)
        return ones
    return as_array("weights", weights)


def _int32(name, value):
    if type(value) is int and -_INT32_MAX - 1 <= value <= _INT32_MAX:
        return value
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %r" % (name, value)) from None
    if not -_INT32_MAX - 1 <= number <= _INT32_MAX:
        raise ValueError("%s = %d does not fit in a 32-bit integer" % (name, number))
    return number


def _real(name, value):
    if type(value) is float:
        return value
    if isinstance(value, (str, bytes)):
        raise TypeError("%s must be a number, not %r" % (name, value))
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError("%s must be a number, not %r" % (name, value)) from None


def _same_shape(name, array, ref_name, ref):
    if array.shape != ref.shape:
        raise ValueError("%s has shape %s but %s has shape %s"
                         % (name, array.shape, ref_name, ref.shape))


def _standard(l, standard, standard_weights, ref_name, ref):
    """The standard table and its weights as arrays when l != 0 (NaN counts as nonzero)."""
    if l == 0:
        if standard is not None or standard_weights is not None:
            raise ValueError("standard and standard_weights are used only when l is not 0; "
                             "l = %r, so they would be ignored" % l)
        return None, None
    if standard is None or standard_weights is None:
        missing = " and ".join(n for n, v in (("standard", standard),
                                              ("standard_weights", standard_weights)) if v is None)
        raise ValueError("l = %r is not 0, so %s must be given" % (l, missing))
    std = as_array("standard", standard)
    stdwt = as_array("standard_weights", standard_weights)
    _same_shape("standard", std, ref_name, ref)
    _same_shape("standard_weights", stdwt, ref_name, ref)
    return std, stdwt


def _result(grad, stat, h, gcv=None, se=None, statistics=None):
    """The Graduation of the values grad and the five statistics stat (an array or floats).

    Made without the dataclass's __init__, whose frozen assignments cost as much as the rest of
    a small call: every field goes straight into the instance's __dict__, where __init__ would
    put it (se and statistics included, which _OnRequest reads from there)."""
    c, f, s, v, sf = stat.tolist() if isinstance(stat, np.ndarray) else map(float, stat)
    result = object.__new__(Graduation)
    result.__dict__.update(values=grad, h=h, criterion=c, fit=f, smoothness=s,
                           vertical_smoothness=v, standard_fit=sf, gcv=gcv, se=se,
                           statistics=statistics)
    return result


def _outside_level():
    """The stack level of the nearest caller outside the package, for warnings."""
    here = os.path.dirname(os.path.abspath(__file__))
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(os.path.abspath(
            frame.f_code.co_filename)) == here:
        frame, level = frame.f_back, level + 1
    return level


def _warn_boundary(st):
    if st.at_boundary:
        warnings.warn("h=%r: the minimum of the criterion lies at the edge of the searched "
                      "range %s; the data favour an extreme factor"
                      % (st.criterion, st.search_range), RuntimeWarning,
                      stacklevel=_outside_level())


def _is_criterion(h):
    """True when h names a criterion by which to choose the factors (ValueError for a string
    that names none)."""
    return _criteria.criterion_code(h) is not None


def _gcv_choice(st):
    """The GCVChoice of a choice made by GCV, from its statistics (the trace is exact)."""
    return GCVChoice(score=st.gcv, edf=st.edf, trace="exact", n=st.n,
                     evaluations=st.evaluations, at_boundary=st.at_boundary,
                     search_range=st.search_range)


def _with_statistics(raw, weight, orders, factors, rates, dispersion, minimum):
    """(values, se, Statistics) at given factors with l = 0, or (None, None, None) when there
    are no more observations of positive weight than the penalty's null space holds."""
    if np.count_nonzero(weight > 0) <= minimum:
        return None, None, None
    return _criteria.call("gauss", orders, 0, factors, rates, raw, weight, dispersion)


def _kept(array, made):
    """array itself when the package made it (made true), else a copy: the caller may change
    its own array before the deferred statistics read it."""
    return array if made else array.copy()


def _deferred_statistics(raw, weight, orders, factors, rates, dispersion, minimum):
    """The _Deferred (se, statistics) of a graduation at given factors with l = 0, on copies of
    the observations where they may be the caller's. A negative dispersion, which only the
    statistics call refuses, is computed (and so raised) at once, as for any other argument."""

    def compute():
        _, se, st = _with_statistics(raw, weight, orders, factors, rates, dispersion, minimum)
        return se, st

    later = _Deferred(compute)
    if dispersion < 0:
        later.get()
    return later


def graduate(values, weights=None, *, order=2, h, rate=0.0, l=0.0, standard=None,
             standard_weights=None, dispersion=0.0, extend=(0, 0), search_range=None):
    """Whittaker-Henderson graduation of a vector.

    Minimises (1 - l)*sum w*(g - values)^2 + h*sum (D g)^2 + l*sum sw*(g - standard)^2, D the
    differences of the given order (1 to 4) modified by rate. weights default to ones; a NaN
    value or weight is a missing observation (weight 0), whose graduated value fills the gap.
    h is a positive number, or one of "reml", "gcv", "aic", "bic" to choose it as the minimiser
    of that criterion (only with l = 0; search_range = (low, high) bounds it). With l = 0 the
    result carries the standard errors (se) and the exact statistics, at a given h computed
    when first read; dispersion is the variance factor of the observations (Var = dispersion /
    weight), 0 to estimate it.
    extend = (before, after) adds that many positions without observation at each end: the
    values (and their widening standard errors) then cover the extended range. Returns a
    Graduation.
    """
    raw = as_array("values", values)
    weight = _weights(weights, raw)
    if raw.ndim != 1:
        raise ValueError("values must be one-dimensional, got shape %s" % (raw.shape,))
    _same_shape("weights", weight, "values", raw)
    given = raw, weight
    raw, weight = _missing.observations(raw, weight)
    if raw.shape[0] > _INT32_MAX:
        raise ValueError("%d values are more than a 32-bit count" % raw.shape[0])
    order = _int32("order", order)
    rate = _real("rate", rate)
    l = _real("l", l)
    std, stdwt = _standard(l, standard, standard_weights, "values", raw)
    dispersion = _real("dispersion", dispersion)
    crit = _criteria.criterion_code(h)
    ext = _criteria.extension(extend, 1)
    if crit is not None or _criteria.is_extended(ext):
        _statistics_need_no_standard(l, h)
        h = 0.0 if crit is not None else _real("h", h)
        grad, se, st = _criteria.call("gauss", (order,), crit or 0, (h,), (rate,),
                                      _criteria.pad(raw, ext, 0.0),
                                      _criteria.pad(weight, ext, 0.0), dispersion, search_range,
                                      ext)
        _warn_boundary(st)
        stat = (st.fit + st.h * st.smoothness, st.fit, st.smoothness, 0.0, 0.0)
        return _result(grad, stat, st.h, _gcv_choice(st) if crit == 2 else None, se, st)
    h = _real("h", h)
    grad, stat = kvsm1(order, h, rate, l, raw, weight, stdwt, std)
    later = None
    if l == 0:
        # The standard errors and statistics of the same graduation, when first read; the
        # values and stat stay those of KVSM1, the doubles that a batch of such series gives.
        later = _deferred_statistics(_kept(raw, raw is not given[0]),
                                     _kept(weight, weights is None or weight is not given[1]),
                                     (order,), (h,), (rate,), dispersion, order)
    return _result(grad, stat, h, se=later, statistics=later)


def _statistics_need_no_standard(l, h):
    # The criteria are defined for the fit to the observations alone.
    if l != 0:
        raise ValueError("h=%r and extend are available only for l = 0 (got l = %r)" % (h, l))


def _pair(name, value, convert):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair (horizontal, vertical), not %r" % (name, value)) \
            from None
    return convert(name + "[0]", first), convert(name + "[1]", second)


def graduate2d(table, weights=None, *, orders=(2, 2), h, rates=(0.0, 0.0), l=0.0,
               standard=None, standard_weights=None, dispersion=0.0, extend=((0, 0), (0, 0)),
               search_range=None):
    """Whittaker-Henderson graduation of a table (rows x columns).

    The first of each pair acts along a row (horizontal, across the columns), the second down a
    column (vertical, across the rows). weights default to ones; a NaN value or weight is a
    missing observation (weight 0). h is a pair of positive numbers (h, v), or one of "reml",
    "gcv", "aic", "bic" to choose both (only with l = 0; search_range = ((hlow, hhigh),
    (vlow, vhigh)) bounds them). With l = 0 the result carries the standard errors and the
    exact statistics (dispersion as in graduate; at given factors computed when first read).
    extend = ((rows before, rows after),
    (columns before, columns after)) adds rows and columns without observation. Returns a
    Graduation whose h is the pair used.
    """
    raw = as_array("table", table)
    weight = _weights(weights, raw)
    if raw.ndim != 2:
        raise ValueError("table must be two-dimensional (rows x columns), got shape %s"
                         % (raw.shape,))
    _same_shape("weights", weight, "table", raw)
    given = raw, weight
    raw, weight = _missing.observations(raw, weight)
    if raw.shape[0] > _INT32_MAX or raw.shape[1] > _INT32_MAX \
            or raw.size > _INT32_MAX:
        raise ValueError("a table of shape %s is larger than 32-bit counts allow" % (raw.shape,))
    orders = _pair("orders", orders, _int32)
    rates = _pair("rates", rates, _real)
    l = _real("l", l)
    std, stdwt = _standard(l, standard, standard_weights, "table", raw)
    dispersion = _real("dispersion", dispersion)
    crit = _criteria.criterion_code(h)
    ext = _criteria.extension(extend, 2)
    if crit is not None or _criteria.is_extended(ext):
        _statistics_need_no_standard(l, h)
        factors = (0.0, 0.0) if crit is not None else _pair("h", h, _real)
        grad, se, st = _criteria.call("gauss", orders, crit or 0, factors, rates,
                                      _criteria.pad(raw, ext, 0.0),
                                      _criteria.pad(weight, ext, 0.0), dispersion, search_range,
                                      ext)
        _warn_boundary(st)
        hh, vv = st.h
        stat = (((hh * st.smoothness + st.fit) + vv * st.vertical_smoothness), st.fit,
                st.smoothness, st.vertical_smoothness, 0.0)
        return _result(grad, stat, st.h, _gcv_choice(st) if crit == 2 else None, se, st)
    factors = _pair("h", h, _real)
    grad, stat = kvsm2(orders, factors, rates, l, raw, weight, stdwt, std)
    later = None
    if l == 0:
        later = _deferred_statistics(_kept(raw, raw is not given[0]),
                                     _kept(weight, weights is None or weight is not given[1]),
                                     orders, factors, rates, dispersion, orders[0] * orders[1])
    return _result(grad, stat, factors, se=later, statistics=later)


def solve(a, b, *, transpose=False):
    """Solves a x = b (a^T x = b with transpose=True) for a square matrix a.

    b is a vector of n values or an n x k array of k right-hand sides. Returns Solution(x,
    residual): x of b's shape and the largest absolute residual of the solution (NaN when the
    residual of some equation is NaN). A failure code of the solver is raised as an exception.
    """
    a = as_array("a", a)
    b = as_array("b", b)
    if a.ndim != 2 or a.shape[0] != a.shape[1]:
        raise ValueError("a must be a square matrix, got shape %s" % (a.shape,))
    n = a.shape[0]
    if n > _INT32_MAX:
        raise ValueError("a matrix of order %d is larger than a 32-bit count allows" % n)
    if b.ndim not in (1, 2) or b.shape[0] != n:
        raise ValueError("b has shape %s but a has shape %s: b needs %d rows"
                         % (b.shape, a.shape, n))
    if not isinstance(transpose, (bool, np.bool_)) and transpose not in (0, 1):
        raise ValueError("transpose must be True or False, not %r" % (transpose,))
    trans = 1 if transpose else 0
    columns = b.reshape(n, 1) if b.ndim == 1 else b
    x = np.empty(columns.shape)
    worst = 0.0
    function = _lib.entry("SolvEq")
    p = _lib.pointer
    for k in range(columns.shape[1]):
        rhs = np.ascontiguousarray(columns[:, k])
        out = np.empty(n)
        result = function(n, p(a), p(rhs), p(out), trans)
        if result < 0:
            raise solver_error(result, transpose)
        x[:, k] = out
        # A NaN residual is passed on as the library returned it.
        if not math.isnan(worst) and (math.isnan(result) or result > worst):
            worst = result
    return Solution(x.reshape(b.shape), worst)
