"""Missing observations: a NaN value or a NaN weight means that nothing was observed there.

The library reads every value it is given, and a NaN among the observations spreads into every
graduated value even at weight 0 (0 * NaN is NaN). The front ends therefore pass a missing
observation as weight 0 and value 0: it then takes no part in the fit, and its graduated value
fills the gap from its neighbours through the penalty alone.
"""

import math

import numpy as np


def _may_hold_nan(raw, weight):
    """False when neither array holds a NaN; True when one may, for the full search to settle.

    Short arrays: the sum of the products, NaN when a term is NaN (and also for an infinity
    times 0 or against another infinity). Long ones: the minima, NaN exactly when an element is,
    computed without a multi-threaded product that would compete with the caller's threads."""
    if raw.size <= 8192:
        if raw.ndim != 1:
            raw, weight = raw.reshape(-1), weight.reshape(-1)
        return math.isnan(raw.dot(weight))
    return bool(np.isnan(np.min(raw)) or np.isnan(np.min(weight)))


class NoObservationError(ValueError):
    """A series or table whose every observation is missing: there is nothing to graduate."""


def observations(raw, weight, where=""):
    """(raw, weight) with every missing observation set to value 0 and weight 0.

    The arrays come back as they are when nothing is missing, else as new arrays. A negative
    weight beside a NaN value is kept, so that the library still reports it. Raises
    NoObservationError when nothing observed is left (no positive weight).
    """
    if not _may_hold_nan(raw, weight):
        return raw, weight
    missing = np.isnan(raw) | np.isnan(weight)
    if not missing.any():
        return raw, weight
    raw = np.where(missing, 0.0, raw)
    weight = np.where(missing & ~(weight < 0), 0.0, weight)
    if not np.any(weight > 0):
        raise NoObservationError("%severy observation is missing (a NaN value or weight, or "
                                 "weight 0): there is nothing to graduate" % where)
    return raw, weight


def observations_each(raw, weight, label=lambda k: "series %d" % k):
    """The same for each problem of a batch, the first axis holding the problems: a problem k
    left with no observation is named label(k) in the error."""
    missing = np.isnan(raw) | np.isnan(weight)
    if not missing.any():
        return raw, weight
    raw = np.where(missing, 0.0, raw)
    weight = np.where(missing & ~(weight < 0), 0.0, weight)
    observed = (weight > 0).reshape(weight.shape[0], -1).any(axis=1)
    touched = missing.reshape(missing.shape[0], -1).any(axis=1)
    empty = np.flatnonzero(touched & ~observed)
    if empty.size:
        raise NoObservationError("%s: every observation is missing (a NaN value or weight, or "
                                 "weight 0): there is nothing to graduate"
                                 % label(int(empty[0])))
    return raw, weight
