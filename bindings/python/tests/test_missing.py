"""Missing observations: a NaN value or weight is an observation of weight 0, whose graduated
value fills the gap; the library itself still sees no NaN."""

import numpy as np
import pytest

import kervel
from conftest import dense_graduation

NAN = np.nan


def _series(n=25, seed=4):
    rng = np.random.default_rng(seed)
    x = np.linspace(0.0, 1.0, n)
    return np.exp(2.0 * x) + rng.normal(scale=0.1, size=n), rng.uniform(0.5, 2.0, size=n)


def _bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


# (name, positions of NaN values, positions of NaN weights)
GAPS = [
    ("one value", [7], []),
    ("one weight", [], [11]),
    ("value and weight at one place", [5], [5]),
    ("a run of five at the start", [0, 1, 2, 3, 4], []),
    ("the last values", [], [23, 24]),
    ("values and weights in several places", [3, 9, 10], [15, 20]),
]


@pytest.mark.parametrize("name, values_at, weights_at", GAPS, ids=[g[0] for g in GAPS])
@pytest.mark.parametrize("order, h, l", [(2, 30.0, 0.0), (3, 5.0, 0.0), (1, 2.0, 0.4)])
def test_a_gap_is_the_zero_weight_graduation(name, values_at, weights_at, order, h, l):
    raw, weight = _series()
    extra = {}
    if l:
        extra = dict(standard=np.exp(np.linspace(0.0, 2.0, raw.size)),
                     standard_weights=np.ones(raw.size))
    given_raw, given_weight = raw.copy(), weight.copy()
    given_raw[values_at] = NAN
    given_weight[weights_at] = NAN
    kept_raw, kept_weight = given_raw.copy(), given_weight.copy()
    zero_raw, zero_weight = raw.copy(), weight.copy()
    gaps = values_at + weights_at
    zero_raw[gaps] = 0.0
    zero_weight[gaps] = 0.0
    got = kervel.graduate(given_raw, given_weight, order=order, h=h, l=l, **extra)
    want = kervel.graduate(zero_raw, zero_weight, order=order, h=h, l=l, **extra)
    assert np.array_equal(_bits(got.values), _bits(want.values))
    assert np.array_equal(_bits(got.stat), _bits(want.stat))
    assert np.all(np.isfinite(got.values))
    # The caller's arrays are left as they were.
    assert np.array_equal(given_raw, kept_raw, equal_nan=True)
    assert np.array_equal(given_weight, kept_weight, equal_nan=True)
    # Against a dense solve in which the gaps simply carry no weight.
    dense, _ = dense_graduation(np.nan_to_num(given_raw), zero_weight, order, h, l=l,
                                std=extra.get("standard"), stdwt=extra.get("standard_weights"))
    np.testing.assert_allclose(got.values, dense, rtol=1e-9, atol=1e-12)


def test_a_gap_in_a_straight_line_is_filled_on_the_line():
    # Order 2 leaves straight lines alone: the filled values lie on the line.
    x = np.arange(15.0)
    raw = 3.0 + 0.5 * x
    raw[[4, 5, 6]] = NAN
    result = kervel.graduate(raw, h=1e3)
    np.testing.assert_allclose(result.values, 3.0 + 0.5 * x, rtol=1e-10)


def test_gaps_in_a_table_and_with_gcv():
    rng = np.random.default_rng(8)
    table = np.add.outer(np.linspace(0, 1, 9), np.linspace(0, 2, 11)) + rng.normal(
        scale=0.05, size=(9, 11))
    weight = rng.uniform(1.0, 3.0, size=table.shape)
    given, zero_raw, zero_weight = table.copy(), table.copy(), weight.copy()
    for r, c in [(0, 0), (4, 5), (4, 6), (8, 10)]:
        given[r, c] = NAN
        zero_raw[r, c] = 0.0
        zero_weight[r, c] = 0.0
    for h in ((2.0, 3.0), "gcv"):
        got = kervel.graduate2d(given, weight, h=h)
        want = kervel.graduate2d(zero_raw, zero_weight, h=h)
        assert np.array_equal(_bits(got.values), _bits(want.values))
        assert got.h == want.h
    raw, w = _series(40)
    raw[[10, 11, 30]] = NAN
    zero = np.nan_to_num(raw)
    zw = np.where(np.isnan(raw), 0.0, w)
    got, want = kervel.graduate(raw, w, h="gcv"), kervel.graduate(zero, zw, h="gcv")
    assert got.h == want.h and got.gcv.n == want.gcv.n == 37
    assert np.array_equal(_bits(got.values), _bits(want.values))


def test_nothing_left_to_graduate_is_a_clear_error():
    for raw, weight in [(np.full(9, NAN), None), (np.ones(9), np.full(9, NAN)),
                        (np.r_[NAN, np.ones(8)], np.r_[1.0, np.zeros(8)])]:
        with pytest.raises(kervel.NoObservationError, match="every observation is missing"):
            kervel.graduate(raw, weight, h=1.0)
    with pytest.raises(ValueError, match="every observation is missing"):
        kervel.graduate2d(np.full((5, 5), NAN), h=(1.0, 1.0))


def test_a_negative_weight_beside_a_nan_value_is_still_reported():
    raw, weight = _series()
    raw[6] = NAN
    weight[6] = -2.0
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate(raw, weight, h=1.0)
    assert info.value.status == 13 and "weights[6] = -2.0" in str(info.value)


def test_weights_default_to_ones():
    raw, _ = _series()
    assert np.array_equal(kervel.graduate(raw, h=4.0).values,
                          kervel.graduate(raw, np.ones(raw.size), h=4.0).values)
    table = np.outer(raw[:7], raw[:9])
    assert np.array_equal(kervel.graduate2d(table, h=(1.0, 2.0)).values,
                          kervel.graduate2d(table, np.ones(table.shape), h=(1.0, 2.0)).values)
