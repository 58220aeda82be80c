"""How the command line's graduate lays out the rows of a CSV file as series.

Each group of rows with the same values in the --by columns (without --by, the whole file) is
one series. With --label its rows are taken in the order of their labels, whatever their order
in the file: numeric labels are sorted (a label such as 100+, an open age group, counts as 100
and must be the last), other labels keep the file's order. A label that appears twice in a
series is refused. Whole-number labels are positions one step apart, the step being the
largest whole number that divides every difference between labels (1 for single ages, 5 for
five-year groups): a label missing between two others is a missing observation, and its row is
added. Other numeric labels must be equally spaced. --extend-to continues every series with
positions without observation up to a label.
"""

import sys
import time

import numpy as np

from ._csvio import InputError, csv_cell, format_number
from ._groups import key_text


def key_columns(table, text):
    """The key columns named by --by (comma separated), checked against the header."""
    names = [c.strip() for c in text.split(",") if c.strip()]
    if not names:
        raise InputError("--by needs one or more column names, separated by commas")
    for name in names:
        table.index(name, "--by")
    return names


class Layout:
    """The series of a table, laid end to end.

    groups: their number; names[g]: group g in messages ("region=north", "" without --by);
    first_rows[g]: the first row of group g in the file; rows[p]: the table row at position p,
    -1 for a position added (a gap between labels or an extension); starts[g], lengths[g]:
    group g's positions, of which the last after[g] lie beyond its data; size: the positions
    in all; numeric: whether the labels are numbers; moved: whether some rows were out of
    order; gaps: the positions added between labels. positions(part) gives the labels of a
    group's positions as numbers, label_text(p) an added position's label, added_rows() the
    added positions' rows.
    """

    def __init__(self, table, by, label, extend_to):
        self.table = table
        self.label = label
        self.by = key_columns(table, by) if by is not None else []
        count = table.count
        if self.by:
            gid, self.first_rows = table.codes(self.by, "--by")
        else:
            gid, self.first_rows = np.zeros(count, dtype=np.int64), np.zeros(1, dtype=np.int64)
        self.groups = int(self.first_rows.size)
        self.names = _Names(self) if self.by else [""]
        values = open_at = None
        if label is not None:
            values, open_at = _label_numbers(table, label)
        self.numeric = values is not None
        # The rows of each group together, in the order of their labels: usually so already.
        same_group = gid[1:] == gid[:-1]
        if self.numeric:
            in_order = np.all((gid[1:] > gid[:-1]) | (same_group & (values[1:] >= values[:-1])))
        else:
            in_order = np.all(gid[1:] >= gid[:-1])
        del same_group
        if in_order:
            order = np.arange(count)
            sg, sv = gid, values
        else:
            order = np.lexsort((values, gid)) if self.numeric else \
                np.argsort(gid, kind="stable")
            sg = gid[order]
            sv = values[order] if self.numeric else None
        self.moved = not in_order
        first = np.flatnonzero(np.r_[True, sg[1:] != sg[:-1]])
        counts = np.diff(np.r_[first, count])
        steps = np.ones(self.groups)
        lowest = np.zeros(self.groups)
        if self.numeric:
            self._check_repeats(order, sg, sv)
            self._check_open(order, sg, open_at)
            position, lengths, steps, lowest = self._positions(order, sg, sv, first, counts)
        else:
            if label is not None:
                self._check_text_repeats(order, gid)
            position, lengths = np.arange(count) - np.repeat(first, counts), counts
        after = np.zeros(self.groups, dtype=np.int64)
        if extend_to is not None:
            if not self.numeric:
                raise InputError("--extend-to needs numeric labels (--label COLUMN)")
            last = lowest + (lengths - 1) * steps
            after = np.maximum(0, np.floor((extend_to - last) / steps + 1e-9)).astype(np.int64)
            ends_open = open_at[order[first + counts - 1]] if open_at is not None else None
            if ends_open is not None and np.any(ends_open & (after > 0)):
                g = int(np.flatnonzero(ends_open & (after > 0))[0])
                row = int(order[first[g] + counts[g] - 1])
                raise InputError("%s: --extend-to %s: the last %s of the series%s, %s, is an "
                                 "open interval" % (_line(table, row), format_number(extend_to),
                                                    label, self._of(g),
                                                    table.cell(row, table.index(label, ""))))
        self.gaps = int(np.sum(lengths - counts))
        self.after = after
        self.lengths = lengths + after
        self.starts = np.concatenate(([0], np.cumsum(self.lengths)[:-1])).astype(np.int64)
        size = int(self.lengths.sum())
        self.size = size
        if size == count:
            self.rows = order
        else:
            self.rows = np.full(size, -1, dtype=np.int64)
            self.rows[self.starts[sg] + position] = order
        self._steps, self._lowest = steps, lowest
        self.whole = self.numeric and bool(np.all(values == np.floor(values)))

    @property
    def group_of(self):
        """The group of every position."""
        return np.repeat(np.arange(self.groups), self.lengths)

    def positions(self, part):
        """The labels as numbers (the index in the series without numeric labels) of the
        positions in the slice part of one group."""
        g = int(self.group_of_position(part.start))
        offset = np.arange(part.stop - part.start, dtype=np.float64)
        if not self.numeric:
            return offset
        return self._lowest[g] + offset * self._steps[g]

    def group_of_position(self, p):
        return int(np.searchsorted(self.starts, p, side="right") - 1)

    # Messages.
    def _name(self, g):
        row = int(self.first_rows[g])
        return key_text(self.by, tuple(self.table.cell(row, self.table.index(c, "--by"))
                                       for c in self.by))

    def _of(self, g):
        return " of %s" % self.names[g] if self.by else ""

    def _check_repeats(self, order, sg, sv):
        same = (sg[1:] == sg[:-1]) & (sv[1:] == sv[:-1])
        if same.any():
            i = int(np.flatnonzero(same)[0])
            self._repeat(int(order[i]), int(order[i + 1]), int(sg[i]))

    def _check_text_repeats(self, order, gid):
        k = self.table.index(self.label, "--label")
        seen = {}
        for row in order.tolist():
            key = (int(gid[row]), self.table.cell(row, k))
            if key in seen:
                self._repeat(seen[key], row, key[0])
            seen[key] = row

    def _repeat(self, one, other, g):
        table = self.table
        k = table.index(self.label, "--label")
        first, second = sorted((one, other), key=lambda r: table.lines[r])
        raise InputError("%s: %s %s appears again in the series%s (first on line %d); each %s "
                         "may appear once in a series"
                         % (_line(table, second), self.label, table.cell(second, k),
                            self._of(g), table.lines[first], self.label))

    def _check_open(self, order, sg, open_at):
        if open_at is None or not open_at.any():
            return
        at = open_at[order]
        not_last = at[:-1] & (sg[1:] == sg[:-1])
        if not_last.any():
            row = int(order[np.flatnonzero(not_last)[0]])
            k = self.table.index(self.label, "--label")
            raise InputError("%s: %s %s, an open interval, is not the last of its series%s"
                             % (_line(self.table, row), self.label, self.table.cell(row, k),
                                self._of(int(sg[np.flatnonzero(not_last)[0]]))))

    def _positions(self, order, sg, sv, first, counts):
        """(position of each sorted row in its series, series lengths, steps, first labels)."""
        groups = self.groups
        lowest = sv[first]
        whole = bool(np.all(sv == np.floor(sv))) and bool(np.all(np.abs(sv) < 2.0 ** 53))
        same = sg[1:] == sg[:-1]
        differences = (sv[1:] - sv[:-1])[same]
        if whole:
            step = int(np.gcd.reduce(differences.astype(np.int64))) if differences.size else 1
            step = max(step, 1)
            position = ((sv - lowest[sg]) / step).astype(np.int64)
            highest = sv[first + counts - 1]
            lengths = ((highest - lowest) / step).astype(np.int64) + 1
            return position, lengths, np.full(groups, float(step)), lowest
        steps = np.ones(groups)
        where_same = np.flatnonzero(same)
        if differences.size:
            group_of_difference = sg[where_same]
            smallest = np.full(groups, np.inf)
            np.minimum.at(smallest, group_of_difference, differences)
            largest = np.zeros(groups)
            np.maximum.at(largest, group_of_difference, differences)
            uneven = np.isfinite(smallest) & (largest - smallest > 1e-9 * smallest)
            if uneven.any():
                g = int(np.flatnonzero(uneven)[0])
                rows = order[first[g]:first[g] + counts[g]]
                k = self.table.index(self.label, "--label")
                shown = ", ".join(self.table.cell(int(r), k) for r in rows[:6])
                raise InputError("%s: the %s values of the series%s (%s%s) are not equally "
                                 "spaced; give every %s one step apart (whole-number labels "
                                 "have their gaps filled)"
                                 % (self.table.path, self.label, self._of(g), shown,
                                    ", ..." if rows.size > 6 else "", self.label))
            steps = np.where(np.isfinite(smallest), smallest, 1.0)
        position = np.arange(sv.size) - np.repeat(first, counts)
        return position, counts.astype(np.int64), steps, lowest

    # What the output shows of each position.
    def label_text(self, p):
        """The label of an added position."""
        g = self.group_of_position(p)
        value = float(self._lowest[g] + (p - self.starts[g]) * self._steps[g])
        if self.whole or value == int(value):
            return "%d" % value
        return format_number(value)

    def added_rows(self):
        """The text of every added position's row, in the positions' order: its group's key
        cells and its label, the other cells empty; (bytes, start, end) of each, and the
        positions."""
        table = self.table
        added = np.flatnonzero(self.rows < 0)
        if added.size == 0:
            return b"", np.empty(0, dtype=np.int64), np.empty(0, dtype=np.int64), added
        width = len(table.header)
        keys = [table.index(c, "--by") for c in self.by]
        label_at = table.index(self.label, "--label") if self.label is not None else None
        templates = {}
        texts = []
        group_of = self.group_of[added].tolist()
        for p, g in zip(added.tolist(), group_of):
            template = templates.get(g)
            if template is None:
                cells = [""] * width
                row = int(self.first_rows[g])
                for k in keys:
                    cells[k] = csv_cell(table.cell(row, k))
                if label_at is None:
                    template = (",".join(cells), None)
                else:
                    template = (",".join(cells[:label_at]) + ("," if label_at else ""),
                                ("," if label_at < width - 1 else "")
                                + ",".join(cells[label_at + 1:]))
                templates[g] = template
            before, after = template
            texts.append(before if after is None else before + self.label_text(p) + after)
        data = "\n".join(texts).encode("utf-8")
        sizes = np.array([len(t.encode("utf-8")) for t in texts], dtype=np.int64)
        ends = np.cumsum(sizes + 1) - 1
        return data, ends - sizes, ends, added


class _Names:
    """The groups' names in messages, each made from the file's cells when first asked for
    (most runs name no group)."""

    def __init__(self, layout):
        self.layout = layout
        self.made = {}

    def __len__(self):
        return self.layout.groups

    def __getitem__(self, g):
        g = int(g)
        if not 0 <= g < self.layout.groups:
            raise IndexError(g)
        name = self.made.get(g)
        if name is None:
            name = self.made[g] = self.layout._name(g)
        return name


def _label_numbers(table, label):
    """The labels as numbers, and which are open intervals such as 100+; (None, None) when some
    label is not a number (the labels are then texts). An empty label is refused."""
    values, ok = table.parsed(label, "--label")
    open_at = None
    k = table.index(label, "--label")
    for i in np.flatnonzero(~ok).tolist():
        text = table.cell(i, k)
        if text == "":
            raise InputError("%s, column %r: the label is empty; every row needs one"
                             % (_line(table, i), label))
        core = text[:-1].rstrip() if text.endswith("+") else text
        try:
            value = float(core)
        except ValueError:
            return None, None
        if not np.isfinite(value):
            raise InputError("%s, column %r: %r is not a label that orders the rows"
                             % (_line(table, i), label, text))
        values[i] = value
        if core is not text:
            if open_at is None:
                open_at = np.zeros(table.count, dtype=bool)
            open_at[i] = True
    return values, open_at


def _line(table, row):
    return "%s, line %d" % (table.path, table.lines[row])


class Progress:
    """A progress line on standard error while groups are graduated: redrawn in place on a
    terminal (when the run is long, or always with --progress), a line every few seconds
    elsewhere with --progress."""

    def __init__(self, total, wanted, quiet):
        self.total = total
        self.done = 0
        self.start = time.monotonic()
        self.shown = 0.0
        self.terminal = sys.stderr.isatty()
        self.active = not quiet and total > 1 and (wanted or self.terminal)
        self.wanted = wanted
        self.drawn = False

    def __call__(self, done):
        self.done += done
        if not self.active:
            return
        now = time.monotonic()
        if self.terminal:
            if now - self.start < (0.0 if self.wanted else 1.0) or now - self.shown < 0.2:
                return
            self.shown = now
            sys.stderr.write("\rkervel: %d of %d groups graduated (%d %%)"
                             % (self.done, self.total, 100 * self.done // self.total))
            sys.stderr.flush()
            self.drawn = True
        elif now - max(self.shown, self.start) >= 5.0 or self.done == self.total:
            self.shown = now
            sys.stderr.write("kervel: %d of %d groups graduated\n" % (self.done, self.total))
            sys.stderr.flush()

    def close(self):
        if self.drawn:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
