"""Missing observations and numbers that cannot be observations.

A NaN value or a NaN weight means that nothing was observed there. The library reads every
value it is given, and a NaN among the observations spreads into every graduated value even at
weight 0 (0 * NaN is NaN). The front ends therefore pass a missing observation as weight 0 and
value 0: it then takes no part in the fit, and its graduated value fills the gap from its
neighbours through the penalty alone.

An infinity is no observation and no missing one either: the graduation of the vector
[1, 2, inf, 4, 5] is NaN everywhere. The front ends refuse it before any library call, naming
the argument and the position, as a NonFiniteInputError (status 22, the library's code for an
input that is not finite).
"""

import math
import sys

import numpy as np

from ._errors import NonFiniteInputError


def _may_hold_non_finite(raw, weight):
    """False when neither array holds a NaN or an infinity; True when one may, for the full
    search to settle.

    Short arrays: the sum of the products, which is finite exactly when every term is (an
    infinity gives an infinite or NaN term, also at weight 0, a NaN a NaN one), unless the sum
    overflows. Long ones: the minima and maxima, computed without a multi-threaded product
    that would compete with the caller's threads."""
    if raw.size <= 8192:
        if raw.ndim != 1:
            raw, weight = raw.reshape(-1), weight.reshape(-1)
        return not math.isfinite(raw.dot(weight))
    return not all(math.isfinite(f(a)) for a in (raw, weight) for f in (np.min, np.max))


_ORDER = sys.byteorder
# The masks of field_masks, by n, made when first needed.
FIELDS = {}


def field_masks(n):
    """(exponent, low, sign) for the bytes of two float64 arrays of n numbers joined and read
    as one integer in the machine's byte order, each number a 64-bit field: the exponent bits
    of every field, the lowest of them, and the sign bits. ((v & exponent) + low) & sign is
    nonzero exactly when some number is a NaN or an infinity: a field's exponent bits (its sign
    cleared) plus one at their lowest bit carry into its sign bit exactly when they are all
    ones, and never into the next field. For short arrays, a fraction of the cost of a numpy
    reduction. Kept in FIELDS."""
    masks = tuple(int.from_bytes(bits.to_bytes(8, _ORDER) * (2 * n), _ORDER)
                  for bits in (0x7FF << 52, 1 << 52, 1 << 63))
    return FIELDS.setdefault(n, masks)


class NoObservationError(ValueError):
    """A series or table whose every observation is missing: there is nothing to graduate."""


def _position(at):
    return ", ".join(str(int(i)) for i in at)


def infinite_message(name, array, at, where="", label=None):
    """The text of a refusal of the infinity array[at] of the argument name."""
    place = "[%s]" % _position(at) if label is None else ".loc[%s]" % label(at)
    return ("%s%s%s = %r: not a finite number; correct it (a NaN value or weight marks a "
            "missing observation)" % (where, name, place, float(array[at])))


def refuse_infinite(name, array, where="", label=None):
    """Raises NonFiniteInputError naming the first infinity of array (argument name), if any:
    by its index, or as .loc[...] with label(index tuple) giving the labels."""
    if array is None:
        return
    found = np.flatnonzero(np.isinf(array))
    if found.size:
        at = np.unravel_index(found[0], array.shape)
        raise NonFiniteInputError(infinite_message(name, array, at, where, label), 22, "")


def observations(raw, weight, where="", names=("values", "weights")):
    """(raw, weight) with every missing observation set to value 0 and weight 0.

    The arrays come back as they are when nothing is missing, else as new arrays. A negative
    weight beside a NaN value is kept, so that the library still reports it. Raises
    NonFiniteInputError for an infinite value or weight (names are the arguments' names in the
    message), and NoObservationError when nothing observed is left (no positive weight).
    """
    if not _may_hold_non_finite(raw, weight):
        return raw, weight
    refuse_infinite(names[0], raw, where)
    refuse_infinite(names[1], weight, where)
    missing = np.isnan(raw) | np.isnan(weight)
    if not missing.any():
        return raw, weight
    raw = np.where(missing, 0.0, raw)
    weight = np.where(missing & ~(weight < 0), 0.0, weight)
    if not np.any(weight > 0):
        raise NoObservationError("%severy observation is missing (a NaN value or weight, or "
                                 "weight 0): there is nothing to graduate" % where)
    return raw, weight


def _empty_message(where):
    return ("%s: every observation is missing (a NaN value or weight, or weight 0): there is "
            "nothing to graduate" % where)


def observations_each(raw, weight, label=lambda k: "series %d" % k):
    """The same for each problem of a batch, the first axis holding the problems: a problem k
    left with no observation (or holding an infinity) is named label(k) in the error."""
    failures = screen_each(raw, weight, label)
    if failures:
        raise failures[min(failures)]
    missing = np.isnan(raw) | np.isnan(weight)
    if not missing.any():
        return raw, weight
    raw = np.where(missing, 0.0, raw)
    weight = np.where(missing & ~(weight < 0), 0.0, weight)
    return raw, weight


def screen_each(raw, weight, label, others=(), names=("values", "weights")):
    """The problems of a batch (the first axis) that cannot be graduated, as {k: exception}: an
    infinity among its values, weights or the arrays of others ((name, array or None) pairs of
    the batch's shape) gives a NonFiniteInputError, nothing observed left once the missing
    observations are taken out a NoObservationError. Each message starts with label(k) and
    names the arrays by names and the names in others.

    Two sums settle the usual batch, in which every number is finite, without a pass that
    allocates."""
    arrays = [(names[0], raw), (names[1], weight)] + [(n, a) for n, a in others
                                                      if a is not None]
    with np.errstate(over="ignore", invalid="ignore"):
        finite = all(math.isfinite(np.add.reduce(a, axis=None)) for _, a in arrays if a.size)
    if finite:
        return {}
    count = raw.shape[0]
    failures = {}
    for name, array in arrays:
        flat = array.reshape(count, -1)
        for k in np.flatnonzero(np.isinf(flat).any(axis=1)):
            k = int(k)
            if k not in failures:
                at = np.unravel_index(int(np.flatnonzero(np.isinf(flat[k]))[0]),
                                      array.shape[1:])
                failures[k] = NonFiniteInputError(
                    infinite_message(name, array[k], at, "%s: " % label(k)), 22, "")
    missing = np.isnan(raw) | np.isnan(weight)
    touched = missing.reshape(count, -1).any(axis=1)
    if touched.any():
        kept = np.where(missing & ~(weight < 0), 0.0, weight)
        observed = (kept > 0).reshape(count, -1).any(axis=1)
        for k in np.flatnonzero(touched & ~observed):
            k = int(k)
            failures.setdefault(k, NoObservationError(_empty_message(label(k))))
    return failures
