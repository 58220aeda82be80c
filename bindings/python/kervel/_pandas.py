"""pandas in and out: Series and DataFrames keep their index and columns, and long-format
frames are graduated per group. pandas is optional: nothing here imports it until a pandas
object is passed (or graduate_long is called)."""

import functools
import sys
from dataclasses import replace

import numpy as np

from ._groups import graduate_groups, key_text


def _pandas():
    return sys.modules.get("pandas")


def _numbers(name, value):
    """A pandas object's numbers as float64, pandas' missing markers (None, NA) as NaN."""
    try:
        return value.to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError) as exc:
        raise ValueError("%s cannot be read as numbers: %s" % (name, exc)) from None


def _aligned(name, value, like):
    """value (a pandas object labelled like `like`, or anything else) as plain numbers; a
    labelled value is aligned on like's labels first, a label it lacks becoming missing."""
    pd = _pandas()
    if isinstance(value, pd.Series) and isinstance(like, pd.Series):
        if not value.index.equals(like.index):
            value = value.reindex(like.index)
        return _numbers(name, value)
    if isinstance(value, pd.DataFrame) and isinstance(like, pd.DataFrame):
        if not (value.index.equals(like.index) and value.columns.equals(like.columns)):
            value = value.reindex(index=like.index, columns=like.columns)
        return _numbers(name, value)
    if isinstance(value, (pd.Series, pd.DataFrame)):
        return _numbers(name, value)
    return value


def keeping_labels(front, first, labelled):
    """front (graduate, graduate2d, graduate_many, graduate2d_many) taking pandas objects: the
    first argument (named first) of the type labelled, the weights and the standard table
    aligned on its labels, and the values returned as the same type with the same labels."""

    @functools.wraps(front)
    def wrapper(*args, **options):
        if len(args) > 2:
            raise TypeError("%s takes at most 2 positional arguments (%d given)"
                            % (front.__name__, len(args)))
        values = args[0] if args else options.pop(first)
        weights = args[1] if len(args) > 1 else options.pop("weights", None)
        pd = _pandas()
        if pd is None or not isinstance(values, getattr(pd, labelled)):
            if pd is not None and isinstance(values, (pd.Series, pd.DataFrame)):
                values = _numbers(first, values)
            return front(values, weights, **options)
        if weights is not None:
            weights = _aligned("weights", weights, values)
        for key in ("standard", "standard_weights"):
            if options.get(key) is not None:
                options[key] = _aligned(key, options[key], values)
        result = front(_numbers(first, values), weights, **options)
        if labelled == "Series":
            out = pd.Series(result.values, index=values.index, name=values.name)
        else:
            out = pd.DataFrame(result.values, index=values.index, columns=values.columns)
        # A Graduation keeps its se and statistics to be computed when read.
        relabel = getattr(result, "_with_values", None)
        return replace(result, values=out) if relabel is None else relabel(out)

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
    graduated, _ = graduate_groups(codes, raw, w, labels=labels, threads=threads,
                                   progress=progress, **options)
    out = data.copy()
    out[name] = pd.Series(graduated, index=frame.index).reindex(data.index) \
        if sort_by is not None else graduated
    return out
