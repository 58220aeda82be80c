"""h="gcv" against a dense computation of the hat matrix and of the GCV minimiser."""

import math

import numpy as np
import pytest

import kervel
from kervel import _gcv
from conftest import GOTLAND, SWEDEN, difference_matrix, read_mortality


def dense_gcv(raw, weight, order, h, rate=0.0):
    """(GCV, edf) from the dense hat matrix H = (W + h D'D)^-1 W."""
    d = difference_matrix(len(raw), order, rate)
    w = np.diag(weight)
    hat = np.linalg.solve(w + h * d.T @ d, w)
    grad = hat @ raw
    edf = np.trace(hat)
    n = np.count_nonzero(weight > 0)
    fit = np.sum(weight * (grad - raw) ** 2)
    return n * fit / (n - edf) ** 2, edf


def dense_minimiser(raw, weight, order, rate=0.0):
    """log10 of the minimising h: a fine grid over a wide range, then a finer grid around it."""
    scale = np.log10(np.mean(weight[weight > 0]))
    grid = scale + np.arange(-4.0, 14.0, 0.1)
    scores = [dense_gcv(raw, weight, order, 10.0 ** x, rate)[0] for x in grid]
    k = int(np.argmin(scores))
    fine = np.linspace(grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)], 201)
    scores = [dense_gcv(raw, weight, order, 10.0 ** x, rate)[0] for x in fine]
    return fine[int(np.argmin(scores))]


def _synthetic(n, seed, zero_weights=False):
    rng = np.random.default_rng(seed)
    x = np.linspace(0, 3 * np.pi, n)
    raw = np.sin(x) + 0.3 * x + rng.normal(scale=0.25, size=n)
    weight = rng.uniform(0.5, 2.0, size=n)
    if zero_weights:
        weight[10:14] = 0.0
        raw[10:14] = 99.0  # never looked at
    return raw, weight


def _mortality(path):
    _, deaths, exposure = read_mortality(path)
    return deaths / exposure, exposure


CASES = {
    "sweden": (lambda: _mortality(SWEDEN), 2, 0.0),
    "gotland": (lambda: _mortality(GOTLAND), 2, 0.0),
    "sine order 2": (lambda: _synthetic(60, 1), 2, 0.0),
    "sine order 3 with rate": (lambda: _synthetic(45, 2), 3, 0.05),
    "zero weights": (lambda: _synthetic(50, 3, zero_weights=True), 2, 0.0),
    # Long enough for the exact search to start from a bracket found with the estimate.
    "long, bracketed first": (lambda: _synthetic(_gcv.COARSE_EXACT_LIMIT + 100, 7), 2, 0.0),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_exact_choice_is_the_dense_minimiser(case):
    make, order, rate = CASES[case]
    raw, weight = make()
    result = kervel.graduate(raw, weight, order=order, h="gcv", rate=rate)
    g = result.gcv
    assert g.trace == "exact" and g.probes == 0 and g.edf_stderr == 0.0
    assert not g.at_boundary
    assert g.n == np.count_nonzero(weight > 0)
    # The reported edf and GCV are those of the dense hat matrix at the chosen h.
    score, edf = dense_gcv(raw, weight, order, result.h, rate)
    assert g.edf == pytest.approx(edf, rel=1e-9)
    assert g.score == pytest.approx(score, rel=1e-9)
    # The chosen h is the dense minimiser, and no other h does better.
    best = dense_minimiser(raw, weight, order, rate)
    assert abs(math.log10(result.h) - best) < 0.02
    assert score <= dense_gcv(raw, weight, order, 10.0 ** best, rate)[0] * (1 + 1e-7)
    # The values are the graduation at the chosen h.
    again = kervel.graduate(raw, weight, order=order, h=result.h, rate=rate)
    assert np.array_equal(again.values, result.values)
    assert 1 < edf < len(raw) - 1


def test_hutchinson_estimate_agrees_with_the_exact_trace():
    raw, weight = _synthetic(400, 4)
    h, choice = _gcv.choose_1d(2, 0.0, raw, weight, trace="hutchinson")
    assert choice.trace == "hutchinson" and choice.probes == _gcv.PROBES_1D
    assert choice.seed == _gcv.SEED and choice.edf_stderr > 0
    score, edf = dense_gcv(raw, weight, 2, h)
    assert abs(choice.edf - edf) < 4 * choice.edf_stderr
    # Near the exact minimiser in GCV terms.
    exact_h, exact = _gcv.choose_1d(2, 0.0, raw, weight, trace="exact")
    assert score <= exact.score * 1.02
    # A fixed seed: the same choice every time.
    again, _ = _gcv.choose_1d(2, 0.0, raw, weight, trace="hutchinson")
    assert again == h


def test_long_vectors_use_the_estimate_and_say_so():
    n = _gcv.EXACT_LIMIT + 1
    raw, weight = _synthetic(n, 5)
    result = kervel.graduate(raw, weight, h="gcv")
    assert result.gcv.trace == "hutchinson" and result.gcv.probes > 0
    _, edf = dense_gcv(raw, weight, 2, result.h)
    assert abs(result.gcv.edf - edf) < 4 * result.gcv.edf_stderr + 1e-9


def test_gcv_needs_positive_weights():
    with pytest.raises(ValueError, match="at least one positive weight"):
        kervel.graduate(np.ones(9), np.zeros(9), h="gcv")


def test_a_minimum_at_the_edge_of_the_range_is_flagged():
    # Pure noise about a constant: the criterion keeps falling towards the straight line.
    raw = np.random.default_rng(1).normal(size=40)
    with pytest.warns(RuntimeWarning, match="edge of the searched range"):
        result = kervel.graduate(raw, np.ones(40), h="gcv")
    assert result.gcv.at_boundary
    assert result.h == pytest.approx(result.gcv.search_range[0][1])
    assert result.gcv.edf == pytest.approx(2.0, abs=0.01)  # the straight line, order 2
