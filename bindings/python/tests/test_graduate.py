"""kervel.graduate against published results and an independent dense computation."""

import ctypes

import numpy as np
import pytest

import kervel
from kervel import _lib
from conftest import EILERS, SWEDEN, dense_graduation, read_mortality


@pytest.mark.parametrize("name, order, column", [
    ("expected_unit_weights_order2.csv", 2, None),
    ("expected_unit_weights_order3.csv", 3, None),
    ("expected_01_weights_order2.csv", 2, 2),
    ("expected_random_weights_order3.csv", 3, 3),
])
def test_published_spectrum(name, order, column):
    # The same published benchmark that the C tests reproduce, through the package.
    data = np.loadtxt(EILERS / "input.csv", delimiter=",")
    expected = np.loadtxt(EILERS / name)
    weights = np.ones(len(data)) if column is None else data[:, column]
    result = kervel.graduate(data[:, 1], weights, order=order, h=2e4)
    assert np.max(np.abs(result.values - expected)) / np.max(np.abs(expected)) < 1e-10


@pytest.mark.parametrize("order, rate, l", [
    (1, 0.0, 0.0), (2, 0.0, 0.0), (3, 0.0, 0.0), (4, 0.0, 0.0),
    (2, 0.08, 0.0), (3, -0.5, 0.0), (2, 0.0, 0.3), (3, 0.1, 1.0),
])
def test_matches_dense_normal_equations(order, rate, l):
    rng = np.random.default_rng(order * 100 + int(l * 10))
    n = 37
    raw = np.cumsum(rng.normal(size=n))
    weight = rng.uniform(0.2, 3.0, size=n)
    weight[5] = 0.0
    kwargs = {}
    std = stdwt = None
    if l:
        std = raw + rng.normal(size=n)
        stdwt = rng.uniform(0.5, 2.0, size=n)
        kwargs = dict(standard=std, standard_weights=stdwt)
    h = 7.5
    result = kervel.graduate(raw, weight, order=order, h=h, rate=rate, l=l, **kwargs)
    grad, d = dense_graduation(raw, weight, order, h, rate, l, std, stdwt)
    assert np.allclose(result.values, grad, rtol=0, atol=1e-9 * np.max(np.abs(grad)))
    g = result.values
    assert result.fit == pytest.approx(np.sum(weight * (g - raw) ** 2), rel=1e-12)
    assert result.smoothness == pytest.approx(np.sum((d @ g) ** 2), rel=1e-10)
    assert result.vertical_smoothness == 0.0
    expected_t = np.sum(stdwt * (g - std) ** 2) if l else 0.0
    assert result.standard_fit == pytest.approx(expected_t, rel=1e-12)
    assert result.criterion == ((1 - l) * result.fit + h * result.smoothness) \
        + l * result.standard_fit
    assert result.h == h and result.gcv is None
    assert np.array_equal(result.stat, [result.criterion, result.fit, result.smoothness, 0.0,
                                        result.standard_fit])


def test_any_array_like_gives_the_library_result_bit_for_bit():
    age, deaths, exposure = read_mortality(SWEDEN)
    rate = deaths / exposure
    # The library called directly on prepared arrays.
    n = len(rate)
    grad = np.empty(n)
    stat = np.empty(5)
    msg = ctypes.create_string_buffer(256)
    p = _lib.pointer
    assert _lib.entry("KVSM1")(n, 2, 1e5, 0.0, 0.0, p(rate), p(exposure), p(grad), p(stat),
                               None, None, msg) == 0
    # Lists, a strided view and a Fortran-ordered column are converted without changing a bit.
    strided = np.zeros(2 * n)
    strided[::2] = rate
    column = np.asfortranarray(np.stack([exposure, exposure], axis=1))[:, 0]
    for values, weights in ((list(rate), list(exposure)), (strided[::2], column),
                            (tuple(rate), exposure.astype(np.float32).astype(np.float64))):
        before = np.array(values, copy=True)
        result = kervel.graduate(values, weights, order=2, h=1e5)
        assert result.values.dtype == np.float64 and result.values.shape == (n,)
        assert np.array_equal(result.values, grad)
        assert result.criterion == stat[0] and result.fit == stat[1]
        assert np.array_equal(np.asarray(values), before)


def test_integer_input_and_polynomial_reproduction():
    # Observations on a polynomial of degree below the order come back unchanged.
    x = np.arange(12)
    raw = 3 * x ** 2 - 2 * x + 5
    result = kervel.graduate(raw, np.ones(12, dtype=int), order=3, h=100)
    assert np.allclose(result.values, raw, atol=1e-8)
    assert result.fit < 1e-12


def test_result_is_a_new_array():
    raw = np.linspace(0.0, 1.0, 9) ** 2
    weight = np.ones(9)
    result = kervel.graduate(raw, weight, h=1.0)
    assert not np.shares_memory(result.values, raw)
    assert not np.shares_memory(result.values, weight)


def _direct_kvsm1(raw, weight, order, h, rate):
    """KVSM1 through its declared prototype on fresh contiguous copies: (grad, stat)."""
    raw, weight = np.array(raw, dtype=np.float64), np.array(weight, dtype=np.float64)
    grad, stat = np.empty(raw.size), np.empty(5)
    p = _lib.pointer
    assert _lib.entry("KVSM1")(raw.size, order, h, rate, 0.0, p(raw), p(weight), p(grad),
                               p(stat), None, None, None) == 0
    return grad, stat


@pytest.mark.parametrize("n, order", [(1, 0), (3, 1), (5, 2), (10, 2), (17, 3), (63, 4),
                                      (64, 2), (65, 2), (130, 3)])
def test_short_series_give_the_library_result_whatever_the_argument_types(n, order):
    # Short series take their own way to the library (their bytes, an undeclared call) when
    # the arguments are plain floats and ints, the usual one otherwise; both give every bit.
    if order == 0:
        order, h = 1, 2.5  # one value: the library refuses it, as on the usual way
    else:
        h = 3.0 ** order
    rng = np.random.default_rng(n * 10 + order)
    raw = np.cumsum(rng.normal(size=n)) * 1e3
    weight = rng.uniform(0.1, 4.0, size=n)
    if n == 1:
        for form in (dict(h=h), dict(h=np.float64(h))):
            with pytest.raises(kervel.KervelArgumentError) as info:
                kervel.graduate(raw, weight, order=order, **form)
            assert info.value.status == 11
        return
    grad, stat = _direct_kvsm1(raw, weight, order, h, 0.1)
    forms = [
        (raw, weight, dict(order=order, h=h, rate=0.1)),
        (list(raw), tuple(weight), dict(order=order, h=h, rate=0.1)),
        (raw, weight, dict(order=np.int64(order), h=np.float64(h), rate=np.float64(0.1))),
        (raw, weight, dict(order=order, h=h, rate=0.1, l=-0.0, dispersion=0.0,
                           extend=[0, 0])),
        (np.repeat(raw, 2)[::2], weight, dict(order=order, h=h, rate=0.1, dispersion=2.0)),
    ]
    first = None
    for values, weights, options in forms:
        result = kervel.graduate(values, weights, **options)
        assert type(result.values) is np.ndarray and result.values.dtype == np.float64
        assert np.array_equal(result.values, grad)
        assert result.stat.tobytes() == stat.tobytes()
        assert type(result.h) is float and type(result.criterion) is float
        # What the result keeps gives the deferred statistics and predict alike.
        shown = (result.se, result.statistics.reml, result.predict([0, n]).values)
        if options.get("dispersion", 0.0) == 0.0:
            if first is None:
                first = shown
            assert np.array_equal(shown[0], first[0]) and shown[1] == first[1]
            assert np.array_equal(shown[2], first[2])
    # The caller's arrays may change after the call: the result keeps its own copies.
    result = kervel.graduate(raw, weight, order=order, h=h, rate=0.1)
    raw[:] = 0.0
    assert np.array_equal(result.se, first[0])


# Bit patterns at the edges of the finite doubles, with whether each is a number.
_EDGES = [(0x7FEFFFFFFFFFFFFF, True), (0xFFEFFFFFFFFFFFFF, True), (0x7FF0000000000000, False),
          (0xFFF0000000000000, False), (0x7FF0000000000001, False), (0x7FF8000000000000, False),
          (0xFFFFFFFFFFFFFFFF, False), (0x0000000000000001, True), (0x8000000000000000, True),
          (0x000FFFFFFFFFFFFF, True), (0x7FE0000000000000, True)]


@pytest.mark.parametrize("bits, finite", _EDGES, ids=["%016x" % b for b, _ in _EDGES])
def test_a_short_series_finds_every_nan_and_infinity(bits, finite):
    # A NaN is a missing observation and an infinity is refused, wherever it lies in the values
    # or the weights and whatever its sign and payload; the largest numbers are numbers.
    special = np.array([bits], dtype=np.uint64).view(np.float64)[0]
    rng = np.random.default_rng(bits % 1000)
    for n in (5, 12):
        for where in ("values", "weights"):
            for k in (0, n // 2, n - 1):
                raw = rng.normal(size=n)
                weight = rng.uniform(0.5, 2.0, size=n)
                (raw if where == "values" else weight)[k] = special
                if finite:
                    if where == "weights" and special < 0:
                        continue  # a negative weight, refused by the library
                    with np.errstate(all="ignore"):
                        result = kervel.graduate(raw, weight, h=2.0)
                        grad, _ = _direct_kvsm1(raw, weight, 2, 2.0, 0.0)
                    assert np.array_equal(result.values, grad, equal_nan=True)
                elif np.isinf(special):
                    with pytest.raises(kervel.NonFiniteInputError) as info:
                        kervel.graduate(raw, weight, h=2.0)
                    assert "%s[%d] = " % (where, k) in str(info.value)
                else:
                    result = kervel.graduate(raw, weight, h=2.0)
                    raw[k], weight[k] = 0.0, 0.0
                    assert np.array_equal(result.values, _direct_kvsm1(raw, weight, 2, 2.0,
                                                                       0.0)[0])
