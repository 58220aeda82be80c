"""Reading and writing the command line's CSV files, with errors that name file, line and column.

A long-format file of a million lines is read and written with numpy, a column at a time: the
file's bytes are split at its line ends and commas, the numbers of a column are parsed
together, and the output lines are assembled in blocks, each input line followed by the new
cells. Every float is written as Python's repr writes it (the shortest text that reads back as
the same double), by an exact vectorised conversion that hands the few doubles it cannot settle
to repr itself. Files that the fast reader does not take as they are (quoted cells, spaces
around cells, a carriage return inside a line) are read by the csv module instead, with the
same results and the same messages; a cell that is no plain decimal number is read by Python's
float, so that every number is the double that float() gives for its text.
"""

import codecs
import csv
import math
import os
from fractions import Fraction

import numpy as np


class InputError(Exception):
    """Bad input: one line of text naming the file, the line and the column."""


def _where(path, line, column=None):
    text = "%s, line %d" % (path, line)
    if column is not None:
        text += ", column %s" % column
    return text


def _open_error(path, exc):
    if isinstance(exc, FileNotFoundError):
        return InputError("%s: no such file" % path)
    if isinstance(exc, IsADirectoryError):
        return InputError("%s: is a directory, not a CSV file" % path)
    return InputError("%s: cannot be read (%s)" % (path, exc.strerror or exc))


def _rows(path):
    """(line number, cells) for every non-blank line of the CSV file at path."""
    try:
        handle = open(path, newline="", encoding="utf-8-sig")
    except OSError as exc:
        raise _open_error(path, exc) from None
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


def csv_cell(text):
    """A cell as CSV writes it: quoted when it holds a comma, a quote or a line end."""
    if any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


# ------------------------------------------------------------------------- reading numbers

_DIGIT_LIMIT = 15  # below 2**53: the digits are an exact double
_POW10 = np.array([10.0 ** k for k in range(23)])  # exact doubles


def _decimals(cells):
    """The plain decimal cells ([+-]digits[.digits], at most 15 digits, no exponent) among
    cells (a _Cells), parsed together: (values, ok), ok telling which cells were such.

    The digits make an exact double D and the value is D / 10**f (f the digits after the
    point): one correctly rounded division of exact numbers, which is the double that float()
    gives for the same text."""
    length = cells.length
    n = length.size
    ok = (length > 0) & (length <= _DIGIT_LIMIT + 2)
    width = int(length[ok].max()) if ok.any() else 0
    words = cells.words(min(width, _DIGIT_LIMIT + 2))
    digits = np.zeros(n, dtype=np.float64)
    count = np.zeros(n, dtype=np.int64)
    after = np.zeros(n, dtype=np.int64)
    dotted = np.zeros(n, dtype=bool)
    negative = np.zeros(n, dtype=bool)
    low_byte = np.uint64(0xFF)
    for j in range(width):
        ch = ((words[j >> 3] >> np.uint64(8 * (j & 7))) & low_byte).astype(np.uint8)
        inside = j < length
        digit = (ch >= 48) & (ch <= 57)  # the bytes past a cell are 0
        dot = ch == 46
        if j == 0:
            sign = (ch == 43) | (ch == 45)
            negative = ch == 45
            ok &= ~inside | digit | dot | sign
        else:
            ok &= ~inside | digit | dot
        ok &= ~(dot & dotted)
        dotted |= dot
        np.copyto(digits, digits * 10.0 + (ch.astype(np.float64) - 48.0), where=digit)
        count += digit
        after += digit & dotted
    ok &= (count >= 1) & (count <= _DIGIT_LIMIT)
    values = digits / _POW10[np.minimum(after, 22)]
    np.negative(values, out=values, where=negative)
    return values, ok


class _Cells:
    """The cells of one column of a file read by the fast reader: where each starts in the
    padded bytes, and its length; words(width) reads them eight bytes at a time."""

    def __init__(self, raw, first, start, end):
        self.raw, self.start, self.length = raw, start.astype(np.int64) + first, end - start

    def words(self, width):
        """The first width bytes of every cell as ceil(width / 8) arrays of little-endian
        uint64, the bytes past a cell's end 0."""
        view = _words_at(np.frombuffer(self.raw, dtype=np.uint8))
        out = []
        for k in range((width + 7) // 8):
            word = view[np.minimum(self.start + 8 * k, view.size - 1)]
            out.append(word & _KEEP_BYTES[np.clip(self.length - 8 * k, 0, 8)])
        return out


# ---------------------------------------------------------------------------------- tables

_PAD = 8  # bytes of padding on either side of a file's bytes, for reading words across them


def _read_padded(path):
    """The file's bytes in a bytearray with _PAD zero bytes on either side: (bytearray, where
    the text starts (after a byte order mark), its length)."""
    try:
        with open(path, "rb") as handle:
            try:
                size = os.fstat(handle.fileno()).st_size
            except OSError:
                size = 0
            raw = bytearray(size + 2 * _PAD)
            got = handle.readinto(memoryview(raw)[_PAD:_PAD + size]) if size else 0
            rest = handle.read()
    except OSError as exc:
        raise _open_error(path, exc) from None
    if rest:
        # A file that grew, or one whose size is not known (a pipe): take it whole.
        data = bytes(raw[_PAD:_PAD + got]) + rest
        raw = bytearray(len(data) + 2 * _PAD)
        raw[_PAD:_PAD + len(data)] = data
        got = len(data)
    first = _PAD
    if raw[first:first + 3] == b"\xef\xbb\xbf":
        first += 3
        got -= 3
    return raw, first, got



def _blank_byte(b):
    """Bytes of a line that holds no cell: space, tab, carriage return, comma."""
    return (b == 32) | (b == 9) | (b == 13) | (b == 44)



class Table:
    """A CSV file with a header: the column names and the data rows, each with its line number.

    The cells are kept where they lie in the file's bytes (or, for a file read by the csv
    module, in the bytes of its lines written anew): column(), texts() and codes() read a column,
    echo() gives every row's text for the output.
    """

    def __init__(self, path):
        self.path = path
        raw, first, size = _read_padded(path)
        last = first + size
        if raw.find(b"\0", first, last) >= 0:
            raise InputError("%s: holds a NUL byte: not a text file" % path)
        self._raw, self._first = raw, first
        self._buf = np.frombuffer(raw, dtype=np.uint8)[first:last]
        if size and self._buf.max() >= 128:
            try:
                codecs.utf_8_decode(memoryview(raw)[first:last], "strict", True)
            except UnicodeDecodeError:
                raise InputError("%s: not a text file in UTF-8" % path) from None
        if not self._split(raw, first, last):
            self._read_slowly()
        if len(set(self.header)) != len(self.header):
            seen = set()
            for name in self.header:
                if name in seen:
                    raise InputError("%s: the column name %r appears twice"
                                     % (_where(path, self.header_line), name))
                seen.add(name)

    # The fast reader: lines and commas found by numpy.
    def _split(self, raw, first, last):
        """Splits the file at its line ends and commas; False when the csv module must read it
        (quoted cells, spaces around cells, a carriage return inside a line)."""
        buf = self._buf
        size = buf.size
        if raw.find(b'"', first, last) >= 0:
            return False
        # Positions as 32-bit integers where the file allows.
        index = np.int32 if size < 2 ** 31 - 64 else np.int64
        if raw.find(b"\r", first, last) >= 0:
            # A carriage return anywhere but before a line end.
            returns = np.flatnonzero(buf == 13)
            following = buf[np.minimum(returns + 1, size - 1)]
            if np.any((returns + 1 < size) & (following != 10)):
                return False
            del returns, following
        # Line ends and commas in one list, in the order of the file: line i's commas are the
        # entries between its line end and the one before.
        marks = buf == 10
        marks |= buf == 44
        commas = np.flatnonzero(marks).astype(index)
        del marks
        at_end = np.flatnonzero(buf[commas] == 10).astype(index)
        ends = commas[at_end]
        if size and buf[size - 1] != 10:
            # The last line has no line end: one stands in for it after the list.
            at_end = np.append(at_end, index(commas.size))
            ends = np.append(ends, index(size))
        starts = np.concatenate(([0], ends[:-1] + 1)).astype(index)
        first_comma = np.concatenate(([0], at_end[:-1] + 1)).astype(index)
        per_line = at_end - first_comma
        del at_end
        # The line without its carriage return.
        if ends.size:
            ends -= ((ends > starts) & (buf[np.maximum(ends - 1, 0)] == 13))
        blank = self._blank_lines(starts, ends)
        kept = np.flatnonzero(~blank)
        if kept.size == 0:
            raise InputError("%s: the file is empty (a header line is needed)" % self.path)
        head = int(kept[0])
        header_text = bytes(raw[first + int(starts[head]):first + int(ends[head])])
        self.header = [c.strip() for c in header_text.decode("utf-8").split(",")]
        self.header_line = head + 1
        rows = kept[1:].astype(index)
        del kept, blank
        if rows.size == 0:
            raise InputError("%s: there is a header but no data line" % self.path)
        width = len(self.header)
        ragged = np.flatnonzero(per_line[rows] != width - 1)
        if ragged.size:
            line = int(rows[ragged[0]])
            raise InputError("%s: %d cells where the header has %d"
                             % (_where(self.path, line + 1), per_line[line] + 1, width))
        row_starts = starts[rows]
        row_ends = ends[rows]
        first_cut = first_comma[rows]
        del starts, ends, per_line, first_comma
        count = rows.size
        if width == 1:
            cuts = np.empty((count, 0), dtype=index)
        elif int(first_cut[-1]) - int(first_cut[0]) == (count - 1) * width:
            # Lines of the same cells one after the other: a view of their commas (each line's
            # end is the list's entry after them).
            a = int(first_cut[0])
            cuts = commas[a:a + count * width]
            if cuts.size < count * width:
                cuts = np.append(cuts, index(size))
            cuts = cuts.reshape(count, width)[:, :width - 1]
        else:
            cuts = commas[first_cut[:, None] + np.arange(width - 1, dtype=index)]
        del first_cut
        # Spaces next to a comma or a line's ends: the csv module strips them.
        for at, step in ((row_starts, 0), (row_ends, -1), (cuts, -1), (cuts, 1)):
            near = buf[np.clip(at + step, 0, size - 1)]
            if ((near == 32) | (near == 9)).any():
                return False
        self.lines = rows + 1
        self.count = int(count)
        self._starts, self._ends, self._cuts = row_starts, row_ends, cuts
        self._cells = None
        return True

    def _blank_lines(self, starts, ends):
        """Lines of nothing but spaces, tabs and commas, which the csv module skips too."""
        buf = self._buf
        blank = ends <= starts
        first = buf[np.minimum(starts, max(buf.size - 1, 0))]
        doubtful = np.flatnonzero(~blank & _blank_byte(first))
        for i in doubtful.tolist():
            blank[i] = bool(_blank_byte(buf[starts[i]:ends[i]]).all())
        return blank

    # The careful reader: the csv module, for the files the fast one leaves.
    def _read_slowly(self):
        rows = list(_rows(self.path))
        if not rows:
            raise InputError("%s: the file is empty (a header line is needed)" % self.path)
        self.header_line, self.header = rows[0]
        data = rows[1:]
        if not data:
            raise InputError("%s: there is a header but no data line" % self.path)
        width = len(self.header)
        for line, cells in data:
            if len(cells) != width:
                raise InputError("%s: %d cells where the header has %d"
                                 % (_where(self.path, line), len(cells), width))
        self.lines = np.array([line for line, _ in data], dtype=np.int64)
        self.count = len(data)
        self._cells = [cells for _, cells in data]
        # The rows' texts as they are written out: the cells stripped, quoted where needed.
        texts = [",".join(csv_cell(c) for c in cells).encode("utf-8") for cells in self._cells]
        sizes = np.array([len(t) for t in texts], dtype=np.int64)
        self._buf = np.frombuffer(b"".join(texts), dtype=np.uint8)
        self._ends = np.cumsum(sizes)
        self._starts = self._ends - sizes

    # Reading columns.
    def index(self, name, option):
        if name not in self.header:
            raise InputError("%s: no column %r (named by %s); the columns are %s"
                             % (_where(self.path, self.header_line), name, option,
                                ", ".join(self.header)))
        return self.header.index(name)

    def _bounds(self, k):
        """Where the cells of column k lie in the buffer: (start, end) per row."""
        width = len(self.header)
        start = self._starts if k == 0 else self._cuts[:, k - 1] + 1
        end = self._ends if k == width - 1 else self._cuts[:, k]
        return start, end

    def cell(self, i, k):
        """The text of row i's cell of column k."""
        if self._cells is not None:
            return self._cells[i][k]
        start, end = self._bounds(k)
        return self._buf[start[i]:end[i]].tobytes().decode("utf-8")

    def column(self, name, option, missing=False):
        """The column as float64 (NaN for missing observations when allowed), or an InputError
        naming the first cell that is no finite number."""
        k = self.index(name, option)
        label = repr(name)
        if self._cells is not None:
            return np.array([number(self.path, line, label, cells[k], missing)
                             for line, cells in zip(self.lines.tolist(), self._cells)],
                            dtype=np.float64)
        start, end = self._bounds(k)
        values, ok = _decimals(_Cells(self._raw, self._first, start, end))
        others = np.flatnonzero(~ok)
        if others.size:
            lines = self.lines[others].tolist()
            for i, line in zip(others.tolist(), lines):
                values[i] = number(self.path, line, label, self.cell(i, k), missing)
        return values

    def parsed(self, name, option):
        """The column's plain decimal cells as numbers, without any refusal: (values, ok), ok
        telling which cells were read; the others are for cell()."""
        k = self.index(name, option)
        if self._cells is not None:
            return np.full(self.count, np.nan), np.zeros(self.count, dtype=bool)
        values, ok = _decimals(_Cells(self._raw, self._first, *self._bounds(k)))
        return values, ok

    def texts(self, name, option):
        """The column's cells as text."""
        k = self.index(name, option)
        if self._cells is not None:
            return [cells[k] for cells in self._cells]
        start, end = self._bounds(k)
        data = self._buf.tobytes()
        return [data[a:b].decode("utf-8") for a, b in zip(start.tolist(), end.tolist())]

    def codes(self, names, option):
        """The rows' groups by the texts of the columns names: (group of each row, numbered in
        the order the groups first appear; the first row of each group)."""
        ks = [self.index(name, option) for name in names]
        if self._cells is None and self.count:
            keys = self._key_matrix(ks)
            if keys is not None:
                return _groups_of_rows(keys)
        columns = [self.texts(name, option) for name in names]
        numbering = {}
        ids = np.empty(self.count, dtype=np.int64)
        firsts = []
        for i, key in enumerate(zip(*columns)):
            group = numbering.setdefault(key, len(numbering))
            if group == len(firsts):
                firsts.append(i)
            ids[i] = group
        return ids, np.array(firsts, dtype=np.int64)

    def _key_matrix(self, ks):
        """The key cells of every row side by side, in words of 8 bytes, as a (rows, words)
        uint8 array (None when they are too long for it)."""
        parts = []
        for k in ks:
            cells = _Cells(self._raw, self._first, *self._bounds(k))
            width = int(cells.length.max())
            if width > 64:
                return None
            parts += cells.words(max(width, 1))
        return np.ascontiguousarray(np.stack(parts, axis=1)).view(np.uint8)

    def echo(self):
        """Every row as it is written out: (bytes as uint8, start, end) with row i at
        bytes[start[i]:end[i]] (its cells, without the line end)."""
        return self._buf, self._starts, self._ends

    def header_text(self):
        return ",".join(csv_cell(c) for c in self.header)


def _groups_of_rows(keys):
    """(group of each row in the order of first appearance, first row of each group) for the
    rows of the uint8 matrix keys."""
    count = keys.shape[0]
    # Rows of a group usually follow one another: compare each row with the one before.
    changed = np.empty(count, dtype=bool)
    changed[0] = True
    np.any(keys[1:] != keys[:-1], axis=1, out=changed[1:])
    runs = np.flatnonzero(changed)
    if runs.size * 4 <= count:
        numbering = {}
        run_group = np.empty(runs.size, dtype=np.int64)
        firsts = []
        for r, row in enumerate(runs.tolist()):
            key = keys[row].tobytes()
            group = numbering.setdefault(key, len(numbering))
            if group == len(firsts):
                firsts.append(row)
            run_group[r] = group
        lengths = np.diff(np.concatenate((runs, [count])))
        return np.repeat(run_group, lengths), np.array(firsts, dtype=np.int64)
    flat = keys.view("S%d" % keys.shape[1]).ravel()
    _, first, inverse = np.unique(flat, return_index=True, return_inverse=True)
    rank = np.empty(first.size, dtype=np.int64)
    by_first = np.argsort(first, kind="stable")
    rank[by_first] = np.arange(first.size)
    return rank[inverse.ravel()], first[by_first]


# ---------------------------------------------------------------------------------- matrices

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


# --------------------------------------------------------------------------- writing numbers

def format_number(x):
    """The shortest text that reads back as the same double (repr), a zero without its sign."""
    x = float(x)
    return "0.0" if x == 0 else repr(x)


_SPLITTER = 134217729.0  # 2**27 + 1: Veltkamp's split of a double into two halves
_P_HIGH = np.array([(_SPLITTER * p) - ((_SPLITTER * p) - p) for p in _POW10])
_P_LOW = _POW10 - _P_HIGH
_LOG10_2 = 0.30102999566398120


def _ceiling_powers():
    """The smallest double at or above 10**k, for k from -8 to 17 (index k + 8)."""
    table = []
    for k in range(-8, 18):
        exact = Fraction(10) ** k
        near = float(exact)
        if Fraction(near) < exact:
            near = math.nextafter(near, math.inf)
        table.append(near)
    return np.array(table)


_CEIL10 = _ceiling_powers()
_TEN16 = np.int64(10 ** 16)
_TEN17 = np.int64(10 ** 17)


def _two_sum(a, b):
    """a + b as s + t exactly (Knuth)."""
    s = a + b
    bb = s - a
    t = (a - (s - bb)) + (b - bb)
    return s, t


def _shortest_digits(v):
    """The digits of repr for positive doubles v from 10**-6 up to 10**16: (M, E, count, sure).

    M holds the digits as a 17-digit integer (its last 17 - count digits zero), E the decimal
    exponent of the first digit. The doubles that read back as v are those within half a
    spacing of it: in units of the 17th digit the integers L..H, found exactly (v * 10**s as
    the sum of two doubles, the interval's ends by exact sums). The shortest digits are the
    multiples of the largest power of ten within L..H; among several, the one nearest v, which
    is what repr writes. sure is false for the rare values where that choice is a tie, and
    they go to repr."""
    bits = v.view(np.uint64)
    biased = (bits >> np.uint64(52)).astype(np.int64)
    even = (bits & np.uint64(1)) == 0
    power_of_two = (bits & np.uint64((1 << 52) - 1)) == 0
    exponent = np.floor((biased - 1023) * _LOG10_2).astype(np.int64)
    exponent += v >= _CEIL10[exponent + 9]
    scale = 16 - exponent
    power = _POW10[scale]
    p = v * power
    t = _SPLITTER * v
    high = t - (t - v)
    low = v - high
    ph, pl = _P_HIGH[scale], _P_LOW[scale]
    err = ((high * ph - p) + high * pl + low * ph) + low * pl
    whole = p.astype(np.int64)
    # Half the spacing of the doubles at v, in those units: 2**(biased - 1076) * 10**scale.
    half = ((biased - 53) << 52).view(np.float64) * power
    s, t = _two_sum(err, half)
    top = np.floor(s)
    integral = s == top
    top -= integral & (t < 0)
    upper = whole + top.astype(np.int64)
    upper -= integral & (t == 0) & ~even
    np.multiply(half, 0.5, out=half, where=power_of_two)
    s, t = _two_sum(err, -half)
    bottom = np.ceil(s)
    integral = s == bottom
    bottom += integral & (t > 0)
    lower = whole + bottom.astype(np.int64)
    lower += integral & (t == 0) & ~even
    room = upper - lower
    last2 = upper % 100
    hundreds = last2 <= room
    tens = ~hundreds & (last2 % 10 <= room)
    # All 17 digits: the integer nearest v.
    floor_e = np.floor(err)
    fraction = err - floor_e
    digits = whole + floor_e.astype(np.int64)
    digits += fraction > 0.5
    sure = fraction != 0.5
    # 16 digits: the multiple of 10 nearest v, within the interval.
    unit = whole % 10
    z = (unit + err + 5.0) / 10.0
    tenth = whole - unit + 10 * np.floor(z).astype(np.int64)
    tenth -= 10 * (tenth > upper)
    tenth += 10 * (tenth < lower)
    np.copyto(digits, tenth, where=tens)
    np.copyto(sure, np.abs(z - np.round(z)) > 1e-9, where=tens)
    kept = np.where(tens, 16, 17)
    # Fewer: a multiple of 100 within the interval is the only one; count its trailing zeros.
    at = np.flatnonzero(hundreds)
    if at.size:
        sure[at] = True
        digits[at] = upper[at] - last2[at]
        zeros = np.full(at.size, 2, dtype=np.int64)
        rest = digits[at] // 100
        left = np.arange(at.size)
        while left.size:
            more = rest % 10 == 0
            left, rest = left[more], rest[more] // 10
            zeros[left] += 1
        kept[at] = 17 - zeros
    # 10**17: one digit, one decade up.
    carry = np.flatnonzero(digits == _TEN17)
    if carry.size:
        digits[carry] = _TEN16
        exponent[carry] += 1
        kept[carry] = 1
    return digits, exponent, kept, sure


def _u64(x):
    return np.uint64(x)


_ASCII_ZEROS = _u64(0x3030303030303030)


def _pack8(v):
    """The 8 decimal digits of each value of v (below 10**8) as ASCII bytes in a uint64, the
    first digit in the lowest byte: four-digit halves in 32-bit lanes, two-digit quarters in
    16-bit lanes, digits in bytes, each split by a multiplication and a shift exact for its
    range (v * 10486 >> 20 is v // 100 below 43699, v * 103 >> 10 is v // 10 below 179)."""
    v = v.astype(np.uint64)
    high = v // _u64(10000)
    x = high | ((v - high * _u64(10000)) << _u64(32))
    q = ((x * _u64(10486)) >> _u64(20)) & _u64(0x0000007F0000007F)
    x = q | ((x - q * _u64(100)) << _u64(16))
    q = ((x * _u64(103)) >> _u64(10)) & _u64(0x000F000F000F000F)
    x = q | ((x - q * _u64(10)) << _u64(8))
    return x + _ASCII_ZEROS


def _byte_masks(shift):
    """Row c (0 to 17): a uint64 keeping the bytes of the digits before digit c, for a word
    whose byte j holds digit j + shift (bytes of no digit are kept)."""
    table = np.zeros(18, dtype=np.uint64)
    for c in range(18):
        word = 0
        for j in range(8):
            digit = j + shift
            if digit < c or not 0 <= digit <= 16:
                word |= 0xFF << (8 * j)
        table[c] = word
    return table


def _word(text):
    """Up to 8 bytes as a little-endian uint64 (NUL where none is given)."""
    data = bytes(text).ljust(8, b"\0")
    return _u64(int.from_bytes(data, "little"))


# The slot of a number: a comma, then its text; NUL bytes are no characters. Three layouts:
#   ",-0.000d dddddddd dddddddd"   below 1: sign, 0., up to three zeros, 17 digits
#   ",-d.dddd dddddddd dddde-05"   below 1e-4 and from 1e16: 17 digits and the exponent
#   ",-ddd.ddd..."                 from 1 to 1e16 (laid out byte by byte)
_LEAD = np.array([_word(b",\0" + b"0." + b"0" * k) for k in range(4)], dtype=np.uint64)
_SMALL_MASKS = (_byte_masks(1), _byte_masks(9))
_SCIENTIFIC_MASKS = (_byte_masks(-3), _byte_masks(5), _byte_masks(13))
_MASK_LOW4 = _u64(0xFFFFFFFF)
_ZERO_WORD = _word(b",\x000.0")
_COMMA_WORD = _word(b",")
_TEN4 = np.int64(10 ** 4)
_TEN8 = np.int64(10 ** 8)
_TEN12 = np.int64(10 ** 12)


def _small_words(m, exponent, count, negative):
    """Slots of the numbers from 1e-4 to 1: (W0, W1, W2)."""
    top = m // _TEN8
    first = top // _TEN8
    w0 = _LEAD[-exponent - 1] | (negative.astype(np.uint64) * _u64(45 << 8)) \
        | ((first.astype(np.uint64) + _u64(48)) << _u64(56))
    w1 = _pack8(top - first * _TEN8) & _SMALL_MASKS[0][count]
    w2 = _pack8(m - top * _TEN8) & _SMALL_MASKS[1][count]
    return w0, w1, w2


def _scientific_words(m, exponent, count, negative):
    """Slots of the numbers below 1e-4 and from 1e16: (W0, W1, W2)."""
    first = m // _TEN16
    rest = m - first * _TEN16
    four = rest // _TEN12
    rest = rest - four * _TEN12
    eight = rest // _TEN4
    last = rest - eight * _TEN4
    ends = _pack8(four * _TEN4 + last)
    size = np.abs(exponent).astype(np.uint64)
    w0 = (_COMMA_WORD | (negative.astype(np.uint64) * _u64(45 << 8))
          | ((first.astype(np.uint64) + _u64(48)) << _u64(16))
          | ((count > 1).astype(np.uint64) * _u64(46 << 24))
          | ((ends & _MASK_LOW4) << _u64(32))) & _SCIENTIFIC_MASKS[0][count]
    w1 = _pack8(eight) & _SCIENTIFIC_MASKS[1][count]
    w2 = ((ends >> _u64(32)) & _SCIENTIFIC_MASKS[2][count]) | _u64(101 << 32) \
        | (np.where(exponent < 0, _u64(45 << 40), _u64(43 << 40))) \
        | ((size // _u64(10) + _u64(48)) << _u64(48)) | ((size % _u64(10) + _u64(48)) << _u64(56))
    return w0, w1, w2


def _large_slots(m, exponent, count, negative):
    """Slots of the numbers from 1 to 1e16, as (len, 24) bytes: ddd.ddd, or ddd.0 for a whole
    number."""
    out = np.zeros((m.size, 24), dtype=np.uint8)
    out[:, 0] = 44
    out[:, 1] = negative * np.uint8(45)
    digits = np.empty((m.size, 17), dtype=np.uint8)
    value = m.copy()
    for i in range(16, -1, -1):
        q = value // 10
        digits[:, i] = value - q * 10 + 48
        value = q
    shown = np.where(np.arange(17)[None, :] < count[:, None], digits, 0).astype(np.uint8)
    for e in np.unique(exponent).tolist():
        rows = np.flatnonzero(exponent == e)
        block = out[rows]
        block[:, 2:3 + e] = digits[rows, :e + 1]
        block[:, 3 + e] = 46
        block[:, 4 + e:20] = shown[rows, e + 1:]
        block[:, 4 + e] = np.where(count[rows] <= e + 1, 48, block[:, 4 + e])
        out[rows] = block
    return out


def format_words(x):
    """The slots of the doubles x: each a comma and the text that repr gives (a zero as 0.0, a
    NaN as nothing), in 24 bytes (32 when some text needs more), as rows of uint64 words in
    which NUL bytes are no characters."""
    x = np.ascontiguousarray(x, dtype=np.float64)
    a = np.abs(x)
    with np.errstate(invalid="ignore"):
        fast = (a >= _CEIL10[2]) & (a < 1e16)
    every = bool(fast.all())
    # The others get a stand-in, and their slots are written afterwards.
    v = a if every else np.where(fast, a, 0.5)
    m, exponent, count, sure = _shortest_digits(v)
    negative = x < 0
    texts = {}
    for i in np.flatnonzero(~fast & (a != 0) & ~np.isnan(a)).tolist() + \
            np.flatnonzero(~sure).tolist():
        texts[i] = b"," + repr(float(x[i])).encode("ascii")
    width = 4 if any(len(t) > 24 for t in texts.values()) else 3
    words = np.zeros((x.size, width), dtype=np.uint64)
    small = (exponent < 0) & (exponent >= -4)
    large = exponent >= 0
    scientific = ~small & ~large
    others = np.flatnonzero(scientific) if small.any() else None
    if others is None:
        words[:, :3] = np.stack(_scientific_words(m, exponent, count, negative), axis=1)
    else:
        words[:, :3] = np.stack(_small_words(m, np.clip(exponent, -4, -1), count, negative),
                                axis=1)
        if others.size:
            words[others, :3] = np.stack(_scientific_words(
                m[others], exponent[others], count[others], negative[others]), axis=1)
    if large.any():
        rows = np.flatnonzero(large & fast)
        slots = _large_slots(m[rows], exponent[rows], count[rows], negative[rows])
        words[rows, :3] = slots.view(np.uint64)
    if not every:
        words[~fast] = 0
        words[~fast, 0] = _COMMA_WORD
        words[a == 0, 0] = _ZERO_WORD
    if texts:
        bytes_view = words.view(np.uint8)
        for i, text in texts.items():
            bytes_view[i] = 0
            bytes_view[i, :len(text)] = np.frombuffer(text, dtype=np.uint8)
    return words


def format_block(x):
    """The texts of the doubles x as the output writes them: an (len(x), 24 or 32) uint8 array,
    each row a comma and the text, NUL bytes being no characters."""
    return format_words(x).view(np.uint8)


# Row v keeps the first v bytes of a word.
_KEEP_BYTES = np.array([(1 << (8 * v)) - 1 if v < 8 else 0xFFFFFFFFFFFFFFFF
                        for v in range(9)], dtype=np.uint64)


def _padded(pieces):
    """(array, lead): the uint8 arrays pieces laid end to end at array[lead:], with 8 bytes of
    the array on either side; a piece that lies so in the array it views is not copied."""
    if len(pieces) == 1:
        piece, base = pieces[0], pieces[0].base
        if isinstance(base, np.ndarray) and base.dtype == np.uint8 and base.ndim == 1 \
                and base.flags.c_contiguous:
            lead = piece.ctypes.data - base.ctypes.data
            if lead >= 8 and base.size - lead - piece.size >= 8:
                return base, lead
    size = sum(piece.size for piece in pieces)
    out = np.zeros(size + 16, dtype=np.uint8)
    at = 8
    for piece in pieces:
        out[at:at + piece.size] = piece
        at += piece.size
    return out, 8


def _words_at(buf):
    """buf (with 8 bytes of padding at each end) read as little-endian uint64s starting at every
    byte: element i holds buf[i:i + 8]."""
    return np.ndarray(shape=(buf.size - 7,), dtype=np.uint64, buffer=buf, strides=(1,))


def write_rows(write, rows, columns, block=32768):
    """Writes one line per row: its text, then a cell for each column of doubles (empty for a
    NaN). rows: (pieces, start, end), the text of row i at bytes start[i] to end[i] of the
    uint8 arrays pieces laid end to end; columns: float64 arrays, one value per row; write:
    takes bytes."""
    pieces, starts, ends = rows
    padded, lead = _padded(pieces)
    buf = padded[lead:]
    words = _words_at(padded)
    count = starts.size
    little = np.little_endian
    first_line = True
    for first in range(0, count, block):
        stop = min(count, first + block)
        length = ends[first:stop] - starts[first:stop]
        # Each line starts with the line end of the one before: the text and the new line in
        # words of 8 bytes.
        text_words = (int(length.max()) + 1 + 7) // 8 if stop > first else 1
        slots = [format_words(column[first:stop]) for column in columns]
        out = np.empty((stop - first, text_words + sum(s.shape[1] for s in slots)),
                       dtype=np.uint64)
        if little:
            begin = starts[first:stop].astype(np.int64) + (lead - 1)  # a byte before the text
            valid = length + 1
            for j in range(text_words):
                # Words past a row's text may lie beyond the buffer: they are masked out.
                word = words[np.minimum(begin + 8 * j, words.size - 1)]
                out[:, j] = word & _KEEP_BYTES[np.clip(valid - 8 * j, 0, 8)]
            out[:, 0] = (out[:, 0] & ~_u64(0xFF)) | _u64(10)
        else:
            text = np.zeros((stop - first, text_words * 8), dtype=np.uint8)
            index = starts[first:stop, None] - 1 + np.arange(text_words * 8)
            inside = (index >= starts[first:stop, None]) & (index < ends[first:stop, None])
            text[inside] = buf[index[inside]]
            text[:, 0] = 10
            out[:, :text_words] = text.view(np.uint64)
        at = text_words
        for s in slots:
            out[:, at:at + s.shape[1]] = s
            at += s.shape[1]
        data = out.tobytes().translate(None, b"\0")
        if first_line:
            data = data[1:]
            first_line = False
        write(data)
    if count:
        write(b"\n")
