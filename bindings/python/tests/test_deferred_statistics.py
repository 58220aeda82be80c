"""se and statistics of a graduation at a given h: computed when first read, once, and then
the same bits as the library's statistics entry point gives when called directly."""

import copy
import ctypes
import dataclasses
import pickle
import threading

import numpy as np
import pytest

import kervel
from kervel import _abi, _criteria, _lib


def direct_statistics(raw, weight, orders, factors, rates, dispersion):
    """(se, diag A^-1, the 24 statistics) from KVST1/KVST2 called here through plain ctypes, on
    the observations with every missing one (a NaN value or weight) as value 0, weight 0."""
    raw = np.asarray(raw, dtype=np.float64)
    weight = np.ones(raw.shape) if weight is None else np.asarray(weight, dtype=np.float64)
    missing = np.isnan(raw) | np.isnan(weight)
    y = np.ascontiguousarray(np.where(missing, 0.0, raw))
    wt = np.ascontiguousarray(np.where(missing, 0.0, weight))
    grad, se, dinv, stat = np.empty(y.shape), np.empty(y.shape), np.empty(y.shape), np.empty(24)
    msg = ctypes.create_string_buffer(_abi.KVST_MSG_SIZE)

    def p(a):
        return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))

    h, v = ctypes.c_double(factors[0]), ctypes.c_double(factors[-1])
    arrays = (None, p(y), p(wt), p(grad), p(se), p(dinv), p(stat), msg)
    if y.ndim == 1:
        status = _lib.entry("KVST1")(y.size, orders[0], 0, ctypes.byref(h), rates[0],
                                     dispersion, *arrays)
    else:
        status = _lib.entry("KVST2")(y.shape[0], y.shape[1], orders[0], orders[1], 0,
                                     ctypes.byref(h), ctypes.byref(v), rates[0], rates[1],
                                     dispersion, *arrays)
    assert status == 0, msg.value
    return se, dinv, stat


def assert_same_bits(result, raw, weight, orders, factors, rates, dispersion):
    se, dinv, stat = direct_statistics(raw, weight, orders, factors, rates, dispersion)
    st = result.statistics
    # (For pandas data both are labelled: their numbers are compared.)
    assert np.asarray(result.se).tobytes() == se.tobytes()
    assert np.asarray(st.diag_inverse).tobytes() == dinv.tobytes()
    got = [st.reml, st.gcv, st.aic, st.bic, st.edf, st.fit, st.smoothness,
           st.vertical_smoothness, st.log_det_a, st.log_det_penalty, st.dispersion, st.n,
           st.evaluations, st.iterations]
    want = stat[[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16]].tolist()
    assert np.array(got, dtype=np.float64).tobytes() == np.array(want).tobytes()
    assert st.criterion is None and st.at_bound == () and st.search_range == ()
    assert st.h == (factors[0] if len(factors) == 1 else tuple(factors))


@pytest.fixture
def calls(monkeypatch):
    """The statistics calls made through the package, each as its arguments."""
    made = []
    real = _criteria.call

    def counted(*args, **kwargs):
        made.append(args)
        return real(*args, **kwargs)

    monkeypatch.setattr(_criteria, "call", counted)
    return made


def _series(n, seed, gaps=()):
    rng = np.random.default_rng(seed)
    raw = np.exp(np.linspace(0.0, 2.0, n)) + rng.normal(scale=0.2, size=n)
    weight = rng.uniform(0.5, 2.0, n)
    raw[list(gaps)] = np.nan
    return raw, weight


def _table(rows, cols, seed, gaps=False):
    rng = np.random.default_rng(seed)
    raw = np.add.outer(np.linspace(0, 2, rows), np.linspace(0, 1, cols)) \
        + rng.normal(scale=0.1, size=(rows, cols))
    weight = rng.uniform(0.5, 2.0, (rows, cols))
    if gaps:
        raw[2, 3] = raw[7, 0] = np.nan
        weight[4, 4] = np.nan
    return raw, weight


# (name, raw, weight, options of graduate or graduate2d)
CASES = [
    ("vector", *_series(60, 1), dict(order=2, h=30.0)),
    ("gaps, order 3 and a rate", *_series(45, 2, gaps=(0, 7, 8, 30)),
     dict(order=3, h=4.0, rate=0.05)),
    ("unit weights and a given dispersion", _series(30, 3)[0], None,
     dict(order=1, h=2.0, dispersion=2.5)),
    ("a list of numbers", list(_series(25, 4)[0]), list(_series(25, 4)[1]),
     dict(order=2, h=10.0)),
    ("table", *_table(12, 15, 5), dict(orders=(2, 3), h=(5.0, 0.5), rates=(0.0, 0.1))),
    ("table with gaps", *_table(10, 9, 6, gaps=True), dict(orders=(1, 2), h=(2.0, 8.0))),
]


def _graduate(raw, weight, options):
    two = "orders" in options
    return (kervel.graduate2d if two else kervel.graduate)(raw, weight, **options)


def _oracle_arguments(options):
    if "orders" in options:
        return (options["orders"], options["h"], options.get("rates", (0.0, 0.0)),
                options.get("dispersion", 0.0))
    return ((options["order"],), (options["h"],), (options.get("rate", 0.0),),
            options.get("dispersion", 0.0))


@pytest.mark.parametrize("name, raw, weight, options", CASES, ids=[c[0] for c in CASES])
def test_read_once_and_equal_to_the_entry_point(calls, name, raw, weight, options):
    result = _graduate(raw, weight, options)
    assert calls == []  # the values alone: one library call
    se = result.se
    assert len(calls) == 1
    st = result.statistics
    assert result.se is se and result.statistics is st and len(calls) == 1
    assert_same_bits(result, raw, weight, *_oracle_arguments(options))


def test_a_criterion_or_an_extension_still_computes_them_in_the_call(calls):
    raw, weight = _series(40, 7)
    for options in (dict(h="reml"), dict(h=20.0, extend=(2, 3))):
        del calls[:]
        result = kervel.graduate(raw, weight, **options)
        assert len(calls) == 1 and type(result.__dict__["se"]) is np.ndarray
        assert result.se.shape == (40 + sum(options.get("extend", (0, 0))),)
        assert len(calls) == 1


def test_the_callers_arrays_changed_after_the_call_do_not_reach_the_statistics():
    raw, weight = _series(50, 8)
    saved = raw.copy(), weight.copy()
    result = kervel.graduate(raw, weight, h=15.0)
    raw[:] = 1e6
    weight[::2] = 0.0
    assert_same_bits(result, *saved, (2,), (15.0,), (0.0,), 0.0)

    table, twt = _table(8, 9, 9)
    saved = table.copy(), twt.copy()
    result = kervel.graduate2d(table, twt, h=(3.0, 3.0))
    table[:] = np.nan
    twt[:] = 7.0
    assert_same_bits(result, *saved, (2, 2), (3.0, 3.0), (0.0, 0.0), 0.0)


def test_pandas_labels_and_the_callers_series_changed_after_the_call(calls):
    pd = pytest.importorskip("pandas")
    raw, weight = _series(30, 10)
    values = pd.Series(raw.copy(), index=np.arange(60, 90), name="q")
    weights = pd.Series(weight.copy(), index=values.index)
    result = kervel.graduate(values, weights, h=9.0)
    assert isinstance(result.values, pd.Series) and result.values.name == "q" and calls == []
    assert isinstance(result.se, pd.Series) and result.se.index.equals(values.index)
    values.iloc[:] = 0.0
    weights.iloc[:5] = 0.0
    assert_same_bits(result, raw, weight, (2,), (9.0,), (0.0,), 0.0)
    assert len(calls) == 1


@pytest.mark.parametrize("raw, weight, options", [
    ([1.0, 2.0, 3.0, 4.0, 5.0], [1.0, 1.0, 0.0, 0.0, 0.0], dict(h=5.0)),
    ([1.0, 2.0, np.nan, np.nan, np.nan], None, dict(h=5.0)),
    ([1.0, 2.1, 2.9, 4.2, 5.0, 6.0, 7.0], [0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0],
     dict(h=5.0, dispersion=-1.0)),
    (np.ones((5, 5)), np.where(np.arange(25).reshape(5, 5) < 4, 1.0, 0.0),
     dict(orders=(2, 2), h=(5.0, 2.0))),
], ids=["two of order 2", "two left by missing values", "negative dispersion unused",
        "four in a table of orders (2, 2)"])
def test_too_few_observations_for_the_statistics_give_none(calls, raw, weight, options):
    # No more positive weights than the penalty's null space: values, but no statistics.
    result = _graduate(raw, weight, options)
    assert np.all(np.isfinite(result.values))
    assert result.se is None and result.statistics is None
    assert calls == []


def test_a_refusal_of_the_statistics_call_is_raised_by_the_graduation():
    # Only the statistics entry point reads the dispersion: its refusal comes at the call.
    raw, weight = _series(36, 11)
    for call, args in ((kervel.graduate, dict(h=5.0)), (kervel.graduate2d, dict(h=(1.0, 1.0)))):
        given = raw if call is kervel.graduate else raw.reshape(6, 6)
        with pytest.raises(kervel.KervelArgumentError, match="dispersion is negative") as info:
            call(given, None, dispersion=-0.5, **args)
        assert info.value.status == 18


def test_a_failure_when_read_is_raised_there_and_not_kept(monkeypatch, calls):
    raw, weight = _series(35, 12)
    result = kervel.graduate(raw, weight, h=12.0)
    counted = _criteria.call

    def failing(*args, **kwargs):
        monkeypatch.setattr(_criteria, "call", counted)
        raise kervel.KervelMemoryError("rc=-41.  no storage", -41)

    monkeypatch.setattr(_criteria, "call", failing)
    with pytest.raises(kervel.KervelMemoryError):
        result.statistics
    assert calls == []
    assert_same_bits(result, raw, weight, (2,), (12.0,), (0.0,), 0.0)
    assert len(calls) == 1


def test_the_result_keeps_its_public_shape(calls):
    raw, weight = _series(40, 13)
    result = kervel.graduate(raw, weight, h=8.0)
    assert [f.name for f in dataclasses.fields(kervel.Graduation)] == [
        "values", "h", "criterion", "fit", "smoothness", "vertical_smoothness",
        "standard_fit", "gcv", "se", "statistics"]
    assert kervel.Graduation.se is None and kervel.Graduation.statistics is None
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.se = None
    read_first = kervel.graduate(raw, weight, h=8.0)
    read_first.se
    assert repr(result) == repr(read_first)
    made = kervel.Graduation(**{f.name: getattr(result, f.name)
                                for f in dataclasses.fields(result)})
    assert repr(made) == repr(result)
    for other in (pickle.loads(pickle.dumps(kervel.graduate(raw, weight, h=8.0))),
                  copy.deepcopy(kervel.graduate(raw, weight, h=8.0)),
                  dataclasses.replace(kervel.graduate(raw, weight, h=8.0), h=8.0)):
        assert other.se.tobytes() == result.se.tobytes()
        assert other.statistics.edf == result.statistics.edf
    assert dataclasses.asdict(result)["se"].tobytes() == result.se.tobytes()


def test_threads_reading_at_once_share_one_call(calls):
    raw, weight = _series(3000, 14)
    result = kervel.graduate(raw, weight, h=100.0)
    start = threading.Barrier(8)
    seen = []

    def read():
        start.wait()
        seen.append(result.se)

    threads = [threading.Thread(target=read) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(calls) == 1 and len(seen) == 8 and all(s is seen[0] for s in seen)
