"""Long-format data graduated per group: one series per key, all of one length in one batch.

Rows are numbered by group (a group id per row); the rows of a group, in the order given, form
its series. Groups of the same length go to graduate_many together, so a dataset of thousands of
groups costs a few batch calls; a group's result is that of graduate on its series alone.
"""

import numpy as np

from ._batch import graduate_many
from ._core import as_array


def group_ids(keys):
    """(ids, labels) for a sequence of hashable keys, one per row: ids numbers the groups in
    the order they first appear, labels[i] is the key of group i."""
    numbering = {}
    ids = np.empty(len(keys), dtype=np.intp)
    for i, key in enumerate(keys):
        ids[i] = numbering.setdefault(key, len(numbering))
    return ids, list(numbering)


def graduate_groups(ids, values, weights=None, *, labels=None, threads=None, progress=None,
                    standard=None, standard_weights=None, **options):
    """Graduates each group of rows (ids[i] the group of row i) as graduate would its series.

    values, weights: one per row (weights None for ones; NaN is a missing observation), and so
    standard and standard_weights when options hold an l other than 0.
    labels[g] names group g in error messages. options: those of graduate_many (order, h, rate;
    h="gcv" chooses each group's own factor). Returns (graduated values per row, the factor of
    each group).
    """
    ids = np.asarray(ids)
    raw = as_array("values", values)
    weight = np.ones(raw.shape) if weights is None else as_array("weights", weights)
    if raw.ndim != 1 or weight.shape != raw.shape or ids.shape != raw.shape:
        raise ValueError("values, weights and group ids must be one per row: shapes %s, %s, %s"
                         % (raw.shape, weight.shape, ids.shape))
    out = np.empty(raw.shape)
    if raw.size == 0:
        return out, np.empty(0)
    order = np.argsort(ids, kind="stable")
    sorted_ids = ids[order]
    starts = np.flatnonzero(np.r_[True, sorted_ids[1:] != sorted_ids[:-1]])
    lengths = np.diff(np.r_[starts, sorted_ids.size])
    group_of = sorted_ids[starts]
    factors = np.full(int(ids.max()) + 1, np.nan)
    for length in np.unique(lengths):
        chosen = np.flatnonzero(lengths == length)
        rows = order[(starts[chosen][:, None] + np.arange(length)).reshape(-1)]
        rows = rows.reshape(chosen.size, length)
        names = None
        if labels is not None:
            names = [labels[g] for g in group_of[chosen]]
        extra = {}
        if standard is not None:
            extra["standard"] = as_array("standard", standard)[rows]
        if standard_weights is not None:
            extra["standard_weights"] = as_array("standard_weights", standard_weights)[rows]
        batch = graduate_many(raw[rows], weight[rows], threads=threads, progress=progress,
                              labels=names, **options, **extra)
        out[rows] = batch.values
        factors[group_of[chosen]] = batch.h
    return out, factors


def key_text(columns, key):
    """A group's name in messages: "country=SE, sex=m"."""
    if not isinstance(key, tuple):
        key = (key,)
    return ", ".join("%s=%s" % (c, k) for c, k in zip(columns, key))
