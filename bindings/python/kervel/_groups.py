"""Long-format data graduated per group: one series per key.

graduate_groups (behind graduate_long) numbers the rows by group, the rows of a group in the
order given forming its series, and sends the groups of one length to graduate_many together,
so that thousands of groups cost a few batch calls; a group's result is that of graduate on its
series alone.

fit_groups (behind the command line's graduate, one series or many) takes the series laid end
to end and gives each its graduated values, standard errors and limits, by either model: the
Gaussian one through the batch entry point and, for the standard errors, the statistics entry
point, as graduate computes them; the Poisson one through the statistics entry point, as
graduate_poisson computes it. The limits of all the groups come from one call of the limits
entry point. Groups run side by side on threads (each library call lets go of the interpreter),
and a group that fails is either raised or kept with its reason while the others go on.
"""

import threading
import warnings

import numpy as np

from . import _abi, _criteria, _lib
from ._batch import graduate_many
from ._core import as_array, graduate
from ._errors import KervelError
from ._missing import NoObservationError

# Statuses that no group's data cause: the arguments themselves are refused (the order, the
# factor, the criterion, the dispersion, the search range, the level, the model).
ARGUMENT_STATUSES = frozenset((12, 14, 17, 18, 20, 26, 27))


def group_ids(keys):
    """(ids, labels) for a sequence of hashable keys, one per row: ids numbers the groups in
    the order they first appear, labels[i] is the key of group i."""
    numbering = {}
    ids = np.empty(len(keys), dtype=np.intp)
    for i, key in enumerate(keys):
        ids[i] = numbering.setdefault(key, len(numbering))
    return ids, list(numbering)


def key_text(columns, key):
    """A group's name in messages: "country=SE, sex=m"."""
    if not isinstance(key, tuple):
        key = (key,)
    return ", ".join("%s=%s" % (c, k) for c, k in zip(columns, key))


class GroupResult(tuple):
    """The result of graduate_groups: unpacks as (values per row, factor of each group), and
    failures lists (group, name, exception) for each group that could not be graduated (only
    with errors="keep"; its values and factor are NaN)."""

    def __new__(cls, values, factors, failures=()):
        result = super().__new__(cls, (values, factors))
        result.failures = list(failures)
        return result


def failure_text(failures, total, limit=10):
    """The report of failed groups: "2 of 40 groups failed: a: reason; b: reason"."""
    shown = "; ".join(str(exc) if str(exc).startswith(name + ": ") else "%s: %s" % (name, exc)
                      for _, name, exc in failures[:limit])
    more = " and %d more" % (len(failures) - limit) if len(failures) > limit else ""
    return "%d of %d %s failed: %s%s" % (len(failures), total,
                                         "group" if total == 1 else "groups", shown, more)


def graduate_groups(ids, values, weights=None, *, labels=None, threads=None, progress=None,
                    standard=None, standard_weights=None, errors="raise", **options):
    """Graduates each group of rows (ids[i] the group of row i) as graduate would its series.

    values, weights: one per row (weights None for ones; NaN is a missing observation), and so
    standard and standard_weights when options hold an l other than 0.
    labels[g] names group g in error messages. options: those of graduate_many (order, h, rate;
    h="gcv" chooses each group's own factor). errors="raise" raises the first failed group's
    exception; "keep" gives that group NaN values and factor, goes on with the others, and
    reports the failed groups in a RuntimeWarning and in the result's failures. Returns a
    GroupResult: (graduated values per row, the factor of each group).
    """
    if errors not in ("raise", "keep"):
        raise ValueError("errors must be 'raise' or 'keep', not %r" % (errors,))
    ids = np.asarray(ids)
    raw = as_array("values", values)
    weight = np.ones(raw.shape) if weights is None else as_array("weights", weights)
    if raw.ndim != 1 or weight.shape != raw.shape or ids.shape != raw.shape:
        raise ValueError("values, weights and group ids must be one per row: shapes %s, %s, %s"
                         % (raw.shape, weight.shape, ids.shape))
    out = np.empty(raw.shape)
    if raw.size == 0:
        return GroupResult(out, np.empty(0))
    order = np.argsort(ids, kind="stable")
    sorted_ids = ids[order]
    starts = np.flatnonzero(np.r_[True, sorted_ids[1:] != sorted_ids[:-1]])
    lengths = np.diff(np.r_[starts, sorted_ids.size])
    group_of = sorted_ids[starts]
    factors = np.full(int(ids.max()) + 1, np.nan)
    failures = []
    for length in np.unique(lengths):
        chosen = np.flatnonzero(lengths == length)
        rows = order[(starts[chosen][:, None] + np.arange(length)).reshape(-1)]
        rows = rows.reshape(chosen.size, length)
        names = [labels[g] if labels is not None else "group %d" % g
                 for g in group_of[chosen]]
        extra = {}
        if standard is not None:
            extra["standard"] = as_array("standard", standard)[rows]
        if standard_weights is not None:
            extra["standard_weights"] = as_array("standard_weights", standard_weights)[rows]
        if errors == "raise":
            batch = graduate_many(raw[rows], weight[rows], threads=threads, progress=progress,
                                  labels=names, **options, **extra)
            out[rows] = batch.values
            factors[group_of[chosen]] = batch.h
            continue
        values_of, factors_of, failed = _each_kept(raw[rows], weight[rows], names, threads,
                                                   progress, options, extra)
        out[rows] = values_of
        factors[group_of[chosen]] = factors_of
        failures += [(int(group_of[chosen][k]), names[k], exc) for k, exc in failed]
    if failures:
        failures.sort(key=lambda f: f[0])
        warnings.warn(failure_text(failures, factors.size), RuntimeWarning, stacklevel=2)
    return GroupResult(out, factors, failures)


def _each_kept(raw, weight, names, threads, progress, options, extra):
    """Values and factors of a batch of one length with errors="keep", and (k, exception) for
    each failed series: from graduate_many, or series by series when the batch refuses."""
    try:
        batch = graduate_many(raw, weight, threads=threads, progress=progress, labels=names,
                              errors="keep", **options, **extra)
    except (KervelError, ValueError):
        batch = None
    if batch is not None:
        failed = list(getattr(batch, "errors", ()) or ())
        if not failed:
            for k in np.flatnonzero(batch.status).tolist():
                failed.append((k, _single_failure(raw[k], weight[k], options, extra, k)))
        factors = np.broadcast_to(np.asarray(batch.h, dtype=float), (raw.shape[0],)).copy()
        for k, _ in failed:
            factors[k] = np.nan
        return batch.values, factors, failed
    values = np.full(raw.shape, np.nan)
    factors = np.full(raw.shape[0], np.nan)
    failed = []
    for k in range(raw.shape[0]):
        one = {key: value[k] for key, value in extra.items()}
        try:
            result = graduate(raw[k], weight[k], **options, **one)
        except (KervelError, ValueError) as exc:
            failed.append((k, exc))
        else:
            values[k] = result.values
            factors[k] = result.h
        if progress is not None:
            progress(1)
    return values, factors, failed


def _single_failure(raw, weight, options, extra, k):
    """The exception of graduate on one series of a batch that failed."""
    one = {key: value[k] for key, value in extra.items()}
    try:
        graduate(raw, weight, **options, **one)
    except (KervelError, ValueError) as exc:
        return exc
    return KervelError("the batch failed on this series")


# ------------------------------------------------------------------- the command line's series

class GroupFits:
    """The graduation of series laid end to end (fit_groups).

    values: the graduated values (the rates for the Poisson model) at every position; se: their
    standard errors (of the log-rates for the Poisson model), NaN where there are none; lower,
    upper: the pointwise limits at the level; h: each group's factor; stat24: each group's
    statistics vector as the statistics entry point writes it (NaN where none was computed),
    and statistics[g] the kervel.Statistics made of it (None where none was computed); stat:
    each group's five statistics of the batch entry point (Gaussian at a given h), else NaN;
    failures: (group, exception) of each failed group, in the groups' order (its positions are
    NaN).
    """

    def __init__(self, size, groups):
        self.values = np.full(size, np.nan)
        self.se = np.full(size, np.nan)
        self.lower = np.full(size, np.nan)
        self.upper = np.full(size, np.nan)
        self.h = np.full(groups, np.nan)
        self.stat24 = np.full((groups, _abi.KV_STAT_SIZE), np.nan)
        self.criterion = 0
        self.stat = np.full((groups, 5), np.nan)
        self.failures = []

    @property
    def statistics(self):
        return _GroupStatistics(self)

    def at_bound(self):
        """How many groups have a factor at a bound of its search."""
        flags = self.stat24[:, _abi.KV_STAT_AT_BOUND]
        return int(np.count_nonzero(np.isfinite(flags) & (flags != 0)))


class _GroupStatistics:
    """Each group's kervel.Statistics, made from its row of GroupFits.stat24 when read (without
    the diagonal of A^-1, which the command line does not keep)."""

    def __init__(self, fits):
        self.fits = fits

    def __len__(self):
        return self.fits.stat24.shape[0]

    def __getitem__(self, g):
        row = self.fits.stat24[g]
        if np.isnan(row[_abi.KV_STAT_EDF]):
            return None
        return _criteria.statistics(row, self.fits.criterion, float(self.fits.h[g]), None)

    def __iter__(self):
        return (self[g] for g in range(len(self)))


def fit_groups(model, starts, lengths, after, y, w, *, order=2, h="reml", rate=0.0, l=0.0,
               standard=None, standard_weights=None, level=0.95, threads=1, errors="raise",
               labels=None, progress=None):
    """Graduates each group g: the positions starts[g] to starts[g] + lengths[g] of y and w, of
    which the last after[g] are beyond the data (no observation there).

    model: "gaussian" (y the values, w their weights, as graduate) or "poisson" (y the deaths,
    w the exposures, as graduate_poisson). A missing observation must come as 0 and weight 0.
    h: a factor, or "reml", "gcv", "aic", "bic" to choose each group's own. l, standard and
    standard_weights: a standard table (Gaussian, given h; then there are no standard errors).
    errors: "raise" stops at the first failed group (in the groups' order) and raises its
    exception; "keep" records it in failures and goes on. A status that no data cause (the
    order, the factor, ...) is raised at once either way. labels[g] names group g in the
    exceptions. progress(done) is called as groups finish. Returns a GroupFits.
    """
    starts = np.asarray(starts, dtype=np.int64)
    lengths = np.asarray(lengths, dtype=np.int64)
    after = np.asarray(after, dtype=np.int64)
    count = starts.size
    fits = GroupFits(y.size, count)
    crit = _criteria.criterion_code(h)
    name = (lambda g: labels[g]) if labels is not None else (lambda g: "group %d" % g)
    if model == "gaussian" and crit is None:
        batched = np.flatnonzero(after == 0)
        _gaussian_batches(fits, batched, starts, lengths, y, w, order, h, rate, l, standard,
                          standard_weights, threads, errors, name, progress)
        single = np.flatnonzero(after != 0)
    else:
        single = np.arange(count)
        observed = np.add.reduceat(w > 0, starts) > 0 if w.size else np.zeros(0, dtype=bool)
        for g in np.flatnonzero(~observed).tolist():
            fits.failures.append((g, _labelled(_nothing_observed(), name(g))))
        single = single[observed]
    if single.size:
        if l != 0:
            raise ValueError("a standard table (l = %r) needs a given h and no extension" % l)
        family = "poisson" if model == "poisson" else "gauss"
        _statistics_each(fits, single, family, crit, h, starts, lengths, after, y, w, order,
                         rate, threads, errors, name, progress)
    fits.failures.sort(key=lambda f: f[0])
    given = [e for _, e in fits.failures if getattr(e, "status", None) in ARGUMENT_STATUSES]
    if given:
        raise given[0]
    if errors == "raise" and fits.failures:
        raise fits.failures[0][1]
    _limits(fits, model, level)
    return fits


def _labelled(exc, *parts):
    """exc with the parts that are not empty before its message ("north: standard errors: ...")."""
    text = ": ".join(p for p in parts if p)
    if exc.args and text:
        exc.args = ("%s: %s" % (text, exc.args[0]),) + exc.args[1:]
    return exc


def _gaussian_batches(fits, groups, starts, lengths, y, w, order, h, rate, l, standard,
                      standard_weights, threads, errors, name, progress):
    """The Gaussian groups at a given h without extension: the values of each length's groups
    from one graduate_many, then (l = 0) the standard errors from the statistics entry point at
    the same h, as graduate computes them."""
    with_se = []
    for length in np.unique(lengths[groups]).tolist():
        chosen = groups[lengths[groups] == length]
        observed = (w[starts[chosen][:, None] + np.arange(length)] > 0).any(axis=1)
        for g in chosen[~observed].tolist():
            fits.failures.append((g, _labelled(_nothing_observed(), name(g))))
        good = chosen[observed]
        if good.size == 0:
            continue
        index = starts[good][:, None] + np.arange(length)
        raw, weight = y[index], w[index]
        extra = {}
        if l != 0:
            extra = dict(l=l, standard=standard[index], standard_weights=standard_weights[index])
        batch = graduate_many(raw, weight, order=order, h=h, rate=rate, threads=threads,
                              errors="keep", **extra)
        failed = np.flatnonzero(batch.status)
        for k in failed.tolist():
            one = {key: (value[k] if key != "l" else value) for key, value in extra.items()}
            exc = _graduate_error(raw[k], weight[k], order, h, rate, one)
            fits.failures.append((int(good[k]), _labelled(exc, name(int(good[k])))))
        ok = batch.status == 0
        fits.values[index[ok]] = batch.values[ok]
        fits.stat[good[ok]] = batch.stat[ok]
        fits.h[good[ok]] = h
        if l == 0:
            # Standard errors need more observations than the penalty's null space holds.
            enough = np.count_nonzero(weight > 0, axis=1) > order
            with_se.append(good[ok & enough])
        if progress is not None and l != 0:
            progress(chosen.size)
    if with_se:
        ask = np.sort(np.concatenate(with_se))
        _statistics_each(fits, ask, "gauss", None, h, starts, lengths,
                         np.zeros(lengths.size, dtype=np.int64), y, w, order, rate, threads,
                         errors, name, progress, values=False)


def _graduate_error(raw, weight, order, h, rate, extra):
    """The exception of graduate on one series that failed in a batch."""
    try:
        graduate(raw, weight, order=order, h=h, rate=rate, **extra)
    except (KervelError, ValueError) as exc:
        return exc
    return KervelError("the batch failed on this series")


def _nothing_observed():
    """The exception for a series in which nothing is observed."""
    return NoObservationError("every observation is missing (a NaN value or weight, or weight "
                              "0): there is nothing to graduate")


def _statistics_each(fits, groups, family, crit, h, starts, lengths, after, y, w, order, rate,
                     threads, errors, name, progress, values=True):
    """The groups graduated one by one through the statistics entry points (values false: only
    their standard errors and statistics are kept), shared by threads in contiguous chunks;
    each call lets go of the interpreter while the library works.

    Each call writes straight into the places of its group: the values and standard errors in
    fits, the statistics in the group's row of fits.stat24, the factor used in fits.h. The
    arrays are passed as addresses into them, which costs a few additions per call."""
    factor = 0.0 if crit is not None else float(h)
    code = crit or 0
    rate = float(rate)
    poisson = family == "poisson"
    function = _lib.address_entry("KVPO1" if poisson else "KVST1")
    y = np.ascontiguousarray(y, dtype=np.float64)
    w = np.ascontiguousarray(w, dtype=np.float64)
    fits.h[groups] = factor  # read by the call when h is given; the factor used after it
    fits.criterion = code
    address = _lib.address
    y_at, w_at = address(y), address(w)
    values_at, se_at = address(fits.values), address(fits.se)
    h_at, stat_at = address(fits.h), address(fits.stat24)
    row_bytes = 8 * fits.stat24.shape[1]
    stop = threading.Event()
    lock = threading.Lock()
    fatal = []

    def fail(g, exc):
        exc = _labelled(exc, name(g), "" if values else "standard errors")
        fits.h[g] = np.nan
        with lock:
            fits.failures.append((g, exc))
        if errors == "raise" or getattr(exc, "status", None) in ARGUMENT_STATUSES:
            fatal.append(exc)
            stop.set()

    def run(chunk):
        longest = int(lengths[chunk].max()) if chunk.size else 0
        # The thread's own scratch (kept alive here while the calls use their addresses): the
        # diagonal of A^-1, and the values when only the standard errors are kept.
        dinv = np.empty(longest)
        grad = np.empty(longest if not values else 0)
        dinv_at, grad_at = address(dinv), address(grad)
        done = 0
        for g in chunk.tolist():
            if stop.is_set():
                break
            a, n = int(starts[g]), int(lengths[g])
            offset = 8 * a
            out = values_at + offset if values else grad_at
            if poisson:
                status = function(n, order, code, h_at + 8 * g, rate, None, y_at + offset,
                                  w_at + offset, out, se_at + offset, dinv_at,
                                  stat_at + row_bytes * g, None)
            else:
                status = function(n, order, code, h_at + 8 * g, rate, 0.0, None, y_at + offset,
                                  w_at + offset, out, se_at + offset, dinv_at,
                                  stat_at + row_bytes * g, None)
            if status != 0:
                # Once more through the statistics call, which writes the library's message
                # and raises it (or, when its storage failure has passed, gives the result).
                try:
                    g_values, g_se, st = _criteria.call(
                        family, (order,), code, (factor,), (rate,), y[a:a + n], w[a:a + n],
                        0.0, None, (0, int(after[g])))
                except (KervelError, ValueError) as exc:
                    fail(g, exc)
                    continue
                if values:
                    fits.values[a:a + n] = g_values
                fits.se[a:a + n] = g_se
                fits.h[g] = st.h if code else factor
                fits.stat24[g] = _stat_row(st)
            done += 1
            if progress is not None and done % 64 == 0:
                progress(64)
        if progress is not None and done % 64:
            progress(done % 64)

    threads = max(1, min(int(threads or 1), groups.size))
    if threads == 1:
        run(groups)
    else:
        # Small chunks in turn, so that a slow group does not hold up one thread's share.
        pieces = np.array_split(groups, min(groups.size, threads * 8))
        from concurrent.futures import ThreadPoolExecutor  # only for threads

        with ThreadPoolExecutor(max_workers=threads, thread_name_prefix="kervel") as pool:
            list(pool.map(run, pieces))
    if fatal:
        statuses = [e for e in fatal if getattr(e, "status", None) in ARGUMENT_STATUSES]
        raise (statuses or fatal)[0]


def _stat_row(st):
    """A statistics vector (KV_STAT_SIZE places) holding what a Statistics gives back."""
    row = np.zeros(_abi.KV_STAT_SIZE)
    places = {_abi.KV_STAT_REML: st.reml, _abi.KV_STAT_GCV: st.gcv, _abi.KV_STAT_AIC: st.aic,
              _abi.KV_STAT_BIC: st.bic, _abi.KV_STAT_EDF: st.edf, _abi.KV_STAT_FIT: st.fit,
              _abi.KV_STAT_SMOOTH_H: st.smoothness,
              _abi.KV_STAT_SMOOTH_V: st.vertical_smoothness,
              _abi.KV_STAT_LOGDET_A: st.log_det_a, _abi.KV_STAT_LOGDET_PEN: st.log_det_penalty,
              _abi.KV_STAT_DISPERSION: st.dispersion, _abi.KV_STAT_OBSERVATIONS: st.n,
              _abi.KV_STAT_H: st.h, _abi.KV_STAT_EVALUATIONS: st.evaluations,
              _abi.KV_STAT_ITERATIONS: st.iterations,
              _abi.KV_STAT_AT_BOUND: sum(bit for bit, text in _criteria.FLAGS
                                         if text in st.at_bound)}
    for place, value in places.items():
        row[place] = value
    for (low, high), places in zip(st.search_range, ((_abi.KV_STAT_H_LOW, _abi.KV_STAT_H_HIGH),
                                                     (_abi.KV_STAT_V_LOW, _abi.KV_STAT_V_HIGH))):
        row[places[0]], row[places[1]] = low, high
    return row


def _limits(fits, model, level):
    """The values and limits shown, from one call of the limits entry point for every
    position with a standard error."""
    family = "poisson" if model == "poisson" else "gauss"
    there = np.isfinite(fits.se)
    if there.all():
        shown, fits.lower, fits.upper = _criteria.limits(family, fits.values, fits.se, level)
        if model == "poisson":
            fits.values = shown
        return
    if model == "poisson":
        # Values without a standard error are a failed group's: NaN already.
        fits.values[~there] = np.nan
    if there.any():
        shown, lower, upper = _criteria.limits(family, fits.values[there], fits.se[there],
                                               level)
        if model == "poisson":
            fits.values[there] = shown
        fits.lower[there] = lower
        fits.upper[there] = upper
