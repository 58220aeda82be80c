"""The exact statistics: h="reml", "gcv", "aic", "bic", standard errors, extension and Poisson
graduation, against dense numpy computations written from the definitions."""

import math

import numpy as np
import pytest

import kervel
from conftest import (DENMARK_DEATHS, DENMARK_EXPOSURE, GOTLAND, SWEDEN, dense_penalty_2d,
                      difference_matrix, read_matrix, read_mortality)

LOG_2PI = math.log(2 * math.pi)


def pseudo_log_det(p, null):
    """Sum of the logs of the eigenvalues of p but its `null` smallest (the null space)."""
    return float(np.sum(np.log(np.linalg.eigvalsh(p)[null:])))


def dense_stats(y, w, penalty, null, h_pen_parts, family="gauss", dispersion=0.0, g=None):
    """Every statistic from the dense matrices: y, w flat; penalty = h P (+ v P); g the fit
    (Gaussian: solved here)."""
    m = np.count_nonzero(w > 0)
    if family == "gauss":
        g = np.linalg.solve(np.diag(w) + penalty, np.where(w > 0, w * np.nan_to_num(y), 0.0))
        fit = float(np.sum(np.where(w > 0, w * (g - np.nan_to_num(y)) ** 2, 0.0)))
        weights = w
    else:
        mu = w * np.exp(g)
        fit = float(np.sum(np.where(w > 0, 2 * (np.where(y > 0, y * np.log(
            np.where(y > 0, y, 1) / np.where(mu > 0, mu, 1)), 0) - (y - mu)), 0)))
        weights = mu
    a = np.diag(weights) + penalty
    inverse = np.linalg.inv(a)
    edf = float(np.sum(weights * np.diag(inverse)))
    pen = float(g @ penalty @ g)
    dets = np.linalg.slogdet(a)[1] - pseudo_log_det(penalty, null)
    slw = float(np.sum(np.log(w[w > 0])))
    if family == "poisson":
        reml, m2ll, disp = (fit + pen + dets) / 2, fit, 1.0
    elif dispersion > 0:
        reml = ((fit + pen) / dispersion + (m - null) * (LOG_2PI + math.log(dispersion)) - slw
                + dets) / 2
        m2ll, disp = fit / dispersion + m * (LOG_2PI + math.log(dispersion)) - slw, dispersion
    else:
        reml = ((m - null) * (1 + LOG_2PI + math.log((fit + pen) / (m - null))) - slw + dets) / 2
        m2ll, disp = m * (1 + LOG_2PI + math.log(fit / m)) - slw, fit / (m - edf)
    return dict(g=g, reml=reml, gcv=m * fit / (m - edf) ** 2, aic=m2ll + 2 * edf,
                bic=m2ll + math.log(m) * edf, edf=edf, fit=fit, se=np.sqrt(disp * np.diag(inverse)),
                dinv=np.diag(inverse), log_det_a=np.linalg.slogdet(a)[1], dispersion=disp)


def penalty_1d(n, order, h, rate=0.0):
    d = difference_matrix(n, order, rate)
    return h * d.T @ d


def dense_poisson(deaths, expo, penalty):
    """The penalised maximum-likelihood log-rates by Newton's method, to convergence."""
    obs = expo > 0
    g = np.where(obs, np.log((deaths + 0.5) / np.where(obs, expo, 1)), 0.0)
    g = np.linalg.solve(np.diag(np.where(obs, deaths + 0.5, 0)) + penalty,
                        np.where(obs, (deaths + 0.5) * g, 0))
    for _ in range(100):
        mu = expo * np.exp(g)
        step = np.linalg.solve(np.diag(mu) + penalty, np.where(obs, deaths - mu, 0) - penalty @ g)
        g = g + step
        if np.max(np.abs(step)) < 1e-14:
            break
    return g


def _synthetic(n, seed, zero_weights=False):
    rng = np.random.default_rng(seed)
    x = np.linspace(0, 3 * np.pi, n)
    raw = np.sin(x) + 0.3 * x + rng.normal(scale=0.25, size=n)
    weight = rng.uniform(0.5, 2.0, size=n)
    if zero_weights:
        weight[10:14] = 0.0
        raw[10:14] = np.nan  # never looked at
    return raw, weight


def _mortality(path):
    _, deaths, exposure = read_mortality(path)
    return deaths / exposure, exposure


STATISTIC_CASES = [
    ("sweden, order 2", lambda: _mortality(SWEDEN), 2, 3e4, 0.0, 0.0),
    ("order 1, dispersion given", lambda: _synthetic(30, 1), 1, 3.0, 0.0, 0.5),
    ("order 3, rate, zero weights", lambda: _synthetic(40, 2, True), 3, 50.0, 0.05, 0.0),
    ("order 4", lambda: _synthetic(35, 3), 4, 200.0, 0.0, 0.0),
]


@pytest.mark.parametrize("case", STATISTIC_CASES, ids=[c[0] for c in STATISTIC_CASES])
def test_statistics_at_a_given_factor_match_the_dense_computation(case):
    _, make, order, h, rate, dispersion = case
    raw, weight = make()
    r = kervel.graduate(raw, weight, order=order, h=h, rate=rate, dispersion=dispersion,
                        extend=(0, 1))
    ref = dense_stats(np.append(raw, np.nan), np.append(weight, 0.0),
                      penalty_1d(len(raw) + 1, order, h, rate), order, None,
                      dispersion=dispersion)
    st = r.statistics
    for name in ("reml", "gcv", "aic", "bic", "edf", "fit", "log_det_a", "dispersion"):
        assert getattr(st, name) == pytest.approx(ref[name], rel=1e-9, abs=1e-9), name
    np.testing.assert_allclose(r.values, ref["g"], rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(r.se, ref["se"], rtol=1e-8)
    np.testing.assert_allclose(st.diag_inverse, ref["dinv"], rtol=1e-8)


@pytest.mark.filterwarnings("ignore:h=")  # some criteria want an extreme factor on some data
@pytest.mark.parametrize("criterion", ["reml", "gcv", "aic", "bic"])
@pytest.mark.parametrize("data", ["sweden", "gotland", "synthetic"])
def test_the_chosen_factor_is_the_dense_minimiser(criterion, data):
    raw, weight = {"sweden": lambda: _mortality(SWEDEN), "gotland": lambda: _mortality(GOTLAND),
                   "synthetic": lambda: _synthetic(50, 4, True)}[data]()
    r = kervel.graduate(raw, weight, h=criterion)
    assert r.statistics.criterion == criterion and r.se is not None

    def score(x):
        return dense_stats(raw, weight, penalty_1d(len(raw), 2, 10.0 ** x), 2, None)[criterion]

    low, high = (math.log10(b) for b in r.statistics.search_range[0])
    grid = np.linspace(low, high, int((high - low) / 0.05) + 1)
    k = int(np.argmin([score(x) for x in grid]))
    fine = np.linspace(grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)], 401)
    best = fine[int(np.argmin([score(x) for x in fine]))]
    assert abs(math.log10(r.h) - best) < 2e-3
    assert getattr(r.statistics, criterion) == pytest.approx(score(math.log10(r.h)), rel=1e-9)
    again = kervel.graduate(raw, weight, h=r.h)
    assert np.array_equal(again.values, r.values)
    if criterion == "gcv":
        assert r.gcv.edf == r.statistics.edf


def test_extension_keeps_the_fit_and_widens_the_standard_errors():
    raw, weight = _mortality(SWEDEN)
    base = kervel.graduate(raw, weight, h="reml")
    ext = kervel.graduate(raw, weight, h=base.h, extend=(5, 10))
    n = len(raw)
    np.testing.assert_allclose(ext.values[5:5 + n], base.values, rtol=1e-9)
    assert np.all(np.diff(ext.se[5 + n - 1:]) > 0) and np.all(np.diff(ext.se[:6]) < 0)
    # The positions without observation change neither the criteria nor the edf; REML only by a
    # constant (the normalisation of the penalty's null space depends on the length), so its
    # differences between factors stay.
    for name in ("gcv", "aic", "bic", "edf"):
        assert getattr(ext.statistics, name) == pytest.approx(
            getattr(base.statistics, name), rel=1e-8), name
    other = kervel.graduate(raw, weight, h=3 * base.h)
    ext_other = kervel.graduate(raw, weight, h=3 * base.h, extend=(5, 10))
    assert ext_other.statistics.reml - ext.statistics.reml == pytest.approx(
        other.statistics.reml - base.statistics.reml, rel=1e-7)


@pytest.mark.filterwarnings("ignore:h=")
def test_a_table_chosen_by_reml_matches_the_dense_statistics():
    deaths = read_matrix(DENMARK_DEATHS)[:12, :9]
    expo = read_matrix(DENMARK_EXPOSURE)[:12, :9]
    r = kervel.graduate2d(deaths / expo, expo, h="reml", extend=((0, 2), (1, 0)))
    rows, cols = r.values.shape
    assert (rows, cols) == (14, 10)
    y = np.pad(deaths / expo, ((0, 2), (1, 0)), constant_values=np.nan).ravel()
    w = np.pad(expo, ((0, 2), (1, 0))).ravel()
    penalty, _, _ = dense_penalty_2d(rows, cols, (2, 2), r.h)
    ref = dense_stats(y, w, penalty, 4, None)
    for name in ("reml", "gcv", "aic", "bic", "edf", "fit", "log_det_a"):
        assert getattr(r.statistics, name) == pytest.approx(ref[name], rel=1e-9), name
    np.testing.assert_allclose(r.se.ravel(), ref["se"], rtol=1e-8)


@pytest.mark.parametrize("order", [1, 2, 3])
def test_poisson_graduation_matches_the_dense_newton_fit(order):
    _, deaths, expo = read_mortality(GOTLAND)
    r = kervel.graduate_poisson(deaths, expo, order=order, h=10.0 ** (order + 1), extend=(0, 5))
    d = np.append(deaths, np.zeros(5))
    e = np.append(expo, np.zeros(5))
    penalty = penalty_1d(len(d), order, 10.0 ** (order + 1))
    g = dense_poisson(d, e, penalty)
    ref = dense_stats(d, e, penalty, order, None, family="poisson", g=g)
    np.testing.assert_allclose(r.log_rates, g, rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(r.se, ref["se"], rtol=1e-8)
    for name in ("reml", "aic", "bic", "edf", "fit"):
        assert getattr(r.statistics, name) == pytest.approx(ref[name], rel=1e-9), name
    np.testing.assert_allclose(r.lower, np.exp(g - 1.959963984540054 * ref["se"]), rtol=1e-8)
    assert np.all(np.diff(r.se[-6:]) > 0)


def test_poisson_table_by_reml():
    deaths = read_matrix(DENMARK_DEATHS)[:10, :8]
    expo = read_matrix(DENMARK_EXPOSURE)[:10, :8]
    r = kervel.graduate_poisson2d(deaths, expo, h="reml")
    penalty, _, _ = dense_penalty_2d(10, 8, (2, 2), r.h)
    g = dense_poisson(deaths.ravel(), expo.ravel(), penalty)
    np.testing.assert_allclose(r.log_rates.ravel(), g, rtol=1e-8, atol=1e-10)
    ref = dense_stats(deaths.ravel(), expo.ravel(), penalty, 4, None, family="poisson", g=g)
    # The reference's pseudo-determinant, from double eigenvalues, is itself good to about 1e-8.
    assert r.statistics.reml == pytest.approx(ref["reml"], rel=1e-7)
    assert np.all(r.lower < r.rates) and np.all(r.rates < r.upper)


def test_a_minimum_at_the_edge_of_the_range_is_flagged():
    # Pure noise about a constant: the criterion keeps falling towards the straight line.
    raw = np.random.default_rng(1).normal(size=40)
    with pytest.warns(RuntimeWarning, match="edge of the searched range"):
        result = kervel.graduate(raw, np.ones(40), h="gcv")
    assert result.gcv.at_boundary and result.statistics.at_bound == ("h high",)
    assert result.h == pytest.approx(result.gcv.search_range[0][1], rel=1e-2)
    assert result.gcv.edf == pytest.approx(2.0, abs=0.01)  # the straight line, order 2


def test_refusals_of_the_criteria():
    with pytest.raises(kervel.KervelArgumentError, match="Too few observations"):
        kervel.graduate(np.ones(9), np.zeros(9), h="gcv")
    with pytest.raises(ValueError, match="only for l = 0"):
        kervel.graduate(np.ones(9), np.ones(9), h="reml", l=0.5, standard=np.ones(9),
                        standard_weights=np.ones(9))
    with pytest.raises(ValueError, match="one of 'reml', 'gcv', 'aic', 'bic'"):
        kervel.graduate(np.ones(9), np.ones(9), h="ml")
    with pytest.raises(kervel.NotConvergedError):
        kervel.graduate_poisson(np.zeros(12), np.full(12, 100.0), h=10.0)
    with pytest.raises(kervel.KervelArgumentError, match="deaths is negative"):
        kervel.graduate_poisson(-np.ones(12), np.full(12, 100.0), h=10.0)


# Problems that the library cannot estimate, one per cause: each is refused with the status
# that names it, as a class of its own.
_MASK_ROW = np.zeros((5, 3))
_MASK_ROW[2] = 1.0
_MASK_COLUMN = np.zeros((6, 7))
_MASK_COLUMN[:, 3] = 1.0


@pytest.mark.parametrize("call, error, status", [
    # (An infinite value, weight, death or exposure the package refuses before the call:
    # test_refusals.py.)
    (lambda: kervel.graduate([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], h=2.0,
                             dispersion=np.inf).se, kervel.NonFiniteInputError, 22),
    (lambda: kervel.graduate_poisson(np.arange(1.0, 9.0), np.full(8, 100.0), h=10.0,
                                     rate=np.inf), kervel.NonFiniteInputError, 22),
    (lambda: kervel.graduate_poisson(np.zeros(50), np.full(50, 100.0), h=1e-3),
     kervel.NoDeathsError, 23),
    (lambda: kervel.graduate2d(np.sin(np.arange(15.0)).reshape(5, 3), _MASK_ROW,
                               orders=(1, 2), h="reml"), kervel.KervelArgumentError, 24),
    (lambda: kervel.graduate2d(np.sin(np.arange(42.0)).reshape(6, 7), _MASK_COLUMN,
                               orders=(2, 1), h="reml"), kervel.KervelArgumentError, 25),
    (lambda: kervel.graduate(np.sin(np.arange(20.0)), np.full(20, 4.9e-324), h="gcv"),
     kervel.IllConditionedError, -23),
    (lambda: kervel.graduate(np.sin(np.arange(20.0)), np.ones(20), h=1e-300).se,
     kervel.NoDispersionError, -24),
])
def test_problems_that_cannot_be_estimated_are_refused(call, error, status):
    with pytest.raises(error) as info:
        call()
    assert info.value.status == status
    assert ("rc=%d.  " % status) in str(info.value)


@pytest.mark.filterwarnings("ignore:h=.*edge of the searched range")
def test_padding_for_extrapolation_gives_a_consistent_choice():
    # Six observations and forty unobserved positions, order 4: the search keeps to factors at
    # which the system holds its precision, so the statistics are possible ones.
    values = 1.0 + 0.3 * np.arange(6.0) + 0.1 * np.sin(3.0 * np.arange(6.0))
    for criterion in ("reml", "gcv", "aic", "bic"):
        result = kervel.graduate(values, order=4, h=criterion, extend=(0, 40))
        st = result.statistics
        assert 4.0 - 1e-6 <= st.edf <= 6.0
        assert st.dispersion > 0.0 and np.isfinite(st.dispersion)
        assert np.all(np.isfinite(result.se)) and np.all(result.se >= 0.0)
