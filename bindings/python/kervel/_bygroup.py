"""The command line's --by: a long-format CSV graduated per group of key columns."""

import sys

import numpy as np

from ._csvio import InputError
from ._groups import graduate_groups, group_ids, key_text


def key_columns(table, text):
    """The key columns named by --by (comma separated), checked against the header."""
    names = [c.strip() for c in text.split(",") if c.strip()]
    if not names:
        raise InputError("--by needs one or more column names, separated by commas")
    for name in names:
        table.index(name, "--by")
    return names


def groups(table, names):
    """(group id per row, group names) for the key columns."""
    columns = [table.texts(name, "--by") for name in names]
    ids, keys = group_ids(list(zip(*columns)))
    return ids, [key_text(names, key) for key in keys]


class _Bar:
    """A progress bar on standard error while groups are graduated (tqdm, when installed)."""

    def __init__(self, total, wanted, quiet):
        self.bar = None
        if not wanted:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            if not quiet:
                print("kervel: --progress needs the tqdm package; going on without a bar",
                      file=sys.stderr)
            return
        self.bar = tqdm(total=total, unit="group", file=sys.stderr, leave=False)

    def __call__(self, done):
        if self.bar is not None:
            self.bar.update(done)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def graduate_by(ids, names, observed, weights, standard, standard_weights, args):
    """Each group's graduation in the rows' order: (values per row, factor per group)."""
    bar = _Bar(len(names), args.progress, args.quiet)
    try:
        return graduate_groups(ids, observed, weights, labels=names, threads=args.threads,
                               progress=bar if bar.bar is not None else None,
                               standard=standard, standard_weights=standard_weights,
                               order=args.order, h=args.h, rate=args.rate, l=args.l)
    finally:
        bar.close()


def summary(args, names, factors):
    h = np.asarray(factors)
    if isinstance(args.h, str):
        return "%s: %d groups, order %d, h chosen by %s for each (from %.6g to %.6g)" % (
            args.file, len(names), args.order, args.h.upper(), np.nanmin(h), np.nanmax(h))
    return "%s: %d groups, order %d, h = %.6g" % (args.file, len(names), args.order, args.h)
