"""kervel.graduate2d against a dense Kronecker computation, its errors, and h="gcv" on tables."""

import math

import numpy as np
import pytest

import kervel
from conftest import dense_penalty_2d


def _table(rows, cols, seed):
    rng = np.random.default_rng(seed)
    r, c = np.meshgrid(np.linspace(0, 1, rows), np.linspace(0, 1, cols), indexing="ij")
    truth = np.exp(1.5 * r) + np.sin(3 * c)
    weight = rng.uniform(0.5, 2.0, size=(rows, cols))
    raw = truth + rng.normal(scale=0.2, size=(rows, cols)) / np.sqrt(weight)
    return raw, weight


@pytest.mark.parametrize("shape, orders, factors, rates, l", [
    ((9, 7), (2, 2), (3.0, 5.0), (0.0, 0.0), 0.0),
    ((6, 11), (2, 1), (3.0, 0.5), (0.0, 0.0), 0.0),  # fewer rows than columns: transposed
    ((8, 8), (3, 2), (1.0, 40.0), (0.1, -0.2), 0.0),
    ((7, 12), (1, 3), (2.0, 9.0), (0.3, 0.05), 0.4),
    ((10, 6), (2, 2), (4.0, 4.0), (0.0, 0.0), 1.0),
])
def test_matches_dense_kronecker_system(shape, orders, factors, rates, l):
    rows, cols = shape
    raw, weight = _table(rows, cols, sum(shape))
    weight[1, 2] = 0.0
    kwargs = {}
    if l:
        std = raw + 0.1
        stdwt = np.full(shape, 0.7)
        kwargs = dict(standard=std, standard_weights=stdwt)
    result = kervel.graduate2d(raw, weight, orders=orders, h=factors, rates=rates, l=l,
                               **kwargs)
    penalty, dh, dv = dense_penalty_2d(rows, cols, orders, factors, rates)
    fitw = (1 - l) * weight.ravel()
    rhs = (1 - l) * weight.ravel() * raw.ravel()
    if l:
        fitw = fitw + l * stdwt.ravel()
        rhs = rhs + l * stdwt.ravel() * std.ravel()
    grad = np.linalg.solve(np.diag(fitw) + penalty, rhs).reshape(shape)
    assert result.values.shape == shape and result.values.dtype == np.float64
    assert np.allclose(result.values, grad, rtol=0, atol=1e-9 * np.max(np.abs(grad)))
    g = result.values
    assert result.h == factors
    assert result.fit == pytest.approx(np.sum(weight * (g - raw) ** 2), rel=1e-10)
    assert result.smoothness == pytest.approx(np.sum((g @ dh.T) ** 2), rel=1e-9)
    assert result.vertical_smoothness == pytest.approx(np.sum((dv @ g) ** 2), rel=1e-9)
    t = np.sum(stdwt * (g - std) ** 2) if l else 0.0
    assert result.standard_fit == pytest.approx(t, rel=1e-10, abs=0)
    # In two dimensions the criterion carries the fit with weight 1, whatever l is.
    criterion = result.fit + factors[0] * result.smoothness \
        + factors[1] * result.vertical_smoothness + l * result.standard_fit
    assert result.criterion == pytest.approx(criterion, rel=1e-12)


def test_a_single_row_table_is_the_vector_graduation_in_the_other_direction():
    raw, weight = _table(7, 5, 3)
    table = kervel.graduate2d(raw, weight, orders=(2, 3), h=(2.0, 6.0))
    turned = kervel.graduate2d(raw.T, weight.T, orders=(3, 2), h=(6.0, 2.0))
    assert np.allclose(table.values, turned.values.T, rtol=1e-12, atol=1e-12)
    assert table.smoothness == pytest.approx(turned.vertical_smoothness, rel=1e-10)


def test_errors_of_tables():
    raw, weight = _table(7, 6, 4)
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate2d(raw, weight, h=(1.0, 1.0), l=0.5, standard=raw,
                          standard_weights=np.where(raw > 1.5, -1.0, 1.0))
    exc = info.value
    assert exc.status == 16 and isinstance(exc, ValueError)
    assert str(exc).startswith("rc=16.  The weights must be non-negative.")
    assert "standard_weights[" in str(exc)
    assert exc.library_message.startswith("rc=16.  The weights must be non-negative.\r\n"
                                          "C Declare:\nint KVSM2(long row, long col, ")
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate2d(raw[:, :4], weight[:, :4], orders=(2, 2), h=(1.0, 1.0))
    assert info.value.status == 11 and "4 columns for horizontal order 2 (needs 5)" \
        in str(info.value)
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate2d(raw, weight, h=(1.0, -1.0))
    assert info.value.status == 14
    # A NaN weight is a missing observation to the package; a NaN rate reaches the library.
    with pytest.raises(kervel.NotPositiveDefiniteError):
        kervel.graduate2d(raw, weight, h=(1.0, 1.0), rates=(0.0, math.nan))
    for call, message in [
        (lambda: kervel.graduate2d(raw, weight.T, h=(1.0, 1.0)),
         "weights has shape (6, 7) but table has shape (7, 6)"),
        (lambda: kervel.graduate2d(raw.ravel(), weight.ravel(), h=(1.0, 1.0)),
         "table must be two-dimensional"),
        (lambda: kervel.graduate2d(raw, weight, h=1.0), "h must be a pair"),
        (lambda: kervel.graduate2d(raw, weight, orders=2, h=(1.0, 1.0)), "orders must be a pair"),
        (lambda: kervel.graduate2d(raw, weight, h=(1.0, 1.0), l=0.3, standard=raw,
                                   standard_weights=weight[:3]),
         "standard_weights has shape (3, 6) but table has shape (7, 6)"),
        (lambda: kervel.graduate2d(raw, weight, h="gcv", l=0.3, standard=raw,
                                   standard_weights=weight), "only for l = 0"),
    ]:
        with pytest.raises(ValueError) as info:
            call()
        assert message in str(info.value)


def dense_gcv_2d(raw, weight, orders, logs):
    rows, cols = raw.shape
    penalty, _, _ = dense_penalty_2d(rows, cols, orders, (10.0 ** logs[0], 10.0 ** logs[1]))
    w = np.diag(weight.ravel())
    hat = np.linalg.solve(w + penalty, w)
    grad = hat @ raw.ravel()
    n = np.count_nonzero(weight > 0)
    fit = np.sum(weight.ravel() * (grad - raw.ravel()) ** 2)
    edf = np.trace(hat)
    return n * fit / (n - edf) ** 2, edf


def dense_minimiser_2d(raw, weight, orders):
    def best_on(xs, ys):
        scores = np.array([[dense_gcv_2d(raw, weight, orders, (x, y))[0] for y in ys]
                           for x in xs])
        i, j = np.unravel_index(np.argmin(scores), scores.shape)
        return xs[i], ys[j], scores[i, j]

    x, y, _ = best_on(np.arange(-3.0, 7.01, 0.5), np.arange(-3.0, 7.01, 0.5))
    x, y, _ = best_on(np.arange(x - 0.5, x + 0.51, 0.1), np.arange(y - 0.5, y + 0.51, 0.1))
    return best_on(np.arange(x - 0.1, x + 0.101, 0.02), np.arange(y - 0.1, y + 0.101, 0.02))


def test_gcv_on_a_table_against_the_dense_minimiser():
    raw, weight = _table(11, 9, 6)
    orders = (2, 2)
    x, y, best = dense_minimiser_2d(raw, weight, orders)
    # The exact trace of the library's selected inverse finds the dense minimiser.
    result = kervel.graduate2d(raw, weight, orders=orders, h="gcv")
    g = result.gcv
    score, edf = dense_gcv_2d(raw, weight, orders, np.log10(result.h))
    assert g.edf == pytest.approx(edf, rel=1e-9)
    assert g.score == pytest.approx(score, rel=1e-9)
    assert score <= best * (1 + 1e-4)
    assert abs(math.log10(result.h[0]) - x) < 0.05 and abs(math.log10(result.h[1]) - y) < 0.05
    assert not g.at_boundary
    again = kervel.graduate2d(raw, weight, orders=orders, h=result.h)
    assert np.array_equal(again.values, result.values)


def test_a_large_table_gives_the_same_bits_on_one_thread_and_on_several(monkeypatch):
    # 64 columns of vertical order 4: a band 257 wide, whose factorisation and selected
    # inversion the library's threads share (KVSM2T, KVST2T, KVPO2T).
    r, c = np.mgrid[1:67, 1:65]
    table = np.log1p(r) * 3 + np.sin(c / 7) + ((r * c) % 5) / 10
    weights = 1.0 + (np.arange(table.size).reshape(table.shape) % 4)
    deaths = np.floor(weights * 40 * np.exp(table / 10))

    def run(threads):
        monkeypatch.setenv("KERVEL_THREADS", str(threads))
        fixed = kervel.graduate2d(table, weights, orders=(2, 4), h=(30.0, 10.0))
        chosen = kervel.graduate2d(table, weights, orders=(2, 4))
        poisson = kervel.graduate_poisson2d(deaths, weights * 1000.0, orders=(2, 4),
                                            h=(30.0, 10.0))
        return [fixed.values, chosen.values, chosen.se, np.array(chosen.h),
                poisson.log_rates, poisson.se]

    one = run(1)
    for threads in (2, 4):
        for a, b in zip(run(threads), one):
            assert a.tobytes() == b.tobytes()
    monkeypatch.setenv("KERVEL_THREADS", "many")
    with pytest.raises(ValueError, match="KERVEL_THREADS"):
        kervel.graduate2d(table, weights, orders=(2, 4), h=(30.0, 10.0))
