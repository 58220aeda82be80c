"""Poisson graduation of deaths and exposures: the maximum-likelihood framework.

The deaths d are taken as Poisson with mean e * exp(g), g the log of the death rate, and g
maximises the penalised log-likelihood sum(d g - e exp(g)) - (h/2) sum (D g)^2 (in two
dimensions with both penalties), found by the library's penalised iteratively reweighted least
squares, each step one band solve. A cell with zero exposure is no observation: it still gets
a rate and a standard error, so padding the range (extend) extrapolates. This is the model of
death data; the Gaussian graduation of crude rates is its approximation.
"""

from dataclasses import dataclass, fields
from typing import Tuple, Union

import numpy as np

from . import _criteria, _missing
from ._core import _Shown, _factor, _int32, _labelled_pair, _pair, _real, _same_shape, as_array
from ._results import Observations


@dataclass(frozen=True, repr=False)
class PoissonGraduation(_Shown):
    """The result of graduate_poisson or graduate_poisson2d.

    rates: the graduated death rates exp(g); log_rates: g; se: the standard errors of g
    (sqrt(diag A^-1), A = diag(e exp(g)) + h P at the fit); lower, upper: the pointwise
    confidence limits exp(g -/+ z se) of the rates at the given level, z the normal quantile of
    0.5 + level/2 (rates and limits from the library's KVLIM, the same doubles as every other
    front end); level: that level;
    h: the factor (a pair in two dimensions); statistics: kervel.Statistics (fit is the
    deviance). For pandas data every array is labelled as the deaths.
    limits(level) gives the limits at another level; predict(positions), plot() and summary()
    are described at each.
    """

    rates: np.ndarray
    log_rates: np.ndarray
    se: np.ndarray
    lower: np.ndarray
    upper: np.ndarray
    level: float
    h: Union[float, Tuple[float, float]]
    statistics: _criteria.Statistics

    def limits(self, level=0.95):
        """The pointwise limits (lower, upper) of the rates at the two-sided level, from the
        library's KVLIM (labelled as the rates for pandas data)."""
        _, lower, upper = _criteria.limits("poisson", np.asarray(self.log_rates, dtype=float),
                                           np.asarray(self.se, dtype=float), level)
        return self._labelled(lower), self._labelled(upper)

    def _relabelled(self, labels):
        """The same result with every array a pandas object labelled by labels."""
        state = {f.name: getattr(self, f.name) for f in fields(self)}
        for name in ("rates", "log_rates", "lower", "upper"):
            state[name] = labels.wrap(state[name])
        state["se"], state["statistics"] = _labelled_pair(labels, state["se"],
                                                          state["statistics"])
        copy = PoissonGraduation(**state)
        copy.__dict__["_observations"] = self.__dict__.get("_observations")
        copy.__dict__["_labels"] = labels
        return copy


def _prepare(deaths, exposures, ndim):
    d = as_array("deaths", deaths)
    e = as_array("exposures", exposures)
    if d.ndim != ndim:
        raise ValueError("deaths must be %s, got shape %s"
                         % ("one-dimensional" if ndim == 1 else "a table", d.shape))
    _same_shape("exposures", e, "deaths", d)
    if d.size > 2**31 - 1:
        raise ValueError("%d cells are more than a 32-bit count" % d.size)
    given = d, e
    # A NaN death or exposure is a missing observation (exposure 0), an infinity refused.
    d, e = _missing.observations(d, e, names=("deaths", "exposures"))
    # The result keeps its own copies, which predict and plot read.
    return (d.copy() if d is given[0] else d), (e.copy() if e is given[1] else e)


def _result(g, se, st, level, observations):
    # The rates and their limits from KVLIM: the library's own exp and normal quantile.
    rates, lower, upper = _criteria.limits("poisson", g, se, level)
    result = PoissonGraduation(rates=rates, log_rates=g, se=se, lower=lower, upper=upper,
                               level=level, h=st.h, statistics=st)
    result.__dict__["_observations"] = observations
    return result


def graduate_poisson(deaths, exposures, *, order=2, h="reml", rate=0.0, extend=(0, 0),
                     level=0.95, search_range=None):
    """Poisson graduation of deaths and exposures along one dimension (for example ages).

    h is one of "reml" (the default: the Laplace approximation of the restricted likelihood),
    "aic", "bic", "gcv" to choose it, or a finite positive factor; extend = (before, after)
    adds positions without exposure at either end. A NaN death or exposure is a missing
    observation (exposure 0); an infinite one is refused (NonFiniteInputError). Returns a
    PoissonGraduation.
    """
    d, e = _prepare(deaths, exposures, 1)
    order = _int32("order", order)
    rate = _real("rate", rate)
    level = _criteria.check_level(level)
    crit = _criteria.criterion_code(h)
    h = 0.0 if crit is not None else _factor("h", h)
    ext = _criteria.extension(extend, 1)
    g, se, st = _criteria.call("poisson", (order,), crit or 0, (h,), (rate,),
                               _criteria.pad(d, ext, 0.0), _criteria.pad(e, ext, 0.0),
                               search_range=search_range, extend=ext)
    return _result(g, se, st, level, Observations("poisson", d, e, (order,), (rate,),
                                                  extend=ext))


def graduate_poisson2d(deaths, exposures, *, orders=(2, 2), h="reml", rates=(0.0, 0.0),
                       extend=((0, 0), (0, 0)), level=0.95, search_range=None):
    """Poisson graduation of a table of deaths and exposures (for example ages x years).

    The first of each pair acts along a row (across the columns), the second down a column.
    h is a pair of finite positive factors or a criterion name as in graduate_poisson (default
    "reml"); extend = ((rows before, after), (columns before, after)). Returns a
    PoissonGraduation.
    """
    d, e = _prepare(deaths, exposures, 2)
    orders = _pair("orders", orders, _int32)
    rates = _pair("rates", rates, _real)
    level = _criteria.check_level(level)
    crit = _criteria.criterion_code(h)
    factors = (0.0, 0.0) if crit is not None else _pair("h", h, _factor)
    ext = _criteria.extension(extend, 2)
    g, se, st = _criteria.call("poisson", orders, crit or 0, factors, rates,
                               _criteria.pad(d, ext, 0.0), _criteria.pad(e, ext, 0.0),
                               search_range=search_range, extend=ext)
    return _result(g, se, st, level, Observations("poisson", d, e, orders, rates, extend=ext))
