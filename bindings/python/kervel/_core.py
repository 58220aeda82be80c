"""graduate, graduate2d and solve: numpy front ends of the entry points, and what their results
(and the Poisson ones) show: limits, predict, summary and plot."""

import ctypes
import functools
import math
import operator
from math import isfinite as _isfinite
import os
import sys
import threading
import warnings
from dataclasses import dataclass, field, fields, replace
from typing import NamedTuple, Optional, Tuple, Union

import numpy as np

from . import _calls, _criteria, _lib, _missing, _results
from ._calls import kvsm1, kvsm1_copied, kvsm2
from ._errors import NonFiniteInputError, solver_error
from ._results import GCVChoice, Observations, Prediction, shown_repr

_INT32_MAX = 2**31 - 1
_INT32_MIN = -2**31
_NO_EXTENSION = (0, 0)
# graduate2d's defaults.
_NO_EXTENSION_2D = ((0, 0), (0, 0))
_ORDERS = (2, 2)
_ABSENT = object()  # an argument not given
_ndarray = np.ndarray
_HUGE = sys.float_info.max
_FLOAT64 = np.float64
# Up to this many values a result keeps the bytes of the caller's array (see _copy).
_BYTES_COPY = 64
_contiguous = np.ascontiguousarray
_frombuffer = np.frombuffer
_ARRAYS = _calls.ARRAYS
_UNTYPED = _lib.UNTYPED
_STAT = _calls.STAT
_C_DOUBLE = ctypes.c_double
_C_ZERO = _calls.C_ZERO
_FIELDS = _missing.FIELDS
_ORDER = sys.byteorder
_from_bytes = int.from_bytes
_new = object.__new__
# Up to this many values graduate passes the library the bytes of its arrays, which the result
# keeps (see _calls.kvsm1_copied).
_SMALL = _BYTES_COPY if _lib.BYTES_ALIGNED else 0
# The default rate and l: the object that the library call passes without converting it.
_ZERO = _calls.ZERO
_NO_RATES = (_ZERO, _ZERO)


_DEFERRED_LOCK = threading.Lock()


class _Deferred:
    """The standard errors and statistics of a graduation at given factors with l = 0, computed
    when first asked for from the result's own Observations (made when first read: see
    _deferred_of).

    get() returns (se, statistics); the library call runs once, under the lock (the call
    releases the interpreter's lock, so two threads may ask at the same time), and the pair is
    kept. When the call raises, nothing is kept and the next request calls it again."""

    __slots__ = ("obs", "factors", "minimum", "lock", "pair")

    def __init__(self, obs, factors, minimum):
        self.obs = obs
        self.factors = factors
        self.minimum = minimum
        self.lock = threading.Lock()
        self.pair = None

    def get(self):
        with self.lock:
            if self.pair is None:
                obs = self.obs
                _, se, st = _with_statistics(obs.raw, obs.weight, obs.orders, self.factors,
                                             obs.rates, obs.dispersion, self.minimum)
                self.pair = (se, st)
            return self.pair


# What se and statistics hold until they are first read (see _OnRequest).
_PENDING = type("_Pending", (), {"__repr__": lambda self: "<computed when read>"})()


def _kept(result):
    """The Observations of a result, or None. graduate keeps the arguments of Observations as a
    tuple, made an Observations when first asked for (a caller that reads only the values does
    not pay for it): all of them, or for a short series without standard table or extension
    (bytes of raw, bytes of weight, shape, order, rate, l, dispersion)."""
    obs = result.__dict__.get("_observations")
    if type(obs) is tuple:
        if len(obs) == 7:
            a, b, shape, order, rate, l, dispersion = obs
            obs = Observations("gauss", (a, shape), (b, shape), (order,), (rate,), l, None,
                               dispersion, _NO_EXTENSION)
        else:
            obs = Observations(*obs)
        result.__dict__["_observations"] = obs
    return obs


def _deferred_of(result):
    """The _Deferred of a result whose se and statistics are _PENDING, made once (under a lock:
    threads may read at the same time) from what the result keeps: its observations, its
    factors, and the penalty's null space, the product of the orders."""
    later = result.__dict__.get("_deferred")
    if later is None:
        with _DEFERRED_LOCK:
            later = result.__dict__.get("_deferred")
            if later is None:
                obs = _kept(result)
                h = result.__dict__["h"]
                later = _Deferred(obs, tuple(h) if isinstance(h, tuple) else (h,),
                                  math.prod(obs.orders))
                result.__dict__["_deferred"] = later
    return later


class _OnRequest:
    """A field of Graduation (se or statistics) that may hold _PENDING until it is read (also
    when absent from the instance's __dict__, as in a short series's result).

    Reading it computes the pair once and stores both fields in the instance. Its default, for
    the dataclass, is None."""

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, obj, owner=None):
        if obj is None:
            return None
        value = obj.__dict__.get(self.name, _PENDING)
        if value is _PENDING:
            se, st = _labelled_pair(obj.__dict__.get("_labels"), *_deferred_of(obj).get())
            obj.__dict__["se"], obj.__dict__["statistics"] = se, st
            value = se if self.name == "se" else st
        return value

    def __set__(self, obj, value):
        obj.__dict__[self.name] = value


def _labelled_pair(labels, se, st):
    """se and statistics (its diag_inverse) labelled as the values are, when they are."""
    if labels is None:
        return se, st
    if se is not None:
        se = labels.wrap(se)
    if st is not None:
        st = replace(st, diag_inverse=labels.wrap(st.diag_inverse))
    return se, st


def _numbers_of(array):
    """An array or a pandas object as float64 numbers."""
    return np.ascontiguousarray(np.asarray(array, dtype=np.float64))


class _Shown:
    """predict, plot, summary and the private state shared by Graduation and
    PoissonGraduation: each keeps its data (an Observations) and, for pandas data, the labels
    of its arrays in its __dict__, beside the dataclass's fields."""

    def _labelled(self, array):
        labels = self.__dict__.get("_labels")
        return array if labels is None or array is None else labels.wrap(array)

    def _data(self, what):
        obs = _kept(self)
        if obs is None:
            raise ValueError("%s needs the data that the graduation was made from; this result "
                             "was made without it (by its constructor or dataclasses.replace): "
                             "graduate the data again" % what)
        return obs

    def _state(self):
        state = {f.name: getattr(self, f.name) for f in fields(self)}
        _kept(self)
        for key in ("_observations", "_labels"):
            if key in self.__dict__:
                state[key] = self.__dict__[key]
        return state

    def __getstate__(self):
        # Pickled and copied with se and statistics computed: the pending call is not state.
        return self._state()

    def __repr__(self):
        return shown_repr(self)

    def predict(self, positions, level=0.95):
        """The graduated values at the given positions, with standard errors and pointwise
        limits at the level: a Prediction.

        positions: in one dimension a sequence of positions (or one position), in two a pair
        (rows, columns) of sequences, whose table is returned. A position is an index of the
        data (0 the first observation, -1 the one before it, n the one after the last), or with
        pandas data a label: an integer label (an age, a year) on the grid of the data's labels
        or beyond it, other labels only where the data have them. The numbers are the
        library's: one graduation at this result's factors, its range extended by positions
        without observation to cover the positions (as extend does), so that they equal, bit
        for bit, those of a graduation with that extend at these factors."""
        return _predict(self, positions, level)

    def plot(self, ax=None, *, log=None, file=None, level=0.95, residuals=True, title=None,
             xlabel=None, ylabel=None):
        """Draws the graduation with matplotlib (an optional dependency, imported here).

        One dimension: the observations (area by weight or exposure), the graduated curve with
        its shaded pointwise band at the level, and below it the residuals (Pearson's for
        Poisson); two dimensions: heat maps of the graduated and the observed table on one
        colour scale, with contour lines. log: a log scale for the values (default: for
        Poisson, whose rates are drawn, not for Gaussian values). ax: an Axes to draw the main
        panel into (no residual panel then); by default a new figure (through pyplot, so that
        it shows where pyplot shows figures; with file and no ax, a figure of its own that
        pyplot does not keep). file: save the figure there (the format from the name's ending:
        .png, .svg, .pdf). Returns the main panel's Axes (its .figure is the figure).
        """
        from . import _plot

        return _plot.plot_result(self, ax=ax, log=log, file=file, level=level,
                                 residuals=residuals, title=title, xlabel=xlabel, ylabel=ylabel)

    def summary(self):
        """A text block that describes the graduation: the model, the orders, the factors and
        how they were chosen, edf, the criteria, the dispersion, the observations, whether a
        factor lies at a bound of the search, and the range of the standard errors. Every
        number is the library's, and a negative zero is shown as 0."""
        return _summary(self)


@dataclass(frozen=True, repr=False)
class Graduation(_Shown):
    """The result of graduate or graduate2d.

    values: the graduated values (a new float64 array of the input's shape; a pandas Series or
      DataFrame for pandas data, labelled as the data);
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
    limits(level=0.95) gives the pointwise limits values -/+ z se at that level, and lower and
    upper those at 95 %; predict(positions), plot() and summary() are described at each.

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
        other front end): float64 arrays of the values' shape (labelled as the values for
        pandas data), or None without standard errors."""
        se = self.se
        if se is None:
            return None
        _, lower, upper = _criteria.limits("gauss", _numbers_of(self.values), _numbers_of(se),
                                           level)
        return self._labelled(lower), self._labelled(upper)

    @property
    def lower(self):
        """The lower pointwise 95 % limits (limits(0.95)[0]), or None without standard
        errors."""
        both = self.limits()
        return None if both is None else both[0]

    @property
    def upper(self):
        """The upper pointwise 95 % limits (limits(0.95)[1]), or None without standard
        errors."""
        both = self.limits()
        return None if both is None else both[1]

    @property
    def stat(self):
        """The library's five statistics as one array."""
        return np.array([self.criterion, self.fit, self.smoothness, self.vertical_smoothness,
                         self.standard_fit])

    def _relabelled(self, labels):
        """The same result with its arrays as pandas objects labelled by labels, se and
        statistics still computed on request, once for both."""
        copy = object.__new__(type(self))
        copy.__dict__.update(self.__dict__)
        copy.__dict__["values"] = labels.wrap(self.values)
        copy.__dict__["_labels"] = labels
        se = self.__dict__.get("se", _PENDING)
        st = self.__dict__.get("statistics", _PENDING)
        if se is not _PENDING:
            copy.__dict__["se"], copy.__dict__["statistics"] = _labelled_pair(labels, se, st)
        return copy


# Sets an instance's __dict__ to a dict: a small graduation's result gets the dict it is made
# with, rather than a copy of it.
_set_dict = _Shown.__dict__["__dict__"].__set__


class Solution(NamedTuple):
    """The result of solve: the solution x and the largest absolute residual of a x = b."""

    x: np.ndarray
    residual: float

    def __repr__(self):
        # A negative zero is shown as 0.
        return "Solution(x=%r, residual=%r)" % (_results.shown(self.x),
                                                _results.shown(self.residual))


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


def _factor(name, value):
    """A smoothing factor given as a number: finite (a NaN or an infinity is refused here, as
    the library's statistics refuse it, before any call); <= 0 is left to the library."""
    number = _real(name, value)
    if not math.isfinite(number):
        raise NonFiniteInputError(
            "%s = %r: a smoothing factor must be a finite positive number, or one of %s to "
            "choose it" % (name, number, ", ".join("'%s'" % k for k in _criteria.CRITERIA)),
            22, "")
    return number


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
    _missing.refuse_infinite("standard", std)
    _missing.refuse_infinite("standard_weights", stdwt)
    return std, stdwt


def _result(grad, stat, h, gcv=None, se=None, statistics=None, observations=None):
    """The Graduation of the values grad and the five statistics stat (an array or floats).

    Made without the dataclass's __init__, whose frozen assignments cost as much as the rest of
    a small call: every field goes straight into the instance's __dict__, where __init__ would
    put it (se and statistics included, which _OnRequest reads from there)."""
    c, f, s, v, sf = stat if type(stat) is tuple else stat[:]
    result = object.__new__(Graduation)
    result.__dict__.update({"values": grad, "h": h, "criterion": c, "fit": f, "smoothness": s,
                            "vertical_smoothness": v, "standard_fit": sf, "gcv": gcv,
                            "se": se, "statistics": statistics,
                            "_observations": observations})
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
    """The GCVChoice of a choice made by GCV, from its statistics."""
    return GCVChoice(score=st.gcv, edf=st.edf, n=st.n,
                     evaluations=st.evaluations, at_boundary=st.at_boundary,
                     search_range=st.search_range)


def _with_statistics(raw, weight, orders, factors, rates, dispersion, minimum):
    """(values, se, Statistics) at given factors with l = 0, or (None, None, None) when there
    are no more observations of positive weight than the penalty's null space holds."""
    if np.count_nonzero(weight > 0) <= minimum:
        return None, None, None
    return _criteria.call("gauss", orders, 0, factors, rates, raw, weight, dispersion)


def _copy(array):
    """A copy of the caller's array for a result to keep: of a small one its bytes and shape,
    the cheapest copy, made an array again when read (see Observations)."""
    if array.size > _BYTES_COPY:
        return array.copy()
    return array.tobytes(), array.shape


def _observations(raw, weight, given, weights, orders, rates, l, std, dispersion, ext):
    """The Observations a result keeps: its own copies of the observations (and the standard
    table) where they may be the caller's arrays, which the caller may change before the
    deferred statistics, predict or plot read them. Made after the library call, which then
    has the memory to itself."""
    if raw is given[0]:
        raw = _copy(raw)
    if weights is not None and weight is given[1]:
        weight = _copy(weight)
    return Observations("gauss", raw, weight, orders, rates, l,
                        None if std is None else std.copy(), dispersion, ext)


def _library_stat(orders, factors, rates, raw, weight):
    """The five statistics of KVSM1 (KVSM2) at the factors, l = 0, on prepared arrays: what a
    graduation reports as its criterion, fit and smoothness when the values came from a
    statistics entry point, which reports no criterion of its own."""
    if raw.ndim == 1:
        return kvsm1(orders[0], factors, rates[0], 0.0, raw, weight)[1]
    return kvsm2(orders, factors, rates, 0.0, raw, weight)[1]


def graduate(values, weights=None, *, order=2, h="reml", rate=_ZERO, l=_ZERO, standard=None,
             standard_weights=None, dispersion=_ZERO, extend=_NO_EXTENSION, search_range=None):
    """Whittaker-Henderson graduation of a vector.

    Minimises (1 - l)*sum w*(g - values)^2 + h*sum (D g)^2 + l*sum sw*(g - standard)^2, D the
    differences of the given order (1 to 4) modified by rate. weights default to ones; a NaN
    value or weight is a missing observation (weight 0), whose graduated value fills the gap;
    an infinite one is refused (NonFiniteInputError). h is one of "reml" (the default), "gcv",
    "aic", "bic" to choose it as the minimiser of that criterion (only with l = 0;
    search_range = (low, high) bounds it), or a finite positive number. With l = 0 the result
    carries the standard errors (se) and the exact statistics, at a given h computed when
    first read; dispersion is the variance factor of the observations (Var = dispersion /
    weight), 0 to estimate it.
    extend = (before, after) adds that many positions without observation at each end: the
    values (and their widening standard errors) then cover the extended range. Returns a
    Graduation.

    For deaths and exposures, graduate_poisson is the model of the data; this function on the
    crude rates deaths/exposure with the exposures as weights is a Gaussian approximation
    (symmetric limits, which can fall below 0 where deaths are few).
    """
    return exported_graduate(values, weights, order=order, h=h, rate=rate, l=l,
                             standard=standard, standard_weights=standard_weights,
                             dispersion=dispersion, extend=extend, search_range=search_range)


def _values_and_weights(name, values, weights):
    """The observations under the argument name and their weights as contiguous float64 arrays,
    taken as they are when they already are such arrays; the weights default to ones."""
    try:
        raw = _contiguous(values, _FLOAT64)
    except (TypeError, ValueError):
        raw = as_array(name, values)  # raises, naming the argument
    if weights is None:
        return raw, _weights(weights, raw)
    try:
        return raw, _contiguous(weights, _FLOAT64)
    except (TypeError, ValueError):
        return raw, as_array("weights", weights)


# graduate as the package exports it, under graduate's name, signature and text (given by
# functools.update_wrapper below): the front end itself, one function called as the user calls
# it (a short series's cost is in such steps). Pandas data and a misuse of the arguments (more
# than two positional arguments, an unknown keyword, no values) go to graduate wrapped by
# _pandas.keeping_labels, which labels the results and reports a misuse as for every front end.
def exported_graduate(values=_ABSENT, weights=None, *more, order=2, h="reml", rate=_ZERO,
                      l=_ZERO, standard=None, standard_weights=None, dispersion=_ZERO,
                      extend=_NO_EXTENSION, search_range=None, **unknown):
    if more or unknown or values is _ABSENT or (type(values) is not _ndarray
                                                 and _is_pandas(values)):
        options = dict(order=order, h=h, rate=rate, l=l, standard=standard,
                       standard_weights=standard_weights, dispersion=dispersion, extend=extend,
                       search_range=search_range, **unknown)
        labelled = _labelled[0]
        if values is _ABSENT:
            return labelled(weights=weights, **options)
        return labelled(values, weights, *more, **options)
    raw, weight = _values_and_weights("values", values, weights)
    shape = raw.shape
    if len(shape) != 1:
        raise ValueError("values must be one-dimensional, got shape %s" % (shape,))
    if weight.shape != shape:
        _same_shape("weights", weight, "values", raw)
    given = raw, weight
    n = shape[0]
    # Missing observations and infinities (as in _missing.observations, which returns the
    # arrays as they are when there are none). A short series's bytes, which the library reads
    # (see kvsm1_copied), are checked for them exactly (see _missing.field_masks).
    small = 0 < n <= _SMALL
    if small:
        a, b = raw.tobytes(), weight.tobytes()
        exponent, low, sign = _FIELDS.get(n) or _missing.field_masks(n)
        if ((_from_bytes(a + b, _ORDER) & exponent) + low) & sign:
            raw, weight = _missing.observations(raw, weight)
            a, b = raw.tobytes(), weight.tobytes()
    elif n > 8192 or not _isfinite(raw.dot(weight)):
        raw, weight = _missing.observations(raw, weight)
    # (h - h is 0 exactly for a finite h; the defaults pass by identity.)
    if (small and type(h) is float and h - h == 0.0 and type(order) is int
            and -2147483648 <= order <= 2147483647 and standard is None
            and standard_weights is None and (rate is _ZERO or type(rate) is float)
            and (l is _ZERO or type(l) is float and l == 0.0)
            and (dispersion is _ZERO or type(dispersion) is float and dispersion >= 0.0)
            and (extend is _NO_EXTENSION or type(extend) is tuple and extend == _NO_EXTENSION)):
        # The everyday short call: the arguments are what the steps below would make of them,
        # and the call (kvsm1_copied's) and the result are theirs, written out.
        out, stat = (_ARRAYS.get(n) or _calls.array_type(n))(), _STAT()
        status = (_UNTYPED.get("KVSM1") or _lib.untyped_entry("KVSM1"))(
            n, order, _C_DOUBLE(h), _C_ZERO if rate is _ZERO else _C_DOUBLE(rate),
            _C_ZERO if l is _ZERO else _C_DOUBLE(l), a, b, out, stat, None, None, None)
        if status == 0:
            grad = _frombuffer(out)
        else:
            grad, stat = kvsm1(order, h, rate, l, raw, weight)
        c, f, s, v, sf = stat[:]
        result = _new(Graduation)
        # gcv is the class's None; se and statistics, absent, are pending (see _OnRequest).
        _set_dict(result, {
            "values": grad, "h": h, "criterion": c, "fit": f, "smoothness": s,
            "vertical_smoothness": v, "standard_fit": sf,
            "_observations": (a, b, shape, order, rate, l, dispersion)})
        return result
    if n > _INT32_MAX:
        raise ValueError("%d values are more than a 32-bit count" % n)
    # The arguments as the library takes them; the usual types pass without a call.
    if type(order) is not int or not _INT32_MIN <= order <= _INT32_MAX:
        order = _int32("order", order)
    if type(rate) is not float:
        rate = _real("rate", rate)
    if type(l) is not float:
        l = _real("l", l)
    std = stdwt = None
    if l != 0 or standard is not None or standard_weights is not None:
        std, stdwt = _standard(l, standard, standard_weights, "values", raw)
    if type(dispersion) is not float:
        dispersion = _real("dispersion", dispersion)
    crit = None if type(h) is float else _criteria.criterion_code(h)
    if type(extend) is tuple and extend == _NO_EXTENSION:
        ext = _NO_EXTENSION
    else:
        ext = _criteria.extension(extend, 1)
    if crit is not None or ext != _NO_EXTENSION:
        _statistics_need_no_standard(l, h)
        h = 0.0 if crit is not None else _factor("h", h)
        y, w = _criteria.pad(raw, ext, 0.0), _criteria.pad(weight, ext, 0.0)
        grad, se, st = _criteria.call("gauss", (order,), crit or 0, (h,), (rate,), y, w,
                                      dispersion, search_range, ext)
        _warn_boundary(st)
        stat = _library_stat((order,), st.h, (rate,), y, w)
        kept = _observations(raw, weight, given, weights, (order,), (rate,), l, std,
                             dispersion, ext)
        return _result(grad, stat, st.h, _gcv_choice(st) if crit == 2 else None, se, st, kept)
    if type(h) is not float or not -_HUGE <= h <= _HUGE:
        h = _factor("h", h)
    if small and std is None:
        # The bytes of the arrays are both the library's input and what the result keeps.
        grad, stat = kvsm1_copied(order, h, rate, l, raw, weight, a, b)
        raw, weight = (a, shape), (b, shape)
    else:
        grad, stat = kvsm1(order, h, rate, l, raw, weight, stdwt, std)
        # What the result keeps (as _observations makes it, written out: a small call's cost
        # is in such steps).
        if raw is values:
            raw = raw.copy() if n > _BYTES_COPY else (raw.tobytes(), raw.shape)
        if weights is not None and weight is weights:
            weight = weight.copy() if n > _BYTES_COPY else (weight.tobytes(), weight.shape)
    kept = ("gauss", raw, weight, (order,), (rate,), l, None if std is None else std.copy(),
            dispersion, ext)  # an Observations when first needed (see _kept)
    # The standard errors and statistics of the same graduation, when first read; the values
    # and stat stay those of KVSM1, the doubles that a batch of such series gives.
    later = _PENDING if l == 0 else None
    c, f, s, v, sf = stat[:]
    result = object.__new__(Graduation)
    result.__dict__.update({"values": grad, "h": h, "criterion": c, "fit": f, "smoothness": s,
                            "vertical_smoothness": v, "standard_fit": sf, "gcv": None,
                            "se": later, "statistics": later, "_observations": kept})
    if later is not None and dispersion < 0:
        # Only the statistics call refuses it: at once, as for any other argument.
        _deferred_of(result).get()
    return result


def _is_pandas(value):
    """True for a pandas Series or DataFrame (pandas is not imported for it)."""
    pd = sys.modules.get("pandas")
    return pd is not None and isinstance(value, (pd.Series, pd.DataFrame))


# graduate wrapped by _pandas.keeping_labels (which imports this module), as the package gives
# it to labels_front_is.
_labelled = []


def labels_front_is(front):
    """Makes front, graduate wrapped by _pandas.keeping_labels, the one that exported_graduate
    passes pandas data and a misuse of the arguments to (the package sets it once, on
    import)."""
    _labelled[:] = [front]


functools.update_wrapper(exported_graduate, graduate)


def _statistics_need_no_standard(l, h):
    # The criteria are defined for the fit to the observations alone.
    if l != 0:
        if isinstance(h, str):
            raise ValueError("h=%r chooses the factor by a criterion, which is available only "
                             "for l = 0 (got l = %r): give h as a number" % (h, l))
        raise ValueError("extend is available only for l = 0 (got l = %r)" % l)


def _pair(name, value, convert):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair (horizontal, vertical), not %r" % (name, value)) \
            from None
    return convert(name + "[0]", first), convert(name + "[1]", second)


def graduate2d(table, weights=None, *, orders=_ORDERS, h="reml", rates=_NO_RATES, l=_ZERO,
               standard=None, standard_weights=None, dispersion=_ZERO,
               extend=_NO_EXTENSION_2D, search_range=None):
    """Whittaker-Henderson graduation of a table (rows x columns).

    The first of each pair acts along a row (horizontal, across the columns), the second down a
    column (vertical, across the rows). weights default to ones; a NaN value or weight is a
    missing observation (weight 0), an infinite one is refused. h is one of "reml" (the
    default), "gcv", "aic", "bic" to choose both factors (only with l = 0; search_range =
    ((hlow, hhigh), (vlow, vhigh)) bounds them), or a pair of finite positive numbers (h, v).
    With l = 0 the result carries the standard errors and the exact statistics (dispersion as
    in graduate; at given factors computed when first read).
    extend = ((rows before, rows after),
    (columns before, columns after)) adds rows and columns without observation. Returns a
    Graduation whose h is the pair used. For deaths and exposures see graduate_poisson2d.
    """
    raw, weight = _values_and_weights("table", table, weights)
    if raw.ndim != 2:
        raise ValueError("table must be two-dimensional (rows x columns), got shape %s"
                         % (raw.shape,))
    _same_shape("weights", weight, "table", raw)
    given = raw, weight
    raw, weight = _missing.observations(raw, weight, names=("table", "weights"))
    if raw.shape[0] > _INT32_MAX or raw.shape[1] > _INT32_MAX \
            or raw.size > _INT32_MAX:
        raise ValueError("a table of shape %s is larger than 32-bit counts allow" % (raw.shape,))
    # The defaults pass as they are (what the conversions would make of them).
    if orders is not _ORDERS:
        orders = _pair("orders", orders, _int32)
    if rates is not _NO_RATES:
        rates = _pair("rates", rates, _real)
    if type(l) is not float:
        l = _real("l", l)
    std = stdwt = None
    if l != 0 or standard is not None or standard_weights is not None:
        std, stdwt = _standard(l, standard, standard_weights, "table", raw)
    if type(dispersion) is not float:
        dispersion = _real("dispersion", dispersion)
    crit = None if type(h) is tuple else _criteria.criterion_code(h)
    ext = _NO_EXTENSION_2D if extend is _NO_EXTENSION_2D else _criteria.extension(extend, 2)
    if crit is not None or (ext is not _NO_EXTENSION_2D and _criteria.is_extended(ext)):
        _statistics_need_no_standard(l, h)
        factors = (0.0, 0.0) if crit is not None else _pair("h", h, _factor)
        y, w = _criteria.pad(raw, ext, 0.0), _criteria.pad(weight, ext, 0.0)
        grad, se, st = _criteria.call("gauss", orders, crit or 0, factors, rates, y, w,
                                      dispersion, search_range, ext)
        _warn_boundary(st)
        stat = _library_stat(orders, st.h, rates, y, w)
        kept = _observations(raw, weight, given, weights, orders, rates, l, std, dispersion,
                             ext)
        return _result(grad, stat, st.h, _gcv_choice(st) if crit == 2 else None, se, st, kept)
    factors = _pair("h", h, _factor)
    grad, stat = kvsm2(orders, factors, rates, l, raw, weight, stdwt, std)
    kept = _observations(raw, weight, given, weights, orders, rates, l, std, dispersion, ext)
    later = _PENDING if l == 0 else None
    result = _result(grad, stat, factors, se=later, statistics=later, observations=kept)
    if later is not None and dispersion < 0:
        _deferred_of(result).get()
    return result


def _offsets(axis, wanted, labels, size):
    """The positions wanted along one axis as integer offsets from the data's first position
    (labels: the result's axis labels object, or None for plain arrays)."""
    if labels is not None:
        return labels.offsets(axis, wanted)
    where = np.asarray(wanted)
    if where.dtype.kind not in "iuf" or where.ndim > 1 or (
            where.dtype.kind == "f" and not np.all(np.isfinite(where))):
        raise ValueError("positions must be integer indices of the data (0 the first "
                         "observation, %d the one after the last), not %r" % (size, wanted))
    offsets = np.atleast_1d(where).astype(np.int64)
    if not np.array_equal(offsets, np.atleast_1d(where)):
        raise ValueError("positions must be whole numbers (indices of the data), not %r"
                         % (wanted,))
    return offsets


def _predict(result, positions, level):
    """Result.predict (see _Shown.predict): one statistics call on the data padded to cover the
    positions, at the result's factors."""
    obs = result._data("predict")
    if obs.l != 0:
        raise ValueError("predict needs the standard errors, which a graduation with a standard "
                         "table (l = %r) does not have" % obs.l)
    labels = result.__dict__.get("_labels")
    level = _criteria.check_level(level)
    if obs.raw.ndim == 1:
        offsets = (_offsets(0, positions, labels, obs.raw.shape[0]),)
    else:
        try:
            rows, cols = positions
        except (TypeError, ValueError):
            raise ValueError("positions of a table must be a pair (rows, columns) of "
                             "sequences, not %r" % (positions,)) from None
        offsets = (_offsets(0, rows, labels, obs.raw.shape[0]),
                   _offsets(1, cols, labels, obs.raw.shape[1]))
    pads = tuple((max(0, -int(o.min())) if o.size else 0,
                  max(0, int(o.max()) - (n - 1)) if o.size else 0)
                 for o, n in zip(offsets, obs.raw.shape))
    ext = pads[0] if obs.raw.ndim == 1 else pads
    factors = tuple(result.h) if obs.raw.ndim == 2 else (result.h,)
    grad, se, _ = _criteria.call(obs.family, obs.orders, 0, factors, obs.rates,
                                 _criteria.pad(obs.raw, ext, 0.0),
                                 _criteria.pad(obs.weight, ext, 0.0), obs.dispersion, None, ext)
    where = tuple(o + p[0] for o, p in zip(offsets, pads))
    if obs.raw.ndim == 1:
        grad, se = grad[where[0]], se[where[0]]
    else:
        grad, se = grad[np.ix_(*where)], se[np.ix_(*where)]
    grad, se = np.ascontiguousarray(grad), np.ascontiguousarray(se)
    values, lower, upper = _criteria.limits(obs.family, grad, se, level)
    poisson = obs.family == "poisson"
    if labels is not None:
        wrap = labels.for_offsets(offsets)
        values, se, lower, upper, grad = (wrap(a) for a in (values, se, lower, upper, grad))
        shown = labels.positions_of(offsets)
    else:
        shown = offsets[0] if obs.raw.ndim == 1 else offsets
    return Prediction(positions=shown, values=values, se=se, lower=lower, upper=upper,
                      level=level, log_rates=grad if poisson else None)


def _where_text(labels, shape, lead):
    """A function naming a flat position of a result's arrays in the caller's terms."""

    def where(flat):
        at = np.unravel_index(flat, shape)
        if labels is not None:
            return labels.describe(at)
        return ", ".join(str(int(i) - k) for i, k in zip(at, lead))

    return where


def _summary(result):
    """The text of Result.summary (see _Shown.summary)."""
    obs = result._data("summary")
    labels = result.__dict__.get("_labels")
    poisson = obs.family == "poisson"
    values = result.log_rates if poisson else result.values
    shape = np.shape(values)
    st = result.statistics
    if poisson:
        model = "Poisson graduation of deaths and exposures (the log of the death rate)"
        note = " (Poisson)"
    else:
        model = "Whittaker-Henderson graduation (Gaussian model of the values)"
        note = " (given)" if obs.dispersion > 0 else " (estimated)"
    names = labels.names() if labels is not None else (None,) * len(shape)
    return _results.summary_text(
        family=obs.family, model=model,
        size="%d values" % shape[0] if len(shape) == 1 else "%d x %d table" % shape,
        orders=obs.orders, factors=result.h, names=names, statistics=st,
        stat=None if poisson else result.stat,
        se=None if result.se is None else _numbers_of(result.se),
        observed=int(np.count_nonzero(obs.weight > 0)), cells=int(np.prod(shape)), l=obs.l,
        rates=obs.rates, where=_where_text(labels, shape, obs.lead()),
        extended=obs.raw.shape != shape, dispersion_note=note)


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
