"""Many series or tables of one shape at once: graduate_many and graduate2d_many.

The problems are handed to the library's batch entry points (KVSM1N, KVSM2N) in contiguous
chunks, one chunk per thread of a pool. ctypes releases the interpreter's lock for the length of
a foreign call, so the chunks run in parallel on the cores, while the library itself starts no
thread. Each problem's values and statistics are, bit for bit, those of graduate or graduate2d
on it alone: the chunking decides only which thread computes a problem, never what it gets.
"""

import functools
import os
import threading
from dataclasses import dataclass
from typing import Optional, Tuple, Union

import numpy as np

from . import _lib, _missing
from ._calls import kvsm1, kvsm2
from ._core import (_INT32_MAX, _factor, _int32, _is_criterion, _pair, _real, _standard,
                    _statistics_need_no_standard, as_array, graduate, graduate2d)
from ._errors import graduation_error
from ._results import shown_repr

# The status recorded with errors="keep" for a problem with nothing observed (no library
# status: the statistics' code for too few observations).
NO_OBSERVATION_STATUS = 19

# Below this many values in all, one foreign call on the calling thread beats a pool.
_SERIAL_CELLS = 20000
# About how many values of a shared weight row are laid out for the library at once.
_SHARED_TILE = 1 << 16


@dataclass(frozen=True)
class BatchGraduation:
    """The result of graduate_many or graduate2d_many.

    values: the graduated problems, an array of the input's shape (count first);
    h: the smoothing factor(s), as given, or with h="gcv" an array of each problem's choice
      (count, or count x 2 in two dimensions);
    stat: the library's five statistics of each problem, count x 5 (see Graduation);
    status: each problem's status, 0 for success (only nonzero with errors="keep", where a
      failed problem's values and statistics are NaN): the library's status, 22 for an
      infinite value or weight, 19 for a problem with nothing observed;
    gcv: with h="gcv", each problem's GCVChoice, else None;
    errors: with errors="keep", (index, exception) for each failed problem in the order of the
      problems: the exception that errors="raise" would raise for it (empty when none failed).
    """

    values: np.ndarray
    h: Union[float, Tuple[float, float], np.ndarray]
    stat: np.ndarray
    status: np.ndarray
    gcv: Optional[tuple] = None
    errors: tuple = ()

    def __repr__(self):
        return shown_repr(self)

    @property
    def criterion(self):
        return self.stat[:, 0]

    @property
    def fit(self):
        return self.stat[:, 1]

    @property
    def smoothness(self):
        return self.stat[:, 2]

    @property
    def vertical_smoothness(self):
        return self.stat[:, 3]

    @property
    def standard_fit(self):
        return self.stat[:, 4]


def default_threads():
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _threads(threads, count, cells):
    if threads is None:
        threads = 1 if count * cells < _SERIAL_CELLS else default_threads()
    threads = _int32("threads", threads)
    if threads < 1:
        raise ValueError("threads must be at least 1, not %d" % threads)
    return max(1, min(threads, count))


_pools = {}
_pools_lock = threading.Lock()


def _pool(threads):
    """A pool of threads workers, made once and kept for later batches (idle threads cost
    nothing; making them anew costs about as much as a small batch). A process forked after
    the pool was made has none of its threads, and makes a pool of its own."""
    key = (threads, os.getpid())
    with _pools_lock:
        pool = _pools.get(key)
        if pool is None:
            from concurrent.futures import ThreadPoolExecutor  # only for threads

            pool = _pools[key] = ThreadPoolExecutor(max_workers=threads,
                                                    thread_name_prefix="kervel")
        return pool


def spread(chunk_call, count, threads, progress=None):
    """Runs chunk_call(first, stop)() for contiguous chunks covering range(count), on threads
    threads, the calling thread among them; progress(done) after each chunk. chunk_call runs
    on the calling thread and prepares the work, so that a worker does nothing but the
    foreign call, without the interpreter's lock. An exception of a chunk is raised after
    every chunk has finished, the first chunk's first."""
    if count == 0:
        return
    # One chunk per thread: each handover of the interpreter's lock costs time while the
    # threads start. A progress bar needs more, smaller chunks to move.
    pieces = min(count, threads if progress is None else threads * 16)
    # Chunks start at multiples of four: the library solves four series side by side, so a
    # chunk of a length not divisible by four leaves lanes idle.
    bounds = sorted({min(count, count * i // pieces // 4 * 4) for i in range(pieces)} | {count})
    chunks = [(bounds[i], bounds[i + 1]) for i in range(len(bounds) - 1)]
    calls = [chunk_call(first, stop) for first, stop in chunks]
    if threads == 1:
        for call, (first, stop) in zip(calls, chunks):
            call()
            if progress is not None:
                progress(stop - first)
        return
    pool = _pool(threads - 1)
    futures = [pool.submit(call) for call in calls[1:]]
    failure = None
    try:
        calls[0]()
    except Exception as exc:  # raised once the others are done
        failure = exc
    if progress is not None:
        progress(chunks[0][1] - chunks[0][0])
    for future, (first, stop) in zip(futures, chunks[1:]):
        exc = future.exception()
        if exc is not None and failure is None:
            failure = exc
        if progress is not None:
            progress(stop - first)
    if failure is not None:
        raise failure


def _shared_row(array):
    """True for an array whose problems all view one row (a broadcast weight row)."""
    return array is not None and array.ndim > 1 and array.shape[0] > 1 \
        and array.strides[0] == 0 and array[0].flags.c_contiguous


def _foreign_batch(function, shared, arrays, status, threads, progress, rows=()):
    """Calls the batch entry point function(count, *shared, pointers of arrays..., status) on
    chunks of the problems; arrays (None for an absent one) have the problems on axis 0.

    rows: the places in arrays of those that function takes as one row for every problem
    (KVSM1NW's weights); each is passed as its first row. Another array whose problems all view
    one row (the weights shared by every table) goes to the library as a tile of that row
    repeated, of _SHARED_TILE values or so, made once and passed for every part of the batch:
    the batch reads weights for each problem, but the row is never copied for all of them."""
    p = _lib.pointer
    count = status.shape[0]
    step = count
    tiles = []
    for k, a in enumerate(arrays):
        if k in rows:
            tiles.append(np.ascontiguousarray(a[0]))
        elif _shared_row(a):
            tile = max(4, _SHARED_TILE // max(a[0].size, 1) // 4 * 4)
            step = min(step, tile)
            tiles.append(np.ascontiguousarray(a[:min(count, tile)]))
        else:
            tiles.append(None)

    def chunk_call(first, stop):
        calls = []
        for a0 in range(first, stop, step):
            b0 = min(stop, a0 + step)
            part = slice(a0, b0)
            args = (b0 - a0,) + shared + tuple(
                None if a is None else p(a[part]) if t is None
                else p(t) if k in rows else p(t[:b0 - a0])
                for k, (a, t) in enumerate(zip(arrays, tiles)))
            calls.append(functools.partial(function, *args, _lib.int_pointer(status[part])))
        if len(calls) == 1:
            return calls[0]
        return lambda: [call() for call in calls]

    spread(chunk_call, count, threads, progress)


def _fill_gaps(function, shared, raw, weight, grad, stat, status, stdwt, std, label):
    """Graduates again, with their missing observations as value 0 and weight 0, the problems
    that hold a NaN value or weight. A NaN among a problem's observations makes its status
    nonzero (a NaN weight) or its fit stat[1] NaN (a NaN value, at any weight), so only the
    problems flagged so need to be searched: in the usual batch, none."""
    flagged = np.flatnonzero((status != 0) | np.isnan(stat[:, 1]))
    if flagged.size == 0:
        return
    shape = (flagged.size, -1)
    holding = flagged[np.isnan(raw[flagged].reshape(shape)).any(axis=1)
                      | np.isnan(weight[flagged].reshape(shape)).any(axis=1)]
    if holding.size == 0:
        return
    r, w = _missing.observations_each(raw[holding], weight[holding],
                                      lambda j: label(int(holding[j])))
    g = np.empty(r.shape)
    st = np.empty((holding.size, 5))
    s = np.zeros(holding.size, dtype=np.int32)
    _foreign_batch(function, shared, (r, w, g, st, None if stdwt is None else stdwt[holding],
                                      None if std is None else std[holding]), s, 1, None)
    grad[holding] = np.where((s == 0).reshape((-1,) + (1,) * (g.ndim - 1)), g, grad[holding])
    stat[holding] = np.where((s == 0)[:, None], st, stat[holding])
    status[holding] = s


def _problems(name, values, weights, ndim):
    raw = as_array(name, values)
    if raw.ndim != ndim:
        raise ValueError("%s must have %d dimensions (the problems first), got shape %s"
                         % (name, ndim, raw.shape))
    if weights is None:
        weight = np.ones(raw.shape)
    else:
        weight = as_array("weights", weights)
        if weight.shape != raw.shape:
            # One set of weights for every problem: a view of the one row (passed to the
            # library without a copy for each problem, see _foreign_batch), or, broadcast
            # otherwise, the full array.
            try:
                weight = np.broadcast_to(weight, raw.shape)
            except ValueError:
                raise ValueError("weights has shape %s but %s has shape %s"
                                 % (weight.shape, name, raw.shape)) from None
            if not _shared_row(weight):
                weight = np.ascontiguousarray(weight)
    if raw.shape[0] > _INT32_MAX:
        raise ValueError("%d problems are more than a 32-bit count" % raw.shape[0])
    return raw, weight


def _failure(status, first, single, label):
    """The exception of a failed problem: the single call on it, which writes the library's
    message (the same status unless its storage failure was passing)."""
    k = int(first)
    try:
        single(k)
    except Exception as exc:
        exc.args = ("%s: %s" % (label(k), exc.args[0]),) + exc.args[1:]
        return exc
    return graduation_error(int(status[k]), "", label(k))


def _finish(grad, stat, status, errors, single, label):
    """Raises the first failed problem's exception (errors="raise"), or sets its values and
    statistics to NaN and returns the (index, exception) pairs of the failed problems."""
    failed = np.flatnonzero(status)
    if not failed.size:
        return []
    if errors == "raise":
        raise _failure(status, failed[0], single, label)
    grad[failed] = np.nan
    stat[failed] = np.nan
    return [(int(k), _failure(status, k, single, label)) for k in failed]


def _status_of(exc):
    """The status recorded for a problem that failed before any library call."""
    status = getattr(exc, "status", None)
    return NO_OBSERVATION_STATUS if status is None else int(status)


def _screened(raw, weight, others, errors, label, name="values"):
    """(good problems, {k: exception}) after the checks made before any library call: an
    infinity, or nothing observed (_missing.screen_each). errors="raise" raises the first."""
    failures = _missing.screen_each(raw, weight, label, others, (name, "weights"))
    if failures and errors == "raise":
        raise failures[min(failures)]
    good = np.setdiff1d(np.arange(raw.shape[0]), np.fromiter(failures, dtype=np.intp))
    return good, failures


def _among(good, label):
    """The label of the j-th good problem, named as the whole batch names it."""
    return lambda j: label(int(good[j]))


def _merged(count, good, part, failures, pair):
    """The BatchGraduation of all count problems from the one (part) of the good ones, the
    failed ones NaN with their status and exception."""
    if not failures:
        return part
    shape = (count,) + part.values.shape[1:]
    values = np.full(shape, np.nan)
    stat = np.full((count, 5), np.nan)
    status = np.zeros(count, dtype=np.int32)
    values[good] = part.values
    stat[good] = part.stat
    status[good] = part.status
    for k, exc in failures.items():
        status[k] = _status_of(exc)
    h = part.h
    if isinstance(h, np.ndarray):
        h = np.full((count, 2) if pair else count, np.nan)
        h[good] = part.h
    gcv = None
    if part.gcv is not None:
        gcv = [None] * count
        for j, k in enumerate(good):
            gcv[k] = part.gcv[j]
        gcv = tuple(gcv)
    errors = sorted([(int(good[j]), exc) for j, exc in part.errors]
                    + list(failures.items()), key=lambda item: item[0])
    return BatchGraduation(values, h, stat, status, gcv, tuple(errors))


def _errors_mode(errors):
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep', not %r" % (errors,))
    return errors


def _gcv_each(graduate_one, raw, weight, errors, pair, label, progress):
    """h naming a criterion ("reml", "gcv", "aic", "bic"): each problem's own choice, one
    after the other."""
    count = raw.shape[0]
    grad = np.full(raw.shape, np.nan)
    stat = np.full((count, 5), np.nan)
    status = np.zeros(count, dtype=np.int32)
    factors = np.full((count, 2) if pair else count, np.nan)
    choices = []
    failed = []
    for k in range(count):
        try:
            result = graduate_one(raw[k], weight[k])
        except Exception as exc:
            if errors == "raise" or getattr(exc, "status", None) is None:
                exc.args = ("%s: %s" % (label(k), exc.args[0]),) + exc.args[1:]
                raise
            exc.args = ("%s: %s" % (label(k), exc.args[0]),) + exc.args[1:]
            status[k] = exc.status
            choices.append(None)
            failed.append((k, exc))
        else:
            grad[k] = result.values
            stat[k] = result.stat
            factors[k] = result.h
            choices.append(result.gcv)
        if progress is not None:
            progress(1)
    return BatchGraduation(grad, factors, stat, status, tuple(choices), tuple(failed))


def _labeller(labels, kind):
    if labels is None:
        return lambda k: "%s %d" % (kind, k)
    return lambda k: str(labels[k])


def graduate_many(values, weights=None, *, order=2, h="reml", rate=0.0, l=0.0, standard=None,
                  standard_weights=None, threads=None, errors="raise", progress=None,
                  labels=None):
    """Graduates each row of the count x n array values as graduate would, in one pass.

    weights: count x n, or n weights shared by every series, or None for ones; standard and
    standard_weights (with l != 0) are count x n. A NaN value or weight is a missing
    observation; an infinite one fails its series. threads: how many threads share the series
    (default: every processor for large batches, the calling thread for small ones).
    errors="raise" raises the first failed series' exception (its index in the text), before
    any library call for an infinity or a series with nothing observed; "keep" returns NaN
    values and statistics for every failed series, with its status in status and its exception
    in errors. progress: called with the number of series finished after each chunk. h:
    "reml" (the default), "gcv", "aic" or "bic" chooses each series' own factor, one series
    after the other; a number is shared by all. labels: the series' names in error messages
    (default "series k"). Returns a BatchGraduation.
    """
    errors = _errors_mode(errors)
    label = _labeller(labels, "series")
    raw, weight = _problems("values", values, weights, 2)
    count, n = raw.shape
    order = _int32("order", order)
    rate = _real("rate", rate)
    l = _real("l", l)
    std, stdwt = _standard_each(l, standard, standard_weights, "values", raw)
    criterion = _is_criterion(h)
    if criterion:
        _statistics_need_no_standard(l, h)
    else:
        h = _factor("h", h)
    good, failures = _screened(raw, weight, (("standard", std), ("standard_weights", stdwt)),
                               errors, label)
    if failures:
        raw, weight, std, stdwt = (None if a is None else a[good]
                                   for a in (raw, weight, std, stdwt))
        label = _among(good, label)
    if criterion:
        raw, weight = _missing.observations_each(raw, weight, label)
        part = _gcv_each(lambda r, w: graduate(r, w, order=order, h=h, rate=rate, l=l),
                         raw, weight, errors, False, label, progress)
        return _merged(count, good, part, failures, False)
    part_count = raw.shape[0]
    grad = np.empty((part_count, n))
    stat = np.empty((part_count, 5))
    status = np.zeros(part_count, dtype=np.int32)
    function = _lib.entry("KVSM1N")
    shared = (n, order, h, rate, l)
    batch, rows = function, ()
    if _shared_row(weight):
        # One row of weights for every series: the library's batch that reads it once (and
        # factors the matrix once for the series that share it).
        try:
            batch, rows = _lib.entry("KVSM1NW"), (1,)
        except OSError:  # a library older than the package: the row goes as a tile
            pass
    _foreign_batch(batch, shared, (raw, weight, grad, stat, stdwt, std), status,
                   _threads(threads, part_count, n), progress, rows)
    _fill_gaps(function, shared, raw, weight, grad, stat, status, stdwt, std, label)

    def single(k):
        r, w = _missing.observations(raw[k], weight[k])
        kvsm1(order, h, rate, l, r, w, None if std is None else stdwt[k],
              None if std is None else std[k])

    failed = _finish(grad, stat, status, errors, single, label)
    part = BatchGraduation(grad, h, stat, status, errors=tuple(failed))
    return _merged(count, good, part, failures, False)


def _standard_each(l, standard, standard_weights, name, raw):
    """The standard tables of a batch as arrays of the batch's shape (when l != 0); an
    infinity among them fails its problem alone (see _screened)."""
    if l == 0 or standard is None or standard_weights is None:
        return _standard(l, standard, standard_weights, name, raw)
    std = as_array("standard", standard)
    stdwt = as_array("standard_weights", standard_weights)
    for key, array in (("standard", std), ("standard_weights", stdwt)):
        if array.shape != raw.shape:
            raise ValueError("%s has shape %s but %s has shape %s"
                             % (key, array.shape, name, raw.shape))
    return std, stdwt


def graduate2d_many(tables, weights=None, *, orders=(2, 2), h="reml", rates=(0.0, 0.0), l=0.0,
                    standard=None, standard_weights=None, threads=None, errors="raise",
                    progress=None, labels=None):
    """Graduates each table of the count x rows x columns array tables as graduate2d would.

    The arguments are those of graduate2d and graduate_many (weights: count x rows x columns,
    or one rows x columns table shared by all; labels default to "table k"; errors="keep" as
    in graduate_many). Returns a BatchGraduation.
    """
    errors = _errors_mode(errors)
    label = _labeller(labels, "table")
    raw, weight = _problems("tables", tables, weights, 3)
    count, row, col = raw.shape
    if row * col > _INT32_MAX:
        raise ValueError("tables of shape %s are larger than 32-bit counts allow"
                         % ((row, col),))
    orders = _pair("orders", orders, _int32)
    rates = _pair("rates", rates, _real)
    l = _real("l", l)
    std, stdwt = _standard_each(l, standard, standard_weights, "tables", raw)
    criterion = _is_criterion(h)
    if criterion:
        _statistics_need_no_standard(l, h)
    else:
        factors = _pair("h", h, _factor)
    good, failures = _screened(raw, weight, (("standard", std), ("standard_weights", stdwt)),
                               errors, label, "tables")
    if failures:
        raw, weight, std, stdwt = (None if a is None else a[good]
                                   for a in (raw, weight, std, stdwt))
        label = _among(good, label)
    if criterion:
        raw, weight = _missing.observations_each(raw, weight, label)
        part = _gcv_each(lambda r, w: graduate2d(r, w, orders=orders, h=h, rates=rates, l=l),
                         raw, weight, errors, True, label, progress)
        return _merged(count, good, part, failures, True)
    part_count = raw.shape[0]
    grad = np.empty((part_count, row, col))
    stat = np.empty((part_count, 5))
    status = np.zeros(part_count, dtype=np.int32)
    function = _lib.entry("KVSM2N")
    shared = (row, col, orders[0], orders[1], factors[0], factors[1], rates[0], rates[1], l)
    _foreign_batch(function, shared, (raw, weight, grad, stat, stdwt, std), status,
                   _threads(threads, part_count, row * col), progress)
    _fill_gaps(function, shared, raw, weight, grad, stat, status, stdwt, std, label)

    def single(k):
        r, w = _missing.observations(raw[k], weight[k])
        kvsm2(orders, factors, rates, l, r, w, None if std is None else stdwt[k],
              None if std is None else std[k])

    failed = _finish(grad, stat, status, errors, single, label)
    part = BatchGraduation(grad, factors, stat, status, errors=tuple(failed))
    return _merged(count, good, part, failures, True)
