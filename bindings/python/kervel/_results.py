"""Result types shared by the front ends, what a result keeps of its data, and how results show
themselves as text (repr and summary)."""

import dataclasses
from dataclasses import dataclass
from typing import Any

import numpy as np


@dataclass(frozen=True)
class GCVChoice:
    """How h="gcv" chose the smoothing factor.

    score: the minimal GCV value n*F/(n - edf)^2, n counting the observations of positive weight;
    edf: the effective degrees of freedom (the trace of the hat matrix) at the chosen factor,
      from the library's selected inverse; n: the observations of positive weight;
    evaluations: how many factors were tried; at_boundary: True when the minimum lies at the edge
      of the searched range (the criterion kept falling: treat the choice with care);
    search_range: the searched interval of each factor, as ((low, high), ...).
    The full statistics are in the Graduation's `statistics`.
    """

    score: float
    edf: float
    n: int
    evaluations: int = 0
    at_boundary: bool = False
    search_range: tuple = ()

    def __repr__(self):
        return shown_repr(self)


@dataclass(frozen=True)
class Prediction:
    """The result of predict: a graduation's values at chosen positions.

    positions: the positions asked for (in two dimensions a pair (rows, columns)); values: the
    graduated values there (Poisson: the rates); se: their standard errors (Poisson: of the
    log-rates); lower, upper: the pointwise limits at the two-sided level; level: that level;
    log_rates: the log-rates (Poisson only, else None). Every number is the library's, from one
    graduation whose range is extended by positions without observation to cover the positions.
    With pandas data the arrays are labelled by the positions.
    """

    positions: Any
    values: Any
    se: Any
    lower: Any
    upper: Any
    level: float
    log_rates: Any = None

    def __repr__(self):
        return shown_repr(self)


class Observations:
    """What a result keeps of its data, for predict, plot and summary.

    family: "gauss" or "poisson"; raw: the observations (Poisson: the deaths) and weight: their
    weights (Poisson: the exposures), as the library read them (a missing observation as value
    0 and weight 0), without the positions that extend added; orders, rates: the settings;
    l: the weight of the standard table, and standard: that table (None when l is 0);
    dispersion: as given (0: estimated); extend: the positions added at each end, as
    _criteria.extension returns them.

    raw and weight may be given as the bytes of a float64 array and its shape, (bytes, shape):
    the cheapest copy of a small array; they are made arrays again when first read."""

    __slots__ = ("family", "_raw", "_weight", "orders", "rates", "l", "standard", "dispersion",
                 "extend")
    _STATE = ("family", "raw", "weight", "orders", "rates", "l", "standard", "dispersion",
              "extend")

    def __init__(self, family, raw, weight, orders, rates, l=0.0, standard=None, dispersion=0.0,
                 extend=None):
        self.family = family
        self._raw = raw
        self._weight = weight
        self.orders = orders if type(orders) is tuple else tuple(orders)
        self.rates = rates if type(rates) is tuple else tuple(rates)
        self.l = l
        self.standard = standard
        self.dispersion = dispersion
        if extend is None:
            extend = (0, 0) if self.raw.ndim == 1 else ((0, 0), (0, 0))
        self.extend = extend

    @staticmethod
    def _array(value):
        if type(value) is tuple:
            data, shape = value
            return np.frombuffer(data, dtype=np.float64).reshape(shape).copy()
        return value

    @property
    def raw(self):
        raw = self._raw
        if type(raw) is tuple:
            raw = self._raw = self._array(raw)
        return raw

    @property
    def weight(self):
        weight = self._weight
        if type(weight) is tuple:
            weight = self._weight = self._array(weight)
        return weight

    def __getstate__(self):
        return {k: getattr(self, k) for k in self._STATE}

    def __setstate__(self, state):
        state = dict(state)
        self._raw = state.pop("raw")
        self._weight = state.pop("weight")
        for k, v in state.items():
            setattr(self, k, v)

    def lead(self):
        """The positions added before the data on each axis, as a tuple."""
        if self.raw.ndim == 1:
            return (self.extend[0],)
        return (self.extend[0][0], self.extend[1][0])


def shown(value):
    """value as it is shown in text: a negative zero as 0 (the stored value is left alone), in
    numbers, numpy arrays, pandas objects and tuples."""
    if isinstance(value, float):
        return value + 0.0
    if isinstance(value, np.ndarray) and value.dtype.kind in "fc":
        return value + 0.0
    if isinstance(value, tuple) and not hasattr(value, "_fields"):
        return tuple(shown(v) for v in value)
    if hasattr(value, "to_numpy") and hasattr(value, "index"):
        # A pandas Series (one dtype) or DataFrame (one per column) of floats.
        dtypes = [value.dtype] if hasattr(value, "dtype") else list(value.dtypes)
        if dtypes and all(getattr(d, "kind", "") == "f" for d in dtypes):
            return value + 0.0
    return value


def shown_repr(obj):
    """The repr of a dataclass, field by field, with every negative zero shown as 0."""
    parts = ("%s=%r" % (f.name, shown(getattr(obj, f.name)))
             for f in dataclasses.fields(obj) if f.repr)
    return "%s(%s)" % (type(obj).__name__, ", ".join(parts))


def number(x, digits=6):
    """A number in text: %g with the given digits, a negative zero as 0."""
    if x is None:
        return "-"
    return "%.*g" % (digits, float(x) + 0.0)


def plural(name):
    """An axis name as the plural of what it counts ("age" -> "ages")."""
    name = str(name)
    return name if name.endswith("s") else name + "s"


def factor_names(row_name, column_name):
    """How the two factors are named: h acts along a row, across the columns, and v down a
    column, across the rows; by the dimensions' names when they are known ("h across years,
    v across ages")."""
    h = "across %s" % plural(column_name) if column_name is not None else "along the rows"
    v = "across %s" % plural(row_name) if row_name is not None else "down the columns"
    return h, v


def choice_text(st):
    """How the factors were chosen, from a result's statistics."""
    if st is None or st.criterion is None:
        return "given"
    ranges = ", ".join("%s to %s" % (number(lo, 4), number(hi, 4)) for lo, hi in st.search_range)
    return "chosen by %s (%d graduations; searched %s)" % (st.criterion.upper(), st.evaluations,
                                                           ranges)


def _extremes(se, where):
    """The smallest and the largest standard error and where they are, as text."""
    flat = np.asarray(se, dtype=np.float64).ravel()
    if flat.size == 0:
        return "none"
    low, high = int(np.argmin(flat)), int(np.argmax(flat))
    return "from %s (at %s) to %s (at %s)" % (number(flat[low]), where(low), number(flat[high]),
                                              where(high))


def summary_text(*, family, model, size, orders, factors, names, statistics, stat, se,
                 observed, cells, l, rates, where, extended, dispersion_note):
    """The text block of a result's summary (see Graduation.summary). names: the names of the
    data's dimensions (None where unknown); where(flat index) names a position."""
    poisson = family == "poisson"
    weight_name = "exposure" if poisson else "weight"
    lines = [model]
    if len(orders) == 1:
        lines.append("  %s, order %d%s" % (size, orders[0],
                                           ", rate %s" % number(rates[0]) if rates[0] else ""))
        lines.append("  h = %s, %s" % (number(factors), choice_text(statistics)))
    else:
        h_name, v_name = factor_names(names[0], names[1])
        lines.append("  %s, orders (%d, %d)%s" % (
            size, orders[0], orders[1],
            ", rates (%s, %s)" % (number(rates[0]), number(rates[1])) if any(rates) else ""))
        lines.append("  h = %s %s, v = %s %s, %s" % (number(factors[0]), h_name,
                                                     number(factors[1]), v_name,
                                                     choice_text(statistics)))
    if l:
        lines.append("  l = %s: graduated towards the standard table" % number(l))
    lines.append("  observations: %d of %d positions have a positive %s%s" % (
        observed, cells, weight_name, " (the range is extended beyond the data)"
        if extended else ""))
    if statistics is None:
        if stat is not None:
            lines.append("  criterion %s, fit %s, smoothness %s%s%s" % (
                number(stat[0]), number(stat[1]), number(stat[2]),
                ", vertical smoothness %s" % number(stat[3]) if len(orders) == 2 else "",
                ", standard fit %s" % number(stat[4]) if l else ""))
        lines.append("  no standard errors or exact statistics%s" % (
            " with a standard table (l != 0)" if l else
            ": no more observations than the penalty's null space holds"))
        return "\n".join(lines)
    st = statistics
    lines.append("  edf %s, %s %s, smoothness %s%s" % (
        number(st.edf), "deviance" if poisson else "fit (weighted sum of squares)",
        number(st.fit), number(st.smoothness),
        ", vertical smoothness %s" % number(st.vertical_smoothness) if len(orders) == 2
        else ""))
    lines.append("  dispersion %s%s" % (number(st.dispersion), dispersion_note))
    lines.append("  criteria: REML %s, GCV %s, AIC %s, BIC %s" % (
        number(st.reml), number(st.gcv), number(st.aic), number(st.bic)))
    if st.criterion is None:
        lines.append("  at a bound of the search: no search (the factors were given)")
    elif st.at_bound:
        lines.append("  at a bound of the search: %s (the criterion kept falling there: treat "
                     "the choice with care)" % ", ".join(st.at_bound))
    else:
        lines.append("  at a bound of the search: none")
    if se is not None:
        lines.append("  standard errors%s: %s" % (" of the log-rates" if poisson else "",
                                                  _extremes(se, where)))
    return "\n".join(lines)
