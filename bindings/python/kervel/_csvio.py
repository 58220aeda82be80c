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


def _decimals(cells, block=32768):
    """The plain decimal cells ([+-]digits[.digits], at most 15 digits, no exponent) among
    cells (a _Cells), parsed together: (values, ok), ok telling which cells were such.

    The digits make an exact integer D and the value is D / 10**f (f the digits after the
    point): one correctly rounded division of exact numbers, which is the double that float()
    gives for the same text. The cells are read in blocks that stay in the processor's cache,
    a character position at a time."""
    n = cells.length.size
    values = np.empty(n)
    ok = np.empty(n, dtype=bool)
    for a in range(0, n, block):
        b = min(n, a + block)
        values[a:b], ok[a:b] = _decimal_block(cells, a, b)
    return values, ok


def _decimal_block(cells, a, b):
    """_decimals of the cells a to b."""
    length = cells.length[a:b]
    n = b - a
    ok = (length > 0) & (length <= _DIGIT_LIMIT + 2)
    width = int(length[ok].max()) if ok.any() else 0
    words = cells.words(min(width, _DIGIT_LIMIT + 2), a, b)
    digits = np.zeros(n, dtype=np.int64)
    count = np.zeros(n, dtype=np.int64)  # digits, the point and a leading sign
    after = np.zeros(n, dtype=np.int64)
    points = np.zeros(n, dtype=np.int64)
    dotted = np.zeros(n, dtype=bool)
    negative = np.zeros(n, dtype=bool)
    ch = np.empty(n, dtype=np.uint64)
    d = np.empty(n, dtype=np.int64)
    step = np.empty(n, dtype=np.int64)
    digit = np.empty(n, dtype=bool)
    mark = np.empty(n, dtype=bool)
    sign = np.zeros(n, dtype=bool)
    for j in range(width):
        np.right_shift(words[j >> 3], np.uint64(8 * (j & 7)), out=ch)
        ch &= np.uint64(0xFF)  # the bytes past a cell are 0
        np.subtract(ch, np.uint64(48), out=d, casting="unsafe")
        np.less(d.view(np.uint64), np.uint64(10), out=digit)
        if j == 0:
            np.equal(ch, np.uint64(45), out=negative)
            np.equal(ch, np.uint64(43), out=sign)
            sign |= negative
        np.equal(ch, np.uint64(46), out=mark)
        dotted |= mark
        points += mark
        # digits = 10 digits + d where the byte is a digit
        np.multiply(digits, 9, out=step)
        step += d
        step *= digit
        digits += step
        count += digit
        digit &= dotted
        after += digit
    ok &= (count >= 1) & (count <= _DIGIT_LIMIT)
    ok &= points <= 1
    count += points
    count += sign
    ok &= count == length
    values = digits.astype(np.float64)
    values /= _POW10[np.minimum(after, 22)]
    np.negative(values, out=values, where=negative)
    return values, ok


class _Cells:
    """The cells of one column of a file read by the fast reader: where each starts in the
    padded bytes, and its length; words(width) reads them eight bytes at a time."""

    def __init__(self, raw, first, start, end):
        self.raw, self.start, self.length = raw, start.astype(np.int64) + first, end - start

    def words(self, width, a=0, b=None):
        """The first width bytes of the cells a to b as ceil(width / 8) arrays of little-endian
        uint64, the bytes past a cell's end 0."""
        view = _words_at(np.frombuffer(self.raw, dtype=np.uint8))
        start, length = self.start[a:b], self.length[a:b]
        out = []
        for k in range((width + 7) // 8):
            word = view[np.minimum(start + 8 * k, view.size - 1)]
            out.append(word & _KEEP_BYTES[np.clip(length - 8 * k, 0, 8)])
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
        # Spaces next to a comma or a line's ends: the csv module strips them (looked for only
        # in a file that holds a space or a tab at all).
        if raw.find(b" ", first, last) >= 0 or raw.find(b"\t", first, last) >= 0:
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
    # Rows of a group usually follow one another: compare each row with the one before, and
    # number the runs of equal rows.
    changed = np.empty(count, dtype=bool)
    changed[0] = True
    np.any(keys[1:] != keys[:-1], axis=1, out=changed[1:])
    runs = np.flatnonzero(changed)
    run_group, first = _first_appearance(np.ascontiguousarray(keys[runs]))
    lengths = np.diff(np.concatenate((runs, [count])))
    return np.repeat(run_group, lengths), runs[first]


def _first_appearance(keys):
    """(group of each row, numbered in the order of first appearance; first row of each
    group) for the rows of the contiguous uint8 matrix keys."""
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
# Twice the powers of five: half the spacing of the doubles in the units that _shortest_digits
# counts in.
_FIVES2 = np.array([2 * 5 ** k for k in range(23)], dtype=np.int64)
_I52 = np.int64(52)


def _ceiling(exact):
    """The smallest double at or above the rational exact."""
    near = float(exact)
    if Fraction(near) < exact:
        near = math.nextafter(near, math.inf)
    return near


def _exponent_tables():
    """For each biased binary exponent b of the doubles from 10**-6 to 10**16 (and a few
    binades around them; the others are never read): E0[b], the decimal exponent of
    2**(b - 1023), and C[b], the smallest double at or above 10**(E0[b] + 1) (infinity when
    that power lies beyond the binade): a double v of the binade has the decimal exponent
    E0[b] + (v >= C[b])."""
    e0 = np.zeros(2048, dtype=np.int64)
    c = np.full(2048, np.inf)
    for b in range(1023 - 30, 1023 + 60):
        two = Fraction(2) ** (b - 1023)
        e = math.floor(0.30102999566398120 * (b - 1023)) - 2
        while Fraction(10) ** (e + 1) <= two:
            e += 1
        e0[b] = e
        if Fraction(10) ** (e + 1) < 2 * two:
            c[b] = _ceiling(Fraction(10) ** (e + 1))
    return e0, c


_E0, _C10 = _exponent_tables()
_LOW_LIMIT = _ceiling(Fraction(1, 10 ** 6))  # the fast range: [_LOW_LIMIT, 1e16)
_TEN16 = np.int64(10 ** 16)
_TEN17 = np.int64(10 ** 17)


class _Scratch:
    """Arrays of one size that a block's computation writes into, kept from one block to the
    next: a new array of a block's size is mapped and faulted in by the allocator anew each
    time, which costs more than the operation that fills it."""

    def __init__(self):
        self.arrays = {}
        self.size = 0

    def sized(self, n):
        self.size = n
        return self

    def get(self, name, dtype):
        array = self.arrays.get(name)
        if array is None or array.size < self.size:
            array = self.arrays[name] = np.empty(self.size, dtype)
        return array[:self.size]


def _shortest_digits(v, scratch=None):
    """The digits of repr for positive doubles v from 10**-6 up to 10**16: (M, E, count, sure).

    M holds the digits as a 17-digit integer (its last 17 - count digits zero), E the decimal
    exponent of the first digit. With s = 16 - E, v * 10**s is p + err exactly (p a double,
    an integer, the rounding error err by Dekker's product), and the doubles that read back as
    v are those within half a spacing of it, which is 2 * 5**s units of 2**(a + s - 2)
    (v = M 2**a; below a power of two half that): in those units err and both ends of the
    interval are exact integers, and so are, shifted back, the integers L..H of the 17th digit
    within it. The shortest digits are the multiples of the largest power of ten within L..H;
    among several, the one nearest v, which is what repr writes. sure is false for the rare
    values where that choice is a tie, and they go to repr.

    Every step writes into the arrays of scratch (a _Scratch), which the results are views of:
    they last until its next use."""
    s = (scratch or _Scratch()).sized(v.size)
    f64, i64, flag = np.float64, np.int64, np.bool_
    bits = v.view(i64)
    biased = np.right_shift(bits, _I52, out=s.get("biased", i64))
    exponent = np.take(_E0, biased, out=s.get("exponent", i64), mode="wrap")
    above = np.greater_equal(v, np.take(_C10, biased, out=s.get("c", f64), mode="wrap"),
                             out=s.get("above", flag))
    np.add(exponent, above, out=exponent)
    scale = np.subtract(16, exponent, out=s.get("scale", i64))
    power = np.take(_POW10, scale, out=s.get("power", f64), mode="wrap")
    p = np.multiply(v, power, out=s.get("p", f64))
    t = np.multiply(v, _SPLITTER, out=s.get("t", f64))
    high = np.subtract(t, v, out=s.get("high", f64))
    np.subtract(t, high, out=high)
    low = np.subtract(v, high, out=t)
    ph = np.take(_P_HIGH, scale, out=s.get("ph", f64), mode="wrap")
    pl = np.take(_P_LOW, scale, out=s.get("pl", f64), mode="wrap")
    err = np.multiply(high, ph, out=s.get("err", f64))
    err -= p
    err += np.multiply(high, pl, out=high)
    err += np.multiply(low, ph, out=ph)
    err += np.multiply(low, pl, out=low)
    whole = s.get("whole", i64)
    np.copyto(whole, p, casting="unsafe")
    # err and the interval's ends in units of 2**shift (v = M 2**a, 2**shift = 2**-(a + s - 2)):
    # err is a multiple of 4 of them and below 2**55 in size.
    shift = np.subtract(1077, scale, out=s.get("shift", i64))
    shift -= biased
    work = s.get("work", i64)
    np.add(shift, 1023, out=work)
    np.left_shift(work, _I52, out=work)
    unit = work.view(f64)
    np.multiply(unit, err, out=unit)
    err_i = s.get("err_i", i64)
    np.copyto(err_i, unit, casting="unsafe")
    half = np.take(_FIVES2, scale, out=s.get("half", i64), mode="wrap")
    odd = np.not_equal(np.bitwise_and(bits, 1, out=work), 0, out=s.get("odd", flag))
    exact = s.get("exact", flag)
    # upper: the largest integer U (from whole) with U <= err + half (< when M is odd).
    r = np.add(err_i, half, out=s.get("r", i64))
    top = np.right_shift(r, shift, out=s.get("top", i64))
    np.equal(np.left_shift(top, shift, out=work), r, out=exact)
    exact &= odd
    np.subtract(top, exact, out=top)
    # lower: the smallest L >= err - half (> when M is odd), half halved at a power of two.
    np.bitwise_and(bits, np.int64((1 << 52) - 1), out=work)
    np.right_shift(half, np.equal(work, 0, out=exact), out=half)
    np.subtract(half, err_i, out=r)
    bottom = np.right_shift(r, shift, out=s.get("bottom", i64))
    np.negative(bottom, out=bottom)
    np.negative(r, out=r)
    np.equal(np.left_shift(bottom, shift, out=work), r, out=exact)
    exact &= odd
    np.add(bottom, exact, out=bottom)
    room = np.subtract(top, bottom, out=s.get("room", i64))
    upper = np.add(top, whole, out=top)
    lower = np.add(bottom, whole, out=bottom)
    hundred = np.floor_divide(upper, 100, out=s.get("hundred", i64))
    last2 = np.multiply(hundred, 100, out=s.get("last2", i64))
    np.subtract(upper, last2, out=last2)
    hundreds = np.less_equal(last2, room, out=s.get("hundreds", flag))
    # A multiple of 10 within the interval: the largest one at or below upper.
    ten = np.floor_divide(last2, 10, out=r)
    ten *= 10
    ten += upper
    ten -= last2
    tens = np.greater_equal(ten, lower, out=s.get("tens", flag))
    np.greater(tens, hundreds, out=tens)  # and not hundreds
    # 17 digits: the integer nearest v.
    near = np.rint(err, out=s.get("near", f64))
    digits = s.get("digits", i64)
    np.copyto(digits, near, casting="unsafe")
    digits += whole
    near -= err
    sure = np.not_equal(np.abs(near, out=near), 0.5, out=s.get("sure", flag))
    if tens.any():
        # 16 digits: the multiple of 10 nearest v within the interval.
        unit10 = np.floor_divide(whole, 10, out=s.get("unit10", i64))
        unit10 *= -10
        unit10 += whole
        z = np.add(unit10, err, out=s.get("z", f64))
        z += 5.0
        z *= 0.1
        tenth = s.get("tenth", i64)
        np.copyto(tenth, np.floor(z, out=near), casting="unsafe")
        tenth *= 10
        tenth -= unit10
        tenth += whole
        np.subtract(tenth, np.multiply(np.greater(tenth, upper, out=exact), 10, out=work),
                    out=tenth)
        np.add(tenth, np.multiply(np.less(tenth, lower, out=exact), 10, out=work), out=tenth)
        tenth -= digits
        tenth *= tens
        digits += tenth
        z -= np.rint(z, out=near)
        # At a tie of two multiples of 10 (or too near one to tell) repr decides.
        np.greater(np.abs(z, out=z), 1e-9, out=exact)
        exact &= tens
        np.greater(sure, tens, out=sure)  # and not tens
        sure |= exact
    count = np.subtract(17, tens, out=s.get("count", i64))
    # Fewer: a multiple of 100 within the interval is the only one; count its trailing zeros.
    at = np.flatnonzero(hundreds)
    if at.size:
        sure[at] = True
        rest = hundred[at]
        digits[at] = rest * 100
        zeros = np.full(at.size, 2, dtype=np.int64)
        left = np.arange(at.size)
        while left.size:
            more = rest % 10 == 0
            left, rest = left[more], rest[more] // 10
            zeros[left] += 1
        count[at] = 17 - zeros
    # 10**17: one digit, one decade up.
    carry = np.flatnonzero(digits == _TEN17)
    if carry.size:
        digits[carry] = _TEN16
        exponent[carry] += 1
        count[carry] = 1
    return digits, exponent, count, sure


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


def _slot_tables():
    """For a slot of 3 words whose byte k is to take the decimal point, k from 0 to 23: the
    word masks of the bytes before k, the point in its word, and a 0 in the byte after it."""
    keep = np.zeros((24, 3), dtype=np.uint64)
    point = np.zeros((24, 3), dtype=np.uint64)
    zero = np.zeros((24, 3), dtype=np.uint64)
    for k in range(24):
        for i in range(3):
            keep[k, i] = sum(0xFF << (8 * j) for j in range(8) if 8 * i + j < k)
            if k // 8 == i:
                point[k, i] = 46 << (8 * (k % 8))
            if k + 1 < 24 and (k + 1) // 8 == i:
                zero[k, i] = 48 << (8 * ((k + 1) % 8))
    return keep.T.copy(), point.T.copy(), zero.T.copy()


# The slot of a number: a comma, then its text; NUL bytes are no characters. Three layouts:
#   ",-0.000d dddddddd dddddddd"   below 1: sign, 0., up to three zeros, 17 digits
#   ",-d.dddd dddddddd dddde-05"   below 1e-4 and from 1e16: 17 digits and the exponent
#   ",-ddd.ddd..."                 from 1 to 1e16: the digits with the point among them
_LEAD = np.array([_word(b",\0" + b"0." + b"0" * k) for k in range(4)], dtype=np.uint64)
_SMALL_MASKS = (_byte_masks(1), _byte_masks(9))
_SCIENTIFIC_MASKS = (_byte_masks(-3), _byte_masks(5), _byte_masks(13))
_KEEP_BEFORE, _POINT_AT, _ZERO_AFTER = _slot_tables()
_MASK_LOW4 = _u64(0xFFFFFFFF)
_ZERO_WORD = _word(b",\x000.0")
_COMMA_WORD = _word(b",")
_MINUS = _u64(45 << 8)
_TEN4 = np.int64(10 ** 4)
_TEN8 = np.int64(10 ** 8)
_TEN12 = np.int64(10 ** 12)


def _pack8_into(x, q, t):
    """_pack8 of the uint64 values x (below 10**8), in place; q and t are uint64 arrays of x's
    size to work in."""
    np.floor_divide(x, _u64(10000), out=q)
    x -= np.multiply(q, _u64(10000), out=t)
    x <<= _u64(32)
    x |= q
    np.multiply(x, _u64(10486), out=q)
    q >>= _u64(20)
    q &= _u64(0x0000007F0000007F)
    x -= np.multiply(q, _u64(100), out=t)
    x <<= _u64(16)
    x |= q
    np.multiply(x, _u64(103), out=q)
    q >>= _u64(10)
    q &= _u64(0x000F000F000F000F)
    x -= np.multiply(q, _u64(10), out=t)
    x <<= _u64(8)
    x |= q
    x += _ASCII_ZEROS
    return x


def _digit_words(m, scratch=None):
    """The 17 digits of m as (the first digit's ASCII byte, digits 2 to 9 and 10 to 17 as
    ASCII words), in the arrays of scratch."""
    s = (scratch or _Scratch()).sized(m.size)
    i64, u64 = np.int64, np.uint64
    top = np.floor_divide(m, _TEN8, out=s.get("top8", i64))
    first = np.floor_divide(top, _TEN8, out=s.get("first", i64))
    mid = np.multiply(first, _TEN8, out=s.get("mid", i64))
    np.subtract(top, mid, out=mid)
    low = np.multiply(top, _TEN8, out=s.get("low", i64))
    np.subtract(m, low, out=low)
    q, t = s.get("q", u64), s.get("qt", u64)
    mid, low, first = mid.view(u64), low.view(u64), first.view(u64)
    _pack8_into(mid, q, t)
    _pack8_into(low, q, t)
    first += _u64(48)
    return first, mid, low


def _small_words(first, mid, low, exponent, count, negative):
    """Slots of the numbers from 1e-4 to 1: (W0, W1, W2), the digits from count on cleared."""
    w0 = _LEAD[-exponent - 1] | (negative * _MINUS) | (first << _u64(56))
    return w0, mid & _SMALL_MASKS[0][count], low & _SMALL_MASKS[1][count]


def _large_words(first, mid, low, exponent, count, negative):
    """Slots of the numbers from 1 to 1e16: the comma, the sign, the digits, and the decimal
    point after the digit of the units (a 0 after it for a whole number): (W0, W1, W2). The
    digits from count on are cleared, except those of the integer part (its zeros)."""
    shown = np.maximum(count, exponent + 1)
    mid = mid & _SMALL_MASKS[0][shown]
    low = low & _SMALL_MASKS[1][shown]
    x0 = _COMMA_WORD | (negative * _MINUS) | (first << _u64(16)) | (mid << _u64(24))
    x1 = (mid >> _u64(40)) | (low << _u64(24))
    x2 = low >> _u64(40)
    k = exponent + 3
    keep = [table[k] for table in _KEEP_BEFORE]
    # The bytes from k on move up by one, the point goes into byte k.
    w0 = (x0 & keep[0]) | ((x0 & ~keep[0]) << _u64(8))
    w1 = (x1 & keep[1]) | ((x1 & ~keep[1]) << _u64(8)) | ((x0 & ~keep[0]) >> _u64(56))
    w2 = (x2 & keep[2]) | ((x2 & ~keep[2]) << _u64(8)) | ((x1 & ~keep[1]) >> _u64(56))
    whole = (count <= exponent + 1).astype(np.uint64)
    w0 |= _POINT_AT[0][k] | (whole * _ZERO_AFTER[0][k])
    w1 |= _POINT_AT[1][k] | (whole * _ZERO_AFTER[1][k])
    w2 |= _POINT_AT[2][k] | (whole * _ZERO_AFTER[2][k])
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


def _small_into(words, first, mid, low, exponent, count, negative, s):
    """_small_words written into the columns of words, computed in the scratch s."""
    u64 = np.uint64
    w, t = s.get("w", u64), s.get("wt", u64)
    lead = np.negative(exponent, out=s.get("lead", np.int64))
    lead -= 1
    np.take(_LEAD, lead, out=w, mode="clip")  # the others' slots are written over
    w |= np.multiply(negative, _MINUS, out=t)
    w |= np.left_shift(first, _u64(56), out=t)
    words[:, 0] = w
    np.take(_SMALL_MASKS[0], count, out=w, mode="wrap")
    w &= mid
    words[:, 1] = w
    np.take(_SMALL_MASKS[1], count, out=w, mode="wrap")
    w &= low
    words[:, 2] = w


def format_words(x, scratch=None, slot=0, into=None):
    """The slots of the doubles x: each a comma and the text that repr gives (a zero as 0.0, a
    NaN as nothing), in 24 bytes (32 when some text needs more), as rows of uint64 words in
    which NUL bytes are no characters. scratch: a _Scratch to compute in, for a caller that
    formats block after block; the rows are then its own (one array for each number slot),
    until the next use of that slot. into: rows of 3 words (a view) to write them into, which
    are returned, unless some text needs 4 words: then rows of 4 of their own."""
    s = (scratch or _Scratch()).sized(x.size)
    f64, flag = np.float64, np.bool_
    x = np.ascontiguousarray(x, dtype=f64)
    n = x.size
    a = np.abs(x, out=s.get("abs", f64))
    fast = np.greater_equal(a, _LOW_LIMIT, out=s.get("fast", flag))  # a NaN is not
    fast &= np.less(a, 1e16, out=s.get("below", flag))
    every = bool(fast.all())
    v = a
    if not every:
        # The others get a stand-in, and their slots are written afterwards.
        v = s.get("v", f64)
        v.fill(0.5)
        np.copyto(v, a, where=fast)
    m, exponent, count, sure = _shortest_digits(v, s)
    negative = s.get("negative", np.uint64)
    np.copyto(negative, np.less(x, 0.0, out=s.get("minus", flag)), casting="unsafe")
    texts = {}
    doubtful = [] if every else np.flatnonzero(~fast & (a != 0) & ~np.isnan(a)).tolist()
    if not sure.all():
        doubtful += np.flatnonzero(~sure).tolist()
    for i in doubtful:
        texts[i] = b"," + repr(float(x[i])).encode("ascii")
    width = 4 if any(len(t) > 24 for t in texts.values()) else 3
    if width == 3 and into is not None:
        words = into
    elif width == 3 and scratch is not None:
        name = ("words", slot)
        words = s.arrays.get(name)
        if words is None or words.shape[0] < n:
            words = s.arrays[name] = np.empty((max(n, 1), 3), dtype=np.uint64)
        words = words[:n]
    else:
        words = np.zeros((n, width), dtype=np.uint64)
    first, mid, low = _digit_words(m, s)
    # Most numbers of a column share a layout: it is written for all, the others over it.
    large = np.greater_equal(exponent, 0, out=s.get("large", flag))
    small = np.greater_equal(exponent, -4, out=s.get("small", flag))
    np.greater(small, large, out=small)  # and not large
    in_large = int(np.count_nonzero(large))
    if in_large * 2 > n:
        words[:, 0], words[:, 1], words[:, 2] = _large_words(first, mid, low, exponent, count,
                                                              negative)
        rest = np.flatnonzero(small)
        if rest.size:
            words[rest, 0], words[rest, 1], words[rest, 2] = _small_words(
                first[rest], mid[rest], low[rest], exponent[rest], count[rest], negative[rest])
    else:
        _small_into(words, first, mid, low, exponent, count, negative, s)
        if in_large:
            rest = np.flatnonzero(large)
            words[rest, 0], words[rest, 1], words[rest, 2] = _large_words(
                first[rest], mid[rest], low[rest], exponent[rest], count[rest], negative[rest])
    if in_large + int(np.count_nonzero(small)) < n:
        rest = np.flatnonzero(~small & ~large)
        words[rest, :3] = np.stack(_scientific_words(m[rest], exponent[rest], count[rest],
                                                     negative[rest]), axis=1)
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


def write_rows(write, rows, columns, block=16384):
    """Writes one line per row: its text, then a cell for each column of doubles (empty for a
    NaN). rows: (pieces, start, end), the text of row i at bytes start[i] to end[i] of the
    uint8 arrays pieces laid end to end; columns: float64 arrays, one value per row; write:
    takes bytes.

    A block of rows is assembled in words of 8 bytes, a NUL byte being no character, and its
    characters are taken out of them into the bytes written; the arrays of a block are made
    once and used again for the next."""
    pieces, starts, ends = rows
    padded, lead = _padded(pieces)
    buf = padded[lead:]
    words = _words_at(padded)
    count = starts.size
    little = np.little_endian
    first_line = True
    scratch = _Scratch()
    kept = {}

    def reused(name, shape, dtype):
        array = kept.get(name)
        if array is None or array.size < int(np.prod(shape)):
            array = kept[name] = np.empty(int(np.prod(shape)), dtype=dtype)
        return array[:int(np.prod(shape))].reshape(shape)

    for first in range(0, count, block):
        stop = min(count, first + block)
        n = stop - first
        length = ends[first:stop] - starts[first:stop]
        # Each line starts with the line end of the one before: the text and the new line in
        # words of 8 bytes.
        text_words = (int(length.max()) + 1 + 7) // 8 if stop > first else 1
        # The numbers straight into their places, 3 words each; a block in which some number
        # takes 4 lays them out again.
        out = reused("out", (n, text_words + 3 * len(columns)), np.uint64)
        slots = []
        for k, column in enumerate(columns):
            at = text_words + 3 * k
            slots.append(format_words(column[first:stop], scratch, k, out[:, at:at + 3]))
        if any(s.shape[1] != 3 for s in slots):
            slots = [np.array(s) for s in slots]
            out = reused("out", (n, text_words + sum(s.shape[1] for s in slots)), np.uint64)
            at = text_words
            for s in slots:
                out[:, at:at + s.shape[1]] = s
                at += s.shape[1]
        if little:
            s = scratch.sized(n)
            begin = s.get("begin", np.int64)
            np.add(starts[first:stop], lead - 1, out=begin)  # a byte before the text
            valid = s.get("valid", np.int64)
            np.add(length, 1, out=valid)
            at, keep = s.get("at", np.int64), s.get("keep", np.uint64)
            for j in range(text_words):
                # Words past a row's text may lie beyond the buffer: they are masked out.
                # (words views the bytes at every offset: indexed, not taken, which would copy
                # it whole.)
                np.minimum(begin, words.size - 1, out=at)
                np.take(_KEEP_BYTES, valid, out=keep, mode="clip")
                np.bitwise_and(words[at], keep, out=out[:, j])
                begin += 8
                valid -= 8
            out[:, 0] &= ~_u64(0xFF)
            out[:, 0] |= _u64(10)
        else:
            text = np.zeros((n, text_words * 8), dtype=np.uint8)
            index = starts[first:stop, None] - 1 + np.arange(text_words * 8)
            inside = (index >= starts[first:stop, None]) & (index < ends[first:stop, None])
            text[inside] = buf[index[inside]]
            text[:, 0] = 10
            out[:, :text_words] = text.view(np.uint64)
        data = out.tobytes().translate(None, b"\0")
        if first_line:
            data = data[1:]
            first_line = False
        write(data)
    if count:
        write(b"\n")
