"""Poisson graduation of deaths and exposures: the maximum-likelihood framework.

The deaths d are taken as Poisson with mean e * exp(g), g the log of the death rate, and g
maximises the penalised log-likelihood sum(d g - e exp(g)) - (h/2) sum (D g)^2 (in two
dimensions with both penalties), found by the library's penalised iteratively reweighted least
squares, each step one band solve. A cell with zero exposure is no observation: it still gets
a rate and a standard error, so padding the range (extend) extrapolates.
"""

from dataclasses import dataclass
from typing import Tuple, Union

import numpy as np

from . import _criteria
from ._core import _int32, _pair, _real, _same_shape, as_array


@dataclass(frozen=True)
class PoissonGraduation:
    """The result of graduate_poisson or graduate_poisson2d.

    rates: the graduated death rates exp(g); log_rates: g; se: the standard errors of g
    (sqrt(diag A^-1), A = diag(e exp(g)) + h P at the fit); lower, upper: the pointwise
    confidence limits exp(g -/+ z se) of the rates at the given level, z the normal quantile of
    0.5 + level/2 (rates and limits from the library's KVLIM, the same doubles as every other
    front end); level: that level;
    h: the factor (a pair in two dimensions); statistics: kervel.Statistics (fit is the
    deviance).
    """

    rates: np.ndarray
    log_rates: np.ndarray
    se: np.ndarray
    lower: np.ndarray
    upper: np.ndarray
    level: float
    h: Union[float, Tuple[float, float]]
    statistics: _criteria.Statistics


def _prepare(deaths, exposures, ndim):
    d = as_array("deaths", deaths)
    e = as_array("exposures", exposures)
    if d.ndim != ndim:
        raise ValueError("deaths must be %s, got shape %s"
                         % ("one-dimensional" if ndim == 1 else "a table", d.shape))
    _same_shape("exposures", e, "deaths", d)
    if d.size > 2**31 - 1:
        raise ValueError("%d cells are more than a 32-bit count" % d.size)
    return d, e


def _level(level):
    level = _real("level", level)
    if not 0 < level < 1:
        raise ValueError("level must lie strictly between 0 and 1, got %r" % level)
    return level


def _result(g, se, st, level):
    # The rates and their limits from KVLIM: the library's own exp and normal quantile.
    rates, lower, upper = _criteria.limits("poisson", g, se, level)
    return PoissonGraduation(rates=rates, log_rates=g, se=se, lower=lower, upper=upper,
                             level=level, h=st.h, statistics=st)


def graduate_poisson(deaths, exposures, *, order=2, h="reml", rate=0.0, extend=(0, 0),
                     level=0.95, search_range=None):
    """Poisson graduation of deaths and exposures along one dimension (for example ages).

    h is a positive factor or one of "reml" (the Laplace approximation of the restricted
    likelihood), "aic", "bic", "gcv" to choose it; extend = (before, after) adds positions
    without exposure at either end. Returns a PoissonGraduation.
    """
    d, e = _prepare(deaths, exposures, 1)
    order = _int32("order", order)
    rate = _real("rate", rate)
    level = _level(level)
    crit = _criteria.criterion_code(h)
    h = 0.0 if crit is not None else _real("h", h)
    ext = _criteria.extension(extend, 1)
    g, se, st = _criteria.call("poisson", (order,), crit or 0, (h,), (rate,),
                               _criteria.pad(d, ext, 0.0), _criteria.pad(e, ext, 0.0),
                               search_range=search_range, extend=ext)
    return _result(g, se, st, level)


def graduate_poisson2d(deaths, exposures, *, orders=(2, 2), h="reml", rates=(0.0, 0.0),
                       extend=((0, 0), (0, 0)), level=0.95, search_range=None):
    """Poisson graduation of a table of deaths and exposures (for example ages x years).

    The first of each pair acts along a row (across the columns), the second down a column.
    h is a pair of positive factors or a criterion name as in graduate_poisson; extend =
    ((rows before, after), (columns before, after)). Returns a PoissonGraduation.
    """
    d, e = _prepare(deaths, exposures, 2)
    orders = _pair("orders", orders, _int32)
    rates = _pair("rates", rates, _real)
    level = _level(level)
    crit = _criteria.criterion_code(h)
    factors = (0.0, 0.0) if crit is not None else _pair("h", h, _real)
    ext = _criteria.extension(extend, 2)
    g, se, st = _criteria.call("poisson", orders, crit or 0, factors, rates,
                               _criteria.pad(d, ext, 0.0), _criteria.pad(e, ext, 0.0),
                               search_range=search_range, extend=ext)
    return _result(g, se, st, level)
