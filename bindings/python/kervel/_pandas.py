"""pandas in and out: Series and DataFrames keep their labels, and long-format frames are
graduated per group. pandas is optional: nothing here imports it until a pandas object is
passed (or graduate_long is called).

The labels of the data say where each number lies, as they do for the R package and the command
line: numbers (ages, years, also as text) and dates are put in increasing order, whatever their
order in the data, and the results carry them so; a label given twice is refused. Integer labels
(also as text, "1990") form a grid whose step is the greatest common divisor of their
differences (1 for single ages or years); a label missing from the grid is a missing
observation (weight 0), and the results carry the whole grid. Other labels (names) are taken in
the order given.
"""

import functools
import re
import sys
from dataclasses import replace

import numpy as np

from . import _missing
from ._groups import graduate_groups, key_text

_INTEGER_TEXT = re.compile(r"-?[0-9]+\Z")
# A grid is filled to at most this many positions per label given (and 1000 more): labels so
# sparse are no grid of one table.
_FILL_RATIO = 10


# The kinds of labels that form no grid, in messages.
_KIND_TEXT = {"number": "numbers that are not integers", "ordered": "dates or periods",
              "names": "names"}


def _pandas():
    return sys.modules.get("pandas")


def _numbers(name, value):
    """A pandas object's numbers as float64, pandas' missing markers (None, NA) as NaN."""
    try:
        return value.to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError) as exc:
        raise ValueError("%s cannot be read as numbers: %s" % (name, exc)) from None


def _keys(index):
    """(kind, keys) of an axis's labels: "integer" (keys int64), "integer text" (canonical
    decimal integers as text; keys int64), "number" (keys float64), "ordered" (dates, periods
    and the like, compared as they are; keys None) or "names" (no order; keys None)."""
    pd = _pandas()
    if isinstance(index, pd.MultiIndex) or pd.api.types.is_bool_dtype(index.dtype):
        return "names", None
    if pd.api.types.is_integer_dtype(index.dtype):
        return "integer", index.to_numpy(dtype=np.int64)
    if pd.api.types.is_float_dtype(index.dtype):
        return "number", index.to_numpy(dtype=np.float64)
    if (pd.api.types.is_datetime64_any_dtype(index.dtype)
            or pd.api.types.is_timedelta64_dtype(index.dtype)
            or isinstance(index, pd.PeriodIndex)):
        return "ordered", None
    labels = list(index)
    if labels and all(isinstance(v, (int, np.integer)) and not isinstance(v, bool)
                      for v in labels):
        return "integer", np.array(labels, dtype=np.int64)
    if labels and all(isinstance(v, str) for v in labels):
        if all(_INTEGER_TEXT.match(v) and str(int(v)) == v for v in labels):
            return "integer text", np.array([int(v) for v in labels], dtype=np.int64)
        try:
            return "number", np.array([float(v) for v in labels])
        except ValueError:
            return "names", None
    return "names", None


class Axis:
    """One labelled axis of the data, checked: labels, the labels in increasing order (numbers
    and dates) with the gaps of an integer grid filled; kind as _keys gives it; first and step,
    the grid of integer labels (None for other kinds); fill, where each given label lies among
    those labels (None when each keeps its place); before and after, the positions that extend
    adds at its ends."""

    def __init__(self, labels, kind, first=None, step=None, fill=None):
        self.labels = labels
        self.kind = kind
        self.first = first
        self.step = step
        self.fill = fill
        self.before = 0
        self.after = 0

    @property
    def grid(self):
        return self.first is not None

    def label_at(self, offset):
        """The label of a position, given as its offset from the data's first."""
        value = self.first + self.step * int(offset)
        return str(value) if self.kind == "integer text" else value

    def result_labels(self):
        """The labels of the result along this axis: the data's and the extension's."""
        if not (self.before or self.after):
            return self.labels
        pd = _pandas()
        offsets = range(-self.before, len(self.labels) + self.after)
        dtype = object if self.kind == "integer text" else self.labels.dtype
        return pd.Index([self.label_at(o) for o in offsets], name=self.labels.name, dtype=dtype)

    def offsets(self, wanted):
        """Positions named by labels, as integer offsets from the data's first position."""
        items = np.ravel(np.asarray(wanted, dtype=object))
        return np.array([self._offset(item) for item in items], dtype=np.int64)

    def _offset(self, item):
        if not self.grid:
            at = self.labels.get_indexer([item])[0]
            if at < 0:
                raise ValueError("%r is not a label of the data; positions beyond the data need "
                                 "integer labels (ages, years)" % (item,))
            return at
        try:
            key = int(item) if isinstance(item, str) else item
            number = float(key)
        except (TypeError, ValueError):
            raise ValueError("%r is not a position of integer labels" % (item,)) from None
        steps = (number - self.first) / self.step
        if not np.isfinite(steps) or steps != round(steps):
            raise ValueError("%r is not on the grid of the labels (from %d in steps of %d)"
                             % (item, self.first, self.step))
        return int(round(steps))


def plan_axis(index, argument, where):
    """The Axis of the labels index (where: "the index", "the columns", ... of the argument
    named argument): a label given twice (also as two texts of one number, "62" and "62.0") is
    a ValueError that names it, and so is a label that places no position (NaN, NaT); numbers
    (also as text) and dates are put in increasing order, and integers filled to their grid.
    The Axis's fill says where each given position goes (None when each stays)."""
    pd = _pandas()
    if index.has_duplicates:
        raise ValueError("%s: the label %r appears more than once in %s: every position needs "
                         "a label of its own (combine the duplicates first, for example with "
                         "groupby(level=0).sum())"
                         % (argument, index[index.duplicated()][0], where))
    kind, keys = _keys(index)
    if kind == "names" or len(index) < 2:
        return Axis(index, kind)
    if index.hasnans or (keys is not None and np.isnan(keys.astype(np.float64)).any()):
        raise ValueError("%s: %s hold a missing label (NaN or NaT), which places no position: "
                         "give every position a label" % (argument, where))
    if keys is not None:
        order = np.argsort(keys, kind="stable")
        same = np.flatnonzero(keys[order][1:] == keys[order][:-1])
        if same.size:
            j = int(same[0])
            raise ValueError("%s: the labels %r and %r of %s are the same number: every "
                             "position needs a label of its own"
                             % (argument, index[order[j]], index[order[j + 1]], where))
    else:
        order = np.asarray(index.argsort(kind="stable"))
    moved = bool(np.any(order != np.arange(order.size)))
    rank = None
    if moved:
        rank = np.empty(order.size, dtype=np.intp)
        rank[order] = np.arange(order.size)
    if kind not in ("integer", "integer text"):
        return Axis(index[order] if moved else index, kind, fill=rank)
    ordered = keys[order]
    first = int(ordered[0])
    step = int(np.gcd.reduce(np.diff(ordered)))
    count = (int(ordered[-1]) - first) // step + 1
    if count == len(keys):
        return Axis(index[order] if moved else index, kind, first, step, rank)
    if count > _FILL_RATIO * len(keys) + 1000:
        raise ValueError("%s: the labels of %s run from %d to %d in steps of %d: %d positions "
                         "for %d labels, too sparse to be one grid; give the numbers without "
                         "labels (to_numpy()) to take them in this order" % (
                             argument, where, first, int(ordered[-1]), step, count, len(keys)))
    grid = first + step * np.arange(count)
    if kind == "integer text":
        labels = pd.Index([str(v) for v in grid], name=index.name, dtype=object)
    else:
        labels = pd.Index(grid, name=index.name, dtype=index.dtype)
    return Axis(labels, kind, first, step, (keys - first) // step)


def _spread(numbers, axes):
    """numbers on the given labels placed where each axis puts them (in order, on the filled
    grid), NaN (missing) at the labels that were not given; axes holds an Axis or None (an axis
    left alone) per dimension."""
    if all(a is None or a.fill is None for a in axes):
        return numbers
    shape = tuple(numbers.shape[k] if a is None else len(a.labels) for k, a in enumerate(axes))
    where = tuple(slice(None) if a is None or a.fill is None else a.fill for a in axes)
    out = np.full(shape, np.nan)
    out[np.ix_(*[np.arange(n)[w] if isinstance(w, slice) else w
                 for n, w in zip(shape, where)])] = numbers
    return out


class Labels:
    """The labels of a result's arrays, from the data's Axis objects: wrap turns an array of the
    result's shape into a Series (name) or a DataFrame; rows, when given, are the index of a
    batch's series (the axes then hold the columns' Axis alone)."""

    def __init__(self, axes, name=None, rows=None):
        self.axes = axes
        self.name = name
        self.rows = rows
        self.index = [a.result_labels() for a in axes]

    def wrap(self, array):
        pd = _pandas()
        array = np.asarray(array)
        if self.rows is not None:
            return pd.DataFrame(array, index=self.rows, columns=self.index[0])
        if array.ndim == 1 and len(self.index) == 1 and array.shape[0] == len(self.index[0]):
            return pd.Series(array, index=self.index[0], name=self.name)
        if array.ndim == 2 and len(self.index) == 2 and array.shape == (
                len(self.index[0]), len(self.index[1])):
            return pd.DataFrame(array, index=self.index[0], columns=self.index[1])
        return array

    def names(self):
        """The names of the data's dimensions (None where the labels have none)."""
        return tuple(a.labels.name for a in self.axes)

    def offsets(self, k, wanted):
        return self.axes[k].offsets(wanted)

    def positions_of(self, offsets):
        """The labels of positions given as offsets (a tuple of one or two arrays)."""
        pd = _pandas()
        out = []
        for axis, where in zip(self.axes, offsets):
            if axis.grid:
                dtype = object if axis.kind == "integer text" else axis.labels.dtype
                out.append(pd.Index([axis.label_at(o) for o in where], name=axis.labels.name,
                                    dtype=dtype))
            else:
                out.append(axis.labels[where])
        return out[0] if len(out) == 1 else tuple(out)

    def for_offsets(self, offsets):
        """A function labelling arrays of the positions offsets (see positions_of)."""
        pd = _pandas()
        labels = self.positions_of(offsets)
        if len(offsets) == 1:
            return lambda array: pd.Series(array, index=labels, name=self.name)
        return lambda array: pd.DataFrame(array, index=labels[0], columns=labels[1])

    def describe(self, at):
        """A position of the result's arrays (an index tuple) by its labels: "age 75"."""
        parts = []
        for labels, i in zip(self.index, at):
            value = labels[int(i)]
            parts.append("%s %s" % (labels.name, value) if labels.name is not None
                         else str(value))
        return ", ".join(parts)

    def coordinates(self, k):
        """(numbers, tick labels or None) to draw the result's axis k at."""
        labels = self.index[k]
        kind = self.axes[k].kind
        if kind in ("integer", "integer text", "number"):
            return np.array([float(v) for v in labels]), None
        return np.arange(len(labels), dtype=float), [str(v) for v in labels]


def _label_text(index_list):
    """A function naming an index tuple of the given labels as .loc would take it."""

    def text(at):
        return ", ".join(repr(labels[int(i)]) for labels, i in zip(index_list, at))

    return text


def _aligned(name, value, like, axes, labels, shape):
    """value (weights or a standard table) as numbers on the data's filled grid: a pandas object
    labelled like the data is aligned on its labels (a label it lacks becoming a missing
    observation), an array of the data's given shape (or, in a batch, of one series) is spread
    onto the grid, and an infinity is refused. axes: the Axis (or None) of each dimension;
    labels: the filled labels of each dimension; shape: the data's as given."""
    pd = _pandas()
    if value is None:
        return None
    if isinstance(value, pd.Series) and isinstance(like, pd.DataFrame) and len(labels) == 2:
        # One series of weights for every row of a batch: aligned on the columns.
        numbers = _numbers(name, _reindexed(name, value, index=labels[1]))
        _missing.refuse_infinite(name, numbers, label=_label_text(labels[1:]))
        return numbers
    if isinstance(value, pd.Series) and isinstance(like, pd.Series):
        numbers = _numbers(name, _reindexed(name, value, index=labels[0]))
    elif isinstance(value, pd.DataFrame) and isinstance(like, pd.DataFrame):
        numbers = _numbers(name, _reindexed(name, value, index=labels[0], columns=labels[1]))
    else:
        if isinstance(value, (pd.Series, pd.DataFrame)):
            numbers = _numbers(name, value)
        else:
            try:
                numbers = np.asarray(value, dtype=np.float64)
            except (TypeError, ValueError):
                return value  # the front end names what it cannot read
        dims = numbers.ndim
        if dims == 0 or dims > len(shape) or numbers.shape != shape[len(shape) - dims:]:
            if any(a is not None and a.fill is not None for a in axes):
                raise ValueError("%s has shape %s but the data have shape %s"
                                 % (name, numbers.shape, shape))
            return numbers  # the front end reports the shape
        axes, labels = axes[len(shape) - dims:], labels[len(shape) - dims:]
        numbers = _spread(numbers, axes)
    _missing.refuse_infinite(name, numbers, label=_label_text(labels))
    return numbers


def _reindexed(name, value, **axes):
    """A pandas object on other labels (index=, columns=), its own labels checked for
    duplicates first."""
    own = {"index": value.index, "columns": getattr(value, "columns", None)}
    for key in axes:
        if own[key].has_duplicates:
            raise ValueError("%s: the label %r appears more than once in its %s: every "
                             "position needs a label of its own"
                             % (name, own[key][own[key].duplicated()][0], key))
    if all(own[key].equals(labels) for key, labels in axes.items()):
        return value
    return value.reindex(**axes)


def _extension(axes, extend, layout):
    """Records on the axes the positions that extend adds (labelled on integer grids only)."""
    if extend is None:
        return
    try:
        if layout == "series":
            pairs = [tuple(extend)]
        else:
            pairs = [tuple(p) for p in extend]
        counts = [(int(a), int(b)) for a, b in pairs]
    except (TypeError, ValueError):
        return  # the front end reports the malformed argument
    for axis, (before, after) in zip(axes, counts):
        if before < 0 or after < 0:
            return
        if (before or after) and not axis.grid:
            raise ValueError("extend adds positions beyond the labels, which needs integer "
                             "labels (ages, years) to name them, not %s: give the numbers "
                             "without labels (to_numpy()) to extend them"
                             % _KIND_TEXT.get(axis.kind, axis.kind))
        axis.before, axis.after = before, after


def keeping_labels(front, first, labelled, second="weights", layout=None):
    """front (graduate, graduate2d, graduate_many, graduate_poisson, graduate_poisson2d)
    taking pandas objects: the first argument (named first) of the type labelled checked and
    filled as the module says, the second argument (named second) and the standard tables
    aligned on its labels, and every array of the result labelled as the data (layout: "series"
    for a Series, "table" for a DataFrame, "batch" for a DataFrame of series, one per row)."""
    if layout is None:
        layout = "series" if labelled == "Series" else "table"

    ndarray = np.ndarray

    @functools.wraps(front)
    def wrapper(*args, **options):
        if args and type(args[0]) is ndarray and len(args) <= 2:
            return front(*args, **options)
        if len(args) > 2:
            raise TypeError("%s takes at most 2 positional arguments (%d given)"
                            % (front.__name__, len(args)))
        if args:
            values = args[0]
        elif first in options:
            values = options.pop(first)
        else:
            raise TypeError("%s() missing the argument %r" % (front.__name__, first))
        if len(args) > 1:
            weights = args[1]
        elif second in options or second == "weights":
            weights = options.pop(second, None)
        else:
            raise TypeError("%s() missing the argument %r" % (front.__name__, second))
        pd = _pandas()
        if pd is None or not isinstance(values, getattr(pd, labelled)):
            if pd is not None and isinstance(values, (pd.Series, pd.DataFrame)):
                values = _numbers(first, values)
            return front(values, weights, **options)
        if layout == "series":
            axes = [plan_axis(values.index, first, "the index")]
        elif layout == "table":
            axes = [plan_axis(values.index, first, "the index (rows)"),
                    plan_axis(values.columns, first, "the columns")]
        else:
            axes = [plan_axis(values.columns, first, "the columns (the positions of each "
                              "series)")]
        numbers = _numbers(first, values)
        given = [values.index] if layout == "series" else [values.index, values.columns]
        _missing.refuse_infinite(first, numbers, label=_label_text(given))
        spread_axes = axes if layout != "batch" else [None] + axes
        filled = [a.labels for a in axes] if layout != "batch" else [values.index,
                                                                     axes[0].labels]
        shape = numbers.shape
        numbers = _spread(numbers, spread_axes)
        weights = _aligned(second, weights, values, spread_axes, filled, shape)
        for key in ("standard", "standard_weights"):
            if options.get(key) is not None:
                options[key] = _aligned(key, options[key], values, spread_axes, filled, shape)
        if layout != "batch":
            _extension(axes, options.get("extend"), layout)
        result = front(numbers, weights, **options)
        if layout == "batch":
            labels = Labels(axes, rows=values.index)
            return replace(result, values=labels.wrap(result.values))
        # A Gaussian result's values are the data's, graduated: they keep its name; rates
        # are no deaths.
        name = values.name if layout == "series" and first == "values" else None
        labels = Labels(axes, name=name)
        return result._relabelled(labels)

    return wrapper


def graduate_long(data, *, by, value, weight=None, sort_by=None, name="graduated",
                  threads=None, progress=None, **options):
    """Graduates a long-format DataFrame per group: one series per value of the by column(s).

    data: a DataFrame with a row per observation; by: a column or a list of key columns;
    value: the column to graduate; weight: the column of weights (None for ones); sort_by: the
    column(s) that order a series (age, year), else the rows' order; options: order, h, rate as
    for graduate_many (h="gcv" chooses each group's own factor). Missing values (NaN, None,
    NA) are missing observations. Returns a copy of data with the graduated values in the
    column name, in the rows' original order; every group's series equals graduate on it.

    A single sort_by column of numbers is each group's labels, as a Series' index is: a label
    given twice in a group is refused, and whole numbers are positions on the group's grid
    (the step the greatest common divisor of their differences), a label missing from it a
    missing observation, graduated but not returned (the frame has no row for it).
    """
    import pandas as pd

    keys = [by] if isinstance(by, str) else list(by)
    for column in keys + [value] + ([weight] if weight is not None else []) + (
            [sort_by] if isinstance(sort_by, str) else list(sort_by or [])):
        if column not in data.columns:
            raise KeyError("graduate_long: no column %r; the columns are %s"
                           % (column, ", ".join(map(str, data.columns))))
    if name in data.columns:
        raise ValueError("graduate_long: the data already has a column %r; choose another "
                         "name" % name)
    frame = data
    if sort_by is not None:
        frame = data.sort_values(keys + ([sort_by] if isinstance(sort_by, str)
                                         else list(sort_by)), kind="stable")
    codes, uniques = pd.MultiIndex.from_frame(frame[keys]).factorize()
    labels = [key_text(keys, key) for key in uniques]
    raw = _numbers(value, frame[value])
    w = None if weight is None else _numbers(weight, frame[weight])
    grid = None
    if isinstance(sort_by, str) and pd.api.types.is_numeric_dtype(frame[sort_by].dtype) \
            and not pd.api.types.is_bool_dtype(frame[sort_by].dtype):
        grid = _group_grid(frame, codes, labels, sort_by)
    if grid is None:
        graduated, _ = graduate_groups(codes, raw, w, labels=labels, threads=threads,
                                       progress=progress, **options)
    else:
        # Every group on its grid: the labels' gaps as missing observations.
        where, ids = grid
        values = np.full(ids.size, np.nan)
        values[where] = raw
        weights = np.full(ids.size, np.nan)
        weights[where] = 1.0 if w is None else w
        graduated, _ = graduate_groups(ids, values, weights, labels=labels, threads=threads,
                                       progress=progress, **options)
        graduated = graduated[where]
    out = data.copy()
    out[name] = pd.Series(graduated, index=frame.index).reindex(data.index) \
        if sort_by is not None else graduated
    return out


def _group_grid(frame, codes, labels, column):
    """The positions of the rows of frame (sorted by the keys, then by column) when each group's
    numbers in column are its labels: (position of each row, group of each position), or None
    when every group's labels are its positions already (or they are not whole numbers). A
    label given twice in a group, or missing, is refused."""
    number = _numbers(column, frame[column])
    if np.isnan(number).any():
        row = frame.index[int(np.flatnonzero(np.isnan(number))[0])]
        raise ValueError("graduate_long: the row %r has no %s (NaN): every row of a group needs "
                         "one" % (row, column))
    same = np.flatnonzero((codes[1:] == codes[:-1]) & (number[1:] == number[:-1]))
    if same.size:
        j = int(same[0])
        raise ValueError("graduate_long: %s: %s %r appears in two rows (%r and %r); each %s may "
                         "appear once in a group"
                         % (labels[codes[j]], column, frame[column].iloc[j], frame.index[j],
                            frame.index[j + 1], column))
    if not (np.all(np.isfinite(number)) and np.all(number == np.floor(number))
            and np.all(np.abs(number) < 2.0 ** 53)):
        return None
    keys = number.astype(np.int64)
    starts = np.flatnonzero(np.r_[True, codes[1:] != codes[:-1]])
    counts = np.diff(np.r_[starts, codes.size])
    differences = np.diff(keys)
    differences[codes[1:] != codes[:-1]] = 0  # across groups: no part of any step
    step = np.ones(starts.size, dtype=np.int64)
    inner = counts > 1
    if differences.size:
        step[inner] = np.gcd.reduceat(differences, starts[inner])
    step = np.maximum(step, 1)
    first = keys[starts]
    lengths = (keys[starts + counts - 1] - first) // step + 1
    if np.all(lengths == counts):
        return None
    sparse = np.flatnonzero(lengths > _FILL_RATIO * counts + 1000)
    if sparse.size:
        g = int(sparse[0])
        raise ValueError("graduate_long: %s: the %s labels run from %d to %d in steps of %d: %d "
                         "positions for %d rows, too sparse to be one grid"
                         % (labels[codes[starts[g]]], column, first[g],
                            keys[starts[g] + counts[g] - 1], step[g], lengths[g], counts[g]))
    begin = np.concatenate(([0], np.cumsum(lengths)[:-1]))
    group = np.repeat(np.arange(starts.size), counts)
    where = begin[group] + (keys - first[group]) // step[group]
    return where, np.repeat(codes[starts], lengths)
