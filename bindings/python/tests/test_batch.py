"""graduate_many and graduate2d_many: each problem of a batch equals, bit for bit, graduate or
graduate2d on it alone, whatever the threads and the other problems."""

import multiprocessing
import os

import numpy as np
import pytest

import kervel

NAN = np.nan


def _bits(a):
    return np.asarray(a, dtype=np.float64).view(np.uint64)


def _series(count, n, seed=1):
    rng = np.random.default_rng(seed)
    values = np.sin(np.linspace(0, 3, n)) + rng.normal(scale=0.2, size=(count, n))
    return values, rng.uniform(0.5, 2.0, size=(count, n))


def _same(batch, k, single):
    assert np.array_equal(_bits(batch.values[k]), _bits(single.values)), k
    assert np.array_equal(_bits(batch.stat[k]), _bits(single.stat)), k


BATCHES_1D = [
    ("plain, one thread", dict(order=2, h=20.0), 1, False, False),
    ("plain, three threads", dict(order=2, h=20.0), 3, False, False),
    ("modified differences, eight threads", dict(order=3, h=4.0, rate=0.95), 8, False, False),
    ("a standard table", dict(order=2, h=9.0, l=0.3), 4, False, False),
    ("shared weights", dict(order=1, h=2.0), 2, True, False),
    ("missing observations", dict(order=2, h=20.0), 5, False, True),
]


@pytest.mark.parametrize("name, kwargs, threads, shared, gaps", BATCHES_1D,
                         ids=[b[0] for b in BATCHES_1D])
def test_each_series_equals_its_single_graduation(name, kwargs, threads, shared, gaps):
    values, weights = _series(37, 30)
    if shared:
        weights = weights[0]
    if gaps:
        values[2, [2, 17]] = NAN
        values[5, [0, 1, 29]] = NAN
        weights[9, 12] = NAN
    extra = {}
    if kwargs.get("l"):
        extra = dict(standard=values[::-1].copy() + 1.0,
                     standard_weights=np.abs(values) + 0.5)
        extra["standard"][np.isnan(extra["standard"])] = 0.0
        extra["standard_weights"][np.isnan(extra["standard_weights"])] = 1.0
    batch = kervel.graduate_many(values, weights, threads=threads, **kwargs, **extra)
    assert batch.values.shape == values.shape and batch.stat.shape == (37, 5)
    assert not batch.status.any()
    for k in range(values.shape[0]):
        w = weights if shared else weights[k]
        single_extra = {key: v[k] for key, v in extra.items()}
        _same(batch, k, kervel.graduate(values[k], w, **kwargs, **single_extra))
    assert np.array_equal(batch.fit, batch.stat[:, 1])


@pytest.mark.parametrize("shape, orders, threads", [((7, 9), (2, 3), 1), ((9, 7), (3, 2), 4),
                                                    ((6, 6), (1, 2), 8)])
def test_each_table_equals_its_single_graduation(shape, orders, threads):
    rng = np.random.default_rng(5)
    tables = rng.normal(size=(11,) + shape)
    weights = rng.uniform(0.5, 2.0, size=tables.shape)
    tables[3, 1, 2] = NAN
    weights[6, 0, 0] = NAN
    batch = kervel.graduate2d_many(tables, weights, orders=orders, h=(3.0, 0.5),
                                   rates=(0.2, 0.0), threads=threads)
    for k in range(tables.shape[0]):
        _same(batch, k, kervel.graduate2d(tables[k], weights[k], orders=orders, h=(3.0, 0.5),
                                          rates=(0.2, 0.0)))


@pytest.mark.parametrize("threads", [1, 3])
def test_a_shared_weight_row_is_not_copied_for_every_series(threads):
    # 3000 series of 300 values: full weights would take 7.2 MB beside the 7.2 MB of results.
    # The shared row reaches the library once (KVSM1NW); for tables, whose batch takes a table
    # of weights for each, as a tile of a few hundred kilobytes used for every part of the
    # batch (here parts of the tile's 216 tables, in the middle of a thread's chunk too). Each
    # problem still equals its single call.
    import tracemalloc

    values, weights = _series(3000, 300, seed=4)
    row = weights[0].copy()
    row[7] = 0.0
    values[1500, 3] = NAN  # a gap: graduated again with weight 0 there
    tracemalloc.start()
    try:
        batch = kervel.graduate_many(values, row, h=15.0, threads=threads)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 7.2e6 + 2e6, peak
    for k in (0, 215, 216, 1500, 2999):
        _same(batch, k, kervel.graduate(values[k], row, h=15.0))
    tables = values[:300].reshape(300, 15, 20)
    pair = kervel.graduate2d_many(tables, row.reshape(15, 20), h=(2.0, 3.0), threads=threads)
    for k in (0, 215, 216, 299):
        _same(pair, k, kervel.graduate2d(tables[k], row.reshape(15, 20), h=(2.0, 3.0)))


def test_a_failed_series_is_raised_or_kept():
    values, weights = _series(20, 12)
    weights[13, 4] = -1.0
    weights[15, 4] = -3.0
    with pytest.raises(kervel.KervelArgumentError) as info:
        kervel.graduate_many(values, weights, h=1.0, threads=4)
    assert info.value.status == 13
    assert str(info.value).startswith("series 13: rc=13.") and "weights[4] = -1.0" in str(
        info.value)
    assert info.value.library_message.startswith("rc=13.")
    kept = kervel.graduate_many(values, weights, h=1.0, threads=4, errors="keep")
    assert list(np.flatnonzero(kept.status)) == [13, 15] and kept.status[13] == 13
    assert np.isnan(kept.values[[13, 15]]).all() and np.isnan(kept.stat[[13, 15]]).all()
    for k in (0, 12, 14, 19):
        _same(kept, k, kervel.graduate(values[k], weights[k], h=1.0))
    # A shared argument that every series fails on.
    with pytest.raises(kervel.KervelArgumentError, match="series 0: rc=12"):
        kervel.graduate_many(values, weights, order=5, h=1.0)


@pytest.mark.parametrize("h", [1.0, "reml"])
def test_keep_finishes_the_batch_whatever_fails(h):
    values, weights = _series(12, 15)
    values[2] = NAN                  # nothing observed
    values[5, 7] = np.inf            # no number
    weights[8, 3] = -np.inf
    weights[10, 0] = -1.0            # refused by the library
    kept = kervel.graduate_many(values, weights, h=h, errors="keep", threads=3)
    failed = {2: (19, kervel.NoObservationError, "series 2: every observation is missing"),
              5: (22, kervel.NonFiniteInputError, "series 5: values[7] = inf"),
              8: (22, kervel.NonFiniteInputError, "series 8: weights[3] = -inf"),
              10: (13, kervel.KervelArgumentError, "series 10: rc=13.")}
    assert [k for k, _ in kept.errors] == sorted(failed)
    for k, exc in kept.errors:
        status, cls, text = failed[k]
        assert kept.status[k] == status and isinstance(exc, cls) and str(exc).startswith(text)
        assert np.isnan(kept.values[k]).all() and np.isnan(kept.stat[k]).all()
    for k in set(range(12)) - set(failed):
        assert kept.status[k] == 0
        _same(kept, k, kervel.graduate(values[k], weights[k], h=h))
    if h == "reml":
        assert np.isnan(kept.h[list(failed)]).all() and kept.gcv[2] is None
    # The same batch raises the first failure, before the library is called for any series.
    with pytest.raises(kervel.NoObservationError, match="^series 2: every observation"):
        kervel.graduate_many(values, weights, h=h)
    tables = np.ones((3, 5, 5)) + np.arange(25.0).reshape(5, 5) ** 0.5
    tables[1] = NAN
    kept = kervel.graduate2d_many(tables, h=(1.0, 2.0), errors="keep")
    assert list(kept.status) == [0, 19, 0] and [k for k, _ in kept.errors] == [1]
    _same(kept, 2, kervel.graduate2d(tables[2], h=(1.0, 2.0)))
    assert kervel.graduate_many(values[[0, 1]], h=1.0, errors="keep").errors == ()


def test_a_series_with_nothing_observed_is_named():
    values, weights = _series(30, 10)
    values[21] = NAN
    with pytest.raises(kervel.NoObservationError, match="series 21: every observation"):
        kervel.graduate_many(values, weights, h=1.0, threads=3)
    tables = np.ones((4, 5, 5))
    tables[2] = NAN
    with pytest.raises(kervel.NoObservationError, match="table 2: every observation"):
        kervel.graduate2d_many(tables, h=(1.0, 1.0))


@pytest.mark.filterwarnings("ignore:h='gcv'")
def test_gcv_chooses_each_series_own_factor():
    values, weights = _series(4, 30)
    values[1, 3] = NAN
    batch = kervel.graduate_many(values, weights, h="gcv")
    for k in range(4):
        single = kervel.graduate(values[k], weights[k], h="gcv")
        _same(batch, k, single)
        assert batch.h[k] == single.h and batch.gcv[k] == single.gcv


def test_shapes_threads_and_progress():
    values, weights = _series(50, 9)
    empty = kervel.graduate_many(np.empty((0, 9)), h=1.0)
    assert empty.values.shape == (0, 9) and empty.stat.shape == (0, 5)
    seen = []
    kervel.graduate_many(values, weights, h=1.0, threads=3, progress=seen.append)
    assert sum(seen) == 50 and len(seen) > 3
    for call, error in [
        (lambda: kervel.graduate_many(values[0], h=1.0), "2 dimensions"),
        (lambda: kervel.graduate_many(values, weights[:, :5], h=1.0), "weights has shape"),
        (lambda: kervel.graduate_many(values, h=1.0, threads=0), "at least 1"),
        (lambda: kervel.graduate_many(values, h=1.0, errors="ignore"), "errors must be"),
        (lambda: kervel.graduate2d_many(values, h=(1.0, 1.0)), "3 dimensions"),
    ]:
        with pytest.raises(ValueError, match=error):
            call()


def _batch_in_child(values, queue):
    queue.put(kervel.graduate_many(values, h=2.0, threads=3).values)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork on this platform")
def test_a_forked_process_makes_its_own_threads():
    # The pool of the parent has no threads in a forked child: reusing it would wait forever.
    values, _ = _series(400, 20)
    want = kervel.graduate_many(values, h=2.0, threads=3).values
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    child = context.Process(target=_batch_in_child, args=(values, queue))
    child.start()
    got = queue.get(timeout=120)
    child.join(60)
    assert child.exitcode == 0 and np.array_equal(got, want)
