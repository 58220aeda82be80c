"""Reading the command line's CSV files, with errors that name file, line and column."""

import csv
import math


class InputError(Exception):
    """Bad input: one line of text naming the file, the line and the column."""


def _where(path, line, column=None):
    text = "%s, line %d" % (path, line)
    if column is not None:
        text += ", column %s" % column
    return text


def _rows(path):
    """(line number, cells) for every non-blank line of the CSV file at path."""
    try:
        handle = open(path, newline="", encoding="utf-8-sig")
    except FileNotFoundError:
        raise InputError("%s: no such file" % path) from None
    except IsADirectoryError:
        raise InputError("%s: is a directory, not a CSV file" % path) from None
    except OSError as exc:
        raise InputError("%s: cannot be read (%s)" % (path, exc.strerror or exc)) from None
    with handle:
        reader = csv.reader(handle)
        try:
            for cells in reader:
                if not cells or all(not c.strip() for c in cells):
                    continue
                yield reader.line_num, [c.strip() for c in cells]
        except csv.Error as exc:
            raise InputError("%s: not a readable CSV file (%s)"
                             % (_where(path, reader.line_num), exc)) from None
        except UnicodeDecodeError:
            raise InputError("%s: not a text file in UTF-8" % path) from None


# Cells that say "not observed" where missing observations are allowed.
MISSING_CELLS = ("", "nan", "na", "n/a")


def number(path, line, column, cell, missing=False):
    """The cell as a finite float (NaN for a missing observation's empty, NaN or NA cell when
    missing is true), or an InputError naming where it is."""
    if missing and cell.lower() in MISSING_CELLS:
        return math.nan
    if cell == "":
        raise InputError("%s: the cell is empty" % _where(path, line, column))
    try:
        value = float(cell)
    except ValueError:
        raise InputError("%s: %r is not a number" % (_where(path, line, column), cell)) from None
    if not math.isfinite(value):
        raise InputError("%s: %r is not a finite number" % (_where(path, line, column), cell))
    return value


class Table:
    """A CSV file with a header: the column names and the data rows with their line numbers."""

    def __init__(self, path):
        self.path = path
        rows = list(_rows(path))
        if not rows:
            raise InputError("%s: the file is empty (a header line is needed)" % path)
        self.header_line, self.header = rows[0]
        self.rows = rows[1:]
        if not self.rows:
            raise InputError("%s: there is a header but no data line" % path)
        seen = set()
        for name in self.header:
            if name in seen:
                raise InputError("%s: the column name %r appears twice"
                                 % (_where(path, self.header_line), name))
            seen.add(name)
        for line, cells in self.rows:
            if len(cells) != len(self.header):
                raise InputError("%s: %d cells where the header has %d"
                                 % (_where(path, line), len(cells), len(self.header)))

    def index(self, name, option):
        if name not in self.header:
            raise InputError("%s: no column %r (named by %s); the columns are %s"
                             % (_where(self.path, self.header_line), name, option,
                                ", ".join(self.header)))
        return self.header.index(name)

    def column(self, name, option, missing=False):
        """The column as a list of floats (NaN for missing observations when allowed)."""
        k = self.index(name, option)
        return [number(self.path, line, repr(name), cells[k], missing)
                for line, cells in self.rows]

    def texts(self, name, option):
        k = self.index(name, option)
        return [cells[k] for _, cells in self.rows]

    def line_of(self, i):
        return self.rows[i][0]


class Matrix:
    """A matrix CSV: a header of column labels after a corner cell, then one row per line with
    its label in the first cell."""

    def __init__(self, path, missing=False):
        self.path = path
        rows = list(_rows(path))
        if len(rows) < 2:
            raise InputError("%s: a header line of column labels and at least one data line are "
                             "needed" % path)
        self.header_line, header = rows[0]
        if len(header) < 2:
            raise InputError("%s: the header has no column labels after the first cell"
                             % _where(path, self.header_line))
        self.corner = header[0]
        self.columns = header[1:]
        self.labels = []
        self.lines = []
        self.values = []
        for line, cells in rows[1:]:
            if len(cells) != len(header):
                raise InputError("%s: %d cells where the header has %d"
                                 % (_where(path, line), len(cells), len(header)))
            self.labels.append(cells[0])
            self.lines.append(line)
            self.values.append([number(path, line, "%d (%r)" % (k + 2, self.columns[k]), c,
                                       missing) for k, c in enumerate(cells[1:])])

    @property
    def shape(self):
        return len(self.values), len(self.columns)

    def check_like(self, other):
        """An InputError unless other has the same shape and labels."""
        if self.shape != other.shape:
            raise InputError("%s has %d rows x %d columns but %s has %d x %d"
                             % (other.path, other.shape[0], other.shape[1], self.path,
                                self.shape[0], self.shape[1]))
        if self.columns != other.columns:
            k = next(i for i, (a, b) in enumerate(zip(self.columns, other.columns)) if a != b)
            raise InputError("%s: column label %r where %s has %r"
                             % (_where(other.path, other.header_line, k + 2), other.columns[k],
                                self.path, self.columns[k]))
        if self.labels != other.labels:
            i = next(i for i, (a, b) in enumerate(zip(self.labels, other.labels)) if a != b)
            raise InputError("%s: row label %r where %s has %r"
                             % (_where(other.path, other.lines[i], 1), other.labels[i],
                                self.path, self.labels[i]))

    def where(self, i, k):
        return _where(self.path, self.lines[i], "%d (%r)" % (k + 2, self.columns[k]))


def numeric_rows(path):
    """A headerless numeric CSV (a first line of names only is skipped): (rows, line numbers)."""
    rows = list(_rows(path))
    if rows and all(_not_number(c) for c in rows[0][1]):
        rows = rows[1:]
    if not rows:
        raise InputError("%s: no numbers in the file" % path)
    width = len(rows[0][1])
    values = []
    for line, cells in rows:
        if len(cells) != width:
            raise InputError("%s: %d cells where line %d has %d"
                             % (_where(path, line), len(cells), rows[0][0], width))
        values.append([number(path, line, k + 1, c) for k, c in enumerate(cells)])
    return values, [line for line, _ in rows]


def _not_number(cell):
    try:
        float(cell)
    except ValueError:
        return True
    return False
